/*
 * Creates, finds and deletes the game's objects and keeps the books on them: a slot table that
 * handles index, a ring of live objects in creation order, a ring of free slots, and counters for
 * signatures, uids and live records. Creation runs from obj_create through obj_alloc to
 * alloc_record, which takes the record from a pool or the heap, and then fills in pose, mesh,
 * physics and room. Deletion runs from obj_delete through the kind's own cleanup to obj_free,
 * which returns the record and then the slot. The slot table, both rings and the counters must
 * change together, so records should enter and leave only by these paths. Lookups, player tests,
 * hiding, handle changes and floor placement work on top of that state.
 */
#include "gamesrc/object/obj.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_pool.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/matrix.h"
#include "ksdk/os/console.h"
#include "ksdk/os/numeric.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

// Indexed by the low 16 bits of a handle; null marks a slot that holds no object.
Object *obj_slots[OBJ_MAX_SLOTS];

namespace {

// Lets obj_create set the system up on first use; after a shutdown the next creation does so
// again.
bool initialised = false;

// The all-objects list: circular through next and prev around a sentinel that
// is never a real object.
Object list_head;

// The free-slot list: one node per slot plus a sentinel (index OBJ_MAX_SLOTS),
// doubly linked. Creation takes the first node, a freed slot goes to the end,
// so a slot is reused as late as possible.
constexpr int FREE_SENTINEL = OBJ_MAX_SLOTS;
// Indexed by slot number. A slot in use has both links pointing at itself.
int free_next[OBJ_MAX_SLOTS + 1];
int free_prev[OBJ_MAX_SLOTS + 1];

// Goes from 29998 back to 1, so no handle carries signature 0. The largest handle, 1023 + 29998 *
// 65536 = 1965949951, still fits a signed 32-bit int.
int signature = 1;
int next_uid = OBJ_FIRST_RUNTIME_UID;
int live_count = 0;
int peak_count = 0;
int type_counts[OBJ_NUM_TYPES];

// Self-links mark the node as out of the ring, and make a second unlink of the same slot change
// nothing.
void free_list_unlink(int slot)
{
	free_next[free_prev[slot]] = free_next[slot];
	free_prev[free_next[slot]] = free_prev[slot];
	free_next[slot] = free_prev[slot] = slot;
}

// The slot must be out of the ring already: its old neighbours are not patched here, so appending
// it twice would corrupt the order.
void free_list_append(int slot)
{
	const int tail = free_prev[FREE_SENTINEL];
	free_next[tail] = slot;
	free_prev[slot] = tail;
	free_next[slot] = FREE_SENTINEL;
	free_prev[FREE_SENTINEL] = slot;
}

// Both sentinels must point at themselves before the first append, which reads the tail through
// them. Records still linked are dropped from the list, not freed.
void list_reset()
{
	list_head.next = list_head.prev = &list_head;
	free_next[FREE_SENTINEL] = free_prev[FREE_SENTINEL] = FREE_SENTINEL;
	for (int i = 0; i < OBJ_MAX_SLOTS; i++)
		free_list_append(i);
}

// Inserting before the sentinel keeps the list in creation order, which decides which object the
// uid and name lookups find first.
void list_append(Object *obj)
{
	obj->prev = list_head.prev;
	obj->next = &list_head;
	list_head.prev->next = obj;
	list_head.prev = obj;
}

// The object must be linked. The sentinel stands in for a missing neighbour, so there are no end
// cases, but a loop that deletes as it goes has to read next beforehand.
void list_unlink(Object *obj)
{
	obj->prev->next = obj->next;
	obj->next->prev = obj->prev;
	obj->next = obj->prev = nullptr;
}

// The pools and the heap kinds hand their records out through here.
Object *alloc_record(int type, int event_type)
{
	// The pooled kinds check for room before alloc, so a full pool refuses the creation with null.
	switch (type) {
	case OBJ_TYPE_ENTITY:
		return new Entity;
	case OBJ_TYPE_ITEM: {
		auto &pool = obj_pool_items();
		return pool.in_use_count < pool.capacity ? pool.alloc() : nullptr;
	}
	case OBJ_TYPE_WEAPON: {
		auto &pool = obj_pool_weapons();
		return pool.in_use_count < pool.capacity ? pool.alloc() : nullptr;
	}
	case OBJ_TYPE_DEBRIS: {
		auto &pool = obj_pool_debris();
		return pool.in_use_count < pool.capacity ? pool.alloc() : nullptr;
	}
	case OBJ_TYPE_CLUTTER:
		return new Clutter;
	case OBJ_TYPE_TRIGGER:
		return new Trigger;
	case OBJ_TYPE_EVENT:
		return event_create(event_type);
	case OBJ_TYPE_CORPSE: {
		auto &pool = obj_pool_corpses();
		return pool.in_use_count < pool.capacity ? pool.alloc() : nullptr;
	}
	case OBJ_TYPE_MOVER:
		return new Mover;
	case OBJ_TYPE_MOVER_BRUSH:
		return new MoverBrush;
	case OBJ_TYPE_GLARE:
		return new Glare;
	default:
		return nullptr;
	}
}

// Heap records are destroyed as what they are, so every member of the kind's
// record is released, not only the common part.
void free_record(Object *obj)
{
	// Object has no virtual destructor, so the type word alone decides how the record is
	// destroyed. It must still be intact when this runs.
	switch (obj->type) {
	case OBJ_TYPE_ENTITY:
		delete static_cast<Entity *>(obj);
		break;
	case OBJ_TYPE_ITEM:
		obj_pool_items().free(static_cast<Item *>(obj));
		break;
	case OBJ_TYPE_WEAPON:
		obj_pool_weapons().free(static_cast<Weapon *>(obj));
		break;
	case OBJ_TYPE_DEBRIS:
		obj_pool_debris().free(static_cast<Debris *>(obj));
		break;
	case OBJ_TYPE_CLUTTER:
		delete static_cast<Clutter *>(obj);
		break;
	case OBJ_TYPE_TRIGGER:
		delete static_cast<Trigger *>(obj);
		break;
	case OBJ_TYPE_EVENT:
		event_destroy(static_cast<Event *>(obj));
		break;
	case OBJ_TYPE_CORPSE:
		obj_pool_corpses().free(static_cast<Corpse *>(obj));
		break;
	case OBJ_TYPE_MOVER:
		delete static_cast<Mover *>(obj);
		break;
	case OBJ_TYPE_MOVER_BRUSH:
		delete static_cast<MoverBrush *>(obj);
		break;
	case OBJ_TYPE_GLARE:
		delete static_cast<Glare *>(obj);
		break;
	default:
		break;
	}
}

// The kind's cleanup before the common part goes. It runs while the record still has its handle,
// mesh, physics and emitters; the memory itself is given back later by free_record.
void run_type_delete(Object *obj)
{
	switch (obj->type) {
	case OBJ_TYPE_ENTITY:
		entity_delete(static_cast<Entity *>(obj));
		break;
	case OBJ_TYPE_ITEM:
		item_delete(static_cast<Item *>(obj));
		break;
	case OBJ_TYPE_WEAPON:
		weapon_delete(static_cast<Weapon *>(obj));
		break;
	case OBJ_TYPE_DEBRIS:
		debris_delete(static_cast<Debris *>(obj));
		break;
	case OBJ_TYPE_CLUTTER:
		clutter_delete(static_cast<Clutter *>(obj));
		break;
	case OBJ_TYPE_TRIGGER:
		trigger_delete(static_cast<Trigger *>(obj));
		break;
	case OBJ_TYPE_EVENT:
		event_delete(static_cast<Event *>(obj));
		break;
	case OBJ_TYPE_CORPSE:
		corpse_delete(static_cast<Corpse *>(obj));
		break;
	case OBJ_TYPE_MOVER:
		mover_delete(static_cast<Mover *>(obj));
		break;
	case OBJ_TYPE_MOVER_BRUSH:
		mover_brush_delete(static_cast<MoverBrush *>(obj));
		break;
	case OBJ_TYPE_GLARE:
		glare_delete(static_cast<Glare *>(obj));
		break;
	default:
		console_fatal_error("obj", __LINE__, "Unhandled object type in obj_delete");
	}
}

// Types that may be made where no room holds their position.
bool may_be_outside(int type)
{
	return type == OBJ_TYPE_EVENT || type == OBJ_TYPE_MOVER || (type == OBJ_TYPE_ENTITY && multi_is_active());
}

Entity *local_player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

} // namespace

