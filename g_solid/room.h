#pragma once
// Rooms and portals of a solid: a room lists the faces that bound it (the solid
// owns them) and keeps its box and face tree current.
#include "g_solid/gsolid.h"

// The face leaves the room that lists it (if another) and is appended to this
// room's list; the room's box grows over the face's box.
void room_add_face(Room *room, GFace *face);
