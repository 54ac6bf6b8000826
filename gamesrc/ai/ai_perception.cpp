// What an AI notices (enemies in sight, noises, danger, corpses), how it reacts
// (targets, alerts, hurt, used) and what it says meanwhile.
#include <algorithm>
#include <cmath>

#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/persona.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"

namespace {

// Entity flag bits the placement options set.
constexpr uint32_t EF_NEAR_CRUSHER_FLEE = 1u << 16;
constexpr uint32_t EF_COWARD = 1u << 23;
constexpr uint32_t EF_LOITER_TALK = 1u << 24;
constexpr uint32_t EF_CUSTOM_DEATH = 1u << 25;
constexpr uint32_t EF2_NO_HUMMING = 1u << 0;
constexpr uint32_t EF2_SILENT = 1u << 9;
constexpr uint32_t RAY_LEVEL = 0x03;

// The level-wide pauses of shouts and fight talk, and the noise throttle with
// the largest radius heard in its period.
Timestamp alert_shout_pause;
// Has three states: invalid means nobody may speak, running means wait, elapsed means the next
// attacker to reach ai_fight_talk speaks. ai_arm_fight_talk starts the wait, and speaking makes
// the timer invalid again.
Timestamp fight_talk_pause;
Timestamp noise_throttle;
float noise_throttle_radius = 0.0f;

// The clamp keeps the table index within 0 to 3 whatever difficulty the game reports.
int reaction_delay()
{
	return AI_REACTION_DELAY[std::clamp(game_get_difficulty(), 0, 3)];
}

bool is_silent(const Entity *e)
{
	return e->entity_flags2 & EF2_SILENT;
}

// Gives null when there is no local player or its handle no longer leads to an entity, so callers
// test the result before use.
Entity *local_player_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

bool level_ray_blocked(const Vector3 &from, const Vector3 &to)
{
	CollideHit hit;
	return collide_ray(from, to, RAY_LEVEL, &hit);
}

// skip1 and skip2 are the two ends of the line. Callers pass the looker and the thing looked at,
// so that neither blocks the view between them.
bool objects_ray_blocked(const Vector3 &from, const Vector3 &to, float min_radius, int flags, Object *skip1,
			 Object *skip2)
{
	CollideHit hit;
	return collide_ray_objects(from, to, min_radius, flags, skip1, skip2, &hit);
}

void stop_speaking(Entity *e)
{
	// A voice_sound of -1 means no voice is playing. It is reset together with the stop so that a
	// finished handle is not stopped a second time.
	if (e->voice_sound >= 0) {
		snd_stop(e->voice_sound);
		e->voice_sound = -1;
	}
	e->voice_time_left = 0.0f;
}

// The entity passed as except is the one asking, so its own attack on the candidate does not count
// as somebody else's.
bool attacked_by_someone(const Entity *candidate, const Entity *except)
{
	for (Entity *o = entity_first(); o; o = entity_next(o))
		if (o != except && o->ai.mode == AI_MODE_ATTACK && o->ai.target == candidate->handle)
			return true;
	return false;
}

// The segment from a to b passes within r of c.
bool segment_touches_sphere(const Vector3 &a, const Vector3 &b, const Vector3 &c, float r)
{
	const Vector3 d = b - a;
	const float len2 = d.length_squared();
	// t is the place on the segment nearest to c, as a fraction of its length. With a at x = 0, b
	// at x = 10 and c at (4, 1, 0), t is 0.4, the nearest point is (4, 0, 0), and any r of 1 or
	// more touches. A segment of no length uses t = 0, which avoids dividing by zero, and the
	// clamp keeps points beyond either end from counting.
	float t = len2 > 0.0f ? (c - a).dot(d) / len2 : 0.0f;
	t = std::clamp(t, 0.0f, 1.0f);
	const Vector3 p = a + d * t;
	return (c - p).length_squared() <= r * r;
}

// Warns others about ai->target, so the caller must have put the enemy there first. The pause is
// shared by the whole level: one shout keeps everyone else from shouting until it runs out.
void alert_shout(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!alert_shout_pause.elapsed() || entity_is_dying(e) || !entity_is_humanoid(e) || !ai_has_any_weapon(ai) ||
	    entity_in_vehicle(e))
		return;
	int ms = 0;
	// A silent entity says nothing, but the alert below still goes out and the pause still starts,
	// with ms left at 0.
	if (!is_silent(e)) {
		const Entity *t = entity_from_handle(ai->target);
		if (t && (t->ai.flags & AIF_DISGUISED) && persona_has_line(e, "$Under Alert:"))
			ms = persona_say(e, "$Under Alert:");
		else
			ms = persona_say(e, "$Alert:");
	}
	ai_alert_by_noise(ai->target, e->pos, 10.0f, true);
	ai->speech_hold.set(ms + 250);
	// The pause counts from the end of the line: a shout of 2000 ms blocks the next one for 8000
	// to 11999 ms.
	alert_shout_pause.set(ms + 6000 + (int)(os_rand() % 4000));
}

