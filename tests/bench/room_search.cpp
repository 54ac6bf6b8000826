// The room of a point on a generated level of about 20,000 faces in ten rooms
// (tests/support/test_level.h: walls of 14 x 14, 14 x 30 and 30 x 14 quads), per call:
// FindRoomContaining: the full search by a ray upwards over every room's tree,
//   from points spread over the rooms.
// FindRoomHinted: gsolid_find_room with the thing's room as the hint for a short
//   move (0.25 units) that crosses no face: the segment test over the trees and
//   the hint kept.
// FindRoomHintedCrossing: the same for a move through a portal, which pays for
//   the full search as well.
// Counters: faces and tree nodes of the level.
#include <benchmark/benchmark.h>

#include <vector>

#include "g_solid/gpool.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "tests/support/test_level.h"

namespace {

TestLevel &level()
{
	static std::unique_ptr<TestLevel> lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30});
	return *lv;
}

std::vector<Vector3> points()
{
	TestLevel &lv = level();
	std::vector<Vector3> out;
	for (int i = 0; i < 256; i++) {
		const int room = i % lv.spec.rooms;
		const float fx = 0.05f + 0.9f * float((i * 37) % 101) / 101.0f;
		const float fy = 0.05f + 0.9f * float((i * 53) % 97) / 97.0f;
		const float fz = 0.05f + 0.9f * float((i * 71) % 89) / 89.0f;
		out.push_back({(float(room) + fx) * lv.spec.length, fy * lv.spec.height, fz * lv.spec.width});
	}
	return out;
}

void counters(benchmark::State &state)
{
	state.counters["faces"] = level().face_count();
	state.counters["nodes"] = bbox_pool().in_use();
}

void BM_FindRoomContaining(benchmark::State &state)
{
	const std::vector<Vector3> p = points();
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(gsolid_find_room_containing(level().solid(), p[i]));
		i = (i + 1) % p.size();
	}
	counters(state);
}
BENCHMARK(BM_FindRoomContaining)->Unit(benchmark::kMicrosecond);

void BM_FindRoomHinted(benchmark::State &state)
{
	const std::vector<Vector3> p = points();
	std::vector<Room *> rooms;
	for (const Vector3 &q : p)
		rooms.push_back(gsolid_find_room_containing(level().solid(), q));
	const Vector3 step{0.15f, 0.1f, -0.16f};
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(gsolid_find_room(level().solid(), rooms[i], p[i], p[i] + step));
		i = (i + 1) % p.size();
	}
	counters(state);
}
BENCHMARK(BM_FindRoomHinted)->Unit(benchmark::kMicrosecond);

void BM_FindRoomHintedCrossing(benchmark::State &state)
{
	TestLevel &lv = level();
	const float x = lv.spec.length;
	const Vector3 a{x - 0.1f, lv.spec.height * 0.45f, lv.spec.width * 0.45f}, b = a + Vector3{0.2f, 0, 0};
	for (auto _ : state)
		benchmark::DoNotOptimize(gsolid_find_room(lv.solid(), lv.rooms[0], a, b));
	counters(state);
}
BENCHMARK(BM_FindRoomHintedCrossing)->Unit(benchmark::kMicrosecond);

} // namespace
