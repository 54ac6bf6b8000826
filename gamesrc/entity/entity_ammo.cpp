#include "gamesrc/entity/entity_ammo.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"

namespace {

// The 2D click of an empty or full weapon.
constexpr int SOUND_CLICK = 2;

bool valid_weapon(int w)
{
	return w >= 0 && w < WEAPON_TYPES_MAX && w < AI_WEAPON_SLOTS;
}

// The pool of the weapon's ammunition type; null when it has none.
int *pool_of(Entity *e, int w)
{
	if (!e || !valid_weapon(w))
		return nullptr;
	const int t = weapon_info[w].ammo_type;
	return t >= 0 && t < AI_AMMO_TYPES ? &e->ai.ammo[t] : nullptr;
}

int clip_of(const Entity *e, int w)
{
	return e && valid_weapon(w) ? e->ai.clip[w] : 0;
}

bool is_local_player_entity(const Entity *e)
{
	return e && player_local && player_local->entity_handle == e->handle;
}

// Rockets are the one thing an AI reload takes from its pool.
bool is_rocket_weapon(int w)
{
	return w >= 0 && (w == rocket_launcher_weapon_type || w == shoulder_cannon_weapon_type);
}

void click()
{
	snd_play(SOUND_CLICK, 0, 0.0f, 1.0f);
}

} // namespace

int entity_weapon_ammo(const Entity *entity, int w)
{
	const int *p = pool_of(const_cast<Entity *>(entity), w);
	return p ? *p : 0;
}

int entity_weapon_total_ammo(const Entity *entity, int w)
{
	if (!entity || !valid_weapon(w))
		return 0;
	return entity_weapon_ammo(entity, w) + clip_of(entity, w);
}

int entity_current_weapon_total_ammo(const Entity *entity)
{
	return entity ? entity_weapon_total_ammo(entity, entity->current_weapon) : 0;
}

int entity_secondary_weapon_total_ammo(const Entity *entity)
{
	return entity ? entity_weapon_total_ammo(entity, entity->ai.secondary_weapon) : 0;
}

bool entity_clip_is_full(const Entity *entity)
{
	if (!entity || !valid_weapon(entity->current_weapon))
		return false;
	return entity->ai.clip[entity->current_weapon] == weapon_info[entity->current_weapon].clip_size;
}

bool entity_is_reloading(const Entity *entity)
{
	return entity && (entity->entity_flags & EF_RELOADING);
}

void entity_give_ammo(Entity *entity, int w, int amount)
{
	int *pool = pool_of(entity, w);
	if (!pool)
		return;
	if (*pool < 0)
		*pool = 0;
	*pool += amount;
	if ((entity->entity_flags & EF_RELOADING) && w == entity->current_weapon)
		entity->reload_pool += amount;
	if (*pool > weapon_info[w].max_ammo)
		*pool = weapon_info[w].max_ammo;
	if (weapon_info[w].clip_size > 0 && entity->ai.clip[w] <= 0 && w == entity->current_weapon)
		entity_start_reload(entity, true, false);
}

void entity_consume_ammo(Entity *entity, int w, bool alt)
{
	if (!entity || !(entity->flags & OF_PLAYER) || !valid_weapon(w) || w >= num_weapon_types ||
	    w == riot_shield_weapon_type)
		return;
	int *pool = pool_of(entity, w);
	if (w == riot_stick_weapon_type) {
		if (alt && entity->ai.clip[w] > 0)
			entity->ai.clip[w]--;
		return;
	}
	if (!pool)
		return;
	if (w == flamethrower_weapon_type) {
		entity->ai.clip[w] = weapon_info[w].clip_size;
		*pool -= weapon_info[w].clip_size;
	} else {
		*pool -= 1;
	}
	// A replayed shot never leaves a pool below empty.
	if (*pool < 0)
		*pool = 0;
}

void entity_use_clip_round(Entity *entity, int w)
{
	if (!entity || !valid_weapon(w))
		return;
	if (weapon_info[w].clip_size > 0) {
		if (entity->ai.clip[w] > 0)
			entity->ai.clip[w]--;
		return;
	}
	int *pool = pool_of(entity, w);
	if (pool && *pool > 0)
		(*pool)--;
}

