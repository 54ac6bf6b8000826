#include "g_solid/room.h"

#include "g_solid/face.h"

namespace {
int next_room_uid = 2147483647;
}

void room_uid_reset()
{
	next_room_uid = 2147483647;
}

Room::Room(GSolid *solid, const Vector3 &min, const Vector3 &max) : box_min(min), box_max(max)
{
	uid = next_room_uid--;
	index = solid->rooms.count;
	solid->rooms.add(this);
	solid->normal_rooms.add(this);
}

Room::~Room()
{
	bbox_tree_free(face_tree);
	face_tree = nullptr;
	decals.count = 0;
	portals.free();
	detail_rooms.free();
	cached_lights.free();
}

void room_add_face(Room *room, GFace *face)
{
	// A face the room lists already stays where it is (linking it twice would
	// loop the list).
	if (face->room != room) {
		if (face->room)
			face_list_unlink(&face->room->faces, face, &GFace::room_next);
		face->room = room;
		face_list_append(&room->faces, face, &GFace::room_next);
	}
	for (int k = 0; k < 3; k++) {
		if (face->box_min[k] < room->box_min[k])
			room->box_min[k] = face->box_min[k];
		if (face->box_max[k] > room->box_max[k])
			room->box_max[k] = face->box_max[k];
	}
}

void room_clear_visited(GSolid *solid)
{
	if (!solid)
		return;
	for (int i = 0; i < solid->rooms.count; i++)
		static_cast<Room *>(solid->rooms.data[i])->visited = false;
}

bool room_point_in_liquid(const Room *room, const Vector3 *point)
{
	return room && room->has_liquid && point->y <= room->box_min.y + room->liquid_depth;
}

void room_get_liquid_info(const Room *, RoomLiquidInfo *out)
{
	*out = RoomLiquidInfo{};
}

bool room_all_faces_bit13(const Room *room)
{
	return room->all_faces_invisible;
}
