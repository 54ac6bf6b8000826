/*
 * Gives one handle type, KMesh, over static meshes, skinned characters and keyed effects, and
 * sends each call to the code for the handle's kind. Handles come from a fixed pool. The create
 * functions pair one with loaded base data and, for characters and effects, a playing instance of
 * its own. The base data outlives kmesh_free and goes through kmesh_delete_and_unload or the
 * residency calls. Drawing can swap an instance's own material copies into the base data during
 * the call. Vertex lighting is written into a caller's block by kmesh_light and read back by
 * kmesh_render_sub, and both must walk the submeshes in the same order.
 */
#include "ksdk/geom/kmesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/ca/character.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/geom/mesh_render.h"
#include "g_solid/light.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/matrix.h"
#include "ksdk/os/kstring.h"

namespace {

// Records never move, so a KMesh pointer stays valid as an address for the whole run. Unused
// records are chained through next_free, which makes taking and returning one constant time.
KMesh pool[KMESH_POOL_SIZE];
KMesh *free_list = nullptr;
bool pool_ready = false;
int in_use = 0;
int peak = 0;

void pool_init()
{
	if (pool_ready)
		return;
	// Filled from the back so that the list starts at pool[0] and records are first handed out in
	// array order.
	for (int i = KMESH_POOL_SIZE - 1; i >= 0; i--) {
		pool[i] = KMesh{};
		pool[i].next_free = free_list;
		free_list = &pool[i];
	}
	pool_ready = true;
}

// A cleared record named after the file; none when the pool is full or the
// name does not fit.
KMesh *take(const char *name)
{
	pool_init();
	// A name of exactly KMESH_NAME_SIZE characters is refused too, because the strcpy below also
	// needs room for the ending zero.
	if (!name || std::strlen(name) >= KMESH_NAME_SIZE || !free_list)
		return nullptr;
	KMesh *k = free_list;
	// The link has to be read before the record is cleared, since clearing wipes next_free.
	free_list = k->next_free;
	*k = KMesh{};
	std::strcpy(k->name, name);
	if (++in_use > peak)
		peak = in_use;
	return k;
}

// Clears the record before linking it, as the other order would lose the link. What the record
// pointed to must already be freed or saved by the caller.
void give_back(KMesh *k)
{
	*k = KMesh{};
	k->next_free = free_list;
	free_list = k;
	in_use--;
}

// Null for static meshes and effects, so callers can use the result as a test for a character with
// a skin.
const StaticMesh *skin(const KMesh *k)
{
	return k->kind == KMESH_CHARACTER && k->character ? k->character->skin : nullptr;
}

const MeshDetailList *skin_detail(const KMesh *k)
{
	return k->kind == KMESH_CHARACTER && k->character && k->character->skin_submesh
		       ? k->character->skin_submesh->detail
		       : nullptr;
}

// The whole-effect radius: the farthest reach of any object's sphere; 25 for an
// effect without objects.
float effect_radius(const EffectMesh *e)
{
	if (!e || e->object_count <= 0)
		return 25.0f;
	float r = 0.0f;
	for (int i = 0; i < e->object_count; i++) {
		const EffectObject &o = e->objects[i];
		// Measured from the effect's origin, not from the middle of its objects: an object centred
		// at (3, 4, 0) with radius 2 reaches 5 + 2 = 7.
		r = std::fmax(r, o.centre.length() + o.radius);
	}
	return r;
}

// Checks the kind before touching effect, so it may be called on a handle of another kind;
// negative nodes fail.
bool effect_node_ok(const KMesh *k, int node)
{
	return k->kind == KMESH_EFFECT && k->effect && node >= 0 && node < k->effect->object_count;
}

// Character and effect loaders end the program on a file they cannot read; a
// file that is simply not there gives no instance instead, as for static
// meshes, so a game folder without some optional effect still starts.
bool file_present(const char *name)
{
	return name && file_size(nullptr, name, PATH_TYPE_SEARCH_ALL) >= 0;
}

// A character counts as present when it is already loaded or when its .k3c file exists, whatever
// extension the caller gave.
bool character_present(const char *name)
{
	if (!name || std::strlen(name) >= KMESH_NAME_SIZE)
		return false;
	if (character_is_loaded(name))
		return true;
	// The four extra bytes hold ".k3c" in the worst case, a name of KMESH_NAME_SIZE - 1 characters
	// without a dot. Only the text after the last dot is replaced, so "a.b.c" becomes "a.b.k3c".
	char file[KMESH_NAME_SIZE + 4];
	std::snprintf(file, sizeof file, "%s", name);
	if (char *dot = std::strrchr(file, '.'))
		*dot = '\0';
	std::strcat(file, ".k3c");
	return file_present(file);
}

} // namespace

KMesh *kmesh_create_static(const char *filename, int options)
{
	// The record is taken first, so a full pool or an overlong name fails before anything is
	// loaded. If the load then fails, the record goes back.
	KMesh *k = take(filename);
	if (!k)
		return nullptr;
	k->mesh = mesh_load(filename, options);
	if (!k->mesh) {
		give_back(k);
		return nullptr;
	}
	k->kind = KMESH_STATIC;
	return k;
}