void obj_system_init()
{
	if (initialised)
		return;
	for (Object *&slot : obj_slots)
		slot = nullptr;
	list_reset();
	signature = 1;
	live_count = 0;
	for (int &n : type_counts)
		n = 0;
	obj_pairs_init();
	initialised = true;
}

void obj_system_shutdown()
{
	if (!initialised)
		return;
	// Walks the table and not the list: deleting an object only empties its slot, so the loop
	// never follows a link out of a freed record.
	for (Object *obj : obj_slots) {
		if (obj)
			obj_delete(obj);
	}
	initialised = false;
}

void obj_delete_all_but_persistent()
{
	for (Object *obj : obj_slots) {
		if (obj && !(obj->flags & OF_PERSISTENT))
			obj_delete(obj);
	}
	// Surviving objects are not counted into the peak at once; the next obj_alloc lifts it. With 3
	// survivors it reads 0 here and 4 after the next creation.
	peak_count = 0;
	next_uid = OBJ_FIRST_RUNTIME_UID;
}

void obj_level_unload()
{
	if (!initialised)
		return;
	const bool to_menu = gamestate_current() == GS_END_LEVEL;
	Object *obj = list_head.next;
	while (obj != &list_head) {
		// Read first, because obj_delete clears the links and gives the record back.
		Object *next = obj->next;
		// An object already marked keeps its record here and loses only its mesh; the object pass
		// does the deletion.
		if (!to_menu && (obj->flags & (OF_PERSISTENT | OF_DELETE))) {
			obj_release_mesh(obj);
			// Cleared so that a later obj_delete does not release the same mesh again.
			obj->mesh = nullptr;
			if (obj->type == OBJ_TYPE_ENTITY)
				entity_free_effect_meshes(static_cast<Entity *>(obj));
		} else {
			obj_delete(obj);
		}
		obj = next;
	}
}

