#pragma once
// Operations on single faces of a solid: making and deleting them, their rings of
// corners, planes, boxes and areas, the side of a point, classification against a
// plane with the crossing points of the boundary, splits along a chord or in two,
// reversal, texture coordinates at a point, point-in-polygon, edge splits that
// keep neighbouring faces watertight, merges, uv normalisation and the face's
// decal list. Every geometric test uses the tolerance GSOLID_EPSILON.
#include "g_solid/gsolid.h"

// ---- Intrusive face lists ----
// The link of a face that threads one kind of list.
using FaceLink = GFace *GFace::*;
// Appends the face at the end of the list (the face's link becomes null).
void face_list_append(FaceList *list, GFace *face, FaceLink link);
// Unlinks the face from the list; false when it is not on it.
bool face_list_unlink(FaceList *list, GFace *face, FaceLink link);
// Unlinks a face from a tree node's list (count - 1).
void face_list_remove(FaceList *list, GFace *face);

// ---- Faces and corners ----
// A face from the pool with the attributes; no ring, room, tree node or decals.
// Links are null; the plane and box are left to the caller.
GFace *face_new(const GFaceAttributes *attributes);
// Faces made so far by face_new in any solid (a bound on how many faces a
// stretch of work can have added).
uint64_t face_made_count();
// Removes the face's decals, frees its corners (leaving each vertex's face
// list), unlinks it from its tree node and room and gives it back to the pool.
// The caller has taken it off its solid's list (gsolid_delete_face does both).
void face_delete(GFace *face);
GFaceVertex *face_vertex_alloc();
void face_vertex_free(GFaceVertex *fv);
// A corner appended at the end of the ring (before the head; the head of an
// empty ring); the face joins the vertex's face list unless it is there.
GFaceVertex *face_add_vertex(GFace *face, GVertex *vertex, float u, float v, float lightmap_u, float lightmap_v);
// Moves the corner from the other face's ring to the end of this face's ring; the
// vertex's face list names this face instead of the other.
void face_transfer_vertex(GFace *face, GFace *other, GFaceVertex *fv);
int face_num_vertices(const GFace *face);
bool face_has_vertex(const GFace *face, const GVertex *vertex);
GFaceVertex *face_find_vertex(const GFace *face, const GVertex *vertex);

// The face's plane, copied from given or by Newell's method over the ring, and
// its box grown by GSOLID_EPSILON. False for a degenerate face: fewer than 3
// corners, a zero Newell normal (the plane is then normal (1, 0, 0) through the
// first corner) or a fan area with no extent along the normal.
bool face_calc_plane(GFace *face, const Plane *given);
// Signed area: positive when the normal is the one the ring's winding gives.
float face_area(const GFace *face);
// Side of a point against a plane.
constexpr int SIDE_FRONT = 1;
constexpr int SIDE_ON = 2;
constexpr int SIDE_BACK = 3;
int face_point_side(const Vector3 &point, const Plane &plane);
// A copy of the face in the target solid through the source vertices' scratch
// words (a missing copy is made and remembered); the copy has no lightmap
// surface. None when the copy is degenerate. Clear the scratch words before
// copying a whole solid.
GFace *face_copy_to_solid(GFace *face, GSolid *target);
// The point of the face nearest p: p moved onto the plane when that lies inside
// the polygon, else the nearest point of the edges (the first on ties).
void face_closest_point(const GFace *face, const Vector3 &p, Vector3 *out);
// The average of the corner positions.
Vector3 face_centroid(const GFace *face);

// ---- Classification against a plane ----
// A point where a face's boundary meets a plane: a corner of the face (vertex2
// none) or the crossing of the edge vertex -> vertex2; t is its parameter along
// the line the caller gives.
struct CrossPoint {
	GVertex *vertex;
	GVertex *vertex2;
	Vector3 pos;
	float t;
};
constexpr int CROSS_TABLE_SIZE = 128;
// Both faces of a pair append to one table; points beyond its size are counted in
// dropped instead of stored.
struct CrossTable {
	CrossPoint points[CROSS_TABLE_SIZE];
	int count = 0;
	int dropped = 0;
};
constexpr int CLASSIFY_ALL_ON = 0;
constexpr int CLASSIFY_ONE_SIDE = 1;
constexpr int CLASSIFY_TOUCHING = 2;
constexpr int CLASSIFY_STRADDLING = 3;
// Records the corners on the plane and the edge crossings of the face (each with
// t = (pos - line_origin) . line_dir) and gives the table indices of this face's
// points of smallest and largest t (-1 without points). Result: 0 every corner on
// the plane, 1 all on one side, 3 corners on both sides, 2 otherwise.
int face_classify_plane(const GFace *face, const Plane &plane, const Vector3 &line_origin, const Vector3 &line_dir,
			CrossTable *table, int *min_index, int *max_index);

