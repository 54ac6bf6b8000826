#include "gamesrc/level/event_flow.h"

#include <cmath>
#include <cstdio>

#include "g_solid/decal.h"
#include "g_solid/light.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/object/obj_damage.h"
#include "ksdk/bmpman/bmpman.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/kstring.h"

namespace {

// Player flags the vehicle code sets: the local player entered a vehicle, or
// tried to leave one. The first watching event consumes the flag.
constexpr uint32_t PLAYER_FLAG_ENTERED_VEHICLE = 0x400;
constexpr uint32_t PLAYER_FLAG_TRIED_EXIT_VEHICLE = 0x800;

// Game sound 2: a switch that may not go that way.
constexpr int SOUND_SWITCH_REFUSED = 2;

// A condition fires its links directly: events on and movers started with
// no source or activator, and triggers enabled where the condition says so.
void fire_links(Event *e, bool triggers)
{
	for (int i = 0; i < e->links.count; i++) {
		const int link = e->links.data[i];
		if (Event *ev = event_from_handle(link)) {
			event_trigger(ev, -1, -1, true);
		} else if (mover_from_handle(link)) {
			mover_activate(link, -1, -1);
		} else if (triggers) {
			if (Trigger *t = trigger_from_handle(link))
				trigger_enable(t);
		}
	}
}

// The value field a Goal_Check or Goal_Set finds on an event by its name.
int *event_value_field(Event *e)
{
	return e && e->event_type == EVENT_GOAL_CREATE ? &static_cast<EventGoalCreate *>(e)->value : nullptr;
}

void switch_apply(EventSwitch *e, int state, bool from_initialize)
{
	for (int i = 0; i < e->links.count; i++) {
		const int link = e->links.data[i];
		if (Trigger *t = trigger_from_handle(link)) {
			if (state == 0)
				trigger_enable(t);
			else
				trigger_disable(t);
		} else if (mover_from_handle(link)) {
			if (state == 0)
				mover_activate(link, e->source, e->activator);
			else
				mover_stop(link);
		} else if (ambient_sound_find(link)) {
			if (state == 0)
				ambient_sound_unmute(link);
			else
				ambient_sound_mute(link);
		} else if (LevelLight *light = level_find_light_by_uid(link)) {
			if (state == 0 || state == 1)
				level_light_set_on(light, state == 0);
		} else if (Event *ev = event_from_handle(link)) {
			if (ev->event_type == EVENT_CONTINUOUS_DAMAGE) {
				if (state == 0)
					ev->event_flags &= ~EVENT_FLAG_DISABLED;
				else
					ev->event_flags |= EVENT_FLAG_DISABLED;
			} else if (!from_initialize) {
				event_trigger(ev, e->source, e->activator, state == 0);
			}
		} else if (Object *obj = obj_from_handle(link); obj && obj->mesh) {
			if (state == 0)
				obj_unhide(obj);
			else
				obj_hide(obj);
		}
	}
}

bool in_named_countdown_level()
{
	const char *level = level_current_name();
	return cstr_compare_nocase(level, "L17S1.bcl") == 0 || cstr_compare_nocase(level, "L17S2.bcl") == 0 ||
	       cstr_compare_nocase(level, "L17S3.bcl") == 0;
}

// Whether two level file names name the same level: equal without their
// last four characters (the extension), case ignored.
bool same_level(const char *a, const char *b)
{
	const size_t la = strlen(a), lb = strlen(b);
	const size_t na = la >= 4 ? la - 4 : 0, nb = lb >= 4 ? lb - 4 : 0;
	return na == nb && cstr_compare_nocase_n(a, b, na) == 0;
}

Entity *player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

// Marks an object as travelling with the player: it survives the level
// change and keeps its offset from the event.
void travel(Object *obj, const Event *e)
{
	obj->flags |= OF_PERSISTENT;
	obj->transition_pos = obj->pos - e->pos;
	sr_record_traveller(obj);
}

bool is_riot_shield(const Object *obj)
{
	if (!obj || obj->type != OBJ_TYPE_CLUTTER)
		return false;
	const ClutterClass *cls = clutter_class_get(static_cast<const Clutter *>(obj)->class_index);
	return cls && cstr_compare_nocase(cls->name.c_str(), "riot_shield") == 0;
}

// A character going along: it forgets its path and, burning, dies of it (its
// fire does not cross to the next level).
void entity_leaves_with_player(Entity *ent)
{
	ent->entity_flags2 |= EF2_TRAVELLING;
	ai_path_reset(&ent->ai.path);
	if (ent->burn) {
		obj_apply_damage(ent->handle, 100000.0f, -1, -1, DAMAGE_TYPE_FIRE, nullptr, -1, false);
		if (ent->burn)
			fire_release(static_cast<BurnRecord *>(ent->burn), false);
	}
}

bool travels_with_room(Object *obj, const Entity *player)
{
	if (obj->flags & OF_DELETE)
		return false;
	switch (obj->type) {
	case OBJ_TYPE_ENTITY: {
		if (obj == player || (obj->flags & OF_HIDDEN))
			return false;
		const char *name = obj->name.c_str();
		if (cstr_compare_nocase(name, "Ortlieb_L19S3") == 0 || cstr_compare_nocase(name, "odile") == 0 ||
		    cstr_compare_nocase(name, "marlowe") == 0)
			return false;
		if (!obj_is_local_player_entity(obj))
			entity_leaves_with_player(static_cast<Entity *>(obj));
		return true;
	}
	case OBJ_TYPE_ITEM:
		return true;
	case OBJ_TYPE_CLUTTER: {
		if (!is_riot_shield(obj))
			return false;
		auto *c = static_cast<Clutter *>(obj);
		if (c->sound_handle != -1) {
			snd_stop(c->sound_handle);
			c->sound_handle = -1;
		}
		return true;
	}
	case OBJ_TYPE_CORPSE:
		// Drawn at low detail until it is first seen in the next level.
		static_cast<Corpse *>(obj)->corpse_flags |= CORPSE_UNSEEN;
		return true;
	case OBJ_TYPE_WEAPON: {
		auto *w = static_cast<Weapon *>(obj);
		if (w->fly_sound != -1) {
			snd_stop(w->fly_sound);
			w->fly_sound = -1;
		}
		if (w->light != -1) {
			light_release(w->light);
			w->light = -1;
		}
		return true;
	}
	default:
		return false;
	}
}

// The marks on the walls of the player's room that are not part of the level
// go along, placed relative to the arrival marker; each bitmap is remembered
// by name to be loaded again there.
void carry_decals(const Room *room, const Vector3 &from)
{
	Decal *d = nullptr;
	int count = 0;
	decal_get_list(&d, &count);
	for (int i = 0; i < count && d; i++, d = d->next) {
		if (d->room != room || (d->flags & (DECAL_PERMANENT | DECAL_CARRIED)))
			continue;
		const char *name = d->bitmap >= 0 ? bm_get_filename(d->bitmap) : nullptr;
		if (!name || !name[0])
			continue;
		DecalCarriedBitmaps &kept = decal_carried_bitmaps;
		bool known = false;
		for (int k = 0; k < kept.count; k++)
			known = known || kept.entries[k].handle == d->bitmap;
		if (!known) {
			if (kept.count >= DECAL_MAX_CARRIED_BITMAPS)
				continue;
			DecalCarriedBitmap &b = kept.entries[kept.count++];
			snprintf(b.name, sizeof b.name, "%s", name);
			b.handle = d->bitmap;
		}
		d->flags |= DECAL_CARRIED | DECAL_ORIENTED;
		d->pos = d->pos - from;
	}
}

} // namespace

