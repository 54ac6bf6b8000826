// The modes that orders, posts and alarms give an entity: look at, shoot at,
// go to the player, turret, ambush, vehicle rider, medic, watch and run to the
// alarm; boarding and leaving vehicles; carrying corpses.
#include <algorithm>
#include <cmath>

#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/persona.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"

namespace {

// Submodes of ai_turret: scan sweeps and searches, engage tracks and shoots one target. ai_turret
// resets a submode other than these two to scan.
constexpr int SUB_TURRET_SCAN = 8;
constexpr int SUB_TURRET_ENGAGE = 9;
constexpr int SUB_AMBUSH_SETTLED = 0;
// Second entity flag word: the vehicle keeps its own mode when boarded.
constexpr uint32_t EF2_KEEP_MODE_BOARDED = 1u << 14;
// Mutes the spoken or sounded alert in ai_watch; followers and the linked alarm are still roused.
constexpr uint32_t EF2_SILENT = 1u << 9;
// First flag word: a seat of the vehicle is taken.
constexpr uint32_t EF_OCCUPIED = 1u << 16;
// The placement uid of a corpse the story needs where it lies.
constexpr int CORPSE_UID_NOT_CARRIED = 9643;
constexpr int SOUND_CORPSE_PICKUP = 32;
constexpr float DEG_TO_RAD = 0.0174532925f;

Entity *local_player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

void stop_firing(Entity *e)
{
	if (e && e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
}

int reaction_delay()
{
	// The clamp keeps the table index within 0 to 3 whatever difficulty the game reports.
	return AI_REACTION_DELAY[std::clamp(game_get_difficulty(), 0, 3)];
}

Vector3 eye_point(const Object *o)
{
	// Entities are looked at by their eyes; other objects have only their position.
	return obj_is_entity(o) ? static_cast<const Entity *>(o)->eye_pos : o->pos;
}

int action_length_ms(Entity *e, int action)
{
	// A missing mesh, action or animation counts as 0 ms, so the result can go straight into a
	// maximum with another duration.
	if (!e || !e->mesh || action < 0 || action >= ENTITY_NUM_ACTIONS || e->actions[action].anim < 0)
		return 0;
	return (int)(kmesh_anim_length_pub(e->mesh, e->actions[action].anim) * 1000.0f);
}

// A target is active when it turned, moved, acted or fired in the last 0.3 s;
// an object that is not an entity while it moves.
bool is_active(const Object *t)
{
	if (!obj_is_entity(t))
		return t->physics.vel.length() > 0.1f;
	const Entity *te = static_cast<const Entity *>(t);
	// The newest of the four stamps decides: at game_time 12.0 a shot at 11.8 makes the target
	// active, one at 11.6 does not.
	const float latest =
		std::max({te->last_turn_time, te->ai.last_action_time, te->last_move_time, te->ai.last_fire_time});
	return game_time - latest < 0.3f;
}

// The Alarm event of its link; null for a stale handle or an event that is no
// longer an Alarm.
Event *alarm_of(const AiInfo *ai)
{
	Event *ev = event_from_handle(ai->alarm_event);
	return ev && ev->event_type == EVENT_ALARM && !(ev->flags & OF_DELETE) ? ev : nullptr;
}

void to_idle(AiInfo *ai)
{
	ai_set_mode(ai, AI_MODE_IDLE);
	ai_set_submode(ai, AI_SUB_NONE);
}

} // namespace

// ---- Look at, shoot at, go to the player ----

void ai_look_at(AiInfo *ai)
{
	const Object *t = obj_from_handle(ai->look_target);
	if (!t)
		return;
	const Vector3 p = eye_point(t);
	// The mode lasts over several calls, each turning a little further, and ends once the
	// remainder returned by ai_turn_toward is below 0.15.
	if (ai_turn_toward(ai->entity, p) < 0.15f) {
		ai_restore_default_mode(ai);
		ai->look_point = p;
		ai->look_time.set(500);
	}
}

void ai_shoot_at(AiInfo *ai)
{
	Entity *e = ai->entity;
	const Object *t = obj_from_handle(ai->shoot_target);
	if (!t)
		return;
	ai_turn_toward(e, t->pos);
	if (ai_following_path(ai))
		ai_path_follow(&ai->path);
	Vector3 to = t->pos - e->pos;
	Vector3 ahead = e->orient.fvec;
	// On foot both directions are flattened, so a target higher or lower than the shooter does not
	// hold back the shot.
	if (entity_is_walking(e) || entity_is_running(e)) {
		to.y = 0.0f;
		ahead.y = 0.0f;
	}
	// A zero vector has no direction to normalize, for instance when the target stands exactly
	// overhead and the height was dropped.
	if (to.length_squared() <= 0.0f || ahead.length_squared() <= 0.0f)
		return;
	// A dot product of 0.95 is about 18 degrees, so firing begins before the turn is complete.
	if (ahead.normalized().dot(to.normalized()) > 0.95f) {
		entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
		if (ai->secondary_weapon >= 0)
			entity_fire_secondary(e, false);
	}
}

void ai_go_to_player(AiInfo *ai)
{
	Entity *e = ai->entity;
	Entity *lp = local_player_entity();
	if (!lp || entity_is_dying(lp)) {
		ai_restore_default_mode(ai);
		return;
	}
	const Object *goal = lp;
	// A player inside a vehicle is reached by going to the vehicle.
	if (Entity *v = entity_from_handle(lp->host_handle))
		if (entity_is_vehicle(v))
			goal = v;
	// Arrival is tested only every 500 ms. An enemy has arrived when the goal is in its view cone
	// with a clear line to it, at whatever distance; others must come within 2 units.
	if (ai->scan_time.elapsed()) {
		ai->scan_time.set(500);
		bool arrived;
		if (ai_is_enemy(e, lp)) {
			CollideHit hit;
			arrived = ai_in_view_cone(e, goal) &&
				  !collide_ray_objects(e->eye_pos, eye_point(goal), 1.3f, 0x03, e, const_cast<Object *>(goal), &hit);
		} else {
			arrived = vec_dist(e->pos, goal->pos) <= 2.0f;
		}
		if (arrived) {
			ai_path_reset(&ai->path);
			ai_restore_default_mode(ai);
			return;
		}
	}
	if (ai->submode == AI_SUB_PATH) {
		ai_path_follow(&ai->path);
	} else if (ai->repath_time.elapsed() && !ai_move_to_position(ai, goal->pos)) {
		// After a failed path request the next one waits 1000 ms, so an unreachable player does
		// not cause a search on every call.
		ai->repath_time.set(1000);
		ai_path_reset(&ai->path);
	}
}

// ---- Turret and sweep ----

void ai_sweep(AiInfo *ai)
{
	Entity *e = ai->entity;
	// The arc is in degrees, left limit minus right: limits of 45 and -45 give 90. An arc of zero
	// or less means no sweep.
	const int arc = ai->sweep_left - ai->sweep_right;
	if (arc <= 0)
		return;
	if (arc > 180) {
		// The aim point moves along with the entity's own rvec, so it is never reached and the
		// turn goes on without end.
		ai_turn_toward(e, e->pos + e->orient.rvec * 100.0f);
		return;
	}
	// While the pause at an end of the arc runs, leftover rotation is cancelled so the view holds
	// still.
	if (ai->turret_sweep_time.valid() && !ai->turret_sweep_time.elapsed()) {
		e->physics.rot_vel = {0, 0, 0};
		return;
	}
	// The forward direction at creation turned about the vertical axis (a
	// positive angle turns to the left).
	const float a = (float)((ai->flags & AIF_SWEEP_BACK) ? ai->sweep_left : ai->sweep_right) * DEG_TO_RAD;
	// The arc is measured from the orientation at creation, not the current one; otherwise each
	// turn would shift the limits.
	const Vector3 f = e->create_orient.fvec;
	const Vector3 right = {f.z, 0.0f, -f.x};
	// With f = (0, 0, 1), right is (1, 0, 0), and an angle of 90 degrees gives (-1, 0, 0), the
	// left side.
	Vector3 dir = f * std::cos(a) - right * std::sin(a);
	if (dir.length_squared() <= 0.0f)
		return;
	dir.normalize();
	ai_turn_toward(e, e->eye_pos + dir * 100.0f);
	// Within about 8 degrees of the limit the sweep rests 4000 ms and flips AIF_SWEEP_BACK, which
	// selects the other limit next time.
	if (e->eye_orient.fvec.dot(dir) >= 0.99f) {
		ai->turret_sweep_time.set(4000);
		ai->flags ^= AIF_SWEEP_BACK;
	}
}

void ai_turret(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (ai->submode != SUB_TURRET_SCAN && ai->submode != SUB_TURRET_ENGAGE)
		ai_set_submode(ai, SUB_TURRET_SCAN);
	if (ai->submode == SUB_TURRET_SCAN) {
		ai_sweep(ai);
		if (!ai->scan_time.elapsed() || !ai_should_scan(ai))
			return;
		// The difficulty table spaces the searches, so it also sets how soon a turret notices an
		// enemy.
		ai->scan_time.set(reaction_delay());
		const int found = ai_find_enemy(e, 30.0f);
		if (found < 0)
			return;
		ai_set_target(ai, found);
		ai_set_submode(ai, SUB_TURRET_ENGAGE);
		ai->target_eye_visible = 1;
		// A zero-length timer runs out at once, so a target that stays still is not fired on; it
		// only starts the lost countdown below. An active one replaces the timer with 1500 ms.
		ai->turret_fire_time.set(0);
		ai->turret_lost_time.invalidate();
		return;
	}
	Object *t = obj_from_handle(ai->target);
	const Entity *te = obj_is_entity(t) ? static_cast<const Entity *>(t) : nullptr;
	// A target is lost when it is gone, dying, or its lost countdown has run out. A valid lost
	// timer means the countdown is running, an invalid one that there is none.
	bool lost = !t || (te && entity_is_dying(te)) || (ai->turret_lost_time.valid() && ai->turret_lost_time.elapsed());
	if (!lost) {
		const bool in_cone = ai_in_view_cone(e, t);
		if (in_cone) {
			ai_update_sight(ai, t);
		} else {
			ai->target_eye_visible = 0;
			// Started only if not already running; setting it on every call would keep the
			// countdown from ending.
			if (!ai->turret_lost_time.valid())
				ai->turret_lost_time.set(1000);
		}
		// Activity in view renews the firing period and cancels the countdown, so a target that
		// keeps moving stays engaged.
		if (in_cone && is_active(t)) {
			ai_turn_toward(e, eye_point(t));
			ai->turret_fire_time.set(1500);
			ai->turret_lost_time.invalidate();
		}
		// After 1.5 s without activity the turret ceases fire, then waits 3 s for a target still
		// in view but only 0.5 s for one outside the cone.
		if (ai->turret_fire_time.valid() && ai->turret_fire_time.elapsed()) {
			stop_firing(e);
			ai->turret_lost_time.set(in_cone ? 3000 : 500);
			ai->turret_fire_time.invalidate();
		}
		// The timer, not visibility, permits firing, so shots continue for the rest of the period
		// after the target freezes or leaves the cone.
		if (ai->turret_fire_time.valid())
			ai_combat_fire(ai);
		// Checked again because the countdown may have been changed since the first test.
		lost = ai->turret_lost_time.valid() && ai->turret_lost_time.elapsed();
	}
	if (lost) {
		ai_forget_target(ai);
		stop_firing(e);
		ai_set_submode(ai, SUB_TURRET_SCAN);
	}
}

// ---- Ambush ----

void ai_ambush(AiInfo *ai)
{
	Entity *e = ai->entity;
	Object *t = obj_from_handle(ai->target);
	if (!t)
		return;
	const Vector3 t_eye = eye_point(t);
	if (ai->submode == AI_SUB_PATH) {
		CollideHit hit;
		bool stop = false;
		// On the way, each call looks for cover. A line blocked at standing height is full cover,
		// kind 2, and ends the walk.
		if (collide_ray(e->eye_pos, t_eye, 0x11, &hit)) {
			ai->cover_kind = 2;
			stop = true;
		} else if (entity_can_crouch(e) && e->info) {
			// The drop is how far the eyes sink in a crouch: 1.7 standing and 0.9 crouched give
			// 0.8. If the line is blocked only from there, the cover is low, kind 1, and the
			// entity can rise to shoot over it.
			const float drop = e->info->eye_offset.y - e->info->crouch_eye_offset.y;
			if (collide_ray(e->eye_pos - Vector3{0, drop, 0}, t_eye, 0x11, &hit)) {
				ai->cover_kind = 1;
				stop = true;
			}
		}
		if (stop) {
			ai_path_reset(&ai->path);
			ai->flags |= AIF_CROUCH;
		} else if (ai_following_path(ai)) {
			ai_path_follow(&ai->path);
		}
		// Running out of path also settles the ambush, even where no cover was found.
		if (stop || !ai_following_path(ai)) {
			ai_set_submode(ai, SUB_AMBUSH_SETTLED);
			ai->ambush_time.set_random(2000, 5000);
		}
	}
	ai_update_sight(ai, t);
	Vector3 aim;
	ai_aim_point(ai, t, &aim);
	ai_turn_toward(e, aim);
	// Taken before the switch below, so one call changes the stance at most once.
	const bool crouched = ai->flags & AIF_CROUCH;
	// The timer is pushed back while the target is visible from the crouch, or while a standing
	// entity behind low cover does not see it. The stance thus changes only after that state has
	// ended for 1.5 to 2.5 s.
	if ((crouched && ai->target_eye_visible) || (!crouched && ai->cover_kind == 1 && !ai->target_eye_visible))
		ai->ambush_time.set_random(1500, 2500);
	// Only low cover alternates between standing and crouching; going down is also the moment to
	// reload.
	if (ai->cover_kind == 1 && ai->ambush_time.valid() && ai->ambush_time.elapsed()) {
		if (crouched) {
			ai->flags &= ~AIF_CROUCH;
		} else {
			ai->flags |= AIF_CROUCH;
			entity_start_reload(e, true, false);
		}
		ai->ambush_time.set_random(1500, 2500);
	}
	ai_combat_fire(ai);
}

// ---- Rider, medic ----

void ai_ride(AiInfo *ai)
{
	Entity *e = ai->entity;
	ai_stop_idle_action(e);
	Entity *v = entity_from_handle(e->host_handle);
	// Without a vehicle the rider mode has no purpose, so the entity fights on foot.
	if (!v) {
		ai_start_attack(ai);
		return;
	}
	// The rider shares the vehicle's target; the comparison avoids setting the same one on every
	// call.
	if (v->ai.target != ai->target)
		ai_set_target(ai, v->ai.target);
}

void ai_medic(AiInfo *ai)
{
	Entity *e = ai->entity;
	Entity *patient = entity_from_handle(ai->target);
	if (!patient || !patient->info) {
		ai_restore_default_mode(ai);
		return;
	}
	// The reach grows with both bodies: two radii of 0.5 allow 4.5 units. A patient who walks off
	// ends the treatment, and the pool is not charged.
	if (vec_dist(e->pos, patient->pos) > e->radius + patient->radius + 3.5f) {
		entity_stop_all_actions(e);
		ai_restore_default_mode(ai);
		return;
	}
	ai_turn_toward(e, patient->eye_pos);
	const float full = patient->info->life;
	if (patient->life >= full) {
		ai_restore_default_mode(ai);
		return;
	}
	// Until the time set by ai_medic_use is over, the medic only keeps facing the patient.
	if (!ai->heal_time.valid() || !ai->heal_time.elapsed())
		return;
	// Limited by both the missing life and the pool: life 40 of 100 with 25 in the pool heals 25,
	// leaving life at 65 and the pool at 0.
	const float heal = std::max(std::min(full - patient->life, ai->heal_pool), 0.0f);
	ai->heal_pool -= heal;
	patient->life = std::clamp(patient->life + heal, 0.0f, full);
	ai->heal_time.invalidate();
	ai_restore_default_mode(ai);
}

void ai_medic_use(AiInfo *ai, int user)
{
	Entity *e = ai ? ai->entity : nullptr;
	Entity *u = entity_from_handle(user);
	// Only an idle medic responds, so using it again during a treatment does not restart the
	// timer.
	if (!e || !u || ai->mode != AI_MODE_IDLE)
		return;
	entity_delay_idle(e);
	if (entity_is_speaking(e))
		return;
	if (ai->heal_pool <= 0.0f || !obj_from_handle(e->linked_object)) {
		persona_say(e, "$Healing Gone:");
		return;
	}
	if (!u->info || u->life >= u->info->life) {
		persona_say(e, "$Heal Ignore:");
		return;
	}
	const int line = persona_say(e, "$Use Key:");
	ai_set_mode(ai, AI_MODE_MEDIC);
	ai_set_target(ai, user);
	ai_stop_idle_animation(e);
	static const int heal = entity_action_by_name("heal_light_1");
	entity_play_action(e, heal, 1.0f, false, true);
	// The longer of animation and spoken line counts, plus 750 ms: 1800 and 2400 give 3150. The
	// life is credited by ai_medic after that.
	ai->heal_time.set(std::max(action_length_ms(e, heal), line) + 750);
}

// ---- Watch and alarms ----

void ai_watch(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (Object *t = obj_from_handle(ai->target)) {
		// The distance is squared, so 400 means 20 units. An unseen target is kept while it is
		// nearer than that.
		if (!ai->target_eye_visible && vec_dist_squared(e->pos, t->pos) > 400.0f) {
			ai_forget_target(ai);
			return;
		}
		ai_turn_toward(e, t->pos);
		ai_update_sight(ai, t);
		return;
	}
	ai_sweep(ai);
	if (e->friendliness == AI_NEUTRAL || !ai->scan_time.elapsed() || !ai_should_scan(ai))
		return;
	ai->scan_time.set(reaction_delay());
	const int found = ai_find_enemy(e, 30.0f);
	if (found < 0)
		return;
	ai_set_target(ai, found);
	// Starts as seen; otherwise the next call would drop a target beyond 20 units before
	// ai_update_sight had run.
	ai->target_eye_visible = 1;
	const Entity *lp = local_player_entity();
	// Other enemies are merely watched; only the local player raises the alert.
	if (!lp || found != lp->handle)
		return;
	if (!(ai->flags & AIF_NO_SHOUT) && !(e->entity_flags2 & EF2_SILENT)) {
		// A body speaks; a camera without one sounds where it stands.
		if (entity_has_character_mesh(e)) {
			persona_say(e, "$Alert:");
		} else if (e->info) {
			const int sound = persona_get_alert(e->info->persona);
			if (sound >= 0)
				snd_play_3d(sound, e->pos, 1.0f, e->pos, 0);
		}
	}
	ai_alert_followers(ai);
	if (Event *alarm = alarm_of(ai))
		event_activate(alarm->handle, e->handle, e->handle);
}

void ai_alert_followers(AiInfo *ai)
{
	Entity *leader = ai->entity;
	if (!leader)
		return;
	const int target = ai->target;
	const Object *t = obj_from_handle(target);
	for (Entity *f = entity_first(); f; f = entity_next(f)) {
		if (f == leader || obj_is_hidden(f) || f->ai.leader != leader->handle)
			continue;
		AiInfo &fa = f->ai;
		if (fa.mode == AI_MODE_RIDER) {
			if (!t)
				continue;
			Vector3 to = t->pos - f->pos;
			// A negative dot product means the target is behind the rider, who then gets out to
			// fight. With the target ahead the rider stays aboard.
			if (f->orient.fvec.dot(to) >= 0.0f)
				continue;
			ai_leave_vehicle(&fa);
		} else if (fa.mode != AI_MODE_IDLE && fa.mode != AI_MODE_WAYPOINTS) {
			// A follower busy with something else is not interrupted.
			continue;
		}
		// The follower knows whom to fight before it starts.
		ai_set_target(&fa, target);
		ai_start_attack(&fa);
		// Set once more so that the target holds whatever ai_start_attack did to it.
		ai_set_target(&fa, target);
	}
}

bool ai_alarm_linked(const AiInfo *ai)
{
	return alarm_of(ai) != nullptr;
}

bool ai_run_to_alarm(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	Event *alarm = ai ? alarm_of(ai) : nullptr;
	// Refused for an entity that cannot move and when an alarm is already sounding.
	if (!e || !alarm || e->max_speed <= 0.0f || alarm_is_active())
		return false;
	// One runner per alarm is enough; a dying or hidden one does not count, so another may take
	// over.
	for (Entity *o = entity_first(); o; o = entity_next(o))
		if (o != e && !entity_is_dying(o) && !obj_is_hidden(o) && o->ai.mode == AI_MODE_RUN_TO_ALARM &&
		    o->ai.alarm_event == ai->alarm_event)
			return false;
	// Kept because the mode is switched for the path search only and must be put back if no path
	// is found.
	const int mode = ai->mode, submode = ai->submode;
	// The search in this mode reaches beyond the weapon's range.
	ai->mode = AI_MODE_RUN_TO_ALARM;
	if (!ai_path_to(e->handle, alarm->pos)) {
		ai->mode = mode;
		ai->submode = submode;
		return false;
	}
	ai_set_mode(ai, AI_MODE_RUN_TO_ALARM);
	ai_set_submode(ai, AI_SUB_PATH);
	ai->path.goal = alarm->pos;
	entity_restore_movemode(e);
	// Cleared so that ai_alarm_run plays the hitting action again on this run.
	ai->flags &= ~AIF_ALARM_HIT;
	return true;
}

void ai_alarm_run(AiInfo *ai)
{
	Entity *e = ai->entity;
	Event *alarm = alarm_of(ai);
	if (!alarm) {
		to_idle(ai);
		return;
	}
	if (ai->submode == AI_SUB_PATH) {
		// If an alarm sounds before the runner arrives, the trip is pointless and it flees from
		// the player instead, with a random value from 10 to 20.
		if (alarm_is_active()) {
			if (const Entity *lp = local_player_entity())
				ai_flee_from_target(ai, lp->handle, (float)(10 + os_rand() % 11));
			return;
		}
		ai_path_follow(&ai->path);
		return;
	}
	if (ai->submode != AI_SUB_HIT_ALARM) {
		to_idle(ai);
		return;
	}
	// A point far along the alarm's forward direction, brought to eye height, makes the runner
	// face that way without tilting up or down.
	Vector3 at = alarm->pos + alarm->orient.fvec * 1000.0f;
	at.y = e->eye_pos.y;
	ai_turn_toward(e, at);
	static const int hit_alarm = entity_action_by_name("hit_alarm");
	// First stage: turn until within about 18 degrees, then start the action once. The flag leads
	// later calls past this block.
	if (!(ai->flags & AIF_ALARM_HIT)) {
		Vector3 d = at - e->eye_pos;
		if (d.length_squared() > 0.0f && e->eye_orient.fvec.dot(d.normalized()) >= 0.95f) {
			entity_play_action(e, hit_alarm, 1.0f, false, true);
			ai->flags |= AIF_ALARM_HIT;
		}
		return;
	}
	// The alarm goes off when the action has finished, not when it starts.
	if (entity_action_is_playing(e, hit_alarm))
		return;
	// The cosine of 180 degrees, the widest value a view cone can have.
	e->fov_cos = -1.0f;
	event_activate(alarm->handle, e->handle, e->handle);
	to_idle(ai);
}

// ---- Vehicles ----

void ai_board_start_vehicle(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	Object *o = ai && ai->vehicle_uid != -1 ? obj_find_by_uid(ai->vehicle_uid) : nullptr;
	Entity *v = o && o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o) : nullptr;
	if (!e || !v || v == e || v->num_seats <= 0)
		return;
	int seat;
	// The player takes the first seat and gets the vehicle's full eye limits.
	if (obj_is_player(e)) {
		seat = v->seats[0].point;
		if (v->info) {
			v->eye_min = v->info->eye_min;
			v->eye_max = v->info->eye_max;
		}
	} else {
		// Others leave the first seat free if there is a second and the class is not itself a
		// vehicle. Their horizontal eye limits are zeroed.
		seat = v->num_seats >= 2 && !entity_class_is_vehicle(v->class_index) ? v->seats[1].point : v->seats[0].point;
		v->eye_min.x = 0.0f;
		v->eye_max.x = 0.0f;
	}
	entity_attach_rider(v, e->handle, seat);
	ai_set_mode(ai, AI_MODE_RIDER);
	if (!(v->entity_flags2 & EF2_KEEP_MODE_BOARDED))
		ai_set_mode(&v->ai, AI_MODE_IDLE);
	v->entity_flags |= EF_OCCUPIED;
}