bool in_view_cone(const Entity *e, const Vector3 &pos)
{
	const Vector3 d = pos - e->eye_pos;
	const float len = d.length();
	// A point exactly at the eye has no direction. It counts as seen, which also avoids dividing
	// by zero below.
	if (len <= 0.0f)
		return true;
	// Both vectors have length one, so their dot product is the cosine of the angle between them.
	// A fov_cos of 0.5 accepts anything up to 60 degrees off the line of sight, and a smaller
	// value gives a wider view.
	return e->eye_orient.fvec.dot(d * (1.0f / len)) >= e->fov_cos;
}

void flee_from(AiInfo *ai, int handle, int min_s, int max_s)
{
	// Both limits are included: 60 and 120 give a range of 61 and thus whole seconds from 60 to
	// 120. max_s must not be below min_s, or the modulo could get a zero.
	const int range = max_s - min_s + 1;
	ai_flee_from_target(ai, handle, (float)(min_s + (int)(os_rand() % range)));
}

} // namespace

void ai_level_reset()
{
	alert_shout_pause.set(0);
	noise_throttle.set(0);
	noise_throttle_radius = 0.0f;
	// Invalid rather than zero: fight talk stays off in the new level until ai_arm_fight_talk is
	// called.
	fight_talk_pause.invalidate();
	// The nodes of the last level are gone: no path may point at them.
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		AiPath &p = e->ai.path;
		ai_path_reset(&p);
		p.from_node = p.from_node2 = nullptr;
		p.start_point.links.clear();
		p.goal_point.links.clear();
	}
}

// The relation goes one way, from e to other. It holds if the attitude table says so, if a
// multiplayer bot faces a player, or if other is on e's list of attackers, which can turn entities
// of the same side into enemies.
bool ai_is_enemy(Entity *e, const Entity *other)
{
	if (!e || !other)
		return false;
	const int a = e->friendliness, b = other->friendliness;
	if (a >= 0 && a < 4 && b >= 0 && b < 4 && AI_ATTITUDE[a][b])
		return true;
	// A bot fights every player's body: on a server only the server's own
	// player has the players' side, and the bodies of the clients' players
	// are neutral there.
	if (entity_is_mp_humanoid_ai(e) && obj_is_player(other))
		return true;
	Array<int> &list = e->ai.attackers;
	for (int i = 0; i < list.count;) {
		// Attackers that are gone are forgotten on the way.
		if (!obj_from_handle(list.data[i])) {
			// The last entry fills the gap and i stays put, so that the moved entry is checked
			// too. With {5, 9, 7} and 5 gone, the list becomes {7, 9} and slot 0 is looked at
			// again. The order of the list is therefore not kept.
			list.data[i] = list.data[--list.count];
			continue;
		}
		if (list.data[i] == other->handle)
			return true;
		i++;
	}
	return false;
}

bool ai_in_view_cone(const Entity *e, const Object *other)
{
	return in_view_cone(e, other->pos);
}

