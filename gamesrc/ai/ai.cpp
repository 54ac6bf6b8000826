/*
 * Runs the AI of one entity per frame and switches its modes. ai_frame filters out missing and
 * deleted entities and adds up the cycles spent in ai_do_frame. That function clears last frame's
 * inputs, lets the handler of the current mode set new wishes, and then turns them into movement,
 * shots, stance and timer changes, so its step order matters. A record must pass through
 * ai_info_init first, and one pause flag stops all entities at once.
 */
#include "gamesrc/ai/ai.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/timer.h"

// Not symmetric: [1][3] is 0 while [3][1] is 1, so the order of the two indices matters.
const uint8_t AI_ATTITUDE[4][4] = {
	{0, 0, 1, 1},
	{0, 0, 0, 0},
	{1, 0, 0, 1},
	{1, 1, 1, 1},
};

const int AI_REACTION_DELAY[4] = {600, 450, 300, 200};

namespace {

bool paused = false;
uint64_t cycles_spent = 0;
// Successive entities take the sideways offsets -0.5, 0, 0.5 in turn.
int lateral_counter = 0;

int whole_seconds()
{
	// The fraction is cut off, so a mode entered at 12.9 is recorded as 12 and its age can read up
	// to a second too long.
	return (int)game_time;
}

} // namespace

void ai_init()
{
	// lateral_counter is not reset here, so the sequence of sideways offsets simply carries on.
	paused = false;
	cycles_spent = 0;
}

bool ai_is_paused()
{
	return paused;
}

uint64_t ai_cycles_spent()
{
	return cycles_spent;
}

// ---- The record ----

bool ai_info_init(AiInfo *ai, int entity_handle, bool player)
{
	// An unknown handle fails before the record is touched, so its old contents survive.
	Entity *e = entity_from_handle(entity_handle);
	if (!e)
		return false;
	// A fresh record: every timer unset, no attackers, the path's own points
	// without links.
	ai->~AiInfo();
	// Rebuilt in place, so pointers to the record stay valid; the memory must already hold a
	// constructed record, since its destructor has just run.
	new (ai) AiInfo();
	ai->entity = e;
	ai->fire_wait.set(0);
	ai->alt_fire_wait.set(0);
	ai->repath_time.set(0);
	ai->ambush_time.set(0);
	ai->flee_time.set(0);
	ai->draw_time.set(0);
	ai->sight_check_time.set(0);
	ai->scan_time.set(0);
	ai->danger_scan_time.set(0);
	ai->speech_hold.set(0);
	ai->spare_time.set(0);
	ai->cower_time.set(0);
	ai->chatter_time.set_random(60000, 89999);
	ai->speech_repeat_time.set(0);
	ai->dodge_check_time.set(0);
	ai->reposition_toggle_time.set(0);
	// Entities other than players get 0 or 1 at random.
	ai->slow_reposition = player ? 0 : os_rand() % 2;
	const EntityClass *cls = e->info;
	if (cls)
		ai->attack_style = cls->attack_style;
	if (e->mesh) {
		Vector3 lo, hi;
		kmesh_get_bounding_box_pub(e->mesh, &lo, &hi);
		ai->height = hi.y - lo.y;
		// Half the larger horizontal extent: a box 0.8 by 1.2 gives 0.6.
		ai->move_radius = std::max(hi.x - lo.x, hi.z - lo.z) * 0.5f;
	}
	// A radius given by the class overrides the mesh's. This has to be settled before the path's
	// end points copy it below.
	if (cls && cls->movement_radius != 0.0f)
		ai->move_radius = cls->movement_radius;
	if (cls && cstr_compare_nocase(cls->name.c_str(), "auto turret head") == 0)
		ai->flags |= AIF_TURRET_HEAD;
	if (cls && cstr_compare_nocase(cls->name.c_str(), "auto turret") == 0)
		ai->flags |= AIF_TURRET_BASE;
	AiPath &p = ai->path;
	ai_path_reset(&p);
	p.owner = entity_handle;
	for (NavNode *n : {&p.start_point, &p.goal_point}) {
		n->radius = n->radius_copy = ai->move_radius;
		n->height = ai->height;
		n->level_value = 0.0f;
	}
	p.goal_point.excluded = 0;
	p.from_node = p.from_node2 = nullptr;
	// Counter values 0, 1 and 2 give -0.5, 0 and 0.5.
	p.lateral = (float)(lateral_counter % 3) * 0.5f - 0.5f;
	lateral_counter = (lateral_counter + 1) % 3;
	ai->mode_start = ai->submode_start = whole_seconds();
	return true;
}