KMesh *kmesh_create_character(const char *filename, int options)
{
	// Has to come before the load, because the loader does not return on a file it cannot read. It
	// also turns away a null name.
	if (!character_present(filename))
		return nullptr;
	KMesh *k = take(filename);
	if (!k)
		return nullptr;
	k->character = character_load_from_charanim(filename, options);
	if (!k->character) {
		give_back(k);
		return nullptr;
	}
	k->charinst = charinst_create(k->character);
	k->kind = KMESH_CHARACTER;
	return k;
}

KMesh *kmesh_create_effect(const char *filename, int options)
{
	if (!file_present(filename))
		return nullptr;
	KMesh *k = take(filename);
	if (!k)
		return nullptr;
	k->effect = effect_load(filename, options);
	if (!k->effect) {
		give_back(k);
		return nullptr;
	}
	// Owned by this handle and deleted in kmesh_free, while the EffectMesh it plays is left loaded
	// there.
	k->effect_inst = new EffectInstance(k->effect);
	k->kind = KMESH_EFFECT;
	return k;
}

// Ends the instance but leaves the mesh, character or effect data loaded for other handles. Null
// is accepted, and so is a record whose kind was never set.
void kmesh_free(KMesh *mesh)
{
	if (!mesh || mesh->kind == KMESH_NONE)
		return;
	if (mesh->charinst)
		charinst_destroy(mesh->charinst);
	delete mesh->effect_inst;
	delete[] mesh->copies;
	give_back(mesh);
}

void kmesh_delete_and_unload(KMesh *mesh)
{
	if (!mesh || mesh->kind == KMESH_NONE)
		return;
	// The instance goes before its base so nothing points at freed data.
	StaticMesh *m = mesh->mesh;
	// The base pointers are copied out first because kmesh_free clears the record that holds them.
	BaseCharacter *c = mesh->character;
	EffectMesh *e = mesh->effect;
	kmesh_free(mesh);
	if (m)
		mesh_unload(m);
	if (c)
		character_unload(c);
	if (e)
		effect_unload(e);
}

int kmesh_pool_count()
{
	return in_use;
}

int kmesh_pool_peak()
{
	return peak;
}

void kmesh_preload_static(const char *filename, int options)
{
	// The returned mesh is not kept here, and no pool record is used.
	mesh_load(filename, options);
}

void kmesh_preload_character(const char *filename, int options)
{
	if (character_present(filename))
		character_load_from_charanim(filename, options);
}

void kmesh_preload_effect(const char *filename, int options)
{
	if (file_present(filename))
		effect_load(filename, options);
}

void kmesh_mark_resident(KMesh *mesh)
{
	if (!mesh)
		return;
	if (mesh->mesh)
		mesh_mark_resident(mesh->mesh);
	if (mesh->character)
		mesh->character->flags |= CHARACTER_RESIDENT;
	if (mesh->effect)
		effect_mark_resident(mesh->effect);
}

void kmesh_level_mark_unused()
{
	mesh_mark_all_resident();
	effect_mark_all_resident();
	character_mark_all_resident();
}

void kmesh_free_unused()
{
	mesh_free_nonresident();
	effect_free_nonresident();
	character_free_nonresident();
}

void kmesh_shutdown()
{
	character_system_shutdown();
	mesh_unload_all();
	effect_unload_all();
}

const char *kmesh_get_name(KMesh *mesh)
{
	// The string lives in the pool record, so it must not be used after the handle is freed.
	return mesh ? mesh->name : "";
}

int kmesh_get_kind(KMesh *mesh)
{
	return mesh ? mesh->kind : KMESH_NONE;
}

StaticMesh *kmesh_get_static_mesh(KMesh *mesh)
{
	if (!mesh)
		return nullptr;
	if (mesh->kind == KMESH_STATIC)
		return mesh->mesh;
	// For a character this is the skin mesh; effects and characters without a skin give null.
	return const_cast<StaticMesh *>(skin(mesh));
}

CharacterInstance *kmesh_get_character_instance(KMesh *mesh)
{
	return mesh && mesh->kind == KMESH_CHARACTER ? mesh->charinst : nullptr;
}

int kmesh_get_num_objects(KMesh *mesh)
{
	if (!mesh)
		return 0;
	switch (mesh->kind) {
	case KMESH_STATIC:
		return mesh->mesh->submesh_count;
	case KMESH_CHARACTER:
		return mesh->character->bone_count;
	case KMESH_EFFECT:
		return mesh->effect->object_count;
	}
	return 0;
}

int kmesh_get_root_bone(KMesh *mesh)
{
	if (!mesh || mesh->kind != KMESH_CHARACTER)
		return -1;
	// The first bone without a parent in file order; a skeleton with several roots reports just
	// that one.
	for (int i = 0; i < mesh->character->bone_count; i++)
		if (mesh->character->bones[i].parent < 0)
			return i;
	return -1;
}

int kmesh_find_node_pub(KMesh *mesh, const char *name)
{
	if (!mesh || !name)
		return -1;
	switch (mesh->kind) {
	case KMESH_STATIC:
		return mesh_find_dummy(mesh->mesh, name);
	case KMESH_CHARACTER:
		return character_find_node(mesh->character, name);
	case KMESH_EFFECT:
		// Effect objects are matched without regard to case, and the first match wins when names
		// repeat.
		for (int i = 0; i < mesh->effect->object_count; i++)
			if (cstr_equal_nocase(mesh->effect->objects[i].name, name))
				return i;
		return -1;
	}
	return -1;
}

