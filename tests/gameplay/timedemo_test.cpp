// Timing runs driven whole through the state stack on a small stand-in level:
// the loader entry succeeds, places the local player's entity at its start
// position and gives the level a few navigation points; the frame time of each
// frame depends on where the entity stands, so every result line shows which
// place it measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/game_tbl_fixture.h"
#include "g_solid/gsolid.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_settings.h"
#include "platform/plat_signal.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/test_support.h"

namespace timedemo_test {

constexpr int ENTITY_SLOT = 3;

struct StandInLevel {
	Vector3 start = {0, 0, 0};
	// Navigation nodes as {position, target, radius copy, radius, height}.
	struct NavSpot {
		Vector3 pos, target;
		float radius_copy, radius, height;
	};
	std::vector<NavSpot> nav;
	std::deque<NavNode> nav_nodes;
	bool load_fails = false;   // the loader reports an error
	bool has_entity = true;
};

class TimedemoTest : public GameplayTest {
protected:
	TempDir dir;
	StandInLevel level;
	// Seconds of a frame with the entity at x; any other place is slow.
	std::vector<std::pair<float, float>> frame_time_at = {{0.0f, 1.0f / 60.0f}};
	Entity *entity = nullptr;
	int loads = 0;
	bool initialised_before_load = false;

	static TimedemoTest *current;

	void SetUp() override
	{
		GameplayTest::SetUp();
		current = this;
		timedemo_reset();
		level_status = 0;
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
		engine_services.level_load_and_start = stand_in_loader;
		frametime_reset();
	}
	void TearDown() override
	{
		level_unload();
		timedemo_reset();
		plat_run_exit_handlers();
		current = nullptr;
		GameplayTest::TearDown();
	}

	static int stand_in_loader(const char *, const char *, char *error, int error_size)
	{
		TimedemoTest &t = *current;
		t.loads++;
		for (const std::string &line : t.console_lines())
			t.initialised_before_load |= line == "-- Bramblecort Initialized --";
		if (t.level.load_fails) {
			snprintf(error, (size_t)error_size, "Bad room count");
			return -1;
		}
		level_status |= LEVEL_STATUS_LOADED;
		t.level.nav_nodes.clear();
		for (const StandInLevel::NavSpot &spot : t.level.nav) {
			NavNode &n = t.level.nav_nodes.emplace_back();
			n.pos = spot.pos;
			n.target = spot.target;
			n.radius_copy = spot.radius_copy;
			n.radius = spot.radius;
			n.height = spot.height;
			level_nav_points().add(&n);
		}
		if (t.level.has_entity) {
			Player &p = t.local_player();
			t.entity = &t.add_entity(ENTITY_SLOT);
			// The local player's entity outlives the level's unload.
			t.entity->flags |= OF_PERSISTENT;
			t.entity->pos = t.level.start;
			p.entity_handle = t.entity->handle;
		}
		return 0;
	}

	// A frame of the given seconds as the timer leaves it: measured so long,
	// or held at the floor.
	static void set_frame(float seconds, bool held = false)
	{
		frame_time = held ? frame_time_min : seconds;
		frame_time_measured = seconds;
		frame_time_held = held;
	}

	float frame_seconds() const
	{
		float x = entity ? entity->pos.x : 0.0f;
		for (const auto &[at, seconds] : frame_time_at)
			if (at == x)
				return seconds;
		return 0.25f;
	}

	// Runs frames through the state stack until the program ends (its exit
	// code) or max frames have run (-1).
	int run_frames(int max = 5000)
	{
		try {
			for (int i = 0; i < max; i++) {
				set_frame(frame_seconds());
				gamestate_process();
			}
		} catch (const TestExit &e) {
			return e.code;
		}
		return -1;
	}

	// A run as the command line starts it (parse, then the call after state 1).
	int command_line_run(bool framerate, const char *name = "standin")
	{
		auto call = framerate ? frameratetest_cmdline : timedemo_cmdline;
		call(name);
		call(nullptr);
		return run_frames();
	}

