/*
 * Builds random unit vectors and turns points about a line. Each random direction costs two draws
 * from the shared generator, z and then the angle, so seeded results depend on that order.
 */
#include "ksdk/math/vector.h"

#include "ksdk/math/rand.h"

namespace {

// x and y around the z value already drawn.
void random_dir_around(Vector3 *v, float z)
{
	float a = math_rand_float() * 6.2831855f;
	float r = (float)std::sqrt(1.0 - (double)z * z);
	v->x = (float)std::cos((double)a) * r;
	v->y = (float)std::sin((double)a) * r;
	v->z = z;
}

} // namespace

void Vector3::set_random_dir()
{
	random_dir_around(this, math_rand_range(-1.0f, 1.0f));
}

void Vector3::set_random_dir_cone(float min_z)
{
	random_dir_around(this, math_rand_range(min_z, 1.0f));
}

void vec_rotate_about_axis(Vector3 *out, const Vector3 &p, float angle, const Vector3 &c, const Vector3 &axis)
{
	Matrix3 frame;
	frame.set_from_forward(axis);
	Matrix3 bank(0.0f, angle, 0.0f);
	Vector3 d = p - c;
	// In this frame the axis is z, so a plain bank does the turn.
	d.rotate(frame);
	d.rotate(bank);
	d.unrotate(frame);
	*out = d + c;
}

void vec_random_dir_cone(Vector3 *out, const Vector3 &dir, float min_cos)
{
	Matrix3 frame;
	frame.set_from_unit_forward(dir);
	Vector3 v;
	// Local z is the cosine of the angle to dir.
	v.set_random_dir_cone(min_cos);
	*out = v.unrotated(frame);
}
