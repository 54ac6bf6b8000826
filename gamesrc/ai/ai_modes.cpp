// The modes an entity lives in on its own: idle, following waypoints,
// collecting rocks, investigating, fleeing and panic, with the flee and panic
// talk.
#include <algorithm>
#include <cmath>

#include "gamesrc/ai/ai.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/persona.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"

namespace {

// Each mode function here does one step of behaviour for one entity and keeps what it needs
// between steps in the entity's AiInfo: mode, submode, path, target handle and timers. Steps call
// the path and scan code, which can change mode, submode or target under the caller, so the order
// of calls and the early returns matter. Collecting runs through look, fetch, carry and drop, and
// the path code makes the last change when the carry path ends. Flee and panic are linked: a panic
// that runs out can turn into a flee, and a flee that finds no cover becomes an attack when the
// entity is armed.
constexpr uint32_t EF_LOOPING_ANIM = 1u << 3;
// Second entity flag word: the never-flee and silent placement options.
constexpr uint32_t EF2_NEVER_FLEE = 1u << 4;
constexpr uint32_t EF2_SILENT = 1u << 9;
// A collectable object another collector has claimed.
constexpr uint32_t OF_CLAIMED = OF_BIT13;
// Physics flags that wake a dropped object.
constexpr uint32_t PF_WAKE = (1u << 31) | 1u;
// Collect submodes.
constexpr int SUB_COLLECT_LOOK = 4;
constexpr int SUB_COLLECT_FETCH = 5;
// ai_path_end tests the collect submode against a literal 6 to start the drop, so this value has
// to change together with that test.
constexpr int SUB_COLLECT_CARRY = 6;
// The rock's sounds as it goes after the drop (the low bit of its handle picks one).
constexpr int SOUND_ROCK_DROP_A = 10;
constexpr int SOUND_ROCK_DROP_B = 11;

Entity *local_player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

bool any_player_alive()
{
	// Outside multiplayer the existence of the local player's entity is enough. In multiplayer the
	// entity list is walked and the first player found ends the search.
	if (!multi_is_active())
		return local_player_entity() != nullptr;
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (obj_is_player(e))
			return true;
	return false;
}

void stop_firing(Entity *e)
{
	// A negative current_weapon means no weapon is selected, so there is nothing to stop.
	if (e && e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
}

// The idle animation stops, the looping flag and forced state go, the idle
// timer starts again and the weapon stops firing.
void calm_down(Entity *e)
{
	ai_stop_idle_animation(e);
	e->entity_flags &= ~EF_LOOPING_ANIM;
	e->forced_state = -1;
	entity_delay_idle(e);
	stop_firing(e);
}

void restore_movemode_if_walker(Entity *e)
{
	// The class's own move mode is found by name and compared first, so the restore runs only when
	// the entity has left it. A falling entity is left alone, or it would be pulled out of its
	// fall.
	if (entity_class_can_walk(e) && !entity_is_falling(e) && e->info &&
	    e->movemode != movemode_by_name(e->info->movemode_name.c_str()))
		entity_restore_movemode(e);
}

bool is_silent(const Entity *e)
{
	return e->entity_flags2 & EF2_SILENT;
}

// Submode 1 walks the path; submode 12 (any but 1 for waypoints) plans again
// once the re-path time has come: to the goal, or to the current waypoint.
void walk_or_repath(AiInfo *ai, bool to_waypoint)
{
	if (ai->submode == AI_SUB_PATH) {
		ai_path_follow(&ai->path);
		return;
	}
	// For waypoints any submode other than the path one gets as far as the timer; for a plain goal
	// only AI_SUB_REPATH does. A plan made here is first walked on the next call.
	if ((!to_waypoint && ai->submode != AI_SUB_REPATH) || !ai->repath_time.elapsed())
		return;
	const int h = ai->entity->handle;
	if (to_waypoint ? ai_path_to_waypoint(h) : ai_path_to(h, ai->path.goal)) {
		ai_set_submode(ai, AI_SUB_PATH);
	} else {
		// A failed plan waits 1000 ms before the next try. The reset leaves the list and its index
		// alone, so a waypoint walker tries for the same waypoint again.
		ai->repath_time.set(1000);
		ai_path_reset(&ai->path);
	}
}

void face_target(AiInfo *ai)
{
	const Object *t = obj_from_handle(ai->target);
	if (!t)
		return;
	Vector3 aim;
	ai_aim_point(ai, t, &aim);
	ai_turn_toward(ai->entity, aim);
}

void scan_if_allowed(AiInfo *ai)
{
	if (ai->scan_time.elapsed() && ai_should_scan(ai))
		ai_scan_for_enemies(ai);
}

void attack(AiInfo *ai, int target)
{
	// ai_start_attack takes no target argument, so the target has to be in place before it is
	// called.
	ai_set_target(ai, target);
	ai_start_attack(ai);
}

} // namespace

// ---- Idle, waypoints, investigate ----

void ai_idle(AiInfo *ai)
{
	Entity *e = ai->entity;
	// 1.
	if (!any_player_alive())
		return;
	if (multi_is_active()) {
		ai_set_mode(ai, AI_MODE_ATTACK);
		return;
	}
	// 2. Distant entities doze unless they walk a path.
	if (e->room && !e->room->visited && ai->submode != AI_SUB_PATH) {
		// An entity in a room not yet visited stops here: no scan, no talk, no resume timer. One
		// without a room carries on.
		entity_delay_idle(e);
		return;
	}
	// 3. On the reaction tick, like every other scan, so a guard's reaction
	// follows the difficulty.
	if (ai_should_scan(ai)) {
		// The scan may switch to another mode. The rest of this function would then work on that
		// mode's submode and path, hence the comparison and the early return.
		const int mode = ai->mode;
		ai_scan_for_enemies(ai);
		if (ai->mode != mode)
			return;
	}
	// 4. (The idle fidgets run in the entity's own frame.)
	if (!ai_idle_action_playing(e) && !entity_in_state(e, ESTATE_CUSTOM))
		face_target(ai);
	// 5-6.
	if (ai->submode == AI_SUB_REPATH) {
		walk_or_repath(ai, false);
	} else if (ai->submode == AI_SUB_PATH) {
		ai_path_follow(&ai->path);
	} else if (e->info && (e->info->flags & ECF_AMBIENT) &&
		   (!ai->path.pause_time.valid() || ai->path.pause_time.elapsed())) {
		// An ambient entity with no path under way strolls: once its pause is unset or over, it
		// asks for a random route, and starts walking it on the next call.
		if (ai_path_random(e->handle))
			ai_set_submode(ai, AI_SUB_PATH);
	}
	// 7.
	ai_loiter_talk(ai);
	ai_idle_chatter(ai);
	// A one-shot timer: it is invalidated before the switch, and valid() is asked too, so an unset
	// timer sends nobody back to the waypoints.
	if (ai->resume_time.valid() && ai->resume_time.elapsed()) {
		ai->resume_time.invalidate();
		ai_set_mode(ai, AI_MODE_WAYPOINTS);
	}
}

void ai_follow_waypoints(AiInfo *ai)
{
	Entity *e = ai->entity;
	walk_or_repath(ai, true);
	// wish_move is filled by ai_add_move while the path is followed, so this test has to come
	// after walk_or_repath.
	if (entity_has_character_mesh(e) && ai->wish_move.length() > 0.1f)
		ai_stop_idle_action(e);
	if (ai->scan_time.elapsed()) {
		// While the entity waits to plan again the busy flag is dropped, which lets the scan below
		// go ahead.
		if (ai->submode == AI_SUB_REPATH)
			ai->flags &= ~AIF_BOT_BUSY;
		if (!(ai->flags & AIF_BOT_BUSY) && ai_has_any_weapon(ai) && ai_should_scan(ai))
			ai_scan_for_enemies(ai);
	}
	ai_loiter_talk(ai);
	ai_idle_chatter(ai);
}

void ai_investigate(AiInfo *ai)
{
	Entity *e = ai->entity;
	restore_movemode_if_walker(e);
	if (ai->submode != AI_SUB_PATH) {
		// One planning try is made once the timer is up. Success falls through and walks the path
		// in the same call; failure gives up the investigation for the default mode.
		if (ai->repath_time.elapsed()) {
			if (ai_path_to(e->handle, ai->path.goal)) {
				ai_set_submode(ai, AI_SUB_PATH);
			} else {
				ai_restore_default_mode(ai);
				return;
			}
		}
		if (ai->submode != AI_SUB_PATH) {
			scan_if_allowed(ai);
			return;
		}
	}
	// The result -2 means the way is blocked, for example by a vehicle with no rider. It is
	// handled like an arrival, which for this mode leads back to the default mode.
	if (ai_path_follow(&ai->path) == -2)
		ai_path_end(ai);
	else
		scan_if_allowed(ai);
}

// ---- Collect ----

namespace {

// The first unclaimed collectable clutter within 40 units in clear view.
Object *find_collectable(Entity *e)
{
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		// Skipping claimed objects keeps two collectors from going for the same one. The result is
		// the first match in object order, not the nearest.
		if (o->type != OBJ_TYPE_CLUTTER || !(o->flags & OF_COLLECTABLE) || (o->flags & (OF_CLAIMED | OF_DELETE)) ||
		    vec_dist(e->pos, o->pos) > 40.0f)
			continue;
		CollideHit hit;
		if (!collide_ray(e->eye_pos, o->pos, 0x03, &hit))
			return o;
	}
	return nullptr;
}

// The nearest Drop_Point_Marker event; null when the level has none.
Event *nearest_drop_point(const Entity *e)
{
	Event *best = nullptr;
	float best_d = 0.0f;
	for (int i = 0; i < event_list().count; i++) {
		Event *ev = static_cast<Event *>(event_list().data[i]);
		if (!ev || ev->event_type != EVENT_DROP_POINT_MARKER || (ev->flags & OF_DELETE))
			continue;
		// Squared distances are enough to compare. The !best test seeds best_d with the first
		// marker, so its starting 0 is never compared.
		const float d = vec_dist_squared(e->pos, ev->pos);
		if (!best || d < best_d) {
			best = ev;
			best_d = d;
		}
	}
	return best;
}

int carry_point(const Entity *e)
{
	return e->num_seats > 0 ? e->seats[0].point : -1;
}

void pick_up(AiInfo *ai, Object *o)
{
	Entity *e = ai->entity;
	entity_attach_rider(e, o->handle, carry_point(e));
	o->flags |= OF_FREE_ORIENT;
	// collect_fetch waits for as long as this timer is valid, so clearing it is what lets the
	// collector move on to the drop point.
	ai->carry_action_time.invalidate();
}

void collect_fetch(AiInfo *ai)
{
	Entity *e = ai->entity;
	Object *o = obj_from_handle(ai->target);
	if (!o) {
		ai_path_reset(&ai->path);
		ai_set_submode(ai, SUB_COLLECT_LOOK);
		return;
	}
	static const int rock_pickup = entity_action_by_name("rock_pickup");
	const bool carrying = o->host_handle == e->handle;
	// The approach runs until the pick-up has begun. After that the flag or the host handle skips
	// it, and the code below waits for the animation and the timer.
	if (!(ai->flags & AIF_PICKING_UP) && !carrying) {
		ai_update_sight(ai, o);
		if (!ai->target_visible && !ai->target_eye_visible) {
			ai_path_follow(&ai->path);
			return;
		}
		const float d = vec_dist(e->pos, o->pos);
		Vector3 look = o->pos;
		if (d <= 4.0f)
			look.y += 1.1f;
		ai_turn_toward(e, look);
		Vector3 to = o->pos - e->pos;
		to.y = 0.0f;
		// Speed falls with distance inside 4 units: 1.0 at 4, 0.5 at 2, 0.125 at 0.5. ai_add_move
		// normalizes the direction, so the factor alone sets the speed.
		ai_add_move(ai, to, d <= 4.0f ? d * 0.25f : 1.0f);
		if (d > 0.5f)
			return;
		// With the animation the object is attached 5500 ms in, by a later call. Without it the
		// object is attached at once and the next call goes straight to the drop point search.
		if (rock_pickup >= 0 && e->actions[rock_pickup].anim >= 0) {
			entity_play_action(e, rock_pickup, 1.0f, false, true);
			ai->flags |= AIF_PICKING_UP;
			ai->carry_action_time.set(5500);
		} else {
			ai->flags |= AIF_PICKING_UP;
			pick_up(ai, o);
		}
		return;
	}
	if (ai->carry_action_time.valid() && ai->carry_action_time.elapsed())
		pick_up(ai, o);
	if (rock_pickup >= 0 && entity_action_is_playing(e, rock_pickup))
		return;
	if (ai->carry_action_time.valid())
		return;
	// Picked up: off to the nearest drop point, or wait holding it.
	const Event *drop = nearest_drop_point(e);
	// With no marker AIF_PICKING_UP stays set, so the search is repeated on the next call while
	// the object is held.
	if (!drop)
		return;
	ai->drop_point = drop->pos;
	if (ai_path_to(e->handle, drop->pos)) {
		ai_set_submode(ai, SUB_COLLECT_CARRY);
		ai->flags &= ~AIF_PICKING_UP;
	} else {
		ai_set_mode(ai, AI_MODE_INACTIVE);
	}
}

// The first call starts the animation and a 125 ms timer. Later calls let go of the object when
// the timer is up, then wait for the animation to finish before looking for the next object.
void collect_drop(AiInfo *ai)
{
	Entity *e = ai->entity;
	static const int rock_drop = entity_action_by_name("rock_drop");
	if (!(ai->flags & AIF_DROPPING)) {
		entity_play_action(e, rock_drop, 1.0f, false, true);
		ai->flags |= AIF_DROPPING;
		ai->carry_action_time.set(125);
		return;
	}
	if (ai->carry_action_time.valid() && ai->carry_action_time.elapsed()) {
		// Invalidated first so the release happens once. The object is looked up again since it
		// may have gone in the meantime.
		ai->carry_action_time.invalidate();
		if (Object *o = obj_from_handle(ai->target)) {
			entity_detach_rider(e, o->handle, true);
			o->physics.flags |= PF_WAKE;
			// A dropped rock goes half a second later, with its sound then.
			if (o->type == OBJ_TYPE_CLUTTER)
				clutter_set_timer(static_cast<Clutter *>(o), 0.5f,
						  o->handle & 1 ? SOUND_ROCK_DROP_B : SOUND_ROCK_DROP_A);
		}
		// ai_collect does not search while target is 0 or more, so this is what allows the next
		// find.
		ai->target = -1;
	}
	if (rock_drop >= 0 && entity_action_is_playing(e, rock_drop))
		return;
	if (ai->carry_action_time.valid())
		return;
	ai->flags &= ~AIF_DROPPING;
	ai_set_submode(ai, SUB_COLLECT_LOOK);
}

} // namespace