Object *obj_alloc(int type, int event_type)
{
	Object *obj = alloc_record(type, event_type);
	if (!obj)
		return nullptr;
	// A reused pool record still holds its last owner's values, so these pointers are cleared
	// before anything can follow them.
	obj->emitters = nullptr;
	obj->static_light = nullptr;
	// This copies whatever position the record holds; obj_create calls it again once the real one
	// is in.
	obj_set_room(obj, nullptr);
	// The type goes in at once: freeing the record reads it.
	obj->type = uint32_t(type);
	type_counts[type]++;
	if (++live_count > peak_count)
		peak_count = live_count;
	// The record is now listed and counted but has no slot. The caller must store it in obj_slots,
	// because obj_free finds records by slot.
	list_append(obj);
	return obj;
}

// An empty slot is ignored. Unlinking and the type count both read the record, so they come before
// free_record.
void obj_free(int slot)
{
	Object *obj = obj_slots[slot];
	if (!obj)
		return;
	list_unlink(obj);
	live_count--;
	if (obj->type < uint32_t(OBJ_NUM_TYPES))
		type_counts[obj->type]--;
	free_record(obj);
	obj_slots[slot] = nullptr;
	free_list_append(slot);
}

Object *obj_create(int type, int event_type, int parent_handle, ObjCreateInfo *info, uint32_t flags, Room *room)
{
	if (!initialised)
		obj_system_init();
	GSolid *solid = level_globals.solid;
	// Without a level solid no room is looked for, and the object is made with the room it was
	// given, even null.
	if (solid && !room) {
		room = gsolid_find_room(solid, nullptr, info->pos, info->pos);
		if (!room && !may_be_outside(type))
			return nullptr;
	}
	// Only looked at here and taken out after obj_alloc succeeds, so a refused record leaves the
	// free list as it was.
	const int slot = free_next[FREE_SENTINEL];
	if (slot == FREE_SENTINEL)
		return nullptr;
	Object *obj = obj_alloc(type, event_type);
	if (!obj)
		return nullptr;
	obj_slots[slot] = obj;
	free_list_unlink(slot);

	// Slot 5 with signature 3 gives 5 + 196608 = 196613; masking with 0xFFFF gives back 5.
	obj->handle = slot + signature * 65536;
	if (++signature > OBJ_MAX_SIGNATURE)
		signature = 1;
	obj->name = "";
	// Counts down from the top of the int range: 2147483647, then 2147483646, and so on. A creator
	// that has a uid of its own overwrites this one.
	obj->uid = next_uid--;

	obj->type = uint32_t(type);
	obj->parent_handle = parent_handle;
	obj->material = info->material;
	obj->life = 100.0f;
	obj->pos = obj->last_pos = obj->create_pos = info->pos;
	obj->orient = obj->create_orient = info->orient;
	obj->killer_id = 255;
	obj->net_history = nullptr;
	obj->server_handle = -1;
	// Must come before the mesh is loaded, since obj_load_mesh sets root_bone for a character.
	obj->root_bone = obj->host_handle = obj->host_prop = -1;
	obj->armor = 0.0f;

	// Assigned whole, so no bit of a reused record survives. obj_release_mesh and obj_unhide
	// depend on these bits later.
	obj->flags = flags;
	if (flags & OF_HIDDEN)
		obj->flags |= OF_PAIRS_DEFERRED;
	obj->flags |= OF_NEW | OF_MOVED;

	// Team and attitude are copied once; later changes to the parent do not reach the child.
	if (const Object *parent = obj_from_handle(parent_handle)) {
		obj->team = parent->team;
		obj->friendliness = parent->friendliness;
	} else {
		obj->team = 0;
		obj->friendliness = 1;
	}

	if (info->mesh_name) {
		if (!obj_load_mesh(obj, info->mesh_name, info->mesh_kind)) {
			// obj_free and not obj_delete: the kind's fields and the physics are not set up yet,
			// so their cleanup must not run. The uid and signature stay used up.
			obj_free(slot);
			return nullptr;
		}
		// Spheres supplied by the caller take precedence over the mesh's prop points.
		if (info->spheres.count == 0) {
			const int n = kmesh_get_num_prop_points_pub(obj->mesh);
			for (int i = 0; i < n; i++) {
				CollisionSphere s;
				kmesh_get_prop_point_pub(obj->mesh, i, &s.centre, &s.radius);
				s.spring_constant = -1.0f;
				s.spring_length = 0.0f;
				// A lone sphere is moved to the object's origin, whatever its prop point says; two
				// or more keep their offsets.
				if (n == 1)
					s.centre = {0.0f, 0.0f, 0.0f};
				info->spheres.push(s);
			}
		}
	} else {
		obj->mesh = nullptr;
		obj->radius = info->radius > 0.0f ? info->radius : 1.0f;
	}
	// Only a negative radius takes the object's own. With no mesh and -1 given, the object gets 1
	// and so does the physics; a 0 is passed on unchanged.
	if (info->radius < 0.0f)
		info->radius = obj->radius;
	// Has to precede physics_init, which takes its flags from info.
	if (flags & OF_NO_OBJECT_COLLIDE)
		info->physics_flags &= ~PF_COLLIDE_OBJECTS;

	physics_init(&obj->physics, info);
	// Now that pos is set, this records the position that belongs to the room.
	obj_set_room(obj, room);
	// The five kinds named here are left without OF_PHYSICS, so obj_physics_active is false for
	// them.
	if (type != OBJ_TYPE_TRIGGER && type != OBJ_TYPE_EVENT && type != OBJ_TYPE_MOVER &&
	    type != OBJ_TYPE_MOVER_BRUSH && type != OBJ_TYPE_GLARE)
		obj->flags |= OF_PHYSICS;
	return obj;
}