void ai_info_clear(AiInfo *ai)
{
	if (!ai)
		return;
	ai_path_reset(&ai->path);
	ai->attackers.set_size(0);
}

// ---- Modes ----

void ai_set_mode(AiInfo *ai, int mode, int param1, int param2)
{
	// In multiplayer no entity idles: a request for idle becomes attack, so callers must read
	// ai->mode afterwards instead of assuming the mode they passed.
	if (multi_is_active() || multi_splitscreen_active()) {
		ai->flags &= ~AIF_BOT_FLAGS;
		if (mode == AI_MODE_IDLE)
			mode = AI_MODE_ATTACK;
	}
	// The submode stays as it was; a caller that needs a certain one sets it after this call, as
	// ai_restore_default_mode does.
	ai->mode = mode;
	ai->mode_start = whole_seconds();
	ai->mode_param1 = param1;
	ai->mode_param2 = param2;
}

void ai_set_submode(AiInfo *ai, int submode)
{
	ai->submode = submode;
	ai->submode_start = whole_seconds();
}

void ai_set_default_mode(AiInfo *ai, int mode, int submode)
{
	ai->default_mode = mode;
	// Collecting ignores the submode passed in and always starts at 4.
	ai->default_submode = mode == AI_MODE_COLLECT ? 4 : submode;
}

void ai_restore_default_mode(AiInfo *ai)
{
	if (ai->default_mode == AI_MODE_WAYPOINTS) {
		// A list the level, a save or a script named but that does not exist
		// counts as none: the entity idles.
		if (waypoint_list_count(ai->waypoint_list) <= 0) {
			ai_set_mode(ai, AI_MODE_IDLE);
			return;
		}
		ai_follow_list(ai, ai->waypoint_list, ai->waypoint_list_flags);
		return;
	}
	ai_set_mode(ai, ai->default_mode);
	ai_set_submode(ai, ai->default_submode);
	Entity *e = ai->entity;
	// Tests the mode actually set, which may have become attack. About half of the ambient
	// entities that do idle get a random pause of 0 to 2000.
	if (e && e->info && (e->info->flags & ECF_AMBIENT) && ai->mode == AI_MODE_IDLE && os_rand() % 2 == 0)
		ai->path.pause_time.set(os_rand() % 2001);
}

void ai_set_enabled(AiInfo *ai, int value)
{
	ai->enabled = value;
}

void ai_pause_all()
{
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		// Has to happen here, because ai_do_frame returns at once while paused and would leave
		// weapons firing and bodies turning.
		if (e->current_weapon >= 0)
			entity_stop_firing(e->handle, e->current_weapon);
		e->physics.rot_vel = {0, 0, 0};
	}
	paused = true;
}

void ai_unpause()
{
	paused = false;
}

void ai_clear_inputs(AiInfo *ai)
{
	ai->move_input = {0, 0, 0};
	ai->rot_input = {0, 0, 0};
	ai->pending_turn_x = 0.0f;
	ai->pending_turn_y = 0.0f;
}

int ai_get_mode(const AiInfo *ai)
{
	return ai ? ai->mode : 0;
}

bool ai_following_path(const AiInfo *ai)
{
	return ai && ai->path.count > 0 && ai->path.next_point >= 0;
}

// ---- Mode handlers ----

namespace {

void run_mode(AiInfo *ai)
{
	switch (ai->mode) {
	case AI_MODE_IDLE:
		ai_idle(ai);
		break;
	case AI_MODE_ATTACK:
		ai_attack(ai);
		break;
	case AI_MODE_WAYPOINTS:
		ai_follow_waypoints(ai);
		break;
	case AI_MODE_COLLECT:
		ai_collect(ai);
		break;
	case AI_MODE_INVESTIGATE:
		ai_investigate(ai);
		break;
	case AI_MODE_FLEE:
		ai_flee(ai);
		break;
	case AI_MODE_LOOK_AT:
		ai_look_at(ai);
		break;
	case AI_MODE_SHOOT_AT:
		ai_shoot_at(ai);
		break;
	case AI_MODE_GO_TO_PLAYER:
		ai_go_to_player(ai);
		break;
	case AI_MODE_TURRET:
		ai_turret(ai);
		break;
	case AI_MODE_AMBUSH:
		ai_ambush(ai);
		break;
	case AI_MODE_RIDER:
		ai_ride(ai);
		break;
	case AI_MODE_MEDIC:
		ai_medic(ai);
		break;
	case AI_MODE_WATCH:
		ai_watch(ai);
		break;
	case AI_MODE_RUN_TO_ALARM:
		ai_alarm_run(ai);
		break;
	case AI_MODE_PANIC:
		ai_panic_frame(ai);
		break;
	default:
		// Mode 1: the entity rests.
		break;
	}
}

} // namespace

