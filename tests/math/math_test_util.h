/*
 * Prints vectors and matrices and compares them component by component within an absolute
 * tolerance. The matrix check runs the vector check on the three rows, and a mismatch is reported
 * through the stream operators, so both full values appear in the failure text.
 */
#pragma once
// Comparisons of vectors and matrices for the math tests.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "ksdk/math/matrix.h"

inline std::ostream &operator<<(std::ostream &os, const Vector3 &v)
{
	return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream &operator<<(std::ostream &os, const Matrix3 &m)
{
	return os << "[" << m.rvec << " " << m.uvec << " " << m.fvec << "]";
}

inline ::testing::AssertionResult vec_near(const Vector3 &a, const Vector3 &b, float tol)
{
	// The bounds are inclusive, so a tolerance of 0 asks for equal components, and a NaN component
	// counts as a mismatch.
	if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << a << " is not within " << tol << " of " << b;
}
inline ::testing::AssertionResult mat_near(const Matrix3 &a, const Matrix3 &b, float tol)
{
	if (vec_near(a.rvec, b.rvec, tol) && vec_near(a.uvec, b.uvec, tol) && vec_near(a.fvec, b.fvec, tol))
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << a << " is not within " << tol << " of " << b;
}
// The difference of two angles folded into (-pi, pi].
inline float angle_diff(float a, float b)
{
	// Angles 3.1 and -3.1 come out about -0.083 apart, not 6.2.
	double d = std::remainder((double)a - (double)b, 2.0 * M_PI);
	return (float)d;
}

#define EXPECT_VEC_NEAR(a, b, tol) EXPECT_TRUE(vec_near((a), (b), (tol)))
#define EXPECT_MAT_NEAR(a, b, tol) EXPECT_TRUE(mat_near((a), (b), (tol)))
