// Game-wide services: pause, explosions, difficulty, screenshot names, the input
// pump and the console words, on a game folder in a temp folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/os.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Exercises the game-wide services against their global state, with a temp folder as the game
// folder. A trace hook collects the steps that game code reports in one shared list, and tests
// look there by step name to see what happened, or that nothing did. The fixture resets pause,
// player, multiplayer state and console around each test, because they would otherwise carry over.
// Tests that loop over cases empty the list themselves between cases. The last test uses a window
// fixture instead and works through focus events.
struct Call {
	std::string step, detail;
};
std::vector<Call> calls;

void record(const char *step, const char *detail)
{
	calls.push_back({step, detail ? detail : ""});
}

// What the game shell reported for a step ("<none>" when it did not).
std::string detail_of(const std::string &step)
{
	// The first match wins, so an old entry would hide a newer one: clear the list before each
	// case.
	for (const Call &c : calls)
		if (c.step == step)
			return c.detail;
	return "<none>";
}

std::vector<std::string> console_lines()
{
	std::vector<std::string> out;
	// Stops before the current line, which is not finished yet.
	for (int i = 0; i < console_current_line(); i++)
		out.push_back(console_line(i).text);
	return out;
}

// "MMDD" of today, as the screenshot names carry it.
std::string today()
{
	char date[16];
	os_get_date_text(date);
	// Positions 0, 1, 3 and 4 step over the separator at 2. Starting from a string makes the
	// characters append as text instead of adding up as numbers.
	return std::string() + date[0] + date[1] + date[3] + date[4];
}

class GameWideTest : public ::testing::Test {
protected:
	TempDir dir;
	Player player;
	std::shared_ptr<Entity> entity;

	void SetUp() override
	{
		calls.clear();
		multi_state = MultiState{};
		player_local = nullptr;
		// Forced, because a pause made with the Pause key does not yield to an ordinary unpause.
		game_unpause(true);
		game_set_screenshot_tga(false);
		game_set_difficulty(1);
		gamestate_init();
		key_flush();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
		console_init(false);
		// Set last, so steps reported during set-up stay out of the list.
		gameplay_set_trace(record);
	}

	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		// A screenshot left pending would be written by the next test.
		if (game_pending_screenshot()[0])
			game_write_screenshot();
		game_unpause(true);
		player_local = nullptr;
		// The slot holds a bare pointer to an entity that dies with the fixture, so it must be
		// emptied here. The low 16 bits of the handle are the slot number: 0x10007 gives 7.
		if (entity)
			obj_slots[entity->handle & 0xFFFF] = nullptr;
		multi_state = MultiState{};
		console_shutdown();
		plat_run_exit_handlers();
	}

	// The local player with its entity at pos.
	void place_player(const Vector3 &pos)
	{
		entity = std::make_shared<Entity>();
		entity->type = OBJ_TYPE_ENTITY;
		// Slot 7 in the low 16 bits, with a 1 above them; the slot filled below must match.
		entity->handle = 7 + 0x10000;
		entity->pos = pos;
		obj_slots[7] = entity.get();
		// The player knows its entity only by handle, which is looked up through obj_slots.
		player.entity_handle = entity->handle;
		player.camera_slot = 0;
		player_local = &player;
	}

	void touch(const std::string &name) { dir.write(name, ""); }
};

TEST_F(GameWideTest, PauseRules)
{
	struct Case {
		const char *what;
		bool multi;
		// True stands for the Pause key, false for the menu.
		bool pause_forced;
		bool then_pause_forced; // a second pause while paused
		bool unpause_forced;
		bool paused_after_pause;
		bool paused_after_unpause;
	};
	// A forced pause outlasts an unforced unpause: in the second row the menu cannot end what the
	// Pause key began. In the fourth, the second, forced pause is ignored, so the menu's unpause
	// still works.
	const Case cases[] = {
		{"menu pause, menu unpause", false, false, false, false, true, false},
		{"Pause key, menu unpause", false, true, true, false, true, true},
		{"Pause key, Pause key", false, true, true, true, true, false},
		{"a second pause changes nothing", false, false, true, false, true, false},
		{"multiplayer never pauses", true, true, true, true, false, false},
	};
	for (const Case &c : cases) {
		multi_state.active = c.multi;
		// Counts are compared with this starting value, since other code may hold the clock too.
		const int clock_pauses = game_clock_pause_count;
		game_pause(c.pause_forced);
		game_pause(c.then_pause_forced);
		EXPECT_EQ(game_is_paused(), c.paused_after_pause) << c.what;
		// Two pauses in a row add one to the clock count, not two; otherwise the single unpause
		// would leave the clock stopped.
		EXPECT_EQ(game_clock_pause_count, clock_pauses + (c.paused_after_pause ? 1 : 0)) << c.what;
		game_unpause(c.unpause_forced);
		EXPECT_EQ(game_is_paused(), c.paused_after_unpause) << c.what;
		// Ends the pause that the menu could not end in the second case. Where nothing is paused,
		// it must not lower the clock count.
		game_unpause(true);
		EXPECT_FALSE(game_is_paused()) << c.what;
		EXPECT_EQ(game_clock_pause_count, clock_pauses) << c.what << ": the clock runs again";
	}
}

