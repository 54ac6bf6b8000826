#pragma once
// The back-end passes for level faces outside the cached room renderer: a room
// with its detail rooms drawn polygon by polygon (the sky room), and a whole
// solid placed at a position and orientation.
//
// (Least form until the room and solid passes land with the level solid: there
// are no faces to draw, so nothing is drawn.)

struct Room;

void gr_direct3d_render_room_see_through(Room *room);
