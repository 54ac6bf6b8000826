#include "gamesrc/level/event_character.h"

#include <cmath>

#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/timer.h"

namespace {

Entity *player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

bool named_player(const Event *e)
{
	return cstr_compare_nocase(e->name.c_str(), "player") == 0;
}

void no_fade_callback(Player *) {}

// Player state flags the black-out sets.
constexpr uint32_t PLAYER_BLACK_OUT = 0x80;
constexpr uint32_t PLAYER_BLACK_OUT_FLAG1 = 0x200;
constexpr uint32_t PLAYER_BLACK_OUT_FLAG2 = 0x1000;
constexpr uint32_t PLAYER_FADE_IN = 0x100;
constexpr float PLAYER_FADE_IN_LEVEL = 249.9f;

template <class F> void each_linked_entity(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (Entity *en = entity_from_handle(e->links.data[i]))
			f(en);
}
template <class F> void each_linked_object(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (Object *o = obj_from_handle(e->links.data[i]))
			f(o);
}

void fire_weapon_no_anim(const Event *e)
{
	Object *aim = obj_find_by_uid(EVENT_FIRE_AIM_UID);
	each_linked_entity(e, [&](Entity *en) {
		// An entity without a current weapon has nothing to fire.
		if (en->current_weapon < 0)
			return;
		const Vector3 pos = en->pos;
		Matrix3 orient = en->orient;
		if (aim) {
			Vector3 target = aim->pos;
			target.y += 0.2f;
			const Vector3 d = target - pos;
			if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f)
				orient.set_from_forward(d);
		}
		Vector3 dir;
		vec_random_dir_cone(&dir, orient.fvec, cosf(EVENT_FIRE_SCATTER_RADIANS));
		orient.set_from_forward(dir);
		if (!weapon_create(en->current_weapon, en->handle, pos, orient, false, 0))
			return;
		if (en->muzzle_flash_timer.elapsed() || !en->muzzle_flash_timer.valid())
			en->muzzle_flash_timer.set(50);
	});
}

} // namespace

// ---- Killing, life and armour ----

void event_slay_object_on(Event *event)
{
	const auto *e = static_cast<const EventSlayObject *>(event);
	each_linked_object(e, [&](Object *o) {
		o->flags &= ~OF_INVULNERABLE;
		if (o->type == OBJ_TYPE_ENTITY || o->type == OBJ_TYPE_ITEM || o->type == OBJ_TYPE_CLUTTER)
			obj_apply_damage(o->handle, 100000.0f, -1, -1, -1, nullptr, -1, false);
		else
			obj_flag_for_deletion(o);
		if (o->type == OBJ_TYPE_ENTITY)
			static_cast<Entity *>(o)->death_action = e->death_action;
	});
}

void event_heal_on(Event *event)
{
	const auto *e = static_cast<const EventHeal *>(event);
	each_linked_object(e, [&](Object *o) { obj_add_life(o, (float)e->amount); });
	Entity *p = player_entity();
	if (e->include_player && p) {
		obj_add_life(p, (float)e->amount);
		const float max = p->class_index >= 0 && p->class_index < num_entity_classes
					  ? entity_classes[p->class_index].life
					  : p->life;
		if (p->life < 0.0f)
			p->life = 0.0f;
		if (p->life > max)
			p->life = max;
	}
}

void event_armor_on(Event *event)
{
	const auto *e = static_cast<const EventArmor *>(event);
	auto add = [&](Entity *en) {
		const float max = en->class_index >= 0 && en->class_index < num_entity_classes
					  ? entity_classes[en->class_index].envirosuit
					  : en->armor + (float)e->amount;
		en->armor += (float)e->amount;
		if (en->armor < 0.0f)
			en->armor = 0.0f;
		if (en->armor > max)
			en->armor = max;
	};
	each_linked_entity(e, add);
	if (e->include_player)
		if (Entity *p = player_entity())
			add(p);
}

void event_set_friendliness_on(Event *event)
{
	const auto *e = static_cast<const EventSetFriendliness *>(event);
	each_linked_object(e, [&](Object *o) { obj_set_friendliness(o, e->friendliness); });
}

void event_make_invulnerable_on(Event *event)
{
	auto *e = static_cast<EventMakeInvulnerable *>(event);
	each_linked_object(e, [](Object *o) { o->flags |= OF_INVULNERABLE; });
	Entity *p = player_entity();
	const bool player = named_player(e);
	if (e->duration > 0.0f && (!player || !p || !(p->flags & OF_INVULNERABLE))) {
		const double ms = (double)e->duration * 1000.0 + 0.5;
		e->end_timer.set(ms > 100000000.0 ? 100000000 : (int)ms);
	}
	if (player && p)
		p->flags |= OF_INVULNERABLE;
}

