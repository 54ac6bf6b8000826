/*
 * Pins down the conventions of the 3x3 and 4x4-style matrices: rows are the right, up and forward
 * vectors, and products, angles and transforms are checked against hand-worked numbers. Other
 * tests feed seeded random orientations through a conversion and back, or through two routes that
 * must agree. The random sequence is global state, so tests that draw from it in a loop seed it
 * first. Several expectations record fallbacks for degenerate input such as parallel hints, zero
 * rows and singular matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "ksdk/math/quaternion.h"
#include "ksdk/math/rand.h"
#include "tests/math/math_test_util.h"

// Nine packed floats for the matrix and twelve with the position. Being trivial also means that a
// plain declaration leaves the fields uninitialised.
static_assert(std::is_trivial_v<Matrix3> && sizeof(Matrix3) == 36);
static_assert(std::is_trivial_v<Matrix43> && sizeof(Matrix43) == 48);

namespace {

const float PI = (float)M_PI;
const float HALF_PI = (float)M_PI_2;

float rand_angle(float range)
{
	// A draw of 0 gives -range and 32767 gives +range, so both ends can occur.
	return (os_rand() / 32767.0f * 2.0f - 1.0f) * range;
}

// A random orientation: a random unit quaternion turned into a matrix.
Matrix3 random_orientation()
{
	// No component can be exactly 0, since that would take a draw of 16383.5, so normalize has a
	// nonzero length to work with. The order in which the draws fill the arguments is left to the
	// compiler, so the tests may rely only on properties that hold for any orientation.
	Quaternion q(rand_angle(1), rand_angle(1), rand_angle(1), rand_angle(1));
	q.normalize();
	Matrix3 m;
	q.to_matrix(&m);
	return m;
}

bool is_orthonormal(const Matrix3 &m, float tol)
{
	// Requiring rvec x uvec to equal fvec rejects mirrored frames, and it also forces fvec to be
	// perpendicular to rvec, which is why that dot product is not tested separately.
	return std::fabs(m.rvec.length() - 1) < tol && std::fabs(m.uvec.length() - 1) < tol &&
	       std::fabs(m.fvec.length() - 1) < tol && std::fabs(m.rvec.dot(m.uvec)) < tol &&
	       std::fabs(m.uvec.dot(m.fvec)) < tol && vec_near(m.rvec.cross(m.uvec), m.fvec, tol);
}

} // namespace

TEST(Matrix3, WorkedExampleHeadingAndPitch)
{
	// The arguments are pitch, bank and heading. The cosine of the float nearest pi/2 is about
	// -4e-8 rather than 0, hence the small tolerance.
	Matrix3 H(0.0f, 0.0f, HALF_PI);
	EXPECT_MAT_NEAR(H, Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), 1e-7f);
	// unrotated adds up the rows weighted by the components, so (0, 0, 1) picks out fvec. rotated
	// takes the dot product with each row and so undoes it.
	EXPECT_VEC_NEAR((Vector3{0, 0, 1}).unrotated(H), (Vector3{1, 0, 0}), 1e-7f);
	EXPECT_VEC_NEAR((Vector3{1, 0, 0}).rotated(H), (Vector3{0, 0, 1}), 1e-7f);

	Matrix3 P(HALF_PI, 0.0f, 0.0f);
	EXPECT_MAT_NEAR(P, Matrix3({1, 0, 0}, {0, 0, 1}, {0, -1, 0}), 1e-7f);

	Matrix3 out;
	// The rows of P are carried through H: P.uvec (0, 0, 1) becomes H.fvec (1, 0, 0), and P.fvec
	// (0, -1, 0) becomes the negated H.uvec.
	mat_multiply(H, &out, P);
	EXPECT_MAT_NEAR(out, Matrix3({0, 0, -1}, {1, 0, 0}, {0, -1, 0}), 1e-7f);

	Matrix43 A({0, 0, 0}, mat_identity);
	A.set_position({1, 0, 0});
	Matrix43 B(Vector3{0, 0, 5}, H);
	Matrix43 AB;
	// A's position (1, 0, 0) is unrotated by H to (0, 0, -1), and adding B's position (0, 0, 5)
	// gives (0, 0, 4).
	AB.set_product(A, B);
	EXPECT_MAT_NEAR(AB.orient, H, 1e-7f);
	EXPECT_VEC_NEAR(AB.pos, (Vector3{0, 0, 4}), 1e-6f);

	float p, b, h;
	H.get_angles(&p, &b, &h);
	EXPECT_FLOAT_EQ(p, 0.0f);
	EXPECT_FLOAT_EQ(b, 0.0f);
	EXPECT_FLOAT_EQ(h, HALF_PI);
}

TEST(Matrix3, AngleSensesAndAxisAngle)
{
	// Positive heading turns fvec towards +x, positive pitch lowers the nose,
	// positive bank lifts rvec towards +y.
	EXPECT_GT(Matrix3(0.0f, 0.0f, 0.1f).fvec.x, 0.0f);
	EXPECT_LT(Matrix3(0.1f, 0.0f, 0.0f).fvec.y, 0.0f);
	EXPECT_GT(Matrix3(0.0f, 0.1f, 0.0f).rvec.y, 0.0f);

	Matrix3 z90((Vector3{0, 0, 1}), HALF_PI);
	EXPECT_VEC_NEAR(z90.rvec, (Vector3{0, 1, 0}), 1e-7f);
	// Unrotating by the axis-angle matrix turns like it; vec_rotate_about_axis the
	// other way.
	EXPECT_VEC_NEAR((Vector3{1, 0, 0}).unrotated(z90), (Vector3{0, 1, 0}), 1e-7f);
	Vector3 v;
	vec_rotate_about_axis(&v, (Vector3{1, 0, 0}), HALF_PI, vec_zero, (Vector3{0, 0, 1}));
	EXPECT_VEC_NEAR(v, (Vector3{0, -1, 0}), 1e-6f);

	// set_from_angles is Bz Px Hy with rows as vectors.
	os_srand(3);
	for (int i = 0; i < 100; i++) {
		float p = rand_angle(3), b = rand_angle(3), h = rand_angle(3);
		Matrix3 Bz((Vector3{0, 0, 1}), b), Px((Vector3{1, 0, 0}), p), Hy((Vector3{0, 1, 0}), h);
		Matrix3 BP, BPH;
		// The last argument acts first on a vector: bank, then pitch, then heading. Swapping the
		// first and last arguments would build a different orientation.
		mat_multiply(Px, &BP, Bz);
		mat_multiply(Hy, &BPH, BP);
		ASSERT_TRUE(mat_near(Matrix3(p, b, h), BPH, 2e-6f));
		Matrix3 sc;
		sc.set_from_sincos(std::sin(p), std::cos(p), std::sin(b), std::cos(b), std::sin(h), std::cos(h));
		ASSERT_TRUE(mat_near(Matrix3(p, b, h), sc, 1e-6f));
	}
}

TEST(Matrix3, GetAnglesEdgeCases)
{
	// Starting from 9 shows up an angle that get_angles fails to write.
	float p = 9, b = 9, h = 9;
	mat_identity.get_angles(&p, &b, &h);
	EXPECT_EQ(p, 0.0f);
	EXPECT_EQ(b, 0.0f);
	EXPECT_EQ(h, 0.0f);

	// With the nose straight down, heading and bank turn about the same line and cannot be told
	// apart. The heading is expected to be 0 there, which leaves any turn to the bank.
	Matrix3 down({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
	down.get_angles(&p, &b, &h);
	EXPECT_EQ(h, 0.0f);
	EXPECT_FLOAT_EQ(p, HALF_PI);
	EXPECT_EQ(b, 0.0f);

	// Headings behind come out in the third quadrant (pi .. 3pi/2), not negative.
	Matrix3(0.0f, 0.0f, -3.0f * PI / 4.0f).get_angles(&p, &b, &h);
	EXPECT_NEAR(h, 5.0f * PI / 4.0f, 1e-6f);
}

// Angles -> matrix -> angles gives back the angles (mod 2 pi) with the pitch in
// (-pi/2, pi/2); any orthonormal matrix survives matrix -> angles -> matrix.
TEST(Matrix3, AnglesRoundTrip)
{
	os_srand(11);
	for (int i = 0; i < 2000; i++) {
		// Pitch stops at 1.55, short of pi/2, because heading and bank merge at the poles. At 1.55
		// the cosine is about 0.02, which magnifies rounding errors some fifty times, so the angle
		// tolerance is wide.
		float p = rand_angle(1.55f), b = rand_angle(PI), h = rand_angle(PI);
		Matrix3 m(p, b, h);
		float p2, b2, h2;
		m.get_angles(&p2, &b2, &h2);
		ASSERT_NEAR(angle_diff(p2, p), 0.0f, 2e-4f) << p << " " << b << " " << h;
		ASSERT_NEAR(angle_diff(b2, b), 0.0f, 2e-4f) << p << " " << b << " " << h;
		ASSERT_NEAR(angle_diff(h2, h), 0.0f, 2e-4f) << p << " " << b << " " << h;
		ASSERT_GE(p2, -HALF_PI);
		ASSERT_LE(p2, HALF_PI);
	}
	for (int i = 0; i < 2000; i++) {
		Matrix3 m = random_orientation();
		float p, b, h;
		m.get_angles(&p, &b, &h);
		// Random orientations may lie near a pole, where different angles describe almost the same
		// matrix, so the matrices are compared and not the angles.
		ASSERT_TRUE(mat_near(Matrix3(p, b, h), m, 2e-5f)) << "angles " << p << " " << b << " " << h;
	}
}

TEST(Matrix3, FromForward)
{
	Matrix3 m;
	m.set_from_forward({0, 5, 0});
	EXPECT_MAT_NEAR(m, Matrix3({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), 0.0f);
	// A sideways part this small still counts as vertical and is dropped, so fvec is exactly (0,
	// -1, 0).
	m.set_from_forward({0.00005f, -1, 0});
	EXPECT_MAT_NEAR(m, Matrix3({1, 0, 0}, {0, 0, 1}, {0, -1, 0}), 0.0f);

	// For a direction that is not vertical the frame stays level: rvec has no y part and uvec
	// points upwards.
	m.set_from_forward({3, 4, 0});
	EXPECT_VEC_NEAR(m.fvec, (Vector3{0.6f, 0.8f, 0}), 1e-7f);
	EXPECT_EQ(m.rvec.y, 0.0f);
	EXPECT_TRUE(is_orthonormal(m, 1e-6f));
	EXPECT_GT(m.uvec.y, 0.0f);

	// Up or right hints parallel to forward (or zero) fall back to set_from_forward.
	Matrix3 plain, hinted;
	plain.set_from_forward({1, 2, 3});
	hinted.set_from_forward_up({1, 2, 3}, {2, 4, 6});
	EXPECT_MAT_NEAR(hinted, plain, 0.0f);
	hinted.set_from_forward_up({1, 2, 3}, vec_zero);
	EXPECT_MAT_NEAR(hinted, plain, 0.0f);
	hinted.set_from_forward_right({1, 2, 3}, {-1, -2, -3});
	EXPECT_MAT_NEAR(hinted, plain, 0.0f);

	// A real hint banks the matrix.
	m.set_from_forward_up({0, 0, 2}, {1, 1, 0});
	// The up hint (1, 1, 0) leans towards +x, which drops the right side and so is a negative
	// bank. The same vector as a right hint lifts it, a positive bank.
	EXPECT_MAT_NEAR(m, Matrix3(0.0f, -PI / 4, 0.0f), 1e-6f);
	m.set_from_forward_right({0, 0, 2}, {1, 1, 0});
	EXPECT_MAT_NEAR(m, Matrix3(0.0f, PI / 4, 0.0f), 1e-6f);

	os_srand(5);
	for (int i = 0; i < 100; i++) {
		m.set_random();
		ASSERT_TRUE(is_orthonormal(m, 1e-5f));
	}
}

TEST(Matrix3, OrthonormalizeInvertTranspose)
{
	// For a vertical forward with no other rows the result is not the frame of set_from_forward:
	// right is -x and up is +z here, though the frame is still right-handed.
	Matrix3 m({0, 0, 0}, {0, 0, 0}, {0, 2, 0});
	m.orthonormalize();
	EXPECT_MAT_NEAR(m, Matrix3({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}), 0.0f);

	// No up row: the up hint comes from fvec x rvec.
	m = Matrix3({2, 0, 0}, {0, 0, 0}, {0, 0, 3});
	m.orthonormalize();
	// Forward is brought to unit length before the cross product, so (0, 0, 1) x (2, 0, 0) gives
	// an up of length 2, and right keeps its length of 2.
	EXPECT_MAT_NEAR(m, Matrix3({2, 0, 0}, {0, 2, 0}, {0, 0, 1}), 0.0f);

	// A tilted up hint leaves rows shortened by the sine of its angle to fvec.
	m = Matrix3({1, 0, 0}, {0, 1, 1}, {0, 0, 1});
	m.orthonormalize();
	// Up (0, 1, 1) stands at 45 degrees to forward, and the sine of 45 degrees is about 0.7071.
	EXPECT_NEAR(m.rvec.length(), std::sqrt(0.5f), 1e-6f);
	EXPECT_NEAR(m.rvec.dot(m.fvec), 0.0f, 1e-7f);
	EXPECT_EQ(m.orthonormalized().fvec, m.fvec);

	// The second row is twice the first, so the determinant is exactly 0: 14 - 20 + 6. invert then
	// leaves the matrix as it was.
	Matrix3 singular({1, 2, 3}, {2, 4, 6}, {0, 1, 5});
	EXPECT_EQ(singular.determinant(), 0.0f);
	Matrix3 same = singular;
	same.invert();
	EXPECT_MAT_NEAR(same, singular, 0.0f);

	Matrix3 g({2, 1, 0}, {0, 3, 1}, {1, 0, 4});
	EXPECT_FLOAT_EQ(g.determinant(), 25.0f);
	Matrix3 gi = g.inverse(), prod;
	mat_multiply(g, &prod, gi);
	EXPECT_MAT_NEAR(prod, mat_identity, 1e-6f);

	Matrix3 r(0.3f, -0.7f, 2.0f);
	EXPECT_MAT_NEAR(r.inverse(), r.transposed(), 1e-6f);
	EXPECT_NEAR(r.determinant(), 1.0f, 1e-6f);
	EXPECT_EQ(r.transposed().rvec, (Vector3{r.rvec.x, r.uvec.x, r.fvec.x}));
}

TEST(Matrix3, IncrementalTurnsGoAgainstTheAngleSense)
{
	Matrix3 m = mat_identity;
	// Matrix3(0.1f, 0, 0) lowers the nose, while rotate_pitch(0.1f) raises it: fvec.y is +sin 0.1.
	m.rotate_pitch(0.1f);
	EXPECT_VEC_NEAR(m.fvec, (Vector3{0, 0.0998334f, 0.9950042f}), 1e-6f);
	m = mat_identity;
	m.rotate_heading(0.1f);
	EXPECT_VEC_NEAR(m.fvec, (Vector3{-0.0998334f, 0, 0.9950042f}), 1e-6f);
	EXPECT_TRUE(is_orthonormal(m, 1e-6f));
	m = mat_identity;
	m.rotate_bank(0.1f);
	EXPECT_VEC_NEAR(m.rvec, (Vector3{0.9950042f, -0.0998334f, 0}), 1e-6f);

	// Turning by small steps keeps the matrix orthonormal and adds up.
	m = Matrix3(0.2f, 0.1f, 0.5f);
	Matrix3 expect = m;
	for (int i = 0; i < 100; i++)
		m.rotate_heading(0.01f);
	expect.rotate_heading(1.0f);
	EXPECT_MAT_NEAR(m, expect, 1e-4f);
	EXPECT_TRUE(is_orthonormal(m, 1e-5f));
}

TEST(Matrix3, MultiplyTurnsAboutOwnAxesAndMayAlias)
{
	Matrix3 m(0.0f, 0.0f, HALF_PI);
	Matrix3 d(0.1f, 0.0f, 0.0f);
	Matrix3 out;
	mat_multiply(m, &out, d);
	// The output is also the first input, so the product must not overwrite rows that it has yet
	// to read.
	mat_multiply(m, &m, d);
	EXPECT_MAT_NEAR(m, out, 0.0f);
	// Pitching the heading-90 matrix tips its forward (world +x) downwards.
	EXPECT_LT(m.fvec.y, 0.0f);
	EXPECT_GT(m.fvec.x, 0.9f);
}

TEST(Matrix43, TransformsAndProducts)
{
	Matrix43 t;
	t.set_identity();
	EXPECT_MAT_NEAR(t.orient, mat_identity, 0.0f);
	EXPECT_EQ(t.position(), vec_zero);

	t = Matrix43({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3});
	Vector3 out;
	t.get_position(&out);
	EXPECT_EQ(out, (Vector3{1, 2, 3}));
	// (0, 0, 1) selects fvec (1, 0, 0), and the position (1, 2, 3) is then added.
	t.transform_point(&out, {0, 0, 1});
	EXPECT_EQ(out, (Vector3{2, 2, 3}));
	// set_orient also clears the position, so a caller who wants both must set the position
	// afterwards.
	t.set_orient(Matrix3(0.1f, 0.2f, 0.3f));
	EXPECT_EQ(t.pos, vec_zero);

	Quaternion q(0, 0, std::sin(PI / 4), std::cos(PI / 4));
	t.set_from_quat(q, {4, 5, 6});
	EXPECT_EQ(t.pos, (Vector3{4, 5, 6}));
	// A quarter turn about +z as a quaternion sends rvec to -y, while the axis-angle constructor
	// with the same axis and angle sends it to +y.
	EXPECT_VEC_NEAR(t.orient.rvec, (Vector3{0, -1, 0}), 1e-6f);
	Matrix3 o;
	t.get_orient(&o);
	EXPECT_MAT_NEAR(o, t.orient, 0.0f);

	// A then B equals transforming by A and then by B, also when this is A or B.
	os_srand(21);
	for (int i = 0; i < 50; i++) {
		Matrix43 a(Vector3{rand_angle(5), rand_angle(5), rand_angle(5)}, random_orientation());
		Matrix43 b(Vector3{rand_angle(5), rand_angle(5), rand_angle(5)}, random_orientation());
		Vector3 p{rand_angle(3), rand_angle(3), rand_angle(3)}, pa, pab, direct;
		a.transform_point(&pa, p);
		b.transform_point(&pab, pa);
		Matrix43 ab;
		ab.set_product(a, b);
		ab.transform_point(&direct, p);
		ASSERT_TRUE(vec_near(direct, pab, 1e-5f));
		Matrix43 alias = a;
		alias.set_product(alias, b);
		ASSERT_TRUE(mat_near(alias.orient, ab.orient, 0.0f));
		ASSERT_EQ(alias.pos, ab.pos);
		alias = b;
		alias.set_product(a, alias);
		ASSERT_EQ(alias.pos, ab.pos);
	}
	EXPECT_EQ(mat43_identity.pos, vec_zero);
	EXPECT_MAT_NEAR(mat43_identity.orient, mat_identity, 0.0f);
}

TEST(Vector3, WorldAndLocal)
{
	Matrix3 m(0.3f, -0.4f, 1.2f);
	Vector3 origin{5, -2, 7}, w{1, 2, 3};
	Vector3 v = w;
	// The vector is both input and output. The origin is subtracted before rotating, and the way
	// back unrotates before adding it.
	vec_world_to_local(&v, origin, m);
	EXPECT_VEC_NEAR(v, (w - origin).rotated(m), 0.0f);
	vec_local_to_world(&v, origin, m);
	EXPECT_VEC_NEAR(v, w, 1e-5f);
	Vector3 r = w;
	r.rotate(m);
	r.unrotate(m);
	EXPECT_VEC_NEAR(r, w, 1e-6f);
}
