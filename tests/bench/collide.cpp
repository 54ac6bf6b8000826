// Sweeps and navigation searches on a generated level of about 20,000 faces in
// ten rooms (tests/support/test_level.h: walls of 14 x 14, 14 x 30 and 30 x 14
// quads), per call:
// SphereSweep: a sphere of radius 0.5 moved 1 unit through the whole solid
//   (rooms, trees, detail rooms), from points spread over the rooms.
// SphereSweepGathered: the moves whose box holds faces, with those faces gathered
//   first, as the physics does for an object's move; each move is swept 64 times
//   per gather, so the gather adds a sixty-fourth of its cost. (A gather that
//   finds nothing leaves the list empty, and the sweep searches the whole solid.)
// Gather: the gather alone for those boxes.
// Ray50: a 50-unit ray from the same points in spread directions.
// PathFind500: gsolid_path_find over a 25 x 20 grid of 500 nodes with links to
//   the four neighbours, corner to corner (no solid: the search alone).
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <vector>

#include "g_solid/collide.h"
#include "g_solid/nav.h"
#include "tests/support/test_level.h"

namespace {

TestLevel &level()
{
	static std::unique_ptr<TestLevel> lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30});
	return *lv;
}

struct Move {
	Vector3 start, dir;
};

// Points spread over the rooms, each with a unit direction.
std::vector<Move> moves()
{
	TestLevel &lv = level();
	std::vector<Move> out;
	for (int i = 0; i < 256; i++) {
		const int room = i % lv.spec.rooms;
		const float fx = 0.05f + 0.9f * float((i * 37) % 101) / 101.0f;
		const float fy = 0.05f + 0.9f * float((i * 53) % 97) / 97.0f;
		const float fz = 0.05f + 0.9f * float((i * 71) % 89) / 89.0f;
		const float a = float(i) * 2.39996f, b = float((i * 7) % 13) / 13.0f * 2.0f - 1.0f;
		const float c = std::sqrt(1.0f - b * b);
		out.push_back({{(float(room) + fx) * lv.spec.length, fy * lv.spec.height, fz * lv.spec.width},
			       {std::cos(a) * c, b, std::sin(a) * c}});
	}
	return out;
}

void sweep(const Move &m, float length, float radius, CollideResult *r)
{
	CollideQuery q;
	q.start = m.start;
	q.displacement = m.dir * length;
	q.radius = radius;
	q.flags = COLLIDE_LOCAL;
	gsolid_collide(level().solid(), &q, r, true);
}

void gather(const Move &m, float radius)
{
	const Vector3 end = m.start + m.dir;
	Vector3 lo, hi;
	for (int k = 0; k < 3; k++) {
		lo[k] = std::fmin(m.start[k], end[k]) - radius;
		hi[k] = std::fmax(m.start[k], end[k]) + radius;
	}
	gsolid_gather_faces(level().solid(), lo, hi);
}

void counters(benchmark::State &state, int hits, int sweeps)
{
	state.counters["faces"] = level().face_count();
	state.counters["hit share"] = sweeps ? double(hits) / double(sweeps) : 0.0;
}

void BM_SphereSweep(benchmark::State &state)
{
	const std::vector<Move> m = moves();
	size_t i = 0;
	int hits = 0, n = 0;
	for (auto _ : state) {
		CollideResult r;
		sweep(m[i], 1.0f, 0.5f, &r);
		hits += r.hit_count > 0;
		n++;
		i = (i + 1) % m.size();
	}
	counters(state, hits, n);
}
BENCHMARK(BM_SphereSweep)->Unit(benchmark::kMicrosecond);

void BM_SphereSweepGathered(benchmark::State &state)
{
	std::vector<Move> m;
	for (const Move &move : moves()) {
		gather(move, 0.5f);
		if (gsolid_gathered_count() > 0)
			m.push_back(move);
	}
	gsolid_clear_gathered_faces();
	size_t i = 0;
	int k = 0, hits = 0, n = 0, gathered = 0;
	for (auto _ : state) {
		if (k == 0) {
			gather(m[i], 0.5f);
			gathered += gsolid_gathered_count();
		}
		CollideResult r;
		sweep(m[i], 1.0f, 0.5f, &r);
		hits += r.hit_count > 0;
		n++;
		if (++k == 64) {
			k = 0;
			i = (i + 1) % m.size();
		}
	}
	gsolid_clear_gathered_faces();
	counters(state, hits, n);
	state.counters["faces gathered"] = double(gathered) / std::ceil(double(n) / 64.0);
	state.counters["moves"] = double(m.size());
}
BENCHMARK(BM_SphereSweepGathered)->Unit(benchmark::kMicrosecond);

void BM_Gather(benchmark::State &state)
{
	const std::vector<Move> m = moves();
	size_t i = 0;
	for (auto _ : state) {
		gather(m[i], 0.5f);
		i = (i + 1) % m.size();
	}
	gsolid_clear_gathered_faces();
}
BENCHMARK(BM_Gather)->Unit(benchmark::kMicrosecond);

void BM_Ray50(benchmark::State &state)
{
	const std::vector<Move> m = moves();
	size_t i = 0;
	int hits = 0, n = 0;
	for (auto _ : state) {
		CollideResult r;
		sweep(m[i], 50.0f, 0.0f, &r);
		hits += r.hit_count > 0;
		n++;
		i = (i + 1) % m.size();
	}
	counters(state, hits, n);
}
BENCHMARK(BM_Ray50)->Unit(benchmark::kMicrosecond);

void BM_PathFind500(benchmark::State &state)
{
	constexpr int W = 25, H = 20;
	std::deque<NavNode> store;
	PtrArray nodes;
	for (int z = 0; z < H; z++)
		for (int x = 0; x < W; x++) {
			NavNode &n = store.emplace_back();
			n.pos = {float(x) * 4.0f, 1.0f, float(z) * 4.0f};
			n.radius = n.radius_copy = 2.0f;
			n.height = 2.0f;
			nodes.add(&n);
		}
	auto at = [&](int x, int z) { return &store[size_t(z * W + x)]; };
	for (int z = 0; z < H; z++)
		for (int x = 0; x < W; x++) {
			if (x > 0)
				at(x, z)->links.add(at(x - 1, z));
			if (x + 1 < W)
				at(x, z)->links.add(at(x + 1, z));
			if (z > 0)
				at(x, z)->links.add(at(x, z - 1));
			if (z + 1 < H)
				at(x, z)->links.add(at(x, z + 1));
		}
	NavNode start;
	start.pos = start.target = {-1.0f, 1.0f, -1.0f};
	NavNode *path[NAV_PATH_NODES];
	NavRequest req;
	req.start = &start;
	req.start_hint1 = at(0, 0);
	req.goal = at(W - 1, H - 1);
	req.radius = 0.5f;
	req.height = 1.8f;
	req.path = path;
	for (auto _ : state)
		benchmark::DoNotOptimize(gsolid_path_find(&nodes, &req));
	state.counters["nodes"] = nodes.count;
	state.counters["path count"] = req.path_count;
	nodes.free();
}
BENCHMARK(BM_PathFind500)->Unit(benchmark::kMicrosecond);

} // namespace
