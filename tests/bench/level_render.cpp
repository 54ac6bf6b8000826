// Frames of a generated level, and of the demo level "demo01.bcl" as the game
// loads it (its textures and baked lightmaps), drawn by the level renderer on
// the OpenGL device at 800 x 600 (Mesa's software renderer here), from a few
// viewpoints in turn: the frame rate of whole frames (clear, render_level,
// flip) with no frame-rate cap, the wall time of the render_level call
// itself, and the level faces drawn per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/gsolid_read.h"
#include "g_solid/lightmap.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_window.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "g_solid/ray.h"
#include "platform/plat_fs.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/test_level.h"
#include "tools/demo_level.h"
#include "tools/demo_meshes.h"

namespace {

constexpr int W = 800, H = 600;

struct Scene {
	std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_level_render";
	OsWindow *window = nullptr;
	std::unique_ptr<GSolid> solid;

	bool open(int cells)
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
		std::filesystem::create_directories(dir);
		for (int t = 1; t < 8; t++) {
			std::vector<uint8_t> px;
			for (int i = 0; i < 64 * 64; i++)
				px.insert(px.end(), {uint8_t(40 * t), uint8_t(255 - 30 * t), uint8_t((i * 7) & 255)});
			put("tex" + std::to_string(t) + ".tga", 64, 64, px);
		}
		std::vector<uint8_t> grey(16 * 16 * 3, 128);
		put("gray16x16.tga", 16, 16, grey);
		put("glograd.tga", 16, 16, grey);
		file_system_init(dir.c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("level render bench", false);
		if (!window)
			return false;
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		if (!gr_d3d.device)
			return false;
		solid.reset(new GSolid);
		render_room_cache_init(16 << 20);
		TestLevelSpec spec;
		spec.rooms = 4;
		spec.cells = cells;
		auto lv = make_test_level(spec);
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), GSOLID_READ_MAX_VERSION);
		DataStream s;
		s.open_memory(block.data(), int(block.size()), "geometry");
		s.set_version(GSOLID_READ_MAX_VERSION);
		solid.reset(gsolid_read(&s));
		if (!solid)
			return false;
		for (int i = 0; i < solid->normal_rooms.count; i++)
			room_make_liquid(static_cast<Room *>(solid->normal_rooms.data[i]), solid.get());
		return true;
	}

	void put(const std::string &name, int w, int h, const std::vector<uint8_t> &pixels)
	{
		std::vector<uint8_t> file;
		tga_encode(file, pixels.data(), w, h, 24, false);
		std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
								  std::streamsize(file.size()));
	}

	// The demo level from a copy of the demo data beside the program, loaded
	// by the game's level loader into the level record.
	bool open_demo()
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
		std::filesystem::create_directories(dir);
		const std::filesystem::path data = std::filesystem::path(plat_fs_exe_dir()) / "..";
		for (const char *pack : {"maps1.kpp", demo_level::LEVEL_PACK, demo_level::TEXTURE_PACK}) {
			std::error_code ec;
			std::filesystem::copy_file(data / pack, dir / pack, std::filesystem::copy_options::overwrite_existing,
						   ec);
			if (ec)
				return false;
		}
		file_system_init(dir.c_str(), true);
		file_register_path_type("", ".kpp .bcl .tga", 0);
		bm_init();
		window = plat_window_create("level render bench", false);
		if (!window)
			return false;
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		if (!gr_d3d.device)
			return false;
		render_room_cache_init(16 << 20);
		char error[512] = "";
		demo_loaded = level_load(demo_level::LEVEL_FILE, "", error, (int)sizeof error) == 0 && level_globals.solid;
		return demo_loaded;
	}
	bool demo_loaded = false;

	~Scene()
	{
		render_flush_room_cache();
		if (demo_loaded)
			level_unload();
		solid.reset();
		lightmap_free_all();
		if (gr_d3d.device)
			gr_close();
		gr_screen.mode = 0;
		if (window)
			plat_window_destroy(window);
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}
};

