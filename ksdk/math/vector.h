#pragma once
// 3D and 2D vectors, planes and the small float and int helpers.
//
// World coordinates are left-handed: x points right, y up, z forward. The cross
// product is the ordinary algebraic one, so for an orthonormal orientation
// rvec x uvec = fvec, uvec x fvec = rvec and fvec x rvec = uvec.
//
// Vector3 and Vector2 stay plain aggregates (no constructors): the default leaves
// the components unset, Vector3{x, y, z} and Vector3(x, y, z) set them, and the
// layout is the one the binary files use. Everything small is inline and allocates
// nothing; out-parameters may alias the inputs.
#include <cmath>
#include <cstdint>
#include <cstring>

struct Matrix3;

struct Vector3 {
	float x, y, z;

	void set(float nx, float ny, float nz)
	{
		x = nx;
		y = ny;
		z = nz;
	}
	void zero() { x = y = z = 0.0f; }

	// Component i (0 = x, 1 = y, 2 = z).
	float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
	const float &operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

	Vector3 operator+(const Vector3 &b) const { return {x + b.x, y + b.y, z + b.z}; }
	Vector3 operator-(const Vector3 &b) const { return {x - b.x, y - b.y, z - b.z}; }
	Vector3 operator-() const { return {-x, -y, -z}; }
	Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
	Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
	Vector3 &operator+=(const Vector3 &b)
	{
		x += b.x;
		y += b.y;
		z += b.z;
		return *this;
	}
	Vector3 &operator-=(const Vector3 &b)
	{
		x -= b.x;
		y -= b.y;
		z -= b.z;
		return *this;
	}
	Vector3 &operator*=(float s)
	{
		x *= s;
		y *= s;
		z *= s;
		return *this;
	}
	// One division and three multiplications.
	Vector3 &operator/=(float s)
	{
		float r = 1.0f / s;
		x *= r;
		y *= r;
		z *= r;
		return *this;
	}
	// Exact comparisons, no tolerance (-0.0 equals 0.0).
	bool operator==(const Vector3 &b) const { return x == b.x && y == b.y && z == b.z; }
	bool operator!=(const Vector3 &b) const { return !(*this == b); }
	bool is_zero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

	float dot(const Vector3 &b) const { return x * b.x + y * b.y + z * b.z; }
	float dot_xyz(float bx, float by, float bz) const { return x * bx + y * by + z * bz; }
	Vector3 cross(const Vector3 &b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
	float length_squared() const { return x * x + y * y + z * z; }
	float length() const { return std::sqrt(length_squared()); }
	// No square root: max + 1.5 (0.25 mid + 0.125 min) of the absolute components,
	// within about 0.90 .. 1.09 of the true length, exact along an axis.
	float length_approx() const
	{
		float a = std::fabs(x), b = std::fabs(y), c = std::fabs(z);
		float hi, mid, lo;
		if (a >= b) {
			hi = a;
			lo = b;
		} else {
			hi = b;
			lo = a;
		}
		if (c > hi) {
			mid = hi;
			hi = c;
		} else if (c > lo) {
			mid = c;
		} else {
			mid = lo;
			lo = c;
		}
		return hi + 1.5f * (0.25f * mid + 0.125f * lo);
	}

	// The unchecked forms must not meet a zero vector; the safe forms turn it into
	// (1, 0, 0).
	void normalize() { *this *= 1.0f / length(); }
	float normalize_len()
	{
		float len = length();
		*this *= 1.0f / len;
		return len;
	}
	void normalize_safe() { normalize_safe_len(); }
	float normalize_safe_len()
	{
		float len = length();
		if (len > 0.0f) {
			*this *= 1.0f / len;
			return len;
		}
		set(1.0f, 0.0f, 0.0f);
		return 1.0f;
	}
	Vector3 normalized() const
	{
		Vector3 r = *this;
		r.normalize();
		return r;
	}
	Vector3 normalized_safe() const
	{
		Vector3 r = *this;
		r.normalize_safe();
		return r;
	}

	// World to local: (v.rvec, v.uvec, v.fvec). Local to world: x rvec + y uvec + z fvec.
	inline void rotate(const Matrix3 &m);
	inline Vector3 rotated(const Matrix3 &m) const;
	inline void unrotate(const Matrix3 &m);
	inline Vector3 unrotated(const Matrix3 &m) const;

	// The axis a face is projected along and the two axes (u, v) it keeps, chosen so
	// that the winding is kept. Ties go to the later axis.
	static void dominant_axis(const Vector3 &n, int *axis, int *u, int *v)
	{
		float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
		int k;
		if (ax > ay && ax > az)
			k = 0;
		else if (ax <= ay && ay > az)
			k = 1;
		else
			k = 2;
		static const int pos[3][2] = {{2, 1}, {0, 2}, {1, 0}};
		bool positive = n[k] > 0.0f;
		*axis = k;
		*u = positive ? pos[k][0] : pos[k][1];
		*v = positive ? pos[k][1] : pos[k][0];
	}

	// Random unit vector (z drawn first); the cone form keeps z in [min_z, 1].
	void set_random_dir();
	void set_random_dir_cone(float min_z);
};

struct Vector2 {
	float x, y;

