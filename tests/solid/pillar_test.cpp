// Two craters cut a pillar loose from a generated level: one piece comes away
// with the pillar's matter.
#include <gtest/gtest.h>

#include "g_solid/delvex.h"
#include "g_solid/gsolid_piece.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "tests/support/carve_check.h"
#include "tests/support/test_level.h"

TEST(Pillar, TwoCratersCutItLoose)
{
	struct PagesFreed {
		~PagesFreed() { lightmap_free_all(); }
	} pages;
	auto lv = make_test_level({.cells = 6, .height = 16.0f, .liquid = false, .pillar = true});
	ASSERT_TRUE(lv->pillar_room);
	EXPECT_EQ(gsolid_find_pieces(lv->solid()), 0);

	GSolid *shape = gsolid_make_shape("Holey01.k3d");
	ASSERT_TRUE(shape);
	const Vector3 lo = lv->pillar_lo, hi = lv->pillar_hi, mid = (lo + hi) * 0.5f;
	const Matrix3 turn(0.4f, 0.1f, 0.9f);
	// Craters 2 units above the foot and below the top, each wider than the pillar.
	for (float y : {lo.y + 2.0f, hi.y - 2.0f}) {
		const Vector3 at{mid.x, y, mid.z};
		gbool_run(lv->solid(), shape, 3, &at, &turn, nullptr, 0, 16.0f, nullptr, nullptr, nullptr);
		if (y < mid.y) {
			EXPECT_EQ(gsolid_find_pieces(lv->solid()), 0) << "one crater leaves the pillar standing";
		}
	}
	ASSERT_EQ(gsolid_find_pieces(lv->solid()), 1);
	GSolid *piece = gsolid_copy_piece(lv->solid(), 0);
	EXPECT_EQ(carve_check_closed(piece), "");
	EXPECT_EQ(gsolid_find_pieces(lv->solid()), 0);
	Vector3 centre;
	gsolid_piece_center(piece, &centre);
	EXPECT_NEAR(centre.x, mid.x, 0.5f);
	EXPECT_NEAR(centre.z, mid.z, 0.5f);
	EXPECT_NEAR(centre.y, mid.y, 2.0f);
	// The piece's faces face away from its matter.
	const double volume = -carve_open_volume(piece);
	EXPECT_GT(volume, 0.25 * (hi - lo).x * (hi - lo).y * (hi - lo).z);
	Vector3 com;
	Matrix3 inv;
	// The pillar is thinner than a quarter of its height, so the grid's columns
	// (at half and one and a half cells from the centre) all pass beside it: the
	// estimate falls back to half the box's volume, near the true one, and an
	// inertia of zeros, left as it is (the body then does not turn).
	const Vector3 e = piece->box_max - piece->box_min;
	EXPECT_FLOAT_EQ(gsolid_calc_mass_properties(piece, &com, &inv, 1.0f), e.x * e.y * e.z * 0.5f);
	EXPECT_NEAR(e.x * e.y * e.z * 0.5f, volume, 0.3 * volume);
	for (const Vector3 &row : {inv.rvec, inv.uvec, inv.fvec})
		EXPECT_EQ(row, (Vector3{0, 0, 0}));
	delete piece;
	gsolid_delete(shape, 1);
}