bool entity_start_reload(Entity *entity, bool silent, bool force)
{
	if (!entity)
		return false;
	const bool local = is_local_player_entity(entity);
	// A client asks its server, which answers with the new clip and pool.
	if (multi_is_client() && local && !force)
		return false;
	const int w = entity->current_weapon;
	if (!valid_weapon(w))
		return false;
	const WeaponInfo &info = weapon_info[w];
	int *pool = pool_of(entity, w);
	const int P = pool ? *pool : 0;
	const int K = entity->ai.clip[w];
	const int C = info.clip_size;
	const bool full = K == C;

	bool skip_checks = false;
	if (local && full) {
		if (!force) {
			click();
			return false;
		}
		skip_checks = true;
	}
	if (!skip_checks && (P < 1 || full) && !multi_is_client()) {
		if (local) {
			if (!silent)
				click();
		} else if (!entity_is_player(entity)) {
			// The AI never runs dry: it takes its class's own weapon after
			// rockets, else its pool fills again.
			if (is_rocket_weapon(w))
				entity_switch_to_default_weapon(&entity->ai);
			else if (pool)
				*pool = info.max_ammo;
		}
		return false;
	}
	if ((entity->entity_flags & (EF_RELOADING | EF_DYING)) || entity_in_vehicle(entity))
		return false;

	if (P < C - K) {
		entity->reload_clip = P + K;
		entity->reload_pool = 0;
	} else {
		entity->reload_clip = C;
		entity->reload_pool = P - (C - K);
	}
	if (!entity_is_player(entity) && !is_rocket_weapon(w))
		entity->reload_pool = P;

	entity->reload_weapon = w;
	entity->reload_done_timer.set((int)(info.clip_reload_time * ENTITY_RELOAD_TIME_MS));
	entity->reload_eject_timer.set((int)(info.clip_drop_pause * ENTITY_RELOAD_TIME_MS));
	entity->entity_flags |= EF_RELOADING;
	if (entity_is_player(entity)) {
		if ((w == riot_stick_weapon_type || weapon_is_flame(w)) && info.reload_zero_drain > 0)
			entity->reload_drain_timer.set((int)(info.reload_zero_drain * 1000.0f));
		else
			entity->reload_drain_timer.invalidate();
	} else {
		entity_stop_firing(entity->handle, w);
	}
	entity->reload_start_time = level_globals.level_time;
	if (multi_is_server()) {
		entity->ai.clip[w] = entity->reload_clip;
		if (pool)
			*pool = entity->reload_pool;
	}
	return true;
}

void entity_update_reload(Entity *entity)
{
	if (!entity)
		return;
	const int w = entity->current_weapon;
	if (!valid_weapon(w) || weapon_info[w].clip_size <= 0) {
		entity->entity_flags &= ~EF_RELOADING;
		return;
	}
	if (entity->ai.clip[w] <= 0 && !(entity->entity_flags & EF_RELOADING) &&
	    (entity_is_player(entity) || !multi_is_active())) {
		if (entity_weapon_is_firing(entity->handle, w))
			entity_stop_firing(entity->handle, w);
		entity_start_reload(entity, true, false);
	}
	if (!(entity->entity_flags & EF_RELOADING))
		return;
	if (entity->entity_flags & EF_DYING) {
		entity->entity_flags &= ~EF_RELOADING;
		return;
	}
	// The spent clip falls when its pause is over (the debris itself is still
	// to come).
	if (entity->reload_eject_timer.elapsed())
		entity->reload_eject_timer.invalidate();
	if (w != entity->reload_weapon) {
		entity->entity_flags &= ~EF_RELOADING;
		entity->reload_eject_timer.invalidate();
		entity->reload_done_timer.invalidate();
		entity->reload_drain_timer.invalidate();
		return;
	}
	const bool single = !multi_is_active();
	if (entity->reload_drain_timer.elapsed()) {
		entity->reload_drain_timer.invalidate();
		if (single)
			entity->ai.clip[w] = 0;
	}
	if (entity->reload_done_timer.elapsed()) {
		entity->reload_done_timer.invalidate();
		if (single) {
			entity->ai.clip[w] = entity->reload_clip;
			if (int *pool = pool_of(entity, w))
				*pool = entity->reload_pool;
		}
		entity->entity_flags &= ~EF_RELOADING;
	}
}

void entity_switch_to_default_weapon(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	if (!e || !e->info)
		return;
	const int w = e->info->default_primary;
	if (!valid_weapon(w))
		return;
	ai_give_weapon(ai, w);
	if (int *pool = pool_of(e, w))
		*pool = weapon_info[w].max_ammo;
	e->current_weapon = w;
	ai->weapon = w;
	ai->speech_hold.set(500);
	ai->fire_wait.set(500);
	ai->delayed_shot[0].invalidate();
	ai->delayed_shot[1].invalidate();
	entity_apply_weapon_animations(e, w);
}
