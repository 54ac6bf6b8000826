// Detached pieces and mass, per call:
// FindPieces: gsolid_find_pieces over a generated level of about 20,000 faces
//   with one loose lump (one piece found each time).
// MassEstimate: gsolid_calc_mass_properties of a box piece of 486 faces.
#include <benchmark/benchmark.h>

#include <memory>

#include "g_solid/gsolid_piece.h"
#include "tests/support/test_level.h"

namespace {

void BM_FindPieces(benchmark::State &state)
{
	static std::unique_ptr<TestLevel> lv = [] {
		auto l = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30});
		test_level_detail::box(*l, l->rooms[0], {2, 2, 2}, {4, 4, 4}, true, false, 0x100, 1);
		return l;
	}();
	int pieces = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(pieces = gsolid_find_pieces(&lv->sb.solid));
	state.counters["faces"] = double(lv->sb.solid.faces.count);
	state.counters["pieces"] = pieces;
}
BENCHMARK(BM_FindPieces)->Unit(benchmark::kMicrosecond);

void BM_MassEstimate(benchmark::State &state)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	// A 9 x 9 grid of quads on each side of a cube of side 4 centred on the
	// origin, facing away from it.
	constexpr int n = 9;
	const float step = 4.0f / n;
	for (int axis = 0; axis < 3; axis++) {
		for (int side = 0; side < 2; side++) {
			Vector3 out{0, 0, 0};
			out[axis] = side ? 3.0f : -3.0f;
			for (int i = 0; i < n; i++)
				for (int j = 0; j < n; j++)
					sb.add_quad(room, axis, side ? 2.0f : -2.0f, -2 + i * step, -2 + (i + 1) * step,
						    -2 + j * step, -2 + (j + 1) * step, out, 1);
		}
	}
	sb.finish();
	Vector3 com;
	Matrix3 inv;
	float mass = 0.0f;
	for (auto _ : state)
		benchmark::DoNotOptimize(mass = gsolid_calc_mass_properties(&sb.solid, &com, &inv, 1.0f));
	state.counters["faces"] = double(sb.solid.faces.count);
	state.counters["mass"] = mass;
}
BENCHMARK(BM_MassEstimate)->Unit(benchmark::kMicrosecond);

} // namespace
