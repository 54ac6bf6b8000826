/*
 * Sets up the camera and turns points into view space, clip codes and screen positions through the
 * shared gr_view. gr_direct3d_setup_3d comes first: it scales the view matrix so that the visible
 * volume becomes |x| <= z and |y| <= z, which the clip codes and the projection rely on. Pushing a
 * transform moves the eye and matrix into an object's frame, so points of that object can be
 * rotated directly, while base_eye and the view planes stay in the outer frame. Pushes and pops
 * must pair up.
 */
#include "ksdk/gr/directx/d3d_view.h"

#include <cfloat>
#include <cmath>

#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/box.h"

GrView gr_view;

namespace {

constexpr float DEG_TO_RAD = 3.14159265358979323846f / 180.0f;

// The depth range reaches its lower limit with far clipping off.
constexpr float W_FAR_MIN = 31.25f;
constexpr float W_FAR_MAX = 1000.0f;

} // namespace

void ViewPlane::set_from_points(uint8_t code_bit, const Vector3 &p0, const Vector3 &p1, const Vector3 &p2)
{
	code = code_bit;
	plane.set_from_points(p0, p1, p2);
	math_box_corners_for_normal(plane.normal, &nearest, &farthest);
}

void ViewPlane::set_from_normal(uint8_t code_bit, const Vector3 &normal, const Vector3 &point)
{
	code = code_bit;
	plane.set(normal, point);
	math_box_corners_for_normal(plane.normal, &nearest, &farthest);
}

void gr_view_reset()
{
	gr_view = GrView();
}

void gr_direct3d_setup_3d(const Vector3 &pos, const Matrix3 &orient, float fov, int clear_z, int perspective)
{
	GrView &v = gr_view;
	const GrViewScreen &screen = gr_view_screen;
	v.perspective = perspective ? 1 : 0;

	// The depth scale always reads the fov as degrees, even when the projection
	// below takes a small fov as the tangent itself.
	v.depth_scale = v.perspective ? GR_VIEW_DEPTH_SCALE / std::tan(fov * DEG_TO_RAD / 2.0f) : GR_VIEW_DEPTH_SCALE;
	mesh_depth_scale = v.depth_scale;

	const float w = (float)screen.clip_w;
	const float h = (float)screen.clip_h;
	v.cx = w * 0.5f;
	v.cy = h * 0.5f;
	const float aspect = h * screen.aspect / w;

	// Temporaries of the clipper live at most one scene.
	grclip_reset_pool();

	v.clip_x = (float)screen.clip_x;
	v.clip_y = (float)screen.clip_y;
	v.x_offset = v.clip_x + v.cx;
	v.x_scale = v.cx;
	v.y_offset = v.clip_y + v.cy;
	v.y_scale = -v.cy;

	if (screen.zbuffer_clear)
		screen.zbuffer_clear(clear_z);

	// t is the half width of the view, measured one unit ahead in perspective: 90 degrees gives 1.
	// In parallel mode fov is itself the full width, hence the halving.
	float t;
	if (v.perspective)
		t = fov < 2.0f ? fov : std::tan(fov * DEG_TO_RAD * 0.5f);
	else
		t = fov * 0.5f;

	v.eye = pos;
	v.base_eye = pos;
	v.eye_matrix = orient;
	v.local_orient = mat_identity;
	v.local_pos = vec_zero;

	// far_distance is read, not set, here, so it must be in place before this call. 500 passes
	// through, 5000 becomes 1000 and 0 becomes 31.25.
	if (v.far_distance < W_FAR_MIN)
		v.w_far = W_FAR_MIN;
	else if (v.far_distance < W_FAR_MAX)
		v.w_far = v.far_distance;
	else
		v.w_far = W_FAR_MAX;

	const float k = v.perspective ? GR_PARALLEL_DEPTH / v.w_far : GR_PARALLEL_DEPTH;
	v.sx = k / t;
	v.sy = k / (t * aspect);
	v.sz = k;
	v.inv_sz = 1.0f / v.sz;

	v.view_matrix = Matrix3(orient.rvec * v.sx, orient.uvec * v.sy, orient.fvec * v.sz);

	gr_direct3d_build_view_planes();
}

void gr_direct3d_build_view_planes()
{
	GrView &v = gr_view;
	v.far_depth = v.far_distance * v.sz;

	const Vector3 &e = v.base_eye;
	const Matrix3 &m = v.eye_matrix;
	const Vector3 r = m.rvec * (v.sz / v.sx);
	const Vector3 u = m.uvec * (v.sz / v.sy);
	const Vector3 f = e + m.fvec;
	// The corners of the view one unit ahead.
	const Vector3 top_right = f + r + u;
	const Vector3 top_left = f - r + u;
	const Vector3 bottom_left = f - r - u;
	const Vector3 bottom_right = f + r - u;

	// gr_direct3d_set_view_rect overwrites entries 0 to 3 by position, so the left, right, bottom,
	// top order must stay.
	ViewPlane *p = v.planes;
	int n = 0;
	if (v.perspective) {
		p[n++].set_from_points(GR_CODE_LEFT, e, bottom_left, top_left);
		p[n++].set_from_points(GR_CODE_RIGHT, e, top_right, bottom_right);
		p[n++].set_from_points(GR_CODE_BOTTOM, e, bottom_right, bottom_left);
		p[n++].set_from_points(GR_CODE_TOP, e, top_left, top_right);
		// The near plane passes through the eye itself.
		p[n++].set_from_normal(GR_CODE_BEHIND, -m.fvec, e);
		if (v.far_clip_on)
			p[n++].set_from_normal(GR_CODE_FAR, m.fvec, e + m.fvec * v.far_distance);
	} else {
		p[n++].set_from_normal(GR_CODE_LEFT, -m.rvec, top_left);
		p[n++].set_from_normal(GR_CODE_RIGHT, m.rvec, top_right);
		p[n++].set_from_normal(GR_CODE_BOTTOM, -m.uvec, bottom_left);
		p[n++].set_from_normal(GR_CODE_TOP, m.uvec, top_left);
	}
	v.plane_count = n;
}

void gr_direct3d_set_view_rect(int reset, float x0, float y0, float x1, float y1)
{
	// Only the low byte of reset counts. A nonzero one rebuilds the planes of the full view;
	// otherwise the four side planes are fitted to the rectangle and any near or far plane is
	// kept.
	if (reset & 0xFF) {
		gr_direct3d_build_view_planes();
		return;
	}
	GrRay ray;
	auto point_at = [&ray](float x, float y) {
		gr_screen_ray(&ray, x, y);
		return ray.origin + ray.direction;
	};
	const Vector3 upper_left = point_at(x0, y0);
	const Vector3 lower_left = point_at(x0, y1);
	const Vector3 upper_right = point_at(x1, y0);
	const Vector3 lower_right = point_at(x1, y1);
	const Vector3 &e = gr_view.base_eye;
	ViewPlane *p = gr_view.planes;
	p[0].set_from_points(GR_CODE_LEFT, e, lower_left, upper_left);
	p[1].set_from_points(GR_CODE_RIGHT, e, upper_right, lower_right);
	p[2].set_from_points(GR_CODE_BOTTOM, e, lower_right, lower_left);
	p[3].set_from_points(GR_CODE_TOP, e, upper_left, upper_right);
}

bool gr_direct3d_push_transform(const Vector3 &pos, const Matrix3 &orient)
{
	GrView &v = gr_view;
	// A refused push is counted so that its matching pop undoes nothing and outer transforms stay
	// intact.
	if (v.depth >= GR_TRANSFORM_STACK_SIZE) {
		v.refused_pushes++;
		return false;
	}
	v.stack[v.depth++] = {v.view_matrix, v.eye, v.local_orient, v.local_pos};
	v.eye = (v.eye - pos).rotated(orient);
	// New rows = old rows turned into the local frame, so that the new matrix
	// applied to (local point - new eye) gives what the old one gave for the
	// parent point.
	const Matrix3 vm = v.view_matrix;
	v.view_matrix = Matrix3(vm.rvec.rotated(orient), vm.uvec.rotated(orient), vm.fvec.rotated(orient));
	// Uses local_orient before the next line turns it, because pos is given in the parent's frame.
	v.local_pos += pos.unrotated(v.local_orient);
	mat_multiply(v.local_orient, &v.local_orient, orient);
	return true;
}

bool gr_direct3d_pop_transform()
{
	GrView &v = gr_view;
	// Refused pushes are the innermost ones, so they are popped first.
	if (v.refused_pushes > 0) {
		v.refused_pushes--;
		return true;
	}
	if (v.depth <= 0)
		return false;
	const GrTransformEntry &e = v.stack[--v.depth];
	v.view_matrix = e.view_matrix;
	v.eye = e.eye;
	v.local_orient = e.local_orient;
	v.local_pos = e.local_pos;
	return true;
}

