/*
 * Answers hit tests between points, segments, rays, moving spheres and planes, polygons, spheres
 * and boxes. The plane tests divide the start's distance by the travel against the normal, and the
 * sphere tests find the nearest approach or solve a quadratic in t. Larger queries build on
 * smaller ones: the polygon outline sweep culls edges with the segment-box test, then runs the
 * edge sweep, which falls back to a single vertex. No state is kept between calls.
 */
#include "ksdk/math/intersect.h"

#include <cfloat>
#include <cmath>

// Fans the polygon into triangles from verts[0] and solves p - f = alpha (v1 - f) + beta (v2 - f)
// in the coordinates i and j. With f (0,0), v1 (4,0), v2 (4,4) and p (3,1), beta is 0.25 and alpha
// 0.5; the sum is at most 1, so p is inside. The plane only picks the coordinates: the distance of
// p from it is not tested.
bool math_point_in_polygon(const Vector3 &p, int count, const Vector3 *const *verts, const Plane &plane)
{
	int axis, i, j;
	Vector3::dominant_axis(plane.normal, &axis, &i, &j);
	const Vector3 &f = *verts[0];
	float u0 = p[i] - f[i], w0 = p[j] - f[j];
	for (int m = 2; m < count; m++) {
		const Vector3 &v1 = *verts[m - 1];
		const Vector3 &v2 = *verts[m];
		float u1 = v1[i] - f[i], w1 = v1[j] - f[j];
		float u2 = v2[i] - f[i], w2 = v2[j] - f[j];
		float alpha, beta;
		if (u1 > -0.0001f && u1 < 0.0001f) {
			beta = u0 / u2;
			// Written as a negation so that a not-a-number beta from a degenerate triangle is
			// skipped too.
			if (!(beta >= 0.0f && beta <= 1.0f))
				continue;
			alpha = (w0 - beta * w2) / w1;
		} else {
			beta = (w0 * u1 - u0 * w1) / (w2 * u1 - u2 * w1);
			if (!(beta >= 0.0f && beta <= 1.0f))
				continue;
			alpha = (u0 - beta * u2) / u1;
		}
		if (alpha >= 0.0f && alpha + beta <= 1.0f)
			return true;
	}
	return false;
}

bool math_segment_plane_intersect(Vector3 *point, float *t, const Vector3 &start, const Vector3 &vector,
				  const Plane &plane)
{
	float denom = -vector.dot(plane.normal);
	if (denom == 0.0f)
		return false;
	// denom is the travel against the normal: a start 2 in front with denom 4 gives t = 0.5.
	float tt = plane.distance(start) / denom;
	*t = tt;
	if (tt < 0.0f || tt > 1.0f)
		return false;
	*point = start + vector * tt;
	return true;
}

bool math_ray_plane_front(const Vector3 &start, const Vector3 &vector, const Plane &plane, float *t)
{
	float d = plane.distance(start);
	if (d < 0.0f)
		return false;
	// With d at least 0, denom < d rejects both a vector pointing away and one too short to
	// arrive, which keeps t within 0..1.
	float denom = -vector.dot(plane.normal);
	// denom == 0 gets here only with the start on the plane and the vector along it.
	if (denom < d || denom == 0.0f)
		return false;
	*t = d / denom;
	return true;
}

bool math_ray_polygon_front(const Vector3 &start, const Vector3 &vector, const Vector3 *const *verts,
			    const Plane &plane, Vector3 *point, float *t)
{
	if (!math_ray_plane_front(start, vector, plane, t))
		return false;
	*point = start + vector * *t;
	// *t and *point are already written even if this test fails.
	return math_point_in_polygon(*point, 3, verts, plane);
}

bool math_ray_plane_param(const Vector3 &point, const Vector3 &dir, const Plane &plane, float *t)
{
	float denom = dir.dot(plane.normal);
	if (denom == 0.0f)
		return false;
	*t = -plane.distance(point) / denom;
	return true;
}

bool math_line_plane_point(const Vector3 &point, const Vector3 &dir, const Plane &plane, Vector3 *out)
{
	float t;
	if (!math_ray_plane_param(point, dir, plane, &t))
		return false;
	*out = point + dir * t;
	return true;
}

bool math_ray_plane_point(const Vector3 &point, const Vector3 &dir, const Plane &plane, Vector3 *out)
{
	float t;
	if (!math_ray_plane_param(point, dir, plane, &t))
		return false;
	*out = point + dir * t;
	return t >= 0.0f;
}