	std::string log_file() const { return dir.read("timedemo.txt"); }

	// The views drawn by the turning frames: the load's frame draws the run's
	// first frame once more, unshown.
	int turn_renders() const { return std::max(count("game_render"), 1) - 1; }

	bool console_has(const std::string &text) const
	{
		std::vector<std::string> lines = console_lines();
		return std::find(lines.begin(), lines.end(), text) != lines.end();
	}
};
TimedemoTest *TimedemoTest::current = nullptr;

// The file's lines, split at CR LF; every line feed must be part of one.
std::vector<std::string> crlf_lines(const std::string &text)
{
	std::vector<std::string> out;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find("\r\n", at);
		if (end == std::string::npos) {
			out.push_back("<no line end>" + text.substr(at));
			break;
		}
		out.push_back(text.substr(at, end - at));
		at = end + 2;
	}
	for (const std::string &line : out)
		EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a lone line-end byte in: " << line;
	return out;
}

bool is_date_line(const std::string &line)
{
	static const std::regex date(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4})");
	return std::regex_match(line, date);
}

// What the clock says of a run at 60 frames per second: every frame but the
// first of a turn, none held at the floor.
std::string clock_line_at_sixty(int frames, const char *seconds)
{
	return "Frames: " + std::to_string(frames) + " in " + seconds +
	       " s   Frames per second (frames / seconds): 60.00   Frames held at the 120 fps floor: 0 (0%)";
}

TEST_F(TimedemoTest, TimedemoAtSixtyFramesPerSecondTurnsOnceAndEndsWithCodeZero)
{
	dir.write("timedemo.txt", "earlier run\r\n");
	testing::internal::CaptureStdout();
	int code = command_line_run(false);
	std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(code, 0);
	EXPECT_EQ(loads, 1);
	// (Changed: the load's frame also runs the run's first frame, unshown, so
	// that the level's first drawing is not timed.)
	EXPECT_EQ(turn_renders(), 360) << "one degree a frame";
	EXPECT_EQ(count("obj_move_all"), 361) << "every frame runs the world step, the load's unshown one too";
	const std::string level_line = "Level: standin   Average frames per second: 60.00   min: 60.00   max: 60.00";
	const std::string clock_line = clock_line_at_sixty(359, "5.98");
	EXPECT_EQ(out, "\n[Timedemo]\n" + level_line + "\n" + clock_line + "\n\n");
	EXPECT_TRUE(console_has("[Timedemo]"));
	EXPECT_TRUE(console_has(level_line));
	EXPECT_TRUE(console_has(clock_line));

	// Appended after what was there, dated, CR LF throughout.
	std::vector<std::string> lines = crlf_lines(log_file());
	ASSERT_EQ(lines.size(), 6u) << log_file();
	EXPECT_EQ(lines[0], "earlier run");
	EXPECT_TRUE(is_date_line(lines[1])) << lines[1];
	EXPECT_EQ(lines[2], level_line);
	EXPECT_EQ(lines[3], clock_line);
	EXPECT_EQ(lines[4], "");
	EXPECT_EQ(lines[5], "");

	// The entity turned by one degree a frame; the run is over and the level gone.
	ASSERT_NE(entity, nullptr);
	EXPECT_FLOAT_EQ(entity->ai.pending_turn_y, std::numbers::pi_v<float> / 180.0f);
	EXPECT_EQ(timing_mode, TIMING_NONE);
	EXPECT_FALSE(level_is_loaded());
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
}

