// The view pipeline's hot paths: rotating and projecting vertices, taking
// polygons through rotate, clip and project as a 3D path does before batching,
// and the whole 3D polygon path into the batch buffers of a recording device
// (the CPU side of drawing: no GPU).
// Items per second counts vertices (rotate+project) or polygons (the rest).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/rand.h"
#include "platform/plat_record_device.h"

namespace {

constexpr int BATCH = 1024;

float rnd(float range)
{
	return (os_rand() / 32767.0f * 2.0f - 1.0f) * range;
}

void setup_view()
{
	gr_screen.mode = GR_API_DIRECT3D;
	gr_view_screen.clip_w = 640;
	gr_view_screen.clip_h = 480;
	gr_set_far_clip(200.0f);
	gr_setup_3d({0, 0, 0}, Matrix3(0.1f, 0.0f, 0.3f), 90.0f, 0, 1);
}

// Points scattered around the view direction; spread 1 keeps nearly all of
// them inside the view, larger spreads put more outside.
std::vector<Vector3> points_ahead(float spread)
{
	os_srand(4321);
	Vector3 eye;
	Matrix3 m;
	gr_get_view(&eye, &m);
	std::vector<Vector3> pts;
	for (int i = 0; i < BATCH * 4; i++) {
		float d = 5.0f + (rnd(1) + 1.0f) * 60.0f;
		Vector3 local{rnd(0.6f * spread) * d, rnd(0.45f * spread) * d, d};
		pts.push_back(local.unrotated(m) + eye);
	}
	return pts;
}

void BM_RotateProject(benchmark::State &state)
{
	setup_view();
	const std::vector<Vector3> pts = points_ahead(1.0f);
	std::vector<RenderVertex> out(pts.size());
	for (auto _ : state) {
		for (size_t i = 0; i < pts.size(); i++) {
			RenderVertex &v = out[i];
			if (!gr_rotate_vertex(&v, pts[i]))
				gr_project_vertex(&v);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)pts.size());
}
BENCHMARK(BM_RotateProject);

// Quads built from the points four at a time (small, so most stay whole at a
// spread of 1; at larger spreads they cross the edges and need clipping). Each
// polygon is rotated, rejected, clipped and projected, and its temporaries are
// given back.
void BM_PolygonPipeline(benchmark::State &state)
{
	setup_view();
	const float spread = (float)state.range(0) / 10.0f;
	std::vector<Vector3> centres = points_ahead(spread);
	std::vector<Vector3> corners;
	for (int i = 0; i < BATCH; i++) {
		const Vector3 c = centres[i];
		const float s = 0.05f * c.length();
		corners.push_back(c + Vector3{-s, -s, 0});
		corners.push_back(c + Vector3{s, -s, 0});
		corners.push_back(c + Vector3{s, s, 0});
		corners.push_back(c + Vector3{-s, s, 0});
	}
	RenderVertex verts[4];
	RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	int64_t drawn = 0, clipped = 0;
	for (auto _ : state) {
		for (int p = 0; p < BATCH; p++) {
			GrClipCodes codes{0, 0xFF};
			for (int k = 0; k < 4; k++) {
				const uint8_t c = gr_rotate_vertex(&verts[k], corners[p * 4 + k]);
				verts[k].u = (float)(k & 1);
				verts[k].v = (float)(k >> 1);
				list_a[k] = &verts[k];
				codes.or_codes |= c;
				codes.and_codes &= c;
			}
			if (codes.and_codes)
				continue;
			int n = 4;
			RenderVertex **res = list_a;
			if (codes.or_codes) {
				clipped++;
				res = grclip_polygon(list_a, list_b, &n, &codes, GRCLIP_ATTR_UV);
				if (codes.and_codes || n < 3) {
					grclip_reset_pool();
					continue;
				}
			}
			for (int i = 0; i < n; i++)
				gr_project_vertex(res[i]);
			benchmark::DoNotOptimize(res[0]->sx);
			drawn++;
			for (int i = 0; i < n; i++)
				if (res[i]->flags & GR_VERTEX_TEMPORARY)
					grclip_free_vertex(res[i]);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
	state.counters["drawn"] = benchmark::Counter((double)drawn / state.iterations());
	state.counters["clipped"] = benchmark::Counter((double)clipped / state.iterations());
}
BENCHMARK(BM_PolygonPipeline)->Arg(10)->Arg(20)->Arg(30);

// Only polygons that cross the view's edges: clipping alone, against the
// planes their codes name.
void BM_ClipCrossingPolygons(benchmark::State &state)
{
	setup_view();
	struct Poly {
		RenderVertex v[4];
		GrClipCodes codes;
	};
	std::vector<Poly> polys;
	Vector3 eye;
	Matrix3 m;
	gr_get_view(&eye, &m);
	os_srand(99);
	while ((int)polys.size() < BATCH) {
		// A quad on one side edge or corner of the view, half in, half out.
		const float d = 10.0f + (rnd(1) + 1.0f) * 50.0f;
		const float ex = (rnd(1) > 0 ? 1.0f : -1.0f) * d * (rnd(1) > -0.5f ? 1.0f : 0.0f);
		const float ey = (rnd(1) > 0 ? 0.75f : -0.75f) * d * (rnd(1) > 0.0f ? 1.0f : 0.0f);
		const float s = 0.1f * d;
		Poly p;
		p.codes = {0, 0xFF};
		const Vector3 local[4] = {{ex - s, ey - s, d}, {ex + s, ey - s, d}, {ex + s, ey + s, d}, {ex - s, ey + s, d}};
		for (int k = 0; k < 4; k++) {
			const uint8_t c = gr_rotate_vertex(&p.v[k], local[k].unrotated(m) + eye);
			p.codes.or_codes |= c;
			p.codes.and_codes &= c;
		}
		if (p.codes.or_codes && !p.codes.and_codes)
			polys.push_back(p);
	}
	RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	for (auto _ : state) {
		for (Poly &p : polys) {
			for (int k = 0; k < 4; k++)
				list_a[k] = &p.v[k];
			int n = 4;
			GrClipCodes codes = p.codes;
			RenderVertex **res = grclip_polygon(list_a, list_b, &n, &codes, GRCLIP_ATTR_UV);
			benchmark::DoNotOptimize(res);
			for (int i = 0; i < n; i++)
				if (res[i]->flags & GR_VERTEX_TEMPORARY)
					grclip_free_vertex(res[i]);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_ClipCrossingPolygons);

// Quads through rotate, clip and the batch writer (gr_3d_poly) with one
// texture and mode, so that they share batches until the buffers wrap. The
// device is the recording one, which keeps a copy of every batch it is asked
// to draw, as a driver uploading the buffer would.
void BM_PolygonsIntoBatches(benchmark::State &state)
{
	auto driver = std::make_unique<RecordDriver>();
	RecordDriver *rec = driver.get();
	gr_direct3d_use_driver(std::move(driver));
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	const int bitmap = bm_create(7, 64, 64);
	setup_view();
	const float spread = (float)state.range(0) / 10.0f;
	std::vector<Vector3> centres = points_ahead(spread);
	std::vector<Vector3> corners;
	for (int i = 0; i < BATCH; i++) {
		const Vector3 c = centres[i];
		const float s = 0.05f * c.length();
		corners.push_back(c + Vector3{-s, -s, 0});
		corners.push_back(c + Vector3{s, -s, 0});
		corners.push_back(c + Vector3{s, s, 0});
		corners.push_back(c + Vector3{-s, s, 0});
	}
	const GrMode mode = GrMode::make(1, 2, 3, 3, 4, 0);
	gr_set_color(255, 255, 255, 255);
	gr_set_bitmap(bitmap);
	RenderVertex verts[4];
	RenderVertex *list[4] = {&verts[0], &verts[1], &verts[2], &verts[3]};
	const uint64_t draws_before = gr_d3d_batch.draw_calls;
	for (auto _ : state) {
		for (int p = 0; p < BATCH; p++) {
			for (int k = 0; k < 4; k++) {
				gr_rotate_vertex(&verts[k], corners[p * 4 + k]);
				verts[k].u = (float)(k == 1 || k == 2);
				verts[k].v = (float)(k >= 2);
			}
			gr_3d_poly(4, list, TMAP_FLAG_TEXTURED, mode);
		}
		gr_direct3d_flush();
		state.PauseTiming();
		rec->log->clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
	state.counters["draws"] =
		benchmark::Counter((double)(gr_d3d_batch.draw_calls - draws_before) / (double)state.iterations());
	bm_release(bitmap);
	gr_close();
	gr_screen.mode = 0;
}
BENCHMARK(BM_PolygonsIntoBatches)->Arg(10)->Arg(20)->Arg(30);

} // namespace
