/*
 * Sends view setup, frame changes, rotation and projection to the Direct3D back end when that mode
 * is active; otherwise those calls give 0 or false or do nothing. The culling tests and size
 * conversions work here on the shared gr_view in any mode, so they depend on its planes and scales
 * being filled already. A positive plane distance means outside, and the culling tests answer true
 * for something out of view.
 */
#include "ksdk/gr/view.h"

#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/math/box.h"

GrViewScreen gr_view_screen;

namespace {

bool direct3d()
{
	return gr_screen.mode == GR_API_DIRECT3D;
}

} // namespace

void gr_setup_3d(const Vector3 &pos, const Matrix3 &orient, float fov, int clear_z, int perspective)
{
	if (direct3d())
		gr_direct3d_setup_3d(pos, orient, fov, clear_z, perspective);
	GrViewScreen &screen = gr_view_screen;
	if (screen.fog_on) {
		// Scales depth so that the far fog distance comes to 255: with sz = 1 and fog_far = 510
		// the scale is 0.5.
		screen.fog_scale = 255.0f / gr_depth_units(screen.fog_far);
		mesh_fog_scale = screen.fog_scale;
	}
}

void gr_start_instance_view(int reset, float x0, float y0, float x1, float y1)
{
	if (direct3d())
		gr_direct3d_set_view_rect(reset, x0, y0, x1, y1);
}

void gr_set_far_clip(float far_distance)
{
	if (far_distance > 1.0f) {
		gr_view.far_clip_on = 1;
		gr_view.far_distance = far_distance;
	} else {
		gr_view.far_clip_on = 0;
		gr_view.far_distance = 0.0f;
	}
	gr_rebuild_view_planes();
}

void gr_rebuild_view_planes()
{
	if (direct3d())
		gr_direct3d_build_view_planes();
}

bool gr_push_transform(const Vector3 &pos, const Matrix3 &orient)
{
	return direct3d() && gr_direct3d_push_transform(pos, orient);
}

bool gr_pop_transform()
{
	return direct3d() && gr_direct3d_pop_transform();
}

// Outside Direct3D mode, out is left untouched and the 0 returned looks the same as "inside every
// plane".
uint8_t gr_rotate_vertex(RenderVertex *out, const Vector3 &point)
{
	return direct3d() ? gr_direct3d_rotate_vertex(out, point) : 0;
}

uint8_t gr_vertex_codes(RenderVertex *v)
{
	if (!direct3d())
		return 0;
	v->codes = gr_direct3d_clip_codes(v->x, v->y, v->z);
	return v->codes;
}

uint8_t gr_large_vertex_codes(LargeClipVertex *v)
{
	if (!direct3d())
		return 0;
	v->codes = gr_direct3d_clip_codes(v->x, v->y, v->z);
	return v->codes;
}

uint8_t gr_project_vertex(RenderVertex *v)
{
	return direct3d() ? gr_direct3d_project(v) : 0;
}

bool gr_project_point(const Vector3 &point, float *sx, float *sy)
{
	return direct3d() && gr_direct3d_project_point(point, sx, sy);
}

float gr_distance_scale(const Vector3 &point)
{
	return direct3d() ? gr_direct3d_distance_scale(point) : 0.0f;
}

bool gr_point_visible(const Plane &plane)
{
	return direct3d() && gr_direct3d_point_visible(plane);
}

bool gr_normal_faces_eye(const Vector3 &normal, const Vector3 &point)
{
	return direct3d() && gr_direct3d_sphere_visible(normal, point);
}

// Only a sphere wholly beyond a single plane is culled; one that just touches a plane is kept, and
// false does not prove it visible.
bool gr_sphere_culled(const Vector3 &centre, float radius)
{
	for (int i = 0; i < gr_view.plane_count; i++) {
		if (gr_view.planes[i].plane.distance(centre) > radius)
			return true;
	}
	return false;
}