bool math_plane_plane_line(const Plane &pa, const Plane &pb, Vector3 *point, Vector3 *dir)
{
	const Vector3 &a = pa.normal, &b = pb.normal;
	const float da = pa.d, db = pb.d;
	Vector3 d = a.cross(b);
	float X = d.x * d.x, Y = d.y * d.y, Z = d.z * d.z;
	Vector3 p;
	// A plane here is dot(normal, p) + d = 0. The coordinate along the largest direction component
	// is set to 0 and the other two are solved, which keeps the divisor large. Normals (1,0,0) and
	// (0,1,0) with d of -2 and -3 give the point (2,3,0).
	if (Z > Y && Z > X && Z > 1e-8f)
		p = {(a.y * db - b.y * da) / d.z, (da * b.x - a.x * db) / d.z, 0.0f};
	else if (Y > X && Y > 1e-8f)
		p = {(b.z * da - a.z * db) / d.y, 0.0f, (a.x * db - da * b.x) / d.y};
	else if (X > 1e-8f)
		p = {0.0f, (a.z * db - b.z * da) / d.x, (b.y * da - a.y * db) / d.x};
	else
		return false;
	*point = p;
	*dir = d / std::sqrt(X + Y + Z);
	return true;
}

bool math_segment_sphere_first(Vector3 *out, const Vector3 &start, const Vector3 &end, const Vector3 &centre,
			       float radius)
{
	Vector3 D = end - start;
	Vector3 W = centre - start;
	float len = D.length();
	if (len == 0.0f) {
		*out = start;
		return W.length() < radius;
	}
	Vector3 u = D * (1.0f / len);
	float tc = W.dot(u);
	if (tc < -radius || tc > len + radius)
		return false;
	Vector3 closest = start + u * tc;
	float dist2 = vec_dist_squared(closest, centre);
	float r2 = radius * radius;
	if (dist2 >= r2)
		return false;
	// Steps back half a chord from the nearest approach. With radius 5, the centre 3 off the line
	// and tc = 10, t is 10 - 4 = 6.
	float t = tc - std::sqrt(r2 - dist2);
	if (t < 0.0f) {
		*out = start;
		return true;
	}
	if (t > len)
		return false;
	*out = start + u * t;
	return true;
}

bool math_ray_sphere(Vector3 *point, float *fraction, const Vector3 &start, const Vector3 &dir, float length,
		     const Vector3 &centre, float radius)
{
	if (length == 0.0f)
		return false;
	Vector3 L = centre - start;
	float tc = L.dot(dir);
	if (tc <= 0.0f || tc - length > radius)
		return false;
	float l2 = L.length_squared();
	float r2 = radius * radius;
	if (l2 <= r2) {
		*point = start;
		*fraction = 0.0f;
		return true;
	}
	// l2 - tc * tc is the squared distance of the centre from the line, which needs a unit dir. An
	// h2 of 0, a grazing ray, still counts as a hit.
	float h2 = r2 - (l2 - tc * tc);
	if (h2 < 0.0f)
		return false;
	float t = tc - std::sqrt(h2);
	*fraction = t;
	if (t > length)
		return false;
	*point = start + dir * t;
	*fraction = t / length;
	return true;
}

float math_segment_sphere_chord(const Vector3 &start, const Vector3 &end, const Vector3 &centre, float radius)
{
	Vector3 D = end - start;
	float len = D.normalize_safe_len();
	Vector3 W = centre - start;
	float tc = W.dot(D);
	if (tc < -radius || tc >= len + radius)
		return 0.0f;
	float h2 = radius * radius - (W.length_squared() - tc * tc);
	if (h2 <= 0.0f)
		return 0.0f;
	float h = std::sqrt(h2);
	// Clamping cuts the chord to the segment: with len 10, tc 2 and h 4, the range -2..6 becomes
	// 0..6 and the result is 6. A chord wholly past one end collapses to 0.
	float t1 = tc + h, t0 = tc - h;
	math_clamp(&t1, 0.0f, len);
	math_clamp(&t0, 0.0f, len);
	return t1 - t0;
}

