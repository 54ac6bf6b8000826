#pragma once
// The chunks that a carve throws out: small textured boxes that fly, bounce,
// rest, fade and disappear. They are not objects; the level renderer draws the
// chunks of each room it draws. The game makes and moves them
// (gamesrc/delvex/delvex_debris.h); the graphics back end draws this record.
#include "ksdk/math/matrix.h"

struct Room;

// One corner of a chunk triangle: texture coordinates and which of the eight
// box corners.
struct DelvexDebrisVertex {
	float u, v;
	int corner;
};

constexpr int DELVEX_CHUNK_CORNERS = 8;
constexpr int DELVEX_CHUNK_TRIANGLES = 12;
// Flag: the chunk hurts nobody any more.
constexpr int DELVEX_CHUNK_HARMLESS = 2;

struct DelvexDebrisChunk {
	DelvexDebrisChunk *next, *prev;
	Vector3 position;
	Matrix3 orientation;
	float size;            // 0.05 .. 0.25
	float normalised_size; // (size - 0.05) x 5
	int texture;           // bitmap handle
	Vector3 velocity;
	Vector3 spin_axis;
	float spin_rate;
	int bounces_left; // 0 or fewer: resting
	Room *resting_room;
	Room *room;
	float age, fade_start;
	int flags;
	// In the chunk's own frame: corner i lies on the positive side of x, y, z
	// when bit 0, 1, 2 of i is set.
	Vector3 corners[DELVEX_CHUNK_CORNERS];
	DelvexDebrisVertex triangles[DELVEX_CHUNK_TRIANGLES][3];
};
