// The player list, spawning the player's body, names, team skins, view
// layouts, and the camera that follows the player.
#include <cmath>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "ksdk/gr/gr.h"
#include "tests/entity/entity_fixture.h"

namespace {

class PlayerTest : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		read({entity_tbl::Class("miner1")});
		snprintf(game_constants.default_player_weapon, sizeof game_constants.default_player_weapon, "Rifle");
	}
	void TearDown() override
	{
		while (player_list)
			player_delete(player_list);
		for (int i = 0; i < CAMERA_SLOTS; i++)
			camera_free(i);
		game_settings.start_pos_set = false;
		EntityTest::TearDown();
	}
	static Entity *spawn(Player *p, const Vector3 &pos = {0, 0, 0})
	{
		const Matrix3 o = mat_identity;
		return player_spawn_entity(p, p->entity_class, &pos, &o, -1);
	}
};

TEST_F(PlayerTest, CircularListThroughCreateAndDelete)
{
	Player *a = player_create(true);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->next, a);
	EXPECT_EQ(a->prev, a);
	EXPECT_EQ(player_local, a);
	EXPECT_STREQ(a->name.c_str(), "Default");
	EXPECT_EQ(a->entity_class, entity_class_by_name("miner1"));
	Player *b = player_create(true);
	EXPECT_EQ(player_create(true), nullptr) << "a third local player";
	Player *remote = player_create(false);
	ASSERT_NE(remote, nullptr);
	EXPECT_FALSE(player_is_local(remote));

	player_delete(a);
	EXPECT_EQ(player_list, b) << "the next one becomes the head";
	EXPECT_EQ(b->prev, remote);
	EXPECT_EQ(remote->next, b);
	EXPECT_EQ(player_local, nullptr);
	EXPECT_EQ(player_local_count, 1);
	ASSERT_NE(player_create(true), nullptr) << "a local slot is free again";
	while (player_list)
		player_delete(player_list);
	EXPECT_EQ(player_list, nullptr);
	EXPECT_EQ(player_local_count, 0);
}

TEST_F(PlayerTest, NamesAreTrimmedBoundedAndMadeSafe)
{
	Player *p = player_create(true);
	struct Case {
		const char *given;
		bool accepted;
		const char *name;
	} cases[] = {
	    {"  Ann  ", true, "Ann"},
	    {"12345678901234567890", true, "12345678901234567890"},
	    {"123456789012345678901", false, "12345678901234567890"},
	    {"   ", false, "12345678901234567890"},
	    {"50%\\off", true, "50__off"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.given);
		EXPECT_EQ(player_set_name(c.given), c.accepted);
		EXPECT_STREQ(p->name.c_str(), c.name);
	}
}

TEST_F(PlayerTest, SpawnMakesTheLocalBodiesWithTheStartingWeapon)
{
	Player *first = player_create(true);
	Player *second = player_create(true);
	camera_create(first);
	game_settings.start_pos = {5, 0, 0};
	game_settings.start_pos_set = true;
	Entity *a = spawn(first);
	Entity *b = spawn(second);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(a->uid, -999);
	EXPECT_EQ(b->uid, -998);
	EXPECT_EQ(a->pos.x, 5.0f) << "the command line's start serves the first spawn";
	EXPECT_EQ(b->pos.x, 0.0f) << "and only that one";
	EXPECT_TRUE(a->flags & OF_PLAYER);
	EXPECT_EQ(a->controller, first);
	EXPECT_EQ(a->friendliness, 2);
	EXPECT_EQ(first->entity_handle, a->handle);
	EXPECT_EQ(player_from_entity_handle(b->handle), second);
	EXPECT_EQ(a->current_weapon, weapon_type_by_name("Rifle"));
	EXPECT_EQ(camera_get_mode(first->camera_slot), CAMERA_FIRST_PERSON);

	// A body that cannot be made ends the program.
	Player *third = player_create(false);
	third->entity_class = -1;
	EXPECT_EXIT_CODE(spawn(third), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Failure to create player  entity"), std::string::npos);
}

TEST_F(PlayerTest, TeamSkinsStopAtTheClassLimits)
{
	EntityClass cls;
	const String textures[] = {"body.tga", "face-mip.tga"};
	ASSERT_TRUE(player_add_team_skin_pair(&cls, textures, 2));
	EXPECT_EQ(cls.num_skins, 2);
	EXPECT_STREQ(cls.skins[0].name.c_str(), "default_red");
	EXPECT_STREQ(cls.skins[1].name.c_str(), "default_blue");
	// No file of either name exists: the textures stay as they were.
	EXPECT_STREQ(cls.skins[0].textures[1].c_str(), "face-mip.tga");

	cls.num_skins = ENTITY_MAX_SKINS - 1;
	EXPECT_FALSE(player_add_team_skin_pair(&cls, textures, 2)) << "one free skin is not room for a pair";
	EXPECT_EQ(cls.num_skins, ENTITY_MAX_SKINS - 1);
	cls.num_skins = ENTITY_MAX_SKINS - 2;
	String many[ENTITY_SKIN_TEXTURES + 3];
	for (String &t : many)
		t = "t.tga";
	ASSERT_TRUE(player_add_team_skin_pair(&cls, many, ENTITY_SKIN_TEXTURES + 3));
	EXPECT_EQ(cls.num_skins, ENTITY_MAX_SKINS);
	EXPECT_EQ(cls.skins[ENTITY_MAX_SKINS - 1].num_textures, ENTITY_SKIN_TEXTURES);
}

TEST_F(PlayerTest, ViewLayouts)
{
	const int saved_w = gr_screen.max_w, saved_h = gr_screen.max_h;
	gr_screen.max_w = 640;
	gr_screen.max_h = 480;
	Player p;
	struct Case {
		int layout, x, y, w, h;
		float fov;
	} cases[] = {
	    {0, 0, 0, 640, 480, 90}, {1, 0, 60, 640, 360, 115}, {3, 0, 240, 640, 240, 90}, {7, 320, 240, 320, 240, 90},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.layout);
		player_set_view_layout(&p, c.layout);
		EXPECT_EQ(p.view_x, c.x);
		EXPECT_EQ(p.view_y, c.y);
		EXPECT_EQ(p.view_w, c.w);
		EXPECT_EQ(p.view_h, c.h);
		EXPECT_EQ(p.fov, c.fov);
	}
	player_set_view_layout(&p, 9);
	EXPECT_EQ(p.view_layout, 9);
	EXPECT_EQ(p.view_y, 240) << "an unknown layout keeps the rectangle";
	gr_screen.max_w = saved_w;
	gr_screen.max_h = saved_h;
}