// ---- Splits ----
// Splits the face along the chord from points[start] to points[end] (corners of
// the face, the list sorted by t) through the points between them. The pieces
// join the solid, the face's tree node and room; a degenerate piece is deleted
// and comes back as none. False, with nothing changed, when the ends are
// neighbours in the ring. The face is left without corners for the caller to
// delete.
bool face_split_chord(GFace *face, GSolid *solid, const CrossPoint *points, int start, int end, GFace **piece_a,
		      GFace **piece_b);
// Splits the face in two from the middle of its longest run of collinear corners
// to the far side (or corner 0 to corner n/2); the face is left empty.
bool face_split_in_two(GSolid *solid, GFace *face, GFace **piece_a, GFace **piece_b);
// Reverses the ring in place and flips the plane.
void face_reverse(GFace *face);
// A reversed copy with the same corners and the given face's plane flipped, in
// no list and no room.
GFace *face_reversed_copy(const GFace *face, GSolid *solid);

// ---- Points on a face ----
// Texture (or lightmap) coordinates at a point of the face, interpolated over the
// fan from the first corner; false when no triangle holds the point.
bool face_uv_at_point(const GFace *face, const Vector3 &point, float *u, float *v);
bool face_lightmap_uv_at_point(const GFace *face, const Vector3 &point, float *u, float *v);
// Crossing-count test in the dominant-axis projection; edges are half-open, so a
// point on an edge may fall either way.
bool face_point_inside(const GFace *face, const Vector3 &point);

// ---- Edge splits ----
// Puts the new vertex x into the face's edge e0-e1 with coordinates interpolated
// along the edge; nothing when the face already uses x, has no such edge, or its
// detail bit differs from whether every face of e0 has it.
void face_insert_edge_vertex(GSolid *solid, GFace *face, GVertex *e0, GVertex *e1, GVertex *x);
// face_insert_edge_vertex for every face that uses both e0 and e1.
void gsolid_split_edge(GSolid *solid, GVertex *e0, GVertex *e1, GVertex *x);
// The same, skipping faces whose carve side bit equals side.
void gsolid_split_edge_except(GSolid *solid, GVertex *e0, GVertex *e1, GVertex *x, int side);
// Puts vertex to in place of from in the face's ring; a corner of from next to
// one of to is dropped instead. Gives the corners left. The caller makes sure
// from and to are neighbours when the face uses both.
int face_replace_vertex(GFace *face, GVertex *from, GVertex *to);
// The carve's work bits of a face's flags: the side (1: the face came from the
// shape), touched (cut, or meeting the other solid along a line or point) and
// the class 0..4 in three bits.
constexpr uint32_t FACE_CARVE_SIDE = 1u << 23;
constexpr uint32_t FACE_CARVE_TOUCHED = 1u << 27;
constexpr int FACE_CARVE_CLASS_SHIFT = 28;
constexpr uint32_t FACE_CARVE_CLASS_MASK = 7u << FACE_CARVE_CLASS_SHIFT;
// Classes against the other solid.
constexpr int FACE_CLASS_NONE = 0;
constexpr int FACE_CLASS_INSIDE = 1;
constexpr int FACE_CLASS_OUTSIDE = 2;
constexpr int FACE_CLASS_COPLANAR_SAME = 3;
constexpr int FACE_CLASS_COPLANAR_OPPOSITE = 4;
inline int face_carve_side(const GFace *f)
{
	return (f->attributes.flags & FACE_CARVE_SIDE) ? 1 : 0;
}
inline int face_carve_class(const GFace *f)
{
	return int((f->attributes.flags & FACE_CARVE_CLASS_MASK) >> FACE_CARVE_CLASS_SHIFT);
}
inline void face_set_carve_class(GFace *f, int c)
{
	f->attributes.flags = (f->attributes.flags & ~FACE_CARVE_CLASS_MASK) | (uint32_t(c) << FACE_CARVE_CLASS_SHIFT);
}
// Solid matter: not a liquid surface, not a detail-room face, not a portal face.
inline bool face_is_solid(const GFace *f)
{
	return !(f->attributes.flags & (FACE_LIQUID | FACE_DETAIL)) && f->attributes.portal <= 0;
}

// ---- Editing ----
// Merges two coplanar faces that share one edge into one convex face (which
// takes A's room); on refusal prints the reason into message (when given) and
// returns false.
bool face_merge(GSolid *solid, GFace *a, GFace *b, char *message, int message_size);
// Shifts u and v by whole numbers so that their averages lie in [0, 1].
void face_normalize_uvs(GFace *face);
// Whether the face lies in a breakable detail room (glass).
bool face_in_breakable_room(const GFace *face);

// ---- The face's decal polygons ----
void face_decal_list_push(GFace *face, DecalPoly *poly);
void face_decal_list_remove(GFace *face, DecalPoly *poly);
void face_decal_list_clear(GFace *face);
