/*
 * Cuts view-space polygons and segments one plane at a time, making a new vertex where an edge
 * leaves the view volume. Templates hold the work shared by both vertex types, and small overloads
 * steer each type to its own pool and code routine. A polygon takes a pass for a plane only while
 * its OR code names that plane, reading one list and writing the other. The pools are global
 * state, so a vertex given back may be overwritten by the next allocation.
 */
#include "ksdk/gr/grclip.h"

#include <utility>

#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/view.h"

namespace {

// A fixed pool of temporaries with a stack of free slots. limit is how many may
// be handed out at once.
template <typename V> struct Pool {
	V slots[GRCLIP_POOL_SIZE];
	V *free_stack[GRCLIP_POOL_SIZE];
	bool used[GRCLIP_POOL_SIZE];
	int in_use = 0;
	int limit;

	explicit Pool(int max_in_use) : limit(max_in_use) { reset(); }

	void reset()
	{
		for (int i = 0; i < GRCLIP_POOL_SIZE; i++) {
			free_stack[i] = &slots[GRCLIP_POOL_SIZE - 1 - i];
			used[i] = false;
		}
		in_use = 0;
	}

	V *alloc()
	{
		if (in_use >= limit)
			return nullptr;
		V *v = free_stack[GRCLIP_POOL_SIZE - 1 - in_use];
		in_use++;
		used[v - slots] = true;
		// Overwrites the flags of the slot's last use, so old projected and behind marks are gone.
		// Position, codes and attributes stay stale until the caller fills them.
		v->flags = GR_VERTEX_TEMPORARY;
		return v;
	}

	void release(V *v)
	{
		// The used mark keeps a second release from lowering in_use twice and stacking one slot
		// two times.
		if (v < slots || v >= slots + GRCLIP_POOL_SIZE || !used[v - slots])
			return;
		used[v - slots] = false;
		in_use--;
		free_stack[GRCLIP_POOL_SIZE - 1 - in_use] = v;
	}
};

// The render pool refuses the allocation that would hand out its 48th vertex.
Pool<RenderVertex> render_pool(GRCLIP_POOL_SIZE - 1);
Pool<LargeClipVertex> large_pool(GRCLIP_POOL_SIZE);

void free_vertex(RenderVertex *v)
{
	render_pool.release(v);
}
void free_vertex(LargeClipVertex *v)
{
	large_pool.release(v);
}

bool is_clip_plane(uint8_t plane)
{
	return plane == GR_CODE_FAR || plane == GR_CODE_LEFT || plane == GR_CODE_RIGHT || plane == GR_CODE_BOTTOM ||
	       plane == GR_CODE_TOP;
}

// Puts n where the edge from a (inside) to b (outside) crosses the plane, exactly
// on it, and returns the edge parameter from a.
template <typename V> float place_on_plane(uint8_t plane, const V &a, const V &b, V *n)
{
	float t;
	if (plane == GR_CODE_FAR) {
		const float far_depth = gr_view.far_depth;
		t = b.z == a.z ? 1.0f : (far_depth - a.z) / (b.z - a.z);
		n->x = a.x + t * (b.x - a.x);
		n->y = a.y + t * (b.y - a.y);
		n->z = far_depth;
		return t;
	}
	// f(v) = s c(v) - z(v) is positive outside: c is x for the left and right
	// planes, y for bottom and top; s is -1 for left and bottom.
	const float s = (plane == GR_CODE_LEFT || plane == GR_CODE_BOTTOM) ? -1.0f : 1.0f;
	const bool sides = plane == GR_CODE_LEFT || plane == GR_CODE_RIGHT;
	// With a inside, fa is at most 0; with b outside, fb is above 0, so the divisor is not zero.
	// For the right plane with a = (0, 0, 10) and b = (20, 0, 10), fa = -10, fb = 10 and t = 0.5,
	// giving x = 10 and z = 10.
	const float fa = s * (sides ? a.x : a.y) - a.z;
	const float fb = s * (sides ? b.x : b.y) - b.z;
	t = fa / (fa - fb);
	n->x = a.x + t * (b.x - a.x);
	n->y = a.y + t * (b.y - a.y);
	// Taking z from the new x or y instead of interpolating it keeps rounding from leaving the
	// point just outside the plane it was cut on.
	n->z = s * (sides ? n->x : n->y);
	return t;
}

// A colour byte from a towards b, truncated toward zero.
uint8_t lerp_byte(uint8_t a, uint8_t b, float t)
{
	float c = (float)a + t * (float)(b - a);
	// The negated test also sends a NaN to 0 before it can reach the cast. From 10 to 15 at t =
	// 0.5, c is 12.5 and the result is 12.
	if (!(c >= 0.0f))
		return 0;
	if (c > 255.0f)
		return 255;
	return (uint8_t)c;
}

template <typename V> void lerp_colour(V *n, const V &a, const V &b, float t, int attrs)
{
	if (attrs & GRCLIP_ATTR_RGB) {
		n->r = lerp_byte(a.r, b.r, t);
		n->g = lerp_byte(a.g, b.g, t);
		n->b = lerp_byte(a.b, b.b, t);
	}
	if (attrs & GRCLIP_ATTR_ALPHA)
		n->a = lerp_byte(a.a, b.a, t);
}

uint8_t codes_of(RenderVertex *v)
{
	// Cleared first because gr_vertex_codes writes nothing outside Direct3D mode, and a pool slot
	// still holds the codes of its last use.
	v->codes = 0;
	return gr_vertex_codes(v);
}
uint8_t codes_of(LargeClipVertex *v)
{
	v->codes = 0;
	return gr_large_vertex_codes(v);
}

RenderVertex *intersect(uint8_t plane, const RenderVertex *a, const RenderVertex *b, int attrs)
{
	return grclip_intersect(plane, a, b, attrs);
}
LargeClipVertex *intersect(uint8_t plane, const LargeClipVertex *a, const LargeClipVertex *b, int attrs)
{
	return grclip_large_intersect(plane, a, b, attrs);
}

template <typename V>
int polygon_plane(uint8_t plane, V **in, V **out, int n, GrClipCodes *codes, int attrs)
{
	codes->or_codes = 0;
	// 0xFF is both the neutral start of the AND and the mark for "clipped away", so the early
	// return below and a pass that emits no vertex both read as wholly outside.
	codes->and_codes = 0xFF;
	if (n < 0 || n + 2 > GRCLIP_LIST_SIZE)
		return 0;
	// Closing the ring gives in[1] to in[n] both neighbours without index wrapping. For a triangle
	// A, B, C with only B outside, the output is the crossing on AB, the crossing on BC, C, then
	// A.
	in[n] = in[0];
	in[n + 1] = in[1];

	int count = 0;
	// The second vertex is read again as the last vertex's neighbour: when it is
	// an outside temporary it goes back to the pool only after the pass, so that
	// no crossing made in between can reuse its slot.
	V *second_outside = nullptr;
	bool failed = false;
	auto emit = [&](V *v) {
		if (count >= GRCLIP_LIST_SIZE - 2)
			return false;
		out[count++] = v;
		codes->or_codes |= v->codes;
		codes->and_codes &= v->codes;
		return true;
	};
	auto cross = [&](const V *inside, const V *outside) {
		V *nv = intersect(plane, inside, outside, attrs);
		if (!nv)
			return false;
		if (!emit(nv)) {
			free_vertex(nv);
			return false;
		}
		return true;
	};
	for (int i = 1; i <= n && !failed; i++) {
		V *cur = in[i];
		const V *prev = in[i - 1];
		const V *next = in[i + 1];
		if (cur->codes & plane) {
			// The crossing toward the previous vertex must be emitted first to keep the order
			// around the polygon. An outside vertex between two inside ones becomes two vertices.
			if (!(prev->codes & plane) && !cross(prev, cur))
				failed = true;
			else if (!(next->codes & plane) && !cross(next, cur))
				failed = true;
			if (cur->flags & GR_VERTEX_TEMPORARY) {
				if (i == 1)
					second_outside = cur;
				else
					free_vertex(cur);
			}
		} else if (!emit(cur)) {
			failed = true;
		}
	}
	if (second_outside)
		free_vertex(second_outside);
	if (failed) {
		codes->and_codes = 0xFF;
		return 0;
	}
	return count;
}

template <typename V> V **polygon(V **in, V **out, int *n, GrClipCodes *codes, int attrs)
{
	for (unsigned bit = 0x01; bit <= 0x40; bit <<= 1) {
		// Read afresh for each bit because a pass rewrites it: a plane is skipped once earlier
		// cuts have removed the vertices outside it. GR_CODE_BEHIND (0x80) lies past the loop's
		// end and is never cut here.
		if (!(codes->or_codes & bit))
			continue;
		*n = polygon_plane((uint8_t)bit, in, out, *n, codes, attrs);
		// The lists are not swapped yet, so out holds this pass's result; after the swap, in does.
		if (codes->and_codes)
			return out;
		std::swap(in, out);
	}
	return in;
}

} // namespace

