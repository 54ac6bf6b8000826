#include "gamesrc/clutter/clutter.h"

#include <new>
#include <strings.h>

#include "gamesrc/object/obj_helpers.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"

ClutterClass clutter_classes[CLUTTER_MAX_CLASSES];
int num_clutter_classes = 0;

namespace {
int live_clutter = 0;
} // namespace

void clutter_init() {}

void clutter_classes_clear()
{
	for (int i = 0; i < num_clutter_classes; i++) {
		clutter_classes[i].~ClutterClass();
		new (&clutter_classes[i]) ClutterClass();
	}
	num_clutter_classes = 0;
}

int clutter_class_by_name(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < num_clutter_classes; i++)
		if (strcasecmp(clutter_classes[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

const ClutterClass *clutter_class_get(int index)
{
	return index >= 0 && index < num_clutter_classes ? &clutter_classes[index] : nullptr;
}

Clutter *clutter_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_CLUTTER ? static_cast<Clutter *>(obj) : nullptr;
}

Clutter *clutter_create(int class_index, const char *name, int parent_handle, const Vector3 &pos,
			const Matrix3 &orient, bool)
{
	const ClutterClass *cls = clutter_class_get(class_index);
	if (!cls)
		return nullptr;
	ObjCreateInfo info;
	info.mesh_name = cls->mesh_name.length() ? cls->mesh_name.c_str() : nullptr;
	info.mesh_kind = cls->mesh_kind;
	info.pos = pos;
	info.orient = orient;
	info.radius = -1.0f;
	auto *c = static_cast<Clutter *>(obj_create(OBJ_TYPE_CLUTTER, -1, parent_handle, &info, 0, nullptr));
	if (!c)
		return nullptr;
	c->class_index = class_index;
	c->name = name && *name ? name : cls->name.c_str();
	if (cls->life >= 0.0f) {
		c->life = cls->life;
	} else {
		c->life = 100.0f;
		c->flags |= OF_INVULNERABLE;
	}
	c->armor = 0.0f;
	c->skin = -1;
	live_clutter++;
	return c;
}

int clutter_set_skin(Clutter *c, const char *skin_name)
{
	const ClutterClass *cls = c ? clutter_class_get(c->class_index) : nullptr;
	if (!cls || !skin_name)
		return -1;
	for (int i = 0; i < cls->num_skins && i < CLUTTER_MAX_SKINS; i++)
		if (strcasecmp(cls->skins[i].c_str(), skin_name) == 0)
			return i;
	return -1;
}

int clutter_count()
{
	return live_clutter;
}

void clutter_level_reset() {}
void clutter_level_start() {}
void clutter_page_in() {}
void clutter_update_clocks() {}

void clutter_delete(Clutter *c)
{
	c->lights.set_size(0);
	live_clutter--;
}

void clutter_move(Clutter *) {}
void clutter_render(Clutter *c)
{
	if (!c->mesh)
		return;
	MeshRenderParams p;
	p.flags = MESH_RENDER_CLIP;
	p.light_block = static_cast<uint8_t *>(c->static_light);
	kmesh_render(c->mesh, &c->pos, &c->orient, &p);
}
int clutter_on_collide(Clutter *)
{
	return 0;
}

int clutter_get_use_type(const Clutter *)
{
	return 0;
}

void clutter_toggle_skin(int, int, int) {}
void clutter_damage(Clutter *c, float amount, int, int, const Vector3 *)
{
	if (c)
		c->life -= amount;
}

float clutter_class_life(const Clutter *)
{
	return -1.0f;
}

bool clutter_collides_with_objects(const Clutter *)
{
	return false;
}
