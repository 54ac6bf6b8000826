// The glare pass of one view with 64 glares in view, on a generated level of
// about 20,000 faces in ten rooms (tests/support/test_level.h), the eye in
// room 0 and the glares spread over rooms 0 and 1 (a few of them hidden by the
// wall between the rooms, the rest seen through its portal):
// GlarePass64: one frame of glare_render_all (each glare's line of sight is
//   tested every other frame, half of them in each frame; coronas fade or
//   brighten; no drawing device, so the sprites cost nothing).
// CollideRay64: the same count of plain collide_ray calls from each glare to
//   the eye, for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "gamesrc/effects/glare.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/glare_tbl_writer.h"
#include "tests/support/test_level.h"

namespace {

constexpr int GLARES = 64;

TestLevel &level()
{
	static std::unique_ptr<TestLevel> lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30});
	return *lv;
}

const Vector3 eye = {2.0f, 4.0f, 6.0f};

struct Scene {
	Player player;
	std::vector<Glare *> glares;

	Scene()
	{
		TestLevel &lv = level();
		level_globals.solid = lv.solid();
		obj_system_init();
		TableParser tp;
		const std::string text = glare_tbl::write({glare_tbl::Glare{}});
		parse_open_text(tp, text.c_str());
		glare_read_table(tp);
		glare_types[0].corona_bitmap = 0;
		player_local = &player;
		player_local_table[0] = &player;
		player_local_count = 1;
		gameplay_render_player = &player;
		gr_view.base_eye = gr_view.eye = eye;
		gr_view.eye_matrix = mat_identity;
		gr_view.perspective = 1;
		gr_view.depth_scale = GR_VIEW_DEPTH_SCALE;
		Matrix3 facing;
		facing.set_from_forward({-1, 0, 0});
		for (int i = 0; i < GLARES; i++) {
			const float x = 4.0f + float(i % 16) * 1.5f; // rooms 0 and 1
			const Vector3 at = {x, 2.0f + float(i / 16), 8.0f + float(i % 3)};
			if (Glare *g = glare_create(at, facing, 0))
				glares.push_back(g);
		}
	}
};

Scene &scene()
{
	static Scene s;
	return s;
}

void GlarePass64(benchmark::State &state)
{
	Scene &s = scene();
	for (auto _ : state) {
		for (Glare *g : s.glares)
			g->glare_flags |= GLARE_IN_VIEW;
		glare_render_all(false);
		frame_count++;
	}
	state.counters["glares"] = double(s.glares.size());
}
BENCHMARK(GlarePass64)->Unit(benchmark::kMicrosecond);

void CollideRay64(benchmark::State &state)
{
	Scene &s = scene();
	int hits = 0;
	for (auto _ : state) {
		for (Glare *g : s.glares) {
			CollideHit hit;
			hits += collide_ray(g->pos, eye, 0, &hit) ? 1 : 0;
		}
		benchmark::DoNotOptimize(hits);
	}
	state.counters["blocked"] = double(hits) / double(state.iterations());
}
BENCHMARK(CollideRay64)->Unit(benchmark::kMicrosecond);

} // namespace
