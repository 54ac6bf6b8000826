#pragma once
// Rotations as quaternions (x, y, z, w), in floats and packed into four signed
// 16-bit values scaled by 16383.
#include <cstdint>

#include "ksdk/math/matrix.h"

struct CompressedQuaternion;

struct Quaternion {
	float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

	constexpr Quaternion() = default;
	constexpr Quaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

	void set_identity() { *this = Quaternion(); }
	void assign(const Quaternion &q) { *this = q; }
	// Every component times 1/length (the length taken before anything changes).
	void normalize()
	{
		float r = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
		x *= r;
		y *= r;
		z *= r;
		w *= r;
	}
	Quaternion operator*(const Quaternion &b) const
	{
		Vector3 a3{x, y, z}, b3{b.x, b.y, b.z};
		Vector3 v = b3 * w + a3 * b.w + a3.cross(b3);
		return {v.x, v.y, v.z, w * b.w - a3.dot(b3)};
	}
	Quaternion operator+(const Quaternion &b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
	Quaternion operator-(const Quaternion &b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
	Quaternion operator-() const { return {-x, -y, -z, -w}; }

	// (n sin(a/2), cos(a/2)) maps to the orientation that set_from_axis_angle builds
	// for the axis n and the angle -a (the transpose).
	void to_matrix(Matrix3 *out) const
	{
		out->rvec = {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * (x * y - w * z), 2.0f * (x * z + w * y)};
		out->uvec = {2.0f * (x * y + w * z), 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * (y * z - w * x)};
		out->fvec = {2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * x * x - 2.0f * y * y};
	}
	void to_matrix43(Matrix43 *out) const
	{
		to_matrix(&out->orient);
		out->pos = vec_zero;
	}
	// The inverse of to_matrix, normalised.
	void set_from_matrix(const Matrix3 &m);
	// The same from a transform's rotation (the diagonal choice differs), not normalised.
	void set_from_matrix43(const Matrix43 &m);
	void set_from_compressed(const CompressedQuaternion &c);
};

inline float quat_dot(const Quaternion &a, const Quaternion &b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

struct CompressedQuaternion {
	int16_t x = 0, y = 0, z = 0, w = 1;

	constexpr CompressedQuaternion() = default;
	constexpr CompressedQuaternion(int16_t cx, int16_t cy, int16_t cz, int16_t cw) : x(cx), y(cy), z(cz), w(cw) {}

	// Each component times 16383, truncated toward zero.
	void set_from_quat(const Quaternion &q);
	CompressedQuaternion operator+(const CompressedQuaternion &b) const
	{
		return {(int16_t)(x + b.x), (int16_t)(y + b.y), (int16_t)(z + b.z), (int16_t)(w + b.w)};
	}
	CompressedQuaternion operator-(const CompressedQuaternion &b) const
	{
		return {(int16_t)(x - b.x), (int16_t)(y - b.y), (int16_t)(z - b.z), (int16_t)(w - b.w)};
	}
	CompressedQuaternion operator-() const { return {(int16_t)-x, (int16_t)-y, (int16_t)-z, (int16_t)-w}; }
};

// The four raw products summed as integers, times 1/16383^2.
inline float cquat_dot(const CompressedQuaternion &a, const CompressedQuaternion &b)
{
	int64_t s = (int64_t)a.x * b.x + (int64_t)a.y * b.y + (int64_t)a.z * b.z + (int64_t)a.w * b.w;
	return (float)s * 3.7257450e-9f;
}

inline constexpr Quaternion quat_identity{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr CompressedQuaternion cquat_identity{0, 0, 0, 16383};

// Spherical interpolation from a (t = 0) to the nearer of b and -b (t = 1); t is
// wrapped into [0, 1] first.
void quat_slerp(Quaternion *out, const Quaternion &a, const Quaternion &b, float t);
void cquat_slerp(CompressedQuaternion *out, const CompressedQuaternion &a, const CompressedQuaternion &b, float t);
