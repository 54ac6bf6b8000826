#pragma once
// What the end-to-end tests share: the program run in a child process on a
// game folder, its exit awaited with a time limit, and its screenshots read.
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_startup.h"
#include "gamesrc/interface/extras.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/os.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_net.h"
#include "platform/plat_time.h"
#include "tests/support/os_test_support.h"
#include "tests/support/dedicated_settings_writer.h"
#include "tests/support/png_writer.h"
#include "tools/demo_level.h"
#include "tests/support/test_support.h"

namespace e2e {

inline bool copy_file(const std::string &from, const std::string &to)
{
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary);
	out << in.rdbuf();
	return in.good() && out.good();
}

// Copies the demo data's packs (tables, interface, maps, the demo level and
// its textures) from the build into a test's game folder; the failure names
// the pack that did not copy.
inline ::testing::AssertionResult copy_demo_packs(const TempDir &folder)
{
	for (const char *pack : {"tables.kpp", "ui.kpp", "maps1.kpp", demo_level::LEVEL_PACK, demo_level::TEXTURE_PACK})
		if (!copy_file(std::string(BC_BINARY_DIR) + "/" + pack, folder.file(pack)))
			return ::testing::AssertionFailure() << pack;
	return ::testing::AssertionSuccess();
}

// The built program and the whole demo data set in the folder's "game"
// folder, so that the program run from there takes it for its game folder:
// what the game writes beside itself (its console history, graphics report,
// ban list, player settings) stays in the test's folder and the build is left
// as it was (the folder itself stays free for the settings home, whose
// "bramblecort" folder the program's name would take). The program is linked
// where the file system allows, else copied; the data is copied, since the
// game may rewrite a file of it.
inline ::testing::AssertionResult install_program(const TempDir &folder)
{
	const std::string game = folder.file("game") + "/";
	const std::string program = std::string(BC_BINARY_DIR) + "/bramblecort";
	if (mkdir(game.c_str(), 0755) != 0 || mkdir((game + "data").c_str(), 0755) != 0 ||
	    mkdir((game + "data/movies").c_str(), 0755) != 0)
		return ::testing::AssertionFailure() << "no game folder";
	if (link(program.c_str(), (game + "bramblecort").c_str()) != 0 &&
	    (!copy_file(program, game + "bramblecort") || chmod((game + "bramblecort").c_str(), 0755) != 0))
		return ::testing::AssertionFailure() << "the program did not copy";
	const std::string movie = std::string("data/movies/") + EXTRAS_TRAILER_MOVIE;
	for (const std::string &file : {std::string("tables.kpp"), std::string("ui.kpp"), std::string("maps1.kpp"),
					std::string(demo_level::LEVEL_PACK), std::string(demo_level::TEXTURE_PACK),
					std::string("dedicated_server.txt"), std::string("mossfield.mfz"), movie})
		if (!copy_file(std::string(BC_BINARY_DIR) + "/" + file, game + file))
			return ::testing::AssertionFailure() << file;
	return ::testing::AssertionSuccess();
}

// For a test that never looks at the picture: the game in the folder opens a
// 320x240 screen, so that the software rasteriser, most of a frame's time,
// draws a quarter of the pixels.
inline void small_screen(const TempDir &folder)
{
	folder.write("bramblecort/settings.ini",
		     "[Software\\Kestrine\\Bramblecort]\nResolution Width = dword:320\nResolution Height = dword:240\n");
}

// The folder the game in the child process runs in (each test sets it), and
// the file-system start that roots the game there (for engine_services).
inline std::string game_folder;
inline int root_in_game_folder(const char *, bool packs)
{
	return file_system_init(game_folder.c_str(), packs);
}

// What a game forked from this test binary tells the test as it plays, in
// memory the two share: written by the game each frame (and at each step of
// its start-up), read when a time limit ends a wait, so that a game that hung
// and one the machine starved read differently.
struct ChildReport {
	int state;             // the state on top of its stack after the frame
	int frames;            // frames measured (the timer's count)
	int game_ms;           // its game clock
	uint32_t last_frame_ms; // plat_time_ms at the end of its last frame
	char step[40];         // the last start-up step it began
};
inline std::map<pid_t, ChildReport *> child_reports;
// In the child: where it reports (null in a program not forked so).
inline ChildReport *child_report = nullptr;

