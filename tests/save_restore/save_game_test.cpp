// A whole game saved and loaded through the save folder: the player's body
// comes back where it stood with what it carried, the level's entities take
// their saved state, and one killed before the save stays gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/save_restore/sr.h"
#include "g_solid/gsolid.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/ponr_tbl_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/solid_builder.h"

namespace {

constexpr int GUARD_UID = 70, FALLEN_UID = 71, JEEP_UID = 72;

class SaveGameTest : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		dir.write("ponr.tbl", ponr_tbl::write({}));
		file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tbl", 0);
		game_init_save_folder();
		read({entity_tbl::Class("miner1"), entity_tbl::Class("guard"),
		      entity_tbl::Class("jeep").add("$Use:", "$Use: \"vehicle\" +radius: 2")});
		gamestate_init();
		// One closed hall around everything.
		sb = std::make_unique<SolidBuilder>();
		sb->add_box_room({-64, -16, -64}, {64, 16, 64});
		sb->finish();
		level_globals.solid = &sb->solid;
		level_globals.level_filename = "one.bcl";
		level_globals.level_name = "The First";
		level_globals.play_time = 300.0f;
		level_status |= LEVEL_STATUS_LOADED;
		player = player_create(true);
	}
	void TearDown() override
	{
		while (player_list)
			player_delete(player_list);
		level_status &= ~LEVEL_STATUS_LOADED;
		sr_clear_image();
		EntityTest::TearDown();
		level_globals.solid = nullptr;
		sb.reset();
	}
	// The level's own entities, as its file makes them.
	void load_level()
	{
		const Matrix3 o = mat_identity;
		for (int uid : {GUARD_UID, FALLEN_UID, JEEP_UID}) {
			const char *cls = uid == JEEP_UID ? "jeep" : "guard";
			Entity *e = entity_new(entity_class_by_name(cls), "", -1, {20, 0, 20}, o, 0, -1);
			ASSERT_NE(e, nullptr);
			e->uid = uid;
		}
	}
	void restart()
	{
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		player->entity_handle = -1;
		load_level();
	}
	static Entity *entity(int uid) { return static_cast<Entity *>(obj_find_by_uid(uid)); }
	Entity *spawn(const Vector3 &pos, const Matrix3 &orient)
	{
		return player_spawn_entity(player, player->entity_class, &pos, &orient, -1);
	}

	std::unique_ptr<SolidBuilder> sb;
	Player *player = nullptr;
};

TEST_F(SaveGameTest, QuickSaveAndQuickLoadThroughTheSaveFolder)
{
	load_level();
	const Vector3 stand{10, 2, -5};
	Matrix3 turned;
	turned.set_from_forward({1, 0, 0});
	Entity *body = spawn(stand, turned);
	ASSERT_NE(body, nullptr);
	body->life = 60;
	body->ai.ammo[1] = 45;
	body->ai.clip[1] = 7;
	body->ai.has_weapon[1] = 1;
	body->current_weapon = 1;
	player->items[3] = 1;
	Entity *guard = entity(GUARD_UID);
	guard->life = 40;
	guard->pos = guard->physics.pos = {-8, 0, 12};
	obj_delete(entity(FALLEN_UID));

	ASSERT_TRUE(sr_request_quick_save());
	sr_do_pending();
	const std::string path = std::string(game_save_folder()) + "quicksav.svl";
	ASSERT_EQ(std::filesystem::file_size(path), save_writer::IMAGE);
	EXPECT_EQ(sr_quick_save_notice_fade(), 1.0f);

	level_globals.play_time = 0.0f;
	restart();
	ASSERT_TRUE(sr_request_quick_load());
	sr_do_pending();
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	EXPECT_STREQ(level_queued_name(), "one.bcl");
	EXPECT_EQ(std::string(level_queued_save()), path);

	// What the level loader does with the queued file.
	ASSERT_TRUE(sr_restore_level(level_queued_save(), player));
	Entity *back = static_cast<Entity *>(obj_from_handle(player->entity_handle));
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->uid, OBJ_UID_LOCAL_PLAYER);
	for (int k = 0; k < 3; k++) {
		EXPECT_NEAR(back->pos[k], stand[k], 0.01f) << k;
		EXPECT_NEAR(back->orient.fvec[k], turned.fvec[k], 0.01f) << k;
	}
	EXPECT_EQ(back->life, 60);
	EXPECT_EQ(back->ai.ammo[1], 45);
	EXPECT_EQ(back->ai.clip[1], 7);
	EXPECT_TRUE(back->ai.has_weapon[1]);
	EXPECT_EQ(back->current_weapon, 1);
	EXPECT_EQ(player->items[3], 1);
	EXPECT_EQ(level_globals.play_time, 300.0f);
	ASSERT_NE(entity(GUARD_UID), nullptr);
	EXPECT_EQ(entity(GUARD_UID)->life, 40);
	EXPECT_NEAR(entity(GUARD_UID)->pos.x, -8, 0.01f);
	EXPECT_NEAR(entity(GUARD_UID)->pos.z, 12, 0.01f);
	ASSERT_NE(entity(FALLEN_UID), nullptr);
	EXPECT_TRUE(entity(FALLEN_UID)->flags & OF_DELETE) << "killed before the save";
}

// Loading over a level whose player body still stands: that body takes its
// record with the other entities (its fields wait for their fix-ups), then
// makes way for the body made again.
TEST_F(SaveGameTest, LoadingOverTheLiveBodyReplacesIt)
{
	load_level();
	Entity *body = spawn({4, 0, 4}, mat_identity);
	ASSERT_NE(body, nullptr);
	body->ai.target = entity(GUARD_UID)->handle;
	const std::string path = std::string(game_save_folder()) + "again.svl";
	ASSERT_TRUE(sr_save_game(path.c_str(), player));
	ASSERT_TRUE(sr_restore_level(path.c_str(), player));
	Entity *back = static_cast<Entity *>(obj_from_handle(player->entity_handle));
	ASSERT_NE(back, nullptr);
	EXPECT_NE(back, body);
	EXPECT_TRUE(body->flags & OF_DELETE);
	EXPECT_EQ(obj_find_by_uid(OBJ_UID_LOCAL_PLAYER), back);
	EXPECT_EQ(back->ai.target, entity(GUARD_UID)->handle);
	EXPECT_NEAR(back->pos.x, 4, 0.01f);
}

TEST_F(SaveGameTest, ThePlayerComesBackInTheVehicleItRode)
{
	load_level();
	Entity *body = spawn({0, 0, 0}, mat_identity);
	ASSERT_NE(body, nullptr);
	Entity *jeep = entity(JEEP_UID);
	body->host_handle = jeep->handle;
	ASSERT_TRUE(entity_in_vehicle(body));
	jeep->entity_flags |= 0x20000u;
	const std::string path = std::string(game_save_folder()) + "ride.svl";
	ASSERT_TRUE(sr_save_game(path.c_str(), player));

	restart();
	ASSERT_TRUE(sr_restore_level(path.c_str(), player));
	Entity *back = static_cast<Entity *>(obj_from_handle(player->entity_handle));
	ASSERT_NE(back, nullptr);
	jeep = entity(JEEP_UID);
	EXPECT_EQ(back->host_handle, jeep->handle);
	EXPECT_TRUE(entity_in_vehicle(back));
	EXPECT_EQ(jeep->friendliness, 1);
	EXPECT_EQ(jeep->entity_flags & 0x30000u, 0x10000u);
	EXPECT_FALSE(jeep->flags & OF_DELETE);
}

} // namespace