// True means out of view, despite the name: even the corner reaching furthest inward lies outside
// some plane.
bool gr_box_in_view(const Vector3 &min, const Vector3 &max)
{
	for (int i = 0; i < gr_view.plane_count; i++) {
		const ViewPlane &p = gr_view.planes[i];
		if (p.plane.distance(math_box_corner_of(p.nearest, min, max)) > 0.0f)
			return true;
	}
	return false;
}

// Gives 1 when the box is wholly outside a plane, 0 when it crosses at least one, and -1 when it
// is inside them all.
int gr_box_in_view2(const Vector3 &min, const Vector3 &max)
{
	bool crossing = false;
	for (int i = 0; i < gr_view.plane_count; i++) {
		const ViewPlane &p = gr_view.planes[i];
		if (p.plane.distance(math_box_corner_of(p.nearest, min, max)) > 0.0f)
			return 1;
		if (p.plane.distance(math_box_corner_of(p.farthest, min, max)) > 0.0f)
			crossing = true;
	}
	return crossing ? 0 : -1;
}

// Tests just the planes set in *mask, then narrows it to those the box crosses, so boxes within
// this one can skip the rest. If 0b1111 goes in and only plane 2 is crossed, 0b0100 comes out.
// When the box is culled, *mask is unchanged.
bool gr_box_cull_masked(const Vector3 &min, const Vector3 &max, unsigned *mask)
{
	unsigned crossing = 0;
	for (int i = 0; i < gr_view.plane_count; i++) {
		const unsigned bit = 1u << i;
		if (!(*mask & bit))
			continue;
		const ViewPlane &p = gr_view.planes[i];
		if (p.plane.distance(math_box_corner_of(p.nearest, min, max)) > 0.0f)
			return true;
		if (p.plane.distance(math_box_corner_of(p.farthest, min, max)) > 0.0f)
			crossing |= bit;
	}
	*mask = crossing;
	return false;
}

bool gr_box_in_view_local(const Matrix3 &orient, const Vector3 &pos, const Vector3 &min, const Vector3 &max)
{
	for (int i = 0; i < gr_view.plane_count; i++) {
		Plane local;
		gr_view.planes[i].plane.to_local(&local, orient, pos);
		int nearest, farthest;
		// The stored corner choices fit the plane's original normal, so they are chosen again for
		// the turned one.
		math_box_corners_for_normal(local.normal, &nearest, &farthest);
		if (local.distance(math_box_corner_of(nearest, min, max)) > 0.0f)
			return true;
	}
	return false;
}

void gr_get_view(Vector3 *pos, Matrix3 *orient)
{
	if (pos)
		*pos = gr_view.base_eye;
	if (orient)
		*orient = gr_view.eye_matrix;
}

void gr_screen_ray(GrRay *out, float screen_x, float screen_y)
{
	const GrView &v = gr_view;
	// Maps pixels to -1..1 about the centre: with cx = 320, x = 480 gives 0.5. The y below is
	// negated because screen y grows downward.
	const float nx = (screen_x - v.cx) / v.cx;
	const float ny = -(screen_y - v.cy) / v.cy;
	const Vector3 across{nx * v.sz / v.sx, ny * v.sz / v.sy, 0.0f};
	if (v.perspective) {
		Vector3 d{across.x, across.y, 1.0f};
		d.normalize();
		out->direction = d.unrotated(v.eye_matrix);
		out->origin = v.base_eye;
	} else {
		// Without perspective the rays are parallel, so the pixel moves the origin instead of the
		// direction.
		out->origin = v.base_eye + across.unrotated(v.eye_matrix);
		out->direction = v.eye_matrix.fvec;
	}
}

float gr_projected_size(const RenderVertex &v, float size)
{
	// With cx = 320, sx = 1, size 2 and z = 10 this gives 64 pixels; z must not be 0.
	return gr_view.cx * size * gr_view.sx / v.z;
}

float gr_depth_units(float distance)
{
	return gr_view.sz * distance;
}

float gr_vertex_view_distance(const RenderVertex &v)
{
	return v.z * gr_view.inv_sz;
}

int gr_transform_depth()
{
	return gr_view.depth;
}