// The run turns the view: a quarter of the way round the body and the eye
// face a quarter turn from the start. (Changed: the run's physics step came
// after the world step had moved the entity, so the view stood still.)
TEST_F(TimedemoTest, TheRunTurnsTheBodyAndTheEyeOneDegreeAFrame)
{
	timedemo_cmdline("standin");
	timedemo_cmdline(nullptr);
	// The load's frame, then 90 turning frames.
	EXPECT_EQ(run_frames(91), -1);
	ASSERT_NE(entity, nullptr);
	ASSERT_EQ(turn_renders(), 90);
	const float quarter = std::numbers::pi_v<float> / 2.0f;
	EXPECT_NEAR(entity->wanted_angles.y, quarter, 1e-3f);
	EXPECT_NEAR(entity->orient.fvec.x, 1.0f, 1e-3f);
	EXPECT_NEAR(entity->orient.fvec.z, 0.0f, 1e-3f);
	EXPECT_NEAR(entity->eye_orient.fvec.x, 1.0f, 1e-3f);
}

TEST_F(TimedemoTest, AReadOnlyGameFolderSendsTheResultsToTheUserFolder)
{
	TempDir home;
	const char *old_home = getenv("XDG_DATA_HOME");
	std::string saved = old_home ? old_home : "";
	setenv("XDG_DATA_HOME", home.path().c_str(), 1);
	home.write("bramblecort/timedemo.txt", "earlier run\r\n");
	plat_run_exit_handlers();
	file_set_write_probe([](const char *) { return false; });
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);

	testing::internal::CaptureStdout();
	int code = command_line_run(false);
	testing::internal::GetCapturedStdout();
	file_set_write_probe(nullptr);
	if (old_home)
		setenv("XDG_DATA_HOME", saved.c_str(), 1);
	else
		unsetenv("XDG_DATA_HOME");

	EXPECT_EQ(code, 0);
	std::vector<std::string> lines = crlf_lines(home.read("bramblecort/timedemo.txt"));
	ASSERT_EQ(lines.size(), 6u);
	EXPECT_EQ(lines[0], "earlier run");
	EXPECT_EQ(lines[2], "Level: standin   Average frames per second: 60.00   min: 60.00   max: 60.00");
	EXPECT_EQ(file_size(nullptr, (dir.path() + "/timedemo.txt").c_str(), PATH_TYPE_SEARCH_ALL, FILE_TRUSTED_NAME),
		  FILE_ERR_NOT_FOUND)
		<< "nothing written into the game folder";
}

TEST_F(TimedemoTest, FrameRateTestMeasuresTheStartAndEveryPointWhereAPlayerFits)
{
	level.nav = {
		{{10, 0, 0}, {}, 0.5f, 0.5f, 2.0f},  // 1: just fits
		{{20, 0, 0}, {}, 2.0f, 2.0f, 1.99f}, // 2: too low
		{{30, 0, 0}, {}, 0.49f, 0.49f, 5.0f}, // 3: too narrow
		{{40, 0, 0}, {}, 0.75f, 0.75f, 2.5f}, // 4
		{{50, 0, 0}, {}, 0.1f, 0.1f, 1.0f},  // 5: too small
	};
	frame_time_at = {{0.0f, 0.02f}, {10.0f, 0.04f}, {40.0f, 0.01f}};
	testing::internal::CaptureStdout();
	int code = command_line_run(true);
	std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(code, 0);
	EXPECT_EQ(turn_renders(), 3 * 180) << "two degrees a frame at three places";
	const std::string p0 = "Nav point: 0   Average frames per second: 50.00   min: 50.00   max: 50.00";
	const std::string p1 = "Nav point: 1   Average frames per second: 25.00   min: 25.00   max: 25.00";
	const std::string p4 = "Nav point: 4   Average frames per second: 100.00   min: 100.00   max: 100.00";
	const std::string overall = "Level: standin   Average frames per second: 58.33   min: 25.00   max: 100.00";
	// 179 frames at each place (the first of a turn is the frame before it):
	// 537 frames in 179 x (0.02 + 0.04 + 0.01) s, well below the mean of the
	// places' rates.
	const std::string clock = "Frames: 537 in 12.53 s   Frames per second (frames / seconds): 42.86   "
				  "Frames held at the 120 fps floor: 0 (0%)";
	EXPECT_EQ(out, "\n[Framerate Test]\n" + p0 + "\n" + p1 + "\n" + p4 + "\n\n[Overall results]\n" + overall + "\n" +
			       clock + "\n\n");
	for (const std::string &line :
	     {std::string("[Framerate Test]"), p0, p1, p4, std::string("[Overall results]"), overall, clock})
		EXPECT_TRUE(console_has(line)) << line;

	// Only the first point's line is dated; the headers are not in the file.
	std::vector<std::string> lines = crlf_lines(log_file());
	ASSERT_EQ(lines.size(), 8u) << log_file();
	EXPECT_TRUE(is_date_line(lines[0])) << lines[0];
	EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
		  (std::vector<std::string>{p0, p1, p4, overall, clock, "", ""}));

	ASSERT_NE(entity, nullptr);
	EXPECT_EQ(entity->pos.x, 40.0f) << "left at the last point it measured";
	EXPECT_FLOAT_EQ(entity->ai.pending_turn_y, 2.0f * std::numbers::pi_v<float> / 180.0f);
}

