/*
 * Keeps the list of object pairs that may collide and runs the fitting collision test on each.
 * Adding an object checks it against the whole object list through obj_pair_check, which refuses
 * the pair or picks a kind, the bits that select the test; an accepted pair takes a node from a
 * fixed pool. obj_process_pairs then walks the active list, drops pairs whose shot can no longer
 * reach, and tests the rest. obj_pairs_init has to run first, because until then the pool is empty
 * and nothing can be added. Nodes hold plain object pointers, so an object's pairs must be removed
 * before the object goes away.
 */
#include "gamesrc/object/obj_pair.h"

#include "gamesrc/ai/ai.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/kstring.h"

namespace {

struct PtrList {
	ObjPair *head = nullptr;
	int count = 0;
};

// After obj_pairs_init each node is on exactly one of the two lists, so the two counts add up to
// OBJ_PAIRS_MAX.
ObjPair nodes[OBJ_PAIRS_MAX];
PtrList free_list;
PtrList active_list;

// The reach planes of each straight-flying weapon, by handle slot. Each weapon
// keeps its own: with one shared set, a second shot's pairs would recompute it
// and the first shot's reach tests would drop the pairs of its real targets.
struct ReachPlanes {
	// The full handle is kept, not just the slot, so planes left by an earlier object in the same
	// slot are not taken for the new one's. -1 means no planes.
	int handle = -1;
	Plane planes[4];
};
ReachPlanes reach_planes[OBJ_MAX_SLOTS];

bool is_type(const Object *o, int type)
{
	return o->type == uint32_t(type);
}

const WeaponInfo *weapon_type_of(const Object *o)
{
	return is_type(o, OBJ_TYPE_WEAPON) ? static_cast<const Weapon *>(o)->info : nullptr;
}

bool is_undeviating(const Object *o)
{
	// The velocity test also protects compute_reach_planes, which divides by it.
	const WeaponInfo *w = weapon_type_of(o);
	return w && (w->flags2 & WEAPON_FLAG2_UNDEVIATING) && w->velocity > 0.0f;
}

bool is_remote_charge(const Object *o)
{
	const WeaponInfo *w = weapon_type_of(o);
	return w && (w->flags & WEAPON_FLAG_REMOTE_CHARGE);
}

bool is_vehicle(const Object *o)
{
	return is_type(o, OBJ_TYPE_ENTITY) && entity_is_vehicle(static_cast<const Entity *>(o));
}

bool fired_by_player(const Object *w)
{
	return obj_handle_is_player(w->parent_handle);
}

// Call only for a weapon that passes is_undeviating. The four planes pass through the weapon and
// lean outward, forming a pyramid that opens along its flight by 10 units sideways per second of
// travel. At velocity 100, k is 0.1, so a point 50 units ahead (half a second away) may lie about
// 5 units to the side, plus the radii.
void compute_reach_planes(const Object *w)
{
	ReachPlanes &r = reach_planes[w->handle & 0xFFFF];
	r.handle = w->handle;
	const PhysicsInfo &p = w->physics;
	const float k = 10.0f / weapon_type_of(w)->velocity;
	const Vector3 ahead = p.orient.fvec * k;
	const Vector3 normals[4] = {p.orient.rvec + ahead, -p.orient.rvec + ahead, p.orient.uvec + ahead,
				    -p.orient.uvec + ahead};
	for (int i = 0; i < 4; i++)
		r.planes[i].set(normals[i].normalized(), p.pos);
}

// Whether weapon w can still reach o. With the friendliness rule an unfriendly
// shooter's shot passes unfriendly entities other than its target.
bool can_reach(const Object *w, const Object *o, bool friendliness)
{
	const PhysicsInfo &wp = w->physics;
	// Measured to the centre of o: once that is behind the weapon the answer is no, however large
	// o is.
	if ((o->physics.pos - wp.pos).dot(wp.orient.fvec) < 0.0f)
		return false;
	if (friendliness && o->friendliness == 0 && is_type(o, OBJ_TYPE_ENTITY)) {
		const Entity *shooter = entity_from_handle(w->parent_handle);
		if (shooter && shooter->friendliness == 0 && shooter->ai.target != o->handle)
			return false;
	}
	if (is_undeviating(w)) {
		const ReachPlanes &r = reach_planes[w->handle & 0xFFFF];
		// A weapon whose planes were never made (its pairs came another way)
		// is judged by the direction test alone.
		if (r.handle == w->handle) {
			// Both radii are allowed for, so an object whose centre is outside a plane but whose
			// edge still crosses it is kept.
			const float slack = o->physics.radius + wp.radius;
			for (const Plane &plane : r.planes)
				if (plane.distance(o->physics.pos) < -slack)
					return false;
		}
	}
	return true;
}

// Mesh bit that tests the object in slot a (when first is true) or b against
// the other's mesh.
int mesh_bit_testing(bool tested_is_a)
{
	return tested_is_a ? PAIR_MESH_OF_B : PAIR_MESH_OF_A;
}

// Returns true because obj_pair_check answers true for a pair that is not wanted; accept returns
// false for the same reason.
bool refuse(int *kind)
{
	*kind = 0;
	return true;
}

bool accept(int *kind, int k)
{
	*kind = k;
	return false;
}

bool check_entities(Entity *a, Entity *b, int *kind)
{
	const bool a_player = a->flags & OF_PLAYER, b_player = b->flags & OF_PLAYER;
	// If both are players, a is treated as the player and b as the other entity.
	if (a_player || b_player) {
		Entity *p = a_player ? a : b;
		Entity *e = a_player ? b : a;
		const bool p_is_a = p == a;
		if (e->flags & OF_NO_PLAYER_COLLIDE)
			return refuse(kind);
		// Size relative to the player picks the test. With a player radius of 0.6, an entity above
		// 1.2 is tested by its mesh, one of 0.3 or less is ignored, and those between push.
		if (entity_is_vehicle(e) || e->physics.radius > 2.0f * p->physics.radius) {
			if (e->info && cstr_compare_nocase(e->info->name.c_str(), "Sea_Creature") == 0)
				return accept(kind, 0);
			return accept(kind, mesh_bit_testing(p_is_a));
		}
		if (e->physics.radius <= 0.5f * p->physics.radius)
			return refuse(kind);
		return accept(kind, PAIR_PUSH);
	}
	if (entity_is_vehicle(a) || entity_is_vehicle(b))
		return accept(kind, 0);
	const bool a_melee = ai_uses_melee_weapon(&a->ai), b_melee = ai_uses_melee_weapon(&b->ai);
	// A melee user pairs only with another melee user; a mixed pair is refused here before the
	// size rule below is looked at.
	if (a_melee)
		return b_melee ? accept(kind, 0) : refuse(kind);
	if (b_melee)
		return refuse(kind);
	if ((a->physics.flags & 0x40) && (b->physics.flags & 0x40) &&
	    (a->physics.radius >= 2.0f || b->physics.radius >= 2.0f))
		return accept(kind, 0);
	return refuse(kind);
}

// e is an entity, o anything; e_is_a tells which slot e is in.
bool check_entity_with(Entity *e, Object *o, bool e_is_a, int *kind)
{
	const bool player = e->flags & OF_PLAYER;
	const float r = o->physics.radius;
	switch (o->type) {
	case OBJ_TYPE_ITEM:
		if (multi_is_active() || multi_splitscreen_active() || multi_splitscreen_pending())
			return entity_is_dying(e) ? refuse(kind) : accept(kind, 0);
		return player ? accept(kind, 0) : refuse(kind);
	case OBJ_TYPE_WEAPON: {
		// The shooter never pairs with its own shot, and an entity in a vehicle is not hit
		// directly.
		if (entity_in_vehicle(e) || o->parent_handle == e->handle || !can_reach(o, e, true))
			return refuse(kind);
		int k = is_undeviating(o) ? PAIR_UNDEVIATING : 0;
		// Only a player's shots are tested against the entity's mesh; other shots get the plain
		// object test.
		if (fired_by_player(o))
			k |= mesh_bit_testing(!e_is_a);
		return accept(kind, k);
	}
	case OBJ_TYPE_DEBRIS:
		if (player) {
			// Debris of radius 0.8 gets the plain test, 1.2 the solid one, and 0.5 or less no pair
			// at all.
			int k = 0;
			if (r > 1.0f)
				k = e_is_a ? PAIR_SOLID_OF_B : PAIR_SOLID_OF_A;
			return r > 0.5f ? accept(kind, k) : refuse(kind);
		}
		return is_vehicle(e) && r > 0.5f ? accept(kind, 0) : refuse(kind);
	case OBJ_TYPE_CLUTTER:
		if (player) {
			if (o->parent_handle == e->handle)
				return refuse(kind);
			return r > 0.5f ? accept(kind, mesh_bit_testing(e_is_a)) : refuse(kind);
		}
		return is_vehicle(e) && r > 0.5f ? accept(kind, 0) : refuse(kind);
	case OBJ_TYPE_TRIGGER: {
		const Trigger *t = static_cast<const Trigger *>(o);
		if (trigger_is_use_linked(t))
			return refuse(kind);
		switch (trigger_activation_kind(t)) {
		case TRIGGER_BY_PLAYER:
			return player ? accept(kind, 0) : refuse(kind);
		case TRIGGER_BY_NON_PLAYER:
			return player ? refuse(kind) : accept(kind, 0);
		case TRIGGER_BY_VEHICLE:
			return is_vehicle(e) ? accept(kind, 0) : refuse(kind);
		// Linked triggers come through here too; whether this object is linked is settled in
		// obj_process_pairs, which drops the pair if not.
		default:
			return accept(kind, 0);
		}
	}
	case OBJ_TYPE_CORPSE:
		return player && (o->physics.flags & 0x40) ? accept(kind, mesh_bit_testing(e_is_a)) : refuse(kind);
	default:
		return refuse(kind);
	}
}

// w is a weapon, o anything but an entity; w_is_a tells which slot w is in.
bool check_weapon_with(Object *w, Object *o, bool w_is_a, int *kind)
{
	const int straight = is_undeviating(w) ? PAIR_UNDEVIATING : 0;
	const float r = o->physics.radius;
	switch (o->type) {
	case OBJ_TYPE_WEAPON: {
		// Only a remote charge can be hit by another shot.
		Object *a = w_is_a ? w : o;
		// Put back in slot order, since the mesh bits name slots a and b and not the order the
		// weapons were passed in.
		Object *b = w_is_a ? o : w;
		const int first = is_undeviating(a) ? PAIR_UNDEVIATING : 0;
		if (is_remote_charge(b) && can_reach(a, b, true))
			return accept(kind, PAIR_MESH_OF_B | first);
		if (is_remote_charge(a) && can_reach(b, a, true))
			return accept(kind, PAIR_MESH_OF_A | first);
		return refuse(kind);
	}
	case OBJ_TYPE_DEBRIS: {
		if (!can_reach(w, o, true))
			return refuse(kind);
		// The reach is tested again every iteration, whatever the weapon.
		if (r > 0.5f)
			return accept(kind, PAIR_UNDEVIATING | (w_is_a ? PAIR_SOLID_OF_B : PAIR_SOLID_OF_A));
		// Small debris, say radius 0.3, still gets a pair but with the plain test; at 0.05 or
		// below it is ignored.
		return r > 0.05f ? accept(kind, PAIR_UNDEVIATING) : refuse(kind);
	}
	case OBJ_TYPE_CLUTTER: {
		const Clutter *c = static_cast<const Clutter *>(o);
		const int shield = clutter_class_by_name("riot_shield");
		// A negative index is never compared, so clutter whose own class index is negative cannot
		// pass for a shield.
		if (shield >= 0 && c->class_index == shield) {
			// A shield never stops its own bearer's shots.
			const Object *bearer = obj_from_handle(c->parent_handle);
			if (bearer && (bearer->handle == w->parent_handle || bearer->host_handle == w->parent_handle))
				return refuse(kind);
		}
		if (!can_reach(w, o, true))
			return refuse(kind);
		// Clutter of radius 0.1 is hit only by a player's shots and without the mesh test; above
		// 0.2 any weapon can hit it, and at zero none can.
		if (r > 0.2f)
			return accept(kind, mesh_bit_testing(w_is_a) | straight);
		if (r > 0.0f && fired_by_player(w))
			return accept(kind, straight);
		return refuse(kind);
	}
	case OBJ_TYPE_TRIGGER:
		return fired_by_player(w) && trigger_weapon_activated(static_cast<const Trigger *>(o)) &&
				       can_reach(w, o, true)
			       ? accept(kind, 0)
			       : refuse(kind);
	case OBJ_TYPE_CORPSE:
		if (can_reach(w, o, true) && (r > 1.5f || fired_by_player(w)))
			return accept(kind, mesh_bit_testing(w_is_a) | straight);
		return refuse(kind);
	default:
		return refuse(kind);
	}
}

// Moves n from the active list to the free list; prev is the node before it, or null when n is the
// head. This overwrites n->next, so a caller walking the list must read it beforehand.
void release(ObjPair *prev, ObjPair *n)
{
	if (prev)
		prev->next = n->next;
	else
		active_list.head = n->next;
	active_list.count--;
	n->next = free_list.head;
	free_list.head = n;
	free_list.count++;
}

bool has_mesh(const Object *o)
{
	return o->mesh != nullptr;
}

// The first matching branch wins, with push ahead of the rest. A mesh bit whose object has no mesh
// falls through to the plain test at the end, so such a pair is still tested.
void test_pair(const ObjPair &n)
{
	Object *a = n.a, *b = n.b;
	if (n.kind & PAIR_PUSH) {
		if (is_type(a, OBJ_TYPE_ENTITY) && is_type(b, OBJ_TYPE_ENTITY) &&
		    entity_is_running(static_cast<Entity *>(a)) && entity_is_running(static_cast<Entity *>(b)))
			collide_obj_obj2(a, b);
		else
			collide_obj_obj(a, b);
	} else if ((n.kind & PAIR_MESH_OF_B) && has_mesh(b)) {
		collide_obj_mesh(a, b);
	} else if ((n.kind & PAIR_MESH_OF_A) && has_mesh(a)) {
		collide_obj_mesh(b, a);
	} else if ((n.kind & PAIR_SOLID_OF_B) && is_type(b, OBJ_TYPE_DEBRIS)) {
		collide_obj_debris_solid(a, b);
	} else if ((n.kind & PAIR_SOLID_OF_A) && is_type(a, OBJ_TYPE_DEBRIS)) {
		collide_obj_debris_solid(b, a);
	} else {
		collide_obj_obj(a, b);
	}
}

} // namespace