class CameraTest : public PlayerTest {
protected:
	Player *p = nullptr;
	Entity *body = nullptr;
	void SetUp() override
	{
		PlayerTest::SetUp();
		p = player_create(true);
		ASSERT_EQ(camera_create(p), 0);
		body = spawn(p, {1, 2, 3});
		ASSERT_NE(body, nullptr);
		body->eye_pos = {1, 3, 3};
		Matrix3 m;
		m.set_from_forward({1, 0, 1});
		body->eye_orient = m;
	}
};

TEST_F(CameraTest, OneCameraPerPlayerAndTheTableIsBounded)
{
	EXPECT_EQ(camera_create(p), -1);
	EXPECT_TRUE(camera_slot_in_use(0));
	EXPECT_FALSE(camera_slot_in_use(1));
	Player *second = player_create(true);
	EXPECT_EQ(camera_create(second), 1);
	Player *third = player_create(false);
	EXPECT_EXIT_CODE(camera_create(third), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Could not allocate camera!  No more slots!"),
		  std::string::npos);
}

TEST_F(CameraTest, FirstPersonLooksFromTheEye)
{
	camera_update(0);
	ASSERT_NE(camera_get_pos(0), nullptr);
	EXPECT_EQ(camera_get_pos(0)->y, 3.0f);
	EXPECT_FLOAT_EQ(camera_get_orient(0)->fvec.x, body->eye_orient.fvec.x);
	EXPECT_FALSE(camera_is_stand_in(0));
	body->eye_pos = {4, 3, 3};
	camera_update_all();
	EXPECT_EQ(camera_get_pos(0)->x, 4.0f) << "the camera follows every frame";
}

TEST_F(CameraTest, ShakeOnlyWhileStarted)
{
	// Never started, and started with nothing to shake: the view stays.
	for (float amount : {-1.0f, 0.0f}) {
		if (amount == 0.0f)
			camera_shake(0, 0.0f, 2.0f);
		camera_update(0);
		EXPECT_FLOAT_EQ(camera_get_orient(0)->fvec.x, body->eye_orient.fvec.x);
		EXPECT_FLOAT_EQ(camera_get_orient(0)->fvec.y, body->eye_orient.fvec.y);
	}
	camera_shake(0, 1.0f, 5.0f);
	float widest = 1.0f;
	for (int i = 0; i < 50; i++) {
		camera_update(0);
		const float c = camera_get_orient(0)->fvec.dot(body->eye_orient.fvec);
		EXPECT_GE(c, -1e-4f) << "within 90 degrees";
		widest = std::min(widest, c);
	}
	EXPECT_LT(widest, 0.99f) << "a shake of 1.0 moves the view";
}

TEST_F(CameraTest, FloatingToBehindKeepsThePose)
{
	camera_update(0);
	camera_set_floating(0);
	EXPECT_EQ(camera_get_mode(0), CAMERA_FLOATING);
	Entity *cam = camera_slots[0].camera;
	cam->physics.pos = {2, 4, 1};
	Matrix3 turned;
	turned.set_from_forward({0, 0.5f, 1});
	cam->physics.orient = turned;
	ASSERT_TRUE(camera_set_third_person(0));
	camera_update(0);
	EXPECT_NEAR(camera_get_pos(0)->x, 2.0f, 1e-5f);
	EXPECT_NEAR(camera_get_pos(0)->y, 4.0f, 1e-5f);
	EXPECT_NEAR(camera_get_pos(0)->z, 1.0f, 1e-5f);
	EXPECT_NEAR(camera_get_orient(0)->fvec.dot(turned.fvec), 1.0f, 1e-5f);

	// From first person the behind view stands 4 units back along the eye.
	camera_set_first_person(0);
	camera_set_third_person(0);
	camera_update(0);
	const Vector3 back = body->eye_pos - body->eye_orient.fvec * 4.0f;
	EXPECT_NEAR((*camera_get_pos(0) - back).length(), 0.0f, 1e-5f);
}

} // namespace
