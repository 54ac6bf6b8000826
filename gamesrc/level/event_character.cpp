/*
 * Carries out level events on characters, other linked objects and the local player. A typed
 * handler casts the Event to its own subtype without a check, so it must only be run for events of
 * that type. Types without a subtype go through the two switch functions at the end, whose result
 * tells the caller whether the type was handled. Targets come from the event's link handles,
 * resolved at the moment of use, or from the player through player_local. Most of the work is
 * setting flags, AI modes and timers on the target that other code then acts on.
 */
#include "gamesrc/level/event_character.h"

#include <cmath>
#include <string>

#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/timer.h"

namespace {

// Null when there is no local player or its entity handle no longer resolves, so callers test the
// result before use.
Entity *player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

// An event called "player", in upper or lower case, also applies to the player, who then needs no
// link.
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

// Calls f for the links that resolve to an entity and passes over the rest, so f never gets null.
// The handle is looked up just before its call, so an entity removed by an earlier call is not
// visited through a stale pointer.
template <class F> void each_linked_entity(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (Entity *en = entity_from_handle(e->links.data[i]))
			f(en);
}
// Same walk for objects of whatever type. Entities come through here too, so a callback checks
// o->type before it casts.
template <class F> void each_linked_object(const Event *e, F f)
{
	for (int i = 0; i < e->links.count; i++)
		if (Object *o = obj_from_handle(e->links.data[i]))
			f(o);
}

void fire_weapon_no_anim(const Event *e)
{
	// Looked up once for the whole volley. When the object does not exist, each shooter fires
	// along its own orientation.
	Object *aim = obj_find_by_uid(EVENT_FIRE_AIM_UID);
	each_linked_entity(e, [&](Entity *en) {
		// An entity without a current weapon has nothing to fire.
		if (en->current_weapon < 0)
			return;
		const Vector3 pos = en->pos;
		// A copy: aiming and scatter turn only the shot, not the character.
		Matrix3 orient = en->orient;
		if (aim) {
			Vector3 target = aim->pos;
			target.y += 0.2f;
			const Vector3 d = target - pos;
			// A shooter exactly at the aim point gives a zero vector, which has no direction, so
			// its own orientation is kept.
			if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f)
				orient.set_from_forward(d);
		}
		Vector3 dir;
		// The cone is given by the cosine of its half-angle: 0.02617994 radians is 1.5 degrees, so
		// the cosine passed is about 0.99966.
		vec_random_dir_cone(&dir, orient.fvec, cosf(EVENT_FIRE_SCATTER_RADIANS));
		orient.set_from_forward(dir);
		// When no projectile is created, the sound, the flash and the shell are skipped as well.
		if (!weapon_create(en->current_weapon, en->handle, pos, orient, false, 0))
			return;
		const WeaponInfo &info = weapon_info[en->current_weapon];
		// A silenced weapon is heard by its silenced shot.
		const bool silenced = entity_weapon_zoomed(en, en->current_weapon) && info.silent_launch_sound >= 0;
		foley_play_3d(silenced ? info.silent_launch_sound : info.launch_sound, pos);
		// A flash still running is left to finish, so quick shots do not keep extending it. The
		// time is in milliseconds.
		if (en->muzzle_flash_timer.elapsed() || !en->muzzle_flash_timer.valid())
			en->muzzle_flash_timer.set(50);
		if (info.shell_mesh_name.length() > 0)
			entity_eject_shell(en);
	});
}

// The pose of an event given to an object: position and orientation, the
// physics' too. An entity also takes it as its view and its control angles,
// stops its actions and (in a ground move mode, when allowed) stands on the
// floor.
void place_at_event(Object *o, const Event *e, bool drop_allowed)
{
	obj_set_position(o, &e->pos);
	// Both the current and the next physics position are written. If one kept its old value, the
	// physics would still hold the place the object came from.
	o->physics.pos = o->physics.next_pos = e->pos;
	o->orient = e->orient;
	o->physics.orient = o->physics.next_orient = e->orient;
	if (o->type != OBJ_TYPE_ENTITY)
		return;
	auto *en = static_cast<Entity *>(o);
	en->eye_orient = e->orient;
	float pitch, bank, heading;
	e->orient.get_angles(&pitch, &bank, &heading);
	// The order differs from get_angles, and pitch changes sign: pitch 0.2, bank 0 and heading 1.5
	// are stored as {-0.2, 1.5, 0}.
	en->wanted_angles = {-pitch, heading, bank};
	if (en->mesh)
		kmesh_stop_all_actions_pub(en->mesh);
	if (drop_allowed && entity_is_on_ground_mode(en))
		obj_drop_to_floor(en);
}