// Empties both lists and pushes every node onto the free list, so all existing pairs are forgotten
// at once.
void obj_pairs_init()
{
	free_list = PtrList();
	active_list = PtrList();
	for (ObjPair &n : nodes) {
		n = ObjPair();
		n.next = free_list.head;
		free_list.head = &n;
		free_list.count++;
	}
	for (ReachPlanes &r : reach_planes)
		r.handle = -1;
}

// True means the pair is refused and kind is 0; false means it is wanted and kind holds its bits,
// which may also be 0. The kind alone therefore does not tell the two apart.
bool obj_pair_check(Object *a, Object *b, int *kind)
{
	*kind = 0;
	if (!a || !b || a == b)
		return true;
	// One of the two having the flag is enough; two objects without it never pair.
	if (!((a->physics.flags | b->physics.flags) & PF_COLLIDE_OBJECTS))
		return true;
	if (((a->flags & OF_WEAPONS_ONLY) && !is_type(b, OBJ_TYPE_WEAPON)) ||
	    ((b->flags & OF_WEAPONS_ONLY) && !is_type(a, OBJ_TYPE_WEAPON)))
		return true;
	// In multiplayer a hidden object still gets its pairs, and obj_process_pairs passes over the
	// non-trigger ones while it stays hidden.
	const bool single = !multi_is_active() && !multi_splitscreen_active();
	if (single && (obj_is_hidden(a) || obj_is_hidden(b)))
		return true;

	// Entities are matched before weapons, so check_weapon_with never receives an entity as its
	// other object.
	if (is_type(a, OBJ_TYPE_ENTITY) && is_type(b, OBJ_TYPE_ENTITY))
		return check_entities(static_cast<Entity *>(a), static_cast<Entity *>(b), kind);
	if (is_type(a, OBJ_TYPE_ENTITY))
		return check_entity_with(static_cast<Entity *>(a), b, true, kind);
	if (is_type(b, OBJ_TYPE_ENTITY))
		return check_entity_with(static_cast<Entity *>(b), a, false, kind);
	if (is_type(a, OBJ_TYPE_WEAPON))
		return check_weapon_with(a, b, true, kind);
	if (is_type(b, OBJ_TYPE_WEAPON))
		return check_weapon_with(b, a, false, kind);
	if (is_type(a, OBJ_TYPE_DEBRIS) && is_type(b, OBJ_TYPE_CLUTTER))
		return accept(kind, 0);
	return refuse(kind);
}

