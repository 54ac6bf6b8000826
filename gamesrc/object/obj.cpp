#include "gamesrc/object/obj.h"

Object *obj_slots[OBJ_MAX_SLOTS];

namespace {
constexpr int FIRST_RUNTIME_UID = 2147483647;
int next_uid = FIRST_RUNTIME_UID;
} // namespace

void obj_system_init() {}
void obj_system_shutdown() {}

void obj_delete_all_but_persistent()
{
	next_uid = FIRST_RUNTIME_UID;
}

void obj_move_all() {}
void obj_clear_render_flags() {}

Object *obj_find_by_uid(int)
{
	return nullptr;
}

int obj_next_uid()
{
	return next_uid--;
}

void obj_flag_for_deletion(Object *obj)
{
	if (obj)
		obj->flags |= OF_DELETE;
}
void obj_hide(Object *) {}
void obj_unhide(Object *) {}

bool obj_is_local_player_or_vehicle(const Object *)
{
	return false;
}

void obj_set_position(Object *obj, const Vector3 *pos)
{
	obj->pos = *pos;
}

void obj_set_room(Object *obj, Room *room)
{
	obj->room = room;
	obj->room_pos = obj->pos;
}

void obj_update_room(Object *) {}
void obj_drop_to_floor(Object *) {}

void obj_apply_radius_damage(const Vector3 *, float, float, int, int) {}

void obj_alloc_static_light_data() {}
void obj_light_static_meshes() {}
