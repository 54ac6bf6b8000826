#pragma once
// Textured quads and line figures built in the back end from a few points:
// camera-facing sprites, oriented bitmaps, beams and tracers, electric bolts,
// debris chunks and glass shards, and the wire shapes and arrows of the debug
// views. Each works out its corners in view space or in the current frame and
// hands them to the 3D polygon and line paths (gr_direct3d_batch.h); the
// tracer goes to the polygon writer in screen space. The current bitmap and
// colour are used unless an operation sets its own.
//
// Points are in the current frame of the view (world space unless a local
// frame is pushed); render vertices in view space with their clip codes.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"

struct RenderVertex;
struct DelvexDebrisChunk;

// ---- records the game hands in ----

constexpr int GR_BOLT_SLOTS = 4;
// Bolt flags.
constexpr uint32_t GR_BOLT_FADE_OUT = 0x2; // the flicker fades with the last 0.1 s of life
constexpr uint32_t GR_BOLT_ADDITIVE = 0x4; // the additive look

// One bolt: the chain of points from its start to the target's position.
struct GrBoltSlot {
	float life = 0.0f; // seconds left; the slot is drawn while above 0
	Vector3 start{0.0f, 0.0f, 0.0f};
	const Vector3 *points = nullptr;
	int point_count = 0;
	Vector3 end{0.0f, 0.0f, 0.0f};
};

// What the drawing reads of an electric bolt emitter.
struct GrBolt {
	int bitmap = -1; // -1: drawn as lines
	Color colour{255, 255, 255, 255};
	uint32_t flags = 0;
	float width = 0.0f;
	GrBoltSlot slots[GR_BOLT_SLOTS];
};

// The two corners of a camera-facing quad edge at a point of a bolt segment,
// width / 2 to either side at right angles to the segment and to the view
// direction from the eye. The game installs its own at start-up; with none,
// textured bolts are not drawn.
using GrBoltCornersHook = void (*)(const Vector3 *eye, Vector3 *corner_a, Vector3 *corner_b,
				   const Vector3 *segment_dir, const Vector3 *point, float width);
void gr_set_bolt_corners_hook(GrBoltCornersHook hook);

// What the drawing reads of a flying glass shard.
struct GrGlassShard {
	Vector3 position{0.0f, 0.0f, 0.0f};
	Matrix3 orientation = mat_identity;
	Color colour{255, 255, 255, 255};
	int bitmap = -1;
	struct Corner {
		Vector3 position; // in the shard's own axes
		float u, v;
	} corners[4];
};

// ---- sprites and oriented bitmaps ----

// A camera-facing sprite centred on a point: rotated and projected first;
// false when that fails. With a current bitmap the longer side is stretched
// by its aspect.
bool gr_direct3d_3d_bitmap(const Vector3 &point, float angle, float radius, GrMode mode);
// The same with its own width and height (no bitmap aspect).
bool gr_direct3d_3d_bitmap_angle(const Vector3 &point, float angle, float width, float height, GrMode mode);
// A sprite around a view-space vertex (projected here when it is not yet):
// turned by angle on the screen, drawn at its centre's depth pulled towards the
// eye by its radius; false when it cannot be projected or lies wholly outside
// one view plane.
bool gr_direct3d_sprite(RenderVertex *centre, float angle, float radius, GrMode mode);
bool gr_direct3d_sprite_wh(RenderVertex *centre, float angle, float width, float height, GrMode mode);
// A bitmap in the plane of an orientation's right and up axes, drawn only when
// its forward axis faces the eye.
bool gr_direct3d_3d_bitmap_oriented(const Vector3 &position, const Matrix3 &orient, float size, GrMode mode);

// ---- beams and tracers ----

// A quad from the first point to the second, width wide, turned to face the eye.
bool gr_direct3d_3d_beam(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode);
// A quad drawn on the screen between the two ends, each end as wide as its
// radius at its depth; a segment longer than max_screen_length pixels (when
// that is above 1) is shortened from the far end. Returns the mean view
// distance of the ends, 0 when nothing is drawn.
float gr_direct3d_3d_tracer(const Vector3 &p1, float r1, const Vector3 &p2, float r2, GrMode mode,
			    float max_screen_length);
// A beam seen end-on turns into its cross-section; ends within 0.001 draw a
// sprite. The first form lies in the plane across the view through the first
// point; the second lies at the depth of its nearer end, starting no nearer
// than 0.16 (nothing when both ends are nearer).
void gr_direct3d_3d_beam_or_bitmap(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode);
void gr_direct3d_3d_beam_or_bitmap2(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode);

// ---- effects of the game ----

// The live bolts of an emitter: as lines without a bitmap, else as chains of
// camera-facing quads seen from eye; a steady bolt neither flickers nor
// changes width.
void gr_direct3d_3d_bolt(const GrBolt &bolt, const Vector3 &eye, bool steady);
// The chunk's twelve textured triangles, white with the given alpha.
void gr_direct3d_3d_debris_chunk(const DelvexDebrisChunk &chunk, int alpha);
bool gr_direct3d_3d_glass_shard(const GrGlassShard &shard);

// ---- wire shapes and arrows (lines in the current colour) ----

// Two rings of radius r around the orientation's up axis, height apart and
// centred on position, and 16 lines joining them.
bool gr_direct3d_3d_wire_cylinder(const Vector3 &position, const Matrix3 &orient, float radius, float height,
				  GrMode mode);
// 16 lines from the apex at position to a ring of radius r at distance along
// the orientation's forward axis, and the ring.
bool gr_direct3d_3d_wire_cone(const Vector3 &position, const Matrix3 &orient, float radius, float distance,
			      GrMode mode);
// Three great circles across the world axes, each with its diameter along its
// axis; 5 to 32 segments a circle by the sphere's size on the screen.
bool gr_direct3d_3d_wire_sphere(const Vector3 &centre, float radius, GrMode mode);
// The segments a wire sphere of this radius at this view-space centre gets.
int gr_direct3d_wire_sphere_segments(const RenderVertex &centre, float radius);
// The shaft from start to end with a two-barbed head at its middle, in the
// colour (r, g, b), opaque, depth-tested. Nothing for ends closer than 0.00001.
void gr_direct3d_3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b);
// The shaft from start to end, then two barbs from the end back to 0.95 of
// the shaft, a sixteenth of its length to each side across the view; in the
// colour (r, g, b), opaque, depth-tested. Nothing for ends closer than
// 0.00001 or an arrow along the view's axis.
void gr_direct3d_3d_arrow_head(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b);
