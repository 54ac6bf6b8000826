#pragma once
// Rooms and portals of a solid: a room lists the faces that bound it (the solid
// owns them) and keeps its box and face tree current; a moving thing keeps its
// room through gsolid_find_room; a room with liquid has a surface face.
#include "g_solid/gsolid.h"

// The face leaves the room that lists it (if another) and is appended to this
// room's list; the room's box grows over the face's box.
void room_add_face(Room *room, GFace *face);
// Moves the room between the solid's normal-room and detail-room lists.
void room_set_detail(Room *room, GSolid *solid, bool detail);
// all_faces_invisible := every face has attribute bit 13 (true without faces).
void room_check_invisible(Room *room, GSolid *solid);
// Breathable from the airless flag, or from the air beyond a room with two
// portals that lies between a room with one portal and a room with two.
void room_init_from_level(Room *room);
// The room of a thing that moved from prev to pos: the hint room unless the
// move crossed a face of a normal room, else the full search (which may answer
// none); without a hint, the full search.
Room *gsolid_find_room(GSolid *solid, Room *hint, const Vector3 &prev, const Vector3 &pos);
// Whether the segment a-b (or its line up to one segment length behind a)
// crosses a face of the room, or of any normal room with a tree (room none).
bool gsolid_segment_hits_face(GSolid *solid, Room *room, const Vector3 &a, const Vector3 &b);
// The first room of the solid's list with that uid, or none.
Room *gsolid_find_room_by_uid(GSolid *solid, int uid);
// Both frame marks of every detail room := -1.
void render_clear_room_frame_marks(GSolid *solid);
// The attributes of the room's liquid surface (its warp texture when it has
// one, else its liquid texture) and that texture's size in *w, *h.
GFaceAttributes room_liquid_surface_attributes(const Room *room, int *w, int *h);
// (Re)builds the room's liquid surface at its depth; depth 0 or less switches
// the liquid off.
void room_make_liquid(Room *room, GSolid *solid);

// Index := the solid's portal count; the portal joins the solid's and both
// rooms' lists.
void portal_create(Portal *portal, GSolid *solid, Room *a, Room *b);
// Makes the face a portal face between the rooms, reusing their portal if they
// have one; the portal's box grows over the face.
void portal_add_face(GSolid *solid, GFace *face, Room *a, Room *b);

