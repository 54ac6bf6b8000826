#pragma once
// Small helpers over the object and entity records that almost every game
// subsystem calls. Their null and stale-handle rules are part of the contract
// between subsystems: every test is false for a null record.
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"

// The object of a handle: null for -1, for a slot index (low 16 bits) of 1024 or
// more, for an empty slot, and for a stale handle (the slot now holds an object
// with another signature).
inline Object *obj_from_handle(int handle)
{
	if (handle == -1)
		return nullptr;
	int slot = handle & 0xFFFF;
	if (slot >= OBJ_MAX_SLOTS)
		return nullptr;
	Object *obj = obj_slots[slot];
	return obj && obj->handle == handle ? obj : nullptr;
}

inline bool obj_is_hidden(const Object *obj)
{
	return obj && (obj->flags & OF_HIDDEN);
}

// Its dying flag is set; a null entity counts as dying.
inline bool entity_is_dying(const Entity *e)
{
	return !e || (e->entity_flags & EF_DYING);
}

// Second entity flag word: the nano shield is switched off.
constexpr uint32_t EF2_SHIELD_OFF = 1u << 5;
// A "nano_shield" class whose shield has armour left and is not switched off;
// false for null.
inline bool entity_nano_shield_active(const Entity *e)
{
	return e && e->nano_shield && e->armor > 0.0f && !(e->entity_flags2 & EF2_SHIELD_OFF);
}

inline bool entity_is_crouching(const Entity *e)
{
	return e && (e->entity_flags & EF_CROUCHING);
}

inline bool entity_has_character_mesh(const Entity *e)
{
	return e && e->mesh && e->info && e->info->mesh_kind == MESH_KIND_CHARACTER;
}

inline bool entity_is_stationary(const Entity *e)
{
	return e && e->info && e->info->max_vel == 0.0f;
}

inline bool entity_is_usable_turret(const Entity *e)
{
	return e && e->info && e->info->use == ENTITY_USE_TURRET;
}

inline bool entity_class_flag(const Entity *e, uint32_t bit)
{
	return e && e->info && (e->info->flags & bit);
}

inline bool entity_is_apc(const Entity *e) { return entity_class_flag(e, ECF_APC); }
inline bool entity_is_sub(const Entity *e) { return entity_class_flag(e, ECF_SUB); }
inline bool entity_is_fighter(const Entity *e) { return entity_class_flag(e, ECF_FIGHTER); }
inline bool entity_is_turret(const Entity *e) { return entity_class_flag(e, ECF_TURRET); }
inline bool entity_is_humanoid(const Entity *e) { return entity_class_flag(e, ECF_HUMANOID); }
inline bool entity_is_jeep(const Entity *e) { return entity_class_flag(e, ECF_JEEP); }
inline bool entity_is_slippery(const Entity *e) { return entity_class_flag(e, ECF_SLIPPERY); }

inline bool entity_drools_slime(const Entity *e)
{
	return e && e->info && (e->info->flags2 & ECF2_DROOLS_SLIME);
}

// Wakes the object: it takes part in the next physics pass and its room is
// found again (physics awake bit, OF_NEW and OF_MOVED); returns it.
inline Object *obj_mark_moved(Object *obj)
{
	obj->physics.flags |= PF_AWAKE;
	obj->flags |= OF_NEW | OF_MOVED;
	return obj;
}

// Brings a body to rest: bit 31 cleared, bits 27 and 28 set, no velocity, no
// rotation, no rotational momentum.
inline void physics_stop_motion(PhysicsInfo *p)
{
	p->flags = (p->flags & 0x67FFFFFFu) | PF_STOPPED_MASK;
	p->vel = {0, 0, 0};
	p->rot_vel = {0, 0, 0};
	p->ang_momentum = {0, 0, 0};
}