// Null for a character on foot, and also when the host handle no longer resolves.
Entity *vehicle_of(const Entity *en)
{
	return entity_in_vehicle(en) ? entity_from_handle(en->host_handle) : nullptr;
}

void teleport_linked(const Event *e)
{
	each_linked_object(e, [&](Object *o) {
		if (o->type != OBJ_TYPE_ENTITY && o->type != OBJ_TYPE_ITEM && o->type != OBJ_TYPE_CLUTTER)
			return;
		// A rider is taken off its vehicle before it is moved, so the vehicle does not go on
		// holding a rider who is elsewhere.
		if (o->type == OBJ_TYPE_ENTITY)
			if (Entity *vehicle = vehicle_of(static_cast<Entity *>(o)))
				entity_detach_rider(vehicle, o->handle, false);
		place_at_event(o, e, true);
		if (o->type == OBJ_TYPE_ENTITY) {
			auto *en = static_cast<Entity *>(o);
			ai_set_mode(&en->ai, 2);
			const bool walker = !entity_is_flying(en) && !entity_is_swimming(en);
			// Looked up after the move because the search starts from en->pos; nodes found earlier
			// would belong to the old place. A flying or swimming character is searched for as a
			// non-walker.
			ai_find_path_node(en->pos, en->ai.move_radius, en->ai.height, walker, &en->nav_node_a,
					  &en->nav_node_b, false);
		}
	});
}

void teleport_player(const Event *e)
{
	Entity *p = player_entity();
	if (!p)
		return;
	Entity *target = p;
	if (Entity *vehicle = vehicle_of(p)) {
		// In this one level the vehicle is placed at the event and the player stays in it.
		// Elsewhere the player gets out first and is placed alone.
		if (cstr_compare_nocase(level_globals.level_filename.c_str(), "L20S2.bcl") == 0)
			target = vehicle;
		else
			entity_leave_vehicle(p);
	}
	// On a multiplayer client the player keeps the event's exact height instead of being dropped
	// to the floor.
	place_at_event(target, e, !multi_is_client());
}

} // namespace

void event_detach_on(Event *e)
{
	// A linked player is passed over completely: the return comes before the mover loop, so
	// neither vehicle nor mover lets go of it. Other characters leave both.
	each_linked_object(e, [](Object *o) {
		if (o->type == OBJ_TYPE_ENTITY) {
			auto *en = static_cast<Entity *>(o);
			if (entity_is_player(en))
				return;
			if (Entity *vehicle = vehicle_of(en))
				entity_detach_rider(vehicle, en->handle, true);
		}
		// A mover that lets go no longer finds it, so this ends.
		for (Mover *m = mover_find_by_member(o); m; m = mover_find_by_member(o)) {
			mover_release_member(m, o);
			o->parent_handle = -1;
		}
	});
}

namespace {

void drop_weapon_linked(const Event *e)
{
	each_linked_entity(e, [](Entity *en) {
		// Stopping and dropping need the weapon index, so this comes before current_weapon is
		// cleared at the end.
		if (en->current_weapon >= 0) {
			entity_stop_firing(en->handle, en->current_weapon);
			entity_drop_weapon(en, false);
		}
		// Taken by reference, so that the entity's own handle is reset and does not keep naming
		// clutter flagged for deletion.
		for (int &held : en->attached_clutter) {
			if (Object *c = obj_from_handle(held))
				obj_flag_for_deletion(c);
			held = -1;
		}
		// The AI keeps its own record of weapons and clips. It is emptied too, or the AI would
		// still count on a weapon the character no longer has.
		for (int w = 0; w < AI_WEAPON_SLOTS; w++) {
			en->ai.has_weapon[w] = 0;
			en->ai.clip[w] = 0;
		}
		en->ai.weapon = -1;
		en->current_weapon = -1;
	});
}

// Bit 0x20 of the second flag word keeps a character's shield down.
constexpr uint32_t EF2_SHIELD_DOWN = 0x20;

} // namespace

// ---- Killing, life and armour ----

