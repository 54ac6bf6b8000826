/*
 * Covers the random generator, vectors, planes and small scalar helpers. Expectations are exact
 * where the arithmetic is exact or where the result is a fixed fallback, and use a tolerance after
 * roots or trigonometry. Tables of cases record tie-breaking and special values that callers can
 * come to depend on. Tests of random directions check properties over many seeded draws, and one
 * also fixes the order of drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "ksdk/math/rand.h"
#include "ksdk/math/vector.h"
#include "tests/math/math_test_util.h"

// The vector and matrix types are copied whole into files and packets.
static_assert(std::is_trivial_v<Vector3> && std::is_aggregate_v<Vector3> && sizeof(Vector3) == 12);
static_assert(std::is_trivial_v<Vector2> && sizeof(Vector2) == 8);
static_assert(std::is_trivially_copyable_v<Plane> && sizeof(Plane) == 16);

TEST(Rand, SeededSequenceIsTheClassicRuntimeOne)
{
	// The sequence is global and restarts with each seed. The first value, 41, is also built into
	// the expected results for random delays and random directions.
	os_srand(1);
	const int expect[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
	for (int v : expect)
		EXPECT_EQ(os_rand(), v);
	os_srand(12345);
	int first = os_rand();
	os_srand(12345);
	EXPECT_EQ(os_rand(), first);
	for (int i = 0; i < 100000; i++) {
		int v = os_rand();
		ASSERT_GE(v, 0);
		ASSERT_LE(v, OS_RAND_MAX);
	}
}

TEST(Vector3, ConstructionAndArithmetic)
{
	Vector3 a{1.0f, 2.0f, 3.0f};
	Vector3 b = {4.0f, -5.0f, 6.0f};
	EXPECT_EQ(a + b, (Vector3{5.0f, -3.0f, 9.0f}));
	EXPECT_EQ(a - b, (Vector3{-3.0f, 7.0f, -3.0f}));
	EXPECT_EQ(-a, (Vector3{-1.0f, -2.0f, -3.0f}));
	EXPECT_EQ(a * 2.0f, vec_scalar_times(2.0f, a));
	EXPECT_FLOAT_EQ(a.dot(b), 12.0f);
	EXPECT_FLOAT_EQ(a.dot_xyz(4.0f, -5.0f, 6.0f), 12.0f);
	EXPECT_EQ((Vector3{1, 0, 0}).cross((Vector3{0, 1, 0})), (Vector3{0, 0, 1}));
	// The products work out as (27, 6, -13).
	EXPECT_EQ(a.cross(b), (Vector3{2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4}));
	EXPECT_EQ(a[0], 1.0f);
	EXPECT_EQ(a[1], 2.0f);
	EXPECT_EQ(a[2], 3.0f);
	a[1] = 7.0f;
	EXPECT_EQ(a.y, 7.0f);
	a.set(5.0f, 10.0f, 20.0f);
	// In-place division multiplies by one reciprocal; the operator divides.
	Vector3 c = a;
	// Multiplying by a rounded reciprocal can differ from dividing in the last bit, so the two
	// forms are each compared with their own formula.
	c /= 3.0f;
	EXPECT_EQ(c, a * (1.0f / 3.0f));
	EXPECT_EQ(a / 3.0f, (Vector3{5.0f / 3.0f, 10.0f / 3.0f, 20.0f / 3.0f}));
	a.zero();
	EXPECT_TRUE(a.is_zero());
}

TEST(Vector3, ComparisonsAreExact)
{
	EXPECT_FALSE((Vector3{0.0f, 0.0f, 1e-30f}).is_zero());
	EXPECT_TRUE((Vector3{-0.0f, 0.0f, -0.0f}).is_zero());
	// Negative zero compares equal to zero, while the 1e-30 below counts as a difference: no
	// tolerance is applied.
	EXPECT_EQ((Vector3{-0.0f, 0.0f, 0.0f}), (Vector3{0.0f, 0.0f, 0.0f}));
	EXPECT_NE((Vector3{1.0f, 0.0f, 0.0f}), (Vector3{1.0f, 0.0f, 1e-30f}));
}

TEST(Vector3, LengthsAndApproximateLength)
{
	EXPECT_FLOAT_EQ((Vector3{3, 4, 12}).length(), 13.0f);
	EXPECT_FLOAT_EQ((Vector3{3, 4, 12}).length_squared(), 169.0f);
	EXPECT_FLOAT_EQ(vec_dist((Vector3{1, 1, 1}), (Vector3{4, 5, 13})), 13.0f);
	EXPECT_FLOAT_EQ(vec_dist_squared((Vector3{1, 1, 1}), (Vector3{4, 5, 13})), 169.0f);
	// The expected values fit the largest absolute component plus 3/8 of the middle one and 3/16
	// of the smallest. For (3, 4, 12) that is 12 + 1.5 + 0.5625 = 14.0625, where the true length
	// is 13. Sign and order of the components make no difference.
	struct Case {
		Vector3 v;
		float approx;
	} cases[] = {
	    {{1, 1, 1}, 1.5625f},    {{3, 4, 12}, 14.0625f},  {{-12, 3, -4}, 14.0625f}, {{4, -12, 3}, 14.0625f},
	    {{0, -7, 0}, 7.0f},      {{0, 0, 2.5f}, 2.5f},    {{0, 0, 0}, 0.0f},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.v.length_approx(), c.approx) << c.v;
	EXPECT_EQ(vec_dist_approx((Vector3{1, 1, 1}), (Vector3{4, 5, 13})), 14.0625f);
}

TEST(Vector3, NormaliseAndTheZeroVector)
{
	Vector3 v{0, 3, 4};
	// The return value is the length before normalising.
	EXPECT_FLOAT_EQ(v.normalize_len(), 5.0f);
	EXPECT_VEC_NEAR(v, (Vector3{0, 0.6f, 0.8f}), 1e-7f);
	EXPECT_VEC_NEAR((Vector3{0, 0, -2}).normalized(), (Vector3{0, 0, -1}), 0.0f);

	Vector3 z{0, 0, 0};
	z.normalize_safe();
	EXPECT_EQ(z, (Vector3{1, 0, 0}));
	z = {0, 0, 0};
	// A zero vector becomes the x axis and the reported length is 1, not 0, so the return value
	// cannot be used to detect a zero input.
	EXPECT_EQ(z.normalize_safe_len(), 1.0f);
	EXPECT_EQ(z, (Vector3{1, 0, 0}));
	EXPECT_EQ(vec_zero.normalized_safe(), (Vector3{1, 0, 0}));
	Vector3 s{0, -2, 0};
	EXPECT_EQ(s.normalize_safe_len(), 2.0f);
	EXPECT_EQ(s, (Vector3{0, -1, 0}));

	Vector2 v2{0, 0};
	EXPECT_EQ(v2.normalize_safe(), 1.0f);
	EXPECT_EQ(v2.x, 1.0f);
	EXPECT_EQ(v2.y, 0.0f);
	v2 = {3, -4};
	EXPECT_EQ(v2.normalize_safe(), 5.0f);
	EXPECT_FLOAT_EQ(v2.x, 0.6f);
	EXPECT_FLOAT_EQ(v2.y, -0.8f);
	EXPECT_EQ(vec2_zero.length(), 0.0f);

	Vector3 out;
	// The delta is the first point minus the second, (0, 0, 5), and the return value is its
	// length.
	EXPECT_FLOAT_EQ(vec_normalized_delta(&out, (Vector3{1, 2, 8}), (Vector3{1, 2, 3})), 5.0f);
	EXPECT_EQ(out, (Vector3{0, 0, 1}));
}

TEST(Vector3, DominantAxisTable)
{
	// On equal magnitudes the later axis wins: (1, 1, 0) gives y, and (1, 1, 1) and the zero
	// vector give z. The sign of the chosen component decides the order of u and v: +z gives 1, 0
	// and -z gives 0, 1, with zero treated as negative.
	struct Case {
		Vector3 n;
		int axis, u, v;
	} cases[] = {
	    {{0, -1, 0}, 1, 2, 0}, {{0, 1, 0}, 1, 0, 2},   {{1, 1, 0}, 1, 0, 2},   {{1, 1, 1}, 2, 1, 0},
	    {{5, 1, 2}, 0, 2, 1},  {{-5, 1, 2}, 0, 1, 2},  {{0, 0, 1}, 2, 1, 0},   {{0, 0, -1}, 2, 0, 1},
	    {{0, 0, 0}, 2, 0, 1},  {{-1, 1, 0}, 1, 0, 2},  {{1, -1, -1}, 2, 0, 1},
	};
	for (const Case &c : cases) {
		int axis = -1, u = -1, v = -1;
		Vector3::dominant_axis(c.n, &axis, &u, &v);
		EXPECT_EQ(axis, c.axis) << c.n;
		EXPECT_EQ(u, c.u) << c.n;
		EXPECT_EQ(v, c.v) << c.n;
	}
}

TEST(Vector3, RotationAboutAxisTurnsAgainstTheRightHand)
{
	Vector3 out;
	// A right-handed quarter turn about +z would take +x to +y; this one goes to -y.
	vec_rotate_about_axis(&out, (Vector3{1, 0, 0}), (float)M_PI_2, vec_zero, (Vector3{0, 0, 1}));
	EXPECT_VEC_NEAR(out, (Vector3{0, -1, 0}), 1e-6f);
	// About a line that does not pass through the origin, with an unnormalised axis.
	vec_rotate_about_axis(&out, (Vector3{11, 5, 3}), (float)M_PI_2, (Vector3{10, 5, 0}), (Vector3{0, 0, 7}));
	// Relative to the point on the line the input is (1, 0, 3). The turn makes it (0, -1, 3), and
	// adding (10, 5, 0) back gives (10, 4, 3).
	EXPECT_VEC_NEAR(out, (Vector3{10, 4, 3}), 1e-5f);
	// Vertical axes take the vertical branch of the frame.
	vec_rotate_about_axis(&out, (Vector3{1, 0, 0}), 0.3f, vec_zero, (Vector3{0, -2, 0}));

	// d' = d cos a + (d x n) sin a + n (n.d)(1 - cos a) for arbitrary axes.
	os_srand(7);
	for (int i = 0; i < 200; i++) {
		Vector3 n, d;
		n.set_random_dir();
		d.set_random_dir();
		d *= 3.0f;
		// Angles run from -3 up to just under 3, so both senses are tried.
		float a = (os_rand() / 32768.0f - 0.5f) * 6.0f;
		Vector3 expect = d * std::cos(a) + d.cross(n) * std::sin(a) + n * (n.dot(d) * (1.0f - std::cos(a)));
		vec_rotate_about_axis(&out, d, a, vec_zero, n);
		ASSERT_TRUE(vec_near(out, expect, 2e-5f)) << "axis " << n << " angle " << a;
	}
}

TEST(Vector3, GeometryHelpers)
{
	Vector3 out;
	vec_remove_component(&out, (Vector3{3, 4, 5}), (Vector3{0, 1, 0}));
	EXPECT_EQ(out, (Vector3{3, 0, 5}));
	// The plane passes through y = 2 with a vertical normal, so just y changes, from 4 to 2.
	vec_project_on_plane(&out, (Vector3{3, 4, 5}), (Vector3{0, 1, 0}), (Vector3{9, 2, 9}));
	EXPECT_EQ(out, (Vector3{3, 2, 5}));
	// Points that run anticlockwise as seen from the normal's side give +z here; swapping two of
	// them would flip it.
	vec_triangle_normal(&out, (Vector3{0, 0, 0}), (Vector3{1, 0, 0}), (Vector3{1, 1, 0}));
	EXPECT_EQ(out, (Vector3{0, 0, 1}));
	vec_triangle_normal(&out, (Vector3{1, 1, 1}), (Vector3{2, 2, 2}), (Vector3{3, 3, 3}));
	// Points on one line have no normal, and the result is the zero vector, not the x axis that
	// normalize_safe falls back to.
	EXPECT_TRUE(out.is_zero());
	// Out-parameters may be the input.
	Vector3 v{3, 4, 5};
	vec_remove_component(&v, v, (Vector3{1, 0, 0}));
	EXPECT_EQ(v, (Vector3{0, 4, 5}));
}

TEST(Vector3, RandomDirectionsAreUnitAndInTheirCone)
{
	os_srand(99);
	for (int i = 0; i < 500; i++) {
		Vector3 v;
		v.set_random_dir();
		ASSERT_NEAR(v.length(), 1.0f, 1e-5f);
		// The argument is the cosine of the cone's half angle, so 0.8 allows about 37 degrees from
		// +z.
		v.set_random_dir_cone(0.8f);
		ASSERT_NEAR(v.length(), 1.0f, 1e-5f);
		ASSERT_GE(v.z, 0.8f);
		Vector3 dir = (Vector3{1, -2, 0.5f}).normalized();
		vec_random_dir_cone(&v, dir, 0.9f);
		ASSERT_NEAR(v.length(), 1.0f, 1e-5f);
		// The cone about a given direction needs slack for rounding, unlike the test on z above.
		ASSERT_GE(v.dot(dir), 0.9f - 1e-5f);
	}
	// z is drawn first: the first draw of seed 1 is 41.
	os_srand(1);
	Vector3 v;
	v.set_random_dir();
	// 41 / 32768 * 2 is about 0.0025, so z is about -0.9975. Drawing another quantity before z
	// would break this.
	EXPECT_FLOAT_EQ(v.z, -1.0f + 41.0f / 32768.0f * 2.0f);
}

TEST(Plane, FromNormalAndPointAndFromPoints)
{
	Plane p((Vector3{0, 1, 0}), (Vector3{5, 2, 7}));
	// d is minus the dot product of the normal and the point, so a point's distance is normal . p
	// + d: 5 - 2 = 3 for the next check.
	EXPECT_EQ(p.d, -2.0f);
	EXPECT_EQ(p.distance((Vector3{0, 5, 0})), 3.0f);
	Vector3 out;
	p.project(&out, (Vector3{0, 5, 0}));
	EXPECT_EQ(out, (Vector3{0, 2, 0}));
	// point_on writes the plane's point nearest the origin and returns the pointer that it was
	// given.
	EXPECT_EQ(p.point_on(&out), &out);
	EXPECT_EQ(out, (Vector3{0, 2, 0}));

	Plane q;
	EXPECT_EQ(plane_from_points(&q, (Vector3{0, 0, 3}), (Vector3{1, 0, 3}), (Vector3{1, 1, 3})), &q);
	EXPECT_EQ(q.normal, (Vector3{0, 0, 1}));
	EXPECT_EQ(q.d, -3.0f);
	Plane copy = q;
	EXPECT_EQ(copy.distance((Vector3{0, 0, 1})), -2.0f);
}

TEST(Scalar, TiesNaNAndClamps)
{
	// Ties return the second argument: tell +0 and -0 apart by their sign.
	EXPECT_TRUE(std::signbit(math_min(0.0f, -0.0f)));
	EXPECT_FALSE(std::signbit(math_min(-0.0f, 0.0f)));
	EXPECT_TRUE(std::signbit(math_max(0.0f, -0.0f)));
	EXPECT_FALSE(std::signbit(math_max(-0.0f, 0.0f)));
	EXPECT_EQ(math_min(1.0f, 2.0f), 1.0f);
	EXPECT_EQ(math_max(1.0f, 2.0f), 2.0f);

	// NaN clamps to the lower bound, so a clamped value lies in the range even for bad input.
	struct Case {
		float x, expect;
	} cases[] = {{-5, 0}, {0, 0}, {3, 3}, {10, 10}, {11, 10}, {NAN, 0}, {INFINITY, 10}, {-INFINITY, 0}};
	for (const Case &c : cases) {
		float x = c.x;
		math_clamp(&x, 0.0f, 10.0f);
		EXPECT_EQ(x, c.expect) << c.x;
	}

	int i = 15;
	// The return value is the number before clamping; the clamped one is left in i.
	EXPECT_EQ(math_clamp_int(&i, 0, 10), 15);
	EXPECT_EQ(i, 10);
	i = -3;
	EXPECT_EQ(math_clamp_int(&i, 0, 10), -3);
	EXPECT_EQ(i, 0);
	EXPECT_EQ(math_min_int(4, -2), -2);
}

TEST(Scalar, FloatToByteAndBezierWeights)
{
	// Ties round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Values outside 0 to 255 wrap
	// to the low eight bits and do not clamp, so 256 gives 0 and -1 gives 255.
	struct Case {
		float f;
		int byte;
	} cases[] = {{0.0f, 0}, {1.4f, 1}, {1.6f, 2}, {2.5f, 2}, {3.5f, 4}, {254.7f, 255}, {256.0f, 0}, {-1.0f, 255}};
	for (const Case &c : cases)
		EXPECT_EQ(float_to_byte(c.f), c.byte) << c.f;

	EXPECT_EQ(bezier_weight3(0, 0.0f), 1.0f);
	EXPECT_EQ(bezier_weight3(3, 1.0f), 1.0f);
	// Weight 1 is 3t(1 - t)^2, which at 0.5 is 3 * 0.5 * 0.25 = 0.375. An index outside 0 to 3 has
	// weight 0.
	EXPECT_FLOAT_EQ(bezier_weight3(1, 0.5f), 0.375f);
	EXPECT_FLOAT_EQ(bezier_weight3(2, 0.25f), 3 * 0.0625f * 0.75f);
	EXPECT_EQ(bezier_weight3(4, 0.5f), 0.0f);
	EXPECT_EQ(bezier_weight3(-1, 0.5f), 0.0f);
	// 0.125 is exact in binary, so the loop reaches 1.0 itself. The four weights must sum to 1 or
	// a curve would drift off its control points.
	for (float t = 0.0f; t <= 1.0f; t += 0.125f)
		EXPECT_FLOAT_EQ(bezier_weight3(0, t) + bezier_weight3(1, t) + bezier_weight3(2, t) + bezier_weight3(3, t),
				1.0f);
}
