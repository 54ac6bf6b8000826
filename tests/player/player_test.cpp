// The player list, spawning the player's body, names, team skins, view
// layouts, and the camera that follows the player.
#include <cmath>
#include <string>

#include "g_solid/light.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/timer.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/console.h"
#include "platform/plat_exit.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/test_level.h"

namespace {

class PlayerTest : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		read({entity_tbl::Class("miner1")});
		snprintf(game_constants.default_player_weapon, sizeof game_constants.default_player_weapon, "Rifle");
		// As weapons.tbl makes them: the test's weapons are the player's own
		// (the spawn takes the starting weapon in hand as a primary one).
		num_primary_weapon_types = num_weapon_types;
	}
	void TearDown() override
	{
		while (player_list)
			player_delete(player_list);
		for (int i = 0; i < CAMERA_SLOTS; i++)
			camera_free(i);
		game_settings.start_pos_set = false;
		num_primary_weapon_types = 0;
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

// A spawned local body carries the starting weapon alone, in hand, not its
// class's own; a multiplayer body has three clips of it and also the riot
// stick with one clip, a single-player body the weapon's full load. Pins the
// changed spawn: the class's weapons used to stay and no riot stick came.
TEST_F(PlayerTest, SpawnGivesTheStartingWeaponAloneAndTheRiotStickInMultiplayer)
{
	entity_shutdown();
	read({entity_tbl::Class("miner1").set("$Default Primary:", "\"Pistol\"")});
	weapon_info[2].name = "Riot Stick";
	weapon_info[2].clip_size = 100;
	riot_stick_weapon_type = 2;
	const int pistol = 0, rifle = 1, stick = 2;
	struct Case {
		const char *what;
		bool multi;
		int rifle_rounds;
		bool has_stick;
	} cases[] = {
		{"single player", false, 200, false},
		{"multiplayer", true, 3 * 30, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		multi_state.active = multi_state.server = c.multi;
		Player *p = player_create(true);
		Entity *e = spawn(p);
		ASSERT_NE(e, nullptr);
		EXPECT_FALSE(ai_has_weapon(&e->ai, pistol)) << "the class's own weapon is taken away";
		EXPECT_TRUE(ai_has_weapon(&e->ai, rifle));
		EXPECT_EQ(e->current_weapon, rifle);
		EXPECT_EQ(e->ai.weapon, rifle);
		EXPECT_EQ(e->ai.ammo[weapon_info[rifle].ammo_type], c.rifle_rounds);
		EXPECT_EQ(ai_has_weapon(&e->ai, stick), c.has_stick);
		if (c.has_stick) {
			// Given as every weapon is given: a full clip in hand and one
			// clip's worth in the pool.
			EXPECT_EQ(e->ai.ammo[weapon_info[stick].ammo_type], 100) << "one clip";
			EXPECT_EQ(e->ai.clip[stick], weapon_info[stick].clip_size) << "the clip in hand is full";
		}
		player_delete(p);
		multi_state = MultiState{};
	}
	riot_stick_weapon_type = -1;
}

// A new player's 0..1 setting starts in the middle.
TEST_F(PlayerTest, TheUnitSettingStartsAtAHalf)
{
	Player *p = player_create(true);
	EXPECT_EQ(p->unit_setting, 0.5f);
}

// In a split-screen game each local player is found from its own body and
// from what that body rides; a remote player's body and other objects find
// none.
TEST_F(PlayerTest, EachLocalPlayerIsFoundFromItsBodyOrItsVehicle)
{
	Player *first = player_create(true);
	Player *second = player_create(true);
	Player *remote = player_create(false);
	Entity *a = spawn(first), *b = spawn(second, {4, 0, 0}), *c = spawn(remote, {8, 0, 0});
	ASSERT_TRUE(a && b && c);
	const Matrix3 o = mat_identity;
	Entity *jeep = entity_new(entity_class_by_name("miner1"), "", -1, {12, 0, 0}, o, 0, -1);
	Entity *bystander = entity_new(entity_class_by_name("miner1"), "", -1, {16, 0, 0}, o, 0, -1);
	ASSERT_TRUE(jeep && bystander);
	b->host_handle = jeep->handle;
	EXPECT_EQ(obj_get_local_player(a), first);
	EXPECT_EQ(obj_get_local_player(b), second);
	EXPECT_EQ(obj_get_local_player(jeep), second);
	EXPECT_TRUE(obj_is_local_player_or_vehicle(jeep));
	EXPECT_EQ(obj_get_local_player(c), nullptr);
	EXPECT_EQ(obj_get_local_player(bystander), nullptr);
	EXPECT_FALSE(obj_is_local_player_or_vehicle(bystander));
	EXPECT_EQ(obj_get_local_player(nullptr), nullptr);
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

// The free camera's speed term: the class's acceleration x mass / top speed,
// or the seed of 4 without a class, or with a class of no top speed.
TEST_F(PlayerTest, TheCameraTakesItsSpeedTermFromItsClass)
{
	struct Case {
		const char *max_vel;
		bool with_class;
		float drag;
	};
	for (const Case &c : {Case{"10", true, 20.0f * 1.0f / 10.0f}, Case{"0", true, 4.0f}, Case{"10", false, 4.0f}}) {
		SCOPED_TRACE(testing::Message() << c.max_vel << " " << c.with_class);
		entity_shutdown();
		if (c.with_class)
			read({entity_tbl::Class("miner1"),
			      entity_tbl::Class("freelook camera").set("$Max Vel:", c.max_vel).set("$Acceleration:", "20")});
		else
			read({entity_tbl::Class("miner1")});
		Player *p = player_create(true);
		const int slot = camera_create(p);
		ASSERT_GE(slot, 0);
		ASSERT_NE(camera_get_entity(slot), nullptr);
		EXPECT_FLOAT_EQ(camera_get_entity(slot)->physics.drag, c.drag);
		player_delete(p);
		camera_free(slot);
	}
}

// Pins a changed behaviour: without a body the camera keeps its place; the
// stand-in at the level start is gone.
TEST_F(CameraTest, FirstPersonLooksFromTheEye)
{
	camera_update(0);
	ASSERT_NE(camera_get_pos(0), nullptr);
	EXPECT_EQ(camera_get_pos(0)->y, 3.0f);
	EXPECT_FLOAT_EQ(camera_get_orient(0)->fvec.x, body->eye_orient.fvec.x);
	body->eye_pos = {4, 3, 3};
	camera_update_all();
	EXPECT_EQ(camera_get_pos(0)->x, 4.0f) << "the camera follows every frame";
	// The body is gone (its death): the camera stays where it last looked from.
	p->entity_handle = -1;
	camera_update_all();
	ASSERT_NE(camera_get_pos(0), nullptr);
	EXPECT_EQ(*camera_get_pos(0), (Vector3{4, 3, 3}));
	EXPECT_FLOAT_EQ(camera_get_orient(0)->fvec.x, body->eye_orient.fvec.x);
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

// Two box rooms along x (room i spans x 16 i .. 16 (i + 1), y 0..8, z 0..12),
// joined through a portal in the middle of the shared wall.
std::unique_ptr<TestLevel> bare_level()
{
	TestLevelSpec spec;
	spec.detail = spec.see_through = spec.liquid = spec.sky = false;
	auto lv = make_test_level(spec);
	level_globals.solid = lv->solid();
	return lv;
}

std::vector<std::string> hud_texts;
void record_hud(const char *step, const char *detail)
{
	if (std::string(step) == "hud_msg_add" && detail)
		hud_texts.push_back(detail);
}

void read_move_modes(const std::string &text)
{
	TableParser tp;
	parse_open_text(tp, text.c_str());
	movemode_read_table(tp);
	parse_close(tp);
}

TEST_F(CameraTest, FixedCamerasCycleAndLookAtTheDebugTarget)
{
	camera_reset_fixed();
	camera_next_fixed(0);
	EXPECT_EQ(camera_get_mode(0), CAMERA_FIXED);
	camera_update(0);
	EXPECT_EQ(*camera_get_pos(0), (Vector3{0, 0, 0})) << "one fixed camera: the index wraps to it";
	EXPECT_EQ(camera_get_orient(0)->fvec, (Vector3{0, 0, 1}));

	// Dropped from the first-person view: the fixed camera is that pose.
	camera_set_first_person(0);
	camera_update(0);
	camera_drop_fixed();
	camera_next_fixed(0);
	camera_update(0);
	EXPECT_EQ(*camera_get_pos(0), body->eye_pos);
	EXPECT_NEAR(camera_get_orient(0)->fvec.dot(body->eye_orient.fvec), 1.0f, 1e-5f);

	// With a debug target the fixed camera turns to it.
	player_debug_target = body->handle;
	body->pos = body->eye_pos + Vector3{0, 0, -5};
	camera_update(0);
	EXPECT_NEAR(camera_get_orient(0)->fvec.z, -1.0f, 1e-5f);
	player_debug_target = -1;
}

TEST_F(CameraTest, OrbitNeedsATargetAndCirclesIt)
{
	hud_texts.clear();
	gameplay_set_trace(record_hud);
	camera_update(0);
	EXPECT_FALSE(camera_set_orbit(0));
	gameplay_set_trace(nullptr);
	EXPECT_EQ(camera_get_mode(0), CAMERA_FIRST_PERSON) << "the mode stays";
	ASSERT_EQ(hud_texts, std::vector<std::string>{"Orbit camera requries a target"});

	// The camera at the eye (1, 3, 3) looks along (1, 0, 1); the target lies off
	// that line, so the orbit circles the nearest point of the line: (3, 3, 5).
	player_debug_target = body->handle;
	body->pos = {5, 3, 3};
	ASSERT_TRUE(camera_set_orbit(0));
	EXPECT_EQ(camera_get_mode(0), CAMERA_ORBIT);
	const Vector3 centre = {3, 3, 5};
	const float saved = frame_time;
	frame_time = 2.0f; // a quarter turn
	camera_update(0);
	frame_time = saved;
	const Vector3 to_centre = centre - *camera_get_pos(0);
	EXPECT_NEAR(to_centre.length(), std::sqrt(8.0f), 1e-4f) << "the radius is kept";
	EXPECT_NEAR(to_centre.dot(Vector3{-2, 0, -2}), 0.0f, 1e-4f) << "turned by a quarter";
	EXPECT_NEAR(camera_get_orient(0)->fvec.dot(to_centre.normalized()), 1.0f, 1e-5f) << "looking at the centre";
	player_debug_target = -1;
}

TEST_F(CameraTest, FreeFlightStartsFromTheViewAndFreeModeStaysPut)
{
	read_move_modes(movemodes_tbl::write(movemodes_tbl::standard()));
	Entity *cam = camera_slots[0].camera;

	// Floating: the view's heading becomes the flight's, so nothing jumps.
	camera_set_first_person(0);
	camera_set_floating(0);
	EXPECT_EQ(cam->host_handle, -1);
	EXPECT_TRUE(cam->physics.flags & PF_SKIP_ONCE);
	camera_update(0);
	EXPECT_NEAR(camera_get_orient(0)->fvec.dot(body->eye_orient.fvec), 1.0f, 1e-5f);

	// Free mode starts at the host's eye with its look angles and nothing moves it.
	camera_set_first_person(0);
	body->wanted_angles = {0, 1.0f, 0};
	camera_set_free_mode4(0);
	EXPECT_EQ(camera_get_mode(0), CAMERA_FREE);
	EXPECT_EQ(cam->physics.pos, body->eye_pos);
	EXPECT_EQ(cam->host_handle, -1);
	body->eye_pos = {9, 9, 9};
	for (int i = 0; i < 3; i++)
		camera_update(0);
	EXPECT_NEAR(camera_get_orient(0)->fvec.x, std::sin(1.0f), 1e-5f);
	EXPECT_EQ(*camera_get_pos(0), (Vector3{1, 3, 3})) << "the body's moves do not carry it";
	read_move_modes(movemodes_tbl::write({}));
}

TEST_F(CameraTest, PlacingTheCameraFindsItsRoom)
{
	auto lv = bare_level();
	camera_set_pos(0, lv->centre(0));
	EXPECT_EQ(camera_get_room(0), lv->rooms[0]);
	camera_set_pos(0, lv->centre(1));
	EXPECT_EQ(camera_get_room(0), lv->rooms[1]);
	EXPECT_EQ(camera_slots[0].camera->physics.pos, lv->centre(1));
	Matrix3 m;
	m.set_from_forward({0, -1, 1});
	camera_set_orient(0, m);
	EXPECT_EQ(camera_get_orient(0)->fvec, m.fvec);
	EXPECT_EQ(camera_slots[0].camera->physics.orient.fvec, m.fvec);
	level_globals.solid = nullptr;
}

TEST_F(PlayerTest, HeadlampShinesJustShortOfWhatTheEyeMeets)
{
	auto lv = bare_level();
	light_init();
	Player *p = player_create(true);
	Entity *e = spawn(p, lv->centre(0));
	e->eye_pos = lv->centre(0); // (8, 4, 6)
	struct Case {
		Vector3 forward;
		Vector3 light;
	} cases[] = {
	    {{-1, 0, 0}, {0.5f, 4, 6}},	 // the wall 8 units away
	    {{0, 0, 1}, {8, 4, 11.5f}},	 // 6 units away
	    {{1, 0, 0}, {22, 4, 6}},	 // through the portal: the full 14 units
	};
	e->entity_flags |= EF_HEADLAMP_ON;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.forward.x + 2 * c.forward.z);
		e->eye_orient.set_from_forward(c.forward);
		player_update_headlamp(p);
		ASSERT_NE(p->headlamp_light, -1);
		EXPECT_NEAR((light_get(p->headlamp_light)->pos - c.light).length(), 0.0f, 1e-4f);
	}
	EXPECT_EQ(light_num_in_use(), 1) << "each frame's light replaces the last";
	e->entity_flags &= ~EF_HEADLAMP_ON;
	player_update_headlamp(p);
	EXPECT_EQ(p->headlamp_light, -1);
	EXPECT_EQ(light_num_in_use(), 0);
	level_globals.solid = nullptr;
}

TEST_F(PlayerTest, ScoresCountForTheTeamOnlyForSingleKillsInTeamDeathmatch)
{
	Player *p = player_create(false);
	struct Case {
		bool multi;
		int game_type, team, points;
		int red, blue;
		int before = 0; // both team scores before the kill
	} cases[] = {
	    {true, 2, 0, 1, 1, 0},
	    {true, 2, 1, 1, 0, 1},
	    {true, 2, 1, 3, 0, 0}, // a bonus
	    {true, 1, 0, 1, 0, 0}, // not a team deathmatch
	    {false, 2, 0, 1, 0, 0},
	    // The team scores travel as bytes: they stop at 255.
	    {true, 2, 0, 1, 255, 254, 254},
	    {true, 2, 1, 1, 255, 255, 255},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(&c - cases);
		multi_state = MultiState{};
		multi_state.active = c.multi;
		multi_state.game_type = c.game_type;
		multi_state.team_score[0] = multi_state.team_score[1] = c.before;
		p->team = uint8_t(c.team);
		player_reset_score(p);
		player_add_score(p, c.points);
		EXPECT_EQ(p->score->score, c.points);
		EXPECT_EQ(multi_state.team_score[0], c.red);
		EXPECT_EQ(multi_state.team_score[1], c.blue);
	}
	player_add_captures(p, 2);
	p->score->carries_flag = 1;
	EXPECT_EQ(p->score->captures, 2);
	player_reset_score(p);
	EXPECT_EQ(p->score->score, 0);
	EXPECT_EQ(p->score->captures, 0);
	EXPECT_EQ(p->score->carries_flag, 0);
}

TEST_F(PlayerTest, FadeStartsAndEndsTheLevelByDefault)
{
	Player *p = player_create(true);
	player_start_fade(p, 2.0f, nullptr);
	EXPECT_GT(p->fade_time, 0.0f) << "the renderer sees a fade";
	EXPECT_EQ(p->fade_duration, 2.0f);
	ASSERT_NE(p->fade_done, nullptr);
	p->fade_done(p);
	EXPECT_EQ(gamestate_pending(), GS_END_LEVEL);
	gamestate_cancel_request();

	// A new level stops the fade but keeps how long a fade takes.
	player_level_init();
	EXPECT_EQ(p->fade_time, 0.0f);
	EXPECT_EQ(p->fade_duration, 2.0f);
}

TEST_F(PlayerTest, KillSelfKillsTheBodyOnlyInSinglePlayer)
{
	Player *p = player_create(true);
	Entity *e = spawn(p);
	multi_state.active = true;
	player_kill_self(p);
	EXPECT_GT(e->life, 0.0f) << "the server decides in multiplayer";
	multi_state.active = false;
	player_kill_self(p);
	EXPECT_LE(e->life, 0.0f);
}

// The console words: "name" alone prints only its usage, a name too long is
// refused, a good one renames (and names a server's game); "kill" kills the
// local body.
// Pins a changed behaviour: a refused name is answered on the open console
// (in a popup when the console is closed).
TEST_F(PlayerTest, ConsoleWordsNameAndKill)
{
	console_init(false);
	Player *p = player_create(true);
	Entity *e = spawn(p);
	const auto said = [](int from) {
		std::string out;
		for (int i = from; i < console_current_line(); i++)
			out += std::string(console_line(i).text) + "\n";
		return out;
	};
	int from = console_current_line();
	console_execute("name");
	EXPECT_NE(said(from).find("     name <"), std::string::npos);
	EXPECT_STREQ(p->name.c_str(), "Default");
	// Typed on the open console, the refusal is answered there, not in a popup.
	popup_close();
	console_open();
	from = console_current_line();
	console_execute("name 123456789012345678901");
	EXPECT_STREQ(p->name.c_str(), "Default") << "21 characters";
	EXPECT_NE(said(from).find("A player name has at most 20 characters"), std::string::npos) << said(from);
	EXPECT_FALSE(popup_is_active());
	console_close();
	// A rename that worked is not followed by the usage line.
	from = console_current_line();
	console_execute("name Rook");
	EXPECT_STREQ(p->name.c_str(), "Rook");
	EXPECT_EQ(said(from).find("     name <"), std::string::npos) << said(from);
	multi_state.active = true;
	multi_state.server = true;
	console_execute("name \"Rook Two\"");
	multi_state.active = multi_state.server = false;
	EXPECT_STREQ(p->name.c_str(), "Rook Two");
	EXPECT_STREQ(multi_state.server_name.c_str(), "Rook Two's game");
	multi_state.server_name = "";
	from = console_current_line();
	console_execute("help name");
	EXPECT_NE(said(from).find("     name <"), std::string::npos);
	from = console_current_line();
	console_execute("? name");
	EXPECT_NE(said(from).find("     name <"), std::string::npos);
	console_execute("kill");
	EXPECT_LE(e->life, 0.0f);
	console_shutdown();
}

TEST_F(PlayerTest, DeadEntityRingCreditsOnlyInMultiplayer)
{
	Player *p = player_create(false);
	p->net->id = 7;
	p->entity_handle = 100;
	player_record_dead_entity(p);
	EXPECT_EQ(player_id_of_dead_entity(100), 255) << "single player keeps no ring";

	multi_state.active = true;
	// 65 deaths: the first is written over.
	for (int i = 0; i <= 64; i++) {
		p->entity_handle = 100 + i;
		player_record_dead_entity(p);
	}
	EXPECT_EQ(player_id_of_dead_entity(100), 255);
	EXPECT_EQ(player_id_of_dead_entity(101), 7);
	EXPECT_EQ(player_id_of_dead_entity(164), 7);
	p->entity_handle = 200;
	player_on_entity_died(p);
	EXPECT_EQ(p->entity_handle, -1);
	EXPECT_EQ(player_id_of_dead_entity(200), 7);
	player_reset_dead_entity_ring();
	EXPECT_EQ(player_id_of_dead_entity(200), 255);
}

TEST_F(PlayerTest, DeletingTheRemotePlayersKeepsTheLocalOne)
{
	Player *remote = player_create(false);
	Player *local = player_create(true);
	player_create(false);
	ASSERT_EQ(player_list, remote);
	player_delete_all_remote();
	EXPECT_EQ(player_list, local);
	EXPECT_EQ(local->next, local);
	EXPECT_EQ(player_local, local);
}

TEST_F(PlayerTest, DoFrameWithoutABodyLetsGoAndWithOneKeepsCollisionAndTheCharge)
{
	Player *p = player_create(true);
	p->used_object = 3;
	p->flags |= PLAYER_FLAG_VIEWING_MONITOR;
	player_do_frame(p);
	EXPECT_EQ(p->used_object, -1);
	EXPECT_FALSE(p->flags & PLAYER_FLAG_VIEWING_MONITOR);

	Entity *e = spawn(p);
	p->collide = 0;
	e->physics.flags |= 0x10;
	remote_charge_weapon_type = 2;
	p->pending_weapon = 2;
	p->fire_action_timer.set(0);
	player_do_frame(p);
	EXPECT_FALSE(e->physics.flags & 0x10) << "collision follows the player's switch";
	EXPECT_EQ(p->charge_ready, 1) << "the remote charge is ready again";
	EXPECT_EQ(p->pending_weapon, -1);
	EXPECT_FALSE(p->fire_action_timer.valid());
	remote_charge_weapon_type = -1;

	// A holstered weapon waits for its redraw timer, then comes back up once.
	ASSERT_GE(e->current_weapon, 0);
	ASSERT_EQ(entity_holster_weapon(e), 0);
	e->weapon_redraw_timer.set(60000);
	player_do_frame(p);
	EXPECT_TRUE(entity_weapon_is_holstered(e)) << "not before the timer runs out";
	e->weapon_redraw_timer.set(0);
	player_do_frame(p);
	EXPECT_FALSE(entity_weapon_is_holstered(e));
	EXPECT_FALSE(e->weapon_redraw_timer.valid());
}

TEST_F(PlayerTest, GunActionsPlayOneAtATime)
{
	dir.write("hands.k3c", k3m::character({-1, 0}).bytes());
	bca::BcaWriter second; // one second long
	second.tracks.resize(2);
	dir.write("shoot.bca", second.bytes());
	dir.write("load.bca", second.bytes());
	// The files are found once the file system looks at the folder again.
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".k3c .bca .tga", 0);
	bm_init(true);
	character_system_init(-1);
	KMesh *mesh = kmesh_create_character("hands");
	ASSERT_NE(mesh, nullptr);
	const int shoot = kmesh_add_anim_pub(mesh, "shoot", false);
	const int load = kmesh_add_anim_pub(mesh, "load", false);
	ASSERT_GE(shoot, 0);
	ASSERT_GE(load, 0);
	WeaponInfo &rifle = weapon_info[weapon_type_by_name("Rifle")];
	rifle.num_actions = 2;
	rifle.actions[0].name = "fire";
	rifle.actions[0].anim = shoot;
	rifle.actions[1].name = "reload";
	rifle.actions[1].anim = load;

	Player *p = player_create(true);
	spawn(p);
	p->fpgun_hand_mesh = mesh;
	// A stopped action leaves the mesh at its next step.
	auto step = [mesh] { kmesh_process_pub(mesh, 0.01f, 0, &vec_zero, &mat_identity, 0); };
	fpgun_play_action(p, FPGUN_FIRE);
	step();
	EXPECT_GT(kmesh_anim_time_left_pub(mesh, shoot), 0.0f);
	fpgun_play_action(p, FPGUN_RELOAD);
	step();
	EXPECT_EQ(kmesh_anim_time_left_pub(mesh, shoot), 0.0f) << "the reload stops the shot";
	EXPECT_GT(kmesh_anim_time_left_pub(mesh, load), 0.0f);
	fpgun_play_action(p, FPGUN_JUMP);
	step();
	EXPECT_GT(kmesh_anim_time_left_pub(mesh, load), 0.0f) << "an action the weapon lacks changes nothing";

	// Only the local player's gun plays.
	kmesh_stop_all_actions_pub(mesh);
	p->flags &= ~PLAYER_FLAG_LOCAL;
	fpgun_play_action(p, FPGUN_FIRE);
	step();
	EXPECT_EQ(kmesh_anim_time_left_pub(mesh, shoot), 0.0f);
	p->fpgun_hand_mesh = nullptr;
	kmesh_free(mesh);
	kmesh_shutdown();
}

TEST_F(CameraTest, ACarriedCorpseIsHiddenPosedAndDrawnOnlyOutsideTheCarriersEyes)
{
	dir.write("body.k3c", k3m::character({-1, 0}).bytes());
	bca::BcaWriter second; // one second long
	second.tracks.resize(2);
	dir.write("carry.bca", second.bytes());
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".k3c .bca .tga", 0);
	bm_init(true);
	character_system_init(-1);
	corpse_init();
	KMesh *carrier_mesh = kmesh_create_character("body");
	Entity *dead = spawn(player_create(false), {5, 0, 5});
	ASSERT_NE(carrier_mesh, nullptr);
	ASSERT_NE(dead, nullptr);
	Corpse *c = corpse_create(dead, "", dead->pos, dead->orient, 0, 0);
	ASSERT_NE(c, nullptr);
	c->mesh = kmesh_create_character("body");
	ASSERT_NE(c->mesh, nullptr);
	c->carry_anim = kmesh_add_anim_pub(c->mesh, "carry", false);
	ASSERT_GE(c->carry_anim, 0);
	body->mesh = carrier_mesh;
	body->info->carry_point = 1;
	body->ai.carried_corpse = c->handle;
	p->fpgun_shown = 0;

	struct Case {
		int camera;
		bool drawn;
	} cases[] = {{CAMERA_FIRST_PERSON, false}, {CAMERA_BEHIND, true}};
	for (const Case &k : cases) {
		camera_slots[p->camera_slot].mode = k.camera;
		c->corpse_flags |= CORPSE_UNSEEN;
		c->flags &= ~OF_HIDDEN;
		kmesh_play_anim_pub(c->mesh, c->carry_anim, 1.0f, false);
		player_render(p);
		EXPECT_TRUE(c->flags & OF_HIDDEN) << "its room doesn't draw it as well";
		EXPECT_EQ(kmesh_anim_time_left_pub(c->mesh, c->carry_anim), 0.0f) << "posed at the carry's end";
		EXPECT_EQ(!(c->corpse_flags & CORPSE_UNSEEN), k.drawn) << "camera mode " << k.camera;
	}

	body->ai.carried_corpse = -1;
	body->mesh = nullptr;
	body->info->carry_point = -1;
	kmesh_free(carrier_mesh);
	obj_delete(c);
	kmesh_shutdown();
}

TEST_F(PlayerTest, StartUpMakesTheLocalPlayerAndItsCameraAndExitFreesThem)
{
	player_init();
	camera_init();
	ASSERT_NE(player_local, nullptr);
	EXPECT_EQ(camera_slots[0].owner, player_local);
	plat_run_exit_handlers();
	EXPECT_EQ(player_list, nullptr);
	EXPECT_EQ(player_local, nullptr);
	EXPECT_FALSE(camera_slot_in_use(0));
	EXPECT_EQ(camera_slots[0].camera, nullptr);
}

} // namespace
