#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ksdk/math/box.h"
#include "ksdk/math/rand.h"
#include "tests/math/math_test_util.h"

TEST(Box, BuildGrowAndCorners)
{
	Vector3 mn, mx;
	math_box_from_points(&mn, &mx, {3, -1, 2}, {1, 4, 2});
	EXPECT_EQ(mn, (Vector3{1, -1, 2}));
	EXPECT_EQ(mx, (Vector3{3, 4, 2}));
	math_box_add_point(&mn, &mx, {0, 5, 2});
	EXPECT_EQ(mn, (Vector3{0, -1, 2}));
	EXPECT_EQ(mx, (Vector3{3, 5, 2}));
	math_box_union(&mn, &mx, {1, -3, 0}, {2, 0, 9});
	EXPECT_EQ(mn, (Vector3{0, -3, 0}));
	EXPECT_EQ(mx, (Vector3{3, 5, 9}));
	math_box_extend(&mn, &mx, {-1, 2, 0});
	EXPECT_EQ(mn, (Vector3{-1, -3, 0}));
	EXPECT_EQ(mx, (Vector3{3, 7, 9}));

	const Vector3 lo{0, 0, 0}, hi{1, 2, 3};
	const Vector3 expect[8] = {{1, 2, 0}, {1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {1, 2, 3}, {1, 0, 3}, {0, 0, 3}, {0, 2, 3}};
	for (int i = 0; i < 8; i++) {
		Vector3 c;
		math_box_corner(&c, i, lo, hi);
		EXPECT_EQ(c, expect[i]) << i;
	}
	Vector3 c{7, 7, 7};
	math_box_corner(&c, 8, lo, hi);
	math_box_corner(&c, -1, lo, hi);
	EXPECT_EQ(c, (Vector3{7, 7, 7}));
}

// The nearest and farthest corners minimise and maximise dot(corner, normal); a
// zero component counts as not positive.
TEST(Box, CornersForNormal)
{
	const Vector3 lo{-1, -2, -3}, hi{4, 5, 6};
	for (int sx = -1; sx <= 1; sx += 2)
		for (int sy = -1; sy <= 1; sy += 2)
			for (int sz = -1; sz <= 1; sz += 2) {
				Vector3 n{(float)sx, 0.5f * sy, 0.25f * sz};
				int near_i, far_i;
				math_box_corners_for_normal(n, &near_i, &far_i);
				float lo_d = 1e30f, hi_d = -1e30f;
				for (int i = 0; i < 8; i++) {
					Vector3 c = math_box_corner_of(i, lo, hi);
					lo_d = std::fmin(lo_d, c.dot(n));
					hi_d = std::fmax(hi_d, c.dot(n));
				}
				Vector3 cn = math_box_corner_of(near_i, lo, hi);
				Vector3 cf = math_box_corner_of(far_i, lo, hi);
				EXPECT_EQ(cn.dot(n), lo_d) << n;
				EXPECT_EQ(cf.dot(n), hi_d) << n;
			}
	int near_i, far_i;
	math_box_corners_for_normal({0, 0, 1}, &near_i, &far_i);
	EXPECT_EQ(near_i, 0);
	EXPECT_EQ(far_i, 6);
}

TEST(Box, StraddlesPlane)
{
	const Vector3 lo{0, 0, 0}, hi{2, 2, 2};
	struct Case {
		Vector3 n, point;
		bool straddles;
	} cases[] = {
	    {{0, 1, 0}, {0, 1, 0}, true},
	    {{0, 1, 0}, {0, 2, 0}, true},   // farthest corner exactly on the plane
	    {{0, 1, 0}, {0, 0, 0}, true},   // nearest corner on the plane: go on to the farthest
	    {{0, 1, 0}, {0, -0.1f, 0}, false}, // wholly in front
	    {{0, 1, 0}, {0, 2.1f, 0}, false},  // wholly behind
	    {{0, -1, 0}, {0, 2, 0}, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(math_box_straddles_plane(lo, hi, Plane(c.n, c.point)), c.straddles) << c.n << c.point;
}

TEST(Box, TransformBoundsTheCorners)
{
	os_srand(17);
	for (int k = 0; k < 50; k++) {
		Matrix3 m((os_rand() % 628) / 100.0f, (os_rand() % 628) / 100.0f, (os_rand() % 628) / 100.0f);
		Vector3 t{1, -2, 3}, lo{-1, 0, 2}, hi{2, 1, 5}, omin, omax;
		math_box_transform(m, t, lo, hi, &omin, &omax);
		Vector3 emin{1e30f, 1e30f, 1e30f}, emax{-1e30f, -1e30f, -1e30f};
		for (int i = 0; i < 8; i++) {
			Vector3 p = math_box_corner_of(i, lo, hi).rotated(m) + t;
			for (int a = 0; a < 3; a++) {
				emin[a] = std::fmin(emin[a], p[a]);
				emax[a] = std::fmax(emax[a], p[a]);
			}
		}
		ASSERT_TRUE(vec_near(omin, emin, 1e-5f));
		ASSERT_TRUE(vec_near(omax, emax, 1e-5f));
	}
}

TEST(Box, PointPlaneSide)
{
	Plane p({0, 0, 1}, {0, 0, 1});
	EXPECT_EQ(math_point_plane_side(p, {0, 0, 2}, 0), PLANE_SIDE_FRONT);
	EXPECT_EQ(math_point_plane_side(p, {0, 0, 0}, 0), PLANE_SIDE_BEHIND);
	EXPECT_EQ(math_point_plane_side(p, {0, 0, 1.00005f}, 0), PLANE_SIDE_ON);
	EXPECT_EQ(math_point_plane_side(p, {0, 0, 2}, 1), PLANE_SIDE_ON);
	EXPECT_EQ(math_point_plane_side(p, {0, 0, 2}, 1.5f), PLANE_SIDE_BEHIND);
}

namespace {

// The unit square (0..1, 0..1) at z = 0.
const Vector3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Keeps x <= v: the plane's normal points to +x.
Plane keep_x_below(float v)
{
	return Plane({1, 0, 0}, {v, 0, 0});
}

} // namespace

TEST(Box, ClipPolygonByOnePlane)
{
	Vector3 out[8];
	EXPECT_EQ(math_clip_polygon_plane(4, square, out, keep_x_below(0.5f)), 4);
	const Vector3 half[4] = {{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {0, 1, 0}};
	for (int i = 0; i < 4; i++)
		EXPECT_VEC_NEAR(out[i], half[i], 1e-7f);

	// A diagonal cut adds a point: five out of four.
	EXPECT_EQ(math_clip_polygon_plane(4, square, out, Plane((Vector3{1, 1, 0}).normalized(), {0.75f, 0.75f, 0})), 5);
	EXPECT_EQ(math_clip_polygon_plane(4, square, out, keep_x_below(2)), 4);
	EXPECT_EQ(out[2], square[2]);
	EXPECT_EQ(math_clip_polygon_plane(4, square, out, keep_x_below(-1)), 0);
	// A vertex within 0.0001 in front counts as on the plane and stays.
	EXPECT_EQ(math_clip_polygon_plane(4, square, out, keep_x_below(0.99995f)), 4);
	EXPECT_EQ(out[1], square[1]);
}

TEST(Box, ClipPolygonByPlaneSet)
{
	Vector3 out[CLIP_PLANES_MAX_POINTS];
	// Clip to the box 0.25 .. 0.75 in x and y.
	const Plane planes[4] = {keep_x_below(0.75f), Plane({-1, 0, 0}, {0.25f, 0, 0}), Plane({0, 1, 0}, {0, 0.75f, 0}),
				 Plane({0, -1, 0}, {0, 0.25f, 0})};
	int n = math_clip_polygon_planes(4, square, out, planes, 4);
	ASSERT_EQ(n, 4);
	for (int i = 0; i < n; i++) {
		EXPECT_GE(out[i].x, 0.25f - 1e-6f);
		EXPECT_LE(out[i].x, 0.75f + 1e-6f);
		EXPECT_GE(out[i].y, 0.25f - 1e-6f);
		EXPECT_LE(out[i].y, 0.75f + 1e-6f);
	}
	// An odd number of planes leaves the result in the scratch; it is copied back.
	n = math_clip_polygon_planes(4, square, out, planes, 3);
	ASSERT_EQ(n, 4);
	EXPECT_VEC_NEAR(out[0], (Vector3{0.25f, 0, 0}), 1e-6f);
	EXPECT_EQ(math_clip_polygon_planes(4, square, out, planes, 0), 4);
	EXPECT_EQ(out[3], square[3]);
	const Plane away[2] = {keep_x_below(0.5f), Plane({-1, 0, 0}, {0.6f, 0, 0})};
	EXPECT_EQ(math_clip_polygon_planes(4, square, out, away, 2), 0);

	// 32 input points are refused.
	std::vector<Vector3> big(32);
	for (int i = 0; i < 32; i++)
		big[i] = {std::cos(i * 6.2831853f / 32), std::sin(i * 6.2831853f / 32), 0};
	EXPECT_EQ(math_clip_polygon_planes(32, big.data(), out, planes, 1), 0);
	// A 31-gon whose corners are cut by many planes would grow past 32 points:
	// refused rather than written past the scratch.
	std::vector<Plane> cuts;
	for (int i = 0; i < 12; i++) {
		float a = i * 6.2831853f / 31;
		Vector3 n{std::cos(a), std::sin(a), 0};
		cuts.push_back(Plane(n, n * 0.99f));
	}
	for (int i = 0; i < 31; i++)
		big[i] = {std::cos(i * 6.2831853f / 31), std::sin(i * 6.2831853f / 31), 0};
	EXPECT_EQ(math_clip_polygon_planes(31, big.data(), out, cuts.data(), (int)cuts.size()), 0);
	EXPECT_EQ(math_clip_polygon_planes(31, big.data(), out, cuts.data(), 1), 32);
}

namespace {

const Vector2 sq2[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
const Vector2 sq2_cw[4] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};

} // namespace

TEST(Box, ClipPolygon2d)
{
	Vector2 out[31];
	const Vector2 *result = nullptr;
	// A polygon inside the clip outline comes back untouched, as itself.
	const Vector2 inner[3] = {{1, 1}, {3, 1}, {2, 3}};
	EXPECT_EQ(math_clip_polygon_2d(4, sq2, 3, inner, out, &result), 3);
	EXPECT_EQ(result, inner);
	EXPECT_EQ(math_clip_polygon_2d(4, sq2_cw, 3, inner, out, &result), 3);
	EXPECT_EQ(result, inner);

	// A square overlapping the corner: cut to the overlap, in out, either winding.
	const Vector2 corner[4] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
	for (const Vector2 *clip : {sq2, sq2_cw}) {
		int n = math_clip_polygon_2d(4, clip, 4, corner, out, &result);
		ASSERT_EQ(n, 4);
		EXPECT_EQ(result, out);
		float area = 0;
		for (int i = 0; i < n; i++) {
			const Vector2 &a = out[i], &b = out[(i + 1) % n];
			EXPECT_GE(a.x, 2 - 1e-5f);
			EXPECT_LE(a.x, 4 + 1e-5f);
			EXPECT_GE(a.y, 2 - 1e-5f);
			EXPECT_LE(a.y, 4 + 1e-5f);
			area += a.x * b.y - b.x * a.y;
		}
		EXPECT_NEAR(std::fabs(area) / 2, 4.0f, 1e-4f);
	}

	// Wholly outside.
	const Vector2 far[3] = {{10, 10}, {12, 10}, {11, 12}};
	EXPECT_EQ(math_clip_polygon_2d(4, sq2, 3, far, out, &result), 0);

	// A degenerate first clip edge skips the winding check, so a clip outline wound
	// the other way then keeps nothing.
	const Vector2 degenerate_cw[5] = {{0, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}};
	EXPECT_EQ(math_clip_polygon_2d(5, degenerate_cw, 3, inner, out, &result), 0);
	const Vector2 degenerate_ccw[5] = {{0, 0}, {0, 0}, {4, 0}, {4, 4}, {0, 4}};
	EXPECT_EQ(math_clip_polygon_2d(5, degenerate_ccw, 3, inner, out, &result), 3);

	// Too many input points, or a clip outline without area, are refused.
	Vector2 many[32];
	for (int i = 0; i < 32; i++)
		many[i] = {2 + std::cos(i * 0.19634954f), 2 + std::sin(i * 0.19634954f)};
	EXPECT_EQ(math_clip_polygon_2d(4, sq2, 32, many, out, &result), 0);
	EXPECT_EQ(math_clip_polygon_2d(4, sq2, 31, many, out, &result), 31);
	EXPECT_EQ(math_clip_polygon_2d(2, sq2, 3, inner, out, &result), 0);
}