void event_make_invulnerable_off(Event *event)
{
	each_linked_object(event, [](Object *o) { o->flags &= ~OF_INVULNERABLE; });
	if (named_player(event))
		if (Entity *p = player_entity())
			p->flags &= ~OF_INVULNERABLE;
}

void event_make_invulnerable_process(Event *event)
{
	// The base step first, so that a delay set on the event completes.
	event_base_process(event);
	auto *e = static_cast<EventMakeInvulnerable *>(event);
	if (e->end_timer.elapsed()) {
		e->end_timer.invalidate();
		event_make_invulnerable_off(e);
	}
}

// ---- AI ----

void event_look_at_on(Event *event)
{
	const auto *e = static_cast<const EventLookAt *>(event);
	int target = -1;
	if (e->target_uid == 0) {
		target = e->handle;
	} else if (Object *o = obj_find_by_uid(e->target_uid)) {
		target = o->handle;
	}
	each_linked_entity(e, [&](Entity *en) {
		if (en->ai.mode == 3 || en->ai.mode == 7)
			return;
		en->ai.look_target = target;
		if (target != -1) {
			ai_set_mode(&en->ai, 8);
			ai_stop_idle_animation(en);
		}
	});
}

void event_look_at_off(Event *event)
{
	each_linked_entity(event, [](Entity *en) {
		ai_restore_default_mode(&en->ai);
		en->ai.look_target = -1;
	});
}

void event_attack_on(Event *event)
{
	const auto *e = static_cast<const EventAttack *>(event);
	Object *o = obj_find_by_uid(e->target_uid);
	if (!o || o->type != OBJ_TYPE_ENTITY)
		return;
	Entity *attacker = static_cast<Entity *>(o);
	if (e->links.count > 0)
		if (Object *target = obj_from_handle(e->links.data[0])) {
			ai_start_attack(&attacker->ai);
			ai_set_target(&attacker->ai, target->handle);
		}
	if (named_player(e))
		if (Entity *p = player_entity()) {
			ai_start_attack(&attacker->ai);
			ai_set_target(&attacker->ai, p->handle);
		}
}

void event_attack_off(Event *event)
{
	const auto *e = static_cast<const EventAttack *>(event);
	Object *o = obj_find_by_uid(e->target_uid);
	if (!o || o->type != OBJ_TYPE_ENTITY)
		return;
	Entity *attacker = static_cast<Entity *>(o);
	ai_set_target(&attacker->ai, -1);
	ai_restore_default_mode(&attacker->ai);
}

void event_set_ai_mode_on(Event *event)
{
	const auto *e = static_cast<const EventSetAIMode *>(event);
	each_linked_entity(e, [&](Entity *en) {
		if (en->ai.mode == 13)
			ai_leave_vehicle(&en->ai);
		ai_set_mode(&en->ai, e->ai_mode);
		for (int s = 0; s < en->num_seats && s < 8; s++) {
			Entity *rider = entity_from_handle(en->seats[s].rider);
			if (rider && !entity_is_player(rider))
				ai_set_mode(&rider->ai, e->ai_mode);
		}
	});
}

void event_continuous_damage_on(Event *event)
{
	const auto *e = static_cast<const EventContinuousDamage *>(event);
	if (e->event_flags & EVENT_FLAG_DISABLED)
		return;
	const float amount = e->damage_per_second == 0 ? 10000.0f : (float)e->damage_per_second * frame_time;
	each_linked_object(e, [&](Object *o) {
		obj_apply_damage(o->handle, amount, -1, -1, e->damage_type, nullptr, -1, true);
	});
	Entity *activator = entity_from_handle(e->activator);
	if (!activator || entity_in_vehicle(activator) || entity_is_dying(activator))
		return;
	obj_apply_damage(activator->handle, amount, activator->handle, -1, e->damage_type, nullptr, -1, true);
	const int t = e->damage_type;
	if (player_local && activator->handle == player_local->entity_handle && (t == 0 || t == 3 || t == 5 || t == 6))
		camera_shake(player_local->camera_slot, 0.01f, 0.5f);
}

// ---- The player ----

void event_shake_player_on(Event *event)
{
	const auto *e = static_cast<const EventShakePlayer *>(event);
	if (player_local)
		camera_shake(player_local->camera_slot, e->amount * 0.01f, e->duration);
}

void event_black_out_on(Event *event)
{
	auto *e = static_cast<EventBlackOutPlayer *>(event);
	if (!player_entity())
		return;
	if (!(e->seconds > 0.0f))
		e->seconds = 1.5f;
	player_start_fade(player_local, e->seconds, no_fade_callback);
	player_local->flags |= PLAYER_BLACK_OUT;
	if (e->flag1)
		player_local->flags |= PLAYER_BLACK_OUT_FLAG1;
	if (e->flag2)
		player_local->flags |= PLAYER_BLACK_OUT_FLAG2;
}