// Order matters: pairs and the kind's cleanup still need a whole record, then physics, mesh and
// emitters go, and obj_free comes last. The pointer is dead on return, and a handle to the object
// no longer finds it in the table.
void obj_delete(Object *obj)
{
	obj_remove_pairs(obj);
	run_type_delete(obj);
	physics_free(&obj->physics);
	obj_release_mesh(obj);
	obj->mesh = nullptr;
	ParticleEmitter *e = obj->emitters;
	while (e) {
		// The link has to be saved, since the emitter is gone after emitter_delete.
		ParticleEmitter *next = e->next;
		emitter_delete(e);
		e = next;
	}
	obj->emitters = nullptr;
	obj->name = "";
	obj_free(obj->handle & 0xFFFF);
}

KMesh *obj_load_mesh(Object *obj, const char *filename, int kind)
{
	// The name without its extension, however long the name is.
	std::string base = filename;
	// Cuts at the last dot only: "a.b.c" becomes "a.b". Only the character loader gets the
	// shortened name.
	const size_t dot = base.rfind('.');
	if (dot != std::string::npos)
		base.resize(dot);

	KMesh *mesh = nullptr;
	if (kind == OBJ_MESH_STATIC)
		mesh = kmesh_create_static(filename, 1);
	else if (kind == OBJ_MESH_CHARACTER)
		mesh = kmesh_create_character(base.c_str());
	else if (kind == OBJ_MESH_EFFECT)
		mesh = kmesh_create_effect(filename);
	// Stored even when null, so a failed load leaves no stale pointer. A mesh the object had
	// before is not released here; that is up to the caller.
	obj->mesh = mesh;
	if (!mesh)
		return nullptr;

	Vector3 centre;
	float r;
	kmesh_get_bounding_sphere_pub(mesh, &centre, &r);
	// The mesh's sphere may be off centre, while the object's radius is measured from its origin.
	// A sphere of radius 2 centred 1.5 away needs 3.5.
	obj->radius = r + centre.length();
	if (kind == OBJ_MESH_EFFECT)
		kmesh_set_anim_weight_pub(mesh, 0, 1.0f);
	obj->root_bone = kind == OBJ_MESH_CHARACTER ? kmesh_get_root_bone(mesh) : -1;
	return mesh;
}

