#pragma once
// The level solid: rooms, portals, faces, face vertices, vertices and the face
// box-tree nodes. The records are plain data shared by the solid's own
// operations, the carve, collision, lighting and the face renderers.
//
// Faces, face vertices, vertices and tree nodes come from the fixed pools of
// gpool.h; the face operations are in face.h, the room operations in room.h.
//
// The records keep the field order the solid was designed with. Sizes that
// assumed 4-byte pointers do not hold on a 64-bit build; only the attribute
// block, which holds no pointer, keeps its size.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/ptrarray.h"

struct GSolid;
struct GFace;
struct GFaceVertex;
struct GVertex;
struct GBBoxNode;
struct Room;
struct Portal;
struct DecalPoly;
struct RoomRenderCache;

// Entries of the fixed pools of faces, face vertices, vertices and tree nodes.
constexpr int GSOLID_MAX_FACES = 30000;
constexpr int GSOLID_MAX_FACE_VERTICES = 150000;
constexpr int GSOLID_MAX_VERTICES = 50000;
constexpr int GSOLID_MAX_BBOX_NODES = 5000;

// Geometric tolerance: a point within it of a plane lies on the plane.
constexpr float GSOLID_EPSILON = 0.0001f;

// Attribute flag bits of a face.
constexpr uint32_t FACE_HIDDEN = 1u << 0;
constexpr uint32_t FACE_GLARES_SHINE_THROUGH = 1u << 1;
constexpr uint32_t FACE_LIQUID = 1u << 2;
constexpr uint32_t FACE_DETAIL = 1u << 3;
constexpr uint32_t FACE_NO_DECALS = 1u << 4;
constexpr uint32_t FACE_FULL_BRIGHT = 1u << 5;
constexpr uint32_t FACE_SEE_THROUGH = 1u << 6;
constexpr uint32_t FACE_ALPHA_TESTED_2 = 1u << 7;
constexpr uint32_t FACE_WARP_TEXTURE = 1u << 10;
// A pipe: a shot through it leaves steam.
constexpr uint32_t FACE_PIPE = 1u << 11;
constexpr uint32_t FACE_SEE_THROUGH_BOTH_SIDES = 1u << 12;
constexpr uint32_t FACE_INVISIBLE = 1u << 13;
constexpr uint32_t FACE_RENDER_WORK = 1u << 17;
// A dynamic light touches the face this frame (cleared once a light is drawn on it).
constexpr uint32_t FACE_DYNAMIC_LIT = 1u << 18;
constexpr uint32_t FACE_DECALS_STALE = 1u << 19;
constexpr uint32_t FACE_CLIPPED_DECALS = 1u << 20;
constexpr uint32_t FACE_COVERING_DECALS = 1u << 21;
// Set and cleared by the flat debug pass.
constexpr uint32_t FACE_DRAWN_THIS_FRAME = 1u << 31;

// The attribute block of a face, always copied as a whole; the flags word opens it.
struct GFaceAttributes {
	uint32_t flags = 0x100;
	// Work word of whole-solid passes (piece labels, carve room numbers, sort keys).
	int scratch_label = 0;
	int texture = -1;
	// 0 not a portal, 1 see-through marker, 2 or more: the index of its portal plus 2.
	int16_t portal = 0;
	int16_t lightmap_surface = -1;
	int face_group = -1;
	int smoothing = 0;
};
static_assert(sizeof(GFaceAttributes) == 24);

// An intrusive list of faces {head, count}, threaded through one link of each face
// (the solid's faces, a room's faces or a tree node's faces). The list also keeps
// its last face, so that appending to the solid's long list does not walk it;
// change the lists only through the operations of face.h.
struct FaceList {
	GFace *head = nullptr;
	int count = 0;
	GFace *tail = nullptr;
	// The face after face in a room's face list, or null at the end.
	GFace *next(const GFace *face) const;
};

// A vertex of the solid, shared by the faces whose rings name it.
struct GVertex {
	Vector3 pos;
	// Work fields of the room batch builder, -1 at creation.
	int16_t render_cache_index = -1;
	int16_t uv_chain = -1;
	// Scratch word of whole-solid passes: the vertex's copy in another solid, a
	// visited mark or an index.
	union {
		GVertex *copy;
		intptr_t value;
	} scratch = {nullptr};
	// The faces whose rings use this vertex, each once.
	PtrArray faces;
	// Render cache of the face-list renderers: the view-space position, the solid
	// frame number it was computed at (a vertex is transformed once per frame
	// number) and its clip codes.
	Vector3 view_pos = {0.0f, 0.0f, 0.0f};
	int render_frame = -1;
	uint8_t codes = 0;
};