void ai_collect(AiInfo *ai)
{
	Entity *e = ai->entity;
	switch (ai->submode) {
	case SUB_COLLECT_FETCH:
		collect_fetch(ai);
		break;
	case SUB_COLLECT_CARRY:
		// Reaching the end of this path makes ai_path_end set AI_SUB_DROP.
		ai_path_follow(&ai->path);
		break;
	case AI_SUB_DROP:
		collect_drop(ai);
		break;
	default:
		if (ai->path.count <= 0 && waypoint_list_count(ai->waypoint_list) > 0) {
			// Its own round again, still collecting.
			ai->path.list = ai->waypoint_list;
			ai->path.list_index = 0;
			ai->path.list_flags = ai->waypoint_list_flags;
			ai_path_to_waypoint(e->handle);
		}
		ai_path_follow(&ai->path);
		if (ai->target >= 0 || (ai->collect_scan_time.valid() && !ai->collect_scan_time.elapsed()))
			break;
		// The object walk and its rays run at most once in 400 ms.
		ai->collect_scan_time.set(400);
		if (Object *o = find_collectable(e)) {
			ai->target = o->handle;
			o->flags |= OF_CLAIMED;
			ai_set_submode(ai, SUB_COLLECT_FETCH);
		}
		break;
	}
}

