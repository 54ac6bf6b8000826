// The AI in a fight: its weapons and their ranges, the attack mode with its
// submodes (choose, close in along a path, stand and fire, melee, evade), the
// decisions to fire the primary and the secondary weapon, stances, drawing,
// bursts and the delayed throws.
#include <algorithm>
#include <cmath>

#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/kstring.h"

namespace {

// First entity flag word: the looping custom animation, the forced attack
// posture.
constexpr uint32_t EF_LOOPING_ANIM = 1u << 3;
constexpr uint32_t EF_ATTACK_POSTURE = 1u << 4;
// Attack submodes beyond the shared ones.
constexpr int SUB_CHOOSE = 0;
constexpr int SUB_STAND = 2;
constexpr int SUB_TURRET_ENGAGE = 9;
// A grenade thrown by the AI goes off where it lands.
constexpr uint32_t WF_AI_THROWN = WF_IMPACT_FUSE;

bool valid_weapon(int w)
{
	// Guards reads of weapon_info only. Code that indexes has_weapon or clip must also test
	// against AI_WEAPON_SLOTS.
	return w >= 0 && w < num_weapon_types && w < WEAPON_TYPES_MAX;
}

bool is_stand_ground(const AiInfo *ai)
{
	// This style neither closes in nor walks during a fight; its evade is a submode change in
	// place, made in ai_evade_start.
	return ai->attack_style == 2;
}

bool sees_target(const AiInfo *ai)
{
	// AIF_BLIND_FIRE stands in for sight, so the firing checks that use this helper pass with no
	// view of the target.
	return ai->target_visible || ai->target_eye_visible || (ai->flags & AIF_BLIND_FIRE);
}

void stop_firing(Entity *e)
{
	if (e && e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
}

int action_length_ms(Entity *e, int action)
{
	// A missing mesh, action or animation gives 0 ms, which makes a timer set from it run out at
	// once.
	if (!e || !e->mesh || action < 0 || action >= ENTITY_NUM_ACTIONS || e->actions[action].anim < 0)
		return 0;
	return (int)(kmesh_anim_length_pub(e->mesh, e->actions[action].anim) * 1000.0f);
}

bool has_action(const Entity *e, int action)
{
	return e && action >= 0 && action < ENTITY_NUM_ACTIONS && e->actions[action].anim >= 0;
}

bool is_named(int w, const char *name)
{
	return valid_weapon(w) && cstr_compare_nocase(weapon_info[w].name.c_str(), name) == 0;
}

bool class_named(const Entity *e, const char *name)
{
	return e && e->info && cstr_compare_nocase(e->info->name.c_str(), name) == 0;
}

Entity *local_player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

// Distance to the target; measured at the entity's own height when asked.
float distance_to(const Entity *e, const Object *t, bool own_height)
{
	// For an entity at (0, 0, 0) and a target at (3, 4, 0) the result is 5, or 3 with own_height.
	Vector3 tp = t->pos;
	if (own_height)
		tp.y = e->pos.y;
	return vec_dist(e->pos, tp);
}

bool runs(const Entity *e)
{
	return e->movemode && e->movemode->kind == MM_RUN;
}

void stop_idle_all(Entity *e)
{
	ai_stop_idle_animation(e);
	e->entity_flags &= ~EF_LOOPING_ANIM;
	e->forced_state = -1;
}

// Takes the weapon in hand: what fired stops, the queued shots go and its
// animations apply.
void take_in_hand(AiInfo *ai, int w)
{
	Entity *e = ai->entity;
	// stop_firing reads e->current_weapon, so it has to run before the new weapon is written
	// below.
	stop_firing(e);
	// Both waits belong to the weapon being put away. Left running, they would hold back the new
	// one, since ai_combat_fire tests speech_hold and ai_should_fire tests fire_wait.
	ai->speech_hold.set(0);
	ai->fire_wait.set(0);
	ai->burst_shots = 0;
	e->current_weapon = w;
	ai->weapon = w;
	entity_apply_weapon_animations(e, w);
}

// A vehicle that is not a turret stands for its rider; an empty vehicle or
// turret that rests is no target. False when the target was dropped.
bool settle_vehicle_target(AiInfo *ai, Object **target)
{
	Entity *t = obj_is_entity(*target) ? static_cast<Entity *>(*target) : nullptr;
	if (!t)
		return true;
	// A target that rides an ordinary vehicle is replaced by the vehicle, both in the AI and in
	// the caller's pointer. The handle comparison stops an entity from targeting itself when the
	// target is its own rider.
	if (Entity *host = entity_from_handle(t->host_handle))
		if (entity_is_vehicle(host) && !entity_is_turret(host) && host->handle != ai->entity->handle) {
			ai_set_target(ai, host->handle);
			*target = host;
			t = host;
		}
	// Tested after the swap, so it also covers the vehicle just put in the target's place. Callers
	// must return on false, because the target has been forgotten by then.
	if ((entity_is_vehicle(t) || entity_is_turret(t)) && entity_first_rider(t) < 0 &&
	    t->ai.mode == AI_MODE_INACTIVE) {
		ai_forget_target(ai);
		stop_firing(ai->entity);
		return false;
	}
	return true;
}

// The target is a turret or a vehicle, or rides one.
bool target_is_machine(const Object *t)
{
	if (!obj_is_entity(t))
		return false;
	const Entity *te = static_cast<const Entity *>(t);
	const Entity *host = entity_from_handle(te->host_handle);
	return entity_is_vehicle(te) || entity_is_turret(te) || entity_is_vehicle(host) || entity_is_turret(host);
}

// Sight, and the blind pursuit's end: false when the target was dropped.
bool keep_sight(AiInfo *ai, Object *t)
{
	ai_update_sight(ai, t);
	if (ai->target_visible || ai->target_eye_visible) {
		// Seeing the target again cancels the countdown. It starts once, at the first call without
		// sight, and is not restarted while it runs; ai_should_close_in reads its end as the
		// signal to go after a target that is in range but hidden.
		ai->lost_sight_time.invalidate();
	} else if (!ai->lost_sight_time.valid()) {
		ai->lost_sight_time.set_random(2000, 5000);
	}
	const float blind = ai->entity->info ? ai->entity->info->blind_pursuit_time : 0.0f;
	// With a blind pursuit time of 10 and a target last seen at time 50, the target is dropped
	// once the game time passes 60. A class record that is missing counts as 0. In multiplayer
	// this limit does not apply.
	if (!multi_is_active() && game_time - ai->last_seen > blind) {
		stop_firing(ai->entity);
		ai_forget_target(ai);
		return false;
	}
	return true;
}

// The evade's and re-position's timers of steps 9 (the dodge check only when
// asked).
void evade_timers(AiInfo *ai, bool dodge_check)
{
	Entity *e = ai->entity;
	const bool seen = ai->target_visible || ai->target_eye_visible;
	if (dodge_check) {
		// Each call pushes both timers ahead while the target is in view, so a stand-ground
		// humanoid stays in its evade until sight has been lost for 3 to 4 seconds.
		if (is_stand_ground(ai) && entity_is_humanoid(e) && ai->submode == AI_SUB_EVADE && seen) {
			ai->dodge_check_time.set_random(1000, 2000);
			ai->attack_submode_time.set_random(3000, 4000);
		}
		if (ai->dodge_check_time.elapsed()) {
			// Above difficulty 1 the timer is not restarted here, so once it has run out the aim
			// test below is made on each call until something else sets it.
			if (game_get_difficulty() <= 1)
				ai->dodge_check_time.set_random(600, 1200);
			const Entity *lp = local_player_entity();
			if (ai->submode != AI_SUB_EVADE && lp && ai->target == lp->handle && seen) {
				Vector3 to = e->pos - lp->eye_pos;
				// A dot product of 0.95 is a cone of about 18 degrees around the player's view.
				// Zeroing the timer lets the block below start the evade in this same call if the
				// AI is standing.
				if (to.length_squared() > 0.0f && lp->eye_orient.fvec.dot(to.normalized()) > 0.95f)
					ai->attack_submode_time.set(0);
			}
		}
	}
	// One timer drives both directions: when it runs out an evade ends, or a standing AI begins
	// one. In the other submodes nothing happens.
	if (ai->attack_submode_time.elapsed()) {
		if (ai->submode == AI_SUB_EVADE)
			ai_evade_end(ai);
		else if (ai->submode == SUB_STAND)
			ai_evade_start(ai);
	}
}

// The squared distance from c to the segment a-b.
float segment_dist2(const Vector3 &a, const Vector3 &b, const Vector3 &c)
{
	const Vector3 d = b - a;
	const float len2 = d.length_squared();
	// A segment of no length would divide by zero; t = 0 then measures from a.
	const float t = len2 > 0.0f ? std::clamp((c - a).dot(d) / len2, 0.0f, 1.0f) : 0.0f;
	return (c - (a + d * t)).length_squared();
}

float range_of(const AiInfo *ai, int w)
{
	// The override replaces the range of either weapon, even when the weapon index is invalid.
	if (ai->range_override)
		return ai->range_override_value;
	// Without a weapon the reach of a fist; weapon type 0 is a weapon like any
	// other.
	if (!valid_weapon(w))
		return 0.5f;
	return weapon_info[w].ai_attack_range;
}

// Whether another entity of the same side attacks the same target.
bool team_attacks_same(const AiInfo *ai)
{
	const Entity *e = ai->entity;
	for (Entity *o = entity_first(); o; o = entity_next(o))
		if (o != e && o->friendliness == e->friendliness && !entity_is_dying(o) && o->ai.mode == AI_MODE_ATTACK &&
		    o->ai.target == ai->target)
			return true;
	return false;
}

} // namespace

void ai_refind_path_node(Entity *e)
{
	// The nodes are stored twice: on the entity, and as the start of its path. A path search that
	// starts from old nodes would begin where the entity used to be, so callers refresh them
	// before planning anew.
	const bool walker = !entity_is_flying(e) && !entity_is_swimming(e);
	NavNode *a = nullptr, *b = nullptr;
	ai_find_path_node(e->pos, e->ai.move_radius, e->ai.height, walker, &a, &b, false);
	e->nav_node_a = a;
	e->nav_node_b = b;
	e->ai.path.from_node = a;
	e->ai.path.from_node2 = a ? b : nullptr;
}

// ---- Inventory ----

void ai_give_weapon(AiInfo *ai, int w, int rounds)
{
	// A weapon that is already owned is skipped completely, and its rounds are not added.
	if (!ai || !valid_weapon(w) || w >= AI_WEAPON_SLOTS || ai->has_weapon[w])
		return;
	const WeaponInfo &info = weapon_info[w];
	const int clip = info.clip_size;
	const int type = info.ammo_type;
	const bool pool = type >= 0 && type < AI_AMMO_TYPES;
	if (clip > 0) {
		// -1 asks for a full clip and leaves the reserve alone. Otherwise the clip fills first and
		// the rest goes to the pool: 25 rounds with a clip size of 10 give 10 in the clip and 15
		// in reserve, capped at max_ammo.
		if (rounds == -1) {
			ai->clip[w] = clip;
		} else {
			ai->clip[w] = std::clamp(rounds, 0, clip);
			if (pool)
				ai->ammo[type] =
					std::clamp(ai->ammo[type] + std::max(rounds - clip, 0), 0, std::max(info.max_ammo, 0));
		}
	} else if (pool) {
		// A weapon without a clip keeps all its rounds in the pool.
		ai->ammo[type] = std::clamp(ai->ammo[type] + rounds, 0, std::max(info.max_ammo, 0));
	}
	ai->has_weapon[w] = 1;
	ai_bot_choose_weapon(ai, false);
}

bool ai_has_weapon(const AiInfo *ai, int w)
{
	return ai && w >= 0 && w < AI_WEAPON_SLOTS && ai->has_weapon[w];
}

void ai_remove_weapon(AiInfo *ai, int w)
{
	if (!ai || w < 0 || w >= AI_WEAPON_SLOTS)
		return;
	// Only ownership is cleared here; clip and reserve stay. ai_take_weapon is the call that
	// empties them too.
	ai->has_weapon[w] = 0;
	// The shield's marks on the gun go with the shield of the body a local
	// player looks through.
	if (w != riot_shield_weapon_type || !ai->entity)
		return;
	for (int i = 0; i < player_local_count; i++)
		if (Player *p = player_local_table[i]; p && player_get_view_entity(p) == ai->entity)
			fpgun_free_hit_decals(p);
}

int ai_take_weapon(AiInfo *ai, int w)
{
	if (!ai || !valid_weapon(w) || w >= AI_WEAPON_SLOTS)
		return -1;
	// Returns the ammo type of the weapon, or -1 when the index or the AI is invalid. The whole
	// pool of that type is emptied, including rounds that another weapon of the same type would
	// use.
	ai_remove_weapon(ai, w);
	const int t = weapon_info[w].ammo_type;
	if (t >= 0 && t < AI_AMMO_TYPES)
		ai->ammo[t] = 0;
	ai->clip[w] = 0;
	return t;
}

bool ai_uses_melee_weapon(const AiInfo *ai)
{
	// A secondary weapon of any kind makes this false, so such an AI fights with the standing
	// submodes instead of the melee ones.
	return valid_weapon(ai->weapon) && (weapon_info[ai->weapon].flags & WEAPON_FLAG_MELEE) && ai->secondary_weapon < 0;
}

namespace {

// The first rider's AI of a stationary entity (never the entity itself).
const AiInfo *first_rider_ai(const AiInfo *ai)
{
	const Entity *e = ai->entity;
	if (!entity_is_stationary(e))
		return nullptr;
	const Entity *rider = entity_from_handle(entity_first_rider(e));
	return rider && rider != e ? &rider->ai : nullptr;
}

} // namespace

bool ai_has_any_weapon(const AiInfo *ai)
{
	if (!ai)
		return false;
	// An unarmed stationary entity counts as armed when its first rider is, which lets
	// ai_start_attack accept a manned gun.
	if (ai->weapon >= 0 || ai->secondary_weapon >= 0)
		return true;
	const AiInfo *r = first_rider_ai(ai);
	return r && (r->weapon >= 0 || r->secondary_weapon >= 0);
}

float ai_weapon_range_of(const AiInfo *ai, bool primary)
{
	return range_of(ai, primary ? ai->weapon : ai->secondary_weapon);
}

float ai_weapon_range(const AiInfo *ai)
{
	const AiInfo *from = ai;
	// An unarmed stationary entity fights with its rider's weapons: asked once,
	// so a chain of riders is never walked.
	if (!ai->range_override && ai->weapon < 0 && ai->secondary_weapon < 0)
		if (const AiInfo *r = first_rider_ai(ai))
			from = r;
	// A missing weapon adds only the 0.5 of range_of, so a primary range of 20 with no secondary
	// gives 20.
	return std::max(ai_weapon_range_of(from, true), ai_weapon_range_of(from, false));
}

bool ai_target_in_range(const AiInfo *ai)
{
	const Object *t = obj_from_handle(ai->target);
	if (!t || !ai->entity || !sees_target(ai))
		return false;
	// Only the primary weapon's range counts here, unlike in ai_weapon_range, and a target out of
	// sight is never in range.
	return vec_dist(ai->entity->pos, t->pos) <= ai_weapon_range_of(ai, true);
}

bool ai_is_ready(const AiInfo *ai)
{
	return ai->flags & AIF_READY;
}
void ai_set_ready(AiInfo *ai)
{
	ai->flags |= AIF_READY;
}
void ai_clear_ready(AiInfo *ai)
{
	ai->flags &= ~AIF_READY;
}
bool ai_is_drawing(const AiInfo *ai)
{
	// Valid and not yet run out: ai_start_draw sets this timer to the length of the animation, and
	// ai_should_close_in keeps the entity in place meanwhile.
	return ai->draw_time.valid() && !ai->draw_time.elapsed();
}
bool ai_must_draw(const AiInfo *ai)
{
	return ai->flags & AIF_MUST_DRAW;
}
bool ai_not_draw_hold(const AiInfo *ai)
{
	return !(ai->flags & AIF_DRAW_HOLD);
}

void ai_set_scripted_alert(AiInfo *ai)
{
	ai->flags |= AIF_MUST_DRAW | AIF_DRAW_HOLD;
	// A timer still running from an earlier draw would make ai_start_draw return early.
	ai->draw_time.invalidate();
}

// ---- The attack mode ----

void ai_start_attack(AiInfo *ai)
{
	// Works in three stages: reasons not to fight, leaving the idle state, then the mode and first
	// submode. It is not certain to end in the attack mode, so callers must read ai->mode
	// afterwards.
	gameplay_trace("ai_start_attack");
	Entity *e = ai ? ai->entity : nullptr;
	// 1.
	if (entity_is_dying(e) || (ai->flags & AIF_SCRIPTED))
		return;
	// A target that has become a corpse ends the fight instead of starting one.
	const Object *t = obj_from_handle(ai->target);
	if (t && t->type == OBJ_TYPE_CORPSE) {
		ai_restore_default_mode(ai);
		return;
	}
	if (ai->mode == AI_MODE_PANIC)
		return;
	// An AI linked to an alarm runs to it first and fights only when that run cannot start.
	if (ai_alarm_linked(ai) && ai_run_to_alarm(ai))
		return;
	if (!ai_has_any_weapon(ai))
		return;
	// 2.
	if (ai->mode != AI_MODE_TURRET) {
		stop_idle_all(e);
		if (ai->flags & AIF_MUST_DRAW)
			ai_start_draw(ai);
		ai->attack_submode_time.set_random(2000, 4000);
		if (entity_class_can_walk(e) && !entity_is_falling(e))
			entity_restore_movemode(e);
		// Outside multiplayer the whole side is told: idle and patrolling entities of the same
		// friendliness are marked alerted, without regard to distance.
		if (!multi_is_active())
			for (Entity *o = entity_first(); o; o = entity_next(o))
				if (o != e && o->friendliness == e->friendliness &&
				    (o->ai.mode == AI_MODE_IDLE || o->ai.mode == AI_MODE_WAYPOINTS))
					o->ai.flags |= AIF_ALERTED;
	} else {
		e->entity_flags &= ~EF_LOOPING_ANIM;
	}
	// 3.
	if (entity_is_fighter(e) && ai->mode == AI_MODE_ATTACK)
		return;
	// A turret keeps its own mode and receives only a submode.
	const bool turret = ai->mode == AI_MODE_TURRET;
	if (!turret && ai->mode != AI_MODE_ATTACK)
		ai_set_mode(ai, AI_MODE_ATTACK);
	// 4.
	if (turret) {
		// 5.
		ai_set_submode(ai, SUB_TURRET_ENGAGE);
		return;
	}
	const bool melee = ai_uses_melee_weapon(ai);
	// The default is to stand, or to close in with a melee weapon. A path replaces it only if the
	// target is an entity, is too far or long hidden, and can be reached.
	int sub = melee ? AI_SUB_CLOSE_IN : SUB_STAND;
	Vector3 tp;
	if (obj_is_entity(obj_from_handle(ai->target)) && ai_should_close_in(ai) && ai_target_position(ai, &tp) &&
	    ai_path_to(e->handle, tp))
		sub = AI_SUB_PATH;
	const int before = ai->submode;
	ai_set_submode(ai, sub);
	// Without a path and without the target in range, an evade is tried. If it does not take hold,
	// a melee AI returns to the submode it had and the others stand.
	if (sub != AI_SUB_PATH && !ai_target_in_range(ai)) {
		ai_evade_start(ai);
		if (ai->submode == AI_SUB_EVADE)
			return;
		ai_set_submode(ai, melee ? before : SUB_STAND);
	}
}

bool ai_should_close_in(AiInfo *ai)
{
	Entity *e = ai->entity;
	// While reloading, drawing or crouching the entity stays where it is, however far away the
	// target is.
	if (!e || is_stand_ground(ai) || entity_is_reloading(e) || ai_is_drawing(ai) || entity_is_crouching(e))
		return false;
	const Object *t = obj_from_handle(ai->target);
	if (!t)
		return false;
	// A runner that is already closing in ignores height, so a target on a ledge straight above
	// counts as reached.
	float d = distance_to(e, t, runs(e) && ai->submode == AI_SUB_CLOSE_IN);
	if (obj_is_entity(t) && entity_is_sub(static_cast<const Entity *>(t)))
		d -= 3.0f;
	float range = ai_weapon_range(ai);
	// The wider limit keeps an AI from switching between standing and chasing at the edge of its
	// range: with a range of 20 it stops its approach at 20 but sets out again only beyond 30.
	if (ai->submode == SUB_STAND)
		range *= 1.5f;
	if (d > range)
		return true;
	if (ai->target_visible || ai->target_eye_visible)
		return false;
	// In range but hidden: chase only after the countdown started by keep_sight has run out.
	return ai->lost_sight_time.elapsed();
}

void ai_attack(AiInfo *ai)
{
	// Runs the fight for one tick in a fixed order: target, sight, bot errands, submode, timers,
	// movement, fire. Several steps can change the mode or drop the target, which is why it
	// returns early so often.
	Entity *e = ai->entity;
	// 1.
	if (entity_is_dying(e) || ai_special_anim_playing(e))
		return;
	if (entity_is_fighter(e)) {
		ai_fighter_attack(ai);
		return;
	}
	const bool melee = ai_uses_melee_weapon(ai);
	// 2.
	if (ai_should_scan(ai)) {
		// Each scan sends a melee AI back to the choose submode with fresh nodes, so step 8 plans
		// its approach again from where it stands now.
		if (melee) {
			ai_refind_path_node(e);
			ai_set_submode(ai, SUB_CHOOSE);
		}
		ai_scan_for_enemies(ai);
		if (ai->mode != AI_MODE_ATTACK)
			return;
	}
	// 3.
	Object *t = obj_from_handle(ai->target);
	if (!t) {
		stop_firing(e);
		// A bot without a target goes roaming along a waypoint list; the default mode is for the
		// others, or for a bot that finds no list.
		if (!ai_is_bot(ai) || !ai_bot_seek_list(ai, ""))
			ai_restore_default_mode(ai);
		return;
	}
	// 4.
	if (!settle_vehicle_target(ai, &t))
		return;
	// 5-6.
	if (!keep_sight(ai, t))
		return;
	const bool seen = ai->target_visible || ai->target_eye_visible;
	// An AI that has only a melee weapon runs from vehicles and turrets, and from whoever rides
	// them.
	if (melee && seen && target_is_machine(t)) {
		ai_flee_from_target(ai, t->handle, 5.0f);
		return;
	}
	// 7.
	if (ai_is_bot(ai)) {
		// During a spot run the path is followed here and the rest of the bot decisions are
		// skipped. Otherwise a new spot run is tried first, and a trip for health only if that
		// fails.
		if (ai->flags & AIF_BOT_TO_SPOT) {
			ai_path_follow(&ai->path);
		} else if (!ai_bot_go_to_spot(ai, false) && ai->submode != AI_SUB_PATH && ai->repath_time.elapsed() &&
			   ai_should_close_in(ai) && os_rand() < 8191 && ai_bot_seek_health(ai)) {
			// The seek has already switched the bot to waypoint mode, so the steps below must not
			// give it an attack submode.
			return;
		}
	}
	// 8.
	if (ai->submode != AI_SUB_EVADE) {
		const bool close = ai_should_close_in(ai);
		Vector3 tp;
		// Entering the path submode waits for repath_time, which a failed search sets to 0.5 to 1
		// second, so an unreachable target does not cost a search on each tick.
		if (close && ai->submode != AI_SUB_PATH && ai->repath_time.elapsed()) {
			if (ai->submode == AI_SUB_CLOSE_IN && melee) {
				ai_path_reset(&ai->path);
				ai_refind_path_node(e);
				// A melee AI whose close-in no longer reaches the target plans afresh from its
				// present nodes; if even that fails it backs off instead of pressing on.
				ai->flags &= ~AIF_RUN;
				ai_set_submode(ai, SUB_CHOOSE);
				if (ai_target_position(ai, &tp) && ai_path_to(e->handle, tp)) {
					ai_set_submode(ai, AI_SUB_PATH);
				} else {
					ai_flee_from_target(ai, t->handle, 60.0f);
					return;
				}
			} else if (ai_target_position(ai, &tp) && ai_path_to(e->handle, tp)) {
				ai_set_submode(ai, AI_SUB_PATH);
				// Runs when it can see the target or flies, and walks when it is only searching.
				if (entity_is_flying(e) || seen)
					ai->flags |= AIF_RUN;
				else
					ai->flags &= ~AIF_RUN;
			} else {
				ai_path_reset(&ai->path);
				ai->repath_time.set_random(500, 1000);
			}
		} else if (!close && ai->submode == AI_SUB_PATH) {
			// The chase has ended, so the time to stand before the next evade starts here: 2 to 4
			// seconds with slow_reposition, otherwise 1 to 3.
			if (!melee) {
				if (ai->slow_reposition)
					ai->attack_submode_time.set_random(2000, 3999);
				else
					ai->attack_submode_time.set_random(1000, 2999);
			}
			ai_path_reset(&ai->path);
			// Close enough by the wider range but beyond the primary weapon's own, so it moves a
			// little instead of standing where that weapon cannot reach.
			if (!ai_target_in_range(ai) && seen) {
				ai_flee_from_target(ai, t->handle, 3.0f);
				return;
			}
			ai_set_submode(ai, melee ? AI_SUB_CLOSE_IN : SUB_STAND);
		}
	}
	// 9.
	if (!multi_is_active() && !melee)
		evade_timers(ai, true);
	// 10.
	ai_attack_move(ai);
	if (ai->mode != AI_MODE_ATTACK)
		return;
	// Can send a bot off to a waypoint list; the mode is tested again below so that no shot
	// follows from an AI that has left the fight.
	ai_bot_seek_items(ai);
	if (ai->mode != AI_MODE_ATTACK)
		return;
	// 11.
	switch (ai->submode) {
	case AI_SUB_PATH:
		// Classes with this flag also shoot while following a path and fall through to the firing
		// cases; the others hold their fire until they stop.
		if (!(e->info && (e->info->flags & ECF_FIRE_OUTSIDE_RANGE)))
			break;
		[[fallthrough]];
	case SUB_STAND:
	case AI_SUB_CLOSE_IN:
	case AI_SUB_EVADE:
		ai_combat_fire(ai);
		ai_combat_fire_secondary(ai);
		break;
	default:
		break;
	}
}

void ai_attack_move(AiInfo *ai)
{
	Entity *e = ai->entity;
	const Object *t = obj_from_handle(ai->target);
	if (!e || !t)
		return;
	Vector3 aim;
	// Turning comes before the stand-ground return, so an AI that never walks still faces its
	// target.
	ai_aim_point(ai, t, &aim);
	ai_turn_toward(e, aim);
	if (is_stand_ground(ai))
		return;
	Vector3 tp;
	switch (ai->submode) {
	case AI_SUB_PATH:
		if (ai_following_path(ai)) {
			ai_path_follow(&ai->path);
		} else if (ai->repath_time.elapsed()) {
			if (ai_target_position(ai, &tp) && ai_path_to(e->handle, tp))
				ai_path_follow(&ai->path);
			else
				ai->repath_time.set(1000);
		}
		break;
	case AI_SUB_CLOSE_IN:
		// Stops well inside its reach, so small steps of the target do not pull it out again: with
		// a range of 2 it halts at 1.2.
		if (distance_to(e, t, runs(e)) <= 0.6f * ai_weapon_range(ai))
			break;
		if (ai->repath_time.elapsed() && ai_target_position(ai, &tp))
			ai_path_to(e->handle, tp);
		if (ai_following_path(ai))
			ai_path_follow(&ai->path);
		break;
	case AI_SUB_EVADE:
		ai_path_follow(&ai->path);
		break;
	default:
		break;
	}
}

void ai_evade_start(AiInfo *ai)
{
	// Does not always enter the evade submode. Callers must check the submode afterwards, as
	// ai_start_attack does.
	Entity *e = ai->entity;
	// 1.
	if (entity_is_turret(entity_from_handle(e->host_handle)) || entity_is_turret(e))
		return;
	// 2.
	if (is_stand_ground(ai) && entity_is_humanoid(e)) {
		const int w = e->current_weapon;
		// The evade is also used to reload: with a clip_size_single of 12, 5 rounds left start a
		// reload and 6 do not.
		if (valid_weapon(w) && weapon_info[w].clip_size > 0 && w < AI_WEAPON_SLOTS &&
		    ai->clip[w] < weapon_info[w].clip_size_single / 2)
			entity_start_reload(e, true, false);
		stop_firing(e);
		ai->attack_submode_time.set_random(1000, 3000);
		ai_set_submode(ai, AI_SUB_EVADE);
		return;
	}
	// 3.
	if (entity_is_fighter(e)) {
		ai_path_random(e->handle);
		ai->attack_submode_time.set_random(3000, 8000);
		ai->flags |= AIF_RUN;
		ai_set_submode(ai, AI_SUB_EVADE);
		return;
	}
	// 4.
	const Object *t = obj_from_handle(ai->target);
	// A player who does not have this entity in view gives no reason to dodge; the question is put
	// off for 200 to 500 ms and the submode stays.
	if (t && obj_is_player(t) && obj_is_entity(t) && !ai_in_view_cone(static_cast<const Entity *>(t), e)) {
		ai->attack_submode_time.set_random(200, 500);
		return;
	}
	for (int i = 0; i < 4; i++) {
		if (!ai_path_random(e->handle))
			continue;
		// The path must lead away across the target's line, not through it.
		if (t && segment_dist2(e->pos, ai->path.goal, t->pos) < 9.0f)
			continue;
		stop_firing(e);
		ai->attack_submode_time.set_random(300, 1299);
		ai->flags |= AIF_RUN;
		ai_set_submode(ai, AI_SUB_EVADE);
		return;
	}
	// After four failed tries the last rejected path is thrown away, so that nothing follows it
	// later.
	ai_path_reset(&ai->path);
}

void ai_evade_end(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (entity_is_fighter(e)) {
		ai->attack_submode_time.set_random(300, 500);
		ai_set_submode(ai, SUB_STAND);
	} else if (is_stand_ground(ai) && entity_is_humanoid(e)) {
		ai->dodge_check_time.set_random(1000, 2000);
		ai->attack_submode_time.set_random(3000, 5000);
		ai_set_submode(ai, SUB_STAND);
	} else {
		if (ai->slow_reposition)
			ai->attack_submode_time.set_random(3000, 4999);
		else
			ai->attack_submode_time.set_random(2000, 3999);
		// Holds fire for half a second after the move, because ai_combat_fire waits for
		// speech_hold.
		ai->speech_hold.set(500);
		// Standing is no use to an AI with only a melee weapon, so it leaves the attack mode.
		if (ai_uses_melee_weapon(ai)) {
			ai_restore_default_mode(ai);
		} else {
			ai_set_submode(ai, SUB_STAND);
		}
	}
	if (!entity_is_humanoid(e) || !ai->reposition_toggle_time.elapsed())
		return;
	// From here humanoids switch between quick and slow repositioning. The slow phase is entered
	// only at difficulty 0 or 1, and it overwrites the timers set above with 1.5 seconds.
	if (ai->slow_reposition == 1) {
		ai->slow_reposition = 0;
		ai->reposition_toggle_time.set_random(3000, 4000);
	} else if (game_get_difficulty() <= 1) {
		ai->slow_reposition = 1;
		ai->reposition_toggle_time.set(1500);
		ai->dodge_check_time.set(1500);
		ai->attack_submode_time.set(1500);
	}
}

void ai_fighter_attack(AiInfo *ai)
{
	// Follows the order of ai_attack without the melee, bot and dodge steps. Firing is attempted
	// in every submode, though ai_should_fire still refuses the primary weapon on a path outside
	// multiplayer unless the class may fire there.
	Entity *e = ai->entity;
	if (ai_should_scan(ai)) {
		ai_scan_for_enemies(ai);
		if (ai->mode != AI_MODE_ATTACK)
			return;
	}
	Object *t = obj_from_handle(ai->target);
	if (!t) {
		stop_firing(e);
		ai_restore_default_mode(ai);
		return;
	}
	if (!settle_vehicle_target(ai, &t) || !keep_sight(ai, t))
		return;
	if (ai->submode != AI_SUB_EVADE) {
		const bool close = ai_should_close_in(ai);
		Vector3 tp;
		if (close && ai->submode != AI_SUB_PATH && ai->repath_time.elapsed()) {
			if (ai_target_position(ai, &tp) && ai_path_to(e->handle, tp)) {
				ai_set_submode(ai, AI_SUB_PATH);
				ai->flags |= AIF_RUN;
			} else {
				ai_path_reset(&ai->path);
				ai->repath_time.set_random(500, 1000);
			}
		} else if (!close && ai->submode == AI_SUB_PATH) {
			ai->attack_submode_time.set_random(500, 1000);
			ai_path_reset(&ai->path);
			ai_set_submode(ai, SUB_STAND);
		}
	}
	evade_timers(ai, false);
	ai_attack_move(ai);
	ai_combat_fire(ai);
	ai_combat_fire_secondary(ai);
}

// ---- Fire decisions ----

bool ai_combat_fire(AiInfo *ai)
{
	// The result does not say whether a shot was fired: it is true only for a bot that fired
	// within 3 units, and ai_bot_target_tick passes it on.
	Entity *e = ai->entity;
	const Object *t = obj_from_handle(ai->target);
	if (!e || !e->info)
		return false;
	// 1.
	const EntityClass *cls = e->info;
	const int melee_w = cls->default_melee;
	if (t && valid_weapon(melee_w) && ai_has_weapon(ai, melee_w)) {
		// Changes weapon with distance: inside the melee weapon's range it comes to hand, and
		// outside it the class's primary returns if still owned.
		const bool within = vec_dist(e->pos, t->pos) <= weapon_info[melee_w].ai_attack_range;
		if (within && e->current_weapon != melee_w)
			take_in_hand(ai, melee_w);
		else if (!within && e->current_weapon == melee_w && valid_weapon(cls->default_primary) &&
			 ai_has_weapon(ai, cls->default_primary))
			take_in_hand(ai, cls->default_primary);
	}
	// 2.
	if (!(ai->flags & AIF_READY) || entity_custom_action_playing(e) || entity_is_reloading(e))
		return false;
	// The weapon must be drawn before the first shot; this tick only starts the animation.
	if (ai->flags & AIF_MUST_DRAW) {
		ai_start_draw(ai);
		return false;
	}
	// 3.
	if (!ai->speech_hold.elapsed() || ai->friend_in_line)
		return false;
	const int w = e->current_weapon;
	if (t && (is_named(w, "shoulder_cannon") || is_named(w, "Rocket Launcher"))) {
		const float radius = weapon_info[w].damage_radius;
		// With a damage radius of 8, a target nearer than 4 makes the AI change to its default
		// weapon and skip this shot.
		if (vec_dist(e->pos, t->pos) < radius * 0.5f) {
			entity_switch_to_default_weapon(ai);
			return false;
		}
		// The blast must not meet anything near the muzzle.
		Vector3 mount;
		Matrix3 orient;
		entity_get_weapon_mount(e, w, &mount, &orient);
		Vector3 to = (obj_is_entity(t) ? static_cast<const Entity *>(t)->eye_pos : t->pos) - mount;
		if (to.length_squared() > 0.0f) {
			to.normalize();
			CollideHit hit;
			if (collide_ray_objects(mount, mount + to * radius, 1.3f, 0x21, e, const_cast<Object *>(t), &hit))
				return false;
		}
	}
	// The same care for grenades, with a fixed distance of 4 units.
	if (t && is_named(w, "grenade") && vec_dist(e->pos, t->pos) <= 4.0f) {
		entity_switch_to_default_weapon(ai);
		return false;
	}
	bool stop = false;
	if (ai_should_fire(ai, &stop)) {
		entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
		// A bot that has just fired at close range ends its frame here and
		// runs to a spot at its end.
		if (t && ai_is_bot(ai) && vec_dist(e->pos, t->pos) <= 3.0f) {
			ai->flags |= AIF_BOT_CLOSE;
			return true;
		}
	}
	if (stop && w >= 0 && entity_weapon_is_firing(e->handle, w)) {
		// The trigger is normally released 1 to 2 seconds after the reason to stop arises, and at
		// once under AIF_HOLD_FIRE. The valid() test keeps the delay from starting over on each
		// tick.
		if (ai->flags & AIF_HOLD_FIRE)
			ai->stop_fire_time.set(0);
		else if (!ai->stop_fire_time.valid())
			ai->stop_fire_time.set_random(1000, 1999);
		if (ai->stop_fire_time.elapsed()) {
			entity_stop_firing(e->handle, w);
			ai->stop_fire_time.invalidate();
		}
	}
	return false;
}

bool ai_should_fire(AiInfo *ai, bool *stop)
{
	// Gives two answers: the return value allows a shot now, and *stop asks to end fire that is
	// already running. A false return without stop, as during fire_wait, leaves a firing weapon
	// alone.
	bool dummy;
	bool &s = stop ? *stop : dummy;
	s = false;
	Entity *e = ai->entity;
	const Object *t = obj_from_handle(ai->target);
	// 1.
	if (!e || !t) {
		s = true;
		return false;
	}
	if (ai->fire_wait.valid() && !ai->fire_wait.elapsed())
		return false;
	const Entity *te = obj_is_entity(t) ? static_cast<const Entity *>(t) : nullptr;
	if (!sees_target(ai) || (te && (entity_is_dying(te) || te->life <= 0.0f))) {
		s = true;
		return false;
	}
	// 2.
	if (entity_is_falling(e)) {
		// Falling also holds fire for 100 to 400 ms, so the AI does not shoot at the moment it
		// lands.
		s = true;
		ai->flags |= AIF_HOLD_FIRE;
		ai->hold_fire_time.set_random(100, 400);
		return false;
	}
	// 3.
	ai_bot_choose_weapon(ai, false);
	// Read only after the choice above, which may have put another weapon in the bot's hand.
	const int w = e->current_weapon;
	if (!valid_weapon(w))
		return false;
	const bool outside = e->info && (e->info->flags & ECF_FIRE_OUTSIDE_RANGE);
	// 4.
	if (!multi_is_active() && !outside && ai->submode == AI_SUB_PATH) {
		s = true;
		return false;
	}
	// 5.
	const float d = vec_dist(e->pos, t->pos);
	// Two limits apply: the weapon's hard range for everyone, and for stand-ground AIs the attack
	// range too, unless their class may fire outside it.
	if (d > weapon_info[w].range || (ai->flags & AIF_HOLD_FIRE) ||
	    (is_stand_ground(ai) && !outside && d > ai_weapon_range_of(ai, true))) {
		s = true;
		return false;
	}
	// 6.
	Vector3 aim;
	ai_aim_point(ai, t, &aim);
	Vector3 dir = aim - e->eye_pos;
	// Rejects aim more than about 26 degrees off the eye direction. An aim point exactly at the
	// eye has no direction and skips the test.
	if (dir.length_squared() > 0.0f && e->eye_orient.fvec.dot(dir.normalized()) < 0.9f) {
		s = true;
		return false;
	}
	// 7.
	if (ai->flags & AIF_TURRET_BASE)
		return false;
	// The head waits for the base it sits on: no base, or one that is not ready, means no shot.
	// The base itself never fires.
	if (ai->flags & AIF_TURRET_HEAD) {
		const Entity *base = entity_from_handle(e->host_handle);
		if (!base || !(base->ai.flags & AIF_READY))
			return false;
	}
	// 8.
	if (ai->mode == AI_MODE_ATTACK && entity_is_humanoid(e))
		ai_arm_fight_talk(team_attacks_same(ai));
	// 9.
	return true;
}

bool ai_should_fire_secondary(AiInfo *ai)
{
	Entity *e = ai->entity;
	const Object *t = obj_from_handle(ai->target);
	const int s = ai->secondary_weapon;
	if (!e || !t || !valid_weapon(s) || (ai->alt_fire_wait.valid() && !ai->alt_fire_wait.elapsed()) ||
	    !sees_target(ai))
		return false;
	const WeaponInfo &info = weapon_info[s];
	const float d = vec_dist(e->pos, t->pos);
	// Too near is refused as well: a damage radius of 5 with two bodies of radius 1 needs at least
	// 7 units, so the blast does not reach the shooter.
	if (d > info.range || d < info.damage_radius + e->radius + t->radius)
		return false;
	Vector3 muzzle;
	entity_secondary_muzzle_position(e, ai->alt_muzzle, &muzzle);
	Vector3 to = t->pos - muzzle;
	// On foot the height is left out, so a target on a stair above still passes the forward test,
	// which allows about 18 degrees.
	if (entity_is_walking(e) || entity_is_running(e))
		to.y = 0.0f;
	if (to.length_squared() <= 0.0f || e->orient.fvec.dot(to.normalized()) < 0.95f)
		return false;
	CollideHit hit;
	// Something in the way from muzzle to target stops the shot; blind fire skips this ray.
	if (!(ai->flags & AIF_BLIND_FIRE) && collide_ray(muzzle, t->pos, 0x03, &hit))
		return false;
	if (ai->mode == AI_MODE_ATTACK && entity_is_humanoid(e))
		ai_arm_fight_talk(team_attacks_same(ai));
	return true;
}

void ai_combat_fire_secondary(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || ai->secondary_weapon < 0 || !(ai->flags & AIF_READY) || entity_is_ortlieb(e) ||
	    entity_custom_action_playing(e) || !ai_should_fire_secondary(ai))
		return;
	entity_fire_secondary(e, false);
}

