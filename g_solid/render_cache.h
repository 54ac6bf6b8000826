#pragma once
// Room face batches, cached per room in one arena.
//
// For each room it draws, the face renderer walks a cache built here once: the
// room's faces (with the opaque faces of its detail rooms and the decals that
// lie on them) cut into batches of one texture, lightmap, mode and scroll
// speed, their vertices welded per batch, and a box tree over the faces. The
// caches sit one after another in one arena that is only ever emptied whole.
//
// The records keep the field order they were designed with; the byte sizes
// noted on them are those of a 32-bit build (a 64-bit build has wider pointers).
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/vector.h"

struct GSolid;
struct GFace;
struct Room;

// Room limits: faces (decal faces included), batches, faces per batch, detail
// rooms, entry indices per tree node, tree depth.
constexpr int RENDER_MAX_ROOM_FACES = 16384;
constexpr int RENDER_MAX_ROOM_BATCHES = 512;
constexpr int RENDER_MAX_BATCH_FACES = 640;
constexpr int RENDER_MAX_DETAIL_ROOMS = 256;
constexpr int RENDER_MAX_NODE_FACES = 5000;
constexpr int RENDER_MAX_TREE_DEPTH = 12;
constexpr int RENDER_MAX_CACHED_ROOMS = 256;
constexpr int RENDER_DECAL_SCRATCH_BYTES = 131072;
// What the face renderer's per-room scratch holds: the builder keeps every
// cache within it, so drawing never has to check.
constexpr int RENDER_MAX_ROOM_VERTICES = 8000;
constexpr int RENDER_TREE_STACK = 1024;
// A batch must fit the shared buffers together with the vertices and triangles
// that clipping may add to it (768 of each).
constexpr int RENDER_CLIP_ROOM = 768;
constexpr int RENDER_MAX_BATCH_VERTICES = 6000 - 1 - RENDER_CLIP_ROOM;
constexpr int RENDER_MAX_BATCH_INDICES = 10000 - 1 - RENDER_CLIP_ROOM;

// Cache states.
constexpr int RENDER_CACHE_BUILT = 0;
constexpr int RENDER_CACHE_TOUCHED = 1;
constexpr int RENDER_CACHE_STALE = 2;

// Face flag values written by the face renderer each frame.
constexpr uint8_t RENDER_FACE_DRAWN = 0;
constexpr uint8_t RENDER_FACE_NOT_DRAWN = 255;

// One face of a batch (28 bytes on a 32-bit build without the face pointer).
struct BatchFace {
	uint16_t vertex_count;
	// The face's corners as batch-vertex numbers.
	uint16_t *indices;
	// Filled for first-pass batches: the back-face test needs no level face.
	Plane plane;
	// Bit k: gathered light k may touch the face (written each frame).
	uint32_t light_mask;
	// The level face (for a decal face, the face it lies on).
	GFace *face;
};

// Per batch vertex: u, v of stage 0 and u, v of stage 1.
struct BatchUV {
	float u0, v0, u1, v1;
};

// A run of faces drawn with one texture pair and mode (80 bytes on a 32-bit build).
struct FaceBatch {
	// Scrolling batches: the accumulated scroll (built as the smallest u and v).
	float u_offset, v_offset;
	// Texture units per second.
	float u_rate, v_rate;
	uint8_t scrolling;
	float last_scroll_time;
	// The faces take their visibility from the room faces named by the face
	// index list (lightmap passes and decals mapped onto faces): they take no
	// part in the culling walk or the light pass.
	uint8_t borrowed_visibility;
	// Written each frame: faces of the batch that some light touches.
	int lit_face_count;
	GrMode mode;
	// A8R8G8B8 diffuse of every vertex.
	uint32_t colour;
	// Per batch vertex: its index in the room cache's positions.
	uint16_t *vertex_map;
	BatchUV *uvs;
	BatchFace *faces;
	// This batch's part of the room's face flags.
	uint8_t *face_flags;
	// Storage of the faces' vertex lists.
	uint16_t *face_vertex_lists;
	// Borrowed visibility: per face, the room face whose flag it takes.
	uint16_t *face_index_list;
	int texture;
	int second_texture;
	uint16_t vertex_count;
	uint16_t face_count;
	uint16_t triangle_count;
};

// A node of a cache's box tree (44 bytes on a 32-bit build).
struct RenderTreeNode {
	// The face renderer's visit counter when its culling walk last reached the node.
	int visit_stamp;
	Vector3 box_min, box_max;
	RenderTreeNode *left, *right;
	int face_count;
	// Sorted room face numbers (entries of the cache).
	uint16_t *faces;
};

// A room's batches.
struct RoomRenderCache {
	// World position of each distinct level vertex of the room's faces.
	Vector3 *positions;
	int position_count;
	// (face, batch) entries over all batches.
	int face_count;
	BatchFace *faces;
	// One per entry: RENDER_FACE_DRAWN or RENDER_FACE_NOT_DRAWN.
	uint8_t *face_flags;
	FaceBatch *batches;
	uint16_t batch_count;
	RenderTreeNode *root;
	int state;
};

// Allocates the arena in which the room renderer caches room face batches.
void render_room_cache_init(int arena_bytes);
// Compiles the room's faces into a cache in the arena and stores it in the room;
// 0, or -1 when it could not (the room then has no cache).
int render_build_room_batches(GSolid *solid, Room *room);
// Forgets every room's cache and empties the arena.
void render_flush_room_cache();
// Every cache a carve touched becomes stale (rebuilt when next drawn).
void render_mark_room_cache_stale();
// Whether a texture and its lightmap are drawn in one pass (one entry per face)
// or two. Follows the graphics device once it is made.
extern int (*render_passes_per_face)();