// ---- Flee ----

void ai_flee_from_target(AiInfo *ai, int target, float seconds)
{
	gameplay_trace("ai_flee_from_target");
	Entity *e = ai ? ai->entity : nullptr;
	if (!e)
		return;
	// 1. A bot goes for health instead; with no list to follow it fights on.
	if (ai_is_bot(ai)) {
		ai_bot_seek_health(ai);
		return;
	}
	// 2.
	ai->flags &= ~AIF_RUN;
	// A panic outranks a flee: ai_panic_frame has to leave panic mode before it can call this with
	// any effect.
	if ((e->entity_flags2 & EF2_NEVER_FLEE) || (ai->flags & AIF_SCRIPTED) || ai->mode == AI_MODE_PANIC)
		return;
	if (ai_alarm_linked(ai) && ai_run_to_alarm(ai))
		return;
	if (ai->attack_style == 2 && ai_has_any_weapon(ai))
		return;
	const Object *t = obj_from_handle(target);
	if (!t)
		return;
	// 3.
	calm_down(e);
	// 4.
	const int ms = (int)(std::clamp(seconds, 0.0f, 3600.0f) * 1000.0f);
	// Time is extended, not shortened. With 8 s left, a 5 s request about the same threat leaves 8
	// s and a 12 s request sets 12 s. A new threat asking for no more time than is left does not
	// replace a live old one.
	if (ai->mode == AI_MODE_FLEE && ai->target == target) {
		if (ai->flee_time.time_left() < ms)
			ai->flee_time.set(ms);
	} else if (ai->mode == AI_MODE_FLEE && obj_from_handle(ai->target) && ai->flee_time.valid() &&
		   ai->flee_time.time_left() >= ms) {
		target = ai->target;
	} else {
		ai_set_target(ai, target);
		ai->flee_time.set(ms);
	}
	ai_set_mode(ai, AI_MODE_FLEE);
	// Written again after the mode change, so the threat chosen above stands whatever ai_set_mode
	// did to the target.
	ai->target = target;
	// 5.
	const Object *from = obj_from_handle(target);
	if (!from || !ai_path_to_cover(e->handle, from->pos))
		ai_flee_failed(ai);
}