void event_nothing(Event *) {}

// ---- Cyclic_Timer ----

void event_cyclic_timer_on(Event *event)
{
	static_cast<EventCyclicTimer *>(event)->running = 1;
}

void event_cyclic_timer_off(Event *event)
{
	static_cast<EventCyclicTimer *>(event)->running = 0;
}

void event_cyclic_timer_process(Event *event)
{
	event_base_process(event);
	auto *e = static_cast<EventCyclicTimer *>(event);
	if (!e->running || (!e->endless && e->count >= e->max_count) || !e->fire_timer.elapsed())
		return;
	for (int i = 0; i < e->links.count; i++) {
		const int link = e->links.data[i];
		if (Event *ev = event_from_handle(link))
			event_trigger(ev, -1, -1, true);
		else if (mover_from_handle(link))
			mover_activate(link, e->source, e->activator);
	}
	e->count++;
	e->fire_timer.set((int)(e->interval * 1000.0f));
}

// ---- Switch ----

void event_switch_initialize(Event *event)
{
	auto *e = static_cast<EventSwitch *>(event);
	switch_apply(e, e->state, true);
}

void event_switch_on(Event *event)
{
	auto *e = static_cast<EventSwitch *>(event);
	if (!e->unlimited && e->use_count >= e->max_uses)
		return;
	const int before = e->state;
	e->state = e->state == 0 ? 1 : 0;
	if ((e->direction == 1 && e->state == 1) || (e->direction == 2 && e->state == 0)) {
		e->state = before;
		snd_play(SOUND_SWITCH_REFUSED, 0, 0.0f, 1.0f);
		return;
	}
	switch_apply(e, e->state, false);
	if (e->sound >= 0)
		snd_play_3d(e->sound, e->pos, 1.0f, e->pos, 0);
	e->use_count++;
}