void ai_leave_vehicle(AiInfo *ai)
{
	gameplay_trace("ai_leave_vehicle");
	Entity *e = ai ? ai->entity : nullptr;
	if (!e)
		return;
	// Fetched before leaving, since the host handle may no longer lead to the vehicle afterwards.
	Entity *v = entity_from_handle(e->host_handle);
	entity_leave_vehicle(e);
	// A rider by default would otherwise return to the riding mode without a vehicle.
	if (ai->default_mode == AI_MODE_RIDER)
		to_idle(ai);
	else
		ai_restore_default_mode(ai);
	if (v)
		ai_set_mode(&v->ai, AI_MODE_INACTIVE);
}

// ---- Carrying corpses ----

namespace {

Corpse *corpse_of(int handle)
{
	Object *o = obj_from_handle(handle);
	return o && o->type == OBJ_TYPE_CORPSE ? static_cast<Corpse *>(o) : nullptr;
}

// The corpse the AI carries; a deleted one is forgotten.
Corpse *carried(AiInfo *ai)
{
	Corpse *c = corpse_of(ai->carried_corpse);
	if (!c)
		ai->carried_corpse = -1;
	return c;
}

float corpse_class_radius(const Corpse *c)
{
	// The class radius is preferred because ai_drop_carried_corpse overwrites the corpse's own
	// radius.
	if (c->class_index >= 0 && c->class_index < num_entity_classes)
		return entity_classes[c->class_index].collision_radius;
	return c->radius;
}

} // namespace

