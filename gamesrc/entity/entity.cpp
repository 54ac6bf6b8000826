#include "gamesrc/entity/entity.h"

#include "gamesrc/object/obj_helpers.h"

void entity_init() {}
void entity_level_reset() {}
void entity_frame_list_clear() {}
void entity_preload_level_assets() {}
void entity_post_level_load(Entity *) {}

Entity *entity_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(obj) : nullptr;
}

bool entity_is_climbing(const Entity *)
{
	return false;
}

bool entity_is_run_or_climb(const Entity *)
{
	return false;
}

bool entity_is_running(const Entity *)
{
	return false;
}

bool entity_is_walking(const Entity *)
{
	return false;
}

bool entity_is_falling(const Entity *)
{
	return false;
}

bool entity_is_vehicle(const Entity *)
{
	return false;
}

bool entity_is_on_ground_mode(const Entity *)
{
	return false;
}

bool entity_is_flying(const Entity *)
{
	return false;
}

bool entity_is_swimming(const Entity *)
{
	return false;
}

bool entity_is_driller(const Entity *)
{
	return false;
}

bool entity_in_vehicle(const Entity *)
{
	return false;
}

bool entity_is_vehicle_gunner(const Entity *)
{
	return false;
}

void entity_crouch(Entity *) {}

bool entity_uncrouch(Entity *)
{
	return false;
}

void entity_grab_climb_region(Entity *, ClimbRegion *) {}
void entity_restore_movemode(Entity *) {}
void entity_set_move_speed(Entity *, int) {}
void entity_set_skin(Entity *, const char *) {}
void entity_play_state(Entity *, int, float) {}
void entity_update_eye_position(Entity *) {}

void entity_stop_firing(int, int) {}

bool entity_weapon_is_firing(int, int)
{
	return false;
}

void entity_die(Entity *) {}

void entity_delete(Entity *) {}
void entity_frame(Entity *) {}
void entity_move(Entity *) {}
void entity_render(Entity *) {}

int entity_on_collide(Entity *)
{
	return 0;
}

void entity_start_falling(Entity *) {}
void entity_check_water(Entity *) {}
void entity_ride_moving_ground() {}
void entity_free_effect_meshes(Entity *) {}

bool entity_muzzle_flash(Entity *, int *, Vector3 *, Matrix3 *)
{
	return false;
}