void ai_lead_target(Vector3 *out, const Entity *shooter, const Object *target)
{
	*out = target->pos;
	// A weapon without a projectile speed needs no lead, so the target's present position stands.
	const int w = shooter ? shooter->current_weapon : -1;
	if (!valid_weapon(w) || weapon_info[w].velocity <= 0.0f)
		return;
	Vector3 v = target->physics.vel;
	// A rider moves with what carries it: the vehicle, or for a usable turret whatever the turret
	// is mounted on.
	if (obj_is_entity(target)) {
		const Entity *host = entity_from_handle(static_cast<const Entity *>(target)->host_handle);
		if (host && entity_is_vehicle(host)) {
			v = host->physics.vel;
		} else if (host && entity_is_usable_turret(host)) {
			if (const Entity *carrier = entity_from_handle(host->host_handle))
				v = carrier->physics.vel;
		}
	}
	// Each pass computes the flight time to the last guess. For a target 30 away that recedes at
	// 10, with a projectile speed of 30, the guesses are 40, 43.3, 44.4 and 44.8, closing on the
	// exact 45.
	for (int i = 0; i < 4; i++) {
		const float time = vec_dist(shooter->pos, *out) / weapon_info[w].velocity;
		*out = target->pos + v * time;
	}
}

// ---- Stances and drawing ----