bool ai_pick_up_corpse(AiInfo *ai, int corpse_handle)
{
	Entity *e = ai ? ai->entity : nullptr;
	Corpse *c = corpse_of(corpse_handle);
	if (!e || !c || c->class_index < 0 || c->class_index >= num_entity_classes ||
	    !(entity_classes[c->class_index].flags & ECF_HUMANOID) || c->burn || c->uid == CORPSE_UID_NOT_CARRIED ||
	    (c->corpse_flags & CORPSE_FADING) || carried(ai) || entity_is_crouching(e))
		return false;
	if (obj_is_player(e)) {
		// This timer is set after a drop, so the same key press cannot lift the body again at
		// once.
		if (ai->corpse_check_time.valid() && !ai->corpse_check_time.elapsed())
			return false;
		if (e->current_weapon >= 0 && entity_weapon_is_firing(e->handle, e->current_weapon))
			return false;
		if (Player *p = e->controller) {
			if (p->fire_action_timer.valid() && !p->fire_action_timer.elapsed())
				return false;
			if (fpgun_in_custom_transition(p))
				return false;
		}
	}
	ai->carried_corpse = c->handle;
	snd_play_3d(SOUND_CORPSE_PICKUP, e->pos, 1.0f, e->pos, 0);
	// What stuck in the body falls.
	for (Weapon *w = weapon_first(); w; w = weapon_next(w)) {
		if (w->stuck_handle != c->handle)
			continue;
		w->stuck_handle = -1;
		w->weapon_flags &= ~WF_STUCK;
		w->physics.flags |= PF_GRAVITY;
		obj_mark_moved(w);
	}
	// The corpse stays alive as a hidden object; ai_drop_carried_corpse places and shows it again.
	obj_hide(c);
	entity_set_move_speed(e, 0);
	// Must be noted before the weapon is holstered, as the drop uses it to decide whether to draw
	// again.
	ai->holstered_before_carry = entity_weapon_is_holstered(e) ? 1 : 0;
	entity_holster_weapon(e);
	return true;
}