// Returns the handle of the nearest enemy that passes every test, or -1. A call changes state: it
// flips the ray origin and uses up AIF_ALERTED, so calling it twice is not the same as calling it
// once.
int ai_find_enemy(Entity *e, float range)
{
	AiInfo &ai = e->ai;
	const bool split = multi_splitscreen_active();
	const bool scaled = multi_is_active() || split;
	// The line test alternates its origin between calls.
	const bool from_eye = ai.flags & AIF_RAY_FROM_POS;
	if (from_eye)
		ai.flags &= ~AIF_RAY_FROM_POS;
	else
		ai.flags |= AIF_RAY_FROM_POS;
	const Vector3 origin = from_eye ? e->eye_pos : e->pos;
	// An alerted entity may notice enemies outside its view cone, but just for this one call,
	// since the flag is cleared here. Walls still block its view.
	const bool alerted = ai.flags & AIF_ALERTED;
	ai.flags &= ~AIF_ALERTED;
	int best = -1;
	float best_d = 0.0f;
	bool player_seen = false;
	for (Entity *c = entity_first(); c; c = entity_next(c)) {
		if (c == e || entity_is_dying(c) || (c->flags & OF_DELETE) || c->ai.mode == AI_MODE_INACTIVE ||
		    obj_is_hidden(c) || !ai_is_enemy(e, c))
			continue;
		const bool is_player = obj_is_player_or_vehicle(c);
		float d = vec_dist_approx(e->pos, c->pos);
		// Players count as nearer on higher difficulty, so they are noticed from farther off and
		// preferred over other enemies. At difficulty 2, a player 10 units away counts as 6. The
		// scaled distance is also what the disguise test below compares with 4.
		if (scaled && is_player)
			d *= 1.0f - (float)game_get_difficulty() * 0.2f;
		if (d >= range)
			continue;
		// A disguise works while all of this holds: no corpse carried, no alarm, the disguise
		// settled, the weapon holstered, nobody else attacking the wearer, and more than 4 units
		// of distance. Failing one of them exposes the wearer to the remaining tests.
		if ((c->ai.flags & AIF_DISGUISED) && c->ai.carried_corpse == -1 && !alarm_is_active() &&
		    disguise_settled(c) && (c->entity_flags & EF_HOLSTERED) && !attacked_by_someone(c, e) && d > 4.0f)
			continue;
		if ((ai.flags & AIF_PLAYERS_ONLY) && !is_player)
			continue;
		// A turret notices just those that turned, acted, moved or fired within the last 0.2
		// seconds. Someone whose latest activity was at 10.0 is ignored at 10.3.
		if (ai.mode == AI_MODE_TURRET) {
			const float latest = std::max({c->last_turn_time, c->ai.last_action_time, c->last_move_time,
						       c->ai.last_fire_time});
			if (game_time - latest > 0.2f)
				continue;
		}
		if (!alerted && !ai_in_view_cone(e, c))
			continue;
		if (level_ray_blocked(origin, c->eye_pos))
			continue;
		if (best < 0 || d < best_d) {
			best = c->handle;
			best_d = d;
		}
		player_seen = player_seen || is_player;
	}
	// In split screen with no player in sight, about two calls in three keep the current target if
	// it still exists, even when a nearer enemy was found.
	if (split && !player_seen && obj_from_handle(ai.target) && os_rand() % 3 != 0)
		return ai.target;
	return best;
}

// Refreshes what the AI knows about its line to the target: whether body and eye are visible and
// whether a friend stands in the way. The random intervals spread the costly ray tests of many
// entities over time.
void ai_update_sight(AiInfo *ai, Object *target)
{
	Entity *e = ai->entity;
	if (!e || !target || !ai->sight_check_time.elapsed())
		return;
	const int w = e->current_weapon;
	const bool no_through = w >= 0 && w < num_weapon_types && (weapon_info[w].flags2 & WEAPON_FLAG2_NO_FIRE_THROUGH);
	if (no_through)
		ai->sight_check_time.set(100 + (int)(os_rand() % 100));
	else
		ai->sight_check_time.set(200 + (int)(os_rand() % 200));
	// 1-2.
	const float min_radius = std::max(e->radius, target->radius) + 0.1f;
	const int flags = no_through ? 0x21 : 0x27;
	// A target that is not an entity has no eye, so both tests below use its position.
	const Vector3 target_eye = obj_is_entity(target) ? static_cast<Entity *>(target)->eye_pos : target->pos;
	ai->target_visible = !objects_ray_blocked(e->eye_pos, target->pos, min_radius, flags, e, target);
	ai->target_eye_visible = !objects_ray_blocked(e->eye_pos, target_eye, min_radius, flags, e, target);
	// 3.
	ai->friend_in_line = 0;
	// The eye is the starting point when no weapon is held; otherwise the line starts at the
	// muzzle, since that is where shots leave.
	Vector3 mount = e->eye_pos;
	if (w >= 0)
		entity_primary_muzzle_position(e, ai->muzzle, &mount);
	// An entity hostile to all has no friends to spare, so the loop does not run for it. The host
	// that e rides on is left out too, as it would nearly always touch the line.
	for (Entity *f = entity_first(); f && e->friendliness != AI_HOSTILE_ALL; f = entity_next(f)) {
		if (f == e || f == target || f->friendliness != e->friendliness || entity_is_dying(f) ||
		    f->handle == e->host_handle || !f->room || !f->room->visited)
			continue;
		// The bounding radius is tried first and the separate collision spheres after it. A sphere
		// without a matching radius in physics is treated as a point.
		bool touches = segment_touches_sphere(mount, target->pos, f->pos, f->radius);
		for (int i = 0; !touches && i < f->sphere_world.count; i++)
			touches = segment_touches_sphere(mount, target->pos, f->sphere_world.data[i],
							 i < f->physics.spheres.count ? f->physics.spheres.data[i].radius : 0.0f);
		if (touches) {
			ai->friend_in_line = 1;
			break;
		}
	}
	// 4.
	if (ai->target_visible || ai->target_eye_visible) {
		ai->last_seen = game_time;
		if (ai->mode == AI_MODE_ATTACK && ai->submode == AI_SUB_CLOSE_IN)
			ai->repath_time.set(0);
		else if (vec_dist(e->pos, target->pos) <= ai_weapon_range(ai))
			ai->repath_time.set(500);
	}
}