// One corner of a face: a node of the face's circular doubly linked ring.
struct GFaceVertex {
	GVertex *vertex = nullptr;
	float u = 0.0f, v = 0.0f;
	float lightmap_u = 0.0f, lightmap_v = 0.0f;
	GFaceVertex *next = nullptr;
	GFaceVertex *prev = nullptr;
};

// A convex polygon of the solid. Its normal points into the solid's inside (for
// the level, into the room).
struct GFace {
	// Signed distance of p: dot(p, normal) + d.
	Plane plane;
	// The vertices' box grown by the tolerance on every side.
	Vector3 box_min, box_max;
	GFaceAttributes attributes;
	// The head of the ring of corners, or none.
	GFaceVertex *vertices = nullptr;
	Room *room = nullptr;
	GBBoxNode *node = nullptr;
	// Head of the face's decal polygons.
	DecalPoly *decals = nullptr;
	// The face's first-pass entry in its room's batch cache, -1 when in no batch.
	int16_t render_slot = -1;
	// Links of the three intrusive lists: the solid's faces, the tree node's
	// faces, the room's faces.
	GFace *solid_next = nullptr;
	GFace *node_next = nullptr;
	GFace *room_next = nullptr;
};

// A node of a room's face box tree.
struct GBBoxNode {
	Vector3 box_min, box_max;
	// Threaded through each face's node link.
	FaceList faces;
	GBBoxNode *upper = nullptr;
	GBBoxNode *lower = nullptr;
};

// An opening between two rooms.
struct Portal {
	Room *room_a = nullptr;
	Room *room_b = nullptr;
	// Covers the portal faces.
	Vector3 box_min, box_max;
	int index = 0;
	// The level renderer's per-render data: projected this render, culled, and
	// the projected screen rectangle.
	bool projected = false;
	bool culled = false;
	float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// A fixed list of decal pointers: an add to a full list returns -1.
template <int N> struct DecalPtrList {
	int count = 0;
	void *slots[N] = {};
	int add(void *p)
	{
		if (count >= N)
			return -1;
		slots[count] = p;
		return count++;
	}
};

// A room of the solid: a normal room, the sky room or a detail room that stands
// in normal rooms. The solid owns its faces; the room lists them.
struct Room {
	Room() = default;
	// A room of the solid over the box: it takes the next uid and is appended to
	// the solid's room list and normal-room list.
	Room(GSolid *solid, const Vector3 &box_min, const Vector3 &box_max);
	// Frees the room's tree and its lists; its faces belong to the solid.
	~Room();
	Room(const Room &) = delete;
	Room &operator=(const Room &) = delete;

	bool detail = false;
	bool sky = false;
	// Every face of the room has attribute bit 13 (computed after load).
	bool all_faces_invisible = false;
	Vector3 box_min = {0.0f, 0.0f, 0.0f};
	Vector3 box_max = {0.0f, 0.0f, 0.0f};
	// Position in the solid's room list.
	int index = 0;
	// Identity in level files, saves and network messages.
	int uid = 0;
	// Threaded through each face's room link.
	FaceList faces;
	PtrArray portals;
	GBBoxNode *face_tree = nullptr;
	bool portals_closed = false;
	bool cold = false;
	bool airless = false;
	bool third_flag = false;
	bool breathable = true;
	bool has_ambient = false;
	Color ambient = Color(100, 100, 100, 255);
	char name[32] = {};
	// A detail room with alpha-textured faces.
	bool see_through = false;
	PtrArray detail_rooms;
	// For a detail room: the normal room that claimed it while drawing this frame.
	Room *owner_this_frame = nullptr;
	// The plane of the room's largest face (see-through detail rooms).
	Plane see_through_plane = Plane(Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 0.0f});
	int frame_mark[2] = {-1, -1};
	float life = -1.0f;
	bool unbreakable = true;
	DecalPtrList<48> decals;
	bool visited = false;
	// The level renderer's traversal data.
	bool visited_this_render = false;
	int depth = 255;
	float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
	int liquid_kind = 1;
	bool has_liquid = false;
	// Height of the surface above the room's box minimum.
	float liquid_depth = 0.0f;
	Color liquid_colour = Color(90, 95, 152, 255);
	float liquid_visibility = 128.0f;
	int liquid_texture = -1;
	int liquid_warp_texture = -1;
	int liquid_repeat_u = 32, liquid_repeat_v = 32;
	float liquid_angle = 3.14159265358979323846f;
	int liquid_tint_alpha = 60;
	bool liquid_specks = true;
	int liquid_warp_type = 0;
	float liquid_scroll_u = 0.0f, liquid_scroll_v = 0.0f;
	PtrArray cached_lights{32};
	int light_change_stamp = 0;
	// The room's batch cache in the renderer's arena, or none.
	RoomRenderCache *render_cache = nullptr;
};

