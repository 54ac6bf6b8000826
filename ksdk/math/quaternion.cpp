/*
 * Converts rotation matrices to quaternions, packs and unpacks the 16-bit form, and interpolates
 * between two rotations in either form. Both matrix conversions flatten the rows into nine floats,
 * choose a diagonal element and share one extraction routine. Both interpolations wrap t, flip b
 * onto a's side, turn the dot product into two weights and blend into a local, so out may be a or
 * b.
 */
#include "ksdk/math/quaternion.h"

#include <cmath>

namespace {

// The quaternion of a rotation matrix (elements m0..m8 row after row), with the
// diagonal element i used when the trace is negative.
Quaternion from_elements(const float m[9], int i)
{
	Quaternion q;
	float trace = m[0] + m[4] + m[8];
	// With a trace of at least 0, s is at least 1 and the division stays well scaled: the identity
	// has trace 3, so s = 2 and w = 1.
	if (trace >= 0.0f) {
		float s = std::sqrt(trace + 1.0f);
		float f = 0.5f / s;
		q.w = s * 0.5f;
		q.x = (m[7] - m[5]) * f;
		q.y = (m[2] - m[6]) * f;
		q.z = (m[3] - m[1]) * f;
		return q;
	}
	// For a rotation matrix a negative trace means |w| < 0.5, so the root yields x, y or z
	// instead. A half turn about x has the diagonal (1, -1, -1): s = 2, x = 1, w = 0.
	if (i == 0) {
		float s = std::sqrt(m[0] - m[4] - m[8] + 1.0f);
		float f = 0.5f / s;
		q.x = s * 0.5f;
		q.y = (m[1] + m[3]) * f;
		q.z = (m[2] + m[6]) * f;
		q.w = (m[7] - m[5]) * f;
	} else if (i == 1) {
		float s = std::sqrt(m[4] - m[8] - m[0] + 1.0f);
		float f = 0.5f / s;
		q.y = s * 0.5f;
		q.x = (m[1] + m[3]) * f;
		q.z = (m[5] + m[7]) * f;
		q.w = (m[2] - m[6]) * f;
	} else {
		float s = std::sqrt(m[8] - m[0] - m[4] + 1.0f);
		float f = 0.5f / s;
		q.z = s * 0.5f;
		q.x = (m[2] + m[6]) * f;
		q.y = (m[5] + m[7]) * f;
		q.w = (m[3] - m[1]) * f;
	}
	return q;
}

void elements(const Matrix3 &m, float e[9])
{
	e[0] = m.rvec.x;
	e[1] = m.rvec.y;
	e[2] = m.rvec.z;
	e[3] = m.uvec.x;
	e[4] = m.uvec.y;
	e[5] = m.uvec.z;
	e[6] = m.fvec.x;
	e[7] = m.fvec.y;
	e[8] = m.fvec.z;
}

// t into [0, 1]: negative values gain whole turns up to [0, 1), values above 1 lose
// them down to (0, 1]. Each step of that walk is exact, so one floor or ceil gives
// the same value without looping on huge arguments.
float wrap_unit(float t)
{
	// -0.25 becomes 0.75, while 2.0 becomes 1.0 and not 0.
	if (t < 0.0f)
		t = t - std::floor(t);
	if (t > 1.0f)
		t = t - (std::ceil(t) - 1.0f);
	return t;
}

// The two weights of a spherical interpolation for the cosine d.
void slerp_weights(float d, float t, float *wa, float *wb)
{
	// Near d = 1 the sine approaches 0, so b is taken whole. For d = 0.5 and t = 0.5, theta is
	// pi/3 and both weights are about 0.577.
	if (1.0f - d > 1e-6f) {
		float theta = (float)std::acos((double)d);
		float s = 1.0f / (float)std::sin((double)theta);
		*wa = s * (float)std::sin((double)((1.0f - t) * theta));
		*wb = s * (float)std::sin((double)(t * theta));
	} else {
		*wa = 0.0f;
		*wb = 1.0f;
	}
}

} // namespace

void Quaternion::set_from_matrix(const Matrix3 &m)
{
	float e[9];
	elements(m, e);
	int i;
	if (e[4] > e[0])
		i = e[8] > e[4] ? 2 : 1;
	else
		i = e[8] > e[4] ? 2 : 0;
	*this = from_elements(e, i);
	normalize();
}

void Quaternion::set_from_matrix43(const Matrix43 &m)
{
	float e[9];
	elements(m.orient, e);
	int i = e[4] > e[0] ? 1 : 0;
	if (e[8] > e[i * 4])
		i = 2;
	*this = from_elements(e, i);
}

void Quaternion::set_from_compressed(const CompressedQuaternion &c)
{
	const float k = 6.1038882e-5f;
	x = c.x * k;
	y = c.y * k;
	z = c.z * k;
	w = c.w * k;
}

void CompressedQuaternion::set_from_quat(const Quaternion &q)
{
	// 1.0 packs to 16383 and 0.5 to 8191.
	x = float_to_s16_saturated(q.x * 16383.0f);
	y = float_to_s16_saturated(q.y * 16383.0f);
	z = float_to_s16_saturated(q.z * 16383.0f);
	w = float_to_s16_saturated(q.w * 16383.0f);
}

void quat_slerp(Quaternion *out, const Quaternion &a, const Quaternion &b, float t)
{
	t = wrap_unit(t);
	Quaternion bb = b;
	Quaternion sum = a + b, diff = a - b;
	// True exactly when dot(a, b) <= 0, rounding aside; the flip leaves theta at most about pi/2.
	if (quat_dot(sum, sum) <= quat_dot(diff, diff))
		bb = -b;
	float d = quat_dot(a, bb);
	if (std::isnan(d)) {
		*out = a;
		return;
	}
	float wa, wb;
	slerp_weights(d, t, &wa, &wb);
	Quaternion r(wa * a.x + wb * bb.x, wa * a.y + wb * bb.y, wa * a.z + wb * bb.z, wa * a.w + wb * bb.w);
	if (r.w == 0.0f)
		r.w = 1e-6f;
	*out = r;
}

void cquat_slerp(CompressedQuaternion *out, const CompressedQuaternion &a, const CompressedQuaternion &b, float t)
{
	t = wrap_unit(t);
	CompressedQuaternion bb = b;
	// Components within +-16383 sum to at most 32766, which still fits 16 bits.
	CompressedQuaternion sum = a + b, diff = a - b;
	if (cquat_dot(sum, sum) <= cquat_dot(diff, diff))
		bb = -b;
	float d = cquat_dot(a, bb);
	if (std::isnan(d)) {
		*out = a;
		return;
	}
	float wa, wb;
	slerp_weights(d, t, &wa, &wb);
	// The weights have no scale, so they apply directly to the raw integers.
	CompressedQuaternion r(float_to_s16_saturated(wa * a.x + wb * bb.x), float_to_s16_saturated(wa * a.y + wb * bb.y),
			       float_to_s16_saturated(wa * a.z + wb * bb.z), float_to_s16_saturated(wa * a.w + wb * bb.w));
	if (r.w == 0)
		r.w = 1;
	*out = r;
}