void ai_flee_from_position(AiInfo *ai, const Vector3 &pos, float seconds)
{
	Entity *e = ai ? ai->entity : nullptr;
	if (!e)
		return;
	ai->flags &= ~AIF_RUN;
	if ((e->entity_flags2 & EF2_NEVER_FLEE) || (ai->flags & AIF_SCRIPTED) || ai->mode == AI_MODE_PANIC)
		return;
	calm_down(e);
	// The clamp holds the product to at most 3600000 ms, well inside an int. Unlike
	// ai_flee_from_target this overwrites the time left and leaves the target as it is.
	ai->flee_time.set((int)(std::clamp(seconds, 0.0f, 3600.0f) * 1000.0f));
	ai_set_mode(ai, AI_MODE_FLEE);
	if (!ai_path_to_cover(e->handle, pos))
		ai_flee_failed(ai);
}

void ai_flee_failed(AiInfo *ai)
{
	Entity *e = ai->entity;
	// An armed entity fights instead. An unarmed humanoid starts its cower timer and loses any
	// turn left over from steering. Anything else stays as it is.
	if (ai_has_any_weapon(ai)) {
		// A projectile is fought through whoever threw it.
		if (const Weapon *w = weapon_obj_from_handle(ai->target))
			ai_set_target(ai, w->parent_handle);
		ai_start_attack(ai);
		return;
	}
	if (entity_is_humanoid(e)) {
		ai->cower_time.set_random(3000, 6000);
		e->physics.rot_vel = {0, 0, 0};
	}
}

