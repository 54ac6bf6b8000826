/*
 * Turns sprites, beams, bolts, debris and wire shapes into a few vertices each and passes them to
 * the 3D polygon and line calls. Most shapes are laid out in world space and rotated into view
 * space here, while sprites are spread around a centre already in view space. The tracer alone
 * works out its corners in screen coordinates and goes straight to the primitive writer. Shapes
 * that take no bitmap or colour of their own rely on the current ones, which the caller sets
 * first; bolts, debris, glass and arrows replace that state and do not restore it.
 */
#include "ksdk/gr/directx/gr_direct3d_shapes.h"

#include <cmath>

#include "g_solid/delvex_debris.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/rand.h"

namespace {

// Each additive mode has 2 where its plain partner has 3 in the fourth word; the bolt pair differs
// in the last word too.
constexpr GrMode LINE_MODE = GrMode::make(0, 0, 0, 3, 4, 0);
constexpr GrMode LINE_MODE_ADDITIVE = GrMode::make(0, 0, 0, 2, 4, 0);
constexpr GrMode BOLT_MODE = GrMode::make(2, 2, 3, 3, 1, 0);
constexpr GrMode BOLT_MODE_ADDITIVE = GrMode::make(2, 2, 3, 2, 1, 3);
constexpr GrMode PIECE_MODE = GrMode::make(1, 2, 3, 3, 4, 0);
constexpr float PI = 3.14159265f;
// Beam ends nearer the eye than this are moved out to it.
constexpr float BEAM_NEAR_DEPTH = 0.16f;

// While this is null, bolts with a bitmap draw nothing; bolts drawn as lines do not need it.
GrBoltCornersHook bolt_corners_hook = nullptr;

// The view's forward axis in the current frame.
Vector3 view_forward()
{
	return gr_view.view_matrix.fvec.normalized_safe();
}

RenderVertex rotated(const Vector3 &point)
{
	// Zeroed first, so that any field the rotation does not fill has a known value.
	RenderVertex v{};
	gr_direct3d_rotate_vertex(&v, point);
	return v;
}

RenderVertex rotated_uv(const Vector3 &point, float u, float v)
{
	RenderVertex r = rotated(point);
	r.u = u;
	r.v = v;
	return r;
}

// Half-sizes of a square of the given radius stretched along the longer side
// of the current bitmap; false for a bitmap without area.
bool bitmap_half_sizes(float radius, float *hx, float *hy)
{
	*hx = *hy = radius;
	// Without a current bitmap the shape stays square.
	if (gr_screen.current_bitmap < 0)
		return true;
	int w = 0, h = 0;
	bm_get_size(gr_screen.current_bitmap, &w, &h);
	if (w <= 0 || h <= 0)
		return false;
	// The radius is half the shorter side: radius 2 with a 128 by 64 bitmap gives hx 4 and hy 2.
	if (w > h)
		*hx = radius * float(w) / float(h);
	else if (h > w)
		*hy = radius * float(h) / float(w);
	return true;
}

// The sprite quad around a projected centre: the corner offsets turned by
// angle and scaled into view space, all at the centre's depth, drawn at that
// depth pulled towards the eye by pull.
bool sprite_quad(RenderVertex *c, float angle, float hx, float hy, float pull, bool bias, GrMode mode)
{
	static constexpr float SX[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, SY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
	static constexpr float U[4] = {0.0f, 1.0f, 1.0f, 0.0f}, V[4] = {1.0f, 1.0f, 0.0f, 0.0f};
	// Only the centre is tested for being behind the eye, since all four corners share its depth.
	if (gr_direct3d_project(c) & GR_VERTEX_BEHIND)
		return false;
	const float s = std::sin(angle), co = std::cos(angle);
	RenderVertex v[4];
	RenderVertex *list[4];
	uint8_t and_codes = 0xFF;
	for (int k = 0; k < 4; k++) {
		const float ox = SX[k] * hx, oy = SY[k] * hy;
		v[k] = RenderVertex{};
		// The offset is turned before the view scales are applied, so a turned sprite keeps its
		// shape when sx and sy differ. At a quarter turn the corner (-hx, -hy) becomes (hy, -hx).
		v[k].x = c->x + (ox * co - oy * s) * gr_view.sx;
		v[k].y = c->y + (ox * s + oy * co) * gr_view.sy;
		v[k].z = c->z;
		v[k].codes = gr_direct3d_clip_codes(v[k].x, v[k].y, v[k].z);
		v[k].u = U[k];
		v[k].v = V[k];
		v[k].r = c->r, v[k].g = c->g, v[k].b = c->b, v[k].a = c->a;
		and_codes &= v[k].codes;
		list[k] = &v[k];
	}
	// All corners are beyond the same view limit, so no part of the quad can show.
	if (and_codes)
		return false;
	const float k = gr_depth_units(pull);
	// The pull is dropped when it would bring the depth to zero or past the eye: depth 100 with a
	// pull of 5 units gives 95, but depth 3 stays 3.
	const float depth = k < c->z ? c->z - k : c->z;
	if (bias)
		gr_depth_bias(16);
	return gr_direct3d_3d_poly(4, list, TMAP_FLAG_TEXTURED, mode, true, depth);
}

bool draw_quad(RenderVertex (&v)[4], int tmap_flags, GrMode mode)
{
	// The corners must come in order around the outline, as they are drawn as one polygon.
	RenderVertex *list[4] = {&v[0], &v[1], &v[2], &v[3]};
	return gr_direct3d_3d_poly(4, list, tmap_flags, mode, false, 0.0f);
}

void line(RenderVertex *a, RenderVertex *b, GrMode mode)
{
	gr_direct3d_3d_line_rotated(a, b, mode);
}

} // namespace

void gr_set_bolt_corners_hook(GrBoltCornersHook hook)
{
	bolt_corners_hook = hook;
}

// ---- sprites and oriented bitmaps ----

bool gr_direct3d_3d_bitmap(const Vector3 &point, float angle, float radius, GrMode mode)
{
	RenderVertex v = rotated(point);
	// The sprite call makes this test again because it also takes centres from other callers.
	if (gr_direct3d_project(&v) & GR_VERTEX_BEHIND)
		return false;
	return gr_direct3d_sprite(&v, angle, radius, mode);
}

bool gr_direct3d_3d_bitmap_angle(const Vector3 &point, float angle, float width, float height, GrMode mode)
{
	RenderVertex v = rotated(point);
	if (gr_direct3d_project(&v) & GR_VERTEX_BEHIND)
		return false;
	return gr_direct3d_sprite_wh(&v, angle, width, height, mode);
}

bool gr_direct3d_sprite(RenderVertex *centre, float angle, float radius, GrMode mode)
{
	float hx, hy;
	if (!bitmap_half_sizes(radius, &hx, &hy))
		return false;
	// The pull equals the radius, so the sprite is depth-tested as if it stood one radius nearer
	// the eye and is less easily cut by a surface it touches.
	return sprite_quad(centre, angle, hx, hy, radius, true, mode);
}

bool gr_direct3d_sprite_wh(RenderVertex *centre, float angle, float width, float height, GrMode mode)
{
	// Width and height are full sizes and are used as given, whatever the shape of the bitmap. The
	// pull is half the width, and no depth bias is set.
	return sprite_quad(centre, angle, width * 0.5f, height * 0.5f, width * 0.5f, false, mode);
}

bool gr_direct3d_3d_bitmap_oriented(const Vector3 &position, const Matrix3 &orient, float size, GrMode mode)
{
	if (!gr_direct3d_sphere_visible(orient.fvec, position))
		return false;
	float a, b;
	if (!bitmap_half_sizes(size, &a, &b))
		return false;
	const Vector3 ra = orient.rvec * a, ub = orient.uvec * b;
	// The quad lies in the plane of rvec and uvec. An eye looking against fvec sees rvec point to
	// its left, so u runs from 1 at -rvec to 0 at +rvec to keep the picture from being mirrored.
	RenderVertex v[4] = {rotated_uv(position - ra + ub, 1.0f, 0.0f), rotated_uv(position + ra + ub, 0.0f, 0.0f),
			     rotated_uv(position + ra - ub, 0.0f, 1.0f), rotated_uv(position - ra - ub, 1.0f, 1.0f)};
	return draw_quad(v, TMAP_FLAG_TEXTURED, mode);
}

// ---- beams and tracers ----

bool gr_direct3d_3d_beam(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode)
{
	const Vector3 d = (p1 - p2).normalized_safe();
	const Vector3 e = (gr_view.eye - (p1 + p2) * 0.5f).normalized_safe();
	// The side is at right angles to both the beam and the line from its middle to the eye, which
	// turns the flat quad about its own axis to show its full width.
	const Vector3 side = d.cross(e).normalized_safe() * (width * 0.5f);
	RenderVertex v[4] = {rotated_uv(p1 + side, 0.0f, 0.0f), rotated_uv(p2 + side, 0.0f, 1.0f),
			     rotated_uv(p2 - side, 1.0f, 1.0f), rotated_uv(p1 - side, 1.0f, 0.0f)};
	draw_quad(v, TMAP_FLAG_TEXTURED, mode);
	// The result is true whether or not any of the quad was drawn.
	return true;
}

// Draws a tapered quad between two projected ends and returns the mean of their view distances,
// not below 0. It also returns 0 when nothing is drawn, so 0 alone does not tell the two apart.
float gr_direct3d_3d_tracer(const Vector3 &p1, float r1, const Vector3 &p2, float r2, GrMode mode,
			    float max_screen_length)
{
	RenderVertex e0 = rotated(p1), e1 = rotated(p2);
	const uint8_t flags = gr_direct3d_project(&e0) | gr_direct3d_project(&e1);
	// Nothing is clipped here, so one end behind the eye is enough to give up; ends off the screen
	// are refused only when both are beyond the same limit.
	if ((flags & GR_VERTEX_BEHIND) || (e0.codes & e1.codes))
		return 0.0f;
	float w0 = gr_projected_size(e0, r1), w1 = gr_projected_size(e1, r2);
	float dx = e1.sx - e0.sx, dy = e1.sy - e0.sy;
	float length = std::sqrt(dx * dx + dy * dy);
	// A limit of 1 or less means no limit. With 200 pixels cut to 50, f is 0.25: radii 4 and 8
	// make the new far end 5, and depths 1 and 2 make its rhw 0.875 and its depth about 1.14.
	if (max_screen_length > 1.0f && max_screen_length < length) {
		// The far end comes in along the segment, its radius and depth with it
		// (1/z runs linearly on the screen).
		const float f = max_screen_length / length;
		e1.sx = e0.sx + dx * f;
		e1.sy = e0.sy + dy * f;
		e1.rhw = e0.rhw + (e1.rhw - e0.rhw) * f;
		e1.z = 1.0f / e1.rhw;
		w1 = w0 + (w1 - w0) * f;
		dx *= f;
		dy *= f;
		length = max_screen_length;
	}
	float result = (gr_vertex_view_distance(e0) + gr_vertex_view_distance(e1)) * 0.5f;
	if (result < 0.0f)
		result = 0.0f;

	// u is the larger end's size, at least one pixel, and decides whether the segment is long
	// enough to be drawn as a streak.
	float u = w0 > w1 ? w0 : w1;
	if (u < 1.0f)
		u = 1.0f;
	float angle;
	if (u <= length) {
		angle = std::atan2(dy, dx);
	} else {
		// Too short to show its direction: a blob as wide as the larger end.
		w0 = w0 + (u - length);
		// Both ends grow by the missing length, capped at u. Sizes 10 and 2 over 7 pixels become
		// 10 and 5 over 10 pixels. At length equal to u nothing is added, so the shape does not
		// jump between the two cases.
		w1 = w1 + (u - length);
		if (w0 > u)
			w0 = u;
		if (w1 > u)
			w1 = u;
		length = u;
		// With hardly any sideways extent the angle is fixed at 0, which also covers two ends on
		// the same pixel.
		angle = std::fabs(dx) > 0.01f ? std::atan2(dy, dx) : 0.0f;
	}
	if (w0 < 1.0f)
		w0 = 1.0f;
	if (w1 < 1.0f)
		w1 = 1.0f;
	if (length < 1.0f)
		length = 1.0f;
	const float cx = (e0.sx + e1.sx) * 0.5f, cy = (e0.sy + e1.sy) * 0.5f;
	// These are half the length along the segment, and nx, ny is the unit normal across it. At
	// angle 0 with length 20 and w0 4, the first corner is 10 left of the middle and 2 above it.
	const float ddx = std::cos(angle) * length * 0.5f, ddy = std::sin(angle) * length * 0.5f;
	const float nx = -std::sin(angle), ny = std::cos(angle);
	struct Corner {
		float along, across; // -1 or +1
		const RenderVertex *end;
		float width;
		float u, v;
	};
	const Corner corners[4] = {{-1.0f, -1.0f, &e0, w0, 0.0f, 1.0f},
				   {1.0f, -1.0f, &e1, w1, 1.0f, 1.0f},
				   {1.0f, 1.0f, &e1, w1, 1.0f, 0.0f},
				   {-1.0f, 1.0f, &e0, w0, 0.0f, 0.0f}};
	RenderVertex v[4];
	RenderVertex *list[4];
	for (int k = 0; k < 4; k++) {
		const Corner &c = corners[k];
		v[k] = RenderVertex{};
		v[k].sx = cx + c.along * ddx + c.across * nx * c.width * 0.5f;
		v[k].sy = cy + c.along * ddy + c.across * ny * c.width * 0.5f;
		// Each corner keeps the depth and rhw of its own end, so the texture follows the
		// perspective along the streak.
		v[k].z = c.end->z;
		v[k].rhw = c.end->rhw;
		// The corners are already in screen coordinates and must not be projected again.
		v[k].flags = GR_VERTEX_PROJECTED;
		v[k].u = c.u;
		v[k].v = c.v;
		v[k].r = v[k].g = v[k].b = v[k].a = 255;
		list[k] = &v[k];
	}
	gr_direct3d_tmapper(4, list, TMAP_FLAG_TEXTURED | TMAP_FLAG_RGB | TMAP_FLAG_ALPHA, mode);
	return result;
}

void gr_direct3d_3d_beam_or_bitmap(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode)
{
	const Vector3 seg = p2 - p1;
	// Too short to give a direction, so a sprite at p1 stands in, with width as its radius.
	if (seg.length() < 0.001f) {
		gr_direct3d_3d_bitmap(p1, 0.0f, width, mode);
		return;
	}
	const Vector3 c = -view_forward();
	// The part of the segment that runs across the view; its depth part is removed, so the whole
	// shape stays at p1's depth.
	const Vector3 a = (seg - c * seg.dot(c)).normalized_safe();
	const Vector3 b = c.cross(seg.normalized_safe()).normalized_safe();
	const float h = width * 0.5f;
	// A kite around p1. For a segment 10 long across the view and a width of 2, one tip is 11
	// ahead of p1, the other 1 behind it, and the side corners are 1 to either side.
	const Vector3 points[4] = {p1 + a * (seg.dot(a) + h), p1 + b * h, p1 - a * h, p1 - b * h};
	const Vector2 uvs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
	const Color col = gr_screen.current_color;
	gr_direct3d_3d_textured_poly(gr_screen.current_bitmap, 4, points, uvs, mode, col.r, col.g, col.b, col.a);
}

void gr_direct3d_3d_beam_or_bitmap2(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode)
{
	if ((p2 - p1).length() < 0.001f) {
		gr_direct3d_3d_bitmap(p1, 0.0f, width, mode);
		return;
	}
	const Vector3 fwd = view_forward();
	const Vector3 eye = gr_view.eye;
	Vector3 a = p1, b = p2;
	// Depths along the view direction; negative means behind the eye.
	const float da = (a - eye).dot(fwd), db = (b - eye).dot(fwd);
	if (da < BEAM_NEAR_DEPTH && db < BEAM_NEAR_DEPTH)
		return;
	// For an end behind the eye the sum is the depth between the ends: depths -1 and 3 give 1.16 /
	// 4 = 0.29 of the way, which lands at depth 0.16.
	const float sum = std::fabs(da) + std::fabs(db);
	if (da < BEAM_NEAR_DEPTH)
		a = a + (b - a) * ((BEAM_NEAR_DEPTH - da) / sum);
	else if (db < BEAM_NEAR_DEPTH)
		b = b + (a - b) * ((BEAM_NEAR_DEPTH - db) / sum);
	// Measured again because one end may have moved.
	const float na = (a - eye).dot(fwd), nb = (b - eye).dot(fwd);
	const Vector3 &n = na <= nb ? a : b;
	const Vector3 &f = na <= nb ? b : a;
	const float dn = na <= nb ? na : nb, df = na <= nb ? nb : na;
	// The line from the eye through the far end meets the plane across the
	// view through the near end.
	if (!(df > 0.0f))
		return;
	// The far end slides along its own sight line to the near end's depth, so it covers the same
	// screen point: depths 2 and 8 put it a quarter of the way from the eye. The quad then lies
	// flat across the view.
	const Vector3 fp = eye + (f - eye) * (dn / df);
	const Vector3 dir = (fp - n).normalized_safe();
	const float h = width * 0.5f;
	const Vector3 side = (-fwd).cross(dir) * h;
	const Vector3 along = dir * h;
	// The quad reaches half a width past both ends.
	const Vector3 points[4] = {n - along - side, n - along + side, fp + along + side, fp + along - side};
	const Vector2 uvs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
	const Color col = gr_screen.current_color;
	gr_direct3d_3d_textured_poly(gr_screen.current_bitmap, 4, points, uvs, mode, col.r, col.g, col.b, col.a);
}

// ---- effects of the game ----

void gr_direct3d_3d_bolt(const GrBolt &bolt, const Vector3 &eye, bool steady)
{
	const bool additive = (bolt.flags & GR_BOLT_ADDITIVE) != 0;
	if (bolt.bitmap < 0) {
		const GrMode mode = additive ? LINE_MODE_ADDITIVE : LINE_MODE;
		gr_set_color_ptr(bolt.colour);
		for (const GrBoltSlot &slot : bolt.slots) {
			// A spent slot keeps its last chain; it is not drawn.
			if (!(slot.life > 0.0f))
				continue;
			RenderVertex prev = rotated(slot.start);
			// One step more than there are points, for the closing line to the end; a slot without
			// points is a single line.
			for (int i = 0; i <= slot.point_count; i++) {
				RenderVertex next = rotated(i < slot.point_count ? slot.points[i] : slot.end);
				line(&prev, &next, mode);
				prev = next;
			}
		}
		return;
	}
	if (!bolt_corners_hook)
		return;
	const GrMode mode = additive ? BOLT_MODE_ADDITIVE : BOLT_MODE;
	for (const GrBoltSlot &slot : bolt.slots) {
		if (!(slot.life > 0.0f))
			continue;
		float s = steady ? 0.5f : math_rand_range(0.1f, 1.0f);
		// Over the last 0.1 of life the brightness falls to nothing: 0.05 left halves it, and at
		// 0.1 the factor is 1, so the fade starts without a jump.
		if ((bolt.flags & GR_BOLT_FADE_OUT) && slot.life < 0.1f)
			s *= slot.life * 10.0f;
		const float width = steady ? 0.75f * bolt.width : bolt.width * math_rand_range(0.5f, 1.0f);
		gr_set_bitmap(bolt.bitmap);
		// Rounding up keeps a channel that is not zero at 1 or more while s is above 0. Alpha is
		// not scaled.
		gr_set_color(int(std::ceil(float(bolt.colour.r) * s)), int(std::ceil(float(bolt.colour.g) * s)),
			     int(std::ceil(float(bolt.colour.b) * s)), bolt.colour.a);
		auto chain = [&](int i) -> const Vector3 & {
			// Index 0 is the start, then come the points, then the end. With two points, indices 0
			// to 3 give three segments.
			return i == 0 ? slot.start : i <= slot.point_count ? slot.points[i - 1] : slot.end;
		};
		const int segments = slot.point_count + 1;
		RenderVertex near_a{}, near_b{};
		for (int k = 0; k < segments; k++) {
			const Vector3 &p = chain(k), &q = chain(k + 1);
			const Vector3 dir = q - p;
			Vector3 ca, cb;
			// Only the first segment asks for corners at its near point; later ones take over the
			// previous far edge, so the strip has no gaps at the bends.
			if (k == 0) {
				bolt_corners_hook(&eye, &ca, &cb, &dir, &p, width);
				near_a = rotated_uv(ca, 0.0f, 0.0f);
				near_b = rotated_uv(cb, 1.0f, 0.0f);
			}
			bolt_corners_hook(&eye, &ca, &cb, &dir, &q, width);
			RenderVertex far_a = rotated_uv(ca, 0.0f, 1.0f), far_b = rotated_uv(cb, 1.0f, 1.0f);
			// Two triangles sharing the diagonal from near_a to far_b, as corners from separate
			// hook calls need not lie in one plane.
			RenderVertex *t1[3] = {&near_a, &far_a, &far_b}, *t2[3] = {&near_a, &far_b, &near_b};
			gr_direct3d_3d_poly(3, t1, TMAP_FLAG_TEXTURED, mode, false, 0.0f);
			gr_direct3d_3d_poly(3, t2, TMAP_FLAG_TEXTURED, mode, false, 0.0f);
			// The far edge starts the next segment.
			near_a = rotated_uv(ca, 0.0f, 0.0f);
			// The same points are rotated afresh with v back at 0, so the bitmap repeats on every
			// segment.
			near_b = rotated_uv(cb, 1.0f, 0.0f);
		}
	}
}

void gr_direct3d_3d_debris_chunk(const DelvexDebrisChunk &chunk, int alpha)
{
	// Each corner is rotated once and then copied into the triangles that use it, because a shared
	// corner can have a different u, v in each.
	RenderVertex corners[DELVEX_CHUNK_CORNERS];
	for (int i = 0; i < DELVEX_CHUNK_CORNERS; i++)
		corners[i] = rotated(chunk.corners[i].unrotated(chunk.orientation) + chunk.position);
	gr_set_bitmap(chunk.texture);
	gr_set_color(255, 255, 255, alpha);
	for (const auto &tri : chunk.triangles) {
		RenderVertex v[3];
		RenderVertex *list[3];
		bool valid = true;
		for (int k = 0; k < 3; k++) {
			const int c = tri[k].corner;
			// A corner index out of range drops that triangle only; the rest of the chunk is still
			// drawn.
			if (c < 0 || c >= DELVEX_CHUNK_CORNERS) {
				valid = false;
				break;
			}
			v[k] = corners[c];
			v[k].u = tri[k].u;
			v[k].v = tri[k].v;
			list[k] = &v[k];
		}
		if (valid)
			gr_direct3d_3d_poly(3, list, TMAP_FLAG_TEXTURED, PIECE_MODE, false, 0.0f);
	}
}

bool gr_direct3d_3d_glass_shard(const GrGlassShard &shard)
{
	RenderVertex v[4];
	for (int k = 0; k < 4; k++) {
		const GrGlassShard::Corner &c = shard.corners[k];
		// The shard's corners are kept relative to its own position and orientation and are taken
		// to the world here.
		v[k] = rotated_uv(c.position.unrotated(shard.orientation) + shard.position, c.u, c.v);
	}
	gr_set_bitmap(shard.bitmap);
	gr_set_color_ptr(shard.colour);
	return draw_quad(v, TMAP_FLAG_TEXTURED, PIECE_MODE);
}

// ---- wire shapes and arrows ----

bool gr_direct3d_3d_wire_cylinder(const Vector3 &position, const Matrix3 &orient, float radius, float height,
				  GrMode mode)
{
	constexpr int N = 16;
	RenderVertex top[N], bottom[N];
	// The position is the middle of the axis, so the rings lie half the height above and below it.
	const Vector3 up = orient.uvec * (height * 0.5f);
	for (int i = 0; i < N; i++) {
		const float a = float(i) * (PI / 8.0f);
		const Vector3 ring = position + (orient.rvec * std::cos(a) + orient.fvec * std::sin(a)) * radius;
		bottom[i] = rotated(ring - up);
		top[i] = rotated(ring + up);
	}
	for (int i = 0; i < N; i++) {
		// The remainder joins the last corner, 15, back to 0.
		const int j = (i + 1) % N;
		line(&bottom[i], &bottom[j], mode);
		line(&top[i], &top[j], mode);
		line(&bottom[i], &top[i], mode);
	}
	return true;
}

bool gr_direct3d_3d_wire_cone(const Vector3 &position, const Matrix3 &orient, float radius, float distance,
			      GrMode mode)
{
	constexpr int N = 16;
	RenderVertex apex = rotated(position), ring[N];
	// The apex is at the position itself and the base ring lies the given distance along fvec.
	const Vector3 base = position + orient.fvec * distance;
	for (int i = 0; i < N; i++) {
		const float a = float(i) * (PI / 8.0f);
		ring[i] = rotated(base + (orient.rvec * std::cos(a) + orient.uvec * std::sin(a)) * radius);
	}
	for (int i = 0; i < N; i++) {
		line(&apex, &ring[i], mode);
		line(&ring[i], &ring[(i + 1) % N], mode);
	}
	return true;
}

// One segment for each pixel of projected size, held between 5 and 32: size 12.7 gives 12. The
// negated test also sends a size that is not a number to 5.
int gr_direct3d_wire_sphere_segments(const RenderVertex &centre, float radius)
{
	const float size = gr_projected_size(centre, radius);
	if (!(size >= 5.0f))
		return 5;
	if (size >= 32.0f)
		return 32;
	return int(size);
}

bool gr_direct3d_3d_wire_sphere(const Vector3 &centre, float radius, GrMode mode)
{
	gr_direct3d_set_mode(mode);
	const int n = gr_direct3d_wire_sphere_segments(rotated(centre), radius);
	const float step = 2.0f * PI / float(n);
	// One circle and one diameter for each axis. The circle for axis 0 runs in axes 1 and 2, for
	// axis 1 in 0 and 2, for axis 2 in 0 and 1.
	for (int axis = 0; axis < 3; axis++) {
		// The circle across this axis: the other two axes in turn.
		const int ca = axis == 0 ? 1 : 0, sa = axis == 2 ? 1 : 2;
		auto at = [&](int i) {
			Vector3 p = centre;
			p[ca] += radius * std::cos(step * float(i));
			p[sa] += radius * std::sin(step * float(i));
			return rotated(p);
		};
		RenderVertex first = at(0), prev = first;
		for (int i = 1; i <= n; i++) {
			// The last segment ends on the stored first vertex, so rounding in the angle cannot
			// leave the circle open.
			RenderVertex next = i == n ? first : at(i);
			line(&prev, &next, mode);
			prev = next;
		}
		Vector3 lo = centre, hi = centre;
		lo[axis] -= radius;
		hi[axis] += radius;
		RenderVertex vl = rotated(lo), vh = rotated(hi);
		line(&vl, &vh, mode);
	}
	return true;
}

// A line with its arrow mark near the middle. For a length of 16 the mark's tip is 10 from the
// start, and its barbs end 1 to either side of the midpoint.
void gr_direct3d_3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b)
{
	const Vector3 start{x1, y1, z1}, end{x2, y2, z2};
	const Vector3 shaft = end - start;
	const float length = shaft.length();
	// Stops before the division by length below.
	if (length < 0.00001f)
		return;
	gr_set_color(r, g, b, 255);
	gr_direct3d_3d_line(start, end, LINE_MODE);
	const Vector3 dir = shaft * (1.0f / length);
	const Vector3 middle = start + shaft * 0.5f;
	const Vector3 tip = middle + dir * (length / 8.0f);
	const Vector3 side = dir.cross(view_forward()).normalized_safe() * (length / 16.0f);
	gr_direct3d_3d_line(tip, middle + side, LINE_MODE);
	gr_direct3d_3d_line(tip, middle - side, LINE_MODE);
}

// A line with its barbs at the end point. For a length of 16 they run back to 15.2 from the start
// and 1 to either side. Nothing is drawn, not even the shaft, when both ends have the same x and y
// in view space.
void gr_direct3d_3d_arrow_head(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b)
{
	const Vector3 start{x1, y1, z1}, end{x2, y2, z2};
	const Vector3 shaft = end - start;
	const float length = shaft.length();
	if (length < 0.00001f)
		return;
	RenderVertex vs = rotated(start), ve = rotated(end);
	// Pointing along the view's axis: no side to put the barbs on.
	if (vs.x == ve.x && vs.y == ve.y)
		return;
	gr_set_color(r, g, b, 255);
	gr_direct3d_3d_line_rotated(&vs, &ve, LINE_MODE);
	// Taken across the view direction, so the barbs spread sideways on the screen.
	const Vector3 side = shaft.cross(view_forward()).normalized_safe() * (length / 16.0f);
	const Vector3 back = start + shaft * 0.95f;
	gr_direct3d_3d_line(end, back + side, LINE_MODE);
	gr_direct3d_3d_line(end, back - side, LINE_MODE);
}
