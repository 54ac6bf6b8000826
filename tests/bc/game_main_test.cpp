/*
 * Drives one frame of the main loop, the command line, the stored settings and engine start-up
 * without opening a window, a sound device or, except in one test, the network. The fixture swaps
 * the engine's table of service functions for stubs that either append their name to a log or
 * store their arguments in a record, and the tests compare those with what is expected. Start-up
 * tests write a settings file into a temporary directory, set the process arguments, then parse,
 * set the registry root and start the engine, in that order. All of this state is global, so the
 * fixture resets it before each test, and the table-driven tests reset what they need again before
 * each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "platform/plat_exit.h"
#include "platform/plat_settings.h"
#include "platform/plat_signal.h"
#include "tests/support/test_support.h"

namespace {

// Names of the frame services in the order they were called. The stubs are lambdas without
// captures, so they can reach the tests only through globals like this one.
std::vector<std::string> log;
// The state that the stubbed gamestate_process claims to have run; a test sets it before calling
// game_do_frame.
int process_result = GS_MAIN_MENU;

// What start-up passed to the stubs. The initial values differ from the expected ones: gr_card and
// gr_bb start at -9 because 0 and -1 are real results, and a gr_w or port still at 0 means that
// gr_init or psnet_init was not called.
struct Recorded {
	int gr_w = 0, gr_h = 0, gr_bpp = 0, gr_api = 0, gr_mode = 0, gr_card = -9, gr_bb = -9;
	int cache = 0;
	int port = 0;
	bool snd_init = false, snd_close = false, eax = false;
	bool mouse = false;
	int fonts = 0;
} rec;

EngineServices recording_services()
{
	// Starting from the defaults keeps every service that is not replaced below working as in the
	// game.
	EngineServices s = engine_services_default();
	s.gr_reset_clip = [] { log.push_back("gr_reset_clip"); };
	s.frametime_update = [] { log.push_back("frametime_update"); };
	s.game_multi_frame = [] { log.push_back("game_multi_frame"); };
	s.delvex_do_frame = [](float) { log.push_back("delvex_do_frame"); };
	s.gamestate_process = [] {
		log.push_back("gamestate_process");
		return process_result;
	};
	s.game_write_screenshot = [] { log.push_back("game_write_screenshot"); };
	s.sr_quick_save_notice = [] { log.push_back("sr_quick_save_notice"); };
	s.console_do_frame = [](bool) { log.push_back("console_do_frame"); };
	// Without this answer a frame could ask for GS_QUIT by itself; the quit test replaces it with
	// one that returns true.
	s.os_quit_requested = [] { return false; };
	s.snd_resume_all = [] { log.push_back("snd_resume_all"); };
	s.sr_do_pending = [] { log.push_back("sr_do_pending"); };
	s.draw_loading_overlay = [] { log.push_back("loading_overlay"); };
	s.game_flip = [] { log.push_back("game_flip"); };
	s.os_init = [](const char *, const char *, bool, bool) {};
	s.timer_init = [] {};
	s.render_room_cache_init = [](int b) { rec.cache = b; };
	s.snd_close = [] { rec.snd_close = true; };
	s.snd_init = [](OsWindow *, int, int, int, bool, bool, bool, bool eax) {
		rec.snd_init = true;
		rec.eax = eax;
		return 0;
	};
	s.gr_init = [](int w, int h, int bpp, int api, int mode, OsWindow *, int card, int bb) {
		rec.gr_w = w;
		rec.gr_h = h;
		rec.gr_bpp = bpp;
		rec.gr_api = api;
		rec.gr_mode = mode;
		rec.gr_card = card;
		rec.gr_bb = bb;
	};
	s.mouse_init = [](int, int) { rec.mouse = true; };
	s.psnet_init = [](uint16_t p, bool) { rec.port = p; };
	// Both font stubs raise the same counter, so rec.fonts is the sum of loads and default
	// settings. This one returns the count before the call, so the first font gets handle 0.
	s.font_load_default = [](const char *, int) { return rec.fonts++; };
	// The old count is never negative, so this counts the call and reports success.
	s.font_set_default = [](const char *) { return rec.fonts++ >= 0; };
	return s;
}

class GameMainTest : public ::testing::Test {
protected:
	TempDir dir;
	void SetUp() override
	{
		log.clear();
		rec = Recorded{};
		process_result = GS_MAIN_MENU;
		game_settings = GameSettings{};
		engine_services = recording_services();
		plat_settings_open(dir.file("settings.ini"));
		// A quit signal left raised by an earlier test would make every frame here ask for
		// GS_QUIT.
		plat_signal_clear();
		gamestate_init();
	}
	void TearDown() override
	{
		engine_services = engine_services_default();
		// Handlers registered during a test run here, inside the test process and with the default
		// services back in place.
		plat_run_exit_handlers();
		const char *none[] = {nullptr};
		cmdline_set_process_args(0, (char **)none);
		game_settings = GameSettings{};
	}
	void args(std::vector<const char *> a)
	{
		// A real argument list begins with the program's name, so the options under test must
		// start at index 1.
		a.insert(a.begin(), "bramblecort");
		cmdline_set_process_args((int)a.size(), (char **)a.data());
	}
	// The root must be set before game_init_engine, which reads the stored settings below it and
	// uses the options already parsed.
	void start()
	{
		game_parse_command_line();
		reg_set_root_for_test();
		game_init_engine();
	}
	static void reg_set_root_for_test();
};

} // namespace

#include "ksdk/os/registry.h"
// With this root, a null section in the registry calls means Software\Kestrine\Bramblecort, the
// section the tests write into settings.ini by hand.
void GameMainTest::reg_set_root_for_test()
{
	reg_set_root("Kestrine", "Bramblecort");
}

namespace {

TEST_F(GameMainTest, FrameRunsServicesInOrderAndPresents)
{
	EXPECT_FALSE(game_do_frame());
	// Comparing the whole list also proves that no other logged service ran: no loading overlay
	// appears, since no level load is pending.
	EXPECT_EQ(log, (std::vector<std::string>{"gr_reset_clip", "frametime_update", "game_multi_frame",
						 "delvex_do_frame", "gamestate_process", "game_write_screenshot",
						 "sr_quick_save_notice", "console_do_frame", "snd_resume_all",
						 "sr_do_pending", "game_flip"}));
}

TEST_F(GameMainTest, PresentationRules)
{
	// ran is the state the frame processes, pending the one asked for before it (0 for none). The
	// overlay belongs to the frame before a load: with GS_LOAD_LEVEL pending it is drawn and
	// flipped, while the frame that runs GS_LOAD_LEVEL flips nothing.
	struct Case {
		int ran;
		int pending;
		bool dedicated;
		bool overlay;
		bool flip;
		bool quit;
	};
	const Case cases[] = {
		{GS_MAIN_MENU, 0, false, false, true, false},
		{GS_QUIT, 0, false, false, true, true},            // the quit frame still finishes and presents
		{GS_LOAD_LEVEL, 0, false, false, false, false},    // level loads present nothing
		{GS_STORE_AND_LOAD_LEVEL, 0, false, false, false, false},
		{GS_MULTI_LEVEL_END, 0, false, false, false, false}, // presents its own picture
		{GS_IN_GAME, GS_LOAD_LEVEL, false, true, true, false},
		{GS_IN_GAME, GS_STORE_AND_LOAD_LEVEL, false, true, true, false},
		{GS_IN_GAME, 0, true, false, false, false},         // a dedicated server never flips
	};
	for (const Case &c : cases) {
		log.clear();
		// Drops the state the previous case left pending, which would otherwise bring up the
		// overlay in this one.
		gamestate_init();
		process_result = c.ran;
		game_settings.dedicated = c.dedicated;
		if (c.pending)
			gamestate_set(c.pending, true);
		EXPECT_EQ(game_do_frame(), c.quit) << c.ran;
		auto has = [](const char *n) { return std::find(log.begin(), log.end(), n) != log.end(); };
		EXPECT_EQ(has("loading_overlay"), c.overlay) << c.ran << "/" << c.pending;
		EXPECT_EQ(has("game_flip"), c.flip) << c.ran << "/" << c.pending;
		// Pending work is done even in frames that present nothing.
		EXPECT_TRUE(has("sr_do_pending"));
	}
}

// Closing the window (the desktop's close button, a window manager's close)
// ends a game as it ends a server.
TEST_F(GameMainTest, QuitFlagEndsAGameAndADedicatedServer)
{
	engine_services.os_quit_requested = [] { return true; };
	for (bool dedicated : {false, true}) {
		gamestate_init();
		game_settings.dedicated = dedicated;
		game_do_frame();
		// The flag only makes GS_QUIT pending. It is the frame that processes GS_QUIT whose
		// game_do_frame returns true, as PresentationRules checks.
		EXPECT_EQ(gamestate_pending(), GS_QUIT) << dedicated;
	}
}

// A signal ends the game at the next frame's end, whatever change of state
// the game had asked for: a Ctrl+C during start-up once waited for the level
// the command line named to load (13 s for the demo level) before the quit.
TEST_F(GameMainTest, TerminalSignalEndsAGame)
{
	// Raised once for all three cases: a frame does not clear the signal, so each later frame
	// still sees it, and the test has to clear it at the end.
	plat_signal_raise_quit();
	for (int asked : {0, (int)GS_LOAD_LEVEL, (int)GS_MAIN_MENU}) {
		gamestate_init();
		if (asked)
			gamestate_set(asked, false);
		game_do_frame();
		EXPECT_EQ(gamestate_pending(), GS_QUIT) << asked;
	}
	plat_signal_clear();
}

TEST_F(GameMainTest, DefaultsWithNoStoredSettings)
{
	args({});
	start();
	EXPECT_EQ(rec.gr_w, 640);
	EXPECT_EQ(rec.gr_h, 480);
	EXPECT_EQ(rec.gr_bpp, 16);
	EXPECT_EQ(rec.gr_api, 102);
	EXPECT_EQ(rec.gr_mode, 201);
	EXPECT_EQ(rec.gr_card, 0);
	EXPECT_EQ(rec.gr_bb, -1);
	EXPECT_EQ(rec.port, 7755);
	// The setting counts megabytes and the service takes bytes: 8 << 20 is 8388608.
	EXPECT_EQ(rec.cache, 8 << 20);
	EXPECT_TRUE(rec.snd_init);
	EXPECT_FALSE(rec.eax);
	EXPECT_TRUE(rec.mouse);
	EXPECT_EQ(rec.fonts, 2);
	EXPECT_STREQ(game_settings.version_text, "Version 1.20");
	// Only the version values were written.
	SettingsStore &s = plat_settings();
	// Three entries leave room for Major, minor and Build alone, so reading a missing setting does
	// not store its default.
	EXPECT_EQ(s.size(), 3u);
	const char *key = "Software\\Kestrine\\Bramblecort\\Version";
	ASSERT_NE(s.find(key, "Major"), nullptr);
	EXPECT_EQ(s.find(key, "Major")->dword, 1u);
	EXPECT_EQ(s.find(key, "minor")->dword, 20u);
	EXPECT_EQ(s.find(key, "Build")->dword, 0u);
	// The file already holds the value while the store is still open, so the write does not wait
	// for a shutdown.
	EXPECT_NE(dir.read("settings.ini").find("Major = dword:1"), std::string::npos);
}

TEST_F(GameMainTest, WindowedSettingStartsTheGraphicsInAWindow)
{
	// start() sets the root too, but only after this write would have needed it.
	reg_set_root_for_test();
	reg_write_int(nullptr, "Windowed", 1);
	args({});
	start();
	EXPECT_EQ(rec.gr_mode, GR_WINDOW_WINDOWED);
}

TEST_F(GameMainTest, DedicatedStartsNoSoundGraphicsMouseOrFonts)
{
	args({"-dedicated"});
	start();
	EXPECT_TRUE(game_settings.dedicated);
	EXPECT_FALSE(rec.snd_init);
	// Still the initial 0, so gr_init was never called; the network below starts all the same.
	EXPECT_EQ(rec.gr_w, 0);
	EXPECT_FALSE(rec.mouse);
	EXPECT_EQ(rec.fonts, 0);
	EXPECT_EQ(rec.port, 7755);
}

TEST_F(GameMainTest, PortAndForcePort)
{
	struct Case {
		std::vector<const char *> argv;
		const char *force; // stored "ForcePort", or null
		int port;
	};
	// A port on the command line beats ForcePort, and ForcePort counts only from 1 to 65535: 30000
	// is used, while 0, 65536 and 4294967295 give the default 7755.
	const Case cases[] = {
		{{"-port", "27000"}, "dword:30000", 27000},
		{{}, "dword:30000", 30000},
		{{}, "dword:0", 7755},
		{{}, "dword:65536", 7755},
		{{}, "dword:4294967295", 7755}, // -1 as a DWORD
		{{"-port", "65535"}, nullptr, 65535},
		{{"-port", "1"}, "dword:30000", 1},
		{{"-dedicated", "-port", "27000"}, "dword:30000", 27000},
	};
	for (const Case &c : cases) {
		rec = Recorded{};
		game_settings = GameSettings{};
		std::string text = "[Software\\Kestrine\\Bramblecort]\n";
		if (c.force)
			text += std::string("ForcePort = ") + c.force + "\n";
		// Written afresh for each case, because start-up adds the version values to the file.
		dir.write("settings.ini", text);
		plat_settings_open(dir.file("settings.ini"));
		args(c.argv);
		start();
		EXPECT_EQ(rec.port, c.port) << (c.force ? c.force : "-");
	}
}

// The network's start reads the connection speed the owner chose, "None"
// when it was never chosen.
TEST_F(GameMainTest, ConnectionSpeedIsReadAsTheNetworkStarts)
{
	for (const char *stored : {"LAN", ""}) {
		rec = Recorded{};
		game_settings = GameSettings{};
		// An empty string stands for a speed never chosen: its line is left out of the file
		// altogether.
		std::string text = "[Software\\Kestrine\\Bramblecort]\n";
		if (stored[0])
			text += std::string("ConnectionSpeed = string:") + stored + "\n";
		dir.write("settings.ini", text);
		plat_settings_open(dir.file("settings.ini"));
		args({});
		start();
		EXPECT_EQ(rec.port, 7755) << "the network started";
		EXPECT_STREQ(game_settings.connection_speed, stored[0] ? stored : "None");
	}
}

// A port the socket layer would wrap (99999 became 34463) or read as "any
// port" (0, "abc") ends the start with a message that names the option.
TEST_F(GameMainTest, PortsThatAreNotPortsAreRefused)
{
	// The whole argument must be digits. "27000x", " 27000" and "+80" are refused although C's
	// strtol would read a number from each, and so is an option with nothing after it or with
	// another option in its place.
	const std::vector<const char *> bad[] = {
		{"-port", "99999"}, {"-port", "70000"}, {"-port", "0"},      {"-port", "abc"}, {"-port", "-5"},
		{"-port", "27000x"}, {"-port", " 27000"}, {"-port", "+80"}, {"-port"},        {"-port", "-dedicated"},
	};
	for (const auto &argv : bad) {
		game_settings = GameSettings{};
		args(argv);
		EXPECT_EXIT_CODE(game_parse_command_line(), 1);
		EXPECT_NE(std::string(console_last_fatal_text()).find("-port needs a port number from 1 to 65535"),
			  std::string::npos)
			<< (argv.size() > 1 ? argv[1] : "(none)");
	}
}

TEST_F(GameMainTest, StoredSettingsAreReadAndClamped)
{
	struct Case {
		const char *lines;
		int cache_mb;
		bool snd;
		bool eax;
	};
	// The cache size is held between 2 and 32 MB, so 1 becomes 2 and 100 becomes 32. "No Sound"
	// wins over EAX: snd_init is not called, so its eax flag stays false.
	const Case cases[] = {
		{"Geometry Cache Size = dword:1\n", 2, true, false},
		{"Geometry Cache Size = dword:100\n", 32, true, false},
		{"Soundcard = string:No Sound\nEAX = dword:1\n", 8, false, false},
		{"EAX = dword:1\n", 8, true, true},
	};
	for (const Case &c : cases) {
		rec = Recorded{};
		game_settings = GameSettings{};
		dir.write("settings.ini", std::string("[Software\\Kestrine\\Bramblecort]\n") + c.lines);
		plat_settings_open(dir.file("settings.ini"));
		args({});
		start();
		EXPECT_EQ(rec.cache, c.cache_mb << 20) << c.lines;
		EXPECT_EQ(rec.snd_init, c.snd) << c.lines;
		// Start-up calls exactly one of the two: snd_init with a sound card, snd_close without.
		EXPECT_EQ(rec.snd_close, !c.snd) << c.lines;
		EXPECT_EQ(rec.eax, c.eax) << c.lines;
	}
}

// A screen size no device takes, or a value of the wrong type, gives the
// default with a line that names the setting and the file, instead of ending
// every start at the graphics device.
TEST_F(GameMainTest, VideoSettingsNoDeviceTakesFallBackToTheDefaults)
{
	struct Case {
		const char *lines;
		int w, h;
		const char *said; // a piece of the line printed, or null for none
	};
	// Width and height fall back separately: 100000 by 600 gives 640 by 600. Both ends of the
	// range, 8192 and 1, are accepted without a message.
	const Case cases[] = {
		{"Resolution Width = dword:0\n", 640, 480, "Resolution Width = 0 is not a screen size from 1 to 8192"},
		{"Resolution Width = dword:100000\nResolution Height = dword:600\n", 640, 600,
		 "Resolution Width = 100000 is not"},
		{"Resolution Height = dword:-1\n", 640, 480, "Resolution Height = -1 is not"},
		{"Resolution Height = string:480\n", 640, 480, "Resolution Height is not a number"},
		{"Resolution Width = dword:8192\nResolution Height = dword:1\n", 8192, 1, nullptr},
	};
	for (const Case &c : cases) {
		rec = Recorded{};
		game_settings = GameSettings{};
		dir.write("settings.ini", std::string("[Software\\Kestrine\\Bramblecort]\n") + c.lines);
		plat_settings_open(dir.file("settings.ini"));
		args({});
		// The message goes to stderr during start(), so the capture has to surround that call.
		testing::internal::CaptureStderr();
		start();
		std::string said = testing::internal::GetCapturedStderr();
		EXPECT_EQ(rec.gr_w, c.w) << c.lines;
		EXPECT_EQ(rec.gr_h, c.h) << c.lines;
		if (c.said) {
			EXPECT_NE(said.find(c.said), std::string::npos) << said;
			EXPECT_NE(said.find(dir.file("settings.ini")), std::string::npos) << said;
		} else {
			EXPECT_EQ(said.find("Resolution"), std::string::npos) << said;
		}
	}
}

TEST_F(GameMainTest, StartPositionAndDirection)
{
	// Each component is a sign flag and a size, 1 for plus and 0 for minus, so "0,5" gives -5.
	// Spaces separate as well as commas: "0 1 ; 1 0; 1,.5" gives -1, 0 and 0.5.
	args({"-startpos", "1,10;0,5;1,2.5", "-startdir", "0 1 ; 1 0; 1,.5"});
	game_parse_command_line();
	EXPECT_TRUE(game_settings.start_pos_set);
	EXPECT_EQ(game_settings.start_pos.x, 10.0f);
	EXPECT_EQ(game_settings.start_pos.y, -5.0f);
	EXPECT_EQ(game_settings.start_pos.z, 2.5f);
	EXPECT_TRUE(game_settings.start_dir_set);
	EXPECT_EQ(game_settings.start_dir.x, -1.0f);
	EXPECT_EQ(game_settings.start_dir.y, 0.0f);
	EXPECT_EQ(game_settings.start_dir.z, 0.5f);

	game_settings = GameSettings{};
	// An empty argument counts as no position, and start-up goes on.
	args({"-startpos", ""});
	game_parse_command_line();
	EXPECT_FALSE(game_settings.start_pos_set);
	// The third component is missing, so the parser looks for its sign flag and finds the empty
	// text that the message shows between brackets.
	args({"-startpos", "1,10;0,5"});
	EXPECT_EXIT_CODE(game_parse_command_line(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Expected an integer but found this text:\n\n[]"),
		  std::string::npos);
}

TEST_F(GameMainTest, UnknownOptionsAreIgnored)
{
	// The stray "x" after the unknown option does no harm either: the options behind it are still
	// read.
	args({"-nosuchoption", "x", "-dedicated", "-port", "1234"});
	start();
	EXPECT_TRUE(game_settings.dedicated);
	EXPECT_EQ(rec.port, 1234);
}

TEST_F(GameMainTest, DedicatedServerOnAGivenPort)
{
	// The stub would only fill rec.port. With the default service back, psnet_port() tells what
	// the network layer itself was given.
	engine_services.psnet_init = engine_services_default().psnet_init;
	args({"-dedicated", "-port", "27000"});
	start();
	EXPECT_TRUE(game_settings.dedicated);
	EXPECT_EQ(psnet_port(), 27000);
}

TEST_F(GameMainTest, EveryOptionOfTheGameIsDeclared)
{
	// With the unknown-option check on, an undeclared option would end the program.
	cmdline_reparse("-lanonly -trackerip 10.0.0.2 -dedicated srv -port 1 -level L1S1 -mod m -timedemo t "
			"-frameratetest f -startpos 1,2;1,2;1,2 -startdir 1,0;1,0;1,1 -voodoo -voodoo3",
			true);
	const CmdlineOption *with_args[] = {&cmdline_trackerip, &cmdline_dedicated, &cmdline_port,
					    &cmdline_level,     &cmdline_mod,       &cmdline_timedemo,
					    &cmdline_frameratetest, &cmdline_startpos, &cmdline_startdir};
	for (const CmdlineOption *o : with_args) {
		EXPECT_TRUE(o->found()) << o->name();
		EXPECT_NE(o->arg(), nullptr) << o->name();
	}
	for (const CmdlineOption *o : {&cmdline_lanonly, &cmdline_voodoo, &cmdline_voodoo3})
		EXPECT_TRUE(o->found() && !o->takes_argument()) << o->name();
	EXPECT_STREQ(cmdline_dedicated.arg(), "srv");
	// No word is left over as a plain argument: "srv", for one, went to -dedicated.
	EXPECT_EQ(cmdline_get_plain_arg(0), nullptr);
	for (const StubOption &o : game_stub_options)
		EXPECT_FALSE(o.is_present());
	cmdline_cleanup();
}

TEST_F(GameMainTest, MalformedSettingsFileGivesDefaultsAndIsKept)
{
	// The number that is no number leaves the width at 640. The escape \x02 ends before the g,
	// which is not a hex digit.
	const std::string text = "[Software\\Kestrine\\Bramblecort]\nResolution Width = dword:banana\n\x01\x02garbage\n";
	dir.write("settings.ini", text);
	plat_settings_open(dir.file("settings.ini"));
	args({});
	start();
	EXPECT_EQ(rec.gr_w, 640);
	// The user's damaged file is never overwritten by the values start-up writes.
	EXPECT_EQ(dir.read("settings.ini"), text);
}

TEST_F(GameMainTest, ExitHandlersRunInReverseOrder)
{
	// Static, so that the lambdas can use it without a capture; cleared first in case the test is
	// repeated in one process.
	static std::vector<int> order;
	order.clear();
	plat_atexit([] { order.push_back(1); });
	plat_atexit([] { order.push_back(2); });
	plat_atexit([] { order.push_back(3); });
	plat_run_exit_handlers();
	EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

} // namespace