void ai_flee(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (entity_custom_action_playing(e))
		return;
	Object *t = obj_from_handle(ai->target);
	if (!t) {
		ai_restore_default_mode(ai);
		return;
	}
	if (entity_class_can_walk(e))
		restore_movemode_if_walker(e);
	if (ai_following_path(ai)) {
		ai_path_follow(&ai->path);
	} else {
		ai_update_sight(ai, t);
		const bool seen = ai->target_visible || ai->target_eye_visible;
		// Cover is searched for only when the threat is seen. Unseen, or with no cover found, the
		// entity attacks in multiplayer and otherwise stays put, perhaps crying out.
		if (!seen || !ai_path_to_cover(e->handle, t->pos)) {
			if (multi_is_active()) {
				ai_start_attack(ai);
				return;
			}
			if (entity_is_humanoid(e) && ai->cower_time.elapsed()) {
				// The timer starts again even when no line is spoken, so the conditions below are
				// tried once in 10 to 15 s.
				ai->cower_time.set_random(10000, 15000);
				const Entity *lp = local_player_entity();
				if (!is_silent(e) && lp && vec_dist(lp->pos, e->pos) <= 5.0f && entity_in_state(e, ESTATE_COWER) &&
				    seen)
					persona_say(e, "$Cower:");
			}
		}
	}
	// When the time is up an armed entity turns on the threat and an unarmed one goes back to its
	// default mode.
	if (ai->flee_time.valid() && ai->flee_time.elapsed()) {
		ai->flee_time.invalidate();
		if (ai_has_any_weapon(ai))
			attack(ai, t->handle);
		else
			ai_restore_default_mode(ai);
		return;
	}
	ai_flee_talk(ai);
}