bool math_sphere_tangent_cone(const Vector3 &eye, const Vector3 &centre, float radius, float *circle_radius,
			      float *cone_angle, float *circle_distance)
{
	float d = vec_dist(eye, centre);
	if (d <= 0.0f || radius <= 0.0f || d <= radius)
		return false;
	// For d = 5 and radius 3, off is 0.8, the circle's radius 2.4, its distance 1.8 and the full
	// angle about 1.29 radians.
	float k = d / radius;
	float off = std::sqrt(k * k - 1.0f) / k;
	*circle_radius = radius * off;
	*circle_distance = radius / k;
	// In units of the radius, with the centre at the origin and the eye at k on
	// the axis: a towards the circle's centre, b towards a tangent point.
	Vector3 eye_l{0.0f, 0.0f, k};
	Vector3 a = Vector3{0.0f, 0.0f, 1.0f / k} - eye_l;
	Vector3 b = Vector3{off, 0.0f, 1.0f / k} - eye_l;
	a.normalize();
	b.normalize();
	// Rounding may put the cosine a hair above 1 for a far eye.
	float c = math_min(a.dot(b), 1.0f);
	*cone_angle = 2.0f * (float)std::acos((double)c);
	return true;
}

bool math_sweep_sphere_plane(const Vector3 &centre, const Vector3 &motion, float radius, const Plane &plane, float *t,
			     Vector3 *contact)
{
	float denom = -motion.dot(plane.normal);
	// Motion along or away from the plane is a miss even when the sphere already overlaps it.
	if (denom <= 0.0f)
		return false;
	float d = plane.distance(centre);
	if (d < 0.0f)
		return false;
	if (d < radius) {
		*contact = centre - plane.normal * d;
		*t = 0.0f;
		return true;
	}
	// The centre only has to come within one radius of the plane: d = 5, radius 1 and denom 8 give
	// t = 4 / 8 = 0.5.
	float e = d - radius;
	if (denom < e)
		return false;
	float tt = e / denom;
	*t = tt;
	*contact = centre - plane.normal * radius + motion * tt;
	return true;
}

namespace {

// The sphere against the point a alone.
bool sweep_sphere_point(Vector3 *contact, const Vector3 &W, const Vector3 &M, float radius, const Vector3 &a,
			float *t, float t_limit)
{
	// Solves |W + t M| = radius for the earlier root. Without motion qa and qb are 0, so disc is 0
	// and the function returns before the division.
	float qa = M.length_squared();
	float qb = 2.0f * W.dot(M);
	float qc = W.length_squared() - radius * radius;
	float disc = qb * qb - 4.0f * qa * qc;
	if (disc <= 0.0f)
		return false;
	float tt = (-qb - std::sqrt(disc)) / (2.0f * qa);
	if (tt < 0.0f || tt > 1.0f || tt >= t_limit)
		return false;
	*contact = a;
	*t = tt;
	return true;
}

} // namespace

bool math_sweep_sphere_edge(Vector3 *contact, const Vector3 &centre, const Vector3 &motion, float radius,
			    const Vector3 &a, const Vector3 &b, float *t, float t_limit)
{
	const Vector3 &M = motion;
	Vector3 E = b - a;
	Vector3 W = centre - a;
	float em = E.dot(M), we = W.dot(E), wm = W.dot(M);
	float ee = E.length_squared(), mm = M.length_squared(), ww = W.length_squared();
	// The sphere centre against the infinite cylinder around the edge's line.
	float qa = em * em - mm * ee;
	if (qa == 0.0f)
		return sweep_sphere_point(contact, W, M, radius, a, t, t_limit);
	float qb = 2.0f * (em * we - ee * wm);
	float qc = ee * radius * radius + we * we - ee * ww;
	float disc = qb * qb - 4.0f * qa * qc;
	if (disc <= 0.0f)
		return false;
	float sq = std::sqrt(disc);
	float r1 = (sq - qb) / (2.0f * qa), r2 = (-qb - sq) / (2.0f * qa);
	float t1 = math_min(r1, r2), t2 = math_max(r1, r2);
	// Entry well before the start with the exit still ahead means the centre begins within the
	// cylinder, so only a is tried. An entry at most 0.05 before the start is moved to just after
	// it.
	if (t1 < -0.05f) {
		if (t2 < 0.0f)
			return false;
		return sweep_sphere_point(contact, W, M, radius, a, t, t_limit);
	}
	if (t1 < 0.0f)
		t1 = 0.000001f;
	if (t1 > 1.0f || t1 >= t_limit)
		return false;
	Vector3 S = centre + M * t1;
	float s = (S - a).dot(E) / ee;
	if (s < 0.0f || s > 1.0f)
		return sweep_sphere_point(contact, W, M, radius, a, t, t_limit);
	*contact = a + E * s;
	*t = t1;
	return true;
}