TEST_F(GameWideTest, PauseHidesTheViewOnlyWhileItLasts)
{
	place_player({0, 0, 0});
	game_pause(true);
	// Pausing borrows the monitor-viewing mark, and unpausing has to give it back.
	EXPECT_TRUE(player_is_viewing_monitor(&player));
	game_unpause(true);
	EXPECT_FALSE(player_is_viewing_monitor(&player)) << "the HUD and the controls come back";

	// A player watching a monitor keeps watching it.
	player.used_object = 0x10005;
	// This mark is older than the pause, so unpausing must not clear it along with its own.
	player_set_viewing_monitor(&player);
	game_pause(true);
	game_unpause(true);
	EXPECT_TRUE(player_is_viewing_monitor(&player));
	player.used_object = -1;
	player_clear_viewing_monitor(&player);
}

TEST_F(GameWideTest, ExplosionsShakeNearbyPlayersAndDamageAround)
{
	struct Case {
		float distance;
		float size, strength;
		const char *shake; // "<none>": no shake
	};
	// Size times strength, divided by distance, must exceed 25. First row: 10 x 500 / 100 = 50,
	// the shake is 50 / 1000 = 0.05 and the last number its square root, 0.223607. Distances below
	// 1 count as 1, so the fifth row keeps its 30. The sixth gives 5000, hence 5, which is held at
	// 0.99.
	const Case cases[] = {
		{100.0f, 10.0f, 500.0f, "0 0.05 0.223607"}, // power 5000 at 100: 50
		{250.0f, 10.0f, 500.0f, "<none>"},          // 20
		{1.0f, 26.0f, 1.0f, "0 0.026 0.161245"},    // just above 25
		{1.0f, 25.0f, 1.0f, "<none>"},              // 25 is not above
		{0.5f, 5.0f, 6.0f, "0 0.03 0.173205"},      // nearer than 1: the whole power
		{2.0f, 100.0f, 100.0f, "0 0.99 0.994987"},  // held below 1
	};
	const Vector3 at = {10, 0, 0};
	for (const Case &c : cases) {
		calls.clear();
		// The player shares x and z with the explosion, so y alone is the distance.
		place_player({10, c.distance, 0});
		game_explosion(-1, nullptr, nullptr, &at, c.size, c.strength, nullptr);
		EXPECT_EQ(detail_of("camera_shake"), c.shake) << c.distance << " " << c.size * c.strength;
		EXPECT_EQ(detail_of("kclip_play"), "<none>") << "no clip type, no clip";
	}
	// Left from the last case: power 100 x 100, then the size.
	EXPECT_EQ(detail_of("obj_apply_radius_damage"), "10000 100");

	calls.clear();
	player_local = nullptr;
	game_explosion(-1, nullptr, nullptr, &at, 2.0f, 3.0f, nullptr);
	EXPECT_EQ(detail_of("obj_apply_radius_damage"), "6 2") << "damage without any player";
}

TEST_F(GameWideTest, DifficultyTakesOnlyTheFourLevels)
{
	EXPECT_EQ(game_get_difficulty(), 1);
	const int asked[] = {3, 4, -1, 0, 2, 99};
	// 4 and -1 are refused and leave the 3 in place; 99 leaves the 2.
	const int kept[] = {3, 3, 3, 0, 2, 2};
	for (size_t i = 0; i < std::size(asked); i++) {
		game_set_difficulty(asked[i]);
		EXPECT_EQ(game_get_difficulty(), kept[i]) << asked[i];
		EXPECT_EQ(game_get_chosen_difficulty(), kept[i]) << asked[i];
	}
}

