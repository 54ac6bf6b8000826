// The demo level as the program meets it, each run in a fresh child process
// (fork) running the program's own main on a copy of the demo data:
//
// - BM_LevelLoadGame / BM_LevelLoadDedicated: the time of the level start
//   (`level_load_and_start`: the level reset, the file read, both passes,
//   the geometry and lightmaps, the liquid surfaces) for a game, which builds
//   the graphics pages, and for a dedicated server, which has no graphics.
// - BM_TimedemoFps800x600: the timedemo path at 800 x 600 on whatever OpenGL
//   device runs (Mesa's software renderer here): `-timedemo demo01`, the view
//   turning once at the player start, 360 frames of the world step and the
//   whole view; the average, minimum and maximum frames per second of the run
//   as counters (the program caps its frame rate at 120).
// - BM_FramerateTest800x600: `-frameratetest demo01`, the same turn (two
//   degrees a frame) at the start and at every navigation point; its overall
//   figures as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_fs.h"
#include "tools/demo_level.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string game_folder;
int result_fd = -1;
double load_seconds = -1;

int root_in_game_folder(const char *, bool packs)
{
	return file_system_init(game_folder.c_str(), packs);
}

int timed_level_start(const char *level, const char *save, char *error, int error_size)
{
	const auto start = Clock::now();
	int r = engine_services_default().level_load_and_start(level, save, error, error_size);
	load_seconds = std::chrono::duration<double>(Clock::now() - start).count();
	return r;
}

// The first frame in the level reports the load and ends the program.
int report_then_quit()
{
	int ran = gamestate_process();
	if (ran == GS_IN_GAME && load_seconds >= 0) {
		if (write(result_fd, &load_seconds, sizeof load_seconds) != (ssize_t)sizeof load_seconds)
			_exit(3);
		load_seconds = -1;
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

[[noreturn]] void run_child(std::vector<const char *> argv, bool report_load)
{
	// The program's own lines on standard output are not the benchmark's.
	if (!freopen("/dev/null", "w", stdout))
		_exit(5);
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("ALSOFT_DRIVERS", "null", 0);
	setenv("XDG_CONFIG_HOME", game_folder.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", game_folder.c_str(), 1);
	engine_services.file_system_init = root_in_game_folder;
	if (report_load) {
		engine_services.level_load_and_start = timed_level_start;
		engine_services.gamestate_process = report_then_quit;
	}
	argv.insert(argv.begin(), "bramblecort");
	cmdline_set_process_args((int)argv.size(), (char **)argv.data());
	int code = game_main();
	plat_run_exit_handlers();
	_exit(code);
}

// A game folder with a copy of the demo data and a settings file for an
// 800 x 600 window; false when the demo data is not beside the program.
bool make_game_folder(const std::string &folder)
{
	const std::filesystem::path data = std::filesystem::path(plat_fs_exe_dir()) / "..";
	std::filesystem::create_directories(folder + "/bramblecort");
	// A dedicated server takes its game from "dedicated_server.txt" and stops
	// without it.
	for (const char *pack : {"tables.kpp", "ui.kpp", "maps1.kpp", demo_level::LEVEL_PACK, demo_level::TEXTURE_PACK,
				 "dedicated_server.txt"}) {
		std::error_code ec;
		std::filesystem::copy_file(data / pack, folder + "/" + pack,
					   std::filesystem::copy_options::overwrite_existing, ec);
		if (ec)
			return false;
	}
	std::ofstream(folder + "/bramblecort/settings.ini") << "[Software\\Kestrine\\Bramblecort]\n"
							       "Resolution Width = dword:800\n"
							       "Resolution Height = dword:600\n"
							       "Windowed = dword:1\n";
	return true;
}

std::string temp_folder(const char *what)
{
	return (std::filesystem::temp_directory_path() /
		("bc_bench_demo_" + std::string(what) + "_" + std::to_string(getpid())))
		.string();
}

void load_bench(benchmark::State &state, bool dedicated)
{
	game_folder = temp_folder(dedicated ? "server" : "game");
	if (!make_game_folder(game_folder)) {
		state.SkipWithError("no demo data beside the program");
		return;
	}
	for (auto _ : state) {
		int fds[2];
		if (pipe(fds) != 0) {
			state.SkipWithError("pipe");
			break;
		}
		pid_t pid = fork();
		if (pid == 0) {
			close(fds[0]);
			result_fd = fds[1];
			if (dedicated)
				run_child({"-dedicated", "-port", "27190"}, true);
			run_child({"-level", "demo01"}, true);
		}
		close(fds[1]);
		double seconds = -1;
		const bool got = read(fds[0], &seconds, sizeof seconds) == (ssize_t)sizeof seconds;
		close(fds[0]);
		int status = 0;
		waitpid(pid, &status, 0);
		if (!got || seconds < 0) {
			state.SkipWithError("the child did not reach the level");
			break;
		}
		state.SetIterationTime(seconds);
	}
	std::filesystem::remove_all(game_folder);
}

void BM_LevelLoadGame(benchmark::State &state)
{
	load_bench(state, false);
}
BENCHMARK(BM_LevelLoadGame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LevelLoadDedicated(benchmark::State &state)
{
	load_bench(state, true);
}
BENCHMARK(BM_LevelLoadDedicated)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void timing_bench(benchmark::State &state, const char *option)
{
	game_folder = temp_folder(option + 1);
	if (!make_game_folder(game_folder)) {
		state.SkipWithError("no demo data beside the program");
		return;
	}
	double average = 0, low = 0, high = 0;
	int runs = 0;
	for (auto _ : state) {
		std::filesystem::remove(game_folder + "/timedemo.txt");
		const auto start = Clock::now();
		pid_t pid = fork();
		if (pid == 0)
			run_child({option, "demo01"}, false);
		int status = 0;
		waitpid(pid, &status, 0);
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
		std::ifstream in(game_folder + "/timedemo.txt");
		std::string line;
		float a = 0, l = 0, h = 0;
		bool found = false;
		while (std::getline(in, line))
			if (sscanf(line.c_str(), "Level: demo01   Average frames per second: %f   min: %f   max: %f", &a, &l,
				   &h) == 3)
				found = true;
		if (!found) {
			state.SkipWithError("the timing run wrote no result");
			break;
		}
		average += a, low += l, high += h;
		runs++;
	}
	if (runs > 0) {
		state.counters["fps_average"] = average / runs;
		state.counters["fps_min"] = low / runs;
		state.counters["fps_max"] = high / runs;
	}
	std::filesystem::remove_all(game_folder);
}

void BM_TimedemoFps800x600(benchmark::State &state)
{
	timing_bench(state, "-timedemo");
}
BENCHMARK(BM_TimedemoFps800x600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FramerateTest800x600(benchmark::State &state)
{
	timing_bench(state, "-frameratetest");
}
BENCHMARK(BM_FramerateTest800x600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