// fork(), the child given a report the parent can read (child_reports).
inline pid_t fork_reporting_child()
{
	void *page = mmap(nullptr, sizeof(ChildReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	ChildReport *report = page == MAP_FAILED ? nullptr : new (page) ChildReport{};
	const pid_t pid = fork();
	if (pid == 0)
		child_report = report;
	else if (pid > 0 && report)
		child_reports[pid] = report;
	return pid;
}

inline void report_step(const char *step)
{
	if (child_report) {
		strncpy(child_report->step, step, sizeof child_report->step - 1);
		__atomic_store_n(&child_report->step[sizeof child_report->step - 1], '\0', __ATOMIC_RELAXED);
	}
}

// In the child: its frames are reported, each run by what runs them now (the
// test's frame or the game's own).
inline int (*reported_frame)() = nullptr;
inline int run_and_report_frame()
{
	const int ran = reported_frame ? reported_frame() : gamestate_process();
	if (ChildReport *r = child_report) {
		__atomic_store_n(&r->state, gamestate_current(), __ATOMIC_RELAXED);
		__atomic_store_n(&r->frames, frame_count, __ATOMIC_RELAXED);
		__atomic_store_n(&r->game_ms, game_ms_total, __ATOMIC_RELAXED);
		__atomic_store_n(&r->last_frame_ms, plat_time_ms(), __ATOMIC_RELAXED);
	}
	return ran;
}
inline void report_frames()
{
	if (engine_services.gamestate_process != run_and_report_frame) {
		reported_frame = engine_services.gamestate_process;
		engine_services.gamestate_process = run_and_report_frame;
	}
}

// What a child process was doing, for the message of a wait that its time
// limit ended: the kernel's state and processor time of the process, the
// machine's load, what a game forked from this binary reported, and the last
// lines it printed (seen).
inline std::string describe_child(pid_t pid, const std::string &seen = "")
{
	std::ostringstream o;
	std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
	std::string stat;
	std::getline(stat_file, stat);
	const size_t name_end = stat.rfind(')');
	if (name_end != std::string::npos && name_end + 2 < stat.size()) {
		std::istringstream fields(stat.substr(name_end + 2));
		char state = '?';
		std::string skip;
		long long user = 0, system = 0;
		fields >> state;
		for (int i = 0; i < 10; i++)
			fields >> skip;
		fields >> user >> system;
		o << "process state " << state << ", " << double(user + system) / double(sysconf(_SC_CLK_TCK))
		  << " s of processor time";
	} else {
		o << "no process";
	}
	std::ifstream load_file("/proc/loadavg");
	std::string load;
	load_file >> load;
	o << ", machine load " << load;
	const auto found = child_reports.find(pid);
	if (found != child_reports.end()) {
		const ChildReport &r = *found->second;
		const int frames = __atomic_load_n(&r.frames, __ATOMIC_RELAXED);
		o << "; game state " << __atomic_load_n(&r.state, __ATOMIC_RELAXED) << ", " << frames << " frames, game time "
		  << __atomic_load_n(&r.game_ms, __ATOMIC_RELAXED) << " ms";
		if (frames > 0)
			o << ", last frame " << (plat_time_ms() - __atomic_load_n(&r.last_frame_ms, __ATOMIC_RELAXED))
			  << " ms ago";
		o << ", last start-up step \"" << std::string(r.step, strnlen(r.step, sizeof r.step)) << "\"";
	}
	if (!seen.empty()) {
		size_t from = seen.size();
		for (int lines = 0; lines < 4 && from > 0; lines++) {
			const size_t newline = from >= 2 ? seen.rfind('\n', from - 2) : std::string::npos;
			from = newline == std::string::npos ? 0 : newline + 1;
		}
		o << "; it printed last:\n" << seen.substr(from);
	}
	return o.str();
}

// The child's exit code (128 + signal when a signal ended it), or -1 when it
// had to be killed after ms; then what it was doing goes to the test's
// output (and into *doing).
inline int wait_exit(pid_t pid, int ms, std::string *doing = nullptr)
{
	uint32_t end = plat_time_ms() + (uint32_t)ms;
	while ((int32_t)(end - plat_time_ms()) > 0) {
		int status = 0;
		if (waitpid(pid, &status, WNOHANG) == pid)
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		plat_sleep_ms(10);
	}
	const std::string what = describe_child(pid);
	fprintf(stderr, "pid %d still ran after %d ms: %s\n", (int)pid, ms, what.c_str());
	if (doing)
		*doing = what;
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	return -1;
}

// A UDP port free on this machine now: the system's choice for port 0. A
// program started on it right after binds it (0 when no socket can be had).
inline uint16_t free_udp_port()
{
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		return 0;
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_ANY);
	a.sin_port = 0;
	socklen_t len = sizeof a;
	uint16_t port = 0;
	if (bind(fd, (const sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
		port = ntohs(a.sin_port);
	close(fd);
	return port;
}

// In the forked child: the program runs with the arguments after its name,
// its settings and runtime files in the game folder and no display named, and
// the child ends with its exit code (100 + code for a fatal end). The caller
// installs its engine services first.
[[noreturn]] inline void run_game_then_exit(const std::string &game_folder, std::vector<const char *> argv)
{
	setenv("XDG_CONFIG_HOME", game_folder.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", game_folder.c_str(), 1);
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	argv.insert(argv.begin(), "bramblecort");
	cmdline_set_process_args((int)argv.size(), (char **)argv.data());
	int code;
	try {
		code = game_main();
		plat_run_exit_handlers();
	} catch (const TestExit &e) {
		code = 100 + e.code;
	}
	_exit(code);
}

// A row of a table of games the sanitizer build leaves out: the rows it plays
// take the same code, and the optimised build plays every row and judges each
// outcome.
inline constexpr const char *SANITIZED_ROWS_COVER_IT =
	"the same code runs under the sanitizers in the rows kept there";

// Whether the row of a table of games runs in this build: the sanitizer build
// plays only the rows listed.
inline bool row_runs_here(const char *row, std::initializer_list<const char *> sanitized_rows)
{
#ifdef BC_SANITIZED
	for (const char *r : sanitized_rows)
		if (!strcmp(r, row))
			return true;
	return false;
#else
	(void)row;
	(void)sanitized_rows;
	return true;
#endif
}

// Start-up's wait for the legal screen finds the screen up long enough
// already: three idle seconds at the start of every game of a test.
inline void legal_screen_seen(const char *step, const char *)
{
	report_step(step);
	if (!strcmp(step, "legal_screen_wait"))
		startup_legal_start_ms -= STARTUP_LEGAL_SCREEN_MS;
}

// In the forked child: the game plays from the folder, each of its frames run
// by frame (none: the game's own), after in_child (a role to play, a random
// seed, a trace opened, more services); the child ends with the game's exit
// code as run_game_then_exit gives it.
[[noreturn]] inline void play_in_this_child(const std::string &folder, int (*frame)(), std::vector<const char *> args,
					    const std::function<void()> &in_child = {})
{
	game_folder = folder;
	engine_services.file_system_init = root_in_game_folder;
	if (frame)
		engine_services.gamestate_process = frame;
	// A test that traces the game on its own waits out the legal screen as
	// the game does.
	gameplay_set_trace(legal_screen_seen);
	if (in_child)
		in_child();
	report_frames();
	run_game_then_exit(game_folder, std::move(args));
}

// A game of this test binary played to its end in a child process, on the
// folder with the demo data's packs copied in (game_folder names it in this
// process too): each frame run by frame, in_child run in the child first, the
// program given args. Succeeds when it exits with code (0: by the quit state)
// within ms; the failure says which step failed.
inline ::testing::AssertionResult play_to_end(const TempDir &folder, int (*frame)(), std::vector<const char *> args,
					      int ms, const std::function<void()> &in_child = {}, int code = 0)
{
	game_folder = folder.path();
	if (::testing::AssertionResult copied = copy_demo_packs(folder); !copied)
		return ::testing::AssertionFailure() << "the demo pack " << copied.message() << " did not copy";
	const pid_t pid = fork_reporting_child();
	if (pid < 0)
		return ::testing::AssertionFailure() << "no child process";
	if (pid == 0)
		play_in_this_child(game_folder, frame, std::move(args), in_child);
	std::string doing;
	const int got = wait_exit(pid, ms, &doing);
	if (got == code)
		return ::testing::AssertionSuccess();
	::testing::AssertionResult failed = ::testing::AssertionFailure();
	if (got < 0)
		return failed << "the game still ran after " << ms << " ms: " << doing;
	failed << "the game ended with code " << got << ", not " << code;
	if (code == 0)
		failed << " (the quit state)";
	return failed;
}

// For in_child: the game's random numbers start from this seed and its clock
// is the test's from the child's start, so a run that depends on them (a
// guard's aim, a shard's fall) plays the same every time. The seed alone does
// not do it: the level's timers are set and its first draws made as it loads,
// and on the machine's clock until the test's first frame (count_frame) the
// machine's time to that frame would choose when they go off.
inline uint32_t child_seed = 0;
inline void seeded_with(uint32_t seed)
{
	FakeClock::install();
	child_seed = seed;
	os_set_random_seed_hook([](uint32_t) { os_srand(child_seed); });
}
template <uint32_t Seed> void seeded()
{
	seeded_with(Seed);
}

// A trace file of the test's, opened for writing in the game folder (in the
// child, before the game runs).
inline FILE *open_trace(const char *name)
{
	return fopen((game_folder + "/" + name).c_str(), "w");
}

// Ends the game by the quit state, the trace (when open) closed first so all
// it holds is on disk when the parent reads it.
inline void close_trace_and_quit(FILE **trace)
{
	if (*trace)
		fclose(*trace);
	*trace = nullptr;
	gamestate_set(GS_QUIT, false);
}

// One frame of game time: 1/60 s.
inline constexpr uint64_t GAME_FRAME_US = 16667;

// Counts an in-game frame of a test's frame hook and moves time on by one
// frame on a fake clock, which the first frame starts at 0, so what a test
// drives covers the same game time however slow the machine is. The frame's
// number, from 1.
inline int count_frame(int *frames, uint64_t frame_us = GAME_FRAME_US)
{
	if (++*frames == 1) {
		FakeClock::install();
		FakeClock::now = 0;
	}
	FakeClock::now += frame_us;
	return *frames;
}

// The local player's body, or null while there is none.
inline Entity *local_body()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

struct Shot {
	int w = 0, h = 0, bpp = 0;
	std::vector<uint8_t> px;
	// r, g, b of a pixel (the file is bottom-up or top-down as its header
	// says; the decoder gives top row first).
	void at(int x, int y, int *r, int *g, int *b) const
	{
		const uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(bpp)];
		*r = p[2], *g = p[1], *b = p[0];
	}
	// The pixels of the square of half side half about (x, y) that match
	// (r, g, b), the parts inside the picture.
	template <class Match> int count_about(float x, float y, int half, Match match) const
	{
		int n = 0;
		for (int py = int(y) - half; py <= int(y) + half; py++)
			for (int px = int(x) - half; px <= int(x) + half; px++) {
				if (px < 0 || py < 0 || px >= w || py >= h)
					continue;
				int r, g, b;
				at(px, py, &r, &g, &b);
				n += match(r, g, b) ? 1 : 0;
			}
		return n;
	}
	// The mean colour of a rectangle.
	void mean(int x0, int y0, int x1, int y1, float out[3]) const
	{
		double sum[3] = {0, 0, 0};
		for (int y = y0; y < y1; y++)
			for (int x = x0; x < x1; x++) {
				int c[3];
				at(x, y, &c[0], &c[1], &c[2]);
				for (int k = 0; k < 3; k++)
					sum[k] += c[k];
			}
		for (int k = 0; k < 3; k++)
			out[k] = float(sum[k] / double((x1 - x0) * (y1 - y0)));
	}
	void save_png(const std::string &path) const
	{
		std::vector<uint8_t> rgb;
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				int r, g, b;
				at(x, y, &r, &g, &b);
				rgb.push_back(uint8_t(r)), rgb.push_back(uint8_t(g)), rgb.push_back(uint8_t(b));
			}
		png_write_rgb(path, w, h, rgb.data());
	}
	// Kept as the PNG file name for a person to look at (test_output_path).
	void keep(const std::string &name) const { save_png(test_output_path(name)); }
};

inline bool read_shot(const std::string &bytes, Shot *shot)
{
	TgaHeader header;
	if (!tga_parse_header((const uint8_t *)bytes.data(), bytes.size(), &header))
		return false;
	shot->w = header.width;
	shot->h = header.height;
	shot->px.resize(size_t(header.width) * header.height * 4);
	const char *error = nullptr;
	if (tga_decode((const uint8_t *)bytes.data(), bytes.size(), shot->px.data(), shot->px.size(), nullptr, &header,
		       &error) != 0)
		return false;
	shot->bpp = tga_buffer_bytes_per_pixel(header);
	return true;
}

// The screenshot the game wrote into the folder, read; kept as the PNG file
// keep_as for a person to look at (test_output_path).
inline ::testing::AssertionResult read_shot(const TempDir &folder, const std::string &name, Shot *shot,
					    const std::string &keep_as = "")
{
	if (!read_shot(folder.read(name), shot))
		return ::testing::AssertionFailure() << name << " is not a screenshot";
	if (!keep_as.empty())
		shot->keep(keep_as);
	return ::testing::AssertionSuccess();
}

// Mean absolute difference of two shots over a rectangle, summed over r, g, b.
inline float difference(const Shot &a, const Shot &b, int x0, int y0, int x1, int y1)
{
	double sum = 0;
	for (int y = y0; y < y1; y++)
		for (int x = x0; x < x1; x++) {
			int c[3], d[3];
			a.at(x, y, &c[0], &c[1], &c[2]);
			b.at(x, y, &d[0], &d[1], &d[2]);
			for (int k = 0; k < 3; k++)
				sum += std::abs(c[k] - d[k]);
		}
	return float(sum / double((x1 - x0) * (y1 - y0)));
}

// A program run in a child process: its id, the pipes to its output and
// input, and what it has printed so far.
struct Proc {
	pid_t pid = -1;
	int out = -1; // its standard output and error
	int in = -1;  // its standard input
	std::string seen;

	Proc() = default;
	Proc(pid_t pid_, int out_, int in_, std::string seen_ = "") : pid(pid_), out(out_), in(in_), seen(std::move(seen_)) {}
	// One owner: a moved-from record owns nothing.
	Proc(Proc &&o) noexcept { *this = std::move(o); }
	Proc &operator=(Proc &&o) noexcept
	{
		if (this != &o) {
			release();
			pid = o.pid, out = o.out, in = o.in, seen = std::move(o.seen);
			o.pid = o.out = o.in = -1;
		}
		return *this;
	}
	Proc(const Proc &) = delete;
	Proc &operator=(const Proc &) = delete;
	// A test that stops early (a failed assertion) leaves no process behind.
	~Proc() { release(); }

	void release()
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		if (out >= 0)
			close(out);
		if (in >= 0)
			close(in);
		pid = out = in = -1;
	}
};

// A program (tracker_lite, svlinfo, or bramblecort where install_program put
// it) in a child process with its settings home, no display named (or the X
// display given), its output and input on pipes. The program is in the build
// unless folder names another.
inline Proc run_program(const std::string &program, std::vector<std::string> args, const std::string &home,
			const std::string &folder = BC_BINARY_DIR, const std::string &x_display = "")
{
	int outfd[2], infd[2];
	if (pipe(outfd) != 0 || pipe(infd) != 0)
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		dup2(outfd[1], 1);
		dup2(outfd[1], 2);
		close(outfd[0]);
		dup2(infd[0], 0);
		close(infd[1]);
		setenv("XDG_CONFIG_HOME", home.c_str(), 1);
		setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		if (!x_display.empty()) {
			setenv("DISPLAY", x_display.c_str(), 1);
			setenv("SDL_VIDEODRIVER", "x11", 1);
		}
		std::string prog = folder + "/" + program;
		std::vector<char *> argv = {prog.data()};
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(prog.c_str(), argv.data());
		_exit(127);
	}
	close(outfd[1]);
	close(infd[0]);
	return {pid, outfd[0], infd[1], ""};
}

// A game of this test binary in a child process, playing from the folder and
// answering the headless drivers, each of its frames run by frame, its output
// on a pipe (its input empty); in_child runs in the child first (a role to
// play, more services). When the folder's game is a dedicated server, with_input
// gives it a console to type at as well.
inline Proc run_game_child(const std::string &folder, int (*frame)(), std::vector<std::string> args,
			   const std::function<void()> &in_child = {}, bool with_input = false)
{
	int outfd[2], infd[2] = {-1, -1};
	if (pipe(outfd) != 0 || (with_input && pipe(infd) != 0))
		return {};
	pid_t pid = fork_reporting_child();
	if (pid == 0) {
		dup2(outfd[1], 1);
		dup2(outfd[1], 2);
		close(outfd[0]);
		if (with_input) {
			dup2(infd[0], 0);
			close(infd[1]);
		} else {
			const int none = open("/dev/null", O_RDONLY);
			dup2(none, 0);
		}
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		setenv("SDL_AUDIODRIVER", "dummy", 1);
		setenv("ALSOFT_DRIVERS", "null", 1);
		std::vector<const char *> argv;
		for (const std::string &a : args)
			argv.push_back(a.c_str());
		play_in_this_child(folder, frame, argv, in_child);
	}
	close(outfd[1]);
	if (with_input)
		close(infd[0]);
	return {pid, outfd[0], infd[1], ""};
}


// A wait shorter than this gathers what a program printed meanwhile; a longer
// one is a limit, whose end says what the program was doing.
inline constexpr int GATHERING_MS = 5000;

// Reads what the process printed until the text appears (after position
// from) or the time runs out; where it ends, or npos.
inline size_t wait_for(Proc &p, const std::string &text, int ms, size_t from = 0)
{
	const uint32_t end = plat_time_ms() + (uint32_t)ms;
	fcntl(p.out, F_SETFL, O_NONBLOCK);
	for (;;) {
		char buf[4096];
		ssize_t n;
		while ((n = read(p.out, buf, sizeof buf)) > 0)
			p.seen.append(buf, (size_t)n);
		const size_t at = p.seen.find(text, from);
		if (at != std::string::npos)
			return at + text.size();
		if ((int32_t)(end - plat_time_ms()) <= 0) {
			if (ms >= GATHERING_MS)
				fprintf(stderr, "pid %d printed no \"%s\" in %d ms: %s\n", (int)p.pid, text.c_str(), ms,
					describe_child(p.pid).c_str());
			return std::string::npos;
		}
		plat_sleep_ms(20);
	}
}

// A capture-the-flag server on the duel room of the demo data: the program in
// a child rooted in a folder of its own, with settings of its own (the
// build's settings file stays as its operator left it). The address to join
// it at, or empty (the server's output tells why).
inline std::string host_duel(Proc &server, uint16_t port, const TempDir &folder)
{
	if (!copy_demo_packs(folder))
		return "";
	dedicated_settings::Block block;
	block.name = "duel";
	block.server_name = "Duel";
	block.game_type = "CTF";
	block.maps = {demo_level::DUEL_LEVEL_FILE};
	folder.write("dedicated_server.txt", dedicated_settings::write({block}));
	server = run_game_child(folder.path(), nullptr, {"-dedicated", "duel", "-port", std::to_string(port)}, {},
				    true);
	if (server.pid <= 0)
		return "";
	if (wait_for(server, std::string("Hosting level ") + demo_level::DUEL_LEVEL_FILE, 60000) == std::string::npos)
		return "";
	return "127.0.0.1:" + std::to_string(port);
}

// A UDP port nobody holds now, from the start given on.
inline uint16_t free_port(int from)
{
	for (uint16_t p = (uint16_t)(30000 + (getpid() * 7 + from) % 30000), tries = 0; tries < 500; tries++, p++) {
		const int s = plat_udp_open(p);
		if (s >= 0) {
			plat_udp_close(s);
			return p;
		}
	}
	return 0;
}

// "players.cfg" naming the player and its multiplayer character, every other
// setting as a new player has it.
inline std::string players_cfg(const char *name, int character = 0)
{
	Player p;
	p.name = name;
	p.multi_character = character;
	PlayersCfgRecord record;
	players_cfg_fill_record(&p, &record);
	std::string bytes(PLAYERS_CFG_HEADER_SIZE, '\0');
	bytes[0] = (char)PLAYERS_CFG_VERSION;
	memcpy(&bytes[1], name, strlen(name));
	bytes.append((const char *)record.bytes, sizeof record.bytes);
	return bytes;
}

// Turns a body's view onto the point (heading from the body, pitch in the
// eye), as the mouse would.
inline void aim_at(Entity *me, const Vector3 &at)
{
	const Vector3 d = at - me->eye_pos;
	const float flat = std::sqrt(d.x * d.x + d.z * d.z);
	if (flat <= 0.0f)
		return;
	const float t = d.y / flat;
	me->wanted_angles = {0.0f, std::atan2(d.x, d.z), 0.0f};
	me->eye_angles = {std::asin(t / (1.0f + std::fabs(t))), 0.0f, 0.0f};
	physics_matrix_from_angles(&me->physics.orient, me->wanted_angles);
	me->orient = me->physics.orient;
	Vector3 eye = me->wanted_angles + me->eye_angles;
	physics_matrix_from_angles(&me->eye_orient, eye);
}

} // namespace e2e
