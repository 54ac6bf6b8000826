// Level faces on the OpenGL device at 640 x 480: a generated corridor of ten
// rooms of 1,000 lightmapped faces each (eight textures, four lightmap pages,
// a box tree per room), drawn from four viewpoints.
//
// RoomFaces/<view>/0: CPU submission, the room renderer's call alone (culling,
//   transforming, filling the shared buffers, the draw calls handed to GL).
// RoomFaces/<view>/1: total, until the picture is finished (a one-pixel read
//   of the back buffer waits for the software rasteriser).
// FaceList/<view>/<total>: the same faces as one plain face list through the
//   texture buckets.
// Counters: faces drawn per frame and faces per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_facelist.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "platform/plat_gl_device.h"
#include "tests/support/solid_builder.h"

namespace {

constexpr int ROOMS = 10;
constexpr float ROOM_LENGTH = 20.0f;

struct View {
	Vector3 eye;
	float pitch, heading;
};
// Down the corridor, at a side wall, back from the far end, across at a slant.
const View VIEWS[4] = {{{0.0f, 0.0f, 2.0f}, 0.0f, 0.0f},
		       {{0.0f, 0.0f, 100.0f}, 0.0f, 1.5707963f},
		       {{0.0f, 0.0f, 198.0f}, 0.0f, 3.14159265f},
		       {{-8.0f, 4.0f, 50.0f}, 0.35f, 0.6f}};

int make_bitmap(int side, int seed)
{
	const int b = bm_create(7, side, side);
	GrLock lock{};
	if (b < 0 || !gr_lock(b, 0, &lock, 2))
		return b;
	for (int y = 0; y < lock.h; y++)
		for (int x = 0; x < lock.w; x++)
			static_cast<uint16_t *>(lock.data)[y * lock.pitch / 2 + x] =
				uint16_t(0xF000 | ((x ^ y ^ seed) & 15) << 8 | ((x + seed) & 15) << 4 | (y & 15));
	gr_unlock(&lock);
	return b;
}

// Splits the faces at the middle of their centres along the box's longest axis
// until a node holds 16 faces or fewer.
GBBoxNode *build_tree(SolidBuilder &sb, std::vector<GFace *> faces)
{
	Vector3 lo = faces[0]->box_min, hi = faces[0]->box_max;
	for (GFace *f : faces)
		for (int i = 0; i < 3; i++) {
			lo[i] = std::min(lo[i], f->box_min[i]);
			hi[i] = std::max(hi[i], f->box_max[i]);
		}
	GBBoxNode *node = sb.add_node(lo, hi);
	if (faces.size() <= 16) {
		for (GFace *f : faces)
			SolidBuilder::node_add_face(node, f);
		return node;
	}
	int axis = 0;
	for (int i = 1; i < 3; i++)
		if (hi[i] - lo[i] > hi[axis] - lo[axis])
			axis = i;
	auto centre = [axis](const GFace *f) { return f->box_min[axis] + f->box_max[axis]; };
	std::sort(faces.begin(), faces.end(), [&](GFace *a, GFace *b) { return centre(a) < centre(b); });
	const size_t half = faces.size() / 2;
	node->upper = build_tree(sb, std::vector<GFace *>(faces.begin(), faces.begin() + std::ptrdiff_t(half)));
	node->lower = build_tree(sb, std::vector<GFace *>(faces.begin() + std::ptrdiff_t(half), faces.end()));
	return node;
}

struct Scene {
	SDL_Window *window = nullptr;
	SolidBuilder sb;
	Room *rooms[ROOMS] = {};
	std::vector<GFace *> all;

	bool open()
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
		window = plat_gl_window_create_hidden(640, 480);
		if (!window)
			return false;
		std::string error;
		auto driver = plat_gl_driver_create(window, &error);
		if (!driver)
			return false;
		gr_direct3d_use_driver(std::move(driver));
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		if (!gr_d3d.device)
			return false;
		render_room_cache_init(16 << 20);
		int textures[8], pages[4];
		for (int i = 0; i < 8; i++)
			textures[i] = make_bitmap(64, i);
		for (int i = 0; i < 4; i++)
			pages[i] = make_bitmap(128, 40 + i);
		int surfaces[4];
		for (int i = 0; i < 4; i++)
			surfaces[i] = sb.add_lightmap(pages[i]);