void event_black_out_off(Event *event)
{
	auto *e = static_cast<EventBlackOutPlayer *>(event);
	if (!player_entity())
		return;
	player_local->fade_time = PLAYER_FADE_IN_LEVEL;
	if (!(e->seconds > 0.0f))
		e->seconds = 6.0f;
	player_local->fade_duration = e->seconds;
	player_local->flags |= PLAYER_FADE_IN;
}

void event_go_undercover_on(Event *event)
{
	player_go_undercover(static_cast<const EventGoUndercover *>(event)->disguise);
}

void event_go_undercover_off(Event *)
{
	player_leave_undercover();
}

bool event_character_base_turn_on(Event *e)
{
	switch (e->event_type) {
	// Make_Walk gives the free-look move mode and Make_Fly walking: the names
	// are swapped in the level data, and the behaviour follows the data.
	case EVENT_MAKE_WALK: each_linked_entity(e, [](Entity *en) { entity_set_freelook_mode(en); }); return true;
	case EVENT_MAKE_FLY: each_linked_entity(e, [](Entity *en) { entity_set_walking(en, false); }); return true;
	case EVENT_HEADLAMP_STATE: each_linked_entity(e, [](Entity *en) { entity_headlamp_on(en); }); return true;
	case EVENT_HOLSTER_PLAYER_WEAPON:
		if (Entity *p = player_entity())
			p->entity_flags |= 0x800;
		return true;
	case EVENT_HOLSTER_WEAPON:
		each_linked_entity(e, [](Entity *en) {
			en->entity_flags |= 0x800;
			en->ai.flags |= 0x200;
		});
		return true;
	case EVENT_CLEAR_ENDGAME_IF_KILLED:
		each_linked_entity(e, [](Entity *en) { en->entity_flags &= ~0x400000u; });
		return true;
	case EVENT_NEVER_LEAVE_VEHICLE: each_linked_entity(e, [](Entity *en) { en->entity_flags2 |= 0x80; }); return true;
	case EVENT_STRIP_PLAYER_WEAPONS:
		if (Entity *p = player_entity())
			entity_remove_all_weapons(p);
		return true;
	case EVENT_IGNITE_ENTITY:
		each_linked_entity(e, [](Entity *en) {
			if (!en->burn)
				fire_ignite(en->handle, -1);
		});
		return true;
	case EVENT_FIRE_WEAPON_NO_ANIM: fire_weapon_no_anim(e); return true;
	case EVENT_SHOOT_AT:
		each_linked_entity(e, [&](Entity *en) {
			ai_set_target(&en->ai, -1);
			ai_set_mode(&en->ai, 9);
			en->ai.shoot_target = e->handle;
		});
		return true;
	case EVENT_TURN_OFF_PHYSICS:
		for (int i = 0; i < e->links.count; i++) {
			Object *o = obj_from_handle(e->links.data[i]);
			if (!o)
				continue;
			if (!(o->flags & OF_PHYSICS_AWAKE_SAVED))
				physics_stop_motion(&o->physics);
			Entity *en = entity_from_handle(o->handle);
			if (en && entity_is_driller(en)) {
				en->entity_flags2 |= 0x800;
				Entity *p = player_entity();
				if (p && entity_in_vehicle(p) && p->host_handle == en->handle)
					entity_leave_vehicle(p);
			}
		}
		return true;
	default: return false;
	}
}

bool event_character_base_turn_off(Event *e)
{
	switch (e->event_type) {
	case EVENT_HEADLAMP_STATE: each_linked_entity(e, [](Entity *en) { entity_headlamp_off(en); }); return true;
	case EVENT_CLEAR_ENDGAME_IF_KILLED:
		each_linked_entity(e, [](Entity *en) { en->entity_flags |= 0x400000u; });
		return true;
	case EVENT_NEVER_LEAVE_VEHICLE: each_linked_entity(e, [](Entity *en) { en->entity_flags2 &= ~0x80u; }); return true;
	case EVENT_SHOOT_AT:
		each_linked_entity(e, [](Entity *en) {
			ai_restore_default_mode(&en->ai);
			if (en->current_weapon >= 0)
				entity_stop_firing(en->handle, en->current_weapon);
			en->ai.shoot_target = -1;
		});
		return true;
	case EVENT_TURN_OFF_PHYSICS:
		each_linked_object(e, [](Object *o) { obj_mark_moved(o); });
		return true;
	default: return false;
	}
}
