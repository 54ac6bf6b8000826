// Runs the real program as a server administrator would: started from a
// terminal with no display and no sound, hosting the demo level, typed into
// and stopped with Ctrl+C; and the game from its first frame to its main menu.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay_startup.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_net.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_images.h"

namespace {

struct Child {
	pid_t pid = -1;
	int out = -1; // the child's stdout and stderr
	int in = -1;  // the child's stdin, open and silent until closed
};

// The built program, installed in the folder's "game" folder and run from
// there; the folder is its settings home and lock folder.
Child start(const std::vector<std::string> &args, const TempDir &folder)
{
	if (!e2e::install_program(folder))
		return {};
	const std::string config_home = folder.path();
	int pipefd[2], infd[2];
	if (pipe(pipefd) != 0)
		return {};
	if (pipe(infd) != 0)
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pipefd[1], 1);
		dup2(pipefd[1], 2);
		close(pipefd[0]);
		// The server's terminal is the test's pipe, whatever stdin the test
		// itself was given: silent until the test types or closes it.
		dup2(infd[0], 0);
		close(infd[1]);
		setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
		setenv("XDG_RUNTIME_DIR", config_home.c_str(), 1); // the single-instance lock
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		std::string prog = folder.file("game/bramblecort");
		std::vector<char *> argv = {prog.data()};
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(prog.c_str(), argv.data());
		_exit(127);
	}
	close(pipefd[1]);
	close(infd[0]);
	return {pid, pipefd[0], infd[1]};
}

// Reads the child's output until the text appears or the time runs out; then
// what the program was doing is added to what it printed, for the failure's
// message.
bool wait_for(const Child &c, std::string *seen, const std::string &text, int ms)
{
	uint32_t end = plat_time_ms() + (uint32_t)ms;
	fcntl(c.out, F_SETFL, O_NONBLOCK);
	while ((int32_t)(end - plat_time_ms()) > 0) {
		char buf[512];
		ssize_t n = read(c.out, buf, sizeof buf);
		if (n > 0)
			seen->append(buf, (size_t)n);
		if (seen->find(text) != std::string::npos)
			return true;
		plat_sleep_ms(10);
	}
	if (ms >= e2e::GATHERING_MS)
		*seen += "\n[no such line in " + std::to_string(ms) + " ms: " + e2e::describe_child(c.pid) + "]\n";
	return false;
}

// Waits no longer than these for what takes a few seconds on a quiet machine
// (start-up to a printed line or a frame of the main menu; an exit after a
// signal): limits that catch a hang on a machine ten times slower.
constexpr int STARTUP_LIMIT_MS = 120000;
constexpr int EXIT_LIMIT_MS = 60000;

using e2e::wait_exit;

TEST(EndToEnd, StartsOnTheDemoDataAndStopsOnSignals)
{
	struct Case {
		bool dedicated;
		int sig;
		// A server whose standard input is at its end (as under a service
		// manager) goes on serving.
		bool input_closed;
	};
	const Case cases[] = {
		// A dedicated server hosts the demo level until Ctrl+C, SIGTERM or
		// SIGHUP (its terminal went away) ends it, each with exit code 0.
		{true, SIGINT, false},
		{true, SIGTERM, true},
		{true, SIGHUP, false},
		{false, SIGINT, false}, // a game under the offscreen video driver
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(testing::Message() << "signal " << k.sig);
		TempDir config;
		const std::string port = std::to_string(e2e::free_udp_port());
		std::vector<std::string> args;
		if (k.dedicated)
			args = {"-dedicated", "-port", port};
		Child c = start(args, config);
		ASSERT_GT(c.pid, 0);
		std::string out;
		if (!k.dedicated) {
			// A game prints its console to the overlay, not the terminal: its
			// sign of life is the single-instance lock naming it, taken once
			// its quit handlers are in place.
			const std::string lock = config.file("Kestrine.lock"), pid = std::to_string(c.pid) + "\n";
			for (int i = 0; i < STARTUP_LIMIT_MS / 10 && config.read("Kestrine.lock") != pid; i++)
				plat_sleep_ms(10);
			ASSERT_EQ(config.read("Kestrine.lock"), pid) << lock;
			ASSERT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << out;
		} else {
			const std::string hosting =
				std::string("Hosting level dm_bramble.bcl (\"Bramble Halls\") on UDP port ") + port + "\n";
			ASSERT_TRUE(wait_for(c, &out, hosting, STARTUP_LIMIT_MS)) << out;
			EXPECT_NE(out.find("-- Bramblecort Initialized --"), std::string::npos) << out;
			if (k.input_closed) {
				close(c.in);
				c.in = -1;
				wait_for(c, &out, "\x01never", 1000);
				ASSERT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "ended when its input did\n" << out;
			}
		}
		// The history file is dated 1970 before the signal, so that a save at
		// the end shows (it lives in the program's folder, which the test can
		// write).
		const std::string history = config.file("game/console_history");
		const struct timespec old_times[2] = {{0, 0}, {0, 0}};
		utimensat(AT_FDCWD, history.c_str(), old_times, 0);
		kill(c.pid, k.sig);
		EXPECT_EQ(wait_exit(c.pid, EXIT_LIMIT_MS), 0) << out;
		close(c.out);
		if (c.in >= 0)
			close(c.in);
		// The end was an orderly one: the exit handlers saved the history.
		struct stat st;
		ASSERT_EQ(stat(history.c_str(), &st), 0);
		EXPECT_GT(st.st_mtim.tv_sec, 0);
		// Start-up wrote only the version values to a fresh settings file.
		std::string settings = config.read("bramblecort/settings.ini");
		EXPECT_NE(settings.find("Major = dword:1"), std::string::npos) << settings;
		EXPECT_EQ(settings.find("ForcePort"), std::string::npos) << settings;
	}
}