// A neutral entity looks for enemies just when it has no target but has been attacked. One that is
// attacking keeps to its target until that dies, vanishes or turns out to be of its own side.
bool ai_should_scan(const AiInfo *ai)
{
	const Entity *e = ai->entity;
	if (!e || (!entity_is_sentient(e) && ai->mode != AI_MODE_WATCH))
		return false;
	if (e->friendliness == AI_NEUTRAL)
		return ai->target < 0 && ai->attackers.count > 0;
	if (ai->mode == AI_MODE_ATTACK) {
		const Entity *t = entity_from_handle(ai->target);
		if (t && !entity_is_dying(t) && t->friendliness != e->friendliness)
			return false;
	}
	return true;
}

// scan_time is rearmed even when nothing is found, so the reaction delay is the time between two
// looks. The range is at least 100, however short the weapon reaches.
void ai_scan_for_enemies(AiInfo *ai)
{
	Entity *e = ai->entity;
	// 1.
	if (!e || !ai->scan_time.elapsed())
		return;
	const int found = ai_find_enemy(e, std::max(ai_weapon_range(ai), 100.0f));
	ai->scan_time.set(reaction_delay());
	if (found < 0)
		return;
	// 2.
	if (ai->mode == AI_MODE_IDLE || (ai->mode == AI_MODE_WAYPOINTS && e->friendliness == AI_UNFRIENDLY)) {
		// First notice is announced in one of two ways. With a startle sound, an alarm event and a
		// new target, the sound plays, others are told quietly, and fire is held until 250 ms
		// after it ends, so 1.2 seconds of sound gives 1450 ms. Otherwise the entity shouts.
		const int startle = e->info ? e->info->startle_sound : -1;
		if (found != ai->target && ai->alarm_event >= 0 && startle >= 0) {
			const int sound = foley_get_random_sound(startle);
			if (sound >= 0)
				snd_play_3d(sound, e->eye_pos, 1.0f, e->eye_pos, 0);
			ai_alert_by_noise(found, e->pos, 10.0f, false);
			ai->fire_wait.set((sound >= 0 ? (int)(snd_get_duration(sound) * 1000.0f) : 0) + 250);
		} else {
			const int old = ai->target;
			// alert_shout reads the enemy from ai->target, so it is put there for the call and
			// taken out again. Left in place, it would make ai_set_target below return early as
			// unchanged and skip its updates of position and sight.
			ai->target = found;
			alert_shout(ai);
			ai->target = old;
		}
	}
	// 3.
	ai_set_target(ai, found);
	ai_start_attack(ai);
}

// The request can be refused, so callers must not assume that ai->target equals handle afterwards.
// A handle of -1 clears the target, and the entity's own handle does the same.
void ai_set_target(AiInfo *ai, int handle)
{
	if (!ai)
		return;
	Entity *e = ai->entity;
	// 1.
	if (handle == ai->target)
		return;
	if (e && handle == e->handle) {
		ai->target = -1;
		return;
	}
	// 2.
	if (e && !entity_is_sentient(e) && ai->mode != AI_MODE_WATCH)
		return;
	Object *t = obj_from_handle(handle);
	if ((ai->flags & AIF_PLAYERS_ONLY) && handle != -1 && !obj_is_player_or_vehicle(t))
		return;
	// 3.
	if ((ai->mode == AI_MODE_ATTACK || ai->mode == AI_MODE_FLEE) && handle != -1) {
		// A target taken while attacking or fleeing is remembered, without duplicates, as an
		// attacker. From then on ai_is_enemy treats it as an enemy whatever its side.
		bool known = false;
		for (int i = 0; i < ai->attackers.count && !known; i++)
			known = ai->attackers.data[i] == handle;
		if (!known)
			ai->attackers.push(handle);
	}
	// 4.
	if (handle != -1)
		ai->last_seen = game_time;
	ai->target = handle;
	if (t) {
		ai->target_pos = t->pos;
		ai->target_time.set(0);
	}
	// Makes ai_update_sight test again without waiting, because the visibility flags still
	// describe the previous target.
	ai->sight_check_time.set(0);
}

// Clears the target directly, without the refusals of ai_set_target, so it also works on an entity
// that is not sentient.
void ai_forget_target(AiInfo *ai)
{
	if (ai)
		ai->target = -1;
}

void ai_set_look_position(AiInfo *ai, const Vector3 &pos)
{
	ai->target_pos = pos;
	ai->target_time.set(0);
}

