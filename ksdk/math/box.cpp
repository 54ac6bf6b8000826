/*
 * Clips convex polygons by planes in 3D and by the edges of another convex polygon in 2D, building
 * for each cut a list of kept points and edge crossings in outline order. The 3D functions share
 * one clipping loop, and the multi-plane one feeds the result of each cut into the next. The 2D
 * one passes pointers along, so an uncut input needs no copy.
 */
#include "ksdk/math/box.h"

#include <climits>
#include <cmath>

namespace {

// Inside means not in front: a point within 0.0001 of the plane counts as on it.
constexpr float FRONT = 0.0f + 0.0001f;

// One plane cut with the distances of the points given, and a bound on the
// output: -1 when the result would need more than cap points. The crossing uses
// the exact distances.
template <typename DistanceOf>
int clip_plane_bounded(int count, const Vector3 *in, Vector3 *out, DistanceOf distance_of, int cap)
{
	if (count <= 0)
		return 0;
	// Distances carry over: dn becomes dc for the next edge, and d0 is kept for the edge that
	// closes the loop.
	const float d0 = distance_of(0);
	float dc = d0;
	int n = 0;
	for (int i = 0; i < count; i++) {
		const Vector3 &cur = in[i];
		const bool last = i + 1 == count;
		const Vector3 &next = last ? in[0] : in[i + 1];
		float dn = last ? d0 : distance_of(i + 1);
		bool cur_in = !(dc > FRONT);
		bool next_in = !(dn > FRONT);
		if (cur_in) {
			if (n >= cap)
				return -1;
			out[n++] = cur;
		}
		if (cur_in != next_in) {
			if (n >= cap)
				return -1;
			// Exactly one end is in front, so dc and dn differ and the divisor is not 0. With dc =
			// 3 and dn = -1, t is 0.75.
			float t = dc / (dc - dn);
			out[n++] = cur + (next - cur) * t;
		}
		dc = dn;
	}
	return n;
}

} // namespace

int math_clip_polygon_plane(int count, const Vector3 *in, Vector3 *out, const Plane &plane)
{
	return clip_plane_bounded(
	    count, in, out, [&](int i) { return plane.distance(in[i]); }, INT_MAX);
}

int math_clip_polygon_planes(int count, const Vector3 *in, Vector3 *out, const Plane *planes, int plane_count)
{
	if (count >= CLIP_PLANES_MAX_POINTS)
		return 0;
	Vector3 scratch[CLIP_PLANES_MAX_POINTS];
	float dist[CLIP_PLANES_MAX_POINTS];
	for (int i = 0; i < count; i++)
		out[i] = in[i];
	// out and scratch swap roles after each real cut, since a cut must not write over its own
	// source.
	Vector3 *src = out, *dst = scratch;
	int n = count;
	for (int p = 0; p < plane_count; p++) {
		const Plane &plane = planes[p];
		bool any_front = false;
		for (int i = 0; i < n; i++) {
			dist[i] = plane.distance(src[i]);
			any_front |= dist[i] > FRONT;
		}
		// A plane with every point inside or on it gives back the same points.
		if (any_front) {
			n = clip_plane_bounded(
			    n, src, dst, [&](int i) { return dist[i]; }, CLIP_PLANES_MAX_POINTS);
			Vector3 *t = src;
			src = dst;
			dst = t;
		}
		// Also turns the -1 of a cut that ran past the cap into 0.
		if (n < 3)
			return 0;
	}
	if (src != out) {
		for (int i = 0; i < n; i++)
			out[i] = src[i];
	}
	return n;
}

int math_clip_polygon_2d(int clip_count, const Vector2 *clip, int count, const Vector2 *in, Vector2 *out,
			 const Vector2 **result)
{
	constexpr int LIST_MAX = 31;
	constexpr int POOL_MAX = 64;
	constexpr float EPS = 0.0001f;
	*result = in;
	if (count > LIST_MAX || count < 0)
		return 0;
	// A clip outline without an area keeps nothing.
	if (clip_count < 3)
		return 0;

	Vector2 pool[POOL_MAX];
	int pool_used = 0;
	const Vector2 *lists[2][LIST_MAX + 1];
	float dist[LIST_MAX + 1];
	const Vector2 **cur = lists[0], **next = lists[1];
	for (int k = 0; k < count; k++)
		cur[k] = &in[k];
	int n = count;
	bool flip = false;

	for (int i = 0; i < clip_count; i++) {
		const Vector2 &a = clip[i];
		const Vector2 &b = clip[i + 1 == clip_count ? 0 : i + 1];
		float nx = b.y - a.y, ny = a.x - b.x;
		float s = std::fabs(nx) + std::fabs(ny);
		if (s < EPS)
			continue;
		nx /= s;
		ny /= s;
		float d = a.x * nx + a.y * ny;
		// The third clip point tells the winding. For (0,0), (4,0), (4,4) the first normal is
		// (0,-1) and that point lies at -4, so inside is already negative; the opposite winding
		// gives a positive value and flips the normals.
		if (i == 0 && clip[2].x * nx + clip[2].y * ny - d > EPS)
			flip = true;
		if (flip) {
			nx = -nx;
			ny = -ny;
			d = -d;
		}

		int outside = 0;
		for (int k = 0; k < n; k++) {
			dist[k] = cur[k]->x * nx + cur[k]->y * ny - d;
			if (dist[k] > EPS)
				outside++;
		}
		if (outside == n)
			return 0;
		if (outside == 0)
			continue;

		int m = 0;
		for (int k = 0; k < n; k++) {
			int k1 = k + 1 == n ? 0 : k + 1;
			const Vector2 *p = cur[k], *q = cur[k1];
			float dp = dist[k], dq = dist[k1];
			bool cross;
			// A point within EPS of the edge is kept as it is. A crossing is made only between a
			// point clearly inside and one clearly outside, so no near-duplicate vertex appears
			// beside a kept one.
			if (dp < EPS) {
				if (m >= LIST_MAX)
					return 0;
				next[m++] = p;
				cross = dp < -EPS && dq > EPS;
			} else {
				*result = out;
				cross = dq < -EPS;
			}
			if (cross) {
				if (m >= LIST_MAX || pool_used >= POOL_MAX)
					return 0;
				float t = dp / (dp - dq);
				Vector2 &v = pool[pool_used++];
				v.x = p->x + t * (q->x - p->x);
				v.y = p->y + t * (q->y - p->y);
				next[m++] = &v;
				*result = out;
			}
		}
		const Vector2 **tmp = cur;
		cur = next;
		next = tmp;
		n = m;
	}

	if (n < 3)
		return 0;
	// The pointers may still lead into in, so out must not overlap it.
	if (*result == out) {
		for (int k = 0; k < n; k++)
			out[k] = *cur[k];
	}
	return n;
}