// A brush solid: the level, a carve shape, a mover brush or a detached piece.
struct GSolid {
	GSolid() = default;
	// Deletes every face, room, vertex, sub-solid, portal, lightmap surface,
	// scrolling group and navigation node of the solid (all are owned, the records
	// that are not pool entries made with new).
	~GSolid();
	GSolid(const GSolid &) = delete;
	GSolid &operator=(const GSolid &) = delete;

	char name[64] = {};
	// Read with the level's geometry and kept; nothing interprets it.
	uint32_t solid_word = 0;
	Vector3 box_min = {0.0f, 0.0f, 0.0f};
	Vector3 box_max = {0.0f, 0.0f, 0.0f};
	float bsphere_radius = 0.0f;
	Vector3 bsphere_centre = {0.0f, 0.0f, 0.0f};
	// Threaded through each face's solid link; every face of the solid once.
	FaceList faces;
	PtrArray vertices;
	PtrArray sub_solids;
	// Every room in creation order; a room's index is its position here.
	PtrArray rooms;
	PtrArray normal_rooms;
	PtrArray detail_rooms;
	PtrArray portals;
	// LightmapSurface records; a face names one by its index.
	PtrArray lightmap_surfaces;
	PtrArray selected_vertices;
	PtrArray selected_faces;
	PtrArray decals;
	DecalPtrList<128> decal_list;
	// TexScroll records.
	PtrArray scroll_textures;
	PtrArray nav_nodes;
	uint8_t mass_grid[64] = {};
	float mass_cell_size = 0.0f;
	Vector3 mass_origin = {0.0f, 0.0f, 0.0f};
	// What the last whole-solid piece search left for the search near a carve:
	// the size of the largest face set other than the level and the sum of all
	// of them (-1: unknown, the next search walks the whole solid), and
	// face_made_count then.
	int pieces_other_max = -1;
	int pieces_other_sum = 0;
	uint64_t pieces_faces_made = 0;
	// Pieces that search found and gsolid_copy_piece has not yet taken out.
	int pieces_left = 0;
	// A carve's cuts have looked at every face of the solid: none has more
	// corners than a carve leaves, nor decal coordinates to redo. Only a carve
	// grows a face of a solid it has cut or marks its decals stale, so a later
	// carve need look only at the faces its own cuts change.
	bool carve_faces_settled = false;
	// Advanced by the renderers each time they draw the solid, so that each
	// vertex is transformed once per frame.
	int render_frame = 0;
	PtrArray cached_lights{32};
	int light_change_stamp = 0;
};

// The face after face in a solid's face list, or null at the end.
GFace *ilist_next(const FaceList *list, const GFace *face);
// Deletes what the solid holds; with flag bit 0 the record too (a solid made
// with new). Without it the record is left empty, ready for use or its own end.
void gsolid_delete(GSolid *solid, int flags);

// ---- Solids ----
// face_new and an append to the solid's face list.
GFace *gsolid_add_face(GSolid *solid, const GFaceAttributes *attributes);
// Adds each ring vertex to the solid's vertices unless present, then appends the
// face to the solid's face list.
void gsolid_attach_face(GSolid *solid, GFace *face);
// Unless keep_selection, drops the face and its vertices from the selections;
// unlinks the face from the solid's list and deletes it.
void gsolid_delete_face(GSolid *solid, GFace *face, bool keep_selection);
// gsolid_delete_face (selections dropped) for many faces of the list at once
// (normally the solid's own list): the list and each room's list are walked
// once, where face by face each would be walked for every face.
void gsolid_delete_faces(GSolid *solid, FaceList *list, GFace *const *faces, int count);
// A new vertex appended to the solid's vertices.
GVertex *gsolid_add_vertex(GSolid *solid, const Vector3 &pos);
// The first vertex within 0.0001 on every axis and a squared distance below
// 9.999999e-9 (found true), else a new one (found false). found may be null.
GVertex *gsolid_find_or_add_vertex(GSolid *solid, const Vector3 &pos, bool *found);
// The box of the vertices grown by 0.0001, then the bounding sphere; a solid
// without vertices keeps its box.
void gsolid_calc_bbox(GSolid *solid);
// Ritter's sphere about the vertices; radius 0 at the origin without vertices.
void gsolid_calc_bsphere(GSolid *solid);
// A vertex from the pool: scratch 0, no faces.
GVertex *gvertex_new(const Vector3 &pos);
// Frees the face list's block and gives the vertex back to the pool.
void gvertex_delete(GVertex *v);
// A node from the pool: no children, no faces, box not set.
GBBoxNode *bbox_node_new();
// Frees the subtree, children first; the faces are not touched.
void bbox_tree_free(GBBoxNode *node);