void ai_react_to_hit(AiInfo *ai, int attacker, float, int stuck)
{
	gameplay_trace("ai_react_to_hit");
	Entity *e = ai ? ai->entity : nullptr;
	if (!e)
		return;
	// 1.
	const int mode = ai->mode;
	// Comes before the list of modes that ignore hits, because a rider is on that list and would
	// otherwise not react to something stuck to it. The panic lasts 5 to 10 seconds.
	if (mode == AI_MODE_RIDER && stuck) {
		ai_panic(ai, 5.0f + (float)(os_rand() % 6), 0);
		return;
	}
	if (mode == AI_MODE_INACTIVE || mode == AI_MODE_LOOK_AT || mode == AI_MODE_SHOOT_AT || mode == AI_MODE_RIDER)
		return;
	// 2.
	if (!entity_is_sentient(e) || entity_is_jeep(e))
		return;
	if (stuck && entity_is_humanoid(e) && !entity_is_slippery(e)) {
		ai_panic(ai, 5.0f + (float)(os_rand() % 6), 0);
		return;
	}
	// 3.
	Entity *by = entity_from_handle(attacker);
	if (!by || by == e)
		return;
	ai_stop_idle_animation(e);
	stop_speaking(e);
	// 4.
	bool flee = false;
	if (multi_is_active()) {
		// In multiplayer, 10922 of the 32768 values, a third, make the bot flee. Of the others,
		// one in five sets the jump flag if life is above 25.
		if (os_rand() % 32768 > 10921) {
			if (e->life > 25.0f && os_rand() % 5 == 0)
				ai->flags |= AIF_BOT_JUMP;
		} else {
			flee = true;
		}
	} else if (by->friendliness == e->friendliness && !obj_is_player(by)) {
		// 5.
		return;
	}
	// 6.
	if (entity_is_usable_turret(by))
		if (Entity *rider = entity_from_handle(entity_first_rider(by)))
			by = rider;
	// 7.
	if (flee || !ai_has_any_weapon(ai)) {
		flee_from(ai, by->handle, 60, 120);
		return;
	}
	// 8.
	if (entity_is_humanoid(e) && !ai_uses_melee_weapon(ai)) {
		// One that holds its ground ducks out of a standing fight at once;
		// anyone else runs off for a moment now and then.
		if (ai->attack_style == 2 && ai->mode == AI_MODE_ATTACK && ai->submode == 2) {
			ai_evade_start(ai);
			return;
		}
		if (os_rand() % 4 == 0) {
			flee_from(ai, by->handle, 2, 3);
			return;
		}
	}
	// 9.
	if (ai->target != by->handle)
		ai_set_target(ai, by->handle);
	ai->ambush_time.set(0);
	ai_start_attack(ai);
}

void ai_alert_by_noise(int source, const Vector3 &pos, float radius, bool loud)
{
	// 1.
	if (ai_is_paused())
		return;
	// A noise wider than the stored radius passes at once; others must wait for the timer. After a
	// noise of radius 10, a second of radius 10 within 750 ms is dropped, while one of radius 20
	// gets through.
	if (radius > noise_throttle_radius) {
		noise_throttle_radius = radius;
	} else if (noise_throttle.elapsed()) {
		noise_throttle_radius = 0.0f;
	} else {
		return;
	}
	noise_throttle.set(750);
	const Entity *src = entity_from_handle(source);
	for (Entity *l = entity_first(); l; l = entity_next(l)) {
		AiInfo &ai = l->ai;
		// 2.
		if (l->handle == source || obj_is_hidden(l) || (ai.mode != AI_MODE_IDLE && ai.mode != AI_MODE_WAYPOINTS) ||
		    (ai.flags & (AIF_SCRIPTED | AIF_STUBBORN | AIF_BOT_BUSY)) || !entity_is_sentient(l) ||
		    entity_is_turret(l) || entity_is_stationary(l) || l->friendliness == AI_FRIENDLY)
			continue;
		if (l->current_weapon != rail_gun_weapon_type && (!l->room || !l->room->visited))
			continue;
		// 3.
		const float r = src && loud && src->room && src->room == l->room ? 1000.0f : radius;
		if (vec_dist_approx(l->pos, pos) > r)
			continue;
		// 4.
		ai_set_target(&ai, source);
		ai_stop_idle_animation(l);
		if (ai.mode == AI_MODE_WAYPOINTS) {
			ai_set_mode(&ai, AI_MODE_IDLE);
			// Someone walking waypoints stops to listen and may go on after 5 to 8 seconds.
			ai.resume_time.set(5000 + (int)(os_rand() % 3001));
		}
		if (!loud)
			continue;
		// 5.
		if (ai_has_any_weapon(&ai)) {
			// A listener that can already see the place has no need to walk there and just keeps
			// the new target.
			if (in_view_cone(l, pos) && !level_ray_blocked(l->eye_pos, pos))
				continue;
			if (l->friendliness == AI_UNFRIENDLY && ai.attack_style == 2)
				continue;
			ai.path.goal = pos;
			ai_set_mode(&ai, AI_MODE_INVESTIGATE);
			ai_set_submode(&ai, AI_SUB_REPATH);
			ai.repath_time.set(500);
		} else if (src) {
			// The unarmed run from the source for 10 to 20 seconds, which needs a source that
			// still exists.
			flee_from(&ai, source, 10, 20);
		}
	}
}