// Returns true when a pair was added, the opposite sense to obj_pair_check. False covers both a
// refused pair and an empty pool. Existing pairs are not searched, so adding the same two objects
// twice makes two nodes.
bool obj_pair_add(Object *a, Object *b)
{
	int kind;
	if (obj_pair_check(a, b, &kind))
		return false;
	ObjPair *n = free_list.head;
	if (!n)
		return false;
	free_list.head = n->next;
	free_list.count--;
	n->a = a;
	n->b = b;
	n->kind = kind;
	n->next = active_list.head;
	active_list.head = n;
	active_list.count++;
	return true;
}

void obj_add_pairs(Object *obj)
{
	if (!obj)
		return;
	// Has to come before the loop, whose reach tests read these planes.
	if (is_undeviating(obj))
		compute_reach_planes(obj);
	// The walk meets obj itself too; obj_pair_check refuses that pair.
	for (Object *o = obj_first(); o; o = obj_next(o))
		obj_pair_add(obj, o);
}

void obj_remove_pairs(Object *obj)
{
	ObjPair *prev = nullptr;
	for (ObjPair *n = active_list.head; n;) {
		ObjPair *next = n->next;
		if (n->a == obj || n->b == obj)
			release(prev, n);
		else
			prev = n;
		n = next;
	}
	// Clears the planes only if they are still this object's, so a newer owner of the slot keeps
	// its own.
	if (obj && obj->handle >= 0 && reach_planes[obj->handle & 0xFFFF].handle == obj->handle)
		reach_planes[obj->handle & 0xFFFF].handle = -1;
}

