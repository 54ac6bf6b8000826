// Services every kind of object uses: skins, sounds played at an object, its
// view and root-bone positions, and the static lighting of clutter and item
// meshes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_skin.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/os/kstring.h"

void obj_apply_skin(KMesh *mesh, const ObjSkin &skin)
{
	if (!mesh)
		return;
	int count = 0;
	MeshMaterial *materials = kmesh_get_materials(mesh, &count);
	// Capped at the array's 12 slots too, so a larger num_textures cannot read past the skin's
	// textures.
	const int n = std::min(std::min(skin.num_textures, OBJ_SKIN_TEXTURES), count);
	for (int i = 0; i < n && materials; i++) {
		const int bitmap = bm_load(skin.textures[i].c_str(), -1, 1);
		if (bitmap >= 0)
			materials[i].layers[0].bitmap = bitmap;
	}
}

// The index comes back even for a null mesh, which obj_apply_skin ignores, so a result of 0 or
// more means the name was found, not that textures changed.
int obj_set_skin_by_name(KMesh *mesh, int count, const ObjSkin *skins, const char *name)
{
	if (!skins || !name)
		return -1;
	for (int i = 0; i < count; i++)
		if (cstr_compare_nocase(skins[i].name.c_str(), name) == 0) {
			obj_apply_skin(mesh, skins[i]);
			return i;
		}
	return -1;
}

namespace {

// The local player's own entity seen from its eyes hears its sounds in 2D.
bool heard_in_first_person(const Object *obj)
{
	return obj && player_local && obj->handle == player_local->entity_handle &&
	       camera_get_mode(player_local->camera_slot) == 0;
}

} // namespace

// volume and pan count only for the first-person 2D sound; the 3D one is placed at pos with fixed
// settings. A null obj is played in 3D.
int obj_play_sound(Object *obj, const Vector3 &pos, int sound, float volume, float pan)
{
	if (sound < 0)
		return -1;
	if (heard_in_first_person(obj))
		return snd_play(sound, 0, pan, volume);
	return snd_play_3d(sound, pos, 1.0f, pos, 0);
}

// Returns the sound picked from the list, not the result of playing it, which is dropped. A list
// of one is played without drawing a random number.
int obj_play_random_sound(Object *obj, const Vector3 &pos, const int *sounds, int count, float volume, float pan)
{
	if (!sounds || count <= 0)
		return -1;
	const int sound = count >= 2 ? sounds[rand() % count] : sounds[0];
	obj_play_sound(obj, pos, sound, volume, pan);
	return sound;
}

bool obj_get_view_pos(const Object *obj, Vector3 *out)
{
	if (!obj)
		return false;
	*out = obj->type == OBJ_TYPE_ENTITY ? static_cast<const Entity *>(obj)->eye_pos : obj->pos;
	return true;
}

// False does not mean out is unset: without a root bone or mesh it still receives the object's
// position. Only a null object leaves it untouched.
bool obj_get_root_bone_pos(Object *obj, Vector3 *out)
{
	if (!obj)
		return false;
	if (obj->root_bone == -1 || !obj->mesh) {
		*out = obj->pos;
		return false;
	}
	Matrix3 orient;
	kmesh_get_node_world_transform(obj->mesh, obj->root_bone, &obj->orient, &obj->pos, &orient, out);
	return true;
}

namespace {

// One allocation holds the light data of all these meshes. Each object's static_light is a slice
// of it, so a slice must never be freed by itself.
uint8_t *static_light_block = nullptr;

// Every clutter, then every item, with a static mesh and not going: the
// objects whose meshes are lit once at level start.
template <typename F> void each_static_lit(F f)
{
	for (Clutter *c = clutter_first(); c; c = clutter_next(c))
		if (c->mesh && !(c->flags & OF_DELETE) && kmesh_get_kind(c->mesh) == OBJ_MESH_STATIC)
			f(static_cast<Object *>(c));
	for (Item *i = item_first(); i; i = item_next(i))
		if (i->mesh && !(i->flags & OF_DELETE) && kmesh_get_kind(i->mesh) == OBJ_MESH_STATIC)
			f(static_cast<Object *>(i));
}

} // namespace

// The first pass adds up the sizes and the second hands out slices, so both must visit the same
// objects with the same sizes. Sizes 300, 0 and 200 make a block of 500 with slices at 0, none and
// 300. An earlier block is released first, so this can be called again.
void obj_alloc_static_light_data()
{
	obj_free_static_light_data();
	size_t total = 0;
	each_static_lit([&](Object *o) { total += size_t(std::max(kmesh_light_buffer_size(o->mesh), 0)); });
	if (total == 0)
		return;
	static_light_block = static_cast<uint8_t *>(std::calloc(total, 1));
	if (!static_light_block)
		return;
	size_t at = 0;
	each_static_lit([&](Object *o) {
		const int size = std::max(kmesh_light_buffer_size(o->mesh), 0);
		o->static_light = size > 0 ? static_light_block + at : nullptr;
		at += size_t(size);
	});
}

// Run after obj_alloc_static_light_data, since an object without a slice is skipped. The room is
// refreshed first because the lighting call takes it. When lighting yields nothing the object
// drops its slice, whose bytes stay in the block until the whole is freed.
void obj_light_static_meshes()
{
	each_static_lit([](Object *o) {
		if (!o->static_light)
			return;
		obj_update_room(o);
		if (kmesh_light(o->mesh, o->room, &o->pos, &o->orient, static_cast<uint8_t *>(o->static_light)) <= 0)
			o->static_light = nullptr;
	});
}

void obj_free_static_light_data()
{
	if (!static_light_block)
		return;
	// The objects that still point into the block lose their slices.
	each_static_lit([](Object *o) { o->static_light = nullptr; });
	std::free(static_light_block);
	// Null marks that there is no block, so a repeated call returns at once instead of freeing
	// twice.
	static_light_block = nullptr;
}