void ai_ready_stance(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || (e->entity_flags & EF_ATTACK_POSTURE) || ai->mode == AI_MODE_INACTIVE)
		return;
	if ((ai->flags & AIF_READY) || ai->target < 0)
		return;
	static const int action = entity_action_by_name("idle_to_ready");
	// Without the animation the entity is ready at once. Humanoids that have it return below
	// without becoming ready here.
	if (!has_action(e, action)) {
		ai->flags |= AIF_READY;
		return;
	}
	if (entity_is_humanoid(e))
		return;
	// The change takes several calls: the first one plays the action and sets AIF_TO_READY, later
	// ones wait, and the call that finds it finished sets AIF_READY.
	if (ai->flags & AIF_TO_READY) {
		if (entity_action_is_playing(e, action))
			return;
		ai->flags |= AIF_READY;
		ai->flags &= ~AIF_TO_READY;
		// Once set, this posture makes both ai_ready_stance and ai_relax_stance return at their
		// first test.
		e->entity_flags |= EF_ATTACK_POSTURE;
		if (class_named(e, "auto turret")) {
			e->current_weapon = -1;
			ai->weapon = -1;
		}
		return;
	}
	entity_play_action(e, action, 1.0f, false, true);
	ai->flags |= AIF_TO_READY;
}