// Attribute bit 13: the face is not drawn by the room and solid passes.
inline bool face_flag_bit13(uint32_t flags)
{
	return (flags & FACE_INVISIBLE) != 0;
}
// Attribute bit 6: see-through, alpha-tested faces, drawn after the others.
inline bool face_flag_bit6(uint32_t flags)
{
	return (flags & FACE_SEE_THROUGH) != 0;
}
// Whether the face is a portal face (its portal field is above 0).
inline bool face_is_portal(const GFaceAttributes *attrs)
{
	return attrs->portal > 0;
}
// The portal index of a portal face, -1 when it names none (a portal field of 1
// marks a see-through face without a portal).
inline int face_portal_index(const GFaceAttributes *attrs)
{
	return attrs->portal >= 2 ? attrs->portal - 2 : -1;
}
// The face after face in the room's or tree node's face list it is on (the
// list tells which link to follow); null at the end.
inline GFace *face_list_next(const FaceList *list, const GFace *face)
{
	if (!face)
		return nullptr;
	return face->node && &face->node->faces == list ? face->node_next : face->room_next;
}
// Detail rooms: glass and movable pieces that stand in normal rooms.
inline bool room_is_detail(const Room *room)
{
	return room->detail;
}

// What the view renderer reads of a room: its liquid and its sound.
struct RoomLiquidInfo {
	uint8_t r = 0, g = 0, b = 0; // liquid colour
	float visibility = 0.0f;      // how far one sees in the liquid
	int alpha = 0;                // the overlay drawn over the view under the surface
	bool glowball = false;        // the liquid shows glow points
	const char *eax_environment = ""; // the room's sound environment name
};
// Fills out for the room: its liquid colour, visibility, overlay alpha and
// whether motes drift in it (the neutral values for null and for a dry room).
void room_get_liquid_info(const Room *room, RoomLiquidInfo *out);

// Clears every room's drawn-this-frame mark.
void room_clear_visited(GSolid *solid);
// True when the room has liquid and the point is at or below its surface.
bool room_point_in_liquid(const Room *room, const Vector3 *point);
// Resets the room uid counter for a new level.
void room_uid_reset();
// Whether every face of the room has attribute bit 13 (computed at level load).
bool room_all_faces_bit13(const Room *room);

// A node of the level solid's navigation graph: a vertical cylinder placed by
// the level designer (position at its centre, radius, height: the largest
// mover that may stand there) with links to its neighbours. The level loader
// makes the nodes; the searches of nav.h keep their state in them.
struct NavNode {
	Vector3 pos = {0, 0, 0};
	// The point a mover aims at in this node for the current search.
	Vector3 target = {0, 0, 0};
	// The level gives the same value for both radii.
	float radius_copy = 0.0f;
	float radius = 0.0f;
	float height = 0.0f;
	// From the level file; the searches do not read it.
	float level_value = 0.0f;
	// Linked NavNodes: a link is listed by the node it leaves from.
	PtrArray links;
	// Search state, rewritten by every search.
	uint8_t closed = 0;
	uint8_t excluded = 0;
	uint8_t queued = 0;
	// The best known path cost from the start (the nearest-node search keeps a
	// squared distance here).
	float cost = 0.0f;
	NavNode *parent = nullptr;
	// Non-zero: only movers that fly or swim may use the node.
	int air_only = 0;
	uint8_t has_orient = 0;
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	int uid = 0;
	// The events the point sets off, stored in the pointer slots: uids as the
	// level file gives them, event handles once the loader has linked them.
	// The searches do not read them.
	PtrArray events;
};