// Leaves obj->mesh as it is, so a caller that keeps the object must null it.
void obj_release_mesh(Object *obj)
{
	if (obj->mesh && !(obj->flags & OF_MESH_NOT_OWNED))
		kmesh_free(obj->mesh);
}

int obj_mesh_kind_by_name(const char *word)
{
	if (!word)
		return 0;
	if (cstr_compare_nocase(word, "character") == 0)
		return OBJ_MESH_CHARACTER;
	if (cstr_compare_nocase(word, "static") == 0)
		return OBJ_MESH_STATIC;
	if (cstr_compare_nocase(word, "anim") == 0)
		return OBJ_MESH_EFFECT;
	return 0;
}

Object *obj_find_by_uid(int uid)
{
	// The sentinel's links are null until the first obj_system_init; a lookup before that finds
	// nothing.
	if (uid == -1 || !list_head.next)
		return nullptr;
	for (Object *obj = list_head.next; obj != &list_head; obj = obj->next) {
		if (obj->uid != uid)
			continue;
		// A local player's body waiting for deletion must not hide a live one further down the
		// list.
		if (uid == OBJ_UID_LOCAL_PLAYER && (obj->flags & OF_DELETE))
			continue;
		return obj;
	}
	return nullptr;
}

int obj_handle_to_uid(int handle)
{
	const Object *obj = obj_from_handle(handle);
	return obj ? obj->uid : -1;
}

int obj_next_uid()
{
	return next_uid--;
}

bool obj_uid_is_runtime(int uid)
{
	// The counter holds the next uid to give, hence the strict comparison. After two handouts it
	// stands at 2147483645, and 2147483646 and 2147483647 pass; before the first, nothing does.
	return uid > next_uid && uid <= OBJ_FIRST_RUNTIME_UID;
}

Object *obj_find_by_name(const char *name)
{
	if (!list_head.next)
		return nullptr;
	for (Object *obj = list_head.next; obj != &list_head; obj = obj->next) {
		// Objects marked for deletion match too, and an empty name finds the first unnamed object.
		if (cstr_compare_nocase(obj->name.c_str(), name) == 0)
			return obj;
	}
	return nullptr;
}

int obj_get_handle(const Object *obj)
{
	return obj ? obj->handle : -1;
}

Object *obj_first()
{
	return list_head.next && list_head.next != &list_head ? list_head.next : nullptr;
}

// The object must still be linked, so a loop that may delete it has to fetch the successor first.
Object *obj_next(const Object *obj)
{
	return obj->next != &list_head ? obj->next : nullptr;
}

int obj_live_count()
{
	return live_count;
}

int obj_type_count(int type)
{
	return type >= 0 && type < OBJ_NUM_TYPES ? type_counts[type] : 0;
}

int obj_peak_count()
{
	return peak_count;
}

int obj_current_signature()
{
	return signature;
}

int obj_free_slot_order(int *out, int max)
{
	int n = 0;
	if (!initialised)
		return 0;
	for (int s = free_next[FREE_SENTINEL]; s != FREE_SENTINEL && n < max; s = free_next[s])
		out[n++] = s;
	return n;
}

bool obj_is_entity(const Object *obj)
{
	return obj && obj->type == OBJ_TYPE_ENTITY;
}

bool obj_is_player(const Object *obj)
{
	return obj && (obj->flags & OF_PLAYER);
}