void ai_relax_stance(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || (e->entity_flags & EF_ATTACK_POSTURE) || ai->mode == AI_MODE_INACTIVE)
		return;
	// Asked every frame of every entity: the fixed name is looked up once.
	static const int action = entity_action_by_name("ready_to_idle");
	if (!(ai->flags & AIF_READY) || ai->target >= 0 || !has_action(e, action) ||
	    (e->info && (e->info->flags & ECF_FIRE_OUTSIDE_RANGE)) || entity_is_humanoid(e) || entity_is_dying(e))
		return;
	// The reverse of ai_ready_stance: AIF_READY remains set until the animation has ended, and
	// only then are both flags cleared.
	if (ai->flags & AIF_TO_IDLE) {
		if (entity_action_is_playing(e, action))
			return;
		ai->flags &= ~(AIF_READY | AIF_TO_IDLE);
		return;
	}
	entity_play_action(e, action, 1.0f, false, true);
	ai->flags |= AIF_TO_IDLE;
}

void ai_start_draw(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e)
		return;
	// A rider does not draw while its vehicle is alive. If the vehicle is dying, the rider is
	// detached first and the draw goes on below.
	if (ai->mode == AI_MODE_RIDER) {
		Entity *vehicle = entity_from_handle(e->host_handle);
		if (vehicle && !entity_is_dying(vehicle))
			return;
		if (vehicle)
			entity_detach_rider(vehicle, e->handle, false);
	}
	static const int action = entity_action_by_name("unholster");
	if (!(ai->flags & AIF_MUST_DRAW) || ai_is_drawing(ai) || entity_is_dying(e) || !has_action(e, action))
		return;
	entity_stop_all_actions(e);
	entity_play_action(e, action, 1.0f, false, true);
	// From here ai_is_drawing is true for the length of the animation, which also stops a second
	// start.
	ai->draw_time.set(action_length_ms(e, action));
	ai->draw_hold_time.set((int)((e->info ? e->info->unholster_delay : 0.0f) * 1000.0f));
}