void grclip_reset_pool()
{
	render_pool.reset();
}

RenderVertex *grclip_alloc_vertex()
{
	return render_pool.alloc();
}

void grclip_free_vertex(RenderVertex *v)
{
	render_pool.release(v);
}

int grclip_pool_in_use()
{
	return render_pool.in_use;
}

void grclip_reset_large_pool()
{
	large_pool.reset();
}

LargeClipVertex *grclip_alloc_large_vertex()
{
	return large_pool.alloc();
}

void grclip_free_large_vertex(LargeClipVertex *v)
{
	large_pool.release(v);
}

int grclip_large_pool_in_use()
{
	return large_pool.in_use;
}

RenderVertex *grclip_intersect(uint8_t plane, const RenderVertex *inside, const RenderVertex *outside, int attrs)
{
	if (!is_clip_plane(plane))
		return nullptr;
	RenderVertex *n = render_pool.alloc();
	if (!n)
		return nullptr;
	const RenderVertex &a = *inside;
	const RenderVertex &b = *outside;
	const float t = place_on_plane(plane, a, b, n);
	// Attributes not named in attrs keep whatever the slot held before, so a caller must ask for
	// those it will read.
	if (attrs & GRCLIP_ATTR_UV) {
		n->u = a.u + t * (b.u - a.u);
		n->v = a.v + t * (b.v - a.v);
	}
	if (attrs & GRCLIP_ATTR_UV2) {
		n->u2 = a.u2 + t * (b.u2 - a.u2);
		n->v2 = a.v2 + t * (b.v2 - a.v2);
	}
	lerp_colour(n, a, b, t, attrs);
	codes_of(n);
	return n;
}