bool obj_handle_is_player(int handle)
{
	return obj_is_player(obj_from_handle(handle));
}

bool obj_is_local_player_entity(const Object *obj)
{
	return obj && obj == local_player_entity();
}

Player *obj_get_local_player(const Object *obj)
{
	if (!obj)
		return nullptr;
	// A player owns the object when it is the player's entity or the host that entity is attached
	// to. A player without a live entity owns nothing.
	auto owns = [obj](const Player *p) {
		const Entity *e = p ? entity_from_handle(p->entity_handle) : nullptr;
		return e && (e == obj || e->host_handle == obj->handle);
	};
	// The local player first (a player set as the local one is local even
	// before it joins the table), then the split-screen players.
	if (owns(player_local))
		return player_local;
	for (int i = 0; i < player_local_count; i++)
		if (owns(player_local_table[i]))
			return player_local_table[i];
	return nullptr;
}

bool obj_is_local_player_or_vehicle(const Object *obj)
{
	return obj_get_local_player(obj) != nullptr;
}

bool obj_is_player_or_vehicle(const Object *obj)
{
	if (!obj)
		return false;
	if (obj->flags & OF_PLAYER)
		return true;
	// Any player's body riding it: on a server the riders include the
	// remote players.
	Player *p = player_list;
	// With no player list only the local player's entity can be the rider.
	if (!p) {
		const Entity *e = local_player_entity();
		return e && e->host_handle == obj->handle;
	}
	do {
		const Object *e = obj_from_handle(p->entity_handle);
		if (e && e->host_handle == obj->handle)
			return true;
		// The list is circular, so coming back to its head ends the walk; a null link ends it as
		// well.
		p = p->next;
	} while (p && p != player_list);
	return false;
}

bool obj_physics_active(const Object *obj)
{
	return obj && (obj->flags & OF_PHYSICS);
}

int obj_get_use_type(const Object *obj)
{
	if (!obj)
		return 0;
	switch (obj->type) {
	case OBJ_TYPE_ENTITY: {
		const Entity *e = static_cast<const Entity *>(obj);
		// An entity with no class info cannot be used.
		return e->info ? e->info->use : 0;
	}
	case OBJ_TYPE_CLUTTER:
		return clutter_get_use_type(static_cast<const Clutter *>(obj));
	case OBJ_TYPE_WEAPON:
		return 8;
	case OBJ_TYPE_TRIGGER:
		return 7;
	default:
		return 0;
	}
}

void obj_set_friendliness(Object *obj, int friendliness)
{
	obj->friendliness = friendliness;
	// A target chosen under the old attitude may no longer be a valid one.
	if (obj->type == OBJ_TYPE_ENTITY)
		ai_forget_target(&static_cast<Entity *>(obj)->ai);
}

void obj_debug_name(const Object *obj, String *out)
{
	*out = format_debug_text("%t (%d)", obj->name, obj->uid);
}

void obj_clear_flags(Object *obj, uint32_t bits)
{
	obj->flags &= ~bits;
}

bool obj_flag_0x80(const Object *obj)
{
	return (obj->flags & 0x80) != 0;
}

Object *obj_flag_for_deletion(Object *obj)
{
	// The object keeps its slot and list place until then, so handle and name lookups still find
	// it.
	if (obj)
		obj->flags |= OF_DELETE;
	return obj;
}

namespace {

// What an entity hides or shows with itself: its emitters, glares, ambient
// sound and the clutter it carries.
void entity_show_parts(Entity *e, bool shown)
{
	for (ParticleEmitter *em = e->emitters; em; em = em->next)
		shown ? emitter_turn_on(em) : emitter_turn_off(em);
	for (int i = 0; i < e->glares.count; i++)
		static_cast<Glare *>(e->glares.data[i])->on = shown;
	// The sound emitter is kept and only silenced, so showing the entity again needs no new one.
	if (e->fly_sound_emitter >= 0)
		snd_emitter_set_volume(e->fly_sound_emitter, shown ? 1.0f : 0.0f);
	// A handle whose clutter has gone gives null and is skipped.
	for (int handle : e->attached_clutter)
		if (Object *c = obj_from_handle(handle))
			shown ? obj_unhide(c) : obj_hide(c);
}

} // namespace