// ---- Bursts and delayed shots ----

void ai_fire_bursts(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	if (!e)
		return;
	// One call fires at most one queued shot per weapon, however late it comes. The pause is read
	// from the weapon now in hand; a burst_delay of 0.1 waits 100 ms.
	if (ai->burst_shots > 0 && ai->burst_time.elapsed()) {
		entity_fire_primary(e, true, false, nullptr, nullptr, nullptr);
		const int w = e->current_weapon;
		const float delay = valid_weapon(w) ? weapon_info[w].burst_delay : 0.0f;
		ai->burst_time.set((int)(delay * 1000.0f));
		ai->burst_shots--;
	}
	if (ai->alt_burst_shots > 0 && ai->alt_burst_time.elapsed()) {
		entity_fire_secondary(e, true);
		const int w = ai->secondary_weapon;
		const float delay = valid_weapon(w) ? weapon_info[w].burst_delay : 0.0f;
		ai->alt_burst_time.set((int)(delay * 1000.0f));
		ai->alt_burst_shots--;
	}
}

float ai_grenade_lift(float horizontal_distance, int i)
{
	const float e = horizontal_distance;
	// At distance 10 and i = 4, f is 34 / 14 = 2.43 and the lift is 0.41. Nearer than 3 it is a
	// flat 0.2, and at 30 the curve reaches 1 and stays there.
	const float f = e < 3.0f ? 5.0f : (e <= 30.0f ? 34.0f / (e + 4.0f) : 1.0f);
	// i spreads the throws around the middle value 4: 0 gives k = 0.75 and a higher arc, 8 gives
	// 1.25 and a flatter one.
	const float k = 1.0f + (float)(i - 4) * 0.0625f;
	return 1.0f / (f * k);
}

