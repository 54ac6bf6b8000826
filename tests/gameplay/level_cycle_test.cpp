// The game and level life cycle: the reset chain's order, the level-loading
// state's success, failure and waiting paths, level starts (placement links
// become leaders and alarms) and level names that arrive from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/os/console.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Steps = std::vector<std::string>;

// The reset of a level that is not a restore, in order.
const Steps level_reset = {
	"level_liquid_change_clear",
	"os_busy_tick",
	"ambient_sound_clear",
	"obj_delete_all_but_persistent",
	"os_busy_tick",
	"entity_level_reset",
	"physics_set_gravity",
	"os_busy_tick",
	"item_level_reset",
	"ai_level_reset",
	"os_busy_tick",
	"waypoint_list_reset",
	"hud_level_init",
	"delvex_applied_list_reset",
	"delvex_level_init",
	"kclip_level_reset",
	"debris_level_reset",
	"light_init",
	"dlight_reset_all",
	"delvex_crater_init",
	"event_level_reset",
	"corpse_level_reset",
	"os_busy_tick",
	"gr_3d_light_list_clear",
	"warptex_free_all",
	"mover_level_reset",
	"monitor_level_reset",
	"delvex_debris_level_init",
	"cutscene_level_reset",
	"player_level_start",
	"camera_reset_fixed",
	"clutter_level_reset",
	"os_busy_tick",
	"youfired_reset_all",
	"fire_level_reset",
	"trail_level_reset",
	"shadow_init",
	"room_uid_reset",
	"explosion_level_init",
	"player_level_init",
	"disguise_level_init",
	"event_goal_reset_flag",
	"ai_unpause",
};

Steps without(Steps s, std::initializer_list<const char *> names)
{
	for (const char *n : names)
		std::erase(s, n);
	return s;
}

// The level loader's answer for the success-path tests.
int load_ok(const char *, const char *, char *error, int)
{
	error[0] = 0;
	return 0;
}

std::string loaded_level, loaded_save;
int load_recording_failure(const char *level, const char *save, char *error, int size)
{
	loaded_level = level;
	loaded_save = save;
	// The level code's own answer names the current level.
	level_load_and_start(level, save, error, size);
	snprintf(error, (size_t)size, "Bad room count");
	return -1;
}

bool loader_called = false;
std::string terminal_out;
const ConsoleTerminal closed_terminal = {
	[] { return false; },
	[](const char *text, size_t n) { terminal_out.append(text, n); },
	[](char *, int) { return -1; },
};

class LevelCycleTest : public GameplayTest {
protected:
	void SetUp() override
	{
		GameplayTest::SetUp();
		snprintf(game_constants.first_level_filename, GAME_CONSTANT_NAME_SIZE, "l1s1.bcl");
		loaded_level.clear();
		loaded_save.clear();
	}
};

TEST_F(LevelCycleTest, ResetChainOrder)
{
	game_init_level(false);
	EXPECT_EQ(steps(), level_reset);
	EXPECT_TRUE(game_in_progress) << "a level reset outside a game starts one";
	std::vector<std::string> lines = console_lines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "-- Game Initializing --");
	EXPECT_EQ(lines[1], "-- Level Initializing --");

	// A restore carries the player over: no new player, disguise or goals.
	clear_trace();
	game_completed = true;
	game_init_level(true);
	EXPECT_EQ(steps(), without(level_reset, {"player_level_init", "disguise_level_init", "event_goal_reset_flag"}));
	EXPECT_FALSE(game_completed);

	// Multiplayer and split screen add their set-up before the AI resumes.
	clear_trace();
	multi_state.active = true;
	multi_state.server = true;
	multi_state.splitscreen_pending = true;
	game_init_level(false);
	Steps multi = level_reset;
	multi.insert(multi.end() - 1, {"multi_level_init", "multi_respawn_level_init"});
	EXPECT_EQ(steps(), multi);
}

