#pragma once
// Sweeps through a solid: a sphere, or a ray when the radius is 0, moves along a
// displacement and the earliest face it meets is reported with the fraction of
// the displacement travelled, the contact point, the contact normal and the face.
// Faces are met from their front side only. A solid may sit anywhere in the world
// (mover brushes): the query carries its position and orientation.
//
// For objects that sweep several times in one frame, the faces near the whole
// move are gathered first into one candidate list of up to 1024 faces, and the
// sweeps test only those until the list is cleared.
#include <cstdint>

#include "g_solid/gsolid.h"
#include "ksdk/math/matrix.h"

// Query flags.
constexpr uint32_t COLLIDE_FIRST_HIT = 0x1;          // end at the first face that records, not the nearest
constexpr uint32_t COLLIDE_PORTALS = 0x2;            // include portal faces
constexpr uint32_t COLLIDE_LOCAL = 0x4;              // start and displacement are in the solid's frame
constexpr uint32_t COLLIDE_ALL_HIDDEN = 0x8;         // the sky room, hidden and invisible faces too
constexpr uint32_t COLLIDE_IGNORE_BIT6 = 0x20;       // ignore faces with attribute bit 6
constexpr uint32_t COLLIDE_IGNORE_BIT7 = 0x40;       // ignore faces with attribute bit 7
constexpr uint32_t COLLIDE_ALPHA_BIT6 = 0x80;        // bit 6 faces pass where the texel alpha is below 128
constexpr uint32_t COLLIDE_ALPHA_BIT7 = 0x100;       // the same for bit 7 faces
constexpr uint32_t COLLIDE_IGNORE_BREAKABLE = 0x400; // ignore faces of breakable detail rooms
constexpr uint32_t COLLIDE_HIDDEN = 0x800;           // include hidden faces (bit 0)
constexpr uint32_t COLLIDE_LIQUID = 0x1000;          // include liquid surfaces
constexpr uint32_t COLLIDE_INVISIBLE = 0x2000;       // include invisible faces (bit 13)

// Below this radius a query is a ray.
constexpr float COLLIDE_RAY_RADIUS = 0.0001f;

struct CollideQuery {
	// Tested first when the first-hit flag is set.
	GFace *hint_face = nullptr;
	// World position of the solid's origin and its orientation (rows right, up,
	// forward of the solid in world space).
	Vector3 solid_pos = {0.0f, 0.0f, 0.0f};
	Matrix3 solid_orient = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
	// The sweep covers start + f displacement for f from 0 to 1 (world, unless
	// COLLIDE_LOCAL).
	Vector3 start = {0.0f, 0.0f, 0.0f};
	Vector3 displacement = {0.0f, 0.0f, 0.0f};
	float radius = 0.0f;
	uint32_t flags = 0;
	// Written by the query: start and displacement in the solid's frame.
	Vector3 local_start = {0.0f, 0.0f, 0.0f};
	Vector3 local_displacement = {0.0f, 0.0f, 0.0f};
};

struct CollideResult {
	// How many times a face improved the result in this query (0: no hit).
	int hit_count = 0;
	// Only contacts at or before this fraction are recorded; the caller sets it
	// to the largest fraction of interest (or asks gsolid_collide to reset it to 1).
	float fraction = 1.0f;
	// In the solid's frame: the point of the face (or edge) touched, or where the
	// ray meets the face.
	Vector3 point = {0.0f, 0.0f, 0.0f};
	// The face's plane normal, or for an edge contact the unit vector from the
	// touched point to the sphere's centre at contact.
	Vector3 normal = {0.0f, 0.0f, 0.0f};
	// 1 when the contact is with an edge or corner of the face.
	int edge_hit = 0;
	GFace *face = nullptr;
};

// The full query: the hint face, the candidate list (while it holds faces and is
// not full), the faces of a solid without rooms, or the rooms with their trees,
// detail rooms and liquid surfaces.
void gsolid_collide(GSolid *solid, CollideQuery *query, CollideResult *result, bool reset_fraction);
// The tree of one room only: no hint face, candidate list, detail rooms or
// liquid surfaces, and the fraction is never reset.
void gsolid_collide_room(GSolid *solid, CollideQuery *query, CollideResult *result, Room *room);
// Walks a face tree (lower child first).
void gsolid_collide_tree(GSolid *solid, GBBoxNode *root, CollideQuery *query, CollideResult *result);
// Tests one face against the query (local start and displacement set); true
// when this face was recorded.
bool gsolid_collide_face(GFace *face, CollideQuery *query, CollideResult *result);

// Empties the candidate list and fills it with the faces whose boxes overlap the
// box (of the room's tree, or of every normal room that is not the sky and its
// detail rooms); returns the count. The list is full when it reaches 1024.
int gsolid_gather_faces(GSolid *solid, const Vector3 &box_min, const Vector3 &box_max, Room *room = nullptr);
// Empties the candidate list, so later queries search the whole solid again.
void gsolid_clear_gathered_faces();

constexpr int COLLIDE_MAX_GATHERED = 1024;
// The candidate list as it stands (tests and tools).
int gsolid_gathered_count();
bool gsolid_gathered_full();