void ai_flee_talk(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || entity_is_dying(e) || !entity_is_humanoid(e) || is_silent(e))
		return;
	const bool panic = ai->mode == AI_MODE_PANIC;
	// In a flee an unarmed entity talks only while moving. wish_move must hold this step's
	// movement, so ai_flee calls this after following the path.
	if (!panic && !(ai->mode == AI_MODE_FLEE && (ai_has_any_weapon(ai) || ai->wish_move.length() >= 0.1f)))
		return;
	if (!ai->speech_repeat_time.elapsed() && ai->speech_repeat_time.valid())
		return;
	if (e->voice_sound >= 0) {
		snd_stop(e->voice_sound);
		e->voice_sound = -1;
	}
	int ms = persona_say(e, panic ? "$Panic:" : "$Flee:");
	// Panic lines follow one another: the length of the line is the wait, and 100 ms or less
	// becomes 3000 so that a missing line is not retried at once. A 2000 ms flee line waits 12000
	// to 14999 ms.
	if (panic)
		ai->speech_repeat_time.set(ms <= 100 ? 3000 : ms);
	else
		ai->speech_repeat_time.set(ms + 10000 + (int)(os_rand() % 3000));
}

// ---- Panic ----

void ai_panic(AiInfo *ai, float seconds, int restart)
{
	gameplay_trace("ai_panic");
	Entity *e = ai ? ai->entity : nullptr;
	if (!e)
		return;
	if (Entity *host = entity_from_handle(e->host_handle))
		if (entity_is_turret(host))
			ai_leave_vehicle(ai);
	const int ms = (int)(std::clamp(seconds, 0.0f, 3600.0f) * 1000.0f);
	if (!ai->panic_time.valid() || ai->panic_time.time_left() < ms)
		ai->panic_time.set(ms);
	// Without restart, a repeated call during a panic can only lengthen it; the weapon, move mode
	// and path are left alone.
	if (ai->mode == AI_MODE_PANIC && !restart)
		return;
	calm_down(e);
	entity_drop_weapon(e, false);
	if (e->info && entity_class_can_walk(e))
		entity_restore_movemode(e);
	ai_set_mode(ai, AI_MODE_PANIC);
	ai_set_submode(ai, AI_SUB_PATH);
	if (!ai_path_random(e->handle))
		ai_path_reset(&ai->path);
}

void ai_panic_frame(AiInfo *ai)
{
	Entity *e = ai->entity;
	// When no random route is found the path is emptied, so the next call tries again.
	if (ai_following_path(ai))
		ai_path_follow(&ai->path);
	else if (!ai_path_random(e->handle))
		ai_path_reset(&ai->path);
	ai_flee_talk(ai);
	if (!ai->panic_time.valid() || !ai->panic_time.elapsed())
		return;
	ai->panic_time.invalidate();
	// Read before the mode changes below, which might alter it.
	const int t = ai->target;
	if (ai_has_any_weapon(ai) && obj_from_handle(t)) {
		ai_set_mode(ai, AI_MODE_IDLE);
		attack(ai, t);
		return;
	}
	const Entity *lp = local_player_entity();
	const int from = obj_from_handle(t) ? t : (lp ? lp->handle : -1);
	// Panic mode must end before the flee starts, since ai_flee_from_target returns at once while
	// it lasts. The flee runs for 30 to 40 s from the live target, or else from the local player.
	ai_set_mode(ai, AI_MODE_IDLE);
	if (from >= 0)
		ai_flee_from_target(ai, from, (float)(30 + os_rand() % 11));
	else
		ai_restore_default_mode(ai);
}