bool math_sweep_sphere_polygon_edges(Vector3 *contact, const Vector3 &centre, const Vector3 &motion, float radius,
				     int count, const Vector3 *const *verts, float *t)
{
	Vector3 rv{radius, radius, radius};
	Vector3 bmin = centre - rv, bmax = centre + rv;
	math_box_extend(&bmin, &bmax, motion);
	// best is also the limit handed to each edge, so a later edge can only report an earlier hit.
	// Hits have t of at most 1, so a larger value at the end means none.
	float best = FLT_MAX;
	for (int k = 0; k < count; k++) {
		const Vector3 &a = *verts[k];
		const Vector3 &b = *verts[k + 1 == count ? 0 : k + 1];
		Vector3 unused;
		if (!math_segment_box(bmin, bmax, a, b, &unused))
			continue;
		Vector3 c;
		float tt;
		if (math_sweep_sphere_edge(&c, centre, motion, radius, a, b, &tt, best) && tt < best) {
			best = tt;
			*contact = c;
		}
	}
	if (best <= 1.0f) {
		*t = best;
		return true;
	}
	return false;
}

bool math_segment_box(const Vector3 &min, const Vector3 &max, const Vector3 &start, const Vector3 &end,
		      Vector3 *out)
{
	int c0 = math_box_outcode(min, max, start);
	if (c0 == 0) {
		*out = start;
		return true;
	}
	int c1 = math_box_outcode(min, max, end);
	if (c1 == 0) {
		*out = end;
		return true;
	}
	if (c0 & c1)
		return false;
	Vector3 d = end - start;
	// Axis i with its two outcode bits (the max side first); j and k are the others.
	static const int bits[3][2] = {{BOX_OUT_MAX_X, BOX_OUT_MIN_X}, {BOX_OUT_MAX_Y, BOX_OUT_MIN_Y},
				       {BOX_OUT_MAX_Z, BOX_OUT_MIN_Z}};
	// As c0 & c1 is 0, the end is not beyond any face the start is beyond, so d[i] is not 0 in the
	// divisions. A crossing counts only if it lies within the box on the other two axes.
	for (int i = 0; i < 3; i++) {
		if (!(c0 & (bits[i][0] | bits[i][1])))
			continue;
		float plane = (c0 & bits[i][0]) ? max[i] : min[i];
		int j = i == 0 ? 1 : 0, k = i == 2 ? 1 : 2;
		Vector3 p;
		p[i] = plane;
		p[j] = start[j] + d[j] * (plane - start[i]) / d[i];
		p[k] = start[k] + d[k] * (plane - start[i]) / d[i];
		*out = p;
		if (p[j] >= min[j] && p[j] <= max[j] && p[k] >= min[k] && p[k] <= max[k])
			return true;
	}
	return false;
}

bool math_segment_oriented_box(const Vector3 &centre, const Matrix3 &orient, const Vector3 &size,
			       const Vector3 &start, const Vector3 &end, Vector3 *out)
{
	Vector3 s = (start - centre).rotated(orient);
	Vector3 e = (end - centre).rotated(orient);
	Vector3 h = size * 0.5f;
	// Preset to the start, because math_segment_box leaves its output alone when both ends are
	// past the same face.
	Vector3 local = s;
	bool hit = math_segment_box(-h, h, s, e, &local);
	*out = local.unrotated(orient) + centre;
	return hit;
}

bool math_segments_intersect_2d(const Vector2 &a0, const Vector2 &a1, const Vector2 &b0, const Vector2 &b1)
{
	Vector2 da{a1.x - a0.x, a1.y - a0.y};
	Vector2 db{b1.x - b0.x, b1.y - b0.y};
	float den = db.y * da.x - db.x * da.y;
	// Parallel segments are a miss, even when they overlap on one line.
	if (den == 0.0f)
		return false;
	float ua = ((a0.y - b0.y) * db.x - (a0.x - b0.x) * db.y) / den;
	float ub = ((a0.y - b0.y) * da.x - (a0.x - b0.x) * da.y) / den;
	return ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f;
}

float math_closest_on_segment(const Vector3 &p, const Vector3 &start, const Vector3 &end, Vector3 *out)
{
	Vector3 D = end - start;
	float len = D.length();
	if (len == 0.0f) {
		*out = start;
		return 0.0f;
	}
	Vector3 u = D / len;
	float t = (p - start).dot(u);
	// A p that projects outside the segment gets the nearer end.
	math_clamp(&t, 0.0f, len);
	*out = start + u * t;
	return t;
}
