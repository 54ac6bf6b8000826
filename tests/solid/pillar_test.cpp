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
	// The estimate samples a 4 x 4 x 4 grid of the piece's box: near, not exact.
	EXPECT_NEAR(gsolid_calc_mass_properties(piece, &com, &inv, 1.0f), volume, 0.3 * volume);
	delete piece;
	gsolid_delete(shape, 1);
}
