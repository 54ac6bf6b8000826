#pragma once
// Axis-aligned boxes (a min and a max corner) and convex polygons cut by planes.
//
// Box corners are numbered 0..7: 0 to 3 on the min-z face and 4 to 7 on the max-z
// face in the same order, (x, y) = (max, max), (max, min), (min, min), (min, max).
#include "ksdk/math/matrix.h"

// Per axis, min and max of p and q.
inline void math_box_from_points(Vector3 *min, Vector3 *max, const Vector3 &p, const Vector3 &q)
{
	Vector3 lo{p.x < q.x ? p.x : q.x, p.y < q.y ? p.y : q.y, p.z < q.z ? p.z : q.z};
	Vector3 hi{p.x < q.x ? q.x : p.x, p.y < q.y ? q.y : p.y, p.z < q.z ? q.z : p.z};
	*min = lo;
	*max = hi;
}
inline void math_box_add_point(Vector3 *min, Vector3 *max, const Vector3 &p)
{
	for (int i = 0; i < 3; i++) {
		if (p[i] < (*min)[i])
			(*min)[i] = p[i];
		else if (p[i] > (*max)[i])
			(*max)[i] = p[i];
	}
}
inline void math_box_union(Vector3 *min, Vector3 *max, const Vector3 &omin, const Vector3 &omax)
{
	for (int i = 0; i < 3; i++) {
		if (omin[i] < (*min)[i])
			(*min)[i] = omin[i];
		if (omax[i] > (*max)[i])
			(*max)[i] = omax[i];
	}
}
// The box swept by motion: negative components grow min, others grow max.
inline void math_box_extend(Vector3 *min, Vector3 *max, const Vector3 &motion)
{
	for (int i = 0; i < 3; i++) {
		if (motion[i] < 0.0f)
			(*min)[i] += motion[i];
		else
			(*max)[i] += motion[i];
	}
}
// Corner index (0..7) of the numbering above.
inline Vector3 math_box_corner_of(int index, const Vector3 &min, const Vector3 &max)
{
	bool hi_x = index == 0 || index == 1 || index == 4 || index == 5;
	bool hi_y = index == 0 || index == 3 || index == 4 || index == 7;
	return {hi_x ? max.x : min.x, hi_y ? max.y : min.y, index >= 4 ? max.z : min.z};
}
// An index outside 0..7 leaves out unchanged.
inline void math_box_corner(Vector3 *out, int index, const Vector3 &min, const Vector3 &max)
{
	if ((unsigned)index <= 7)
		*out = math_box_corner_of(index, min, max);
}
// The corners that minimise and maximise dot(corner, normal); a component counts as
// positive only when strictly above 0.
inline void math_box_corners_for_normal(const Vector3 &n, int *nearest, int *farthest)
{
	static const int near_of[8] = {4, 0, 5, 1, 7, 3, 6, 2};
	static const int far_of[8] = {2, 6, 3, 7, 1, 5, 0, 4};
	int k = (n.x > 0.0f ? 4 : 0) | (n.y > 0.0f ? 2 : 0) | (n.z > 0.0f ? 1 : 0);
	*nearest = near_of[k];
	*farthest = far_of[k];
}
// True when the box touches or crosses the plane.
inline bool math_box_straddles_plane(const Vector3 &min, const Vector3 &max, const Plane &plane)
{
	int n, f;
	math_box_corners_for_normal(plane.normal, &n, &f);
	if (plane.distance(math_box_corner_of(n, min, max)) > 0.0f)
		return false;
	return plane.distance(math_box_corner_of(f, min, max)) >= 0.0f;
}
// The box of the eight corners taken through p' = M p + T (coordinate i of p' is
// dot(row i of M, p) + T[i]).
inline void math_box_transform(const Matrix3 &m, const Vector3 &t, const Vector3 &min, const Vector3 &max,
			       Vector3 *out_min, Vector3 *out_max)
{
	const Vector3 *rows[3] = {&m.rvec, &m.uvec, &m.fvec};
	Vector3 lo = t, hi = t;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			float a = (*rows[i])[j] * min[j];
			float b = (*rows[i])[j] * max[j];
			if (a < b) {
				lo[i] += a;
				hi[i] += b;
			} else {
				lo[i] += b;
				hi[i] += a;
			}
		}
	}
	*out_min = lo;
	*out_max = hi;
}

constexpr int PLANE_SIDE_FRONT = 1;
constexpr int PLANE_SIDE_BEHIND = 2;
constexpr int PLANE_SIDE_ON = 3;

// 1 in front, 2 behind, 3 on (within 0.0001 of the offset).
inline int math_point_plane_side(const Plane &plane, const Vector3 &p, float offset)
{
	float d = plane.distance(p);
	if (d > offset + 0.0001f)
		return PLANE_SIDE_FRONT;
	if (d < offset - 0.0001f)
		return PLANE_SIDE_BEHIND;
	return PLANE_SIDE_ON;
}

// Keeps the part of the polygon behind or on the plane. out needs room for count + 1
// points and must not be in. Returns the output count (may be below 3).
int math_clip_polygon_plane(int count, const Vector3 *in, Vector3 *out, const Plane &plane);

// The most points math_clip_polygon_planes works with (its scratch size).
constexpr int CLIP_PLANES_MAX_POINTS = 32;
// Clips by each plane in order. Refuses (0) a polygon of 32 or more points, and one
// that would grow past 32 points on the way; 0 as soon as fewer than 3 remain. out
// needs room for 32 points.
int math_clip_polygon_planes(int count, const Vector3 *in, Vector3 *out, const Plane *planes, int plane_count);

// Clips a 2D polygon by the edges of a convex 2D polygon (either winding, taken
// from the first edge). Returns the count and sets *result to the vertices: the
// input itself when nothing was cut, else out (room for 31 points, not in). 0 when the
// polygon is clipped away, or when the input has 32 or more points or would need
// more than 31 points or 64 new vertices on the way.
int math_clip_polygon_2d(int clip_count, const Vector2 *clip, int count, const Vector2 *in, Vector2 *out,
			 const Vector2 **result);
