// Level lighting hot paths, with the graphics on the recording device (texture
// locks reach memory, so the cost is our own code's):
//
// SphereGather: one light_gather_in_sphere in a room among 1,100 dynamic point
//   lights scattered over a 400-unit level, candidate caches warm (the room's
//   list is rebuilt only when a light changes).
// Relight64: lightmap_light_surface of a 64 x 64 surface under 8 dynamic point
//   lights (gathered fresh each time, as at a surface's first draw).
// Warp256: one regeneration of a 256 x 256 warp texture.
#include <benchmark/benchmark.h>

#include <memory>

#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/lightmap.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"
#include "platform/plat_record_device.h"
#include "tests/support/solid_builder.h"

namespace {

void start()
{
	static bool started = false;
	if (started)
		return;
	started = true;
	bm_init();
	gr_direct3d_use_driver(std::make_unique<RecordDriver>());
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	gr_d3d.multitexture = 1;
	gr_d3d.modulate2x = 1;
	lightmap_set_options(false, true);
	warptex_init();
}

float frand(float lo, float hi)
{
	return lo + (hi - lo) * float(os_rand()) / float(OS_RAND_MAX);
}

void SphereGather(benchmark::State &state)
{
	start();
	light_enable();
	light_init();
	os_srand(1);
	for (int i = 0; i < MAX_LIGHTS; i++) {
		const Vector3 p{frand(0, 400), frand(0, 40), frand(0, 400)};
		light_create_point(&p, frand(2, 12), 1.0f, 1, 1, 1, 1, 0, 0);
	}
	Room room;
	room.box_min = Vector3{180, 0, 180};
	room.box_max = Vector3{220, 40, 220};
	const Vector3 centre{200, 20, 200};
	int gathered = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(gathered = light_gather_in_sphere(&room, &centre, 4.0f, true, false));
	state.counters["candidates"] = double(light_room_candidates(&room)->count);
	state.counters["gathered"] = double(gathered);
}
BENCHMARK(SphereGather);

void Relight64(benchmark::State &state)
{
	start();
	light_enable();
	light_init();
	SolidBuilder sb;
	Room *room = sb.add_room();
	GFace *f = sb.add_quad(room, 2, 0.0f, 0.0f, 32.0f, 0.0f, 32.0f, Vector3{0, 0, 1}, -1);
	room->box_min = Vector3{-1, -1, -1};
	room->box_max = Vector3{33, 33, 20};
	LightmapSurface *s = new LightmapSurface(&sb.solid);
	f->attributes.lightmap_surface = int16_t(s->index);
	s->setup(&sb.solid, &f, 1, f->plane.normal, 2.0f);
	os_srand(2);
	for (int i = 0; i < 8; i++) {
		const Vector3 p{frand(0, 32), frand(0, 32), frand(1, 6)};
		light_create_point(&p, 20.0f, 1.0f, frand(0, 1), frand(0, 1), frand(0, 1), 1, 0, i % 4);
	}
	for (auto _ : state) {
		s->flags = LIGHTMAP_OVERLAY_DYNAMIC;
		lightmap_light_surface(s, &sb.solid, 1);
	}
	state.counters["texels"] = double(s->width * s->height);
	lightmap_free_all();
}
BENCHMARK(Relight64)->Unit(benchmark::kMicrosecond);

void Warp256(benchmark::State &state)
{
	start();
	const int src = bm_create(BM_FORMAT_4444, 256, 256);
	const int w = warptex_create(256, 256, 0, src);
	WarpTexture *n = warptex_get(w);
	int frame = 1;
	for (auto _ : state) {
		frame_count = frame++;
		warptex_find(n->bitmap);
		warptex_update_used();
	}
	warptex_free_all();
}
BENCHMARK(Warp256)->Unit(benchmark::kMicrosecond);

} // namespace
