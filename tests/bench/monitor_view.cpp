// A security monitor's picture of the demo level's hall: one camera view drawn
// by monitor_render_view into its 128 x 128 screen texture (clear, the level
// through render_level, and the copy into the texture), beside the full-screen
// 800 x 600 frame of the same view (clear, render_level, flip), on the OpenGL
// device (Mesa's software renderer here). The time is per frame; faces/frame
// counts the level faces each one drew.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "g_solid/gsolid.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/obj.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_fs.h"
#include "platform/plat_window.h"
#include "tools/demo_level.h"
#include "tools/demo_meshes.h"

namespace {

constexpr int W = 800, H = 600, SCREEN = 128;

struct HallCamera {
	std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_monitor_view";
	OsWindow *window = nullptr;
	bool loaded = false;
	Monitor *monitor = nullptr;
	Entity *camera = nullptr;
	const char *error = nullptr;

	HallCamera()
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
		std::filesystem::create_directories(dir);
		const std::filesystem::path data = std::filesystem::path(plat_fs_exe_dir()) / "..";
		for (const char *pack : {"maps1.kpp", demo_level::LEVEL_PACK, demo_level::TEXTURE_PACK}) {
			std::error_code ec;
			std::filesystem::copy_file(data / pack, dir / pack, std::filesystem::copy_options::overwrite_existing,
						   ec);
			if (ec) {
				error = "no demo data beside the program";
				return;
			}
		}
		file_system_init(dir.c_str(), true);
		file_register_path_type("", ".kpp .bcl .tga", 0);
		bm_init();
		window = plat_window_create("monitor view bench", false);
		if (!window) {
			error = plat_window_error();
			return;
		}
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		if (!gr_d3d.device) {
			error = "no GL device";
			return;
		}
		render_room_cache_init(16 << 20);
		char text[512] = "";
		loaded = level_load(demo_level::LEVEL_FILE, "", text, (int)sizeof text) == 0 && level_globals.solid;
		if (!loaded) {
			error = "the demo level did not load";
			return;
		}
		// A camera at eye height at the hall's south end, looking at its far wall.
		ObjCreateInfo info;
		info.pos = {4, demo_meshes::PERSON_EYE, 24};
		camera = static_cast<Entity *>(obj_create(OBJ_TYPE_ENTITY, -1, -1, &info, 0, nullptr));
		Object *screen = obj_create(OBJ_TYPE_CLUTTER, -1, -1, &info, 0, nullptr);
		if (!camera || !screen) {
			error = "no camera or screen object";
			return;
		}
		camera->eye_pos = info.pos;
		camera->eye_orient.fvec = Vector3{0.3f, 0, 0.95f};
		camera->eye_orient.fvec.normalize();
		camera->eye_orient.uvec = Vector3{0, 1, 0};
		camera->eye_orient.rvec = camera->eye_orient.uvec.cross(camera->eye_orient.fvec);
		camera->room = gsolid_find_room_containing(level_globals.solid, info.pos);
		monitor_init();
		if (!camera->room || !monitor_create(screen->handle, camera->handle, SCREEN, SCREEN, true) ||
		    !(monitor = monitor_find(screen->handle)) || monitor->render_target < 0) {
			error = "no monitor";
			monitor = nullptr;
		}
	}

	~HallCamera()
	{
		monitor_free_all();
		render_flush_room_cache();
		if (loaded)
			level_unload();
		if (gr_d3d.device)
			gr_close();
		gr_screen.mode = 0;
		if (window)
			plat_window_destroy(window);
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}
};

// The monitor's picture of the hall, drawn again each iteration.
void BM_MonitorView128(benchmark::State &state)
{
	HallCamera s;
	if (!s.monitor) {
		state.SkipWithError(s.error ? s.error : "no monitor");
		return;
	}
	const int64_t before = render_faces_drawn;
	for (auto _ : state) {
		s.monitor->flags &= ~MONITOR_HAS_PICTURE;
		monitor_render_view(s.monitor);
	}
	state.counters["faces/frame"] = double(render_faces_drawn - before) / double(state.iterations());
}

// The same view from the same camera filling the screen.
void BM_FullScreenView(benchmark::State &state)
{
	HallCamera s;
	if (!s.monitor) {
		state.SkipWithError(s.error ? s.error : "no monitor");
		return;
	}
	Entity *c = s.camera;
	const int64_t before = render_faces_drawn;
	for (auto _ : state) {
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		gr_setup_3d(c->eye_pos, c->eye_orient, MONITOR_VIEW_ZOOM, 1, 1);
		render_level(level_globals.solid, c->room, 0, nullptr);
		render_clear_room_frame_marks(level_globals.solid);
		gr_flip();
	}
	state.counters["faces/frame"] = double(render_faces_drawn - before) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_MonitorView128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullScreenView)->Unit(benchmark::kMillisecond)->UseRealTime();