		for (int r = 0; r < ROOMS; r++) {
			Room *room = rooms[r] = sb.add_room();
			const float z0 = float(r) * ROOM_LENGTH;
			const Vector3 inside{0.0f, 0.0f, z0 + ROOM_LENGTH / 2};
			std::vector<GFace *> faces;
			int cell = 0;
			auto quad = [&](int axis, float at, float a0, float a1, float b0, float b1) {
				GFace *f = sb.add_quad(room, axis, at, a0, a1, b0, b1, inside, textures[(cell * 7 + r) % 8],
						       surfaces[r % 4]);
				// Each cell its own little rectangle of the page.
				GFaceVertex *fv = f->vertices;
				const float cu = float(cell % 32) / 32.0f, cv = float(cell / 32 % 32) / 32.0f;
				do {
					fv->lightmap_u = cu + fv->lightmap_u / 32.0f;
					fv->lightmap_v = cv + fv->lightmap_v / 32.0f;
					fv = fv->next;
				} while (fv != f->vertices);
				faces.push_back(f);
				all.push_back(f);
				cell++;
			};
			// Floor and ceiling: 20 x 15 cells; side walls: 20 x 10.
			for (int i = 0; i < 20; i++)
				for (int j = 0; j < 15; j++) {
					const float za = z0 + float(i), xa = -10.0f + float(j) * 20.0f / 15.0f;
					quad(1, -5.0f, za, za + 1.0f, xa, xa + 20.0f / 15.0f);
					quad(1, 5.0f, za, za + 1.0f, xa, xa + 20.0f / 15.0f);
				}
			for (int i = 0; i < 20; i++)
				for (int j = 0; j < 10; j++) {
					const float ya = -5.0f + float(j), za = z0 + float(i);
					quad(0, -10.0f, ya, ya + 1.0f, za, za + 1.0f);
					quad(0, 10.0f, ya, ya + 1.0f, za, za + 1.0f);
				}
			room->face_tree = build_tree(sb, faces);
		}
		sb.finish();
		return true;
	}

	void look(int view)
	{
		const View &v = VIEWS[view];
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		gr_setup_3d(v.eye, Matrix3(v.pitch, 0.0f, v.heading), 90.0f, 1, 1);
	}

	~Scene()
	{
		render_flush_room_cache();
		gr_close();
		gr_screen.mode = 0;
		if (window)
			plat_gl_window_destroy(window);
	}
};

Scene *scene()
{
	static std::unique_ptr<Scene> s;
	if (!s) {
		s = std::make_unique<Scene>();
		if (!s->open())
			s.reset();
	}
	return s.get();
}

void finish()
{
	uint32_t px = 0;
	gr_read_back_buffer(0, 0, 1, 1, &px);
	benchmark::DoNotOptimize(px);
}

void report(benchmark::State &state, long long faces)
{
	state.counters["faces_per_frame"] = double(faces) / double(state.iterations());
	state.counters["faces_per_second"] = benchmark::Counter(double(faces), benchmark::Counter::kIsRate);
}

void BM_RoomFaces(benchmark::State &state)
{
	Scene *s = scene();
	if (!s) {
		state.SkipWithError("no OpenGL device");
		return;
	}
	const int view = int(state.range(0));
	const bool total = state.range(1) != 0;
	// The caches are built on the first frame, outside the timing.
	s->look(view);
	gr_render_room_faces(&s->sb.solid, s->rooms, ROOMS);
	finish();
	long long faces = 0;
	for (auto _ : state) {
		state.PauseTiming();
		s->look(view);
		finish();
		render_faces_drawn = 0;
		state.ResumeTiming();
		gr_render_room_faces(&s->sb.solid, s->rooms, ROOMS);
		if (total)
			finish();
		faces += render_faces_drawn;
	}
	report(state, faces);
}

void BM_FaceList(benchmark::State &state)
{
	Scene *s = scene();
	if (!s) {
		state.SkipWithError("no OpenGL device");
		return;
	}
	const int view = int(state.range(0));
	const bool total = state.range(1) != 0;
	long long faces = 0;
	for (auto _ : state) {
		state.PauseTiming();
		s->look(view);
		finish();
		render_faces_drawn = 0;
		state.ResumeTiming();
		s->sb.solid.render_frame++;
		gr_render_room_pass(&s->sb.solid, nullptr, int(s->all.size()), s->all.data(), 0, 0);
		if (total)
			finish();
		faces += render_faces_drawn;
	}
	report(state, faces);
}

BENCHMARK(BM_RoomFaces)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceList)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