// The outputs are left untouched for a null mesh, and for a character or effect node out of range.
// Callers should therefore set them beforehand, as kmesh_get_node_world_transform does with the
// identity.
void kmesh_get_node_transform_pub(KMesh *mesh, Vector3 *pos, Matrix3 *orient, int node)
{
	if (!mesh)
		return;
	switch (mesh->kind) {
	case KMESH_STATIC:
		mesh_get_dummy(mesh->mesh, node, pos, orient);
		return;
	case KMESH_CHARACTER:
		if (node >= 0 && node < character_node_count(mesh->character)) {
			Matrix43 m;
			charinst_get_node_pose(mesh->charinst, node, &m);
			*pos = m.pos;
			*orient = m.orient;
		}
		return;
	case KMESH_EFFECT: {
		// For effects, -1 means the first object; the check below still rejects it when the effect
		// has no objects.
		if (node == -1)
			node = 0;
		// The position is read from the playing instance, so the index must fit its object list as
		// well as the effect's own.
		if (!effect_node_ok(mesh, node) || size_t(node) >= mesh->effect_inst->objects.size())
			return;
		*pos = mesh->effect_inst->objects[size_t(node)].centre;
		// Effect nodes report a position only; no object rotation is passed on.
		orient->set_identity();
		return;
	}
	}
}

void kmesh_get_node_world_transform(KMesh *mesh, int node, const Matrix3 *orient, const Vector3 *pos,
				    Matrix3 *out_orient, Vector3 *out_pos)
{
	Matrix43 local;
	// Starting from the identity makes a node that cannot be found fall back to the mesh's own
	// placement.
	local.set_identity();
	kmesh_get_node_transform_pub(mesh, &local.pos, &local.orient, node);
	Matrix43 m;
	// The node's local pose comes first and the mesh's placement second; swapping them would
	// rotate the placement by the node.
	m.set_product(local, Matrix43(*pos, *orient));
	*out_orient = m.orient;
	*out_pos = m.pos;
}

int kmesh_get_num_prop_points_pub(KMesh *mesh)
{
	if (!mesh)
		return 0;
	if (mesh->kind == KMESH_STATIC)
		return mesh->mesh->prop_point_count;
	const StaticMesh *s = skin(mesh);
	return s ? s->prop_point_count : 0;
}

int kmesh_find_prop_point_pub(KMesh *mesh, const char *name)
{
	const StaticMesh *s = kmesh_get_static_mesh(mesh);
	return s ? mesh_find_prop_point(s, name) : -1;
}

void kmesh_get_prop_point_pub(KMesh *mesh, int index, Vector3 *pos, float *radius)
{
	*pos = {0.0f, 0.0f, 0.0f};
	*radius = 0.0f;
	// Works for static meshes and character skins alike. Any failure from here on leaves the zero
	// position and radius set above.
	const StaticMesh *s = kmesh_get_static_mesh(mesh);
	if (!s || index < 0 || index >= s->prop_point_count)
		return;
	const MeshPropPoint &p = s->prop_points[index];
	*pos = p.pos;
	*radius = p.radius;
	// A character's prop point moves with its parent bone's pose.
	if (mesh->kind == KMESH_CHARACTER && p.parent >= 0 && p.parent < mesh->character->bone_count) {
		// The stored position is relative to the parent bone, so the result follows the current
		// pose. The radius is passed on as stored.
		Matrix43 bone;
		charinst_get_node_pose(mesh->charinst, p.parent, &bone);
		bone.transform_point(pos, p.pos);
	}
}

const char *kmesh_get_parent_name_pub(KMesh *mesh, int index)
{
	if (effect_node_ok(mesh, index))
		return mesh->effect->objects[index].parent;
	return "Scene Root";
}

Vector3 *BoundingSphere::center(const StaticMesh *mesh, Vector3 *out)
{
	// Receives the radius the call also returns; it is dropped here.
	float r = 0.0f;
	*out = {0.0f, 0.0f, 0.0f};
	if (mesh)
		mesh_get_bounding_sphere(mesh, out, &r);
	return out;
}

void kmesh_get_bounding_sphere_pub(KMesh *mesh, Vector3 *centre, float *radius)
{
	*centre = {0.0f, 0.0f, 0.0f};
	*radius = 0.0f;
	if (!mesh)
		return;
	if (mesh->kind == KMESH_STATIC) {
		mesh_get_bounding_sphere(mesh->mesh, centre, radius);
	} else if (const MeshDetailList *d = skin_detail(mesh)) {
		*centre = d->sphere_centre;
		*radius = d->sphere_radius;
	} else if (mesh->kind == KMESH_EFFECT) {
		*radius = effect_radius(mesh->effect);
	}
}

void kmesh_get_bounding_box_pub(KMesh *mesh, Vector3 *min, Vector3 *max)
{
	*min = {0.0f, 0.0f, 0.0f};
	*max = {0.0f, 0.0f, 0.0f};
	if (!mesh)
		return;
	if (mesh->kind == KMESH_STATIC) {
		mesh_get_bounding_box(mesh->mesh, min, max);
	} else if (const MeshDetailList *d = skin_detail(mesh)) {
		*min = d->box_min;
		*max = d->box_max;
	} else if (mesh->kind == KMESH_EFFECT) {
		// The box is the cube around the effect's origin that holds its sphere. An effect without
		// objects gives -25 to 25 on each axis.
		const float r = effect_radius(mesh->effect);
		*min = {-r, -r, -r};
		*max = {r, r, r};
	}
}

