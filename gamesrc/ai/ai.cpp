#include "gamesrc/ai/ai.h"

#include <algorithm>
#include <cmath>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"

void ai_init() {}
void ai_level_reset() {}
void ai_pause_all() {}
void ai_unpause() {}
void ai_board_start_vehicle(AiInfo *) {}

NavNode *ai_find_path_node(const Vector3 *, float, float, bool, NavNode **node_a, NavNode **node_b, int)
{
	if (node_a)
		*node_a = nullptr;
	if (node_b)
		*node_b = nullptr;
	return nullptr;
}

int ai_get_mode(const AiInfo *ai)
{
	return ai ? ai->mode : 0;
}

bool ai_following_path(const AiInfo *)
{
	return false;
}

void ai_forget_target(AiInfo *) {}
void ai_frame(AiInfo *) {}

bool ai_info_init(AiInfo *ai, int entity_handle, bool player)
{
	Entity *e = entity_from_handle(entity_handle);
	if (!e)
		return false;
	*ai = AiInfo{};
	ai->entity = e;
	ai->fire_wait.set(0);
	ai->alt_fire_wait.set(0);
	ai->scan_time.set(0);
	ai->chatter_time.set_random(60000, 89999);
	ai->slow_reposition = player ? 0 : os_rand() % 2;
	return true;
}

void ai_give_weapon(AiInfo *ai, int weapon_type)
{
	if (weapon_type < 0 || weapon_type >= AI_WEAPON_SLOTS || weapon_type >= WEAPON_TYPES_MAX)
		return;
	ai->has_weapon[weapon_type] = 1;
	ai->clip[weapon_type] = weapon_info[weapon_type].clip_size;
}

void ai_remove_weapon(AiInfo *ai, int weapon_type)
{
	if (ai && weapon_type >= 0 && weapon_type < AI_WEAPON_SLOTS)
		ai->has_weapon[weapon_type] = 0;
}

int ai_take_weapon(AiInfo *ai, int weapon_type)
{
	if (!ai || weapon_type < 0 || weapon_type >= AI_WEAPON_SLOTS || weapon_type >= WEAPON_TYPES_MAX)
		return -1;
	ai_remove_weapon(ai, weapon_type);
	const int t = weapon_info[weapon_type].ammo_type;
	if (t >= 0 && t < AI_AMMO_TYPES)
		ai->ammo[t] = 0;
	ai->clip[weapon_type] = 0;
	return t;
}

bool ai_uses_melee_weapon(const AiInfo *ai)
{
	return ai->weapon >= 0 && ai->weapon < WEAPON_TYPES_MAX && (weapon_info[ai->weapon].flags & WEAPON_FLAG_MELEE) &&
	       ai->secondary_weapon < 0;
}

bool ai_entities_face_each_other(const Entity *a, const Entity *b)
{
	if (!a || !b || b->life <= 0.0f)
		return false;
	Vector3 ab = b->pos - a->pos;
	float d = ab.length();
	if (d > a->radius + b->radius + 2.5f)
		return false;
	if (d <= 0.0f)
		return true;
	ab = ab * (1.0f / d);
	return a->orient.fvec.dot(ab) >= 0.3f && b->orient.fvec.dot(ab * -1.0f) >= 0.3f;
}

void ai_set_default_mode(AiInfo *ai, int mode, int submode)
{
	ai->default_mode = mode;
	ai->default_submode = mode == 5 ? 4 : submode;
}

void ai_restore_default_mode(AiInfo *ai)
{
	ai->mode = ai->default_mode;
	ai->submode = ai->default_submode;
}

void ai_set_scripted_alert(AiInfo *ai)
{
	ai->flags |= AIF_MUST_DRAW | AIF_DRAW_HOLD;
}
void ai_set_look_position(AiInfo *ai, const Vector3 &pos)
{
	ai->look_pos = pos;
	ai->look_timer.set(0);
}

void ai_notice_projectile(Object *, Object *) {}

void ai_alert_by_noise(int, const Vector3 &, float, bool) {}

void ai_react_to_hit(AiInfo *, int, float, int)
{
	gameplay_trace("ai_react_to_hit");
}

void ai_flee_from_target(AiInfo *, int, float)
{
	gameplay_trace("ai_flee_from_target");
}

void ai_panic(AiInfo *, float, int)
{
	gameplay_trace("ai_panic");
}

void ai_set_target(AiInfo *ai, int handle)
{
	if (ai)
		ai->target = handle;
}

void ai_start_attack(AiInfo *)
{
	gameplay_trace("ai_start_attack");
}

void ai_leave_vehicle(AiInfo *)
{
	gameplay_trace("ai_leave_vehicle");
}

float ai_turn_toward(Entity *e, const Vector3 &point)
{
	if (!e || !e->info || e->info->max_rot_vel <= 0.0f)
		return 0.0f;
	const MoveMode *m = e->movemode;
	const bool eye_turns = m && (m->rot_ref[0] == ROT_REF_EYE_OBJ || m->rot_ref[1] == ROT_REF_EYE_OBJ);
	const Vector3 origin = eye_turns ? e->eye_pos : e->pos;
	Vector3 d = point - origin;
	if (d.length_squared() == 0.0f)
		return 0.0f;
	d.normalize();
	// Yaw: the horizontal right axis that would face d against the eye's.
	Vector3 h = {d.z, 0.0f, -d.x};
	float yaw = 0.0f;
	if (h.length_squared() > 0.0f) {
		h.normalize();
		yaw = std::acos(std::clamp(h.dot(e->eye_orient.rvec), -1.0f, 1.0f));
		if (e->eye_orient.rvec.cross(h).y < 0.0f)
			yaw = -yaw;
	}
	const Vector3 down = {0.0f, -1.0f, 0.0f};
	const float pitch = std::acos(std::clamp(e->eye_orient.fvec.dot(down), -1.0f, 1.0f)) -
			    std::acos(std::clamp(d.dot(down), -1.0f, 1.0f));
	Vector3 rv = {pitch * 30.0f, yaw * 30.0f, 0.0f};
	const float len = rv.length();
	if (len > e->info->max_rot_vel)
		rv *= e->info->max_rot_vel / len;
	e->physics.rot_vel = rv;
	const float left = std::fabs(yaw) + std::fabs(pitch);
	if (left > 0.01f)
		e->last_turn_time = game_time;
	// Vehicles steer through their controls.
	if (entity_is_jeep(e) || entity_is_apc(e))
		e->ai.rot_input = rv / e->info->max_rot_vel;
	return left;
}

void ai_fire_bursts(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	if (!e)
		return;
	if (ai->burst_shots_left > 0 && ai->burst_timer.elapsed()) {
		entity_fire_primary(e, true, false, nullptr, nullptr, nullptr);
		const int w = e->current_weapon;
		const float delay = w >= 0 && w < num_weapon_types ? weapon_info[w].burst_delay : 0.0f;
		ai->burst_timer.set((int)(delay * 1000.0f));
		ai->burst_shots_left--;
	}
	if (ai->alt_burst_shots_left > 0 && ai->alt_burst_timer.elapsed()) {
		entity_fire_secondary(e, true);
		const int w = ai->secondary_weapon;
		const float delay = w >= 0 && w < num_weapon_types ? weapon_info[w].burst_delay : 0.0f;
		ai->alt_burst_timer.set((int)(delay * 1000.0f));
		ai->alt_burst_shots_left--;
	}
}

void ai_fire_delayed_shots(AiInfo *) {}