// ---- Goals ----

namespace {
void goal_check(Event *event, bool on)
{
	auto *e = static_cast<EventGoalCheck *>(event);
	int value;
	if (Goal *g = goal_find(e->goal_name.c_str()))
		value = g->value;
	else if (int *field = event_value_field(event_find_by_name(e->goal_name.c_str())))
		value = *field;
	else
		return;
	if (value >= e->threshold)
		event_relay(e, e->source, e->activator, on);
}

void goal_set(Event *event, int step)
{
	auto *e = static_cast<EventGoalSet *>(event);
	if (int *field = event_value_field(event_find_by_name(e->goal_name.c_str())))
		*field += step;
	if (Goal *g = goal_find(e->goal_name.c_str()))
		g->value += step;
}
} // namespace

void event_goal_check_on(Event *e)
{
	goal_check(e, true);
}
void event_goal_check_off(Event *e)
{
	goal_check(e, false);
}
void event_goal_set_on(Event *e)
{
	goal_set(e, 1);
}
void event_goal_set_off(Event *e)
{
	goal_set(e, -1);
}

// ---- Conditions ----

void event_when_dead_process(Event *event)
{
	event_base_process(event);
	auto *e = static_cast<EventWhenDead *>(event);
	if (e->delay_timer.valid() || e->fired)
		return;
	bool any_alive = false, any_gone = false;
	for (int i = 0; i < e->links.count; i++) {
		const Object *obj = obj_from_handle(e->links.data[i]);
		if (!obj)
			any_gone = true;
		else if (obj_physics_active(obj))
			any_alive = true;
	}
	if (!any_alive || (e->any_one && any_gone)) {
		e->fired = 1;
		fire_links(e, true);
	}
}

void event_when_countdown_reaches_process(Event *event)
{
	auto *e = static_cast<EventWhenCountdownReaches *>(event);
	const float left = level_countdown;
	if (!(left > 0.0f) || e->fired)
		return;
	if ((float)e->seconds < left)
		e->armed = 1;
	if (!(left < (float)e->seconds))
		return;
	// After a restore these levels must not fire for a threshold the
	// countdown passed before.
	if (in_named_countdown_level() && cstr_compare_nocase(e->name.c_str(), "countdown_sound") != 0 && !e->armed)
		return;
	fire_links(e, true);
	e->fired = 1;
}

void event_when_life_reaches_process(Event *event)
{
	auto *e = static_cast<EventWhenLifeReaches *>(event);
	if (e->fired)
		return;
	for (int i = 0; i < e->links.count; i++) {
		const Entity *ent = entity_from_handle(e->links.data[i]);
		if (ent && ent->life <= (float)e->life) {
			e->fired = 1;
			fire_links(e, true);
			return;
		}
	}
}

void event_when_armor_reaches_process(Event *event)
{
	auto *e = static_cast<EventWhenArmorReaches *>(event);
	if (e->fired)
		return;
	for (int i = 0; i < e->links.count; i++) {
		const Entity *ent = entity_from_handle(e->links.data[i]);
		if (ent && ent->armor <= (float)e->armor) {
			e->fired = 1;
			fire_links(e, true);
			return;
		}
	}
}

void event_flow_base_process(Event *e)
{
	switch (e->event_type) {
	case EVENT_WHEN_HIT:
		if (e->delay_timer.valid())
			return;
		for (int i = 0; i < e->links.count; i++) {
			const Object *obj = obj_from_handle(e->links.data[i]);
			if (obj && (obj->flags & OF_DAMAGED)) {
				fire_links(e, false);
				return;
			}
		}
		return;
	case EVENT_WHEN_COUNTDOWN_OVER:
		if (level_flags & LEVEL_FLAG_COUNTDOWN_EXPIRED) {
			level_flags &= ~LEVEL_FLAG_COUNTDOWN_EXPIRED;
			fire_links(e, false);
		}
		return;
	case EVENT_WHEN_ENTER_VEHICLE:
	case EVENT_WHEN_TRY_EXIT_VEHICLE: {
		const uint32_t flag =
			e->event_type == EVENT_WHEN_ENTER_VEHICLE ? PLAYER_FLAG_ENTERED_VEHICLE : PLAYER_FLAG_TRIED_EXIT_VEHICLE;
		if (player_local && (player_local->flags & flag)) {
			player_local->flags &= ~flag;
			fire_links(e, false);
		}
		return;
	}
	default:
		return;
	}
}