int kmesh_find_bone_containing(KMesh *mesh, const char *text, int after)
{
	if (!mesh || mesh->kind != KMESH_CHARACTER || !text)
		return -1;
	// Pass a negative value to start at bone 0, then the last result to continue: 4 resumes at
	// bone 5. The search is case-sensitive and ends with -1.
	for (int i = after < 0 ? 0 : after + 1; i < mesh->character->bone_count; i++)
		if (std::strstr(mesh->character->bones[i].name, text))
			return i;
	return -1;
}

int kmesh_get_bone_parent(KMesh *mesh, int bone)
{
	if (!mesh || mesh->kind != KMESH_CHARACTER || bone < 0 || bone >= mesh->character->bone_count)
		return -1;
	return mesh->character->bones[bone].parent;
}

int kmesh_add_anim_pub(KMesh *mesh, const char *file, bool state)
{
	if (!mesh || mesh->kind != KMESH_CHARACTER || !file)
		return -1;
	return character_add_animation(mesh->character, file, state ? CHARACTER_ANIM_STATE : CHARACTER_ANIM_ACTION);
}

void kmesh_set_anim_weight_pub(KMesh *mesh, int anim, float weight)
{
	if (!mesh)
		return;
	if (mesh->kind == KMESH_CHARACTER) {
		charinst_set_weight(mesh->charinst, anim, weight);
	} else if (mesh->kind == KMESH_EFFECT) {
		EffectInstance *e = mesh->effect_inst;
		// An effect has one animation, so anim is ignored. Any nonzero weight rewinds to frame 0,
		// even when the effect is already running, so repeating the call each frame would keep it
		// at the start. Zero marks it done but leaves the time where it was.
		if (weight != 0.0f) {
			e->flags = (e->flags & ~EFFECT_DONE) | EFFECT_LOOP;
			e->time = e->frame = 0.0f;
		} else {
			e->flags |= EFFECT_DONE;
		}
	}
}

void kmesh_play_anim_pub(KMesh *mesh, int anim, float weight, bool loop)
{
	if (!mesh)
		return;
	if (mesh->kind == KMESH_CHARACTER) {
		charinst_play_action(mesh->charinst, anim, weight, loop);
	} else if (mesh->kind == KMESH_EFFECT) {
		EffectInstance *e = mesh->effect_inst;
		if (weight != 0.0f) {
			// Takes back an earlier stop request. The old loop, hold and done flags are then
			// cleared together, so how the last play ended cannot affect this one.
			effect_instance_set_stopping(e, false);
			e->flags &= ~(EFFECT_LOOP | EFFECT_DONE | EFFECT_HOLD);
			if (loop)
				e->flags |= EFFECT_HOLD;
			e->time = e->frame = 0.0f;
		} else {
			e->flags |= EFFECT_DONE;
		}
	}
}

// Advances the animation by seconds. Static meshes have nothing to advance, the placement matters
// only to effects, and the two unnamed integers are unused.
void kmesh_process_pub(KMesh *mesh, float seconds, int, const Vector3 *pos, const Matrix3 *orient, int)
{
	if (!mesh)
		return;
	if (mesh->kind == KMESH_CHARACTER)
		charinst_update(mesh->charinst, seconds);
	else if (mesh->kind == KMESH_EFFECT)
		effect_instance_update(mesh->effect_inst, seconds, pos, orient);
}

bool kmesh_collide(KMesh *mesh, MeshCollideQuery *query, MeshCollideResult *result, bool reset)
{
	return kmesh_collide_sub(mesh, -1, query, result, reset);
}

bool kmesh_collide_sub(KMesh *mesh, int sub, MeshCollideQuery *query, MeshCollideResult *result, bool reset)
{
	// Done before the null check, so a null mesh still leaves a clean "no hit" result. With reset
	// false, the caller's earlier result is kept, which lets several meshes be tested against one
	// result.
	if (reset) {
		result->fraction = 1.0f;
		result->face = nullptr;
	}
	if (!mesh)
		return false;
	// A negative sub tests the whole static mesh. Characters are tested as a whole whatever sub
	// says, and effects never report a hit.
	if (mesh->kind == KMESH_STATIC)
		return sub < 0 ? mesh_collide_static(mesh->mesh, query, result, false)
			       : mesh_collide_submesh(mesh->mesh, sub, query, result, false);
	if (const MeshDetailList *d = skin_detail(mesh))
		return mesh_collide_character(d, mesh->charinst, query, result, false);
	return false;
}

namespace {

// Every effect animation is the one effect: stopped, it is done at time 0.
void effect_stop(EffectInstance *e)
{
	// Unlike a zero weight in kmesh_set_anim_weight_pub, this also rewinds the effect and drops
	// its loop and hold flags.
	e->flags = (e->flags & ~(EFFECT_LOOP | EFFECT_HOLD)) | EFFECT_DONE;
	e->time = e->frame = 0.0f;
}

} // namespace