TEST_F(GameWideTest, ScreenshotsTakeTheNextFreeNameOfTheDay)
{
	const std::string day = today();
	char dest[FILE_MAX_PATH];
	// One call does two things: it fills dest with the full path and notes the name, without
	// extension, as the pending request.
	game_screenshot_name(dest);
	EXPECT_EQ(std::string(dest), std::string(file_root()) + day + "_screen000.jpg");
	EXPECT_EQ(std::string(game_pending_screenshot()), day + "_screen000");
	game_write_screenshot(); // no graphics: nothing written, the request ends
	EXPECT_STREQ(game_pending_screenshot(), "");

	// Taken names are skipped per format; another day's names do not count.
	touch(day + "_screen000.jpg");
	// Upper case still counts as taken.
	touch(day + "_SCREEN001.JPG");
	touch(day + "_screen000.tga");
	// Flipping the first digit of the month gives a name that is never today's, whenever the test
	// runs: 0314 becomes 1314. It need not be a real date.
	touch(std::string(day[0] == '0' ? "1" : "0") + day.substr(1) + "_screen002.jpg");
	game_screenshot_name(dest);
	// 000 and 001 are taken as JPG, and the 002 on disk belongs to another day.
	EXPECT_EQ(std::string(game_pending_screenshot()), day + "_screen002");
	game_set_screenshot_tga(true);
	game_screenshot_name(dest);
	// Only 000 is taken as TGA, so this format goes on at 001.
	EXPECT_EQ(std::string(dest), std::string(file_root()) + day + "_screen001.tga");
}

TEST_F(GameWideTest, AThousandScreenshotsADayIsTheLimit)
{
	const std::string day = today();
	char name[64];
	// Takes every number from 000 to 999.
	for (int n = 0; n < 1000; n++) {
		snprintf(name, sizeof name, "%s_screen%03d.jpg", day.c_str(), n);
		touch(name);
	}
	// Filled beforehand to show that a refused request leaves the caller's buffer alone.
	char dest[FILE_MAX_PATH] = "untouched";
	game_screenshot_name(dest);
	EXPECT_STREQ(game_pending_screenshot(), "");
	EXPECT_STREQ(dest, "untouched");
	EXPECT_EQ(detail_of("snd_play"), "2");
	EXPECT_EQ(detail_of("hud_msg_add"),
		  "No free screenshot filenames found... maybe you should delete some of those 1000 jpgs!");

	// The other format still has its thousand.
	game_set_screenshot_tga(true);
	game_screenshot_name(dest);
	EXPECT_EQ(std::string(game_pending_screenshot()), day + "_screen000");
}

TEST_F(GameWideTest, TheInputPumpHandsOverEveryKeyAndActsOnTwo)
{
	// Static, because the handlers below are lambdas without captures and can still reach it.
	static std::vector<int> keys;
	keys.clear();
	key_put(KEY_SPACE);
	key_put(KEY_PRINTSCREEN);
	game_input_pump([](int k) { keys.push_back(k); });
	// The pump ends with a 0 once the queue is empty, and PrintScreen is passed on although the
	// pump also acts on it.
	EXPECT_EQ(keys, (std::vector<int>{KEY_SPACE, KEY_PRINTSCREEN, 0}));
	EXPECT_EQ(std::string(game_pending_screenshot()), today() + "_screen000");

	key_put(KEY_CONSOLE);
	game_input_pump(nullptr);
	EXPECT_TRUE(console_is_open());
	keys.clear();
	key_put(KEY_SPACE);
	game_input_pump([](int k) { keys.push_back(k); });
	// With the console open the handler is not called at all, not even with the closing 0.
	EXPECT_TRUE(keys.empty());
	EXPECT_EQ(key_inkey(), KEY_SPACE) << "keys stay for the open console";
	console_close();
}

TEST_F(GameWideTest, ConsoleWords)
{
	xstr_store("Usage:", 886);
	// The text holds a backslash and an n as two characters; on the console they end the line.
	xstr_store("Screenshots are now saved as %s\\n", 894);
	xstr_store("level name", 920);
	const std::vector<std::string> usage = {"Usage:", "     level <level name>"};
	fs::create_directories(dir.file("levels"));
	// The file must exist before its folder is registered, since registering scans the folder.
	touch("levels/l2.bcl");
	file_register_path_type("levels", ".bcl", 0);

	struct Case {
		const char *what;
		bool multi, server;
		const char *line;
		std::vector<std::string> printed;
		const char *asked_type; // the name that reached the game-type test
	};
	const Case cases[] = {
		{"no multiplayer game: why nothing happens", false, false, "level l2",
		 {"level: no multiplayer game is running; only its server changes levels."}, "<none>"},
		{"help", false, false, "help level", usage, "<none>"},
		{"no name", true, true, "level", usage, "<none>"},
		{"a name that is no level name", true, true, "level c:l2", usage, "<none>"},
		{"missing", true, true, "level nothere.lvl", {"Couldn't find file 'nothere.bcl'"}, "<none>"},
		{"a client", true, false, "level l2", {"Sorry, only the server can change levels."}, "<none>"},
		{"folders are dropped", true, true, "level ..\\..\\levels\\L2.txt",
		 {"Sorry, that level doesn't match the current game type."}, "L2.bcl"},
	};
	for (const Case &c : cases) {
		calls.clear();
		multi_state.active = c.multi;
		multi_state.server = c.server;
		// A fresh console for each case, so its lines hold just this command's output.
		console_shutdown();
		console_init(false);
		// Refused commands return 0 as well; the outcome shows in the printed lines.
		EXPECT_EQ(console_execute(c.line), 0) << c.what;
		EXPECT_EQ(console_lines(), c.printed) << c.what;
		EXPECT_EQ(detail_of("multi_level_matches_game_type"), c.asked_type) << c.what;
	}

	multi_state = MultiState{};
	console_shutdown();
	console_init(false);
	console_execute("dump_tga");
	EXPECT_TRUE(game_screenshot_tga());
	// The word is a switch: a second use goes back to JPG.
	console_execute("dump_tga");
	EXPECT_FALSE(game_screenshot_tga());
	EXPECT_EQ(console_lines(), (std::vector<std::string>{"Screenshots are now saved as TGA",
							       "Screenshots are now saved as JPG"}));

	EXPECT_EQ(gamestate_pending(), GS_NONE);
	console_execute("quit");
	// Quit is only posted as the pending state; nothing here processes it.
	EXPECT_EQ(gamestate_pending(), GS_QUIT);
}