void ai_react_to_use(AiInfo *ai, int user)
{
	Entity *e = ai->entity;
	const Entity *u = entity_from_handle(user);
	if (!e || !u || multi_is_active() || !entity_is_humanoid(e) || is_silent(e) ||
	    (ai->mode != AI_MODE_IDLE && ai->mode != AI_MODE_WAYPOINTS) || e->friendliness == AI_UNFRIENDLY ||
	    entity_is_speaking(e))
		return;
	ai_stop_idle_animation(e);
	ai_set_target(ai, user);
	Vector3 aim;
	ai_aim_point(ai, u, &aim);
	ai_turn_toward(e, aim);
	const int ms = persona_say(e, "$Use Key:");
	if (ai->mode == AI_MODE_WAYPOINTS) {
		ai_set_mode(ai, AI_MODE_IDLE);
		ai_set_submode(ai, AI_SUB_NONE);
		// The walk resumes half a second after the line ends: 2500 ms for a line of 2000 ms.
		ai->resume_time.set(500 + ms);
	}
}

bool ai_entities_face_each_other(const Entity *a, const Entity *b)
{
	if (!a || !b || entity_is_dying(b) || b->life <= 0.0f || !entity_is_sentient(b) ||
	    (b->friendliness != AI_NEUTRAL && b->friendliness != AI_FRIENDLY))
		return false;
	Vector3 ab = b->pos - a->pos;
	const float d = ab.length();
	if (d > a->radius + b->radius + 2.5f)
		return false;
	if (d <= 0.0f)
		return true;
	ab = ab * (1.0f / d);
	return a->orient.fvec.dot(ab) >= 0.3f && b->orient.fvec.dot(ab * -1.0f) >= 0.3f;
}

// Counts by target alone, whatever the mode, so those that flee from handle are included. Passing
// -1 would count everyone without a target.
int ai_count_attackers(int handle)
{
	int n = 0;
	for (Entity *e = entity_first(); e; e = entity_next(e))
		n += e->ai.target == handle;
	return n;
}

bool ai_target_position(const AiInfo *ai, Vector3 *out)
{
	const Object *t = obj_from_handle(ai->target);
	if (!t)
		return false;
	*out = t->pos;
	const Entity *te = obj_is_entity(t) ? static_cast<const Entity *>(t) : nullptr;
	if (te && entity_is_running(te) && entity_is_flying(ai->entity)) {
		// A flyer aims above a running target by half the height difference: 3.0 against 1.8
		// raises the point by 0.6. When the function returns false, out is left untouched.
		const float rise = (ai->height - te->ai.height) * 0.5f;
		if (rise > 0.0f)
			out->y += rise;
	}
	return true;
}

void ai_aim_point(const AiInfo *ai, const Object *target, Vector3 *out)
{
	const Entity *e = ai->entity;
	const MoveMode *m = e ? e->movemode : nullptr;
	// From a low or vehicle-like position the aim goes to the target's centre; otherwise it goes
	// just below the eyes.
	const bool low = (m && (m->kind == MM_SUB || m->kind == MM_FIGHTER)) || entity_is_crouching(e);
	if (low || !obj_is_entity(target)) {
		*out = target->pos;
		return;
	}
	*out = static_cast<const Entity *>(target)->eye_pos;
	out->y -= 0.1f;
}

bool ai_idle_action_playing(const Entity *e)
{
	// Relies on the four idle actions having consecutive numbers from ENTITY_ACTION_IDLE_1.
	for (int a = 0; a < 4; a++)
		if (entity_action_is_playing(e, ENTITY_ACTION_IDLE_1 + a))
			return true;
	return false;
}

void ai_stop_idle_action(Entity *e)
{
	if (e && ai_idle_action_playing(e))
		entity_stop_all_actions(e);
}

bool ai_special_anim_playing(const Entity *e)
{
	return e && e->ai.state_anim >= 0 && e->forced_state == e->ai.state_anim;
}

void ai_stop_idle_animation(Entity *e)
{
	if (!e)
		return;
	if (ai_special_anim_playing(e)) {
		entity_stop_all_actions(e);
		// Reached just when the forced state is the AI's own animation, so a state forced for
		// another reason is kept.
		e->forced_state = -1;
	}
	ai_stop_idle_action(e);
}