// Seconds left. An effect past its last frame with live particles gives 0.0001, so a test for zero
// does not take it as finished too early.
float kmesh_anim_time_left_pub(KMesh *mesh, int anim)
{
	if (!mesh)
		return 0.0f;
	if (mesh->kind == KMESH_CHARACTER)
		return charinst_time_left(mesh->charinst, anim);
	if (mesh->kind != KMESH_EFFECT)
		return 0.0f;
	const EffectInstance *e = mesh->effect_inst;
	if (e->flags & EFFECT_DONE)
		return 0.0f;
	// Length and frame count in fifteenths of a second: length 45 at frame 30 leaves 15 / 15 = 1
	// second.
	const float left = (float(mesh->effect->length) - e->frame) / 15.0f;
	if (left > 0.0f)
		return left;
	// Objects are over but particles may still fly.
	for (const EffectEmitterInstance &em : e->emitters)
		if (em.live_count > 0)
			return 0.0001f;
	return 0.0f;
}

int kmesh_current_state_pub(KMesh *mesh)
{
	// -1 stands for a null mesh, another kind, or a character without an instance.
	return mesh && mesh->kind == KMESH_CHARACTER && mesh->charinst ? mesh->charinst->current_state() : -1;
}

float kmesh_anim_length_pub(KMesh *mesh, int anim)
{
	if (!mesh)
		return 0.0f;
	if (mesh->kind == KMESH_CHARACTER)
		return charinst_anim_length(mesh->charinst, anim);
	if (mesh->kind == KMESH_EFFECT)
		return float(mesh->effect->length) / 15.0f;
	return 0.0f;
}

void kmesh_stop_all_states_pub(KMesh *mesh)
{
	if (!mesh)
		return;
	if (mesh->kind == KMESH_CHARACTER)
		charinst_stop_all_states(mesh->charinst);
	else if (mesh->kind == KMESH_EFFECT)
		effect_stop(mesh->effect_inst);
}

void kmesh_stop_all_actions_pub(KMesh *mesh)
{
	if (!mesh)
		return;
	if (mesh->kind == KMESH_CHARACTER)
		charinst_stop_all_actions(mesh->charinst);
	else if (mesh->kind == KMESH_EFFECT)
		effect_stop(mesh->effect_inst);
}

void kmesh_stop_anim_pub(KMesh *mesh, int anim)
{
	if (!mesh)
		return;
	if (mesh->kind == KMESH_CHARACTER)
		charinst_fade_out(mesh->charinst, anim);
	else if (mesh->kind == KMESH_EFFECT)
		effect_stop(mesh->effect_inst);
}

bool kmesh_check_trigger_pub(KMesh *mesh, const char *name)
{
	return mesh && mesh->kind == KMESH_CHARACTER && name && charinst_check_trigger(mesh->charinst, name);
}

void kmesh_page_in(KMesh *mesh)
{
	if (mesh && mesh->kind == KMESH_EFFECT)
		effect_page_in(mesh->effect);
}

int kmesh_character_is_loaded(const char *name)
{
	return character_is_loaded(name);
}

int kmesh_static_is_loaded(const char *name)
{
	return mesh_is_loaded(name);
}

namespace {

// A copy that owns its keys: every key, or only the first of each channel.
void copy_material(MeshMaterial *to, const MeshMaterial &from, bool all_keys)
{
	*to = from;
	// A source that owns its keys is left to the assignment above. Otherwise both materials now
	// point at the same arrays, and a caller changing the copy would change the shared data.
	if (!(from.flags & MESH_MATERIAL_OWNS_KEYS)) {
		// The assignment shared the keys; give the copy its own.
		to->flags |= MESH_MATERIAL_OWNS_KEYS;
		for (MaterialChannel *c : {&to->blend, &to->self_illum, &to->opacity}) {
			// Saved before c->keys is overwritten, as it is the only way left to reach the source
			// values through this channel.
			const float *keys = c->keys;
			// A channel with a count but no keys, or the reverse, becomes plainly empty: null keys
			// and count 0.
			const int n = c->count > 0 && keys ? c->count : 0;
			c->keys = n ? new float[size_t(n)] : nullptr;
			for (int i = 0; i < n; i++)
				c->keys[i] = keys[i];
			c->count = n;
		}
	}
	// Only the count is cut, the array keeps its size: keys 0.2, 0.5, 0.9 become the constant 0.2.
	if (!all_keys)
		for (MaterialChannel *c : {&to->blend, &to->self_illum, &to->opacity})
			if (c->count > 1)
				c->count = 1;
}

} // namespace