TEST_F(TimedemoTest, FrameRateTestWithoutSuitablePointsMeasuresTheStartOnly)
{
	level.nav = {{{10, 0, 0}, {}, 0.4f, 0.4f, 3.0f}, {{20, 0, 0}, {}, 1.0f, 1.0f, 1.5f}};
	testing::internal::CaptureStdout();
	EXPECT_EQ(command_line_run(true), 0);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out, "\n[Framerate Test]\n"
		       "Nav point: 0   Average frames per second: 60.00   min: 60.00   max: 60.00\n"
		       "\n[Overall results]\n"
		       "Level: standin   Average frames per second: 60.00   min: 60.00   max: 60.00\n" +
			       clock_line_at_sixty(179, "2.98") + "\n\n");
	EXPECT_EQ(turn_renders(), 180);
}

TEST_F(TimedemoTest, TheCeilingRateIsNeverTheMinimum)
{
	struct Case {
		const char *what;
		std::vector<float> seconds; // the first frames; the rest repeat the last
		const char *results;	     // average, min and max of the level line
	};
	const Case cases[] = {
		{"a held frame first", {0.25f, 0.1f}, "9.98   min: 10.00   max: 10.00"},
		{"only held frames", {0.25f}, "4.00   min: 0.00   max: 4.00"},
		{"a held frame among others", {0.05f, 0.25f, 0.1f, 0.05f}, "19.93   min: 10.00   max: 20.00"},
		{"getting faster", {0.02f, 0.01f}, "99.86   min: 50.00   max: 100.00"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		timedemo_reset();
		level_unload();
		gamestate_init();
		timedemo_cmdline("standin");
		timedemo_cmdline(nullptr);
		testing::internal::CaptureStdout();
		int code = -1;
		const int before = count("game_render");
		auto measured = [&] { return size_t(std::max(count("game_render") - before, 1) - 1); };
		try {
			for (int i = 0; i < 1000; i++) {
				set_frame(c.seconds[std::min(measured(), c.seconds.size() - 1)]);
				gamestate_process();
			}
		} catch (const TestExit &e) {
			code = e.code;
		}
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(code, 0);
		EXPECT_EQ(measured(), 360u);
		EXPECT_NE(out.find(std::string("Level: standin   Average frames per second: ") + c.results), std::string::npos)
			<< out;
	}
}

TEST_F(TimedemoTest, TheClockLineCountsFramesHeldAtTheFloor)
{
	// Every other frame came in under the floor and was held at 1/120 s; the
	// others took 25 ms. The mean of the per-frame rates, (120 + 40) / 2, is
	// well above frames over seconds: 359 frames in 180 x 0.025 + 179 / 120 s.
	timedemo_cmdline("standin");
	timedemo_cmdline(nullptr);
	testing::internal::CaptureStdout();
	int code = -1;
	try {
		for (int i = 0; i < 1000; i++) {
			bool held = turn_renders() % 2 == 0;
			set_frame(held ? frame_time_min : 0.025f, held);
			gamestate_process();
		}
	} catch (const TestExit &e) {
		code = e.code;
	}
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(code, 0);
	EXPECT_NE(out.find("Level: standin   Average frames per second: 80.00   min: 40.00   max: 120.00\n"
			   "Frames: 359 in 5.99 s   Frames per second (frames / seconds): 59.92   Frames held at the 120 fps "
			   "floor: 179 (50%)\n\n"),
		  std::string::npos)
		<< out;
}

TEST_F(TimedemoTest, ALevelThatDoesNotLoadEndsTheProgramWithCodeOne)
{
	struct Case {
		const char *what;
		bool fails; // else the load waits (as for a multiplayer server) and loads nothing
	};
	for (const Case &c : {Case{"the loader fails", true}, Case{"the load waits", false}}) {
		SCOPED_TRACE(c.what);
		timedemo_reset();
		gamestate_init();
		clear_trace();
		loads = 0;
		level.load_fails = c.fails;
		multi_state.local_net_flags = c.fails ? 0 : MULTI_NET_FLAG_HOLD_LOAD;
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		// The program ends rather than wait in the menu: a script that started
		// the run learns the level was wrong.
		EXPECT_EQ(command_line_run(false), 1);
		std::string out = testing::internal::GetCapturedStdout();
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_NE(err.find("Timing run: level standin could not be loaded\n"), std::string::npos) << err;
		EXPECT_EQ(err.find("Bad room count") != std::string::npos, c.fails) << "the loader's reason: " << err;
		EXPECT_EQ(timing_mode, TIMING_NONE);
		EXPECT_TRUE(console_has("ERROR: specified level does not exist"));
		EXPECT_EQ(count("popup_open"), c.fails ? 1 : 0);
		EXPECT_EQ(loads, c.fails ? 1 : 0);
		EXPECT_EQ(count("game_render"), 0);
		EXPECT_EQ(out, "");
		EXPECT_FALSE(file_size(nullptr, "timedemo.txt", PATH_TYPE_SEARCH_ALL) >= 0) << "no results written";
	}
}

TEST_F(TimedemoTest, WithoutALocalEntityTheRunReportsNoFrames)
{
	level.has_entity = false;
	for (bool framerate : {false, true}) {
		SCOPED_TRACE(framerate ? "frame-rate test" : "timedemo");
		timedemo_reset();
		gamestate_init();
		testing::internal::CaptureStdout();
		EXPECT_EQ(command_line_run(framerate), 0);
		std::string out = testing::internal::GetCapturedStdout();
		// No division by the zero points or seconds measured.
		EXPECT_NE(out.find("Level: standin   Average frames per second: 0.00   min: 0.00   max: 0.00\n"
				   "Frames: 0 in 0.00 s   Frames per second (frames / seconds): 0.00   Frames held at the "
				   "120 fps floor: 0 (0%)\n\n"),
			  std::string::npos)
			<< out;
		EXPECT_EQ(out.find("Nav point"), std::string::npos);
	}
}

TEST_F(TimedemoTest, CommandLineArguments)
{
	struct Case {
		const char *arg;
		const char *queued; // null: usage and exit code 0
	};
	const std::string longest(TIMEDEMO_LEVEL_NAME_MAX, 'x');
	const std::string longest_file = longest + ".bcl";
	const std::string too_long(TIMEDEMO_LEVEL_NAME_MAX + 1, 'x');
	const Case cases[] = {
		{"L1S1", "L1S1.bcl"},
		{"l2s3.foreign", "l2s3.bcl"},
		{"..\\..\\etc\\train02", "train02.bcl"},
		{longest.c_str(), longest_file.c_str()},
		{"", nullptr},
		{nullptr, nullptr},
		{too_long.c_str(), nullptr},
		{"bad\tname", nullptr},
		{"c:train02", nullptr},
	};
	for (bool framerate : {false, true}) {
		auto call = framerate ? frameratetest_cmdline : timedemo_cmdline;
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(framerate ? "-frameratetest " : "-timedemo ") + (c.arg ? c.arg : "(none)"));
			timedemo_reset();
			gamestate_init();
			level_clear_names();
			testing::internal::CaptureStdout();
			int code = -1;
			try {
				call(c.arg);
			} catch (const TestExit &e) {
				code = e.code;
			}
			std::string out = testing::internal::GetCapturedStdout();
			if (!c.queued) {
				EXPECT_EQ(code, 0);
				EXPECT_NE(out.find("Usage: timedemo <name>\n"), std::string::npos) << out;
				EXPECT_EQ(timing_mode, TIMING_NONE);
				continue;
			}
			EXPECT_EQ(code, -1);
			EXPECT_EQ(out, "");
			EXPECT_EQ(timing_mode, framerate ? TIMING_FRAMERATE_GIVEN : TIMING_TIMEDEMO_GIVEN);
			EXPECT_EQ(gamestate_pending(), 0) << "nothing starts during the parse";
			call(nullptr);
			EXPECT_EQ(timing_mode, TIMING_RUNNING);
			EXPECT_STREQ(level_queued_name(), c.queued);
			EXPECT_STREQ(level_queued_save(), "");
			EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
		}
	}
}

