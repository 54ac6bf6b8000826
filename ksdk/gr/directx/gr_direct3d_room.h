#pragma once
// The back-end passes for level faces outside the cached room renderer: a room
// with its detail rooms drawn polygon by polygon through the 3D polygon path,
// see-through faces sorted far to near after the others (the sky room); and a
// whole solid placed at a position and orientation, handed to the face-list
// renderer (gr_direct3d_facelist.h).
//
// The room pass holds at most 25 corners per face (a face with more is not
// drawn), the room and its first 255 detail rooms, and sorts up to 256
// see-through faces; any more follow the sorted ones in the order met.

struct GSolid;
struct Room;
struct Vector3;
struct Matrix3;

// The room and its detail rooms (those whose faces are not all invisible).
void gr_direct3d_render_room_see_through(Room *room);
// Every face of the solid, placed at pos and orient when both are given (in
// world coordinates otherwise); the last word is not used.
void gr_direct3d_render_solid_at(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int unused);