// Gives the caller this instance's own materials to edit. They are made at the first call and the
// same array is returned later, so edits last until kmesh_free, which also ends the pointer's
// life. Returns null with a count of 0 when the mesh has no usable list.
MeshMaterial *kmesh_get_materials(KMesh *mesh, int *count)
{
	*count = 0;
	if (!mesh)
		return nullptr;
	if (!mesh->copies) {
		const MeshMaterial *from = nullptr;
		int n = 0;
		if (mesh->kind == KMESH_STATIC) {
			const StaticMesh *m = mesh->mesh;
			// Copies replace the list of the first submesh alone, so a static mesh qualifies only
			// with a single submesh and at most one switch entry.
			if (m->submesh_count == 1 && m->submeshes_read > 0 && (!m->entries || m->entries[0].switch_count <= 1)) {
				from = m->submeshes[0].materials;
				n = m->submeshes[0].material_count;
			}
		} else if (mesh->kind == KMESH_CHARACTER && mesh->character->skin_submesh) {
			from = mesh->character->skin_submesh->materials;
			n = mesh->character->skin_submesh->material_count;
		} else if (mesh->kind == KMESH_EFFECT) {
			from = mesh->effect->materials;
			n = mesh->effect->material_count;
		}
		if (!from || n <= 0)
			return nullptr;
		mesh->copies = new MeshMaterial[size_t(n)];
		mesh->copy_count = n;
		// Effects keep all their keys; static and character copies hold the first key of each
		// channel as a constant.
		for (int i = 0; i < n; i++)
			copy_material(&mesh->copies[i], from[i], mesh->kind == KMESH_EFFECT);
	}
	// From here on kmesh_render_sub draws with the copies.
	mesh->copies_active = true;
	*count = mesh->copy_count;
	return mesh->copies;
}

int kmesh_get_num_lods(KMesh *mesh)
{
	if (!mesh)
		return 0;
	switch (mesh->kind) {
	case KMESH_STATIC:
		// submesh_count covers all levels of detail and submeshes_read those of one level: 12
		// submeshes with 4 read give 3 levels. The test also avoids a division by zero.
		return mesh->mesh->submeshes_read > 0 ? mesh->mesh->submesh_count / mesh->mesh->submeshes_read : 0;
	case KMESH_CHARACTER:
		return mesh->character->skin_mesh_count;
	case KMESH_EFFECT:
		return 1;
	}
	return 0;
}

void kmesh_get_sub_bounding_sphere_pub(KMesh *mesh, int index, Vector3 *centre, float *radius)
{
	*centre = {0.0f, 0.0f, 0.0f};
	*radius = 0.0f;
	if (!mesh)
		return;
	if (mesh->kind == KMESH_STATIC) {
		// A submesh without detail data keeps the zero sphere set above.
		if (index >= 0 && index < mesh->mesh->submesh_count && mesh->mesh->submeshes[index].detail) {
			*centre = mesh->mesh->submeshes[index].detail->sphere_centre;
			*radius = mesh->mesh->submeshes[index].detail->sphere_radius;
		}
	} else if (mesh->kind == KMESH_CHARACTER) {
		// The index is ignored for a character, which has one sphere for the whole skin.
		kmesh_get_bounding_sphere_pub(mesh, centre, radius);
	} else if (effect_node_ok(mesh, index)) {
		*centre = mesh->effect->objects[index].centre;
		*radius = mesh->effect->objects[index].radius;
	}
}

bool kmesh_get_prop_point_world(KMesh *mesh, int index, Vector3 *out, const Vector3 *pos, const Matrix3 *orient)
{
	// A null mesh has 0 prop points and so fails here too; out is then left unchanged.
	if (index < 0 || index >= kmesh_get_num_prop_points_pub(mesh))
		return false;
	Vector3 local;
	float radius = 0.0f;
	kmesh_get_prop_point_pub(mesh, index, &local, &radius);
	*out = local.unrotated(*orient) + *pos;
	return true;
}

namespace {

// The submeshes a light block has sections for: a static mesh's, or a
// character's skin submesh.
int light_submeshes(KMesh *mesh, const Submesh **out, int room)
{
	// This order fixes the layout of the light block, so sizing, lighting and drawing depend on
	// it. An effect gives none.
	int n = 0;
	if (mesh->kind == KMESH_STATIC && mesh->mesh) {
		for (int s = 0; s < mesh->mesh->submesh_count && n < room; s++)
			out[n++] = &mesh->mesh->submeshes[s];
	} else if (mesh->kind == KMESH_CHARACTER && mesh->character && mesh->character->skin_submesh) {
		out[n++] = mesh->character->skin_submesh;
	}
	return n;
}

// Rounded up to a multiple of 16, so that a 40-byte header would take 48 bytes and the colours
// start right after it.
constexpr int LIGHT_SECTION_HEADER = int((sizeof(KMeshLightSection) + 15) / 16 * 16);

int section_size(const Submesh &sub)
{
	int bytes = LIGHT_SECTION_HEADER;
	const MeshDetailList *d = sub.detail;
	// Three bytes of colour per vertex for up to three levels; a null level adds nothing. With a
	// 48-byte header, 100 vertices make 348 bytes, which the rounding below turns into 352.
	for (int l = 0; d && l < d->level_count && l < 3; l++)
		if (const MeshDetailLevel *lv = d->levels[l])
			for (int b = 0; b < lv->batch_count; b++)
				bytes += 3 * lv->batches[b].vertex_count;
	// The next section's header stays aligned.
	return (bytes + 15) / 16 * 16;
}

// The largest first self-illumination key of the material and of every other
// material of the submesh with the same base bitmap, stopping at 1.
float min_brightness(const Submesh &sub, int material)
{
	// A batch without a known material passes -1 and gets no minimum brightness.
	if (material < 0 || material >= sub.material_count)
		return 0.0f;
	const MeshMaterial &m = sub.materials[material];
	float best = 0.0f;
	for (int i = 0; i < sub.material_count && best < 1.0f; i++) {
		const MeshMaterial &o = sub.materials[i];
		// Materials sharing a bitmap count together, so the brightest of them sets the floor for
		// all.
		if (i != material && o.layers[0].bitmap != m.layers[0].bitmap)
			continue;
		if (o.self_illum.count > 0 && o.self_illum.keys && o.self_illum.keys[0] > best)
			best = o.self_illum.keys[0];
	}
	// The cap keeps the caller's product with 255 within a byte.
	return best > 1.0f ? 1.0f : best;
}

// Each submesh's section of the params' light block in turn.
struct LightBlockWalk {
	// Start of the next section, or null when the params carry no light block; the level colours
	// are then left as the caller set them.
	uint8_t *at;
	void apply(MeshRenderParams *p)
	{
		if (!at)
			return;
		const auto *h = reinterpret_cast<const KMeshLightSection *>(at);
		for (int l = 0; l < 3; l++)
			p->level_colors[l] = h->levels[l];
		// Sections vary in size, so the next one is found only by stepping over this one. apply
		// must therefore run once for each submesh in order, including those that are not drawn.
		at += h->size;
	}
};

} // namespace