void ai_danger_scan(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || !ai->danger_scan_time.elapsed() || obj_is_player(e) || obj_is_hidden(e))
		return;
	ai->danger_scan_time.set(400 + (int)(os_rand() % 401));
	// 1-2. Grenades and remote charges.
	if (entity_is_humanoid(e)) {
		for (Weapon *w = weapon_first(); w; w = weapon_next(w)) {
			if (!w->info || !(weapon_is_grenade(w->info_index) || (w->info->flags & WEAPON_FLAG_REMOTE_CHARGE)))
				continue;
			const float d = vec_dist(e->pos, w->pos);
			// Within 1 unit a weapon is noticed without being seen, even the entity's own. Farther
			// off it must be in view, unobstructed and thrown by someone else.
			const bool felt = d <= 1.0f;
			if (!felt && (!ai_in_view_cone(e, w) || w->parent_handle == e->handle ||
				      objects_ray_blocked(e->eye_pos, w->pos, 0.5f, 0x27, e, w)))
				continue;
			const bool charge = w->info->flags & WEAPON_FLAG_REMOTE_CHARGE;
			bool remembered = false;
			for (int i = 0; charge && i < ai->attackers.count; i++)
				remembered = remembered || ai->attackers.data[i] == w->handle;
			// The entity's radius counts towards the blast: at distance 6 with radius 0.6, a
			// damage radius of 5 does not reach, as 5.4 is left. Out there, a charge it remembers
			// becomes a target to shoot once in weapon range.
			if (d - e->radius >= w->info->damage_radius) {
				if (remembered && d < ai_weapon_range(ai)) {
					ai_set_target(ai, w->handle);
					ai_start_attack(ai);
					return;
				}
				continue;
			}
			// Too close to go on shooting at the charge, so the entity turns on whoever placed it.
			if (ai->target == w->handle && ai->mode == AI_MODE_ATTACK) {
				ai_set_target(ai, w->parent_handle);
				return;
			}
			if (remembered && w->stuck_handle < 0)
				continue;
			if (felt)
				ai_flee_from_target(ai, w->parent_handle, 3.0f);
			else
				ai_flee_from_target(ai, w->handle, 1.0f);
			return;
		}
	}
	// 3. Crushers.
	if (ai->mode == AI_MODE_FLEE || ai->mode == AI_MODE_AMBUSH)
		return;
	Entity *local = local_player_entity();
	// A melee attacker after the local player reacts to any crusher in range, and flees from the
	// player instead of from the crusher.
	const bool melee_hunter = ai_uses_melee_weapon(ai) && ai->mode == AI_MODE_ATTACK && local &&
				  ai->target == local->handle;
	if (!entity_is_humanoid(e) && !melee_hunter)
		return;
	for (Entity *c = entity_first(); c; c = entity_next(c)) {
		if (c == e || !entity_class_is_crusher(c) || obj_is_hidden(c))
			continue;
		const bool carries_local = local && (c == local || local->host_handle == c->handle);
		if (!(c->entity_flags & EF_NEAR_CRUSHER_FLEE) && !carries_local && !melee_hunter)
			continue;
		// Unfriendly entities react from 12 units, but from just 6 if the crusher carries the
		// local player. Everyone else reacts from 6.
		const float limit = carries_local || e->friendliness != AI_UNFRIENDLY ? 6.0f : 12.0f;
		if (vec_dist(e->pos, c->pos) > limit)
			continue;
		ai_flee_from_target(ai, melee_hunter ? local->handle : c->handle, 4.0f);
		return;
	}
}

void ai_corpse_check(AiInfo *ai)
{
	Entity *e = ai->entity;
	Entity *local = local_player_entity();
	if (!e || !local || !(local->ai.flags & AIF_DISGUISED) || alarm_is_active() || ai->mode == AI_MODE_INACTIVE ||
	    ai->mode == AI_MODE_FLEE || ai->mode == AI_MODE_RUN_TO_ALARM ||
	    (ai->corpse_check_time.valid() && !ai->corpse_check_time.elapsed()))
		return;
	ai->corpse_check_time.set(200);
	// A carried corpse is moved to the player first, so that the distance and view tests below
	// find it where the player stands.
	if (Object *carried = obj_from_handle(local->ai.carried_corpse))
		carried->pos = local->pos;
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		if (o->type != OBJ_TYPE_CORPSE || vec_dist(e->pos, o->pos) > 40.0f || !ai_in_view_cone(e, o) ||
		    objects_ray_blocked(e->eye_pos, o->pos, 0.5f, RAY_LEVEL, e, o))
			continue;
		// Any corpse in view is blamed on the disguised local player, whoever caused it. The armed
		// and the stubborn attack, the rest flee for 60 to 120 seconds.
		if (ai_has_any_weapon(ai) || (ai->flags & AIF_STUBBORN)) {
			ai_set_target(ai, local->handle);
			ai_start_attack(ai);
		} else {
			flee_from(ai, local->handle, 60, 120);
		}
		return;
	}
}