void obj_process_pairs()
{
	ObjPair *prev = nullptr;
	for (ObjPair *n = active_list.head; n;) {
		// Read before anything is released, because release points n->next into the free list.
		ObjPair *next = n->next;
		Object *a = n->a, *b = n->b;
		bool drop = false;
		if (n->kind & PAIR_UNDEVIATING) {
			Object *w = is_type(a, OBJ_TYPE_WEAPON) ? a : b;
			Object *o = w == a ? b : a;
			// The friendliness rule is left out here: it is applied when the pair is made, and a
			// shooter changing target later does not drop it.
			drop = !can_reach(w, o, false);
		}
		// A pair with neither object in physics is skipped but stays listed for a later call.
		if (!drop && ((a->physics.flags | b->physics.flags) & PF_IN_PHYSICS)) {
			const bool a_trigger = is_type(a, OBJ_TYPE_TRIGGER), b_trigger = is_type(b, OBJ_TYPE_TRIGGER);
			if (a_trigger || b_trigger) {
				Trigger *t = static_cast<Trigger *>(a_trigger ? a : b);
				Object *other = a_trigger ? b : a;
				if (trigger_activation_kind(t) == TRIGGER_BY_LINKED && !trigger_links_object(t, other))
					drop = true;
				else
					trigger_check_touch(t, other, false);
			} else if (a->host_handle != b->handle && b->host_handle != a->handle && !obj_is_hidden(a) &&
				   !obj_is_hidden(b)) {
				test_pair(*n);
			}
		}
		if (drop)
			release(prev, n);
		else
			prev = n;
		n = next;
	}
}

ObjPair *obj_pairs_first()
{
	return active_list.head;
}

int obj_pairs_active_count()
{
	return active_list.count;
}