void kmesh_render(KMesh *mesh, const Vector3 *pos, const Matrix3 *orient, const MeshRenderParams *params)
{
	kmesh_render_sub(mesh, -1, pos, orient, params);
}

namespace {

// The material list the instance's copies stand in for while it is drawn:
// the static mesh's first submesh, the character's skin, the effect's.
MeshMaterial **swapped_material_list(KMesh *mesh)
{
	// Null means nothing to swap: kmesh_get_materials has not yet made copies for this instance.
	// Otherwise the result points into the base data, which other instances may share, so the
	// caller must put the old list back.
	if (!mesh->copies_active || !mesh->copies)
		return nullptr;
	if (mesh->kind == KMESH_STATIC && mesh->mesh && mesh->mesh->submesh_count > 0)
		return &mesh->mesh->submeshes[0].materials;
	if (mesh->kind == KMESH_CHARACTER && mesh->character && mesh->character->skin_submesh)
		return &mesh->character->skin_submesh->materials;
	if (mesh->kind == KMESH_EFFECT && mesh->effect)
		return &mesh->effect->materials;
	return nullptr;
}

// Objects of an effect in drawing order: those with neither draw-order bit,
// then the ones with alpha textures, then the ones with the material option
// last; "sub.kfx" keeps its file order.
void render_effect(KMesh *mesh, const Vector3 *pos, const Matrix3 *orient)
{
	EffectMesh *fx = mesh->effect;
	EffectInstance *inst = mesh->effect_inst;
	// Lights are brought to the current frame and placement before any object is drawn.
	for (EffectLightInstance &light : inst->lights)
		EffectLight::update(&light, inst->frame, pos, orient);
	// The smaller count keeps the index valid both in the effect's list and in the instance's.
	const int objects = fx->object_count < int(inst->objects.size()) ? fx->object_count : int(inst->objects.size());
	if (cstr_compare_nocase(fx->name, "sub.kfx") == 0) {
		for (int i = 0; i < objects; i++)
			effect_render_sub(inst, i, pos, orient);
	} else {
		constexpr uint32_t LAST = EFFECT_OBJECT_ADDITIVE_PASS, MIDDLE = EFFECT_OBJECT_ALPHA_PASS;
		for (int pass = 0; pass < 3; pass++)
			for (int i = 0; i < objects; i++) {
				const uint32_t f = fx->objects[i].flags;
				// An object with both bits set goes into the last pass. Within a pass the file
				// order is kept.
				const int in_pass = (f & LAST) ? 2 : (f & MIDDLE) ? 1 : 0;
				if (in_pass == pass)
					effect_render_sub(inst, i, pos, orient);
			}
	}
	// Particle slots are numbered after the objects, emitter by emitter. With 5 objects and
	// emitters of 10 and 20 slots, the calls below use indices 5 to 34.
	int particles = 0;
	for (int e = 0; e < fx->emitter_count; e++)
		particles += fx->emitters[e].max_particles;
	for (int i = 0; i < particles; i++)
		effect_render_sub(inst, fx->object_count + i, pos, orient);
}

} // namespace

void kmesh_render_sub(KMesh *mesh, int s, const Vector3 *pos, const Matrix3 *orient,
		      const MeshRenderParams *params)
{
	if (!mesh || !pos || !orient)
		return;
	// A copy, so the override and level colours set below never reach the caller's params.
	MeshRenderParams p = params ? *params : MeshRenderParams();
	// Texture swaps: the copies stand in for the materials during the call, and
	// their base bitmaps for the level's textures.
	MeshMaterial **list = swapped_material_list(mesh);
	MeshMaterial *originals = list ? *list : nullptr;
	if (list)
		*list = mesh->copies;
	// The params point at this array, so it must live until the draw calls return. Materials past
	// the first 256 get no entry.
	int overrides[256];
	if (list && mesh->kind != KMESH_EFFECT) {
		const int n = mesh->copy_count < 256 ? mesh->copy_count : 256;
		for (int i = 0; i < n; i++)
			overrides[i] = mesh->copies[i].layers[0].bitmap;
		p.texture_override = overrides;
	}
	LightBlockWalk walk{p.light_block};
	if (mesh->kind == KMESH_STATIC && mesh->mesh) {
		for (int i = 0; i < mesh->mesh->submesh_count; i++) {
			// A fresh copy for each submesh, since apply writes into it. The walk advances before
			// the test of s, so drawing submesh 2 alone still reads the third section.
			MeshRenderParams q = p;
			walk.apply(&q);
			if (s < 0 || s == i)
				gr_render_mesh_static(mesh->mesh, i, *pos, *orient, &q);
		}
	} else if (mesh->kind == KMESH_CHARACTER && mesh->character && mesh->charinst) {
		walk.apply(&p);
		gr_render_mesh_character(mesh->character->skin, mesh->charinst, *pos, *orient, &p);
	} else if (mesh->kind == KMESH_EFFECT && mesh->effect_inst && mesh->effect) {
		// The index is passed on unchecked against the object count, since numbers past the
		// objects mean particle slots.
		if (s >= 0)
			effect_render_sub(mesh->effect_inst, s, pos, orient);
		else
			render_effect(mesh, pos, orient);
	}
	// The list belongs to the shared base data; left swapped, it would make other instances draw
	// with these copies and would dangle once this mesh is freed.
	if (list)
		*list = originals;
}

