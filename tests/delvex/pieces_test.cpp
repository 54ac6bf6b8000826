// The piece search after a crater looks only near the crater and finds what a
// search of the whole level finds: nothing for a crater that cuts nothing
// loose, the pillar for the crater that cuts through it the second time.
#include <gtest/gtest.h>

#include <algorithm>

#include "g_solid/delvex.h"
#include "g_solid/gsolid_piece.h"
#include "tests/delvex/delvex_fixture.h"

namespace {

struct Found {
	int near = -1, whole = -1, looked_at = -1;
};

// Runs the crater through the game's steps up to its piece search; there the
// search near the crater and the whole-level one are compared, then the
// game's own steps finish the crater.
Found carve(const Vector3 &at, float radius, int room)
{
	DelvexEvent ev;
	ev.shape = 0;
	ev.room = room;
	ev.flags = DELVEX_NO_BLAST_MARK;
	ev.position = at;
	ev.orientation = Matrix3(0.4f, 0.1f, 0.9f);
	ev.direction = {0, 1, 0};
	ev.scale = radius / delvex_shape_get(0)->bsphere_radius;
	delvex_start_event(ev);
	while (delvex_stage() != 2 && delvex_do_carve()) {
	}
	Found found;
	GSolid *level = level_globals.solid;
	const int from = gbool_first_new_vertex(level);
	EXPECT_GE(from, 0);
	const int first = std::clamp(from, 0, level->vertices.count);
	found.near = gsolid_find_pieces_near(level, reinterpret_cast<GVertex *const *>(level->vertices.data) + first,
					     level->vertices.count - first);
	found.looked_at = gsolid_pieces_faces_looked_at();
	found.whole = gsolid_find_pieces(level);
	while (delvex_do_carve()) {
	}
	return found;
}

} // namespace

TEST(CraterPieces, ThePillarComesLooseAtTheSecondCraterAndTheSearchStaysNear)
{
	auto lv = delvex_test_level_load({.cells = 6, .height = 16.0f, .liquid = false, .pillar = true});
	ASSERT_TRUE(lv->pillar_room);
	const Vector3 lo = lv->pillar_lo, hi = lv->pillar_hi, mid = (lo + hi) * 0.5f;
	const int faces = lv->face_count();
	const Found wall = carve({mid.x, 8.0f, 0.0f}, 2.0f, 1);
	EXPECT_EQ(wall.near, 0);
	EXPECT_EQ(wall.whole, 0);
	// Craters a quarter and three quarters up the 16-unit pillar, wider than it
	// and clear of the floor, the ceiling and the walls.
	const Found first = carve({mid.x, 4.0f, mid.z}, 2.8f, 1);
	EXPECT_EQ(first.near, 0) << "one crater leaves the pillar standing";
	EXPECT_EQ(first.whole, 0);
	EXPECT_LT(first.looked_at, faces / 2) << "the search walked the level";
	// Faces of the pillar across its middle, between the two craters.
	auto middle_faces = [&] {
		int n = 0;
		for (const GFace *f = level_globals.solid->faces.head; f; f = f->solid_next)
			n += f->box_min.x >= lo.x - 0.01f && f->box_max.x <= hi.x + 0.01f && f->box_min.z >= lo.z - 0.01f &&
			     f->box_max.z <= hi.z + 0.01f && f->box_min.y < 8.0f && f->box_max.y > 8.0f;
		return n;
	};
	EXPECT_GT(middle_faces(), 0);
	const Found second = carve({mid.x, 12.0f, mid.z}, 2.8f, 1);
	EXPECT_EQ(second.near, 1);
	EXPECT_EQ(second.whole, 1);
	// The game's own step took the pillar's middle out of the level.
	EXPECT_EQ(middle_faces(), 0);
	EXPECT_EQ(gsolid_find_pieces(level_globals.solid), 0);
	// A crater on the pillar's stump, which stays joined to the floor.
	const Found stump = carve({mid.x, lo.y + 3.0f, mid.z}, 1.2f, 1);
	EXPECT_EQ(stump.near, 0);
	EXPECT_EQ(stump.whole, 0);
	delvex_test_level_unload(lv);
}

TEST(CraterPieces, CratersOnALargeLevelCutNothingLooseAndLookOnlyNearby)
{
	auto lv = delvex_test_level_load({.rooms = 10, .cells = 14, .cells_x = 30, .liquid = false});
	const float radius = 1.8f;
	int walked_max = 0;
	for (int room = 0; room < 10; room++)
		for (const Vector3 &p : {Vector3{16.0f * float(room) + 3.0f, 0.0f, 2.5f},
					 Vector3{16.0f * float(room) + 6.0f, 4.0f, 12.0f}}) {
			const Found f = carve(p, radius, room);
			EXPECT_EQ(f.near, 0) << "room " << room;
			EXPECT_EQ(f.whole, 0) << "room " << room;
			if (room > 0)
				walked_max = std::max(walked_max, f.looked_at);
		}
	// After the first crater every search stays near its crater.
	EXPECT_GT(walked_max, 0);
	EXPECT_LT(walked_max, lv->face_count() / 10);
	delvex_test_level_unload(lv);
}