TEST_F(TimedemoTest, OnlyTheFirstTimingOptionRuns)
{
	timedemo_cmdline("first");
	frameratetest_cmdline("second");
	EXPECT_EQ(timing_mode, TIMING_TIMEDEMO_GIVEN);
	EXPECT_EQ(gamestate_pending(), 0);
	timedemo_cmdline(nullptr);
	EXPECT_STREQ(level_queued_name(), "first.bcl");
}

// ---- The whole program ----

// The tables the start-up state reads.
const char *const game_tbl = test_game_tbl;

uint64_t quick_clock_us = 0;
const TimerClock quick_clock = {
	[] { return quick_clock_us += 1000000; },
	[](int) {},
	[] { return uint64_t(0); },
};

std::vector<std::string> main_log;

EngineServices quiet_program()
{
	EngineServices s = engine_services_default();
	s.gr_reset_clip = [] {};
	s.frametime_update = [] { frame_time = frame_time_measured = 1.0f / 60.0f; };
	s.game_multi_frame = [] {};
	s.delvex_do_frame = [](float) {};
	s.game_write_screenshot = [] {};
	s.sr_quick_save_notice = [] {};
	s.console_do_frame = [](bool) {};
	s.os_quit_requested = [] { return false; };
	s.snd_resume_all = [] {};
	s.sr_do_pending = [] {};
	s.draw_loading_overlay = [] {};
	s.game_flip = [] {};
	s.os_init = [](const char *, const char *, bool, bool) { main_log.push_back("os_init"); };
	s.timer_init = [] {};
	s.render_room_cache_init = [](int) {};
	s.snd_close = [] {};
	s.snd_init = [](OsWindow *, int, int, int, bool, bool, bool, bool) { return 0; };
	s.gr_init = [](int, int, int, int, int, OsWindow *, int, int) {};
	s.mouse_init = [](int, int) {};
	s.psnet_init = [](uint16_t, bool) {};
	s.font_load_default = [](const char *, int) { return 0; };
	s.font_set_default = [](const char *) { return true; };
	return s;
}

class TimedemoProgramTest : public TimedemoTest {
protected:
	void SetUp() override
	{
		TimedemoTest::SetUp();
		main_log.clear();
		// The game's tables come in its pack.
		std::string pack, error;
		ASSERT_TRUE(packfile_build({{"strings.tbl", "#Strings\r\n#End\r\n"}, {"game.tbl", game_tbl}, {"foley.tbl", test_foley_tbl}, {"materials.tbl", test_materials_tbl}, {"entity.tbl", test_entity_tbl}, {"movemodes.tbl", test_movemodes_tbl}, {"ammo.tbl", test_ammo_tbl}, {"weapons.tbl", test_weapons_tbl}, {"ponr.tbl", test_ponr_tbl}, {"items.tbl", test_items_tbl}, {"fpgun.tbl", test_fpgun_tbl}, {"hud.tbl", test_hud_tbl}, {"emitters.tbl", test_emitters_tbl}, {"kclip.tbl", test_kclip_tbl}, {"explosion.tbl", test_explosion_tbl}, {"clutter.tbl", test_clutter_tbl}, {"effects.tbl", "#Glares\r\n#End\r\n"}, {"personas.tbl", "#Personas\r\n#End\r\n"}, {"hud_personas.tbl", "#Personas\r\n#End\r\n"}, {"pc_multi.tbl", "#Characters\r\n#End\r\n"}, {"credits.tbl", test_credits_tbl}}, pack, &error))
			<< error;
		dir.write("tables.kpp", pack);
		// The file system mounted again, now with the strings table.
		plat_run_exit_handlers();
		file_system_init(dir.path().c_str(), true);
		plat_settings_open(dir.file("settings.ini"));
		plat_signal_clear();
		engine_services = quiet_program();
		engine_services.level_load_and_start = stand_in_loader;
		// The legal screen's wait reads the timer: a clock that moves a second
		// at each reading lets it pass at once.
		engine_services.timer_init = [] {
			timer_set_clock(&quick_clock);
			timer_init();
		};
	}
	void TearDown() override
	{
		timer_set_clock(nullptr);
		const char *none[] = {nullptr};
		cmdline_set_process_args(0, (char **)none);
		game_settings = GameSettings{};
		TimedemoTest::TearDown();
	}
	int run_program(std::vector<const char *> args)
	{
		args.insert(args.begin(), "bramblecort");
		cmdline_set_process_args((int)args.size(), (char **)args.data());
		try {
			game_main();
		} catch (const TestExit &e) {
			return e.code;
		}
		return -1;
	}
};