// Shares scan_time with ai_scan_for_enemies but does not rearm it. If that scan runs first and
// sets a delay, this one has to wait for it.
void ai_coward_scan(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || !(e->entity_flags & EF_COWARD) || !entity_is_humanoid(e) ||
	    (ai->mode != AI_MODE_IDLE && ai->mode != AI_MODE_WAYPOINTS) || !ai->scan_time.elapsed())
		return;
	for (Entity *f = entity_first(); f; f = entity_next(f)) {
		if (f == e || f->friendliness != AI_FRIENDLY || entity_is_dying(f) || obj_is_hidden(f) ||
		    (f->entity_flags & EF_HOLSTERED) || f->current_weapon < 0 || vec_dist(e->pos, f->pos) > 20.0f ||
		    !ai_in_view_cone(e, f) || objects_ray_blocked(e->eye_pos, f->eye_pos, 1.0f, RAY_LEVEL, e, f))
			continue;
		ai_set_mode(ai, AI_MODE_IDLE);
		ai_set_target(ai, f->handle);
		flee_from(ai, f->handle, 30, 50);
		return;
	}
}

void ai_idle_chatter(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || !entity_is_humanoid(e) || entity_is_dying(e) || (e->entity_flags2 & EF2_NO_HUMMING) ||
	    (e->entity_flags & EF_CUSTOM_DEATH) || ai_special_anim_playing(e) || ai->target >= 0 ||
	    (ai->mode != AI_MODE_IDLE && ai->mode != AI_MODE_WAYPOINTS) || entity_is_speaking(e) ||
	    !ai->chatter_time.elapsed())
		return;
	const int ms = persona_say(e, "$Humming:");
	// The wait starts after the line: 3000 ms of humming gives 63 to just under 93 seconds.
	ai->chatter_time.set(ms + 60000 + (int)(os_rand() % 30000));
}

void ai_loiter_talk(AiInfo *ai)
{
	Entity *e = ai->entity;
	Entity *local = local_player_entity();
	if (!e || !local || !(e->entity_flags & EF_LOITER_TALK) ||
	    (ai->mode != AI_MODE_IDLE && ai->mode != AI_MODE_WAYPOINTS) || entity_is_dying(e) ||
	    !entity_is_humanoid(e) || entity_is_speaking(e) || is_silent(e) || !(local->entity_flags & EF_HOLSTERED))
		return;
	const bool near = vec_dist(e->pos, local->pos) <= 2.0f;
	// The first visit within 2 units just starts a wait of 6 to 10 seconds. Walking away does not
	// stop it; what counts is being near again when it ends.
	if (near && !ai->loiter_time.valid()) {
		ai->loiter_time.set(6000 + (int)(os_rand() % 4000));
		return;
	}
	if (!ai->loiter_time.valid() || !ai->loiter_time.elapsed())
		return;
	// Cleared before the distance test, so that a player who has left must come back and wait the
	// full time again.
	ai->loiter_time.invalidate();
	if (!near)
		return;
	ai_stop_idle_animation(e);
	ai->look_point = local->eye_pos;
	ai->look_time.set(500);
	const int ms = persona_say(e, "$Timeout:");
	if (ai->mode == AI_MODE_WAYPOINTS) {
		ai_set_mode(ai, AI_MODE_IDLE);
		ai_set_submode(ai, AI_SUB_NONE);
		ai->resume_time.set(500 + ms);
	}
}

void ai_fight_talk(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || ai->mode != AI_MODE_ATTACK || is_silent(e) || entity_is_dying(e) || entity_in_vehicle(e) ||
	    !fight_talk_pause.valid() || !fight_talk_pause.elapsed())
		return;
	// The line for several fighters is chosen if another unfriendly humanoid with its weapon drawn
	// attacks the same target.
	bool team = false;
	for (Entity *o = entity_first(); o && !team; o = entity_next(o))
		team = o != e && o->friendliness == AI_UNFRIENDLY && entity_is_humanoid(o) &&
		       !(o->entity_flags & EF_HOLSTERED) && o->ai.mode == AI_MODE_ATTACK && o->ai.target == ai->target;
	persona_say(e, team ? "$Fight Mult:" : "$Fight Single:");
	fight_talk_pause.invalidate();
}

void ai_arm_fight_talk(bool team)
{
	// A wait already running or elapsed is left alone, so repeated calls cannot keep pushing the
	// next line back.
	if (!fight_talk_pause.valid())
		fight_talk_pause.set_random(team ? 6000 : 7000, 9999);
}

