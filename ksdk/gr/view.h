#pragma once
// The one 3D view of the program. Every 3D path takes world points into view
// space (RenderVertex with clip codes), projects them to the screen and culls
// spheres and boxes against the planes of the view volume; meshes and movers
// draw in their own coordinates through a small stack of local frames.
//
// The operations test the graphics API mode: only Direct3D mode (102) does any
// work, through the back end's twins (ksdk/gr/directx/d3d_view.h); in any other
// mode they change nothing and return false or 0. The queries read the view
// state directly and need no mode.
//
// Calling order: gr_setup_3d once per scene; then gr_set_far_clip and
// gr_start_instance_view as the room renderer needs; balanced
// gr_push_transform / gr_pop_transform pairs around local geometry; rotate, then
// project, vertex by vertex.
#include <cstdint>

#include "ksdk/gr/render_vertex.h"
#include "ksdk/math/matrix.h"

struct LargeClipVertex;

// ---- What the view reads from the screen record and the device ----
//
// The clip rectangle, the aspect and the fog belong to the graphics front end's
// screen record, software clipping to the device flags. The view reads its own
// copy, which the front end keeps up to date: gr_set_clip
// writes the clip origin and size (as gr_get_clip reports them), gr_init the
// aspect and software clipping, gr_fog_set the fog switch and end distance, and
// gr_zbuffer_clear is installed as the depth clear. gr_setup_3d writes the fog
// scale back here (and into mesh_fog_scale) when fog is on.
struct GrViewScreen {
	int clip_x = 0;
	int clip_y = 0;
	int clip_w = 640;
	int clip_h = 480;
	// Screen width / height x 0.75 (1.0 for 4:3).
	float aspect = 1.0f;
	uint8_t software_clipping = 1;
	uint8_t fog_on = 0;
	float fog_far = 60.0f;
	// 255 / the fog end in depth units.
	float fog_scale = 0.0f;
	// Clears the depth of the clip rectangle when flag is set; null does nothing.
	void (*zbuffer_clear)(int flag) = nullptr;
};
extern GrViewScreen gr_view_screen;

// ---- Operations (Direct3D mode only) ----

// Eye position and orientation (rows right, up, forward); fov in degrees (below 2
// it is the tangent of the half angle) or, in parallel mode, the view width in
// world units; clear_z clears the depth first. Also resets the clipper's pool.
void gr_setup_3d(const Vector3 &pos, const Matrix3 &orient, float fov, int clear_z, int perspective);
// Narrows the side planes to a screen rectangle (pixels from the clip origin, y0
// the upper edge); a non-zero low byte of reset rebuilds all planes instead.
void gr_start_instance_view(int reset, float x0, float y0, float x1, float y1);
// Far clipping at a world distance above 1.0, off otherwise. The planes are
// rebuilt now; the depth range follows at the next gr_setup_3d.
void gr_set_far_clip(float far_distance);
void gr_rebuild_view_planes();
// Enters a local frame at pos with orientation orient (rows right, up, forward in
// the current frame). Up to five frames nest; a sixth is refused (false) and its
// pop only takes back the refusal, so the frames stay balanced.
bool gr_push_transform(const Vector3 &pos, const Matrix3 &orient);
// Leaves the innermost frame; false when none is open.
bool gr_pop_transform();
// The point (in the current frame) into view space: clip codes stored and returned.
uint8_t gr_rotate_vertex(RenderVertex *out, const Vector3 &point);
// Recomputes a vertex's clip codes from its view-space position.
uint8_t gr_vertex_codes(RenderVertex *v);
uint8_t gr_large_vertex_codes(LargeClipVertex *v);
// Screen position and rhw; returns the flags. An already projected or refused
// vertex is left alone; with software clipping a vertex at z <= 0 is flagged
// behind and keeps its old screen position.
uint8_t gr_project_vertex(RenderVertex *v);
// The screen position of a world point; false when it lies outside the view.
bool gr_project_point(const Vector3 &point, float *sx, float *sy);
// The half-width of the view at the point's distance from the eye (for levels of
// detail).
float gr_distance_scale(const Vector3 &point);
// Whether the plane's front faces the eye (back faces are skipped).
bool gr_point_visible(const Plane &plane);
// Whether a surface with this normal through point faces the eye.
bool gr_normal_faces_eye(const Vector3 &normal, const Vector3 &point);

// ---- Queries on the view state ----

// True when the sphere lies wholly outside one plane (touching is not outside).
bool gr_sphere_culled(const Vector3 &centre, float radius);
// True when the box lies wholly outside one plane: the box can be skipped.
bool gr_box_in_view(const Vector3 &min, const Vector3 &max);
// 1 wholly outside a plane, 0 crossing a plane, -1 wholly inside the view.
int gr_box_in_view2(const Vector3 &min, const Vector3 &max);
// As gr_box_in_view over the planes in *mask (bit i = plane slot i). When the box
// is not culled, *mask keeps only the planes the box crosses, which is all that
// boxes inside it need testing against.
bool gr_box_cull_masked(const Vector3 &min, const Vector3 &max, unsigned *mask);
// gr_box_in_view for a box given in a local frame (orientation rows in world
// terms, position in the world).
bool gr_box_in_view_local(const Matrix3 &orient, const Vector3 &pos, const Vector3 &min, const Vector3 &max);
// The position and orientation given to the last gr_setup_3d.
void gr_get_view(Vector3 *pos, Matrix3 *orient);

struct GrRay {
	Vector3 origin;
	Vector3 direction; // unit length
};
// The world ray through a screen point (pixels from the clip origin).
void gr_screen_ray(GrRay *out, float screen_x, float screen_y);
// size (world units) at the vertex's depth, in pixels.
float gr_projected_size(const RenderVertex &v, float size);
// A view distance in depth units (z), and back.
float gr_depth_units(float distance);
float gr_vertex_view_distance(const RenderVertex &v);
// How many local frames are open (0 = drawing in world space).
int gr_transform_depth();