TEST_F(LevelCycleTest, ClientComparesTheServersLevelByItsBareName)
{
	multi_state.active = true;
	struct Case {
		const char *server_name;
		const char *looked_up; // "<none>" when refused before any look-up
	} cases[] = {
		{"dm_arena.bcl", "dm_arena.bcl"},
		{"..\\..\\config\\dm_arena.foreign", "dm_arena.bcl"},
		{"maps/../../dm_arena", "dm_arena.bcl"},
		{"", "<none>"},
		{"dm\narena.bcl", "<none>"},
		{"c:dm_arena.bcl", "<none>"},
		{"..\\", "<none>"},
	};
	for (const Case &c : cases) {
		clear_trace();
		snprintf(multi_state.server_level, sizeof multi_state.server_level, "%s", c.server_name);
		game_init_level(false);
		EXPECT_EQ(detail("multi_file_checksum_mismatch"), c.looked_up) << c.server_name;
		// Without a level file here the client leaves as for a missing level.
		EXPECT_EQ(detail("multi_client_leave"), "7") << c.server_name;
		EXPECT_EQ(count("level_queue_load"), 0);
	}
}

TEST_F(LevelCycleTest, LevelNamesFromOutside)
{
	struct Case {
		const char *in;
		const char *out; // null: refused
	} cases[] = {
		{"l1s3", "l1s3.bcl"},
		{"L1S3.FOREIGN", "L1S3.bcl"},
		{"levels\\sub\\train02.bcl", "train02.bcl"},
		{"/tmp/x/../train02", "train02.bcl"},
		{"a.b.c", "a.b.bcl"},
		{"name with spaces", "name with spaces.bcl"},
		{"", nullptr},
		{"levels\\", nullptr},
		{".bcl", nullptr},
		{"tab\there", nullptr},
		{"d:\\train02.bcl", nullptr},
		{nullptr, nullptr},
	};
	for (const Case &c : cases) {
		char out[64] = "stale";
		bool ok = game_level_name_from_outside(c.in, out, sizeof out);
		EXPECT_EQ(ok, c.out != nullptr) << (c.in ? c.in : "(null)");
		EXPECT_STREQ(out, c.out ? c.out : "") << (c.in ? c.in : "(null)");
	}
	// A name that does not fit is refused, never cut.
	std::string long_name(300, 'x');
	char out[64];
	EXPECT_FALSE(game_level_name_from_outside(long_name.c_str(), out, sizeof out));
	EXPECT_FALSE(game_level_name_from_outside(std::string(60, 'y').c_str(), out, sizeof out));
}

TEST_F(LevelCycleTest, FailedLoadInAGameReturnsToTheMainMenu)
{
	engine_services.level_load_and_start = load_recording_failure;
	// A translation may hold stray conversions: they show nothing.
	xstr_store("Could not load %s %d%s", 831);
	stack({GS_LOAD_LEVEL});
	timing_mode = 1;
	game_level_loading = false;
	game_load_level_state();

	// No level queued: the first level of the game constants, with no save.
	EXPECT_EQ(loaded_level, "l1s1.bcl");
	EXPECT_EQ(loaded_save, "");
	EXPECT_EQ(detail("hud_msg_add"), "Error loading level: l1s1.bcl");
	EXPECT_EQ(timing_mode, 0) << "a timing run ends before the popup";
	EXPECT_EQ(detail("popup_open"), "Could not load l1s1.bcl \nBad room count");
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
	EXPECT_FALSE(game_level_loading);

	// The load's busy callback is installed before the reset chain and removed
	// as soon as the loader returns.
	int installed = index_of("os_busy_start", 0);
	int load = index_of("level_load_and_start");
	ASSERT_GE(installed, 0);
	EXPECT_EQ(trace[installed].detail, "load");
	EXPECT_LT(installed, index_of("level_liquid_change_clear"));
	// The failed load has unloaded the level (its last step) before.
	int removed = index_of("os_busy_start", 1);
	ASSERT_GT(removed, load);
	EXPECT_EQ(trace[removed - 1].step, "gr_release_textures");
	EXPECT_EQ(trace[removed].detail, "none");
	EXPECT_EQ(index_of("os_busy_start", 2), -1);
}

