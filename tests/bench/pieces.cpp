// Detached pieces and mass, per call:
// FindPieces: gsolid_find_pieces over a generated level of about 20,000 faces
//   with one loose lump (one piece found each time).
// MassEstimate: gsolid_calc_mass_properties of a box piece of 486 faces.
// CopiesAfterCrater: what a frame does once two craters have cut the pillar of
//   that level loose: gsolid_find_pieces, gsolid_copy_piece and
//   gsolid_piece_center (level building and carving untimed).
// CopyAcrossRooms: the same three calls for a lump of 96 faces in that level
//   whose faces lie half in one room and half in the next, so that the copy
//   leaves 48 portal faces with their reversed twins.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "g_solid/delvex.h"
#include "g_solid/gsolid_piece.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "tests/support/test_level.h"

namespace {

void BM_FindPieces(benchmark::State &state)
{
	// Built per run, not kept: the copies' benchmark builds its own level of
	// this size and the face pool holds only one.
	std::unique_ptr<TestLevel> lv = [] {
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

// The timed part of a frame that finds the one piece of the level, copies it
// out and centres it; the level and the copy are freed untimed.
bool find_copy_and_centre(benchmark::State &state, std::unique_ptr<TestLevel> lv, int *piece_faces, const char *failure)
{
	if (gsolid_find_pieces(lv->solid()) != 1) {
		state.SkipWithError(failure);
		return false;
	}
	GSolid *piece = gsolid_copy_piece(lv->solid(), 0);
	Vector3 centre;
	gsolid_piece_center(piece, &centre);
	state.PauseTiming();
	*piece_faces = piece->faces.count;
	delete piece;
	lv.reset();
	lightmap_free_all();
	state.ResumeTiming();
	return true;
}

void BM_CopiesAfterCrater(benchmark::State &state)
{
	GSolid *shape = gsolid_make_shape("Holey01.k3d");
	int faces = 0, piece_faces = 0;
	for (auto _ : state) {
		state.PauseTiming();
		auto lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30, .pillar = true});
		const Vector3 mid = (lv->pillar_lo + lv->pillar_hi) * 0.5f;
		const Matrix3 turn(0.4f, 0.1f, 0.9f);
		for (float y : {lv->pillar_lo.y + 2.0f, lv->pillar_hi.y - 2.0f}) {
			const Vector3 at{mid.x, y, mid.z};
			gbool_run(lv->solid(), shape, 3, &at, &turn, nullptr, 0, 8.0f, nullptr, nullptr, nullptr);
		}
		faces = lv->face_count();
		state.ResumeTiming();
		if (!find_copy_and_centre(state, std::move(lv), &piece_faces, "the craters did not cut the pillar loose"))
			break;
	}
	gsolid_delete(shape, 1);
	state.counters["faces"] = faces;
	state.counters["piece_faces"] = piece_faces;
}
BENCHMARK(BM_CopiesAfterCrater)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_CopyAcrossRooms(benchmark::State &state)
{
	int faces = 0, piece_faces = 0;
	for (auto _ : state) {
		state.PauseTiming();
		auto lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30});
		// A box of 4 x 4 quads a side facing away from its matter: the sides at
		// its lower x, y and z in the second room, the others in the first.
		const Vector3 lo{14, 2, 4}, hi{18, 6, 8}, mid = (lo + hi) * 0.5f;
		constexpr int n = 4;
		for (int axis = 0; axis < 3; axis++) {
			const int a = (axis + 1) % 3, b = (axis + 2) % 3;
			for (int side = 0; side < 2; side++) {
				Vector3 out = mid;
				out[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
				for (int i = 0; i < n; i++)
					for (int j = 0; j < n; j++)
						lv->sb.add_quad(side ? lv->rooms[0] : lv->rooms[1], axis, side ? hi[axis] : lo[axis],
								lo[a] + (hi[a] - lo[a]) * float(i) / n, lo[a] + (hi[a] - lo[a]) * float(i + 1) / n,
								lo[b] + (hi[b] - lo[b]) * float(j) / n, lo[b] + (hi[b] - lo[b]) * float(j + 1) / n,
								out, 1);
			}
		}
		faces = lv->face_count();
		state.ResumeTiming();
		if (!find_copy_and_centre(state, std::move(lv), &piece_faces, "the lump was not found as a piece"))
			break;
	}
	state.counters["faces"] = faces;
	state.counters["piece_faces"] = piece_faces;
}
BENCHMARK(BM_CopyAcrossRooms)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace
