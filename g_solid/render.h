#pragma once
// The level renderer: rooms through portals with the objects of each room.
// (Least form until the level renderer lands: nothing is drawn.)
#include <cstdint>

#include "ksdk/math/vector.h"

struct GSolid;
struct Room;
struct Matrix3;

// Debug views of the level renderer, read by the face renderers.
struct RenderDebugFlags {
	bool see_through = false;
	bool colour_by_room = false;
	bool no_lightmaps = false;
	bool show_portals = false;
	bool flat_faces = false;
};
extern RenderDebugFlags render_debug_flags;

// Faces drawn this frame ("Faces rendered: "); the statistics overlay resets it.
extern int render_faces_drawn;

// The sky-room pass: set by the level renderer while it draws the sky room.
struct SkyRoomState {
	bool drawing = false;
	Vector3 centre = {0, 0, 0};
	// The sky room's rotation, or none outside the sky-room pass.
	const Matrix3 *rotation = nullptr;
	// The eye minus the sky room's centre while the sky room is drawn, else zero.
	Vector3 offset = {0, 0, 0};
};
extern SkyRoomState sky_room_state;

// Draws the level room by room from the camera's room, with the sky rotation or none.
void render_level(GSolid *solid, Room *camera_room, int flags, const Matrix3 *sky_rotation);
// Adds a sphere to the object render list of the room being gathered. draw is
// called with thing when the sphere is drawn; without draw the call only tests
// whether the sphere is in view. (Least form until the level renderer lands:
// every sphere is in view and drawn at once.)
bool render_object_add(intptr_t thing, const Vector3 *pos, const Vector3 *centre, float radius,
		       void (*draw)(intptr_t thing), bool alpha);
// Sets the clip rectangle of the room being drawn, or clears it (null).
void render_set_room_clip(const Room *room);
