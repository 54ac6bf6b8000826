/*
 * Checks a four-point Bezier curve and a spline that passes through its points. Both are filled by
 * set_points and then sampled by evaluate; the Bezier runs over 0..1, while the spline's parameter
 * counts points, so k lands on point k. Parameters outside the spline's range are held at its
 * ends.
 */
#include <gtest/gtest.h>

#include "ksdk/math/curve.h"
#include "tests/math/math_test_util.h"

TEST(Curve, BezierEndsAndMiddle)
{
	BezierCurve4 c;
	const Vector3 p0{0, 0, 0}, p1{1, 2, 0}, p2{3, 2, 1}, p3{4, 0, 8};
	c.set_points(p0, p1, p2, p3);
	Vector3 out;
	c.evaluate(&out, 0.0f);
	EXPECT_EQ(out, p0);
	c.evaluate(&out, 1.0f);
	EXPECT_EQ(out, p3);
	c.evaluate(&out, 0.5f);
	// The weights at the middle are 1/8, 3/8, 3/8, 1/8, which gives (2, 1.5, 1.375).
	EXPECT_VEC_NEAR(out, (p0 + p1 * 3 + p2 * 3 + p3) * 0.125f, 1e-6f);
	// Copies evaluate their own points.
	BezierCurve4 copy = c;
	// If the copy shared storage with c, its start would now be p3.
	c.set_points(p3, p3, p3, p3);
	copy.evaluate(&out, 1.0f);
	EXPECT_EQ(out, p3);
	copy.evaluate(&out, 0.0f);
	EXPECT_EQ(out, p0);
}

TEST(Curve, SplineThroughItsPoints)
{
	const Vector3 pts[4] = {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {5, 3, 1}};
	SplineCurve s;
	s.set_points(4, pts);
	Vector3 out;
	for (int k = 0; k < 4; k++) {
		s.evaluate(&out, (float)k);
		EXPECT_VEC_NEAR(out, pts[k], 1e-6f) << k;
	}
	s.evaluate(&out, 3.0f);
	EXPECT_EQ(out, pts[3]);
	s.evaluate(&out, 7.5f);
	EXPECT_EQ(out, pts[3]);
	// Below the start (or not a number) gives the first point.
	s.evaluate(&out, -2.0f);
	EXPECT_VEC_NEAR(out, pts[0], 1e-6f);
	s.evaluate(&out, NAN);
	EXPECT_VEC_NEAR(out, pts[0], 1e-6f);

	// The end slots fix the end tangents at 0.55 of the end segments.
	const float h = 1e-3f;
	Vector3 a, b;
	s.evaluate(&a, 0.0f);
	s.evaluate(&b, h);
	EXPECT_VEC_NEAR((b - a) / h, (pts[1] - pts[0]) * 0.55f, 5e-3f);
	s.evaluate(&a, 3.0f - h);
	s.evaluate(&b, 3.0f);
	EXPECT_VEC_NEAR((b - a) / h, (pts[3] - pts[2]) * 0.55f, 5e-3f);
}

TEST(Curve, SplineSizes)
{
	Vector3 pts[31];
	for (int i = 0; i < 31; i++)
		pts[i] = {(float)i, (float)(i * i), 0};
	SplineCurve s;
	Vector3 out{9, 9, 9};
	// A spline without points overwrites the output with zero.
	s.evaluate(&out, 0.5f);
	EXPECT_EQ(out, vec_zero);

	s.set_points(1, pts + 4);
	for (float t : {0.0f, 0.5f, 1.0f, 10.0f}) {
		s.evaluate(&out, t);
		EXPECT_EQ(out, pts[4]);
	}
	s.set_points(31, pts);
	// 31 points are refused, and the single point set before is dropped too; 30 is the largest
	// size accepted.
	EXPECT_EQ(s.count(), 0);
	s.evaluate(&out, 1.0f);
	EXPECT_EQ(out, vec_zero);
	s.set_points(30, pts);
	s.evaluate(&out, 29.0f);
	EXPECT_EQ(out, pts[29]);
	s.evaluate(&out, 28.5f);
	EXPECT_GT(out.x, 28.0f);
	s.set_points(0, pts);
	EXPECT_EQ(s.count(), 0);
	s.set_points(-4, pts);
	EXPECT_EQ(s.count(), 0);
}
