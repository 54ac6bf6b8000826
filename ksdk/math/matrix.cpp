/*
 * Builds, reads and turns orientation matrices whose rows are the right, up and forward vectors.
 * The setters that take directions favour forward and derive the other rows by cross products,
 * falling back to forward alone when the given up or right is of no use. The rotate methods turn
 * one row about another and then rebuild what depends on it.
 */
#include "ksdk/math/matrix.h"

#include "ksdk/math/quaternion.h"
#include "ksdk/os/numeric.h"

namespace {

float sin_f(float a)
{
	return (float)std::sin((double)a);
}
float cos_f(float a)
{
	return (float)std::cos((double)a);
}

} // namespace

void Matrix3::set_from_angles(float pitch, float bank, float heading)
{
	set_from_sincos(sin_f(pitch), cos_f(pitch), sin_f(bank), cos_f(bank), sin_f(heading), cos_f(heading));
}

// Works through the quaternion of half the angle, so axis must have unit length. A quarter turn
// about y has s = w = 0.7071 and gives fvec = (1, 0, 0).
void Matrix3::set_from_axis_angle(const Vector3 &axis, float angle)
{
	float s = sin_f(angle * 0.5f);
	float w = cos_f(angle * 0.5f);
	float x = s * axis.x, y = s * axis.y, z = s * axis.z;
	rvec = {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)};
	uvec = {2.0f * (x * y - z * w), 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * (y * z + x * w)};
	fvec = {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * x * x - 2.0f * y * y};
}

// The heading comes from the horizontal part of fvec. c is cos(pitch) recovered by
// dividing that horizontal part by cos or sin of the heading (whichever is larger),
// which gives +sqrt(fvec.x^2 + fvec.z^2): never negative, so the pitch stays in
// [-pi/2, pi/2] and set_from_angles rebuilds the same orientation.
void Matrix3::get_angles(float *pitch, float *bank, float *heading) const
{
	float h = (fvec.x == 0.0f && fvec.z == 0.0f) ? 0.0f : math_atan2(fvec.x, fvec.z);
	float sh = sin_f(h), ch = cos_f(h);
	float c = std::fabs(ch) >= std::fabs(sh) ? fvec.z / ch : fvec.x / sh;
	float p = (c == 0.0f && fvec.y == 0.0f) ? 0.0f : math_atan2(-fvec.y, c);
	float b = 0.0f;
	// With forward straight up or down c is 0, and heading and bank are both reported as 0.
	if (c != 0.0f) {
		float sy = rvec.y / c, cy = uvec.y / c;
		if (sy != 0.0f || cy != 0.0f)
			b = math_atan2(sy, cy);
	}
	*pitch = p;
	*bank = b;
	*heading = h;
}

void Matrix3::set_from_forward(const Vector3 &v)
{
	set_from_unit_forward(v.normalized());
}

void Matrix3::set_from_unit_forward(const Vector3 &f)
{
	// Close to vertical, (f.z, 0, -f.x) is too short to give a reliable right vector, so a fixed
	// one is used and forward snaps to the exact vertical.
	if (f.x > -0.0001f && f.x < 0.0001f && f.z > -0.0001f && f.z < 0.0001f) {
		rvec = {1.0f, 0.0f, 0.0f};
		if (f.y >= 0.0f) {
			fvec = {0.0f, 1.0f, 0.0f};
			uvec = {0.0f, 0.0f, -1.0f};
		} else {
			fvec = {0.0f, -1.0f, 0.0f};
			uvec = {0.0f, 0.0f, 1.0f};
		}
		return;
	}
	fvec = f;
	rvec = {f.z, 0.0f, -f.x};
	rvec.normalize();
	uvec = fvec.cross(rvec);
}