// ---- The countdown ----

int event_named_countdown_seconds(int difficulty)
{
	static const int seconds[4] = {90, 55, 45, 35};
	return seconds[difficulty >= 0 && difficulty <= 3 ? difficulty : 0];
}

void event_countdown_begin_on(Event *event)
{
	auto *e = static_cast<EventCountdownBegin *>(event);
	level_countdown = cstr_compare_nocase(e->name.c_str(), "station_blowup") == 0
				  ? (float)event_named_countdown_seconds(game_get_difficulty())
				  : (float)e->seconds;
}

// ---- Changing level and ending the game ----

void event_load_level_on(Event *event)
{
	auto *e = static_cast<EventLoadLevel *>(event);
	Entity *player = player_entity();
	if (!player || (player->flags & OF_DELETE))
		return;
	if (same_level(level_current_name(), e->level_file.c_str()))
		return;
	// The name came with the level file: it must be a bare level file name
	// like any other from outside before it is looked up or queued.
	char name[260];
	FileHandle where;
	if (!game_level_name_from_outside(e->level_file.c_str(), name, (int)sizeof name) ||
	    !file_locate(&where, name, PATH_TYPE_SEARCH_ALL)) {
		gamestate_set(GS_END_LEVEL, false);
		return;
	}
	level_queue_load(name, "");
	level_globals.start_marker = e->name;

	obj_update_room(player);
	Room *room = player->room;
	player->flags |= OF_PERSISTENT;
	player->transition_pos = player->pos - e->pos;
	// A shield in hand goes where the hand holds it, not where it last drew.
	Object *shield = obj_from_handle(player->riot_shield_handle);
	Vector3 muzzle;
	Matrix3 muzzle_orient;
	if (is_riot_shield(shield) && entity_get_weapon_muzzle(player, 0, &muzzle, &muzzle_orient) >= 0) {
		obj_set_position(shield, &muzzle);
		shield->orient = muzzle_orient;
		obj_set_room(shield, nullptr);
		obj_update_room(shield);
	}

	if (e->keep_with_player) {
		// The player arrives at the level's player start, not at the marker;
		// a corpse on its shoulder stays where it is.
		sr_record_traveller(player);
		obj_set_room(player, nullptr);
		player->ai.carried_corpse = -1;
		level_globals.start_marker = "";
	} else {
		entity_delete_carried_corpse(player);
		Entity *vehicle = entity_in_vehicle(player) ? entity_from_handle(player->host_handle) : nullptr;
		if (vehicle) {
			vehicle->entity_flags2 |= EF2_TRAVELLING;
			obj_set_room(vehicle, nullptr);
			travel(vehicle, e);
		}
		if (room) {
			for (Object *obj = obj_first(); obj; obj = obj_next(obj))
				if (obj != vehicle && obj->room == room && travels_with_room(obj, player))
					travel(obj, e);
			carry_decals(room, e->pos);
		}
	}
	// Remote charges that stay behind go with the level.
	for (Weapon *w = weapon_first(); w; w = weapon_next(w))
		if (w->info_index == remote_charge_weapon_type && w->info_index >= 0 && !(w->flags & OF_PERSISTENT))
			obj_flag_for_deletion(w);
	if (multi_is_client())
		multi_stop();
	gamestate_set(GS_STORE_AND_LOAD_LEVEL, true);
}

void event_endgame_on(Event *e)
{
	endgame_start(e->name.c_str());
}

// ---- The base-class types ----

bool event_flow_base_turn_on(Event *e)
{
	switch (e->event_type) {
	case EVENT_INVERT:
		for (int i = 0; i < e->links.count; i++)
			event_deactivate_object(e->links.data[i], e->source, -1, false);
		return true;
	case EVENT_COUNTDOWN_END:
		level_countdown = 0.0f;
		return true;
	case EVENT_WIN_PS2_DEMO:
		gamestate_push(GS_DEMO_UPSELL, false, false);
		return true;
	default:
		return false;
	}
}

bool event_flow_base_turn_off(Event *e)
{
	if (e->event_type != EVENT_INVERT)
		return false;
	for (int i = 0; i < e->links.count; i++)
		event_activate_object(e->links.data[i], e->source, -1);
	return true;
}