// The server's terminal is its console: a typed line is echoed after the
// prompt and runs, and "quit" ends the server with exit code 0.
TEST(EndToEnd, DedicatedServerRunsTypedConsoleLines)
{
	TempDir config;
	const std::string port = std::to_string(e2e::free_udp_port());
	Child c = start({"-dedicated", "-port", port}, config);
	ASSERT_GT(c.pid, 0);
	std::string out;
	ASSERT_TRUE(wait_for(c, &out, "on UDP port " + port + "\n", STARTUP_LIMIT_MS)) << out;
	const std::string typed = "dump_tga\n";
	ASSERT_EQ(write(c.in, typed.data(), typed.size()), (ssize_t)typed.size());
	EXPECT_TRUE(wait_for(c, &out, "] dump_tga\nScreenshots are now saved as TGA\n", 30000)) << out;
	ASSERT_EQ(write(c.in, "quit\n", 5), 5);
	EXPECT_EQ(wait_exit(c.pid, EXIT_LIMIT_MS), 0) << out;
	close(c.out);
	close(c.in);
}

// A server whose port another program holds says so, instead of claiming to
// host on it, and carries on (the network stays off) until it is stopped.
TEST(EndToEnd, DedicatedServerSaysWhenItsPortIsTaken)
{
	TempDir config;
	const uint16_t port = e2e::free_udp_port();
	const int holder = plat_udp_open(port);
	ASSERT_GE(holder, 0);
	Child c = start({"-dedicated", "-port", std::to_string(port)}, config);
	ASSERT_GT(c.pid, 0);
	std::string out;
	EXPECT_TRUE(wait_for(c, &out,
			     "Level dm_bramble.bcl (\"Bramble Halls\") is loaded, but UDP port " + std::to_string(port) +
				     " could not be opened (is another server on it?): nobody can join\n",
			     STARTUP_LIMIT_MS))
		<< out;
	EXPECT_EQ(out.find("Hosting level"), std::string::npos) << out;
	// A signal, not a typed quit: a quit typed in the level's first frame,
	// while the change to play is still pending, is refused.
	kill(c.pid, SIGTERM);
	EXPECT_EQ(wait_exit(c.pid, EXIT_LIMIT_MS), 0) << out;
	close(c.out);
	close(c.in);
	plat_udp_close(holder);
}

// ---- The game started in a child of this test ----
//
// The child runs the program's own game_main on a copy of the demo data, with
// two test seams: the game folder is the copy, and the state stack's step
// notes the first frame of the main menu and then asks to quit. Its
// "gamestart.txt" runs a console word of this test that writes a screenshot,
// which is what is on screen while start-up ends: the legal screen.

using e2e::game_folder;
using e2e::root_in_game_folder;