bool ai_can_drop_corpse(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	Corpse *c = ai ? carried(ai) : nullptr;
	if (!e || !c)
		return false;
	// Room for the body's diameter plus a margin: a radius of 0.6 needs 1.8 units ahead.
	const float d = 2.0f * corpse_class_radius(c) + 0.6f;
	CollideHit hit;
	if (collide_ray(e->pos, e->pos + e->orient.fvec * d, 0x01, &hit))
		return false;
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		if (o->type != OBJ_TYPE_CLUTTER || !clutter_collides_with_objects(static_cast<const Clutter *>(o)))
			continue;
		const Vector3 rel = o->pos - e->pos;
		if (rel.length() > d + o->physics.radius)
			continue;
		const float ahead = rel.dot(e->orient.fvec), side = rel.dot(e->orient.rvec);
		// Clutter blocks only in the front quarter, up to 45 degrees to either side: 1.0 ahead and
		// 0.4 aside blocks, the reverse does not.
		if (ahead >= 0.0f && std::fabs(ahead) > std::fabs(side))
			return false;
	}
	return true;
}

bool ai_drop_carried_corpse(AiInfo *ai, bool forced)
{
	Entity *e = ai ? ai->entity : nullptr;
	Corpse *c = ai ? carried(ai) : nullptr;
	if (!e || !c || (!forced && !ai_can_drop_corpse(ai)))
		return false;
	// It lies facing back toward the carrier, a step ahead of it.
	Matrix3 m;
	m.set_from_forward_up(e->physics.orient.fvec * -1.0f, Vector3{0, 1, 0});
	// Current, physics and next values are all set alike, here and for the position, so the
	// simulation does not carry on from where the body was picked up.
	c->orient = c->physics.orient = c->physics.next_orient = m;
	c->pos = e->physics.pos + e->physics.orient.fvec * 1.5f + Vector3{0, 0.5f, 0};
	c->physics.pos = c->physics.next_pos = c->pos;
	Array<CollisionSphere> &s = c->physics.spheres;
	if (!(c->corpse_flags & CORPSE_SPHERES_REBUILT) && s.count == 3) {
		// Three spheres in a row along its length, as small as the smallest.
		float r = 99.0f;
		for (int i = 0; i < 3; i++)
			r = std::min(r, s.data[i].radius);
		// With r = 0.3 the centres lie at -0.7, 0 and 0.7, so the row always reaches 1 unit each
		// way. The flag set below keeps this from being done twice.
		const float offsets[3] = {r - 1.0f, 0.0f, 1.0f - r};
		for (int i = 0; i < 3; i++) {
			s.data[i].radius = r;
			s.data[i].centre = {0.0f, 0.0f, offsets[i]};
		}
		c->physics.radius = r + 1.0f;
		c->radius = r + 1.0f;
	}
	c->corpse_flags |= CORPSE_SPHERES_REBUILT | CORPSE_DROPPED;
	c->physics.flags |= PF_AWAKE;
	// A small upward push, with the body awake, lets it settle by physics.
	c->physics.vel = {0, 1, 0};
	corpse_replay_death(c);
	obj_update_room(c);
	// If no room is found at the new position, the carrier's is used.
	if (!c->room)
		obj_set_room(c, e->room);
	obj_unhide(c);
	ai->carried_corpse = -1;
	entity_set_move_speed(e, 1);
	// A weapon already holstered before the pickup stays so. The local player redraws after 500
	// ms, others at once.
	if (!ai->holstered_before_carry) {
		if (e == local_player_entity())
			e->weapon_redraw_timer.set(500);
		else
			entity_unholster_weapon(e);
	}
	if (obj_is_player(e))
		ai->corpse_check_time.set(550);
	return true;
}
