// What the carve leans on in the level solid, per call:
// PoolAllocFree: one face taken from its pool and given back.
// FaceNewDelete: face_new and face_delete of a face without corners.
// FaceCalcPlane/16: Newell plane, box and fan check of a 16-corner face.
// FaceClassifyPlane/16: a 16-corner face against a plane through its middle (two
//   edge crossings recorded).
// SplitEdge/4: gsolid_split_edge on an edge shared by four faces; each run puts
//   twelve vertices one after the other into the edge (the faces grow from four
//   to sixteen corners, as far as the carve lets them), then the faces are
//   made again outside the timing; per_split is the time of one call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gpool.h"
#include "tests/support/solid_builder.h"

namespace {

void BM_PoolAllocFree(benchmark::State &state)
{
	for (auto _ : state) {
		GFace *f = FacePool::alloc();
		benchmark::DoNotOptimize(f);
		FacePool::free(f);
	}
}
BENCHMARK(BM_PoolAllocFree);

void BM_FaceNewDelete(benchmark::State &state)
{
	GFaceAttributes a;
	for (auto _ : state) {
		GFace *f = face_new(&a);
		benchmark::DoNotOptimize(f);
		face_delete(f);
	}
}
BENCHMARK(BM_FaceNewDelete);

GFace *polygon(SolidBuilder &sb, int n)
{
	std::vector<BuildCorner> c;
	for (int i = 0; i < n; i++) {
		const float a = float(i) * 6.2831853f / float(n);
		c.push_back({{3 * std::cos(a), 3 * std::sin(a), 0.2f * std::cos(a)}, std::cos(a), std::sin(a)});
	}
	return sb.add_face(nullptr, c, {0, 0, 10}, -1);
}

void BM_FaceCalcPlane(benchmark::State &state)
{
	SolidBuilder sb;
	GFace *f = polygon(sb, int(state.range(0)));
	for (auto _ : state)
		benchmark::DoNotOptimize(face_calc_plane(f, nullptr));
}
BENCHMARK(BM_FaceCalcPlane)->Arg(16);

void BM_FaceClassifyPlane(benchmark::State &state)
{
	SolidBuilder sb;
	GFace *f = polygon(sb, int(state.range(0)));
	const Plane plane(Vector3{1, 0.1f, 0}.normalized(), {0.3f, 0, 0});
	CrossTable table;
	int lo, hi;
	for (auto _ : state) {
		table.count = 0;
		benchmark::DoNotOptimize(face_classify_plane(f, plane, {0, 0, 0}, {0, 1, 0}, &table, &lo, &hi));
	}
	state.counters["points"] = table.count;
}
BENCHMARK(BM_FaceClassifyPlane)->Arg(16);

void BM_SplitEdge(benchmark::State &state)
{
	constexpr int SPLITS = 12;
	for (auto _ : state) {
		state.PauseTiming();
		{
			SolidBuilder sb;
			const Vector3 e0p{0, 0, 0}, e1p{8, 0, 0};
			sb.add_face(nullptr, {{e0p}, {e1p}, {{8, 4, 0}}, {{0, 4, 0}}}, {0, 0, 1}, -1);
			sb.add_face(nullptr, {{e0p}, {e1p}, {{8, -4, 0}}, {{0, -4, 0}}}, {0, 0, 1}, -1);
			sb.add_face(nullptr, {{e0p}, {e1p}, {{8, 0, 4}}, {{0, 0, 4}}}, {0, 1, 0}, -1);
			sb.add_face(nullptr, {{e0p}, {e1p}, {{8, 0, -4}}, {{0, 0, -4}}}, {0, 1, 0}, -1);
			GVertex *e0 = sb.vertex(e0p), *e1 = sb.vertex(e1p);
			GVertex *x[SPLITS];
			for (int i = 0; i < SPLITS; i++)
				x[i] = gsolid_add_vertex(&sb.solid, {8.0f - 0.5f * float(i + 1), 0, 0});
			state.ResumeTiming();
			// Each new vertex goes between e0 and the one before it.
			GVertex *end = e1;
			for (int i = 0; i < SPLITS; i++) {
				gsolid_split_edge(&sb.solid, e0, end, x[i]);
				end = x[i];
			}
			state.PauseTiming();
		}
		state.ResumeTiming();
	}
	// Seconds per split (printed with its prefix: 250n is 250 ns).
	state.counters["per_split"] =
		benchmark::Counter(SPLITS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplitEdge)->Arg(4);

} // namespace