TEST_F(LevelCycleTest, FailedLoadStopsADedicatedServer)
{
	game_settings.dedicated = true;
	xstr_store("Error loading level %s", 831);
	terminal_out.clear();
	console_set_terminal(&closed_terminal);
	level_queue_load("dm_arena.bcl", "");
	EXPECT_EXIT_CODE(game_load_level_state(), 1);
	// There is no such file: the loader's own text follows.
	EXPECT_EQ(detail("console_wait_key_and_exit"), "Error loading level dm_arena.bcl\nCouldn't open level file");
	EXPECT_EQ(count("popup_open"), 0);
	std::vector<std::string> lines = console_lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Error loading level dm_arena.bcl"), lines.end());
	int load = index_of("level_load_and_start");
	ASSERT_GE(load, 0);
	int removed = index_of("os_busy_start", 1);
	ASSERT_GT(removed, load);
	EXPECT_EQ(trace[removed - 1].step, "gr_release_textures");
	EXPECT_EQ(trace[removed].detail, "none");
}

TEST_F(LevelCycleTest, SuccessfulLoadStartsTheLevel)
{
	engine_services.level_load_and_start = load_ok;
	stack({GS_LOAD_LEVEL});
	level_queue_load("l2s1.bcl", "quick.svl");
	game_pause(false);
	game_load_level_state();
	EXPECT_EQ(detail("level_load_and_start"), "l2s1.bcl");
	EXPECT_EQ(gamestate_pending(), GS_IN_GAME);
	EXPECT_FALSE(multi_splitscreen_active()) << "nothing but a split-screen start sets it";
	EXPECT_FALSE(game_level_loading);
	EXPECT_FALSE(game_is_paused()) << "a level starts running";
	int load = index_of("level_load_and_start");
	EXPECT_EQ(trace[load + 1].step, "os_busy_start");
	EXPECT_EQ(trace[load + 1].detail, "none");
	EXPECT_EQ(trace.back().step, "console_run_script");
	EXPECT_EQ(trace.back().detail, "levelstart.kcs");

	// A split-screen start goes to the split-screen game; a client to the join state.
	// (Here no second player's body can be made, so the split-screen start
	// gives up for the main menu and says why.)
	gamestate_init();
	multi_state.splitscreen_pending = true;
	game_start_level(false);
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
	EXPECT_FALSE(multi_splitscreen_active());
	const std::vector<std::string> said = console_lines();
	ASSERT_FALSE(said.empty());
	EXPECT_TRUE(said.back() == "Failed creating player entity!" || said.back() == "Cannot create Player 2!") << said.back();
	gamestate_init();
	multi_state = MultiState{};
	multi_state.active = true;
	multi_state.server_level[0] = 0;
	game_start_level(false);
	EXPECT_EQ(gamestate_pending(), GS_MULTI_JOIN);
}

TEST_F(LevelCycleTest, ClientWaitingForItsServerLoadsNothingYet)
{
	loader_called = false;
	engine_services.level_load_and_start = [](const char *, const char *, char *, int) {
		loader_called = true;
		return 0;
	};
	multi_state.active = true;
	multi_state.local_net_flags = MULTI_NET_FLAG_HOLD_LOAD;
	snprintf(multi_state.server_level, sizeof multi_state.server_level, "dm_arena.bcl");
	game_load_level_state();
	EXPECT_FALSE(loader_called);
	EXPECT_FALSE(game_level_loading) << "the flag set on entry is cleared on the early return";
	EXPECT_EQ(trace.back().step, "os_busy_start");
	EXPECT_EQ(trace.back().detail, "none");
}

TEST_F(LevelCycleTest, NewGameEndsTheRunningOne)
{
	game_new();
	EXPECT_TRUE(game_in_progress);
	EXPECT_EQ(count("level_unload"), 0);
	game_start_new();
	EXPECT_EQ(count("level_unload"), 1);
	EXPECT_TRUE(game_in_progress);
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	game_end_level();
	game_end_level();
	EXPECT_FALSE(game_in_progress);
	EXPECT_EQ(count("level_unload"), 2) << "ending needs a game in progress";
}

