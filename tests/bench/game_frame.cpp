// Whole game frames on the benchmark level ("bench01.bcl" of the demo data):
// the game is started in this process as `bramblecort -timedemo bench01`
// starts it (800 x 600, a window of SDL's offscreen driver, Mesa's software
// renderer here) and, once its timing run stands in the level, every
// iteration is one pass of the game's main loop (game_do_frame): the run's
// turn of one degree, the simulation, the level, the guards round the player,
// the player's gun, the HUD and the flip. The game's frame-time floor (120
// frames a second) is taken away, so the rate is uncapped; the turn covers
// 340 of the run's 360 degrees, after 10 frames to settle.
//
// The turn is run twice: the first (cold) run pays for what a level's first
// frames build (shader variants, uploads); the level is then loaded again and
// the second (warm) run is the one timed by the benchmark, as a replay after
// an untimed one. Counters: frames a second warm and cold, the level faces,
// the draw calls and the triangles of the GL device per frame (warm), and the
// cores the process kept busy while timed (its processor time, all threads,
// over the time passed: how well the rasterizer's threads are kept at work).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "g_solid/render.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/level/level.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_fs.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_signal.h"
#include "tools/demo_bench_level.h"
#include "tools/demo_level.h"

namespace fs = std::filesystem;

namespace {

constexpr int SETTLE_FRAMES = 10;
constexpr int MEASURED_FRAMES = 340;
// Frames the start-up and the level's load may take before the run stands in the level.
constexpr int START_FRAMES = 2000;

std::string game_folder;
int root_in_game_folder(const char *, bool packs)
{
	return file_system_init(game_folder.c_str(), packs);
}

// A game folder with a copy of the demo data's packs and a settings home
// asking for a window of 800 x 600; false when a pack is missing.
bool make_game_folder(const fs::path &dir)
{
	std::error_code ec;
	fs::remove_all(dir, ec);
	fs::create_directories(dir / "config" / "bramblecort");
	const fs::path data = fs::path(plat_fs_exe_dir()) / "..";
	for (const char *pack : {"tables.kpp", "ui.kpp", "maps1.kpp", demo_level::LEVEL_PACK, demo_level::TEXTURE_PACK}) {
		fs::copy_file(data / pack, dir / pack, fs::copy_options::overwrite_existing, ec);
		if (ec)
			return false;
	}
	std::ofstream(dir / "config" / "bramblecort" / "settings.ini")
		<< "[Software\\Kestrine\\Bramblecort]\nResolution Width = dword:800\nResolution Height = dword:600\n"
		   "Resolution Bit Depth = dword:32\nWindowed = dword:1\n";
	setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
	setenv("XDG_RUNTIME_DIR", (dir / "config").c_str(), 1);
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	setenv("ALSOFT_DRIVERS", "null", 0);
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
	game_folder = dir.string();
	return true;
}

// The start of game_main, up to its loop, with -timedemo on the command line.
void start_game(const char *level)
{
	static std::vector<const char *> argv;
	argv = {"bramblecort", "-timedemo", level};
	cmdline_set_process_args(int(argv.size()), const_cast<char **>(argv.data()));
	engine_services.file_system_init = root_in_game_folder;
	plat_signal_init();
	game_wire_engine_hooks();
	game_parse_command_line();
	reg_set_root("Kestrine", "Bramblecort");
	engine_services.os_init("Kestrine", "Bramblecort", true, false);
	game_init_engine();
	xstr_init(0);
	gamestate_set(GS_STARTUP, false);
	timedemo_cmdline(nullptr);
}

bool in_timing_run()
{
	return timing_mode == TIMING_RUNNING && gamestate_current() == GS_IN_GAME && level_is_loaded();
}

bool reach_timing_run()
{
	for (int i = 0; i < START_FRAMES && !in_timing_run(); i++)
		game_do_frame();
	return in_timing_run();
}

void BM_BenchLevelGameFrame(benchmark::State &state)
{
	const fs::path dir = fs::temp_directory_path() / ("bench_game_frame_" + std::to_string(getpid()));
	if (!make_game_folder(dir)) {
		state.SkipWithError("the demo data's packs are missing beside the build");
		return;
	}
	start_game(demo_bench_level::LEVEL_FILE);
	if (!reach_timing_run()) {
		state.SkipWithError("the timing run did not reach the benchmark level");
		return;
	}
	// No floor under the frame time: the frames come as fast as they are drawn.
	frame_time_min = 0.0f;
	for (int i = 0; i < SETTLE_FRAMES; i++)
		game_do_frame();
	// The cold run, untimed by the benchmark; its rate by the clock.
	const int64_t cold_start = timer_get_us();
	for (int i = 0; i < MEASURED_FRAMES && in_timing_run(); i++)
		game_do_frame();
	const double cold_fps = MEASURED_FRAMES * 1e6 / double(timer_get_us() - cold_start);
	// The run is left before its end (which would end the program, as a run
	// from the command line does) and started again on a fresh load.
	timedemo_start(demo_bench_level::LEVEL_FILE);
	if (!reach_timing_run()) {
		state.SkipWithError("the second timing run did not reach the benchmark level");
		return;
	}
	for (int i = 0; i < SETTLE_FRAMES; i++)
		game_do_frame();
	GfxDevice *device = gr_d3d.device.get();
	const GlDeviceStats before = plat_gl_device_stats(device);
	const int64_t faces_before = render_faces_drawn;
	const std::clock_t cpu_before = std::clock();
	const int64_t wall_before = timer_get_us();
	for (auto _ : state) {
		game_do_frame();
		if (!in_timing_run()) {
			state.SkipWithError("the timing run ended before the benchmark did");
			break;
		}
	}
	const double busy_cores = double(std::clock() - cpu_before) / CLOCKS_PER_SEC * 1e6 /
				  double(std::max<int64_t>(1, timer_get_us() - wall_before));
	const GlDeviceStats after = plat_gl_device_stats(device);
	const double frames = double(state.iterations());
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
	state.counters["cold_fps"] = cold_fps;
	state.counters["busy_cores"] = busy_cores;
	state.counters["faces/frame"] = double(render_faces_drawn - faces_before) / frames;
	state.counters["draws/frame"] = double(after.draw_calls - before.draw_calls) / frames;
	state.counters["triangles/frame"] = double(after.primitives - before.primitives) / frames;
	state.counters["uploads/frame"] = double(after.texture_uploads - before.texture_uploads) / frames;
	state.counters["states/frame"] = double(after.state_calls - before.state_calls) / frames;
	game_shutdown();
	game_exit();
	std::error_code ec;
	fs::remove_all(dir, ec);
}

} // namespace

BENCHMARK(BM_BenchLevelGameFrame)
	->Iterations(MEASURED_FRAMES)
	->Unit(benchmark::kMillisecond)
	->UseRealTime();