void obj_hide(Object *obj)
{
	obj->flags |= OF_HIDDEN;
	if (obj->type != OBJ_TYPE_ENTITY)
		return;
	Entity *e = static_cast<Entity *>(obj);
	entity_show_parts(e, false);
	// Below zero means no weapon is in hand, so there is nothing to stop.
	if (e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
	if (e->burn)
		fire_release(static_cast<BurnRecord *>(e->burn), false);
}

void obj_unhide(Object *obj)
{
	obj->flags &= ~OF_HIDDEN;
	if (obj->type == OBJ_TYPE_ENTITY) {
		Entity *e = static_cast<Entity *>(obj);
		entity_show_parts(e, true);
		entity_delay_idle(e);
	}
	if (obj->mesh && kmesh_get_kind(obj->mesh) == OBJ_MESH_EFFECT)
		kmesh_set_anim_weight_pub(obj->mesh, 0, 1.0f);
	// An object created hidden makes its collision pairs when it first shows.
	if (obj->flags & OF_PAIRS_DEFERRED) {
		// Cleared before the pairs are made, so hiding and showing the object again does not make
		// them twice.
		obj->flags &= ~OF_PAIRS_DEFERRED;
		obj_add_pairs(obj);
	}
}

void obj_detach(Object *obj)
{
	obj->host_handle = -1;
	// The pose is left alone; the flag reports the object as moved although its position is the
	// same.
	obj->flags |= OF_MOVED;
}

bool obj_set_handle(Object *obj, int handle)
{
	const int to = handle & 0xFFFF;
	const int from = obj->handle & 0xFFFF;
	// The object's own slot is allowed, which changes just the signature. A handle of -1 masks to
	// 65535 and is refused by the range test.
	if (to >= OBJ_MAX_SLOTS || (obj_slots[to] && obj_slots[to] != obj))
		return false;
	if (to != from) {
		// The old slot joins the end of the free ring, while the new one is taken from wherever it
		// stands in it. Until this is done obj_create could hand the target slot to another
		// object.
		obj_slots[from] = nullptr;
		free_list_append(from);
		free_list_unlink(to);
		obj_slots[to] = obj;
	}
	obj->handle = handle;
	// Attached emitters name their host by handle.
	for (ParticleEmitter *e = obj->emitters; e; e = e->next)
		e->host_handle = handle;
	return true;
}

// Set obj->pos first: the position is noted as the one this room was found for.
void obj_set_room(Object *obj, Room *room)
{
	obj->room = room;
	obj->room_pos = obj->pos;
}

bool obj_drop_to_floor(Object *obj)
{
	// From a little above (a spawn point may sit just inside the floor) to 2 below.
	const Vector3 start = obj->pos + Vector3{0.0f, 0.25f, 0.0f};
	const Vector3 end = obj->pos - Vector3{0.0f, 2.0f, 0.0f};
	CollideHit hit;
	// 1 stands for the full path, meaning no contact yet.
	hit.fraction = 1.0f;
	if (!collide_spheres(start, end, &obj->physics, &hit))
		return false;
	// The path is 2.25 long. A hit at fraction 0.4 lies 0.9 below the start, so the object ends at
	// 0.25 - 0.9 + 0.05 = 0.6 below where it was.
	const Vector3 at = start + (end - start) * hit.fraction + Vector3{0.0f, 0.05f, 0.0f};
	// Goes through obj_set_position so that the room is found anew for the new place.
	obj_set_position(obj, &at);
	return true;
}

void obj_parse_use(TableParser &tp, int *use_type, float *use_radius)
{
	// Index = use type; the unnamed 7 and 8 never match.
	static const char *const names[] = {"", "vehicle", "switch", "command", "turret", "monitor",
					    "medic", nullptr, nullptr, "ai response", "play_sound"};
	if (!parse_optional_string(tp, "$Use:"))
		return;
	char word[PARSE_NAME_SIZE];
	parse_read_delimited_string(tp, word, sizeof word, '"', '"');
	*use_type = 0;
	for (int i = 1; i < 11; i++) {
		// The null test keeps the unnamed entries out of the comparison. "turret" matches at index
		// 4, which is USE_TYPE_TURRET; a word that matches nothing leaves the radius unwritten and
		// "+radius:" unread.
		if (names[i] && cstr_compare_nocase(word, names[i]) == 0) {
			*use_type = i;
			parse_required_string(tp, "+radius:");
			*use_radius = parse_read_float(tp);
			return;
		}
	}
}