	float length() const { return std::sqrt(x * x + y * y); }
	// Returns the former length; a zero vector becomes (1, 0) and returns 1.
	float normalize_safe()
	{
		float len = length();
		if (len != 0.0f) {
			x /= len;
			y /= len;
			return len;
		}
		x = 1.0f;
		y = 0.0f;
		return 1.0f;
	}
};

inline constexpr Vector3 vec_zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector2 vec2_zero{0.0f, 0.0f};

inline Vector3 vec_scalar_times(float s, const Vector3 &v)
{
	return v * s;
}
inline float vec_dist_squared(const Vector3 &a, const Vector3 &b)
{
	return (a - b).length_squared();
}
inline float vec_dist(const Vector3 &a, const Vector3 &b)
{
	return (a - b).length();
}
inline float vec_dist_approx(const Vector3 &a, const Vector3 &b)
{
	return (a - b).length_approx();
}
// out = normalised (a - b); returns the length of a - b (must not be 0).
inline float vec_normalized_delta(Vector3 *out, const Vector3 &a, const Vector3 &b)
{
	Vector3 d = a - b;
	float len = d.normalize_len();
	*out = d;
	return len;
}
// v without its component along the unit vector n.
inline void vec_remove_component(Vector3 *out, const Vector3 &v, const Vector3 &n)
{
	*out = v - n * v.dot(n);
}
// p projected onto the plane through q with unit normal n.
inline void vec_project_on_plane(Vector3 *out, const Vector3 &p, const Vector3 &n, const Vector3 &q)
{
	*out = p - n * (p.dot(n) - q.dot(n));
}
// (p1 - p0) x (p2 - p1), not normalised.
inline void vec_triangle_normal(Vector3 *out, const Vector3 &p0, const Vector3 &p1, const Vector3 &p2)
{
	*out = (p1 - p0).cross(p2 - p1);
}
// p turned by angle (radians) about the line through c along axis. The sense is
// opposite to Matrix3::set_from_axis_angle: (1, 0, 0) about +z by +pi/2 gives
// (0, -1, 0). The matrix turns are built on this and share its sense.
void vec_rotate_about_axis(Vector3 *out, const Vector3 &p, float angle, const Vector3 &c, const Vector3 &axis);
// A random unit vector within the cone of half-angle acos(min_cos) around the
// unit vector dir.
void vec_random_dir_cone(Vector3 *out, const Vector3 &dir, float min_cos);

// A unit normal and d; the signed distance of p is dot(p, normal) + d, positive on
// the side the normal points to.
struct Plane {
	Vector3 normal;
	float d;

	Plane() = default;
	Plane(const Vector3 &n, const Vector3 &point) { set(n, point); }

	void set(const Vector3 &n, const Vector3 &point)
	{
		normal = n;
		d = -n.dot(point);
	}
	// normal = (p1 - p0) x (p2 - p1) normalised (the points must not be collinear).
	void set_from_points(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2)
	{
		vec_triangle_normal(&normal, p0, p1, p2);
		normal.normalize();
		d = -normal.dot(p0);
	}
	float distance(const Vector3 &p) const { return p.dot(normal) + d; }
	// The same plane facing the other way.
	void flip()
	{
		normal = normal * -1.0f;
		d = -d;
	}
	void project(Vector3 *out, const Vector3 &p) const { *out = p - normal * distance(p); }
	// The point of the plane nearest the origin.
	Vector3 *point_on(Vector3 *out) const
	{
		*out = normal * -d;
		return out;
	}
	// The plane expressed in a frame at position p with orientation m (rows in this
	// plane's coordinates): normal m n, d = dot(n, n d + p).
	inline void to_local(Plane *out, const Matrix3 &m, const Vector3 &p) const;
};

inline Plane *plane_from_points(Plane *out, const Vector3 &p0, const Vector3 &p1, const Vector3 &p2)
{
	out->set_from_points(p0, p1, p2);
	return out;
}

// a when a > b, else b: a tie returns b.
inline float math_max(float a, float b)
{
	return a > b ? a : b;
}
// b when a >= b, else a: a tie returns b.
inline float math_min(float a, float b)
{
	return a >= b ? b : a;
}
// Below lo (or not a number) gives lo, above hi gives hi.
inline void math_clamp(float *x, float lo, float hi)
{
	if (!(*x >= lo))
		*x = lo;
	else if (*x > hi)
		*x = hi;
}
inline int math_min_int(int a, int b)
{
	return a < b ? a : b;
}
// Clamps x into [lo, hi] and returns the value it had before.
inline int math_clamp_int(int *x, int lo, int hi)
{
	int old = *x;
	if (*x < lo)
		*x = lo;
	else if (*x > hi)
		*x = hi;
	return old;
}
// The low byte of f rounded to the nearest integer (ties to even), through the
// 1.5 * 2^23 bias: the sum's low mantissa bits hold the rounded value.
inline uint8_t float_to_byte(float f)
{
	float biased = f + 12582912.0f;
	uint32_t bits;
	std::memcpy(&bits, &biased, sizeof bits);
	return (uint8_t)(bits & 0xFF);
}
// Truncation toward zero into 16 bits; values beyond the range saturate and a
// value that is not a number gives 0.
inline int16_t float_to_s16_saturated(float v)
{
	if (!(v == v))
		return 0;
	if (v >= 32767.0f)
		return 32767;
	if (v <= -32768.0f)
		return -32768;
	return (int16_t)v;
}
// The cubic Bernstein weight of control point i (0..3) at t; 0 for any other i.
inline float bezier_weight3(int i, float t)
{
	float s = 1.0f - t;
	switch (i) {
	case 0:
		return s * s * s;
	case 1:
		return 3.0f * t * s * s;
	case 2:
		return 3.0f * t * t * s;
	case 3:
		return t * t * t;
	default:
		return 0.0f;
	}
}

// Matrix3 completes the rotation members above.
#include "ksdk/math/matrix.h"
