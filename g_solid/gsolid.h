#pragma once
// The level solid: rooms, faces, face vertices and vertices. (Least form until
// the level solid lands: there is no solid, so every face list is empty and no
// room holds liquid.)
#include <cstdint>

#include "ksdk/math/vector.h"

struct GSolid;
struct GFace;
struct GFaceVertex;
struct GVertex;
struct Room;

// The attribute block of a face, always copied as a whole; the flags word opens it.
struct GFaceAttributes {
	uint32_t flags = 0x100;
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
// (the solid's faces or a room's faces).
struct FaceList {
	GFace *head = nullptr;
	int count = 0;
	// The face after face in a room's face list, or null at the end.
	GFace *next(const GFace *face) const;
};

// The face after face in a solid's face list, or null at the end.
GFace *ilist_next(const FaceList *list, const GFace *face);

// Attribute bit 13: the face is not drawn by the room and solid passes.
inline bool face_flag_bit13(uint32_t flags)
{
	return (flags & 0x2000) != 0;
}
// Attribute bit 6: see-through, alpha-tested faces, drawn after the others.
inline bool face_flag_bit6(uint32_t flags)
{
	return (flags & 0x40) != 0;
}
// Whether the face is a portal face (its portal field is above 0).
inline bool face_is_portal(const GFaceAttributes *attrs)
{
	return attrs->portal > 0;
}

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
// entity that may stand there). (Least form: the members the level start and
// the timing runs read.)
struct NavNode {
	Vector3 pos = {0, 0, 0};
	// The point a mover aims at in this node for the current search.
	Vector3 target = {0, 0, 0};
	// The level gives the same value for both radii.
	float radius_copy = 0.0f;
	float radius = 0.0f;
	float height = 0.0f;
};
