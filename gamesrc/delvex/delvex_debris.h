#pragma once
// What a crater leaves behind. Pieces: lumps of level that a carve cut loose,
// cut smaller with a thin slab while long or thick, then handed to the physics
// as debris objects. Chunks: small textured boxes thrown out of the crater
// that fly, bounce, hurt the local player, splash, sound, rest and fade; they
// are not objects but a pool of their own (g_solid/delvex_debris.h), moved
// once a frame and drawn with their room.
#include "g_solid/delvex_debris.h"
#include "ksdk/math/vector.h"

struct GSolid;
struct Room;

constexpr int DELVEX_PIECE_NODES = 32;
constexpr int DELVEX_MAX_CUTS = 10;
constexpr int DELVEX_CHUNKS = 80;
// At most this many chunks from one crater.
constexpr int DELVEX_MAX_CHUNKS_THROWN = 16;
// Impacts counted before one sound plays for them.
constexpr int DELVEX_IMPACTS_PER_SOUND = 6;

// A piece waiting to become debris, held around its centre.
struct DelvexPieceNode {
	DelvexPieceNode *next = nullptr;
	DelvexPieceNode *prev = nullptr;
	GSolid *piece = nullptr;
	Vector3 centre = {0, 0, 0};
	Vector3 long_axis = {1, 0, 0};
	// Longest side over shortest side of the piece's box, and the longest side.
	float ratio = 0.0f;
	float longest = 0.0f;
};

// ---- Pieces ----
// Empties the piece list (every node free); level start, from delvex_crater_init.
void delvex_pieces_init();
// Takes the piece (held around its centre) onto the list; false when no node
// is free (the caller keeps and frees the piece).
bool delvex_piece_add(GSolid *piece, const Vector3 &centre);
// The long axis, ratio and longest side of the node's piece.
void delvex_piece_measure(DelvexPieceNode *node);
// Cuts and turns every listed piece into debris; the list ends empty. The
// number of cuts made.
int delvex_process_pieces();
// Pieces waiting on the list.
int delvex_pieces_waiting();

// ---- Chunks ----
void delvex_debris_level_init();
// Throws chunks out of a crater at the centre (none when no room is known).
void delvex_debris_create(const Vector3 &centre, float size, const Vector3 &direction, int texture, Room *room);
// How many chunks a crater of that size throws from that start (14 probes).
int delvex_debris_estimate_count(const Vector3 &start, float size, Room *room);
// Moves the flying chunks by the frame time; the impact sound.
void delvex_debris_do_frame();
// Draws (and ages) the chunks of the room.
void delvex_debris_render_room(Room *room);
// Resting chunks within the distance of the point start to fade.
void delvex_debris_fade_near(const Vector3 &point, float distance);
// The active chunk after c (the oldest for null), null after the newest; and
// their count.
DelvexDebrisChunk *delvex_debris_next(const DelvexDebrisChunk *c);
int delvex_debris_active_count();
// Impacts counted towards the next impact sound.
int delvex_debris_impact_count();