void event_slay_object_on(Event *event)
{
	const auto *e = static_cast<const EventSlayObject *>(event);
	each_linked_object(e, [&](Object *o) {
		// Cleared before the damage below, so that an earlier Make_Invulnerable does not keep the
		// target alive.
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
		// Read after the life was added. With a valid class the limit is the class's starting
		// life; otherwise it is the present life, and the upper clamp changes nothing. Linked
		// objects get no clamp here.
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
		// The amount may be negative. With a class limit of 100, armor 90 plus 25 gives 115 and is
		// cut to 100, while 90 minus 120 gives -30 and is raised to 0.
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
	// Tested before the player's flag is set below. If the player is already invulnerable,
	// switching on again does not restart the timer. A duration of zero or less starts no timer,
	// so the effect lasts until the event is switched off.
	if (e->duration > 0.0f && (!player || !p || !(p->flags & OF_INVULNERABLE))) {
		const double ms = (double)e->duration * 1000.0 + 0.5;
		// Seconds become whole milliseconds, the 0.5 rounding to the nearest: 2.5 gives 2500. The
		// cap of 100000000, nearly 28 hours, is applied before the cast because a larger double
		// could overflow the int.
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
		// Cleared first, so that one expiry switches the effect off once and not again on the next
		// frame.
		e->end_timer.invalidate();
		event_make_invulnerable_off(e);
	}
}

// ---- AI ----

void event_look_at_on(Event *event)
{
	const auto *e = static_cast<const EventLookAt *>(event);
	// Uid 0 means the event itself is looked at. A uid that finds no object leaves -1, which
	// clears the look target below but does not change the AI mode.
	int target = -1;
	if (e->target_uid == 0) {
		target = e->handle;
	} else if (Object *o = obj_find_by_uid(e->target_uid)) {
		target = o->handle;
	}
	each_linked_entity(e, [&](Entity *en) {
		// Characters in these two modes are not interrupted and keep the look target they had.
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
	// Despite its name, target_uid finds the attacker here. Whom it attacks comes from the first
	// link or from the event's name; further links are ignored.
	Object *o = obj_find_by_uid(e->target_uid);
	if (!o || o->type != OBJ_TYPE_ENTITY)
		return;
	Entity *attacker = static_cast<Entity *>(o);
	if (e->links.count > 0)
		if (Object *target = obj_from_handle(e->links.data[0])) {
			ai_start_attack(&attacker->ai);
			ai_set_target(&attacker->ai, target->handle);
		}
	// Runs after the link, so an event that has a link and is also named "player" ends with the
	// player as the target.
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
	// Finds the attacker by the same uid as switching on, then drops its target and returns it to
	// its default mode.
	ai_set_target(&attacker->ai, -1);
	ai_restore_default_mode(&attacker->ai);
}

void event_set_ai_mode_on(Event *event)
{
	const auto *e = static_cast<const EventSetAIMode *>(event);
	each_linked_entity(e, [&](Entity *en) {
		// A character in mode 13 is taken out of its vehicle before the new mode is set, since
		// setting the mode first would hide that it was in one.
		if (en->ai.mode == 13)
			ai_leave_vehicle(&en->ai);
		ai_set_mode(&en->ai, e->ai_mode);
		// The riders of a linked vehicle get the same mode, except a player. The fixed bound of 8
		// holds whatever num_seats says.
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
	// The Switch event sets and clears this flag on linked damage events, which is how a level
	// turns the damage off and on.
	if (e->event_flags & EVENT_FLAG_DISABLED)
		return;
	// Meant to be run once a frame. A rate of 30 with a frame time of 0.02 takes 0.6 per call. A
	// rate of 0 stands for an outright kill: 10000 at once, not scaled by time.
	const float amount = e->damage_per_second == 0 ? 10000.0f : (float)e->damage_per_second * frame_time;
	each_linked_object(e, [&](Object *o) {
		obj_apply_damage(o->handle, amount, -1, -1, e->damage_type, nullptr, -1, true);
	});
	Entity *activator = entity_from_handle(e->activator);
	// Whoever set off the event is hurt as well as the links, but not while in a vehicle or
	// already dying.
	if (!activator || entity_in_vehicle(activator) || entity_is_dying(activator))
		return;
	obj_apply_damage(activator->handle, amount, activator->handle, -1, e->damage_type, nullptr, -1, true);
	const int t = e->damage_type;
	// The camera shakes only when the victim is the local player and the damage type is one of
	// these four.
	if (player_local && activator->handle == player_local->entity_handle && (t == 0 || t == 3 || t == 5 || t == 6))
		camera_shake(player_local->camera_slot, 0.01f, 0.5f);
}

void event_alarm_on(Event *event)
{
	each_linked_entity(event, [](Entity *en) {
		obj_unhide(en);
		// A zero time runs out at once, so the character need not wait for an earlier repath
		// delay.
		en->ai.repath_time.set(0);
		ai_set_mode(&en->ai, 10);
		ai_set_submode(&en->ai, 12);
		entity_restore_movemode(en);
	});
	// Outside the loop, so the alarm starts even when no link resolves.
	alarm_start();
}

void event_alarm_off(Event *)
{
	// Only the alarm itself ends. The linked characters stay unhidden and in the mode they were
	// given.
	alarm_stop();
}

// ---- Moving, animation and weapons ----

void event_goto_on(Event *event)
{
	const auto *e = static_cast<const EventGoto *>(event);
	each_linked_entity(e, [&](Entity *en) {
		ai_stop_idle_animation(en);
		ai_set_target(&en->ai, -1);
		// A nonzero result leaves the move mode alone, but the idle animation has been stopped and
		// the target cleared by then.
		if (ai_goto_position(en->handle, e->pos, e->run != 0, e->option1 != 0, e->option2 != 0) != 0)
			return;
		if (e->restore_move_mode == 1)
			entity_restore_movemode(en);
		else
			entity_set_walking(en, false);
	});
}

void event_goto_player_on(Event *event)
{
	const auto *e = static_cast<const EventGotoPlayer *>(event);
	each_linked_entity(e, [&](Entity *en) {
		// Clears bits 0x800 and 0x8; the latter is the one Follow_Waypoints sets for running. The
		// mode and submode below are those of the alarm, here without unhiding the character or
		// starting the alarm.
		en->ai.flags &= ~0x808u;
		en->ai.repath_time.set(0);
		ai_set_mode(&en->ai, 10);
		ai_set_submode(&en->ai, 12);
		ai_stop_idle_animation(en);
		if (e->run == 1)
			entity_restore_movemode(en);
		else
			entity_set_walking(en, false);
	});
}

void event_follow_waypoints_on(Event *event)
{
	const auto *e = static_cast<const EventFollowWaypoints *>(event);
	each_linked_entity(e, [&](Entity *en) {
		// Set before the list is tried, so the bit stays even if the list is refused.
		if (e->flag2 == 1)
			en->entity_flags |= 0x100000u;
		// On -1 the character keeps its present mode and run bit.
		if (ai_follow_waypoint_list(en->handle, e->list_name.c_str(), e->follow_mode) == -1)
			return;
		ai_set_mode(&en->ai, 4);
		if (e->run == 1)
			en->ai.flags |= 0x8u;
		else
			en->ai.flags &= ~0x8u;
	});
}

void event_shoot_once_on(Event *event)
{
	const auto *e = static_cast<const EventShootOnce *>(event);
	each_linked_entity(e, [&](Entity *en) {
		ai_set_target(&en->ai, -1);
		if (e->weapon == 0) {
			// The wait is cut to zero first, so that time left from an earlier shot does not hold
			// this one back. Weapon 0 is the primary fire and 1 the secondary; other values only
			// clear the target.
			en->ai.fire_wait.set(0);
			entity_fire_primary(en, false, false, nullptr, nullptr, nullptr);
		} else if (e->weapon == 1) {
			en->ai.alt_fire_wait.set(0);
			entity_fire_secondary(en, false);
		}
	});
}

void event_play_animation_on(Event *event)
{
	const auto *e = static_cast<const EventPlayAnimation *>(event);
	each_linked_entity(e, [&](Entity *en) {
		entity_delay_idle(en);
		if (e->is_action) {
			// Level data names the slot: one outside the table plays nothing.
			if (e->anim < 0 || e->anim >= ENTITY_NUM_ACTIONS || en->actions[e->anim].anim < 0)
				return;
			// A blocking action first clears the states and actions already playing, so nothing
			// blends with it.
			if (e->blocking && en->mesh) {
				kmesh_stop_all_states_pub(en->mesh);
				kmesh_stop_all_actions_pub(en->mesh);
			}
			entity_play_action(en, e->anim, 1.0f, e->blocking != 0, true);
			if (e->blocking)
				en->entity_flags |= 0x8u;
			return;
		}
		// Here anim indexes the state table, not the action table, so it has its own range check.
		// The blocking option has no effect on states.
		if (e->anim < 0 || e->anim >= ENTITY_NUM_STATES || en->states[e->anim].anim < 0 || !en->mesh)
			return;
		kmesh_stop_all_actions_pub(en->mesh);
		kmesh_set_anim_weight_pub(en->mesh, en->states[e->anim].anim, 1.0f);
	});
}

void event_play_custom_animation_on(Event *event)
{
	const auto *e = static_cast<const EventPlayCustomAnimation *>(event);
	if (e->anim == -1)
		return;
	each_linked_entity(e, [&](Entity *en) {
		if (entity_is_dying(en) || en->ai.mode == 7)
			return;
		entity_delay_idle(en);
		// A looping animation starts here. One that plays once is only noted, with a flag that
		// marks it as pending, and is not started by this handler.
		if (e->loop) {
			if (en->mesh)
				kmesh_play_anim_pub(en->mesh, e->anim, 1.0f, e->blocking != 0);
			en->custom_anim = e->anim;
			if (e->blocking)
				en->entity_flags |= 0x8u;
		} else {
			en->pending_custom_anim = e->anim;
			en->entity_flags |= 0x2000000u;
		}
	});
}

void event_give_item_to_player_on(Event *event)
{
	const auto *e = static_cast<const EventGiveItemToPlayer *>(event);
	Entity *p = player_entity();
	if (!p || e->item_class < 0 || e->item_class >= num_item_classes)
		return;
	const Matrix3 identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// The item is really created, at the player's position, because the pickup code works on an
	// item handle. It is hidden before the pickup, and a class with its own callback uses that
	// instead of the default.
	Item *item = item_spawn(e->item_class, "", 1, -1, p->pos, identity, -1, false, false);
	if (!item)
		return;
	obj_hide(item);
	if (ItemPickupCallback pickup = item_classes[e->item_class].pickup)
		pickup(p->handle, item->handle, 1);
	else
		item_apply_default(p->handle, item->handle, 1, nullptr, nullptr, nullptr);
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
	// Written as a negated test so that a NaN also gets the default. The value is stored in the
	// event, so a later switch-off finds 1.5 and fades in over that time too.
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
	// Starts the fade-in from a set level, wherever the black-out had got to. The 6 seconds below
	// apply only if the event holds no positive time by now.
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
	// True means the type belongs here, even when no link resolved or there is no player. False
	// lets the caller try elsewhere.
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
		// The bit has the opposite sense of the event: switching on clears it and switching off
		// sets it.
		each_linked_entity(e, [](Entity *en) { en->entity_flags &= ~0x400000u; });
		return true;
	case EVENT_NEVER_LEAVE_VEHICLE: each_linked_entity(e, [](Entity *en) { en->entity_flags2 |= 0x80; }); return true;
	case EVENT_STRIP_PLAYER_WEAPONS:
		if (Entity *p = player_entity())
			entity_remove_all_weapons(p);
		return true;
	case EVENT_IGNITE_ENTITY:
		each_linked_entity(e, [](Entity *en) {
			// A character already burning is left alone, so it does not get a second fire.
			if (!en->burn)
				fire_ignite(en->handle, -1);
		});
		return true;
	case EVENT_FIRE_WEAPON_NO_ANIM: fire_weapon_no_anim(e); return true;
	case EVENT_TELEPORT: teleport_linked(e); return true;
	case EVENT_TELEPORT_PLAYER: teleport_player(e); return true;
	case EVENT_DROP_WEAPON: drop_weapon_linked(e); return true;
	case EVENT_ACTIVATE_LEMKE_SHIELD:
		each_linked_entity(e, [](Entity *en) { en->entity_flags2 &= ~EF2_SHIELD_DOWN; });
		return true;
	case EVENT_SHOOT_AT:
		each_linked_entity(e, [&](Entity *en) {
			ai_set_target(&en->ai, -1);
			ai_set_mode(&en->ai, 9);
			// The target is the event itself, so characters fire at its place in the level. Any
			// normal target was cleared first.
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
				// Only the player's own host is compared, so a player riding something else stays
				// in it.
				if (p && entity_in_vehicle(p) && p->host_handle == en->handle)
					entity_leave_vehicle(p);
			}
		}
		return true;
	default: return false;
	}
}

// Handles just the types that have an opposite action. For one-way types such as Teleport it
// returns false.
bool event_character_base_turn_off(Event *e)
{
	switch (e->event_type) {
	case EVENT_HEADLAMP_STATE: each_linked_entity(e, [](Entity *en) { entity_headlamp_off(en); }); return true;
	case EVENT_CLEAR_ENDGAME_IF_KILLED:
		each_linked_entity(e, [](Entity *en) { en->entity_flags |= 0x400000u; });
		return true;
	case EVENT_NEVER_LEAVE_VEHICLE: each_linked_entity(e, [](Entity *en) { en->entity_flags2 &= ~0x80u; }); return true;
	case EVENT_ACTIVATE_LEMKE_SHIELD:
		each_linked_entity(e, [](Entity *en) { en->entity_flags2 |= EF2_SHIELD_DOWN; });
		return true;
	case EVENT_SHOOT_AT:
		each_linked_entity(e, [](Entity *en) {
			ai_restore_default_mode(&en->ai);
			// Stops a shot in progress, since changing the mode alone might leave the weapon
			// firing. An index of -1 means no weapon is held.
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
