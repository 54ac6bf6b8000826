#include "gamesrc/clutter/clutter.h"

#include "gamesrc/object/obj_helpers.h"

void clutter_init() {}

int clutter_class_by_name(const char *)
{
	return -1;
}

const ClutterClass *clutter_class_get(int)
{
	return nullptr;
}

Clutter *clutter_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_CLUTTER ? static_cast<Clutter *>(obj) : nullptr;
}

void clutter_level_reset() {}
void clutter_level_start() {}
void clutter_page_in() {}
void clutter_update_clocks() {}

void clutter_delete(Clutter *) {}
void clutter_move(Clutter *) {}
void clutter_render(Clutter *) {}
int clutter_on_collide(Clutter *)
{
	return 0;
}

int clutter_get_use_type(const Clutter *)
{
	return 0;
}

void clutter_toggle_skin(int, int, int) {}
