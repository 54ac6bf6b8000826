#include "gamesrc/item/item.h"

#include <new>
#include <strings.h>

#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"

ItemClass item_classes[ITEM_MAX_CLASSES];
int num_item_classes = 0;

void item_init() {}

void item_classes_clear()
{
	for (int i = 0; i < num_item_classes; i++) {
		item_classes[i].~ItemClass();
		new (&item_classes[i]) ItemClass();
	}
	num_item_classes = 0;
}

int item_info_by_name(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < num_item_classes; i++)
		if (strcasecmp(item_classes[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

int item_class_count()
{
	return num_item_classes;
}

bool item_table_read()
{
	return false;
}

const char *item_mesh_name(int index)
{
	return index >= 0 && index < num_item_classes ? item_classes[index].mesh_name.c_str() : "";
}

Item *item_spawn(int class_index, const char *name, int count, int parent_handle, const Vector3 &pos,
		 const Matrix3 &orient, int respawn, bool placed, bool force)
{
	if ((multi_is_client() && !force) || class_index < 0 || class_index >= num_item_classes)
		return nullptr;
	const ItemClass &cls = item_classes[class_index];
	ObjCreateInfo info;
	info.mesh_name = cls.mesh_name.length() ? cls.mesh_name.c_str() : nullptr;
	info.mesh_kind = cls.mesh_kind;
	info.drag = 2.0f;
	info.mass = 1.0f;
	info.radius = 0.25f;
	info.pos = pos;
	info.orient = orient;
	info.physics_flags = 0x471;
	auto *item = static_cast<Item *>(obj_create(OBJ_TYPE_ITEM, -1, parent_handle, &info, 0, nullptr));
	if (!item)
		return nullptr;
	item->class_index = class_index;
	item->name = name ? name : "";
	item->count = count;
	item->respawn = respawn;
	item->respawn_timer.invalidate();
	item->created = level_globals.level_time;
	item->item_flags = 0;
	if (placed)
		item->item_flags |= ITEM_FLAG_PLACED;
	if (cls.flags & 1)
		item->item_flags |= ITEM_FLAG_NO_PICKUP;
	item->material = 2;
	return item;
}

Item *item_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_ITEM ? static_cast<Item *>(obj) : nullptr;
}

void item_level_reset() {}
void item_page_in() {}
void item_update_respawns() {}
void item_limit_dropped() {}

void item_delete(Item *) {}
void item_move(Item *) {}
void item_render(Item *i)
{
	if (!i->mesh || (i->flags & OF_HIDDEN))
		return;
	MeshRenderParams p;
	p.light_block = static_cast<uint8_t *>(i->static_light);
	kmesh_render(i->mesh, &i->pos, &i->orient, &p);
}
int item_on_collide(Item *)
{
	return 0;
}