TEST_F(GameWideTest, TheSaveFolderIsInTheWriteFolder)
{
	// Gives game_init_save_folder something to forget; the last check expects it empty.
	game_set_last_save_name("quicksav.svl");
	// The folder set-up reads the point-of-no-return table too.
	dir.write("ponr.tbl", "#Bramblecort PONR\r\n$Level: \"b.bcl\"\r\n$Levels to save: 1\r\n+Save: \"a.bcl\"\r\n#End\r\n");
	// SetUp registered no .tbl files, so the file system is started afresh with the table already
	// in the folder.
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".tbl", 1);
	// A save interrupted in an earlier run left its temporary file behind.
	fs::create_directories(dir.file("savegame"));
	const std::string left_over = dir.file("savegame/.quicksav.svl.00000000deadbeef");
	dir.write("savegame/.quicksav.svl.00000000deadbeef", "half a save");
	// An hour's age makes the file clearly older than this run, as a leftover would be.
	fs::last_write_time(left_over, fs::file_time_type::clock::now() - std::chrono::hours(1));
	game_init_save_folder();
	EXPECT_FALSE(fs::exists(left_over));
	// The table says "b.bcl"; the lookup ignores case.
	ASSERT_NE(sr_ponr_find("B.bcl"), nullptr);
	// The table is global, so it is emptied for later tests.
	sr_ponr_clear();
	EXPECT_EQ(std::string(game_save_folder()), std::string(file_write_root()) + "savegame/");
	EXPECT_STREQ(game_last_save_name(), "");
}

TEST_F(GameWideTest, FileChecksums)
{
	dir.write("check.txt", "123456789");
	file_register_path_type("", ".txt", 1);
	EXPECT_NE(game_file_checksum("check.txt"), 0u);
	// Zero means failure, both for a missing file and for a name that climbs out of the folder.
	EXPECT_EQ(game_file_checksum("missing.txt"), 0u);
	EXPECT_EQ(game_file_checksum("../outside.txt"), 0u);
}

// The window loses the focus: the pump sleeps a second with the game clock stopped.
class InactiveWindowTest : public WindowTest {};

// -1 tells "handler never called" from any real count.
int pause_count_seen = -1;
void see_pause_count(const OsMessage &)
{
	pause_count_seen = game_clock_pause_count;
}

TEST_F(InactiveWindowTest, AnInactiveWindowSleepsASecondWithTheClockStopped)
{
	// Read by os_poll before the handler is added, so the handler sees only the later focus gain.
	// That one stays queued until the pump's sleep reads messages.
	push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
	os_poll();
	ASSERT_FALSE(os_is_active());
	// Handed out by the sleep's own message read, while the pump waits.
	os_add_message_handler(see_pause_count);
	push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
	const int before = game_clock_pause_count;
	const auto start = std::chrono::steady_clock::now();
	game_input_pump(nullptr);
	const auto waited = std::chrono::steady_clock::now() - start;
	// Ten milliseconds short of a second, to allow for timer inaccuracy.
	EXPECT_GE(waited, std::chrono::milliseconds(990));
	// One higher during the sleep and back to the old value after it, so the pump balances its own
	// pause.
	EXPECT_EQ(pause_count_seen, before + 1);
	EXPECT_EQ(game_clock_pause_count, before);
}

} // namespace