TEST_F(LevelCycleTest, TeleportedObjects)
{
	Player &p = local_player();
	Entity &me = add_entity(1);
	me.uid = OBJ_UID_LOCAL_PLAYER;
	p.entity_handle = me.handle;
	Object &box = add_object(2, 4);
	box.uid = 55;
	box.radius = 2.0f;
	box.flags = OF_PERSISTENT;

	Vector3 at = {10, 20, 30};
	Matrix3 turned = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
	game_teleport_object(&box, &at, &turned);
	game_teleport_object(&me, &at, &turned);
	game_teleport_object(nullptr, &at, &turned);

	EXPECT_EQ(me.uid, OBJ_UID_LOCAL_PLAYER) << "the local player's entity keeps its uid";
	EXPECT_NE(box.uid, 55);
	EXPECT_EQ(box.flags & OF_PERSISTENT, 0u);
	EXPECT_EQ(box.pos.x, 10.0f);
	EXPECT_EQ(box.last_pos.z, 30.0f);
	EXPECT_EQ(box.physics.box_min.x, 8.0f);
	EXPECT_EQ(box.physics.box_max.y, 22.0f);
	EXPECT_EQ(box.physics.next_orient.rvec.z, 1.0f);
	EXPECT_EQ(box.orient.fvec.x, -1.0f);
	// No level: no room contains the place, so the objects go.
	EXPECT_NE(box.flags & OF_DELETE, 0u);
	EXPECT_NE(me.flags & OF_DELETE, 0u);
}

TEST_F(LevelCycleTest, RestoreWithAMissingStartMarkerIsFatal)
{
	level_globals.start_marker = "dock_arrival";
	EXPECT_EXIT_CODE(game_start_level(true), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Cannot find event marker named: dock_arrival"),
		  std::string::npos);
	// Without restoring the marker is not looked at.
	game_start_level(false);
	EXPECT_EQ(gamestate_pending(), GS_IN_GAME);
}

TEST_F(LevelCycleTest, ExitCleanupForgetsTheLevels)
{
	level_queue_load("l3s2.bcl", "");
	game_load_level_state();
	EXPECT_STREQ(level_current_name(), "l3s2.bcl");
	level_queue_load("l3s2.bcl", "");

	game_exit_cleanup();
	EXPECT_STREQ(level_current_name(), "");
	EXPECT_STREQ(level_queued_name(), "");
	EXPECT_STREQ(game_constants.first_level_filename, "");
}

} // namespace

// At the start the placement links become handles: a linked vehicle is
// boarded, a linked character is the watcher an entity answers, a linked Alarm
// event its alarm; a link to any other event, or to nothing, leaves them unset.
TEST_F(LevelCycleTest, PlacementLinksBecomeVehiclesLeadersAndAlarms)
{
	Entity &watcher = add_entity(1);
	watcher.uid = 70;
	Entity &follower = add_entity(2);
	Entity &loner = add_entity(3);
	Event *alarm = event_create_at({0, 0, 0}, EVENT_ALARM);
	Event *marker = event_create_at({0, 0, 0}, EVENT_DROP_POINT_MARKER);
	ASSERT_TRUE(alarm && marker);
	alarm->uid = 80;
	marker->uid = 81;
	follower.linked_object_uid = 70;
	follower.linked_event_uid = 80;
	loner.linked_object_uid = 71;
	loner.linked_event_uid = 81;
	// A rider linked to a vehicle with a seat boards it.
	EntityClass car_class;
	car_class.use = USE_TYPE_VEHICLE;
	Entity &car = add_entity(20);
	car.uid = 90;
	car.info = &car_class;
	car.num_seats = 1;
	car.seats[0] = {0, -1};
	Entity &rider = add_entity(21);
	rider.ai.entity = &rider;
	rider.linked_object_uid = 90;
	game_start_level(false);
	EXPECT_EQ(rider.ai.vehicle_uid, 90);
	EXPECT_EQ(rider.host_handle, car.handle);
	EXPECT_EQ(car.seats[0].rider, rider.handle);
	EXPECT_EQ(rider.ai.mode, AI_MODE_RIDER);
	EXPECT_EQ(rider.ai.leader, -1) << "a vehicle is no leader";
	car.info = nullptr;
	EXPECT_EQ(follower.ai.leader, watcher.handle);
	EXPECT_EQ(follower.ai.alarm_event, alarm->handle);
	EXPECT_EQ(loner.ai.leader, -1);
	EXPECT_EQ(loner.ai.alarm_event, -1);
	EXPECT_EQ(watcher.ai.leader, -1);
}
