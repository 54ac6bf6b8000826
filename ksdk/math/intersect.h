#pragma once
// Stateless geometric queries: points against planes, polygons and boxes; segments
// and rays against planes, spheres and boxes; spheres swept along a motion vector
// against planes, edges and polygon outlines. A boolean result says whether there
// is a hit; results go to out-parameters, some of which are written before the
// test decides (each function says which).
//
// A segment is a start and a vector whose own length is the extent (t from 0 to 1)
// unless a function takes a unit direction and a separate length. A polygon is a
// count and pointers to its vertices (convex, in order) with its plane. Oriented
// boxes are a centre, an orientation (world to local = dot products with its rows)
// and the full size along each local axis.
#include "ksdk/math/box.h"

// Edges and vertices count as inside.
bool math_point_in_polygon(const Vector3 &p, int count, const Vector3 *const *verts, const Plane &plane);

// Touching is no overlap.
inline bool vec_spheres_overlap(const Vector3 &c1, const Vector3 &c2, float r1, float r2)
{
	float r = r1 + r2;
	return r * r > vec_dist_squared(c1, c2);
}

// The crossing of start + t vector with the plane for t in [0, 1]. *t is written
// whenever the vector is not parallel to the plane.
bool math_segment_plane_intersect(Vector3 *point, float *t, const Vector3 &start, const Vector3 &vector,
				  const Plane &plane);
// A start in front of (or on) the plane that reaches it within one length of the
// vector. A start on the plane with a parallel vector is a miss.
bool math_ray_plane_front(const Vector3 &start, const Vector3 &vector, const Plane &plane, float *t);
// The plane test above, then whether the hit lies in the triangle verts.
bool math_ray_polygon_front(const Vector3 &start, const Vector3 &vector, const Vector3 *const *verts,
			    const Plane &plane, Vector3 *point, float *t);
// The line parameter of the crossing, of any sign; false only for a parallel line.
bool math_ray_plane_param(const Vector3 &point, const Vector3 &dir, const Plane &plane, float *t);
bool math_line_plane_point(const Vector3 &point, const Vector3 &dir, const Plane &plane, Vector3 *out);
// As math_line_plane_point, true only for a crossing at t >= 0 (out written either way).
bool math_ray_plane_point(const Vector3 &point, const Vector3 &dir, const Plane &plane, Vector3 *out);
// The line where two planes meet: a point and a unit direction; false for parallel planes.
bool math_plane_plane_line(const Plane &a, const Plane &b, Vector3 *point, Vector3 *dir);

// The first point of the segment inside the sphere (the start when it is inside).
bool math_segment_sphere_first(Vector3 *out, const Vector3 &start, const Vector3 &end, const Vector3 &centre,
			       float radius);
// A ray (unit direction, length) entering the sphere ahead of its start; a start
// inside gives the start and fraction 0. *fraction may hold the distance to the hit
// on a miss beyond the length.
bool math_ray_sphere(Vector3 *point, float *fraction, const Vector3 &start, const Vector3 &dir, float length,
		     const Vector3 &centre, float radius);
// The length of the segment inside the sphere.
float math_segment_sphere_chord(const Vector3 &start, const Vector3 &end, const Vector3 &centre, float radius);
// The circle where the cone from the eye touches the sphere: its radius, the full
// cone angle and the circle's distance from the centre towards the eye.
bool math_sphere_tangent_cone(const Vector3 &eye, const Vector3 &centre, float radius, float *circle_radius,
			      float *cone_angle, float *circle_distance);

// The sphere moves by motion over t = 0 .. 1.
bool math_sweep_sphere_plane(const Vector3 &centre, const Vector3 &motion, float radius, const Plane &plane, float *t,
			     Vector3 *contact);
// Against the edge a..b, only hits with t below t_limit; the end b is left to the
// next edge of a polygon.
bool math_sweep_sphere_edge(Vector3 *contact, const Vector3 &centre, const Vector3 &motion, float radius,
			    const Vector3 &a, const Vector3 &b, float *t, float t_limit);
// The earliest hit on the polygon's outline.
bool math_sweep_sphere_polygon_edges(Vector3 *contact, const Vector3 &centre, const Vector3 &motion, float radius,
				     int count, const Vector3 *const *verts, float *t);

// Touching counts.
inline bool math_boxes_overlap(const Vector3 &min1, const Vector3 &max1, const Vector3 &min2, const Vector3 &max2)
{
	return min1.x <= max2.x && max1.x >= min2.x && min1.y <= max2.y && max1.y >= min2.y && min1.z <= max2.z &&
	       max1.z >= min2.z;
}
// Faces count as inside.
inline bool math_point_in_box(const Vector3 &p, const Vector3 &min, const Vector3 &max)
{
	return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}
inline bool math_point_in_cube(const Vector3 &p, float margin, const Vector3 &min, const Vector3 &max)
{
	return p.x >= min.x - margin && p.x <= max.x + margin && p.y >= min.y - margin && p.y <= max.y + margin &&
	       p.z >= min.z - margin && p.z <= max.z + margin;
}
inline bool math_point_in_oriented_box(const Vector3 &p, const Vector3 &centre, const Matrix3 &orient,
				       const Vector3 &size)
{
	Vector3 q = (p - centre).rotated(orient);
	Vector3 h = size * 0.5f;
	return q.x >= -h.x && q.x <= h.x && q.y >= -h.y && q.y <= h.y && q.z >= -h.z && q.z <= h.z;
}

// Outcode bits of a point against a box.
constexpr int BOX_OUT_MAX_X = 0x01;
constexpr int BOX_OUT_MIN_X = 0x02;
constexpr int BOX_OUT_MAX_Y = 0x04;
constexpr int BOX_OUT_MIN_Y = 0x08;
constexpr int BOX_OUT_MIN_Z = 0x10;
constexpr int BOX_OUT_MAX_Z = 0x20;

inline int math_box_outcode(const Vector3 &min, const Vector3 &max, const Vector3 &p)
{
	int c = 0;
	if (p.x > max.x)
		c |= BOX_OUT_MAX_X;
	else if (p.x < min.x)
		c |= BOX_OUT_MIN_X;
	if (p.y > max.y)
		c |= BOX_OUT_MAX_Y;
	else if (p.y < min.y)
		c |= BOX_OUT_MIN_Y;
	if (p.z > max.z)
		c |= BOX_OUT_MAX_Z;
	else if (p.z < min.z)
		c |= BOX_OUT_MIN_Z;
	return c;
}
// An end inside the box is the answer as it is (the start first); otherwise the
// first crossing of the faces facing the start, tried x, y, z. out may be written
// on a miss.
bool math_segment_box(const Vector3 &min, const Vector3 &max, const Vector3 &start, const Vector3 &end,
		      Vector3 *out);
// The same in the box's frame; out is taken back to world space whatever the result.
bool math_segment_oriented_box(const Vector3 &centre, const Matrix3 &orient, const Vector3 &size,
			       const Vector3 &start, const Vector3 &end, Vector3 *out);

bool math_segments_intersect_2d(const Vector2 &a0, const Vector2 &a1, const Vector2 &b0, const Vector2 &b1);
// The point of the line (point, unit direction) nearest p; returns its parameter.
inline float math_closest_on_line(const Vector3 &p, const Vector3 &line_point, const Vector3 &dir, Vector3 *out)
{
	float t = (p - line_point).dot(dir);
	*out = line_point + dir * t;
	return t;
}
// The point of the segment nearest p; returns its distance from the start.
float math_closest_on_segment(const Vector3 &p, const Vector3 &start, const Vector3 &end, Vector3 *out);