void Matrix3::set_from_forward_up(const Vector3 &f, const Vector3 &up)
{
	Vector3 fv = f.normalized();
	Vector3 uv = up;
	float len = uv.length();
	if (len != 0.0f) {
		uv *= 1.0f / len;
		Vector3 rv = uv.cross(fv);
		float rlen = rv.length();
		// A zero length means up is parallel to forward. The rows are written only after both
		// checks and from local copies, so f and up may refer to this matrix's own rows.
		if (rlen != 0.0f) {
			rv *= 1.0f / rlen;
			rvec = rv;
			fvec = fv;
			uvec = fv.cross(rv);
			return;
		}
	}
	set_from_forward(f);
}

void Matrix3::set_from_forward_right(const Vector3 &f, const Vector3 &right)
{
	Vector3 fv = f.normalized();
	Vector3 rv = right;
	float len = rv.length();
	if (len != 0.0f) {
		rv *= 1.0f / len;
		Vector3 uv = fv.cross(rv);
		float ulen = uv.length();
		if (ulen != 0.0f) {
			uv *= 1.0f / ulen;
			fvec = fv;
			uvec = uv;
			// The right vector is recomputed, so it ends up perpendicular to forward even if the
			// given one was not.
			rvec = uv.cross(fv);
			return;
		}
	}
	set_from_forward(f);
}

void Matrix3::set_random()
{
	Vector3 f;
	f.set_random_dir();
	set_from_unit_forward(f);
}

void Matrix3::orthonormalize()
{
	Vector3 f = fvec.normalized();
	Vector3 h;
	// h is a hint for up, chosen before rvec is overwritten because it may be derived from it.
	if (uvec.length() > 0.0f)
		h = uvec.normalized();
	else if (rvec.length() > 0.0f)
		h = f.cross(rvec);
	else if (f.x == 0.0f && f.z == 0.0f && f.y != 0.0f)
		h = {0.0f, 0.0f, 1.0f};
	else
		h = {0.0f, 1.0f, 0.0f};
	rvec = h.cross(f);
	uvec = f.cross(rvec);
	fvec = f;
}

void Matrix3::invert()
{
	float det = determinant();
	if (det == 0.0f)
		return;
	// Copies are needed because each row is overwritten while the later ones still use the old
	// values.
	const float m0 = rvec.x, m1 = rvec.y, m2 = rvec.z;
	const float m3 = uvec.x, m4 = uvec.y, m5 = uvec.z;
	const float m6 = fvec.x, m7 = fvec.y, m8 = fvec.z;
	rvec = {math_det2(m4, m5, m7, m8) / det, math_det2(m2, m1, m8, m7) / det, math_det2(m1, m2, m4, m5) / det};
	uvec = {math_det2(m5, m3, m8, m6) / det, math_det2(m0, m2, m6, m8) / det, math_det2(m2, m0, m5, m3) / det};
	fvec = {math_det2(m3, m4, m6, m7) / det, math_det2(m1, m0, m7, m6) / det, math_det2(m0, m1, m3, m4) / det};
}

void Matrix3::rotate_pitch(float a)
{
	// rvec is the axis and stays as it is; fvec is rebuilt to be perpendicular to it and the
	// turned uvec.
	vec_rotate_about_axis(&uvec, uvec, a, vec_zero, rvec);
	fvec = rvec.cross(uvec);
}

void Matrix3::rotate_heading(float a)
{
	// The turn is about the matrix's own up row, not the world's y axis.
	Vector3 up = uvec;
	Vector3 f;
	vec_rotate_about_axis(&f, fvec, a, vec_zero, up);
	set_from_forward_up(f, up);
}

void Matrix3::rotate_bank(float a)
{
	vec_rotate_about_axis(&uvec, uvec, a, vec_zero, fvec);
	rvec = uvec.cross(fvec);
}

void Matrix43::set_from_quat(const Quaternion &q, const Vector3 &position)
{
	q.to_matrix43(this);
	// Set last, so pos holds position whatever the conversion leaves there.
	pos = position;
}
