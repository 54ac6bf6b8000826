#include "gamesrc/camera/camera.h"

void camera_init() {}
void camera_reset_fixed() {}
void camera_update_all() {}
void camera_all_to_first_person() {}

const Vector3 *camera_get_pos(int)
{
	return nullptr;
}

const Matrix3 *camera_get_orient(int)
{
	return nullptr;
}

Room *camera_get_room(int)
{
	return nullptr;
}

Entity *camera_get_entity(int)
{
	return nullptr;
}

int camera_get_mode(int)
{
	return 0;
}

void camera_set_first_person(int) {}
void camera_set_floating(int) {}
void camera_set_third_person(int) {}
void camera_shake(int, float, float) {}

void camera_clear_room(int) {}
