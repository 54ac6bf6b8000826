// Starting and unloading a level: the order of the steps, the intro movie
// rule, the player's entity, the sky rotation and the training levels.
#include <cmath>
#include <cstring>

#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/parse/parse.h"
#include "tests/level/level_fixture.h"
#include "ksdk/os/console.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/test_support.h"
#include "tests/support/quiet_states.h"

namespace {

// One recorded call of the level code. The flag is sampled during the call itself, so a test can
// see that recording of deleted events was off in the middle of an unload even though it is on
// again by the time the start returns.
struct Step {
	std::string step, detail;
	bool recording_deleted;
};
// Kept outside the fixture because record_step is a plain function with no fixture to write to. It
// only grows until someone clears it, so a test that starts more than one level clears it before
// the start it wants to look at.
std::vector<Step> steps;

// A null detail is stored as an empty string, since a std::string cannot be built from a null
// pointer.
void record_step(const char *step, const char *detail)
{
	steps.push_back({step, detail ? detail : "", event_record_deleted()});
}


class LevelStartTest : public LevelTest {
protected:
	void SetUp() override
	{
		LevelTest::SetUp();
		steps.clear();
		on_step = record_step;
		// Both the intro movie and the making of the player's entity depend on the game state, so
		// each test begins in the plain loading state and changes it only where a case asks for
		// another.
		in_state(GS_LOAD_LEVEL);
		multi_state = MultiState();
		snprintf(game_constants.first_level_filename, sizeof game_constants.first_level_filename, "first.bcl");
		snprintf(game_constants.intro_movie_filename, sizeof game_constants.intro_movie_filename, "intro.bik");
	}
	void TearDown() override
	{
		LevelTest::TearDown();
		multi_state = MultiState();
		// Tests point this at a Player on their own stack, so it must not be carried over into the
		// next test.
		player_local = nullptr;
	}
	// The switch is requested and then carried out by gamestate_process while quiet_states are the
	// installed handlers. They are taken off again at once, so only the state itself stays behind
	// for the test.
	static void in_state(int state)
	{
		gamestate_set_handlers(&quiet_states);
		gamestate_set(state, true);
		gamestate_process();
		gamestate_set_handlers(nullptr);
	}
	// Gives the first call with that name, or -1 when there was none. Since -1 sorts before every
	// real index, an EXPECT_LT fails if its right-hand step is missing. In a chain of them each
	// step after the first has stood on the right once, so its absence shows.
	int index_of(const std::string &step) const
	{
		for (size_t i = 0; i < steps.size(); i++)
			if (steps[i].step == step)
				return (int)i;
		return -1;
	}
	// The pointer goes into the vector, so it holds only until the next recorded step or clear.
	// Use it before calling level_unload or start again.
	const Step *find(const std::string &step) const
	{
		int i = index_of(step);
		return i < 0 ? nullptr : &steps[(size_t)i];
	}
	// The message is kept in the fixture's error, so the assertions can print it. It is empty when
	// the call wrote none.
	int start(const char *level, const char *save)
	{
		char text[512] = "";
		int result = level_load_and_start(level, save, text, (int)sizeof text);
		error = text;
		return result;
	}
};

} // namespace

