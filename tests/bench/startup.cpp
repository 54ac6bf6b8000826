// Start-up on the demo data: from the program's entry to the end of the main
// menu's first frame, without the 3 s that the legal screen stays up (a key is
// queued before the start-up state, which ends that wait at once). Each run is
// a fresh child process, as a real start is; the time is measured inside it.
// Counters: engine = to the start-up state's frame, startup_frame = that frame
// (movie, legal screen, every table and subsystem), menu_frame = the main
// menu's first frame with its flip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_fs.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
	double engine, startup_frame, menu_frame;
};

std::string data_folder;
Clock::time_point started, frame_began;
Times times;
int result_fd = -1;
bool menu_reached = false;

double since(Clock::time_point t)
{
	return std::chrono::duration<double>(Clock::now() - t).count();
}

int root_in_data_folder(const char *, bool packs)
{
	return file_system_init(data_folder.c_str(), packs);
}

int timed_state_step()
{
	int pending = gamestate_pending();
	frame_began = Clock::now();
	if (pending == GS_STARTUP) {
		times.engine = since(started);
		key_put(KEY_SPACE);
	}
	int ran = gamestate_process();
	if (ran == GS_STARTUP)
		times.startup_frame = since(frame_began);
	return ran;
}

// The flip closes the frame: the main menu's first one ends the run.
void timed_flip()
{
	engine_services_default().game_flip();
	if (gamestate_current() == GS_MAIN_MENU && !menu_reached) {
		menu_reached = true;
		times.menu_frame = since(frame_began);
		if (write(result_fd, &times, sizeof times) != (ssize_t)sizeof times)
			_exit(3);
		gamestate_set(GS_QUIT, false);
	}
}

[[noreturn]] void run_child(int fd, const std::string &config)
{
	result_fd = fd;
	setenv("XDG_CONFIG_HOME", config.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", config.c_str(), 1);
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	setenv("ALSOFT_DRIVERS", "null", 0);
	engine_services.file_system_init = root_in_data_folder;
	engine_services.gamestate_process = timed_state_step;
	engine_services.game_flip = timed_flip;
	const char *argv[] = {"bramblecort"};
	cmdline_set_process_args(1, (char **)argv);
	started = Clock::now();
	int code = game_main();
	plat_run_exit_handlers();
	_exit(menu_reached ? code : 4);
}

void BM_StartupToMainMenu(benchmark::State &state)
{
	// The benchmarks sit in build/tests; the demo data beside the program in build.
	data_folder = (std::filesystem::path(plat_fs_exe_dir()) / "..").lexically_normal().string();
	if (!std::filesystem::exists(data_folder + "/tables.kpp")) {
		state.SkipWithError("no demo data beside the program");
		return;
	}
	std::string config = (std::filesystem::temp_directory_path() / ("bc_bench_startup_" + std::to_string(getpid())))
				     .string();
	std::filesystem::create_directories(config);
	Times total{0, 0, 0};
	for (auto _ : state) {
		int fds[2];
		if (pipe(fds) != 0) {
			state.SkipWithError("pipe");
			break;
		}
		pid_t pid = fork();
		if (pid == 0) {
			close(fds[0]);
			run_child(fds[1], config);
		}
		close(fds[1]);
		Times t{};
		ssize_t got = read(fds[0], &t, sizeof t);
		close(fds[0]);
		int status = 0;
		waitpid(pid, &status, 0);
		if (got != (ssize_t)sizeof t || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
			state.SkipWithError("the game did not reach its main menu");
			break;
		}
		state.SetIterationTime(t.engine + t.startup_frame + t.menu_frame);
		total.engine += t.engine;
		total.startup_frame += t.startup_frame;
		total.menu_frame += t.menu_frame;
	}
	std::filesystem::remove_all(config);
	double n = (double)state.iterations();
	if (n > 0) {
		state.counters["engine_ms"] = total.engine / n * 1000.0;
		state.counters["startup_frame_ms"] = total.startup_frame / n * 1000.0;
		state.counters["menu_frame_ms"] = total.menu_frame / n * 1000.0;
	}
}
BENCHMARK(BM_StartupToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