// A point on a boundary gets no side code: with z = 4, x = 5 is off to the right and x = 4 is
// inside. The negated depth test also marks a NaN as behind. In parallel mode z is constant, so
// depth is not tested.
uint8_t gr_direct3d_clip_codes(float x, float y, float z)
{
	uint8_t c = 0;
	if (gr_view.perspective) {
		if (gr_view.far_clip_on && z > gr_view.far_depth)
			c |= GR_CODE_FAR;
		if (!(z > 0.0f))
			c |= GR_CODE_BEHIND;
	}
	if (-z > x)
		c |= GR_CODE_LEFT;
	if (x > z)
		c |= GR_CODE_RIGHT;
	if (-z > y)
		c |= GR_CODE_BOTTOM;
	if (y > z)
		c |= GR_CODE_TOP;
	return c;
}

uint8_t gr_direct3d_rotate_vertex(RenderVertex *out, const Vector3 &point)
{
	const GrView &v = gr_view;
	const Vector3 d = point - v.eye;
	out->x = d.dot(v.view_matrix.rvec);
	out->y = d.dot(v.view_matrix.uvec);
	out->z = v.perspective ? d.dot(v.view_matrix.fvec) : GR_PARALLEL_DEPTH;
	out->flags = 0;
	out->codes = gr_direct3d_clip_codes(out->x, out->y, out->z);
	return out->codes;
}

uint8_t gr_direct3d_project(RenderVertex *p)
{
	// The flags remember an earlier result, so a repeated call does no work;
	// gr_direct3d_rotate_vertex clears them.
	if (p->flags & (GR_VERTEX_PROJECTED | GR_VERTEX_BEHIND))
		return p->flags;
	const GrView &v = gr_view;
	const bool software_clipping = gr_view_screen.software_clipping != 0;
	// A depth that is not a number counts as behind, as in the clip codes.
	if (software_clipping && !(p->z > 0.0f)) {
		p->flags |= GR_VERTEX_BEHIND;
		return p->flags;
	}
	p->flags |= GR_VERTEX_PROJECTED;
	const float inv_z = p->z == 0.0f ? FLT_MAX : 1.0f / p->z;
	p->rhw = inv_z;
	const float bias = v.depth_bias;
	// The 20-fold margin keeps z - bias positive and the change small: z = 100 with bias 2 gives 1
	// / 98. The screen position still uses the unbiased value.
	if (bias != 0.0f && p->z > 20.0f * bias)
		p->rhw = 1.0f / (p->z - bias);
	float nx = 1.0f + p->x * inv_z;
	float ny = 1.0f - p->y * inv_z;
	if (software_clipping) {
		nx = !(nx > 0.0f) ? 0.0f : (nx >= 2.0f ? 2.0f : nx);
		ny = !(ny > 0.0f) ? 0.0f : (ny >= 2.0f ? 2.0f : ny);
	}
	p->sx = v.cx * nx + v.clip_x;
	p->sy = v.cy * ny + v.clip_y;
	return p->flags;
}

bool gr_direct3d_project_point(const Vector3 &point, float *sx, float *sy)
{
	RenderVertex tmp;
	// Any clip code rejects the point, so off-screen points fail as well as those behind, and sx
	// and sy are left unwritten.
	if (gr_direct3d_rotate_vertex(&tmp, point))
		return false;
	gr_direct3d_project(&tmp);
	if (!(tmp.flags & GR_VERTEX_PROJECTED))
		return false;
	*sx = tmp.sx;
	*sy = tmp.sy;
	return true;
}

// sz / sx equals the t of the set-up, so a narrower view shortens the distance: t = 0.5 halves it.
// The point is in the outer frame, as base_eye is.
float gr_direct3d_distance_scale(const Vector3 &point)
{
	return vec_dist(point, gr_view.base_eye) * gr_view.sz / gr_view.sx;
}

// Perspective asks which side of the plane the eye is on, so the plane must be in the current
// local frame; parallel compares directions, and there an edge-on plane counts as visible.
bool gr_direct3d_point_visible(const Plane &plane)
{
	if (gr_view.perspective)
		return plane.distance(gr_view.eye) > 0.0f;
	return gr_view.view_matrix.fvec.dot(plane.normal) <= 0.0f;
}

// The same facing test for a plane given by normal and point; no radius enters into it.
bool gr_direct3d_sphere_visible(const Vector3 &normal, const Vector3 &point)
{
	if (gr_view.perspective)
		return (gr_view.eye - point).dot(normal) > 0.0f;
	return gr_view.view_matrix.fvec.dot(normal) <= 0.0f;
}