LargeClipVertex *grclip_large_intersect(uint8_t plane, const LargeClipVertex *inside, const LargeClipVertex *outside,
					int attrs)
{
	if (!is_clip_plane(plane))
		return nullptr;
	LargeClipVertex *n = large_pool.alloc();
	if (!n)
		return nullptr;
	const LargeClipVertex &a = *inside;
	const LargeClipVertex &b = *outside;
	const float t = place_on_plane(plane, a, b, n);
	// The pair count comes from the face data: never more than the arrays hold.
	int pairs = a.n;
	if (pairs < 0)
		pairs = 0;
	else if (pairs > LARGE_CLIP_MAX_UVS)
		pairs = LARGE_CLIP_MAX_UVS;
	n->n = pairs;
	for (int i = 0; i < pairs; i++) {
		n->u[i] = a.u[i] + t * (b.u[i] - a.u[i]);
		n->v[i] = a.v[i] + t * (b.v[i] - a.v[i]);
	}
	lerp_colour(n, a, b, t, attrs);
	codes_of(n);
	return n;
}

int grclip_polygon_plane(uint8_t plane, RenderVertex **in, RenderVertex **out, int n, GrClipCodes *codes, int attrs)
{
	return polygon_plane(plane, in, out, n, codes, attrs);
}

int grclip_large_polygon_plane(uint8_t plane, LargeClipVertex **in, LargeClipVertex **out, int n,
			       GrClipCodes *codes, int attrs)
{
	return polygon_plane(plane, in, out, n, codes, attrs);
}

RenderVertex **grclip_polygon(RenderVertex **in, RenderVertex **out, int *n, GrClipCodes *codes, int attrs)
{
	return polygon(in, out, n, codes, attrs);
}

LargeClipVertex **grclip_large_polygon(LargeClipVertex **in, LargeClipVertex **out, int *n, GrClipCodes *codes,
				       int attrs)
{
	return polygon(in, out, n, codes, attrs);
}

bool grclip_line(RenderVertex **a, RenderVertex **b, uint8_t or_codes)
{
	unsigned codes = or_codes;
	for (unsigned bit = 0x01; bit <= 0x40; bit <<= 1) {
		if (!(codes & bit))
			continue;
		// The cut replaces *b, so the outside end has to be there.
		if ((*a)->codes & bit)
			std::swap(*a, *b);
		RenderVertex *nv = grclip_intersect((uint8_t)bit, *a, *b, 0);
		if (!nv)
			return false;
		// The old end can go back only now, since the crossing was computed from it.
		if ((*b)->flags & GR_VERTEX_TEMPORARY)
			grclip_free_vertex(*b);
		*b = nv;
		codes = (*a)->codes | nv->codes;
	}
	return true;
}
