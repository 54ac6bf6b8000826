// Start-up on the demo data, as a person starts the game: from the moment the
// process is started to the moment the main menu's first frame is presented
// (its page flip has returned). Each run is a fresh process: this benchmark
// starts its own program again (fork and exec), which loads, links and starts
// the game from nothing, and the child reports the moment of that flip on the
// monotonic clock both share. Nothing is skipped: the legal screen is left to
// end by itself, as no key is pressed.
//
// The time includes two waits the game makes on purpose, reported apart as
// counters: timer_calibration_ms (the timer counts the processor's cycles over
// two 250 ms sleeps) and legal_screen_wait_ms (the legal screen stays up 3 s
// from when it was drawn, less the start-up work done meanwhile). work_ms is
// the rest: the real cost of starting; to_main_ms is the part of it before the
// program's main function runs (loading and linking).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_fs.h"

namespace {

using Clock = std::chrono::steady_clock;

const char CHILD_FLAG[] = "--startup-child";

// What the child reports: moments in seconds on the shared monotonic clock,
// waits in seconds.
struct ChildTimes {
	double main_entered, presented;
	double timer_calibration, legal_screen_wait;
};

double now_s()
{
	return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// ---- the child: the game itself ----

std::string data_folder;
ChildTimes child;
int result_fd = -1;
bool menu_reached = false;
double legal_wait_began = 0;

int root_in_data_folder(const char *, bool packs)
{
	return file_system_init(data_folder.c_str(), packs);
}

void timed_timer_init()
{
	double start = now_s();
	engine_services_default().timer_init();
	child.timer_calibration = now_s() - start;
}

void trace_legal_wait(const char *step, const char *)
{
	if (strcmp(step, "legal_screen_wait") == 0)
		legal_wait_began = now_s();
	else if (strcmp(step, "players_cfg_read") == 0 && legal_wait_began > 0)
		child.legal_screen_wait = now_s() - legal_wait_began;
}

// The flip that presents the main menu's first frame ends the run.
void timed_flip()
{
	engine_services_default().game_flip();
	if (gamestate_current() == GS_MAIN_MENU && !menu_reached) {
		child.presented = now_s();
		menu_reached = true;
		if (write(result_fd, &child, sizeof child) != (ssize_t)sizeof child)
			_exit(3);
		gamestate_set(GS_QUIT, false);
	}
}

int run_child(const char *fd_text, const char *folder)
{
	child.main_entered = now_s();
	result_fd = atoi(fd_text);
	data_folder = folder;
	engine_services.file_system_init = root_in_data_folder;
	engine_services.timer_init = timed_timer_init;
	engine_services.game_flip = timed_flip;
	gameplay_set_trace(trace_legal_wait);
	const char *argv[] = {"bramblecort"};
	cmdline_set_process_args(1, (char **)argv);
	int code = game_main();
	plat_run_exit_handlers();
	return menu_reached ? code : 4;
}

// ---- the benchmark: starts the child and waits for its report ----

void BM_StartupToMainMenu(benchmark::State &state)
{
	// The benchmarks sit in build/tests; the demo data beside the program in build.
	const std::string exe = plat_fs_exe_dir();
	const std::filesystem::path data = (std::filesystem::path(exe) / "..").lexically_normal();
	if (!std::filesystem::exists(data / "tables.kpp")) {
		state.SkipWithError("no demo data beside the program");
		return;
	}
	const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
	const std::string config =
		(std::filesystem::temp_directory_path() / ("bc_bench_startup_" + std::to_string(getpid()))).string();
	// The game starts in a folder of its own with a copy of the demo data set:
	// what it writes there (its graphics report, console history, player
	// settings) leaves the build as it was.
	std::filesystem::create_directories(config + "/data");
	for (const char *name :
	     {"tables.kpp", "ui.kpp", "maps1.kpp", "levels1.kpp", "maps2.kpp", "mossfield.mfz", "data/movies"}) {
		std::error_code ec;
		std::filesystem::copy(data / name, std::filesystem::path(config) / name,
				      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
				      ec);
		if (ec) {
			state.SkipWithError(("the demo data did not copy: " + std::string(name)).c_str());
			return;
		}
	}
	const std::string folder = config;
	double calibration = 0, legal = 0, to_main = 0, total = 0;
	for (auto _ : state) {
		int fds[2];
		if (pipe(fds) != 0) {
			state.SkipWithError("pipe");
			break;
		}
		const double started = now_s();
		pid_t pid = fork();
		if (pid == 0) {
			close(fds[0]);
			setenv("XDG_CONFIG_HOME", config.c_str(), 1);
			setenv("XDG_DATA_HOME", config.c_str(), 1);
			setenv("XDG_RUNTIME_DIR", config.c_str(), 1);
			setenv("SDL_VIDEODRIVER", "offscreen", 0);
			setenv("SDL_AUDIODRIVER", "dummy", 0);
			setenv("ALSOFT_DRIVERS", "null", 0);
			const std::string fd = std::to_string(fds[1]);
			execl(self.c_str(), self.c_str(), CHILD_FLAG, fd.c_str(), folder.c_str(), (char *)nullptr);
			_exit(5);
		}
		close(fds[1]);
		ChildTimes t{};
		ssize_t got = read(fds[0], &t, sizeof t);
		close(fds[0]);
		int status = 0;
		waitpid(pid, &status, 0);
		if (got != (ssize_t)sizeof t || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
			state.SkipWithError("the game did not reach its main menu");
			break;
		}
		const double run = t.presented - started;
		state.SetIterationTime(run);
		total += run;
		calibration += t.timer_calibration;
		legal += t.legal_screen_wait;
		to_main += t.main_entered - started;
	}
	std::filesystem::remove_all(config);
	const double n = (double)state.iterations();
	if (n > 0) {
		state.counters["timer_calibration_ms"] = calibration / n * 1000.0;
		state.counters["legal_screen_wait_ms"] = legal / n * 1000.0;
		state.counters["work_ms"] = (total - calibration - legal) / n * 1000.0;
		state.counters["to_main_ms"] = to_main / n * 1000.0;
	}
}
BENCHMARK(BM_StartupToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The child run is this same program started with CHILD_FLAG, the pipe's
// descriptor and the data folder; any other start runs the benchmark.
int main(int argc, char **argv)
{
	if (argc == 4 && strcmp(argv[1], CHILD_FLAG) == 0)
		return run_child(argv[2], argv[3]);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