TEST_F(LevelStartTest, EmptyNameStartsTheFirstLevelWithoutASave)
{
	write_level("first.bcl", full_level().bytes());
	// The save name passed here is ignored: with no level name the restore is asked for auto.svl,
	// as checked below.
	ASSERT_EQ(start("", "quick.svl"), 0) << error;
	EXPECT_STREQ(level_current_name(), "first.bcl");
	ASSERT_TRUE(find("sr_restore_level"));
	EXPECT_EQ(find("sr_restore_level")->detail, "auto.svl");
	EXPECT_TRUE(level_is_loaded());
	// The load comes after the resets, the rooms and the player after the load.
	EXPECT_LT(index_of("cutscene_stop"), index_of("level_load"));
	// The text table and the cutscene are each compared with the load only. Their order between
	// themselves is left open.
	EXPECT_LT(index_of("level_text_load"), index_of("level_load"));
	EXPECT_LT(index_of("level_load"), index_of("sr_restore_travellers"));
	EXPECT_LT(index_of("sr_restore_travellers"), index_of("event_preload_custom_anims"));
	EXPECT_LT(index_of("event_preload_custom_anims"), index_of("delvex_level_loaded"));
	// The carve is readied for the loaded solid before a restore replays craters.
	EXPECT_LT(index_of("delvex_level_loaded"), index_of("sr_restore_level"));
	EXPECT_LT(index_of("sr_restore_level"), index_of("trigger_resolve_links"));
	EXPECT_LT(index_of("trigger_resolve_links"), index_of("event_resolve_links"));
	EXPECT_LT(index_of("event_resolve_links"), index_of("bolt_resolve_target"));
	EXPECT_LT(index_of("bolt_resolve_target"), index_of("room_init_from_level"));
	EXPECT_LT(index_of("room_init_from_level"), index_of("light_receivers_set"));

	// A save file named with the level restores from it.
	level_unload();
	// The lookups return the first match, so without this the restore found below would still be
	// the one with auto.svl.
	steps.clear();
	write_level("l2.bcl", full_level().bytes());
	ASSERT_EQ(start("l2.bcl", "quick.svl"), 0) << error;
	EXPECT_EQ(find("sr_restore_level")->detail, "quick.svl");
}

TEST_F(LevelStartTest, StartResetsFogAndSkyAndTheFileSetsThem)
{
	LevelWriter w = full_level(); // fog far 250 from its properties
	write_level("fog.bcl", w.bytes());
	LevelWriter bare;
	bare.geometry();
	write_level("bare.bcl", bare.bytes());
	level_globals.sky_axis = 'z';
	level_globals.sky_rotation_speed = 30.0f;
	level_globals.fog_color = Color(1, 2, 3, 4);
	ASSERT_EQ(start("fog.bcl", ""), 0) << error;
	EXPECT_EQ(level_globals.fog_far, 250.0f);
	EXPECT_EQ(level_globals.sky_axis, 'x');
	EXPECT_EQ(level_globals.sky_rotation_speed, 0.0f);
	level_unload();
	ASSERT_EQ(start("bare.bcl", ""), 0) << error;
	// The second file has geometry alone, so nothing in it sets fog. Without the reset the 250 of
	// the level before would still be here.
	EXPECT_EQ(level_globals.fog_far, 100.0f) << "no properties: the start's reset stays";
	EXPECT_EQ(level_globals.fog_far2, 100.0f);
	EXPECT_EQ(level_globals.fog_color.g, 100);
	EXPECT_FALSE(level_globals.sky_room);
}

TEST_F(LevelStartTest, IntroMovieRule)
{
	write_level("l1s1.bcl", full_level().bytes());
	write_level("train02.bcl", full_level().bytes());
	write_level("other.bcl", full_level().bytes());
	// The rows together give the rule: the level is l1s1.bcl in either case of letters, no save is
	// named, and in the store-and-load state the level before was a training level. Coming from
	// other.bcl in that state gives no movie, coming from train02.bcl does.
	struct Case {
		const char *level;
		const char *save;
		int state;
		const char *previous; // the level loaded before (null: none)
		bool intro;
	} cases[] = {
		{"l1s1.bcl", "", GS_LOAD_LEVEL, nullptr, true},
		{"L1S1.BCL", "", GS_LOAD_LEVEL, nullptr, true},
		{"l1s1.bcl", "game.svl", GS_LOAD_LEVEL, nullptr, false},
		{"l1s1.bcl", "", GS_STORE_AND_LOAD_LEVEL, "other.bcl", false},
		{"l1s1.bcl", "", GS_STORE_AND_LOAD_LEVEL, "train02.bcl", true},
		{"other.bcl", "", GS_LOAD_LEVEL, nullptr, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.level) + " after " + (c.previous ? c.previous : "none"));
		// The earlier level is really started and unloaded, in the plain loading state, so that
		// the start under test finds its name as the one before.
		if (c.previous) {
			in_state(GS_LOAD_LEVEL);
			ASSERT_EQ(start(c.previous, ""), 0) << error;
			level_unload();
		}
		in_state(c.state);
		// Cleared after the earlier level has come and gone, so a movie played for that one cannot
		// be taken for this one's.
		steps.clear();
		ASSERT_EQ(start(c.level, c.save), 0) << error;
		const Step *movie = find("movie_play");
		EXPECT_EQ(movie != nullptr, c.intro);
		if (movie) {
			EXPECT_EQ(movie->detail, "intro.bik");
			// Setting the light receivers is the last loading step checked in the first test, so
			// it serves here as the end of the load.
			EXPECT_GT(index_of("movie_play"), index_of("light_receivers_set")) << "after the level is loaded";
		}
		level_unload();
	}
}

