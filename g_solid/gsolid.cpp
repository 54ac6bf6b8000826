#include "g_solid/gsolid.h"

GFace *FaceList::next(const GFace *) const
{
	return nullptr;
}

GFace *ilist_next(const FaceList *, const GFace *)
{
	return nullptr;
}

void room_clear_visited(GSolid *) {}

bool room_point_in_liquid(const Room *, const Vector3 *)
{
	return false;
}

void room_uid_reset() {}

bool room_all_faces_bit13(const Room *)
{
	return false;
}