TEST_F(TimedemoProgramTest, TimedemoFromTheCommandLineRunsAfterStartUpAndEndsTheProgram)
{
	testing::internal::CaptureStdout();
	int code = run_program({"-timedemo", "standin"});
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(code, 0);
	EXPECT_EQ(main_log, (std::vector<std::string>{"os_init"}));
	EXPECT_TRUE(initialised_before_load) << "the level loads after the start-up state";
	EXPECT_EQ(loads, 1);
	EXPECT_EQ(turn_renders(), 360);
	const std::string level_line = "Level: standin   Average frames per second: 60.00   min: 60.00   max: 60.00";
	EXPECT_NE(out.find("\n[Timedemo]\n" + level_line + "\n" + clock_line_at_sixty(359, "5.98") + "\n\n"),
		  std::string::npos)
		<< out;
	std::vector<std::string> lines = crlf_lines(log_file());
	ASSERT_EQ(lines.size(), 5u) << log_file();
	EXPECT_TRUE(is_date_line(lines[0])) << lines[0];
	EXPECT_EQ(lines[1], level_line);
}

TEST_F(TimedemoProgramTest, FrameRateTestFromTheCommandLine)
{
	level.nav = {{{10, 0, 0}, {}, 1.0f, 1.0f, 2.0f}};
	testing::internal::CaptureStdout();
	int code = run_program({"-frameratetest", "standin.bcl"});
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(code, 0);
	EXPECT_EQ(turn_renders(), 2 * 180);
	EXPECT_NE(out.find("Nav point: 1   Average frames per second: 60.00"), std::string::npos) << out;
	EXPECT_NE(out.find("[Overall results]\nLevel: standin.bcl   Average frames per second: 60.00"), std::string::npos)
		<< out;
}

TEST_F(TimedemoProgramTest, AnEmptyLevelNameEndsTheProgramBeforeTheWindowOpens)
{
	for (const char *option : {"-timedemo", "-frameratetest"}) {
		SCOPED_TRACE(option);
		timedemo_reset();
		testing::internal::CaptureStdout();
		int code = run_program({option, ""});
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(code, 0);
		EXPECT_EQ(out, "Usage: timedemo <name>\n");
		EXPECT_TRUE(main_log.empty()) << "no window";
	}
}

} // namespace timedemo_test