void write_screenshot()
{
	if (console_mode_run)
		gr_screenshot("legal_shot", false, 0);
}
ConsoleCommand screenshot_command("e2e_screenshot", "", write_screenshot);

int note_main_menu_then_quit()
{
	int ran = gamestate_process();
	if (ran == GS_MAIN_MENU && gamestate_pending() != GS_QUIT) {
		FILE *f = fopen((game_folder + "/menu.txt").c_str(), "w");
		if (f) {
			fprintf(f, "%d\n", timer_get(1000) - startup_legal_start_ms);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

[[noreturn]] void run_game_in_child()
{
	engine_services.file_system_init = root_in_game_folder;
	engine_services.gamestate_process = note_main_menu_then_quit;
	e2e::report_frames();
	e2e::run_game_then_exit(game_folder, {});
}

using e2e::copy_file;

TEST(EndToEnd, LegalScreenForThreeSecondsThenTheMainMenu)
{
	TempDir folder;
	game_folder = folder.path();
	for (const char *pack : {"tables.kpp", "ui.kpp", "maps1.kpp"})
		ASSERT_TRUE(copy_file(std::string(BC_BINARY_DIR) + "/" + pack, folder.file(pack))) << pack;
	folder.write("gamestart.txt", "e2e_screenshot\r\n");

	pid_t pid = e2e::fork_reporting_child();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		run_game_in_child();
	EXPECT_EQ(wait_exit(pid, STARTUP_LIMIT_MS), 0) << "the game ended by the quit state";

	// The main menu's first frame came once the legal screen had been up 3 s.
	std::string menu = folder.read("menu.txt");
	ASSERT_FALSE(menu.empty()) << "the main menu never ran";
	EXPECT_GE(std::stoi(menu), 3000);

	// The screenshot taken by "gamestart.txt" holds the legal screen, stretched
	// over the whole 640 x 480 screen (here at its own size).
	std::string shot = folder.read("legal_shot.tga");
	TgaHeader header;
	ASSERT_TRUE(tga_parse_header((const uint8_t *)shot.data(), shot.size(), &header)) << "no screenshot";
	ASSERT_EQ(header.width, demo_images::LEGAL_W);
	ASSERT_EQ(header.height, demo_images::LEGAL_H);
	std::vector<uint8_t> pixels(size_t(header.width) * header.height * 4);
	const char *error = nullptr;
	ASSERT_EQ(tga_decode((const uint8_t *)shot.data(), shot.size(), pixels.data(), pixels.size(), nullptr, &header,
			     &error),
		  0)
		<< (error ? error : "");
	int bpp = tga_buffer_bytes_per_pixel(header);
	namespace di = demo_images;
	struct Probe {
		int x, y;
	};
	// Points well inside each area: the background, the frame, the panel, a
	// stroke of the first letter of the title, and the title's last letter.
	const Probe probes[] = {
		{40, 40},
		{di::FRAME_INSET + di::FRAME_WIDTH / 2, 240},
		{320, 460},
		{di::PANEL_X + 10, di::PANEL_Y + 10},
		{di::TITLE_X + di::TITLE_SCALE / 2, di::TITLE_Y + di::TITLE_SCALE * 3 + di::TITLE_SCALE / 2},
		{di::TITLE_X + di::TITLE_W - di::TITLE_SCALE * 3, di::TITLE_Y + di::TITLE_SCALE / 2},
		{600, 300},
	};
	for (const Probe &p : probes) {
		di::Rgb want = di::legal_pixel(p.x, p.y);
		const uint8_t *px = &pixels[(size_t(p.y) * header.width + p.x) * size_t(bpp)];
		SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
		// A 16-bit back buffer keeps 5 or 6 bits of each colour.
		EXPECT_NEAR(px[2], want.r, 8);
		EXPECT_NEAR(px[1], want.g, 8);
		EXPECT_NEAR(px[0], want.b, 8);
	}
}

// The start on a game folder a careless or hostile hand prepared: a pipe in a
// pack's place, packs missing, a settings file with unreadable lines in a
// folder whose name holds an escape sequence. Each is said plainly, nothing
// hangs, and no control character reaches the terminal.
void run_server_in_child(const std::string &config_home)
{
	int out = open((game_folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dup2(out, 1);
	dup2(out, 2);
	int none = open("/dev/null", O_RDONLY);
	dup2(none, 0);
	setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", game_folder.c_str(), 1);
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	engine_services.file_system_init = root_in_game_folder;
	e2e::report_frames();
	const char *argv[] = {"bramblecort", "-dedicated"};
	cmdline_set_process_args(2, (char **)argv);
	int code;
	try {
		code = game_main();
		plat_run_exit_handlers();
	} catch (const TestExit &e) {
		code = 100 + e.code;
	}
	_exit(code);
}

TEST(EndToEnd, CarelessAndHostileGameFolders)
{
	struct Case {
		const char *label;
		std::vector<const char *> packs; // copied from the demo data
		bool pipe_for_tables;
		std::vector<const char *> said;
	};
	const Case cases[] = {
		{"pipe", {"ui.kpp", "maps1.kpp"}, true, {"Skipping pack file ", "tables.kpp: not a regular file", "Unable to open strings.tbl"}},
		{"missing", {"tables.kpp"}, false,
		 {"Pack file ui.kpp is missing from the game folder", "Pack file maps1.kpp is missing",
		  "Could not find map dm_bramble.bcl", "Server map list is empty! Aborting..."}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		TempDir folder;
		game_folder = folder.path();
		for (const char *pack : c.packs) {
			ASSERT_TRUE(copy_file(std::string(BC_BINARY_DIR) + "/" + pack, folder.file(pack))) << pack;
		}
		// The dedicated server's settings come with the game folder.
		ASSERT_TRUE(copy_file(std::string(BC_BINARY_DIR) + "/dedicated_server.txt",
				      folder.file("dedicated_server.txt")));
		if (c.pipe_for_tables) {
			ASSERT_EQ(mkfifo(folder.file("tables.kpp").c_str(), 0600), 0);
		}
		std::string config = folder.file("cfg\x1b[2J");
		folder.write("cfg\x1b[2J/bramblecort/settings.ini",
			     "[Software\\Kestrine\\Bramblecort]\nName\x1b]0;owned\x07 = word:1\n");
		pid_t pid = e2e::fork_reporting_child();
		ASSERT_GE(pid, 0);
		if (pid == 0)
			run_server_in_child(config);
		EXPECT_EQ(wait_exit(pid, STARTUP_LIMIT_MS), 101) << "a fatal end or a level that cannot load, never a hang";
		std::string out = folder.read("out.txt");
		for (const char *piece : c.said) {
			EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
		}
		EXPECT_NE(out.find("cfg?[2J/bramblecort/settings.ini: line 2 cannot be read"), std::string::npos) << out;
		EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
		EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
	}
}

// A level name that names no level: the game says so on its terminal and
// leaves the loading state for the main menu (it keeps running until ended);
// a timing run says so and ends with exit code 1. The start-up alone takes
// its three seconds of legal screen (seven seconds to the error in the
// sanitizer build on two quiet cores); the limits catch a hang, and a limit
// that ends a wait says what the game was doing.
TEST(EndToEnd, AWrongLevelNameIsReportedNeverAHang)
{
	const std::string why = "Error loading level nosuchlevel.bcl\nCouldn't open level file\n";
	{
		TempDir config;
		Child c = start({"-level", "nosuchlevel"}, config);
		ASSERT_GT(c.pid, 0);
		std::string out;
		EXPECT_TRUE(wait_for(c, &out, why, STARTUP_LIMIT_MS)) << out;
		EXPECT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "the game goes on in its menu\n" << out;
		kill(c.pid, SIGTERM);
		EXPECT_EQ(wait_exit(c.pid, EXIT_LIMIT_MS), 0) << out;
		close(c.out);
		close(c.in);
	}
	for (const char *option : {"-timedemo", "-frameratetest"}) {
		SCOPED_TRACE(option);
		TempDir config;
		Child c = start({option, "nosuchlevel"}, config);
		ASSERT_GT(c.pid, 0);
		std::string out;
		EXPECT_TRUE(wait_for(c, &out, why + "Timing run: level nosuchlevel could not be loaded\n", STARTUP_LIMIT_MS))
			<< out;
		EXPECT_EQ(wait_exit(c.pid, EXIT_LIMIT_MS), 1) << out;
		close(c.out);
		close(c.in);
	}
}

} // namespace