void *kmesh_get_object(KMesh *mesh, int index)
{
	if (!mesh)
		return nullptr;
	// What the pointer refers to depends on the kind: a Submesh, the BaseCharacter whatever the
	// index, or an EffectObject.
	if (mesh->kind == KMESH_STATIC && mesh->mesh)
		return index >= 0 && index < mesh->mesh->submesh_count ? &mesh->mesh->submeshes[index] : nullptr;
	if (mesh->kind == KMESH_CHARACTER)
		return mesh->character;
	if (mesh->kind == KMESH_EFFECT && mesh->effect)
		return index >= 0 && index < mesh->effect->object_count ? &mesh->effect->objects[index] : nullptr;
	return nullptr;
}

// The number of bytes kmesh_light needs for this mesh. Both use the same submesh list and section
// sizes, so the two must be changed together.
int kmesh_light_buffer_size(KMesh *mesh)
{
	if (!mesh)
		return 0;
	const Submesh *subs[64];
	const int n = light_submeshes(mesh, subs, 64);
	int bytes = 0;
	for (int i = 0; i < n; i++)
		bytes += section_size(*subs[i]);
	return bytes;
}

// Computes vertex colours for a mesh at this placement and returns the bytes used, 0 when an
// argument it needs is null. The block must hold kmesh_light_buffer_size bytes and be aligned for
// the section header. The headers store addresses inside the block, so it cannot be moved or
// copied elsewhere afterwards.
int kmesh_light(KMesh *mesh, Room *room, const Vector3 *pos, const Matrix3 *orient, uint8_t *block)
{
	if (!mesh || !block || !pos || !orient)
		return 0;
	const Submesh *subs[64];
	const int n = light_submeshes(mesh, subs, 64);
	uint8_t *at = block;
	const float scale = mesh_render_multiplayer ? 3.2f : 2.0f;
	for (int i = 0; i < n; i++) {
		const Submesh &sub = *subs[i];
		auto *h = reinterpret_cast<KMeshLightSection *>(at);
		h->size = section_size(sub);
		uint8_t *colours = at + LIGHT_SECTION_HEADER;
		const MeshDetailList *d = sub.detail;
		for (int l = 0; l < 3; l++)
			h->levels[l] = nullptr;
		// Moved on before the test for detail, so a submesh without any still takes up its section
		// and the walk while drawing stays in step.
		at += h->size;
		if (!d)
			continue;
		// The lights are gathered around the sphere in the world, so its local centre is turned
		// and moved by the placement first.
		const Vector3 centre = d->sphere_centre.unrotated(*orient) + *pos;
		light_gather_in_sphere(room, &centre, d->sphere_radius, false, true);
		// The gathered lights are transformed under this placement because the vertices below are
		// passed in untransformed, in the mesh's own space. The push must come before that
		// transform.
		gr_push_transform(*pos, *orient);
		light_transform_gathered();
		for (int l = 0; l < d->level_count && l < 3; l++) {
			const MeshDetailLevel *lv = d->levels[l];
			h->levels[l] = colours;
			if (!lv)
				continue;
			for (int b = 0; b < lv->batch_count; b++) {
				const MeshBatch &batch = lv->batches[b];
				const int tex = batch.texture;
				// A texture number outside the table gives -1, which min_brightness turns into a
				// floor of 0.
				const int material = tex >= 0 && tex < MESH_MAX_TEXTURES ? lv->texture_materials[tex] : -1;
				// A self-illumination of 0.4 gives 102, and any colour component below that is
				// raised to it.
				const float floor_level = min_brightness(sub, material) * 255.0f;
				// colours runs on through batches and levels without gaps: if level 0 has 200
				// vertices, level 1 starts 600 bytes after it. The order must match the count in
				// section_size.
				for (int v = 0; v < batch.vertex_count; v++, colours += 3) {
					light_calc_point_color(&colours[0], &colours[1], &colours[2], true, &batch.positions[v],
							       &batch.normals[v], scale);
					for (int c = 0; c < 3; c++)
						if (float(colours[c]) < floor_level)
							colours[c] = uint8_t(floor_level);
				}
			}
		}
		// Undoes the gathering and the pushed transform, so the next submesh starts from its own
		// lights and the transform stack stays balanced.
		light_clear_gathered();
		gr_pop_transform();
	}
	return int(at - block);
}