void ai_frame(AiInfo *ai)
{
	// An entity already marked for deletion gets no more frames.
	if (!ai || !ai->entity || (ai->entity->flags & OF_DELETE))
		return;
	// The processor's cycle counter: a clock read would cost more than many
	// an entity's whole frame.
	const uint32_t start = (uint32_t)timer_read_cycles();
	ai_do_frame(ai);
	// Subtracting in 32 bits survives a wrap of the counter's low half: from FFFFFF00 to 00000100
	// (hex) still gives 512 cycles.
	cycles_spent += (uint32_t)timer_read_cycles() - start;
}

void ai_do_frame(AiInfo *ai)
{
	// The early returns below skip the rest of the frame, ai_bot_frame_end included.
	Entity *e = ai->entity;
	// 1.
	if (paused || !e)
		return;
	// 2.
	if (ai->mode == AI_MODE_NONE)
		ai_restore_default_mode(ai);
	// 3.
	ai_clear_inputs(ai);
	// Without this reset, a handler that asks for no movement would keep walking on last frame's
	// wish.
	ai->wish_move = {0, 0, 0};
	// 4. A mode outside the table (a damaged save or script) stops the entity.
	if (ai->mode < AI_MODE_INACTIVE || ai->mode >= AI_MODE_COUNT)
		ai_set_mode(ai, AI_MODE_INACTIVE);
	// The handler may switch modes; the steps below then already see the new one.
	run_mode(ai);
	// Read again, since the handler may have changed or cleared the record's entity.
	e = ai->entity;
	if (!e)
		return;
	if (e->current_weapon >= 0 && entity_weapon_is_firing(e->handle, e->current_weapon))
		entity_play_fire_animation(e, (ai->flags & AIF_ALT_FIRE) != 0);
	// 5.
	if (ai->mode != AI_MODE_INACTIVE && ai->mode != AI_MODE_NONE)
		ai_danger_scan(ai);
	// 6.
	if (ai->wish_move.length_squared() > 0.00001f) {
		// Projects the world-space wish onto the entity's own axes. An entity facing +x with its
		// right along -z that wishes to go (0, 0, 1) gets a move input of x = -1, a step to its
		// left. Wishes shorter than about 0.003 leave the input as the handler set it.
		const Matrix3 &m = e->orient;
		ai->move_input = {std::clamp(ai->wish_move.dot(m.rvec), -1.0f, 1.0f),
				  std::clamp(ai->wish_move.dot(m.uvec), -1.0f, 1.0f),
				  std::clamp(ai->wish_move.dot(m.fvec), -1.0f, 1.0f)};
	}
	// 7.
	ai_fire_delayed_shots(ai);
	ai_fire_bursts(ai);
	// 8.
	ai_ready_stance(ai);
	ai_relax_stance(ai);
	ai_fight_talk(ai);
	if (ai->draw_time.elapsed() && (ai->flags & AIF_MUST_DRAW)) {
		// Once the draw time is over, firing waits another 250; clearing the flag keeps this from
		// restarting every frame.
		ai->fire_wait.set(250);
		ai->flags &= ~AIF_MUST_DRAW;
	}
	// Invalidating the timer makes this happen once per setting, so a flag raised later is not
	// cleared by an old timer.
	if (ai->draw_hold_time.valid() && ai->draw_hold_time.elapsed()) {
		ai->draw_hold_time.invalidate();
		ai->flags &= ~AIF_DRAW_HOLD;
	}
	// 9.
	ai_bot_jump(ai);
	// 10.
	if (ai->look_time.valid() && (ai->mode != AI_MODE_ATTACK || !multi_is_active())) {
		// Turns before checking the time, so the entity still turns in the frame in which the look
		// ends. In a multiplayer attack this whole step is skipped and the timer stays valid.
		ai_turn_toward(e, ai->look_point);
		if (ai->look_time.elapsed())
			ai->look_time.invalidate();
	}
	// 11.
	if (ai->hold_fire_time.elapsed()) {
		// Only raising the flag starts a new random wait of 100 to 600; clearing it leaves the
		// timer alone.
		if (ai->flags & AIF_HOLD_FIRE) {
			ai->flags &= ~AIF_HOLD_FIRE;
		} else {
			ai->flags |= AIF_HOLD_FIRE;
			ai->hold_fire_time.set_random(100, 600);
		}
	}
	// 12, 13.
	ai_corpse_check(ai);
	ai_coward_scan(ai);
	// 14.
	if (ai->mode == AI_MODE_INACTIVE && !obj_is_local_player_or_vehicle(e) && e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
	// 15.
	ai_bot_frame_end(ai);
}

