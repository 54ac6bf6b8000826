#include "ksdk/math/box.h"

#include <climits>
#include <cmath>

namespace {

// One plane cut with a bound on the output: -1 when the result would need more
// than cap points.
int clip_plane_bounded(int count, const Vector3 *in, Vector3 *out, const Plane &plane, int cap)
{
	if (count <= 0)
		return 0;
	// Inside means not in front (on the plane within 0.0001 counts as inside); the
	// crossing uses the exact distances.
	const float front = 0.0f + 0.0001f;
	const float d0 = plane.distance(in[0]);
	float dc = d0;
	int n = 0;
	for (int i = 0; i < count; i++) {
		const Vector3 &cur = in[i];
		const bool last = i + 1 == count;
		const Vector3 &next = last ? in[0] : in[i + 1];
		float dn = last ? d0 : plane.distance(next);
		bool cur_in = !(dc > front);
		bool next_in = !(dn > front);
		if (cur_in) {
			if (n >= cap)
				return -1;
			out[n++] = cur;
		}
		if (cur_in != next_in) {
			if (n >= cap)
				return -1;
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
	return clip_plane_bounded(count, in, out, plane, INT_MAX);
}

int math_clip_polygon_planes(int count, const Vector3 *in, Vector3 *out, const Plane *planes, int plane_count)
{
	if (count >= CLIP_PLANES_MAX_POINTS)
		return 0;
	Vector3 scratch[CLIP_PLANES_MAX_POINTS];
	for (int i = 0; i < count; i++)
		out[i] = in[i];
	Vector3 *src = out, *dst = scratch;
	int n = count;
	for (int p = 0; p < plane_count; p++) {
		n = clip_plane_bounded(n, src, dst, planes[p], CLIP_PLANES_MAX_POINTS);
		if (n < 3)
			return 0;
		Vector3 *t = src;
		src = dst;
		dst = t;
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
	if (*result == out) {
		for (int k = 0; k < n; k++)
			out[k] = *cur[k];
	}
	return n;
}
