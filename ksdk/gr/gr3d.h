#pragma once
// The 3D drawing front end: the door through which the game draws 3D lines,
// polygons, wire shapes and the level passes. Like the 2D front end (gr.h),
// each call tests the graphics API mode and, in GR_API_DIRECT3D, calls its twin
// in the device back end; in any other mode it draws nothing and answers
// false or 0. A few calls do their own work on top of the view (view.h) and
// the clipper (grclip.h): the screen points of a polygon, the screen rectangle
// of a box, wire boxes and coordinate axes.
//
// Points are in the current frame of the view (world space unless a local
// frame is pushed); render vertices are in view space with their clip codes,
// as gr_rotate_vertex leaves them.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"

struct GFace;
struct GSolid;
struct RenderVertex;
struct Room;
struct StaticMesh;
struct MeshRenderParams;
struct CharacterInstance;
struct GrBolt;
struct GrGlassShard;
struct DelvexDebrisChunk;
struct EffectObjectInstance;
struct EffectEmitterInstance;
struct EffectStrip;

// ---- forwarders ----

bool gr_3d_line_rotated(RenderVertex *a, RenderVertex *b, GrMode mode);
bool gr_3d_line(const Vector3 &a, const Vector3 &b, GrMode mode);
// A polygon of n (at most 46) render vertices; tmap_flags as the polygon
// writer reads them (TMAP_FLAG_*); with fixed_depth it is drawn at view depth
// depth whatever its real distance.
bool gr_3d_poly(int n, RenderVertex **verts, int tmap_flags, GrMode mode, bool fixed_depth = false,
		float depth = 0.0f);
// Makes bitmap current and color the current colour, then draws the n points
// with the texture coordinates uvs (x = u, y = v).
bool gr_3d_textured_poly(int bitmap, int n, const Vector3 *points, const Vector2 *uvs, GrMode mode, Color color);
void gr_3d_tetrahedron(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3);
// The shaft from start to end with a two-barbed head at the end, in the colour
// (r, g, b).
void gr_3d_arrow_head(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b);

// ---- sprites, beams, shapes and effects (see directx/gr_direct3d_shapes.h
// and directx/gr_direct3d_effect.h) ----

bool gr_3d_bitmap(const Vector3 &point, float angle, float radius, GrMode mode);
bool gr_3d_bitmap_angle(const Vector3 &point, float angle, float width, float height, GrMode mode);
bool gr_3d_bitmap_oriented(const Vector3 &position, const Matrix3 &orient, float size, GrMode mode);
bool gr_3d_beam(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode);
void gr_3d_beam_or_bitmap(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode);
void gr_3d_beam_or_bitmap2(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode);
// The ends' mean view distance, 0 when nothing is drawn.
float gr_3d_tracer(const Vector3 &p1, const Vector3 &p2, float r1, float r2, GrMode mode, float max_screen_length);
void gr_3d_bolt(const GrBolt &bolt, const Vector3 &eye, bool steady);
void gr_3d_debris_chunk(const DelvexDebrisChunk &chunk, int alpha);
bool gr_3d_glass_shard(const GrGlassShard &shard);
bool gr_3d_wire_cylinder(const Vector3 &position, const Matrix3 &orient, float radius, float height, GrMode mode);
bool gr_3d_wire_sphere(const Vector3 &centre, float radius, GrMode mode);
void gr_3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b);
void gr_3d_effect_mesh_object(EffectObjectInstance *inst, float time);
// A sprite or beam object of an effect.
void gr_3d_effect_particles(EffectObjectInstance *inst, float time);
void gr_3d_effect_part(EffectObjectInstance *inst);
void gr_3d_render_effect_strip(const EffectStrip &strip, GrMode mode);
void gr_3d_effect_particle(EffectEmitterInstance *system, int index, float time);

// ---- calls with their own work ----

// The screen points (pixels, as projected) of a polygon of n render vertices,
// clipped to the view when it crosses an edge: the number of points stored in
// out (room for GR_3D_MAX_POLY_POINTS), 0 when no part of it is in view or a
// vertex lies behind the eye.
constexpr int GR_3D_MAX_POLY_POINTS = 46;
int gr_3d_project_poly(int n, RenderVertex **verts, Vector2 *out);
// The screen rectangle covered by the visible parts of the box's faces; false
// when none of it is in view.
bool gr_box_screen_rect(const Vector3 &min, const Vector3 &max, float *left, float *top, float *right,
			float *bottom);
// The twelve edges of a box along the axes.
void gr_3d_wire_box(const Vector3 &min, const Vector3 &max, GrMode mode);
// The twelve edges of a box of the given size around centre, along the rows of
// axes.
void gr_3d_wire_box_oriented(const Vector3 &centre, const Matrix3 &axes, const Vector3 &size, GrMode mode);
// A line in the colour (r, g, b), opaque.
void gr_3d_line_rgb(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b, GrMode mode);
// A camera-facing quad from head (half width head_radius) to tail (half width
// tail_radius) with the current bitmap and colour; false when nothing is drawn.
bool gr_3d_beam_tapered(const Vector3 &head, float head_radius, const Vector3 &tail, float tail_radius,
			GrMode mode);
// A streak from a triangle of three head points to one tail point: the three
// sides of the pyramid and its head, untextured, in the current colour.
void gr_3d_tracer_streak(const Vector3 head[3], const Vector3 &tail, GrMode mode);
// The right, up and forward axes of orient at pos as red, green and blue
// arrows of the given length; the current colour is kept.
void gr_3d_axes(const Vector3 &pos, const Matrix3 &orient, float length);

// The room and its detail rooms without the level fog (the sky room). The game
// installs the fog switch it needs (1 before: fog off for an overlay, 0 after:
// the level fog back); with none installed the fog is left alone.
void gr_3d_set_fog_push(void (*push)(int off));
void gr_render_room_unfogged(Room *room);
// Every face of the solid placed at pos and orient (both given, or world
// coordinates); the last word is passed on and not used.
void gr_render_solid_at(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int unused);

// The level faces: the visible rooms from their cached batches, plain face
// lists through the texture buckets, the flat debug pass and the whole solid
// (ksdk/gr/directx/gr_direct3d_faces.h, gr_direct3d_facelist.h).
void gr_render_room_faces(GSolid *solid, Room **rooms, int count);
void gr_render_room_pass(GSolid *solid, Room *room, int n, GFace **faces, int first_flag, int second_flag);
void gr_render_room_pass2(GSolid *solid, Room *room, int n, GFace **faces, int first_flag, int second_flag);
// Every face of a solid whose positions lie about its own origin, placed at
// pos and orient (both given, or world coordinates): a mover brush, a piece of
// carved-off level.
void gr_render_solid(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int outline);
// Debug drawing of faces: an outline, every face's outline, a highlight.
void gr_3d_face_outline(const GSolid *solid, const GFace *face);
void gr_3d_face_list_outlines(const GSolid *solid);
void gr_3d_face_highlight(const GFace *face);

// Draws submesh s of a static mesh at pos and orient: at pos itself when the
// params' flags have MESH_RENDER_AT_POSITION, else at the submesh's sphere
// centre carried into the world by orient.
void gr_render_mesh_static(const StaticMesh *mesh, int s, const Vector3 &pos, const Matrix3 &orient,
			   const MeshRenderParams *params);
// Draws a character's skin mesh posed by the instance, placed the same way.
void gr_render_mesh_character(const StaticMesh *skin, CharacterInstance *inst, const Vector3 &pos,
			      const Matrix3 &orient, const MeshRenderParams *params);
