/*
 * Checks quaternions as floats and in a packed form of four 16-bit integers, where 16383 stands
 * for 1. Helpers build quaternions from an axis and an angle, and the tests compare products,
 * matrix conversions and interpolation with results known in closed form. Conversions are judged
 * by the matrix they give back, since a quaternion and its negative describe the same rotation.
 * The packed tests use exact integers where truncation is the point and allow for packing error
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ksdk/math/quaternion.h"
#include "ksdk/math/rand.h"
#include "tests/math/math_test_util.h"

static_assert(sizeof(Quaternion) == 16 && sizeof(CompressedQuaternion) == 8);

namespace {

::testing::AssertionResult quat_near(const Quaternion &a, const Quaternion &b, float tol)
{
	// The sign matters here: q and -q are the same rotation but do not compare as near.
	if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
	    std::fabs(a.w - b.w) <= tol)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
					     << ") is not within " << tol << " of (" << b.x << ", " << b.y << ", "
					     << b.z << ", " << b.w << ")";
}

Quaternion axis_quat(Vector3 n, float a)
{
	// The axis is a copy, so normalising it leaves the caller's vector alone. It must not be zero.
	// The quaternion holds the sine and cosine of half the angle.
	n.normalize();
	float s = std::sin(a / 2);
	return {n.x * s, n.y * s, n.z * s, std::cos(a / 2)};
}

float rnd()
{
	return os_rand() / 32767.0f * 2.0f - 1.0f;
}

void expect_cq(const CompressedQuaternion &c, int x, int y, int z, int w)
{
	EXPECT_EQ(c.x, x);
	EXPECT_EQ(c.y, y);
	EXPECT_EQ(c.z, z);
	EXPECT_EQ(c.w, w);
}

} // namespace

TEST(Quaternion, DefaultsAndProduct)
{
	Quaternion q;
	EXPECT_TRUE(quat_near(q, quat_identity, 0.0f));
	q = Quaternion(1, 2, 3, 4);
	q.set_identity();
	EXPECT_TRUE(quat_near(q, Quaternion(0, 0, 0, 1), 0.0f));
	// A default packed quaternion has a raw w of 1, about 0.00006 once expanded, so it is not the
	// identity, whose w is 16383.
	expect_cq(CompressedQuaternion(), 0, 0, 0, 1);
	expect_cq(cquat_identity, 0, 0, 0, 16383);

	// i j = k, and turns about one axis add up.
	EXPECT_TRUE(quat_near(Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0), 0.0f));
	Vector3 n{1, 2, -1};
	EXPECT_TRUE(quat_near(axis_quat(n, 0.3f) * axis_quat(n, 0.5f), axis_quat(n, 0.8f), 1e-6f));
	Quaternion a(1, 2, 3, 4), b(-1, 0.5f, 2, 1);
	EXPECT_TRUE(quat_near(a + b, Quaternion(0, 2.5f, 5, 5), 0.0f));
	EXPECT_TRUE(quat_near(a - b, Quaternion(2, 1.5f, 1, 3), 0.0f));
	EXPECT_TRUE(quat_near(-a, Quaternion(-1, -2, -3, -4), 0.0f));
	EXPECT_FLOAT_EQ(quat_dot(a, b), -1 + 1 + 6 + 4);
	a.normalize();
	EXPECT_NEAR(quat_dot(a, a), 1.0f, 1e-6f);
}

TEST(Quaternion, ToMatrixIsTheTransposeOfAxisAngle)
{
	Matrix3 m;
	// The sine and cosine of 45 degrees make a turn of 90 degrees.
	Quaternion(0, 0, std::sin((float)M_PI / 4), std::cos((float)M_PI / 4)).to_matrix(&m);
	EXPECT_MAT_NEAR(m, Matrix3({0, -1, 0}, {1, 0, 0}, {0, 0, 1}), 1e-6f);

	os_srand(31);
	for (int i = 0; i < 100; i++) {
		Vector3 n = Vector3{rnd(), rnd(), rnd()}.normalized_safe();
		float a = rnd() * 3.0f;
		axis_quat(n, a).to_matrix(&m);
		// The angle is negated because to_matrix turns in the opposite sense to the axis-angle
		// constructor.
		ASSERT_TRUE(mat_near(m, Matrix3(n, -a), 2e-6f));
		Matrix43 m43;
		// The position starts nonzero to show that to_matrix43 clears it.
		m43.pos = {1, 2, 3};
		axis_quat(n, a).to_matrix43(&m43);
		ASSERT_TRUE(mat_near(m43.orient, m, 0.0f));
		ASSERT_EQ(m43.pos, vec_zero);
	}
}

// Matrix -> quaternion -> matrix gives back orthonormal inputs, through every
// branch (positive trace and each diagonal element).
TEST(Quaternion, FromMatrixRoundTrip)
{
	std::vector<Matrix3> inputs = {mat_identity};
	const Vector3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
	// A rotation by a has trace 1 + 2 cos a. At 0.5 that is about 2.76, while the other three
	// angles make it negative (about -0.6 at 2.5), so the largest diagonal element has to decide.
	// The mixed axes add ties between diagonal elements.
	for (const Vector3 &n : axes)
		for (float a : {0.5f, 2.5f, 3.1f, -3.0f})
			inputs.push_back(Matrix3(n.normalized(), a));
	os_srand(41);
	for (int i = 0; i < 500; i++) {
		Quaternion q(rnd(), rnd(), rnd(), rnd());
		q.normalize();
		Matrix3 m;
		q.to_matrix(&m);
		inputs.push_back(m);
	}
	for (const Matrix3 &m : inputs) {
		Quaternion q;
		q.set_from_matrix(m);
		EXPECT_NEAR(quat_dot(q, q), 1.0f, 1e-6f);
		Matrix3 back;
		q.to_matrix(&back);
		// Matrices are compared because set_from_matrix may return either sign of the quaternion
		// that built the input.
		ASSERT_TRUE(mat_near(back, m, 2e-6f)) << m;

		Matrix43 m43(vec_zero, m);
		Quaternion q43;
		q43.set_from_matrix43(m43);
		Matrix43 back43;
		// The nines would survive if the conversion left the position alone.
		back43.pos = {9, 9, 9};
		q43.to_matrix43(&back43);
		ASSERT_TRUE(mat_near(back43.orient, m, 2e-6f)) << m;
		ASSERT_EQ(back43.pos, vec_zero);
	}
}

TEST(CompressedQuaternion, TruncationAndExpansion)
{
	CompressedQuaternion c;
	// Scaling truncates towards zero: 0.5 * 16383 is 8191.5 and packs as 8191, -0.5 packs as
	// -8191, and 0.99999 falls just short of 16383.
	c.set_from_quat(Quaternion(0.5f, -0.5f, 0.99999f, 1.0f));
	expect_cq(c, 8191, -8191, 16382, 16383);
	c.set_from_quat(Quaternion(-0.99999f, 0.00006f, -0.00006f, -1.0f));
	expect_cq(c, -16382, 0, 0, -16383);
	// Components outside a unit quaternion's range saturate instead of wrapping.
	c.set_from_quat(Quaternion(3.0f, -3.0f, NAN, 0.0f));
	// 3 * 16383 is 49149, beyond 16 bits, so it stops at 32767, and -3 stops at -32768. NaN packs
	// as 0.
	expect_cq(c, 32767, -32768, 0, 0);

	Quaternion q;
	q.set_from_compressed(CompressedQuaternion(0, 0, 0, 16383));
	EXPECT_TRUE(quat_near(q, quat_identity, 1e-6f));
	q.set_from_compressed(CompressedQuaternion(-16383, 8191, 0, 1));
	// Expansion divides by 16383, so 8191 comes back as 0.49997: truncation is not undone.
	EXPECT_TRUE(quat_near(q, Quaternion(-1.0f, 0.49997f, 0.0f, 6.1038882e-5f), 1e-5f));

	CompressedQuaternion a(100, -200, 300, 16000), b(-50, 50, 16000, 10);
	expect_cq(a + b, 50, -150, 16300, 16010);
	expect_cq(a - b, 150, -250, -15700, 15990);
	expect_cq(-a, -100, 200, -300, -16000);
	EXPECT_NEAR(cquat_dot(cquat_identity, cquat_identity), 1.0f, 1e-6f);
	// The factor is 1 / 16383 squared. The integer products sum to 4945000, far past 16 bits, and
	// scale to about 0.0184.
	EXPECT_FLOAT_EQ(cquat_dot(a, b), (float)(-5000 - 10000 + 4800000 + 160000) * 3.7257450e-9f);
}

TEST(Quaternion, SlerpEndpointsWrapAndSpecialCases)
{
	Quaternion a = axis_quat({0, 1, 0}, 0.2f), b = axis_quat({1, 0, 1}, 1.4f);
	Quaternion out;
	quat_slerp(&out, a, b, 0.0f);
	EXPECT_TRUE(quat_near(out, a, 1e-6f));
	quat_slerp(&out, a, b, 1.0f);
	EXPECT_TRUE(quat_near(out, b, 1e-6f));
	// Outside [0, 1] the parameter loses its whole steps: 1.5 reads as 0.5 and -0.25 as 0.75. A
	// value of 2 ends at b, not back at a.
	quat_slerp(&out, a, b, 2.0f);
	EXPECT_TRUE(quat_near(out, b, 1e-6f));
	Quaternion half, wrapped;
	quat_slerp(&half, a, b, 0.5f);
	quat_slerp(&wrapped, a, b, 1.5f);
	EXPECT_TRUE(quat_near(wrapped, half, 0.0f));
	Quaternion three_q;
	quat_slerp(&three_q, a, b, 0.75f);
	quat_slerp(&wrapped, a, b, -0.25f);
	EXPECT_TRUE(quat_near(wrapped, three_q, 0.0f));
	// Huge parameters end (no stepping loop).
	quat_slerp(&wrapped, a, b, 1e30f);
	// These two calls need only return; the result is not examined.
	quat_slerp(&wrapped, a, b, -1e30f);

	// Halfway between the identity and a turn is half the turn.
	quat_slerp(&out, quat_identity, axis_quat({0, 0, 1}, 1.0f), 0.5f);
	EXPECT_TRUE(quat_near(out, axis_quat({0, 0, 1}, 0.5f), 1e-6f));

	// The nearer of b and -b: t = 1 gives -b.
	quat_slerp(&out, a, -b, 1.0f);
	EXPECT_TRUE(quat_near(out, b, 1e-6f));
	// The second quaternion is the negated identity, the same rotation, so after the sign flip
	// both ends coincide and the result is exact.
	quat_slerp(&out, quat_identity, Quaternion(0, 0, 0, -1), 0.3f);
	EXPECT_TRUE(quat_near(out, quat_identity, 0.0f));

	// Within 1e-6 of each other: b for every t.
	Quaternion c = axis_quat({0, 1, 0}, 0.2001f);
	for (float t : {0.0f, 0.3f, 0.9f}) {
		quat_slerp(&out, a, c, t);
		EXPECT_TRUE(quat_near(out, c, 0.0f)) << t;
	}

	// A w that comes out exactly 0.
	quat_slerp(&out, Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0), 0.5f);
	// Both inputs have w = 0 and so does any blend of them; the result carries 1e-6 in its place.
	EXPECT_EQ(out.w, 1e-6f);

	// A NaN in b makes the dot product NaN, and the first quaternion comes back unchanged.
	Quaternion bad(NAN, 0, 0, 1);
	quat_slerp(&out, a, bad, 0.5f);
	EXPECT_TRUE(quat_near(out, a, 0.0f));
}

TEST(CompressedQuaternion, Slerp)
{
	CompressedQuaternion a, b, out;
	a.set_from_quat(axis_quat({0, 1, 0}, 0.2f));
	b.set_from_quat(axis_quat({1, 0, 1}, 1.4f));
	// The weights are floats near 1, so the raw values may lose one to truncation.
	cquat_slerp(&out, a, b, 0.0f);
	EXPECT_NEAR(out.x, a.x, 1);
	EXPECT_NEAR(out.y, a.y, 1);
	EXPECT_NEAR(out.w, a.w, 1);
	cquat_slerp(&out, a, b, 1.0f);
	EXPECT_NEAR(out.x, b.x, 1);
	EXPECT_NEAR(out.z, b.z, 1);
	EXPECT_NEAR(out.w, b.w, 1);
	// Agrees with the float form to within the packing.
	Quaternion fa, fb, f;
	fa.set_from_compressed(a);
	fb.set_from_compressed(b);
	quat_slerp(&f, fa, fb, 0.4f);
	cquat_slerp(&out, a, b, 0.4f);
	Quaternion back;
	back.set_from_compressed(out);
	// One packing step is 1 / 16383, about 6e-5, so the tolerance allows roughly three steps.
	EXPECT_TRUE(quat_near(back, f, 2e-4f));
	// -b is taken when it is nearer.
	cquat_slerp(&out, a, -b, 1.0f);
	EXPECT_NEAR(out.w, b.w, 1);
	// A raw w of 0 becomes 1.
	cquat_slerp(&out, CompressedQuaternion(16383, 0, 0, 0), CompressedQuaternion(0, 16383, 0, 0), 0.5f);
	// This is the packed counterpart of the float form's 1e-6: both inputs have a raw w of 0, and
	// the smallest positive integer replaces it.
	EXPECT_EQ(out.w, 1);
}
