#pragma once
// The view state of the Direct3D back end and the work behind the view calls of
// the front end (ksdk/gr/view.h): set-up, the view planes, local frames,
// rotation, clip codes and projection.
//
// View space is the eye's frame scaled so that the visible region is |x| <= z and
// |y| <= z, with z = 0.98 at the depth range w-far; the projection scales are
// premultiplied into the view matrix, so a rotation is nine multiplications and a
// projection one division.
#include <cstdint>

#include "ksdk/gr/render_vertex.h"
#include "ksdk/math/matrix.h"

// One plane of the view volume: its clip-code bit, the plane (unit normal
// pointing out of the volume, positive distance outside) and the box corners
// (numbered as in ksdk/math/box.h) that lie furthest against and along the
// normal, so that a box is culled by testing one corner.
struct ViewPlane {
	uint8_t code;
	Plane plane;
	int nearest;
	int farthest;

	// The plane through three points, normal (p1 - p0) x (p2 - p1).
	void set_from_points(uint8_t code_bit, const Vector3 &p0, const Vector3 &p1, const Vector3 &p2);
	// The plane with an outward unit normal through a point.
	void set_from_normal(uint8_t code_bit, const Vector3 &normal, const Vector3 &point);
};

constexpr int GR_VIEW_PLANE_SLOTS = 8;
constexpr int GR_TRANSFORM_STACK_SIZE = 5;
// The z every vertex gets in parallel mode.
constexpr float GR_PARALLEL_DEPTH = 0.98f;
// The view depth scale before the first set-up, and its base at a 90 degree view.
constexpr float GR_VIEW_DEPTH_SCALE = 0.000588f;

struct GrTransformEntry {
	Matrix3 view_matrix;
	Vector3 eye;
	Matrix3 local_orient;
	Vector3 local_pos;
};

struct GrView {
	// The eye in the current frame (world, or the innermost local frame).
	Vector3 eye{0.0f, 0.0f, 0.0f};
	// The position and orientation given to the set-up; pushes leave them alone.
	// The orientation is the eye matrix (rows right, up, forward, unscaled).
	Vector3 base_eye{0.0f, 0.0f, 0.0f};
	Matrix3 eye_matrix = mat_identity;
	// The eye matrix with its rows scaled by sx, sy and sz, then turned into the
	// current local frame.
	Matrix3 view_matrix = mat_identity;
	// The pushed local frames accumulated, in world terms.
	Matrix3 local_orient = mat_identity;
	Vector3 local_pos{0.0f, 0.0f, 0.0f};
	GrTransformEntry stack[GR_TRANSFORM_STACK_SIZE];
	int depth = 0;
	// Pushes refused because the stack was full; their pops only count down.
	int refused_pushes = 0;

	// Screen mapping from the clip rectangle taken at set-up.
	float clip_x = 0.0f, clip_y = 0.0f;
	float cx = 0.0f, cy = 0.0f;
	float x_offset = 0.0f, x_scale = 0.0f;
	float y_offset = 0.0f, y_scale = 0.0f;

	// Projection scales: sx and sy size view space across, sz is the depth units
	// per unit of view distance.
	float sx = 0.0f, sy = 0.0f, sz = 0.0f;
	float inv_sz = 0.0f;

	uint8_t perspective = 1;
	uint8_t far_clip_on = 0;
	float far_distance = 0.0f;
	float far_depth = 0.0f;
	float w_far = 1000.0f;
	// Multiplies 1/z into the device depth of a vertex.
	float depth_scale = GR_VIEW_DEPTH_SCALE;
	// Set by the level-face renderer while it draws, 0 otherwise: pulls the depth
	// of distant faces towards the eye.
	float depth_bias = 0.0f;

	ViewPlane planes[GR_VIEW_PLANE_SLOTS];
	int plane_count = 0;
};

extern GrView gr_view;

// Puts every value back to its start-up state (start-up and tests).
void gr_view_reset();

void gr_direct3d_setup_3d(const Vector3 &pos, const Matrix3 &orient, float fov, int clear_z, int perspective);
// Rebuilds every plane (reset set), or only the four side planes through the
// screen rectangle x0, y0 (upper left) .. x1, y1, keeping the near and far planes.
void gr_direct3d_set_view_rect(int reset, float x0, float y0, float x1, float y1);
void gr_direct3d_build_view_planes();
// False (and nothing changed) when all five frames are in use; the matching pop
// then only takes back the refusal.
bool gr_direct3d_push_transform(const Vector3 &pos, const Matrix3 &orient);
// False at depth 0 with no refused push to take back.
bool gr_direct3d_pop_transform();

uint8_t gr_direct3d_clip_codes(float x, float y, float z);
uint8_t gr_direct3d_rotate_vertex(RenderVertex *out, const Vector3 &point);
uint8_t gr_direct3d_project(RenderVertex *v);
bool gr_direct3d_project_point(const Vector3 &point, float *sx, float *sy);
float gr_direct3d_distance_scale(const Vector3 &point);
bool gr_direct3d_point_visible(const Plane &plane);
bool gr_direct3d_sphere_visible(const Vector3 &normal, const Vector3 &point);
