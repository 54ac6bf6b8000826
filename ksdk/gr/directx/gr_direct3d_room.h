#pragma once
// The back-end passes for level faces outside the cached room renderer: a room
// with its detail rooms drawn polygon by polygon (the sky room), and a whole
// solid placed at a position and orientation.
//
// (Least form until the room and solid passes land with the level solid: there
// are no faces to draw, so nothing is drawn.)

struct GSolid;
struct Room;
struct Vector3;
struct Matrix3;

void gr_direct3d_render_room_see_through(Room *room);
// Every face of the solid, placed at pos and orient when both are given (in
// world coordinates otherwise); the last word is not used.
void gr_direct3d_render_solid_at(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int unused);
