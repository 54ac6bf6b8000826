#include "g_solid/gsolid.h"

GFace *FaceList::next(const GFace *face) const
{
	return face ? face->room_next : nullptr;
}

GFace *ilist_next(const FaceList *, const GFace *face)
{
	return face ? face->solid_next : nullptr;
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

void room_uid_reset() {}

bool room_all_faces_bit13(const Room *room)
{
	return room->all_faces_invisible;
}