TEST_F(LevelStartTest, PlayerEntityAtThePlayerStart)
{
	write_level("start.bcl", full_level().bytes());
	TableParser tp;
	parse_open_text(tp, entity_tbl::write({entity_tbl::Class("body")}).c_str());
	entity_read_classes(tp);
	obj_system_init();
	Player player;
	// The class is looked up by name only after the table has been read, as the table is what
	// defines it.
	player.entity_class = entity_class_by_name("body");
	player_local = &player;
	// The last two fields are expectations: whether player_spawn_entity is called, and whether a
	// respawn point is chosen for it. Only the multiplayer server does both; a client and a
	// restored game make no player at the start.
	struct Case {
		const char *what;
		bool active, server;
		int state;
		bool spawn, respawn_point;
	} cases[] = {
		{"single player", false, false, GS_LOAD_LEVEL, true, false},
		{"restoring a save", false, false, GS_STORE_AND_LOAD_LEVEL, false, false},
		{"multiplayer server", true, true, GS_LOAD_LEVEL, true, true},
		{"multiplayer client", true, false, GS_LOAD_LEVEL, false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		multi_state.active = c.active;
		multi_state.server = c.server;
		in_state(c.state);
		steps.clear();
		if (c.spawn && !c.active) {
			// The fixture's rooms have no faces: a single player starting in no
			// room cannot be made, and the game cannot go on without its player.
			EXPECT_EXIT_CODE(start("start.bcl", ""), 1);
			EXPECT_NE(std::string(console_last_fatal_text()).find("Failure to create player  entity"),
				  std::string::npos);
		} else {
			ASSERT_EQ(start("start.bcl", ""), 0) << error;
		}
		// This holds for the single player as well: the spawn was attempted, and recorded, before
		// the start gave up with exit code 1.
		EXPECT_EQ(find("player_spawn_entity") != nullptr, c.spawn);
		EXPECT_EQ(find("multi_respawn_point_choose") != nullptr, c.respawn_point);
		if (c.spawn && c.active) {
			const Entity *e = entity_from_handle(player.entity_handle);
			ASSERT_NE(e, nullptr);
			EXPECT_TRUE(e->flags & OF_PLAYER);
		}
		level_unload();
		// The same Player serves all the rows, so the handle of an entity from the unloaded level
		// must not reach the next start.
		player.entity_handle = -1;
	}
	entity_shutdown();
	multi_state = MultiState();
	// The unload leaves the start position and orientation in level_globals, so they can still be
	// read here, after the last row.
	EXPECT_EQ(level_globals.player_start_pos.x, 1.0f);
	EXPECT_EQ(level_globals.player_start_orient.rvec.z, -1.0f);
	EXPECT_EQ(level_globals.player_start_orient.fvec.x, 1.0f);
}

TEST_F(LevelStartTest, FailedLoadLeavesNothingAndUnloadOrder)
{
	LevelWriter w = full_level();
	std::string bytes = w.bytes();
	// Three bytes into the last chunk is still inside its header, so all chunks before it have
	// been read when the load fails. There is thus something to take down again.
	write_level("bad.bcl", bytes.substr(0, (size_t)w.offsets.back() + 3));
	ASSERT_EQ(start("bad.bcl", ""), -1);
	EXPECT_NE(error.find("Damaged level file"), std::string::npos) << error;
	EXPECT_TRUE(nothing_loaded());
	EXPECT_FALSE(level_is_loaded());

	// The unload: a carve is finished first; the objects go with the recording
	// of deleted events off, and it is on again after.
	int carve = index_of("delvex_do_carve");
	int objects = index_of("obj_level_unload");
	// These are assertions because objects is used as an index below: carve at 0 or more and
	// objects after it keep the index from being -1.
	ASSERT_GE(carve, 0);
	ASSERT_GT(objects, carve);
	EXPECT_FALSE(steps[(size_t)objects].recording_deleted);
	EXPECT_TRUE(steps[(size_t)objects + 1].recording_deleted);
	EXPECT_LT(index_of("gsolid_delete"), objects);
	EXPECT_LT(objects, index_of("event_free_all"));
	EXPECT_LT(index_of("decal_level_free"), index_of("gsolid_free_level_textures"));
	EXPECT_EQ(steps.back().step, "gr_release_textures");
}

TEST_F(LevelStartTest, SkyRotation)
{
	// With a cosine of 0 and a sine of 1 each row is easy to follow: about 'x' the right vector
	// stays, up becomes (0, 0, -1) and forward (0, 1, 0). The capital 'Y' shows that case is
	// ignored, and the unknown 'q' gives the identity.
	struct Case {
		char axis;
		Matrix3 want; // at 90 degrees
	} cases[] = {
		{'x', {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
		{'Y', {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
		{'z', {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
		{'q', {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
	};
	level_globals.sky_angle = 90.0f;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.axis);
		level_globals.sky_axis = c.axis;
		Matrix3 m;
		level_sky_rotation(&m);
		const Vector3 *got[3] = {&m.rvec, &m.uvec, &m.fvec};
		const Vector3 *want[3] = {&c.want.rvec, &c.want.uvec, &c.want.fvec};
		for (int i = 0; i < 3; i++) {
			// A tolerance is needed because the cosine of 90 degrees does not come out as exactly
			// zero in floating point.
			EXPECT_NEAR(got[i]->x, want[i]->x, 1e-6);
			EXPECT_NEAR(got[i]->y, want[i]->y, 1e-6);
			EXPECT_NEAR(got[i]->z, want[i]->z, 1e-6);
		}
	}
	// level_globals outlives the test, so the angle and the axis are put back for the tests that
	// follow.
	level_globals.sky_angle = 0.0f;
	level_globals.sky_axis = 'x';
}

// The answer depends on the name alone, so this needs neither the fixture nor a loaded level. A
// null name is simply not a training level.
TEST(LevelQueries, TrainingLevels)
{
	EXPECT_TRUE(level_is_training("train01.bcl"));
	EXPECT_TRUE(level_is_training("TRAIN02.BCL"));
	EXPECT_FALSE(level_is_training("train03.bcl"));
	EXPECT_FALSE(level_is_training("l1s1.bcl"));
	EXPECT_FALSE(level_is_training(nullptr));
}

TEST_F(LevelStartTest, RoomQueriesOnTheLoadedSolid)
{
	EXPECT_EQ(level_find_room_by_uid(1), nullptr) << "no level";
	EXPECT_FALSE(level_has_liquid());
	LevelWriter w;
	w.geometry("rsr"); // the fake reader: a room per byte, 's' a sky room
	write_level("rooms.bcl", w.bytes());
	ASSERT_EQ(start("rooms.bcl", ""), 0) << error;
	GSolid *solid = level_globals.solid;
	// An assertion, because the code below reaches into the rooms by the indexes 0 to 2.
	ASSERT_EQ(solid->rooms.count, 3);
	for (int i = 0; i < 3; i++)
		((Room *)solid->rooms.at(i))->uid = 10 + i % 2; // uids 10, 11, 10
	EXPECT_EQ(level_find_room_by_uid(10), solid->rooms.at(0)) << "the first with the uid";
	EXPECT_EQ(level_find_room_by_uid(11), solid->rooms.at(1));
	EXPECT_EQ(level_find_room_by_uid(12), nullptr);
	EXPECT_TRUE(room_is_skybox((Room *)solid->rooms.at(1)));
	EXPECT_FALSE(room_is_skybox((Room *)solid->rooms.at(2)));
	EXPECT_TRUE(level_globals.sky_room);
	EXPECT_FALSE(level_has_liquid());
	((Room *)solid->rooms.at(2))->has_liquid = true;
	// The flag was set after the start and is still seen, so the answer follows the rooms as they
	// are at the time of the call.
	EXPECT_TRUE(level_has_liquid());
}

// A medic's healing kit is tied to him by its uid in his placement; once the
// level has started the link is a handle and the medic answers the use key
// by healing. A uid that names nothing leaves him without his kit.
TEST_F(LevelStartTest, AMedicFindsTheKitHisPlacementNames)
{
	TableParser tp;
	parse_open_text(tp, entity_tbl::write({entity_tbl::Class("body").set("$Life:", "100"),
					       entity_tbl::Class("medic").set("$Life:", "100").add("$Use:", "$Use: \"medic\" +radius: 2.0"),
					       entity_tbl::Class("kit")})
				    .c_str());
	entity_read_classes(tp);
	obj_system_init();
	Player player;
	player.entity_class = entity_class_by_name("body");
	player_local = &player;
	multi_state.active = true;
	multi_state.server = true;
	// 1801 is the uid given to the kit below; 1899 belongs to nothing in the file.
	for (int link : {1801, 1899}) {
		SCOPED_TRACE(link);
		LevelWriter w = full_level();
		LevelWriter::Entity medic, kit;
		medic.p.class_name = "medic";
		medic.p.uid = 1800;
		medic.default_mode = 1; // idle
		medic.param_e = link;
		kit.p.class_name = "kit";
		kit.p.uid = 1801;
		kit.p.pos[0] = 1.0f;
		w.entities({medic, kit});
		write_level("medic.bcl", w.bytes());
		in_state(GS_LOAD_LEVEL);
		ASSERT_EQ(start("medic.bcl", ""), 0) << error;
		game_start_level(false);
		Entity *m = nullptr, *k = nullptr;
		// The uid comes from the file while the handle is given at run time, so the two are found
		// by walking the entities.
		for (Entity *e = entity_first(); e; e = entity_next(e)) {
			if (e->uid == 1800)
				m = e;
			if (e->uid == 1801)
				k = e;
		}
		Entity *patient = entity_from_handle(player.entity_handle);
		ASSERT_TRUE(m && k && patient);
		EXPECT_EQ(m->linked_object, link == 1801 ? k->handle : -1);
		// Below the 100 of his class, so that there is something to heal.
		patient->life = 40.0f;
		// The level was started as a server only to have a player's body here
		// (the fixture's rooms cannot hold a single player's); medics serve
		// single players, asked while idle.
		multi_state.active = false;
		// Both passes ask from the same mode, so a change to the medic mode can only come from the
		// use call. Without a kit he stays idle.
		ai_set_mode(&m->ai, AI_MODE_IDLE);
		ai_medic_use(&m->ai, patient->handle);
		EXPECT_EQ(m->ai.mode, link == 1801 ? AI_MODE_MEDIC : AI_MODE_IDLE);
		// Server again, so that the unload and the next pass run under the mode the level was
		// started in.
		multi_state.active = true;
		level_unload();
		player.entity_handle = -1;
	}
	entity_shutdown();
	multi_state = MultiState();
}