void ai_fire_delayed_shots(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	if (!e || entity_is_player(e))
		return;
	// Delayed shots use the weapon held when they fall due, not the one held when they were
	// queued.
	const int w = e->current_weapon;
	for (Timestamp &t : ai->delayed_shot) {
		if (!t.valid() || !t.elapsed())
			continue;
		// Freed before the weapon check, so a shot that cannot be made is dropped instead of being
		// tried on each call.
		t.invalidate();
		if (!valid_weapon(w))
			continue;
		const WeaponInfo &info = weapon_info[w];
		Vector3 pos;
		Matrix3 orient = e->eye_orient;
		uint32_t flags = 0;
		if (info.flags & WEAPON_FLAG_FROM_EYE) {
			pos = e->eye_pos;
			if (weapon_is_grenade(w)) {
				float e_dist = 0.0f;
				if (const Object *target = obj_from_handle(ai->target))
					e_dist = std::fabs(target->pos.x - e->pos.x) + std::fabs(target->pos.z - e->pos.z);
				Vector3 dir = e->eye_orient.fvec + e->eye_orient.uvec * ai_grenade_lift(e_dist, os_rand() % 9);
				dir.normalize();
				orient.set_from_forward_up(dir, e->eye_orient.uvec);
				if (!obj_is_player(e))
					flags |= WF_AI_THROWN;
			}
		} else {
			Matrix3 muzzle;
			entity_get_fire_origin(e, w, &pos, &muzzle, ai->muzzle, true);
			// Other entities' shots start at the muzzle but fly along the eye direction; only this
			// kind uses the muzzle's own orientation.
			if (entity_drools_slime(e))
				orient = muzzle;
		}
		weapon_create(w, e->handle, pos, orient, false, flags);
	}
}