// Eyes in room 0 looking along +x down the row, across it, and back from room 2.
struct View {
	Vector3 eye;
	Vector3 forward;
	int room;
};
const View VIEWS[] = {
	{{2, 4, 6}, {1, 0, 0}, 0},
	{{8, 4, 1}, {0.6f, 0, 0.8f}, 0},
	{{40, 4, 6}, {-1, 0, 0}, 2},
};

void BM_LevelFrame(benchmark::State &state)
{
	Scene s;
	if (!s.open(int(state.range(0)))) {
		state.SkipWithError(s.window ? (s.solid ? "no GL device" : "no level") : plat_window_error());
		return;
	}
	double render_seconds = 0.0;
	long faces = 0;
	int frame = 0;
	for (auto _ : state) {
		const View &v = VIEWS[frame++ % 3];
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		Matrix3 orient;
		orient.fvec = v.forward;
		orient.uvec = Vector3{0, 1, 0};
		orient.rvec = orient.uvec.cross(orient.fvec);
		gr_setup_3d(v.eye, orient, 90.0f, 1, 1);
		Room *room = static_cast<Room *>(s.solid->rooms.data[v.room]);
		const int64_t before = render_faces_drawn;
		const auto t0 = std::chrono::steady_clock::now();
		render_level(s.solid.get(), room, 0, nullptr);
		render_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		faces += render_faces_drawn - before;
		gr_flip();
	}
	const double frames = double(state.iterations());
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
	state.counters["render_level_ms"] = 1000.0 * render_seconds / frames;
	state.counters["faces/frame"] = double(faces) / frames;
}

// The demo level at a person's eye height: from the player start down the
// corridor into the hall, from the hall's south end towards its far wall, and
// from the north passage back over the hall.
void BM_DemoLevelFrame(benchmark::State &state)
{
	Scene s;
	if (!s.open_demo()) {
		state.SkipWithError(s.window ? (s.demo_loaded ? "no GL device" : "the demo level did not load")
					     : plat_window_error());
		return;
	}
	GSolid *solid = level_globals.solid;
	// The three rooms' floors are at height 0.
	const float eye = demo_meshes::PERSON_EYE;
	const View views[] = {
		{{demo_level::PLAYER_START[0], eye, demo_level::PLAYER_START[2]}, {0, 0, 1}, -1},
		{{4, eye, 24}, {0.3f, 0, 0.95f}, -1},
		{{4, eye, 48}, {0, 0, -1}, -1},
	};
	Room *rooms[3];
	for (int i = 0; i < 3; i++) {
		rooms[i] = gsolid_find_room_containing(solid, views[i].eye);
		if (!rooms[i]) {
			state.SkipWithError("a viewpoint outside the demo level's rooms");
			return;
		}
	}
	double render_seconds = 0.0;
	long faces = 0;
	int frame = 0;
	for (auto _ : state) {
		const int k = frame++ % 3;
		const View &v = views[k];
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		Matrix3 orient;
		orient.fvec = v.forward;
		orient.fvec.normalize();
		orient.uvec = Vector3{0, 1, 0};
		orient.rvec = orient.uvec.cross(orient.fvec);
		gr_setup_3d(v.eye, orient, 90.0f, 1, 1);
		const int64_t before = render_faces_drawn;
		const auto t0 = std::chrono::steady_clock::now();
		render_level(solid, rooms[k], 0, nullptr);
		render_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		faces += render_faces_drawn - before;
		gr_flip();
	}
	const double frames = double(state.iterations());
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
	state.counters["render_level_ms"] = 1000.0 * render_seconds / frames;
	state.counters["faces/frame"] = double(faces) / frames;
}

} // namespace

BENCHMARK(BM_DemoLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LevelFrame)->Arg(6)->Arg(14)->ArgName("cells")->Unit(benchmark::kMillisecond)->UseRealTime();
