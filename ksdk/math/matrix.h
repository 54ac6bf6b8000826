#pragma once
// Orientations (Matrix3) and transforms (Matrix43).
//
// A Matrix3 holds three rows, each one of the local axes in world coordinates:
// rvec (right), uvec (up), fvec (forward). Vectors are rows: a local v is the world
// vector x rvec + y uvec + z fvec (Vector3::unrotate); a world w is the local
// vector (w.rvec, w.uvec, w.fvec) (Vector3::rotate).
//
// Angles are radians in the order pitch, bank, heading: pitch about x (positive
// turns fvec towards -y, nose down), heading about y (positive turns fvec from +z
// towards +x), bank about z (positive turns rvec from +x towards +y).
#include "ksdk/math/vector.h"

struct Quaternion;

struct Matrix3 {
	Vector3 rvec, uvec, fvec;

	Matrix3() = default;
	constexpr Matrix3(const Vector3 &r, const Vector3 &u, const Vector3 &f) : rvec(r), uvec(u), fvec(f) {}
	Matrix3(float pitch, float bank, float heading) { set_from_angles(pitch, bank, heading); }
	Matrix3(const Vector3 &axis, float angle) { set_from_axis_angle(axis, angle); }

	void set_identity()
	{
		rvec = {1.0f, 0.0f, 0.0f};
		uvec = {0.0f, 1.0f, 0.0f};
		fvec = {0.0f, 0.0f, 1.0f};
	}
	// Banked first, then pitched, then turned by the heading about the world axes.
	void set_from_angles(float pitch, float bank, float heading);
	void set_from_sincos(float sp, float cp, float sb, float cb, float sh, float ch)
	{
		rvec = {cb * ch + sb * sp * sh, sb * cp, sb * sp * ch - cb * sh};
		uvec = {cb * sp * sh - sb * ch, cb * cp, sb * sh + cb * sp * ch};
		fvec = {cp * sh, -sp, cp * ch};
	}
	// Rotation by angle about the unit axis in the right-hand sense of the cross
	// product: about (0, 0, 1) by pi/2, rvec becomes (0, 1, 0).
	void set_from_axis_angle(const Vector3 &axis, float angle);
	// The angles that set_from_angles turns back into this orientation; pitch comes
	// out in [-pi/2, pi/2], heading and bank in [-pi/2, 3pi/2).
	void get_angles(float *pitch, float *bank, float *heading) const;

	// Looking along v with no bank (v must not be zero; the unit form takes v as is).
	void set_from_forward(const Vector3 &v);
	void set_from_unit_forward(const Vector3 &v);
	// Forward and an up or right hint; a zero or parallel hint falls back to
	// set_from_forward.
	void set_from_forward_up(const Vector3 &f, const Vector3 &up);
	void set_from_forward_right(const Vector3 &f, const Vector3 &right);
	void set_random();

	// Rebuilds rvec and uvec from fvec and the uvec hint. The rows come out unit
	// length only when the hint is already perpendicular to fvec.
	void orthonormalize();
	Matrix3 orthonormalized() const
	{
		Matrix3 m = *this;
		m.orthonormalize();
		return m;
	}
	Matrix3 transposed() const
	{
		return Matrix3({rvec.x, uvec.x, fvec.x}, {rvec.y, uvec.y, fvec.y}, {rvec.z, uvec.z, fvec.z});
	}
	float determinant() const
	{
		return rvec.x * (uvec.y * fvec.z - uvec.z * fvec.y) - rvec.y * (uvec.x * fvec.z - uvec.z * fvec.x) +
		       rvec.z * (uvec.x * fvec.y - uvec.y * fvec.x);
	}
	// General inverse; a matrix whose determinant is exactly 0 stays unchanged.
	void invert();
	Matrix3 inverse() const
	{
		Matrix3 m = *this;
		m.invert();
		return m;
	}

	// Turns about the matrix's own right, up or forward axis. A positive angle turns
	// the opposite way to the angle convention: rotate_pitch(0.1) lifts the nose.
	void rotate_pitch(float a);
	void rotate_heading(float a);
	void rotate_bank(float a);
};

inline constexpr Matrix3 mat_identity{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

inline void Vector3::rotate(const Matrix3 &m)
{
	*this = rotated(m);
}
inline Vector3 Vector3::rotated(const Matrix3 &m) const
{
	return {dot(m.rvec), dot(m.uvec), dot(m.fvec)};
}
inline void Vector3::unrotate(const Matrix3 &m)
{
	*this = unrotated(m);
}
inline Vector3 Vector3::unrotated(const Matrix3 &m) const
{
	return {x * m.rvec.x + y * m.uvec.x + z * m.fvec.x, x * m.rvec.y + y * m.uvec.y + z * m.fvec.y,
		x * m.rvec.z + y * m.uvec.z + z * m.fvec.z};
}

inline void Plane::to_local(Plane *out, const Matrix3 &m, const Vector3 &p) const
{
	Vector3 n = normal;
	float nd = d;
	out->normal = n.rotated(m);
	out->d = n.dot(n * nd + p);
}

// v <- rotate(v - origin, m).
inline void vec_world_to_local(Vector3 *v, const Vector3 &origin, const Matrix3 &m)
{
	*v = (*v - origin).rotated(m);
}
// v <- unrotate(v, m) + origin.
inline void vec_local_to_world(Vector3 *v, const Vector3 &origin, const Matrix3 &m)
{
	*v = v->unrotated(m) + origin;
}

// out = b * m with rows as vectors: row i of out is row i of b expressed through
// m's rows, i.e. m turned by b about its own axes. out may be m or b.
inline void mat_multiply(const Matrix3 &m, Matrix3 *out, const Matrix3 &b)
{
	Matrix3 r(b.rvec.unrotated(m), b.uvec.unrotated(m), b.fvec.unrotated(m));
	*out = r;
}

struct Matrix43 {
	Matrix3 orient;
	Vector3 pos;

	Matrix43() = default;
	constexpr Matrix43(const Vector3 &r, const Vector3 &u, const Vector3 &f, const Vector3 &position)
	    : orient(r, u, f), pos(position)
	{
	}
	constexpr Matrix43(const Vector3 &position, const Matrix3 &o) : orient(o), pos(position) {}

	void set_identity()
	{
		orient.set_identity();
		pos = vec_zero;
	}
	// The rotation; the position becomes (0, 0, 0).
	void set_orient(const Matrix3 &o)
	{
		orient = o;
		pos = vec_zero;
	}
	void set_position(const Vector3 &v) { pos = v; }
	Vector3 position() const { return pos; }
	void get_position(Vector3 *out) const { *out = pos; }
	void get_orient(Matrix3 *out) const { *out = orient; }
	void set_from_quat(const Quaternion &q, const Vector3 &position);
	// this = A then B: A's rows and position expressed through B's rows, plus B's
	// position (A is a child's transform relative to its parent B). this may be A or B.
	void set_product(const Matrix43 &a, const Matrix43 &b)
	{
		Matrix43 r(a.orient.rvec.unrotated(b.orient), a.orient.uvec.unrotated(b.orient),
			   a.orient.fvec.unrotated(b.orient), a.pos.unrotated(b.orient) + b.pos);
		*this = r;
	}
	void transform_point(Vector3 *out, const Vector3 &p) const { *out = p.unrotated(orient) + pos; }
};

inline constexpr Matrix43 mat43_identity{{0.0f, 0.0f, 0.0f}, mat_identity};
