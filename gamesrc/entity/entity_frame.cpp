// An entity's two routines of the object pass: its own move before the
// physics (the AI, the skeletal animation, the spine aim) and its move after
// it (damage from its surroundings, sounds, the eye, death, the animation
// state machine). Also the state machine itself, the eye with its crouch
// blend, the spine aim and the sounds tied to movement.
#include <cmath>
#include <initializer_list>

#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/footstep.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

// While this is false, entity_spine_aim_wanted refuses everyone, and spines already being aimed
// ease back through the release branch of entity_frame.
bool entity_spine_aim_enabled = true;
// Degrees added to the class's own correction for the weapon in hand. entity_spine_aim reads it
// just for multiplayer characters and converts the sum to radians.
float entity_spine_adjustment = 0.0f;

namespace {

// Every state change chosen here fades over this long.
constexpr float STATE_FADE = 0.25f;
// Seconds for the spine overrides to ease fully in or fully out.
constexpr float SPINE_BLEND = 0.75f;
// Pitch limits in radians, about 45 degrees one way and 26 the other. They bind each of the two
// bones separately, so together the bones can turn twice as far.
constexpr float SPINE_MIN = -0.785398f;
constexpr float SPINE_MAX = 0.45f;
// Skeletons farther than this from the viewer rest (classes with 3+ details).
constexpr float ANIMATION_DISTANCE = 45.0f;
constexpr float CROUCH_WALK_SPEED = 0.01f;
// Above this share of max_speed an attacker without a movement wish still shows its run, see
// entity_choose_state.
constexpr float ATTACK_RUN_SHARE = 0.3f;
// Second flag word, bit 31: awake (thinks and animates) wherever it is.
constexpr uint32_t EF2_ALWAYS_AWAKE = 1u << 31;
// First flag word: bit 4 attack posture forced, bit 5 forced state, bit 16 a
// seat taken (custom death is the damage code's).
constexpr uint32_t EF_ATTACK_POSTURE = 1u << 4;
constexpr uint32_t EF_FORCED_STATE = 1u << 5;
constexpr uint32_t EF_SEAT_TAKEN = 1u << 16;
// Engine sound: set while the vehicle stands still.
constexpr uint32_t EF_ENGINE_IDLE = 1u << 15;
// Object flag: the AI sleeps.
constexpr uint32_t OF_AI_ASLEEP = 0x800000u;
// Object flag: the server killed it.
constexpr uint32_t OF_KILLED_BY_SERVER = 0x40u;
// While set on a rider, entity_move leaves its eye_orient alone instead of copying the host's
// every frame.
constexpr uint32_t OF_RIDER_OWN_EYE = 0x100u;
// Entity flag 1 of non-players is cleared every frame.
constexpr uint32_t EF_FRAME_ONLY = 1u << 1;
// AI modes.
// Sideways dodges: the wish must be this long and at most this much along the
// facing; a roll needs this much room to its steering point and holds the
// AI's next decisions this long.
constexpr float DODGE_MIN_WISH = 0.1f;
constexpr float DODGE_SIDEWAYS_DOT = 0.5f;
constexpr float ROLL_MIN_ROOM = 8.2f;
constexpr int ROLL_HOLD_MS = 1200;
constexpr int EACTION_SIDESTEP_LEFT = 17;
constexpr int EACTION_SIDESTEP_RIGHT = 18;
constexpr int EACTION_ROLL_LEFT = 19;
constexpr int EACTION_ROLL_RIGHT = 20;
constexpr int EACTION_SPEAK = 41;
constexpr int EACTION_SPEAK_SHORT = 42;
// Walking a path holds the AI's fire and shouts this long.
constexpr int PATH_SPEECH_HOLD_MS = 800;

// A negative animation index marks a state without an animation. The state number is used as an
// index unchecked, so callers must pass a valid one.
bool has_state(const Entity *e, int state)
{
	return e->states[state].anim >= 0;
}

// Changes made here fade over 0.25 s and only when not already there.
void choose(Entity *e, int state)
{
	// The choice is made again every frame, so asking for the state being faded to must not
	// restart the fade. Asking for the state being left does nothing either; it takes effect once
	// the fade has landed.
	if (e->current_state == state || e->next_state == state)
		return;
	entity_play_state(e, state, STATE_FADE);
}

bool seat_occupied(const Entity *e)
{
	// For a jeep only seat 0 counts, so a jeep with nobody but a gunner in seat 1 reads as
	// unoccupied here. Other entities go by the flag bit.
	if (entity_is_jeep(e))
		return e->num_seats > 0 && entity_from_handle(e->seats[0].rider) != nullptr;
	return e->entity_flags & EF_SEAT_TAKEN;
}

bool on_turret(const Entity *e)
{
	const Entity *host = entity_from_handle(e->host_handle);
	return host && host->info && host->info->use == USE_TYPE_TURRET;
}

bool is_crouched_state(int state)
{
	return state == ESTATE_CROUCH || state == ESTATE_ATTACK_CROUCH || state == ESTATE_ATTACK_CROUCH_WALK;
}

// The distance to the viewer that decides whether a far skeleton rests.
float viewer_distance(const Entity *e)
{
	// Without a camera position this large value stays, so the entity reads as far away. In split
	// screen the nearer of the two views decides.
	float best = 9999.9f;
	for (int slot = 0; slot < (multi_splitscreen_active() ? 2 : 1); slot++)
		if (const Vector3 *pos = camera_get_pos(slot))
			best = std::fmin(best, (e->pos - *pos).length());
	// A zoomed view brings far skeletons back to life: at a field of view of 30, a body 90 units
	// away counts as 30 and so falls under the limit of 45.
	if (!multi_splitscreen_active() && player_local && player_local->fov > 0.0f)
		best *= player_local->fov / 90.0f;
	return best;
}

// The dying animate even without a room, so that a death plays out unseen. For the rest, a missing
// room stops the skeleton whatever the awake flag says; that flag lifts just the two tests after
// it, the unvisited room and the distance.
bool animates(const Entity *e)
{
	if (entity_is_dying(e))
		return true;
	if (!e->room)
		return false;
	const bool awake = e->entity_flags2 & EF2_ALWAYS_AWAKE;
	const int mode = ai_get_mode(&e->ai);
	if (!e->room->visited && !awake && (mode == AI_MODE_INACTIVE || mode == AI_MODE_IDLE || mode == AI_MODE_RIDER))
		return false;
	if (!awake && e->info->num_lods >= 3 && viewer_distance(e) > ANIMATION_DISTANCE)
		return false;
	return true;
}

// True while either spine bone is still overridden. entity_frame uses it to keep calling the
// ease-out until entity_release_spine has cleared both bones.
bool spine_controlled(const Entity *e)
{
	CharacterInstance *inst = e->mesh ? kmesh_get_character_instance(e->mesh) : nullptr;
	const EntityClass *c = e->anim_class;
	if (!inst || !c || c->spine_lower < 0 || c->spine_upper < 0)
		return false;
	return inst->overrides[c->spine_lower].active || inst->overrides[c->spine_upper].active;
}

// The pitch of a direction in a frame: atan(y / z) with z's sign kept.
float pitch_of(const Vector3 &v)
{
	// A direction without z counts as level, which also avoids the division. For z below zero the
	// atan is moved by half a turn: (0, 1, -1) gives -0.785 from atan and 2.356 after the shift,
	// that is 135 degrees.
	if (v.z == 0.0f)
		return 0.0f;
	float a = std::atan(v.y / v.z);
	if (v.y > 0.0f && v.z < 0.0f)
		a += 3.14159265f;
	else if (v.y < 0.0f && v.z < 0.0f)
		a -= 3.14159265f;
	return a;
}

bool riot_shield_in_hand(const Entity *e)
{
	// The shield is recognised by its name in the weapon table, so renaming that entry would end
	// both the prop handling and the spine exception below. The index is checked first because no
	// weapon in hand is a negative number.
	return e->current_weapon >= 0 && e->current_weapon < WEAPON_TYPES_MAX &&
	       cstr_compare_nocase(weapon_info[e->current_weapon].name.c_str(), "riot shield") == 0;
}

} // namespace

// The order matters: the AI's wishes are cleared before ai_frame fills them, and the skeleton
// advances before the spine aim, which measures the bones' current orientations.
void entity_frame(Entity *e)
{
	// 1.
	if ((e->flags & OF_HIDDEN) || e->handle == -1)
		return;
	// 2. The riot shield shows only while it is the weapon in hand; the first
	// time it comes into the hand its prop is made, carried by the entity.
	if (Object *shield = obj_from_handle(e->riot_shield_handle)) {
		if (riot_shield_in_hand(e))
			obj_unhide(shield);
		else
			obj_hide(shield);
	} else if (riot_shield_in_hand(e)) {
		Clutter *made = clutter_create(clutter_class_by_name("riot_shield"), nullptr, e->handle, e->pos, e->orient,
					       false);
		// A failed creation stores -1, so the next frame tries again. The same branch makes a new
		// prop whenever the stored handle no longer finds an object.
		e->riot_shield_handle = made ? made->handle : -1;
	}
	// 3. What the AI wishes is made again every frame; a player's controls
	// filled the record before the pass and keep it.
	if (!obj_is_player_or_vehicle(e)) {
		e->ai.move_input = {0, 0, 0};
		e->ai.rot_input = {0, 0, 0};
	}
	if (!(entity_is_falling(e) && (e->physics.flags & PF_ON_OBJECT)))
		e->ride_vel = {0, 0, 0};
	// 4.
	bool think = !multi_is_client() && !obj_is_player(e) && !entity_is_dying(e);
	// Players were ruled out above, so this concerns the vehicle the local player is in. Its AI
	// runs only for a jeep with somebody in seat 1.
	if (think && obj_is_local_player_or_vehicle(e))
		think = entity_is_jeep(e) && e->num_seats > 1 && obj_from_handle(e->seats[1].rider);
	if (think) {
		// The awake flag bypasses both the room test and the sleep flag of the branch below.
		if (e->entity_flags2 & EF2_ALWAYS_AWAKE)
			ai_frame(&e->ai);
		else if (e->room && !(e->flags & OF_AI_ASLEEP))
			ai_frame(&e->ai);
	}
	// 5.
	if (entity_has_character_mesh(e) && animates(e))
		kmesh_process_pub(e->mesh, frame_time, 0, &e->pos, &e->orient, 0);
	// 6. Turning to a wanted direction: the level heading of the body.
	if (e->entity_flags & EF_TURNING) {
		// The right axis crossed with world up is the heading without any pitch: (1, 0, 0) gives
		// (0, 0, 1). If the right axis points straight up or down the result is zero and must not
		// be normalized; the point turned toward is then the entity's own position.
		Vector3 ahead = e->orient.rvec.cross({0.0f, 1.0f, 0.0f});
		if (ahead.length_squared() > 0.0f)
			ahead.normalize();
		if (ai_turn_toward(e, e->pos + ahead * 1000.0f) < 0.01f)
			e->entity_flags &= ~EF_TURNING;
	}
	// 7.
	if (e->mesh) {
		// entity_spine_aim advances the blend clock itself, so exactly one of these branches may
		// call it in a frame; a second call would double the speed of the blend.
		if (entity_spine_aim_wanted(e)) {
			entity_spine_aim(e, e->mesh, true);
			e->entity_flags |= EF_SPINE_AIM;
		} else if (e->anim_class && e->anim_class->spine_lower >= 0 && e->anim_class->spine_upper >= 0 &&
			   spine_controlled(e)) {
			// First frame of letting go: the clock restarts so that the weight can run from 1 down
			// to 0. Clearing the flag keeps later frames from restarting it again.
			if (e->entity_flags & EF_SPINE_AIM) {
				e->entity_flags &= ~EF_SPINE_AIM;
				e->spine_blend_time = 0.0f;
			}
			if (entity_spine_aim(e, e->mesh, false) <= 0.0f) {
				// Weight 0 means the bones follow the animation again. The clock goes back to zero
				// so that the next aim eases in from the start.
				e->spine_blend_time = 0.0f;
				entity_release_spine(e);
			}
		}
	}
}

void entity_release_spine(Entity *e)
{
	CharacterInstance *inst = e && e->mesh ? kmesh_get_character_instance(e->mesh) : nullptr;
	const EntityClass *c = e ? e->anim_class : nullptr;
	if (!inst || !c)
		return;
	// Either bone index may be missing on its own, so each is checked before its override is
	// switched off.
	for (int bone : {c->spine_lower, c->spine_upper})
		if (bone >= 0 && bone < CHARACTER_MAX_BONES)
			inst->overrides[bone].active = 0;
}

// Decides whether the torso should pitch with the eye this frame. Players and AIs first pass their
// own tests, then both share the ones at the end: nothing carried, visible, a living humanoid on
// foot, and no flinch in progress.
bool entity_spine_aim_wanted(const Entity *e)
{
	if (!entity_spine_aim_enabled || !e)
		return false;
	if (obj_is_player(e)) {
		if (e->controller && (e->controller->flags & PLAYER_FLAG_VIEWING_MONITOR))
			return false;
	} else {
		// An AI bends its spine only for a target, so losing the target starts the ease-out in
		// entity_frame.
		const Entity *target = entity_from_handle(e->ai.target);
		if (!target)
			return false;
		// A walking or running AI keeps the spine of its movement animation; the aim returns when
		// its speed drops to 0.1 or less.
		if (entity_is_on_ground_mode(e) && e->physics.vel.length() > 0.1f)
			return false;
		if (entity_in_state(e, ESTATE_COWER) || entity_in_state(e, ESTATE_ON_TURRET))
			return false;
		if (e->ai.submode == 1 && entity_is_on_ground_mode(e))
			return false;
		// Within one unit of height the unbent pose is kept: a target 0.8 higher leaves the spine
		// alone, one 1.5 higher bends it.
		if (e->current_weapon < 0 || std::fabs(e->pos.y - target->pos.y) < 1.0f)
			return false;
	}
	if (riot_shield_in_hand(e))
		return false;
	return e->ai.carried_corpse == -1 && !(e->flags & OF_HIDDEN) && entity_has_character_mesh(e) &&
	       entity_is_humanoid(e) && !entity_is_dying(e) && e->flinch_action < 0 && !entity_is_vehicle_gunner(e);
}

float entity_spine_aim(Entity *e, KMesh *mesh, bool aiming_in)
{
	const EntityClass *c = e->anim_class;
	CharacterInstance *inst = mesh ? kmesh_get_character_instance(mesh) : nullptr;
	// 1.
	float adjust = 0.0f;
	if (multi_is_active() && e->mp_character >= 0 && e->current_weapon >= 0 && e->current_weapon < ENTITY_WEAPON_TYPES)
		adjust = (entity_spine_adjustment + c->spine_adjust[e->current_weapon]) * 3.14159265f / 180.0f;
	// 2.
	e->spine_blend_time += frame_time;
	const float t = e->spine_blend_time / SPINE_BLEND;
	// With 0.3 seconds on the clock t is 0.4, so easing in gives a weight of 0.4 and easing out
	// 0.6. Past 0.75 seconds the weight stays at 1 or 0.
	const float weight = aiming_in ? (t >= 1.0f ? 1.0f : t) : (t >= 1.0f ? 0.0f : 1.0f - t);
	// The weight is returned even when there are no bones to turn, so the caller's ease-out still
	// comes to its end.
	if (!inst || !c || c->spine_lower < 0 || c->spine_upper < 0 || c->spine_upper >= CHARACTER_MAX_BONES ||
	    c->spine_lower >= CHARACTER_MAX_BONES)
		return weight;
	// 3-4. Each bone takes its share of the eye's pitch, measured in its own frame.
	const Vector3 body = e->eye_orient.fvec.rotated(e->orient);
	float turned = 0.0f;
	const int bones[2] = {c->spine_lower, c->spine_upper};
	// The lower bone takes half the pitch, the upper one what remains. With both frames aligned,
	// an eye pitch of 0.6 and an adjustment of 0.1, the lower turns 0.35 and the upper 0.6 - 0.35
	// + 0.1 = 0.35, together 0.7. At a pitch of 1.2 without adjustment both stop at 0.45, so the
	// spine reaches 0.9.
	for (int i = 0; i < 2; i++) {
		const Matrix3 &bone = inst->current[bones[i]].orient;
		const float angle = pitch_of(body.rotated(bone)) - turned;
		float pitch = i == 0 ? angle * 0.5f + adjust * 0.5f : angle + adjust;
		pitch = pitch < SPINE_MIN ? SPINE_MIN : (pitch > SPINE_MAX ? SPINE_MAX : pitch);
		// The clamped value is counted, not the wanted one, so the upper bone makes up for what
		// the lower could not turn, as far as its own limit allows.
		turned += pitch;
		Matrix3 target = physics_turned(bone, bone.rvec * pitch);
		charinst_set_override(inst, bones[i], target, 0, 1.0f);
		// Written after charinst_set_override so that the blend weight is the factor that stays.
		inst->overrides[bones[i]].factor = weight;
	}
	return weight;
}

// The eye has three sources: the entity's position when the class has no eye point or drools, the
// mesh node itself for a linked eye, and otherwise a fixed offset blended between standing and
// crouching.
void entity_update_eye_position(Entity *e)
{
	const EntityClass *c = e->anim_class ? e->anim_class : e->info;
	if (!c || c->eye_prop < 0 || (c->flags2 & ECF2_DROOLS_SLIME)) {
		e->eye_pos = e->pos;
		return;
	}
	if ((c->flags2 & ECF2_LINKED_EYE) && e->mesh) {
		Matrix3 orient;
		kmesh_get_node_world_transform(e->mesh, c->eye_prop, &e->orient, &e->pos, &orient, &e->eye_pos);
		return;
	}
	float crouch = is_crouched_state(e->current_state) ? 1.0f : 0.0f;
	// The eye moves with the animation fade, but only when the fade changes between upright and
	// crouched. At 0.1 of 0.25 seconds the share is 0.4: going down crouch is 0.4, getting up it
	// is 0.6.
	if (e->fade_time > 0.0f && e->next_state >= 0 && is_crouched_state(e->next_state) != (crouch > 0.0f)) {
		const float share = e->fade_elapsed / e->fade_time;
		crouch = crouch > 0.0f ? 1.0f - share : share;
	}
	const Vector3 offset = c->eye_offset * (1.0f - crouch) + c->crouch_eye_offset * crouch;
	// The offsets are in the body's frame and have to be turned into the world before they are
	// added.
	e->eye_pos = e->pos + offset.unrotated(e->orient);
}

// The tests run in order of precedence: the forced flag wins even without a weapon, then having no
// weapon at all refuses, then a player or its vehicle passes, and only then does the AI's state
// count.
bool entity_in_attack_posture(const Entity *e)
{
	if (!e)
		return false;
	if (e->entity_flags & EF_ATTACK_POSTURE)
		return true;
	bool any = e->ai.weapon >= 0;
	for (int w = 0; !any && w < AI_WEAPON_SLOTS; w++)
		any = e->ai.has_weapon[w] != 0;
	if (!any)
		return false;
	if (obj_is_player_or_vehicle(e))
		return true;
	const int mode = ai_get_mode(&e->ai);
	// Tested before the ready flags, so a fleeing AI that is still marked ready does not take the
	// attack stance.
	if (mode == AI_MODE_FLEE || mode == AI_MODE_RUN_TO_ALARM || (e->ai.flags & AIF_TO_IDLE))
		return false;
	if ((e->ai.flags & AIF_TO_READY) && !entity_is_dying(e))
		return true;
	return e->ai.flags & AIF_READY;
}

namespace {

// An attacker moving across its facing along a path rolls aside when it has
// room and sees its target, else sidesteps; true when it did either.
bool dodge_sideways(Entity *e, int *walk, int *run)
{
	AiInfo &ai = e->ai;
	const float len = ai.wish_move.length();
	// The length test must come before the division, which it protects from a zero wish. A wish 70
	// degrees off the facing has a dot of 0.34 and passes; one at 45 degrees has 0.71 and is
	// refused, and so is its mirror to the rear.
	if (ai.path.count <= 0 || !(ai.flags & AIF_RUN) || (e->info->flags2 & ECF2_MERC) || len < DODGE_MIN_WISH ||
	    std::fabs(ai.wish_move.dot(e->orient.fvec) / len) > DODGE_SIDEWAYS_DOT)
		return false;
	const bool can_roll = e->actions[EACTION_ROLL_LEFT].anim >= 0 && e->actions[EACTION_ROLL_RIGHT].anim >= 0;
	const bool rolling =
		entity_action_is_playing(e, EACTION_ROLL_LEFT) || entity_action_is_playing(e, EACTION_ROLL_RIGHT);
	// The wish in the entity's frame: x > 0 is to its right.
	const bool right = ai.wish_move.dot(e->orient.rvec) > 0.0f;
	if (can_roll && !rolling) {
		// Firing stops for a class that can roll even if the room or sight test below then turns
		// the roll down.
		if (e->current_weapon >= 0)
			entity_stop_firing(e->handle, e->current_weapon);
		if (ai.path.steering_valid && vec_dist(ai.path.steering_point, e->eye_pos) > ROLL_MIN_ROOM &&
		    (ai.target_visible || ai.target_eye_visible)) {
			entity_play_action(e, right ? EACTION_ROLL_RIGHT : EACTION_ROLL_LEFT, 1.0f, false, true);
			*walk = *run = ESTATE_ATTACK_CROUCH;
			ai.slow_reposition = 1;
			// These five timers are set to the same span so that no single one of the AI's pending
			// decisions runs out during the roll.
			for (Timestamp *t : {&ai.reposition_toggle_time, &ai.repath_time, &ai.attack_submode_time,
					     &ai.speech_hold, &ai.dodge_check_time})
				t->set(ROLL_HOLD_MS);
			entity_set_move_speed(e, 1);
			return true;
		}
	}
	if (e->actions[EACTION_SIDESTEP_LEFT].anim >= 0 && e->actions[EACTION_SIDESTEP_RIGHT].anim >= 0) {
		entity_set_move_speed(e, 0);
		*walk = ESTATE_ATTACK_WALK;
		*run = ESTATE_ATTACK_RUN;
		// A sidestep in progress is not started again, but the function still reports true so that
		// the attack walk and run set above stand.
		if (!entity_action_is_playing(e, EACTION_SIDESTEP_LEFT) &&
		    !entity_action_is_playing(e, EACTION_SIDESTEP_RIGHT))
			entity_play_action(e, right ? EACTION_SIDESTEP_RIGHT : EACTION_SIDESTEP_LEFT, 1.0f, false, true);
		return true;
	}
	return false;
}

// Breath shows in a cold room; a drooling class drools anywhere.
void update_mouth_emitter(Entity *e)
{
	ParticleEmitter *em = e->mouth_emitter;
	const bool drools = e->info && (e->info->flags2 & ECF2_DROOLS_SLIME);
	if (!em || !e->mesh || !(drools || (e->room && e->room->cold)) || entity_in_state(e, ESTATE_COWER))
		return;
	Matrix3 orient;
	kmesh_get_node_world_transform(e->mesh, e->mouth_point, &e->orient, &e->pos, &orient, &em->pos);
	em->room = e->room;
	// Drool falls straight down whatever way the head is turned; breath leaves along the up axis
	// of the mouth point.
	em->dir = drools ? Vector3{0.0f, -1.0f, 0.0f} : orient.uvec;
	emitter_update(em);
}

} // namespace

// Fills both outputs on every path. An early return takes precedence over what follows: split
// screen, flying humanoid, roll in progress, dodge, and last the choice by weapon.
void entity_choose_attack_moves(Entity *e, int *walk, int *run)
{
	if (multi_splitscreen_active()) {
		*walk = ESTATE_ATTACK_WALK;
		*run = ESTATE_ATTACK_RUN;
		return;
	}
	if (entity_is_flying(e) && entity_is_humanoid(e)) {
		*walk = *run = ESTATE_ATTACK_STAND;
		return;
	}
	// dodge_sideways set the crouch when it started the roll; this holds it on the following
	// frames and keeps the dodge from being considered again until the roll ends.
	if (entity_action_is_playing(e, EACTION_ROLL_RIGHT) || entity_action_is_playing(e, EACTION_ROLL_LEFT)) {
		*walk = *run = ESTATE_ATTACK_CROUCH;
		return;
	}
	if (dodge_sideways(e, walk, run))
		return;
	entity_set_move_speed(e, 1);
	const bool single = !multi_is_active() && !multi_splitscreen_active();
	const int w = e->current_weapon;
	// In single player this handgun is carried along a path with the plain walk and run instead of
	// the attack ones. It is matched by name in the weapon table.
	if (single && w >= 0 && w < WEAPON_TYPES_MAX && cstr_compare_nocase(weapon_info[w].name.c_str(), "12mm handgun") == 0 &&
	    e->ai.submode == 1) {
		*walk = ESTATE_WALK;
		*run = ESTATE_RUN;
	} else {
		*walk = ESTATE_ATTACK_WALK;
		*run = ESTATE_ATTACK_RUN;
	}
}

// The first case that applies picks the state and returns, so the order of the cases is their
// priority. Besides picking, it may stop the weapon, hold the AI's speech, change the move speed
// and start or end a real crouch.
void entity_choose_state(Entity *e)
{
	// 1.
	if (e->forced_state != -1) {
		choose(e, e->forced_state);
		return;
	}
	// 2.
	if (e->entity_flags & EF_CUSTOM_DEATH) {
		choose(e, ESTATE_CUSTOM);
		return;
	}
	if (on_turret(e)) {
		choose(e, ESTATE_ON_TURRET);
		return;
	}
	if (entity_is_vehicle_driver(e)) {
		choose(e, ESTATE_JEEP_DRIVE);
		return;
	}
	if (entity_is_vehicle_gunner(e)) {
		choose(e, ESTATE_JEEP_GUN);
		return;
	}
	if (entity_is_falling(e)) {
		choose(e, ESTATE_FREEFALL);
		return;
	}
	const float speed = e->physics.vel.length();
	// 3.
	if (entity_is_crouching(e) && (e->physics.flags & 0x8000u)) {
		choose(e, speed > CROUCH_WALK_SPEED ? ESTATE_ATTACK_CROUCH_WALK : ESTATE_ATTACK_CROUCH);
		return;
	}
	// 4. Moving along a path, a single-player gunman holds its fire and its shouts.
	if ((e->ai.submode == 1 || e->ai.submode == 3) && e->ai.path.wait_mover == -1 && !entity_is_flying(e) &&
	    !multi_is_active() && !multi_splitscreen_active() &&
	    !(e->current_weapon >= 0 && weapon_is_melee(e->current_weapon))) {
		// Renewed every frame on the path, so the hold runs out 800 ms after the last such frame.
		// The choice of state goes on below.
		e->ai.speech_hold.set(PATH_SPEECH_HOLD_MS);
		if (e->current_weapon >= 0)
			entity_stop_firing(e->handle, e->current_weapon);
	}
	// 5.
	int walk = ESTATE_WALK, run = ESTATE_RUN, stand = ESTATE_STAND, crouch = ESTATE_CROUCH;
	const int mode = ai_get_mode(&e->ai);
	if (mode == AI_MODE_PANIC) {
		// A class without the flailing run panics with the ordinary run.
		walk = run = has_state(e, ESTATE_FLAIL_RUN) ? ESTATE_FLAIL_RUN : ESTATE_RUN;
	} else if (mode == AI_MODE_FLEE || (mode == AI_MODE_AMBUSH && e->ai.submode == 1)) {
		// Walking asks for the flee run whether the class has it or not.
		walk = ESTATE_FLEE_RUN;
		run = has_state(e, ESTATE_FLEE_RUN) ? ESTATE_FLEE_RUN : ESTATE_RUN;
		stand = ESTATE_COWER;
	} else if (entity_in_attack_posture(e) && !entity_is_dying(e)) {
		entity_choose_attack_moves(e, &walk, &run);
		crouch = ESTATE_ATTACK_CROUCH;
		stand = ESTATE_ATTACK_STAND;
		// Step 9 picks stand when there is no movement wish, so a body still moving fast would
		// appear to glide. With a max_speed of 8, anything above 2.4 shows the run instead.
		if (!multi_splitscreen_active() && speed > ATTACK_RUN_SHARE * e->max_speed && e->ai.attack_style != 2)
			stand = run;
	}
	// 6. A bot on its way to a spot runs there upright.
	if (ai_not_going_to_spot(e) && entity_wants_attack_crouch(e)) {
		choose(e, crouch);
		// The physical crouch waits until the fade into the crouched state has landed, that is
		// until no next state is pending.
		if (e->current_state == crouch && e->next_state == -1 && !entity_is_crouching(e))
			entity_crouch(e);
		return;
	}
	// 7. A player's crouch follows its control, not the state machine.
	if (entity_is_crouching(e)) {
		// For a player the first test ends the condition, so entity_uncrouch is not called. For
		// others the call is itself the attempt to stand up; if it works, a standing state is
		// chosen in this same frame.
		if (obj_is_player(e) || !entity_uncrouch(e)) {
			// Still under something: it keeps low.
			choose(e, crouch);
			return;
		}
	}
	// Standing or moving is decided by what the entity wants, not by its velocity, so being pushed
	// does not by itself start a walk. A wish in a move mode that no branch below covers leaves
	// the state as it is.
	const bool wish = e->ai.move_input != Vector3{0, 0, 0};
	// 8.
	if (entity_is_swimming(e)) {
		choose(e, wish ? ESTATE_SWIM_WALK : ESTATE_SWIM_STAND);
		return;
	}
	// 9.
	if (!wish)
		choose(e, stand);
	else if (entity_is_walking(e))
		choose(e, walk);
	else if (entity_is_running(e) || entity_is_flying(e))
		choose(e, run);
}

void entity_animate_states(Entity *e)
{
	// Once a death action has the body, the state weights are left untouched so that they do not
	// blend over it.
	if (!entity_has_character_mesh(e) || (e->entity_flags & EF_DEATH_ACTION))
		return;
	// 1. A player's body shows what its player does.
	if (e->controller && e->controller->entity_handle == e->handle && !(e->entity_flags & EF_DYING) &&
	    e->forced_state == -1)
		player_choose_move_anim(e->controller);
	else
		entity_choose_state(e);
	// 2.
	if (e->fade_time > 0.0f) {
		e->fade_elapsed += frame_time;
		if (e->fade_elapsed >= e->fade_time) {
			// The fade lands before the weights are set, so the new state gets full weight in this
			// same frame.
			if (e->next_state >= 0)
				e->current_state = e->next_state;
			e->fade_time = 0.0f;
			e->fade_elapsed = 0.0f;
			e->next_state = -1;
		}
	}
	// 3.
	for (const EntityAnimSlot &s : e->states)
		if (s.anim >= 0)
			kmesh_set_anim_weight_pub(e->mesh, s.anim, 0.0f);
	// All state weights were just zeroed, so only what is weighed below shows. A state out of
	// range or without an animation is skipped.
	auto weigh = [e](int state, float w) {
		if (state >= 0 && state < ENTITY_NUM_STATES && e->states[state].anim >= 0)
			kmesh_set_anim_weight_pub(e->mesh, e->states[state].anim, w);
	};
	// A forced state gets full weight at once, without waiting for a fade.
	if (e->entity_flags & EF_FORCED_STATE) {
		weigh(e->forced_state, 1.0f);
	} else if (e->fade_time > 0.0f) {
		if (has_state(e, e->current_state) && e->next_state >= 0 && has_state(e, e->next_state)) {
			// The two weights add up to 1: at 0.1 of 0.25 seconds the old state has 0.6 and the
			// new one 0.4.
			const float share = e->fade_elapsed / e->fade_time;
			weigh(e->current_state, 1.0f - share);
			weigh(e->next_state, share);
		}
	} else {
		weigh(e->current_state, 1.0f);
	}
}

// The idle flag turns this into a sound of setting off: standing still sets it, and the first
// moving frame plays a sound and clears it. Further moving frames return early until the vehicle
// has stood still again.
void entity_update_engine_sound(Entity *e)
{
	const EntityClass *c = e->info;
	if (!c || (c->engine_fwd_sound < 0 && c->engine_back_sound < 0) || !seat_occupied(e))
		return;
	const PhysicsInfo &p = e->physics;
	// The length is squared, so standing still means a speed of up to about 0.32.
	if (p.vel.length_squared() <= 0.1f) {
		e->entity_flags |= EF_ENGINE_IDLE;
		return;
	}
	if (!(e->entity_flags & EF_ENGINE_IDLE))
		return;
	if (e->engine_sound < 0 || !snd_is_playing(e->engine_sound)) {
		// A velocity along the facing picks the forward sound; sideways or backward motion picks
		// the other.
		const int group = p.vel.dot(p.orient.fvec) > 0.0f ? c->engine_fwd_sound : c->engine_back_sound;
		const int h = foley_play_3d(group, e->pos);
		if (h >= 0)
			e->engine_sound = h;
	}
	// Cleared even when an older engine sound is still playing or the new one failed, so each
	// start gets a single attempt.
	e->entity_flags &= ~EF_ENGINE_IDLE;
}

// The louder of two shares sets the volume: moving at 3 of 10 and turning at 1 of 2 gives 0.3 and
// 0.5, so 0.5. Flying and water-only classes leave out the turning.
void entity_update_movement_sound(Entity *e)
{
	if (e->move_sound < 0 || !snd_is_playing(e->move_sound) || !e->info)
		return;
	const EntityClass &c = *e->info;
	float volume = 0.0f;
	if (c.max_vel > 0.0f)
		volume = e->physics.vel.length() / c.max_vel;
	if (c.max_rot_vel > 0.0f && !entity_is_flying(e) && !(c.flags & ECF_WATER_ONLY))
		volume = std::fmax(volume, e->physics.rot_vel.length() / c.max_rot_vel);
	// An empty vehicle goes quiet but its sound is kept running and in place, so it can swell
	// again without a restart.
	if (entity_is_vehicle(e) && !seat_occupied(e))
		volume = 0.0f;
	volume = std::fmax(0.0f, std::fmin(1.0f, volume));
	snd_update_3d(e->move_sound, e->pos, e->physics.vel, volume);
}

void entity_update_speech(Entity *e)
{
	if (e->voice_sound < 0)
		return;
	e->voice_time_left -= frame_time;
	// The mouth moves with what is left of the voice: the long talking
	// animation while it still fits, else the short one while most of it does.
	const int speak = e->actions[EACTION_SPEAK].anim, speak_short = e->actions[EACTION_SPEAK_SHORT].anim;
	// The timer lasts as long as the chosen animation, so a new choice waits for the mouth to
	// finish. With lengths of 3 and 1 seconds, 3.5 seconds left picks the long one, 0.8 the short
	// one and 0.5 none.
	if (e->mesh && speak >= 0 && speak_short >= 0 &&
	    (!e->speech_anim_timer.valid() || e->speech_anim_timer.elapsed())) {
		const float long_len = kmesh_anim_length_pub(e->mesh, speak);
		const float short_len = kmesh_anim_length_pub(e->mesh, speak_short);
		if (e->voice_time_left > long_len) {
			entity_play_action(e, EACTION_SPEAK, 1.0f, false, false);
			e->speech_anim_timer.set(int(long_len * 1000.0f));
		} else if (e->voice_time_left > 0.75f * short_len) {
			entity_play_action(e, EACTION_SPEAK_SHORT, 1.0f, false, false);
			e->speech_anim_timer.set(int(short_len * 1000.0f));
		}
	}
	// The handle is dropped only when the expected time is over and the sound has really stopped;
	// until then entity_move keeps placing it at the eye.
	if (e->voice_time_left <= 0.0f && !snd_is_playing(e->voice_sound))
		e->voice_sound = -1;
}

namespace {

// A weapon held firing keeps firing; a server drains the clip of another
// machine's riot stick or flame weapon, whose shots it does not see.
void continuous_fire(Entity *e)
{
	const int w = e->current_weapon;
	if (w < 0 || w >= num_weapon_types || !e->ai.weapon_firing[w])
		return;
	// Called every frame while the weapon is held firing. Passing false for burst_shot leaves the
	// pace to the fire timer.
	entity_fire_primary(e, false, (e->ai.flags & AIF_ALT_FIRE) != 0, nullptr, nullptr, nullptr);
	Player *p = e->controller;
	if (!multi_is_server() || !p || player_is_local(p))
		return;
	const WeaponInfo &info = weapon_info[w];
	if (w != riot_stick_weapon_type && !(info.flags2 & WEAPON_FLAG2_FLAME))
		return;
	if (p->clip_drain_timer.valid() && !p->clip_drain_timer.elapsed())
		return;
	// The first pass finds the timer unset and only arms it, so the first round goes one interval
	// later.
	if (p->clip_drain_timer.valid())
		entity_use_clip_round(e, w);
	// Spreads the drain time over the clip: 100 rounds in 10 seconds is 0.1 seconds, or 100 ms, a
	// round. Without a clip size the whole drain time is one interval, which avoids a division by
	// zero.
	const float per_round = info.clip_size > 0 ? info.clip_drain_time / (float)info.clip_size : info.clip_drain_time;
	p->clip_drain_timer.set((int)(per_round * 1000.0f));
}

} // namespace

void entity_move(Entity *e)
{
	// 1.
	if (e->flags & OF_HIDDEN) {
		// The emitter is muted, not released, because a hidden entity may be shown again.
		if (e->fly_sound_emitter >= 0)
			snd_emitter_set_volume(e->fly_sound_emitter, 0.0f);
		return;
	}
	// 2.
	if (multi_is_client()) {
		// The client does not decide this death itself: zero life makes step 11 below start it.
		if (e->flags & OF_KILLED_BY_SERVER)
			e->life = 0.0f;
		if ((e->flags & OF_PLAYER) && !e->controller) {
			obj_flag_for_deletion(e);
			return;
		}
	}
	// 3.
	if (!e->mesh || e == camera_get_entity(0)) {
		// A body without a mesh still carries the eye a first-person view rides on.
		if (!e->mesh && e != camera_get_entity(0))
			entity_update_eye_position(e);
		// A body without a mesh and the entity of camera 0 leave here, so nothing below, from
		// surroundings damage to the death check, runs for them.
		return;
	}
	// 4.
	entity_liquid_damage(e);
	entity_airless_damage(e);
	entity_update_move_sound(e);
	entity_update_movement_sound(e);
	entity_update_speech(e);
	// 5. The weapon loop follows the entity; a fighter's guns, spun up,
	// start their launch loop (or, let go meanwhile, their stop sound).
	if (e->weapon_loop_sound >= 0 && snd_is_playing(e->weapon_loop_sound)) {
		snd_update_3d(e->weapon_loop_sound, e->pos, e->physics.vel, 1.0f);
	} else if (e->info && (e->info->flags & ECF_FIGHTER) && e->weapon_loop_delay.valid() &&
		   e->weapon_loop_delay.elapsed()) {
		// Invalidated first, so an elapsed delay starts the loop or the stop sound once and not on
		// every later frame.
		e->weapon_loop_delay.invalidate();
		const int w = e->current_weapon;
		if (w >= 0 && w < num_weapon_types && w < ENTITY_WEAPON_TYPES && e->ai.weapon_firing[w]) {
			// A launch sound of the class takes precedence over the one of its weapon.
			const int sound =
				e->info->force_launch_sound >= 0 ? e->info->force_launch_sound : weapon_info[w].launch_sound;
			gameplay_trace("fighter launch loop", e->info->name.c_str());
			if (sound >= 0)
				e->weapon_loop_sound = foley_play(sound);
		} else if (w >= 0 && w < num_weapon_types && weapon_info[w].stop_sound >= 0) {
			Vector3 muzzle;
			entity_primary_muzzle_position(e, 0, &muzzle);
			gameplay_trace("fighter stop sound", e->info->name.c_str());
			e->weapon_stop_sound = foley_play_3d(weapon_info[w].stop_sound, muzzle);
		}
	}
	// 6.
	if (e->voice_sound >= 0)
		snd_update_3d(e->voice_sound, e->eye_pos, e->physics.vel, 1.0f);
	entity_update_engine_sound(e);
	// Refreshed before the shots below, which may start from the eye. The fade it blends with
	// advances later, in step 12, so the crouch blend is the one of the previous frame.
	entity_update_eye_position(e);
	// 7. A player's entity has no AI frame to finish its bursts.
	if (entity_is_player(e)) {
		ai_fire_bursts(&e->ai);
		ai_fire_delayed_shots(&e->ai);
	}
	footstep_update(e);
	// 8.
	continuous_fire(e);
	// 9. The light of a shot lasts as long as its flash.
	entity_update_weapon_effects(e);
	entity_update_reload(e);
	if (e->muzzle_flash_timer.valid() && !e->muzzle_flash_timer.elapsed())
		entity_update_muzzle_light(e);
	else if (!game_settings.dedicated)
		entity_release_muzzle_light(e);
	// 10.
	if (Entity *host = entity_from_handle(e->host_handle))
		if (!(e->flags & OF_RIDER_OWN_EYE))
			e->eye_orient = host->eye_orient;
	// 11.
	if (e->life <= 0.0f && !entity_is_dying(e))
		entity_die(e);
	// A separate test after entity_die, not an else, so a death that sets the flag gets its first
	// update in the same frame.
	if (e->entity_flags & EF_DYING)
		entity_dying_update(e);
	// 12.
	if (entity_has_character_mesh(e))
		entity_animate_states(e);
	// 13.
	if (entity_is_player(e))
		player_update_headlamp(e->controller);
	// 14.
	update_mouth_emitter(e);
	// 15.
	if (e->info && e->info->move_sound >= 0 && (e->move_sound < 0 || !snd_is_playing(e->move_sound))) {
		// Starts the loop again whenever it has ended; its volume follows from
		// entity_update_movement_sound on the next frame.
		const int h = foley_play_3d(e->info->move_sound, e->pos);
		if (h >= 0)
			e->move_sound = h;
	}
	// 16.
	entity_update_driller(e);
	if (entity_is_speaking(e))
		entity_note_speaking(e);
	// 17.
	entity_update_riot_shield(e);
	entity_update_attached_clutter(e, 0);
	entity_update_attached_clutter(e, 1);
	// 18.
	if (!obj_is_player(e))
		e->entity_flags &= ~EF_FRAME_ONLY;
	// 19.
	if (multi_is_active() && !game_settings.dedicated)
		entity_update_glow(e);
	entity_idle_fidget(e);
}

namespace {
// Raw pointers, valid for the frame stamped in speaking_frame. Read them through entity_speaking,
// which treats the list of another frame as empty.
Entity *speaking[ENTITY_MAX_SPEAKING];
int speaking_count = 0;
int speaking_frame = -1;
float glow_phase = 0.0f;
int glow_frame = -1;
} // namespace

void entity_note_speaking(Entity *e)
{
	// The first speaker of a new frame empties the list, so no separate reset call is needed.
	// Speakers beyond the list's size are dropped.
	if (speaking_frame != frame_count) {
		speaking_frame = frame_count;
		speaking_count = 0;
	}
	if (speaking_count < ENTITY_MAX_SPEAKING)
		speaking[speaking_count++] = e;
}

int entity_speaking_count()
{
	return speaking_frame == frame_count ? speaking_count : 0;
}

Entity *entity_speaking(int i)
{
	return i >= 0 && i < entity_speaking_count() ? speaking[i] : nullptr;
}

void entity_update_glow(Entity *e)
{
	// The light is made anew each frame, so the old one is released before anything else. This
	// also puts the glow out when the last case below returns without making one.
	if (e->glow_light >= 0) {
		light_release(e->glow_light);
		e->glow_light = -1;
	}
	// One phase for every glowing body, advanced once a frame however many
	// entities glow.
	if (glow_frame != frame_count) {
		glow_frame = frame_count;
		glow_phase = std::fmod(glow_phase + frame_time, 2.0f);
	}
	float r, g, b, radius = 3.0f;
	const Player *player = entity_is_player(e) ? e->controller : nullptr;
	const bool carrier = player && player->score && player->score->carries_flag;
	// One glow at a time: damage amplification hides invulnerability, and either hides a carried
	// flag.
	if (e->entity_flags2 & EF2_DAMAGE_AMP) {
		r = 1.0f, g = 0.36f, b = 0.96f;
	} else if (e->entity_flags2 & EF2_INVULNERABLE) {
		r = 0.37f, g = 0.99f, b = 1.0f;
	} else if (carrier) {
		// A red player can only be carrying the blue flag, and a blue one the red.
		radius = 4.0f;
		if (player->team == 0)
			r = 0.3f, g = 0.3f, b = 1.0f;
		else
			r = 1.0f, g = 0.0f, b = 0.0f;
	} else {
		return;
	}
	// The phase runs from 0 to 2 seconds, one full sine wave, so the light pulses between 0.55 and
	// 0.95: phase 0.5 is the brightest, 1.5 the dimmest.
	const float intensity = std::sin(2.0f * float(M_PI) * glow_phase / 2.0f) * 0.2f + 0.75f;
	e->glow_light = light_create_point(&e->pos, radius, intensity, r, g, b, 1, 0, 0);
}

// Lookups and tests.

Entity *entity_find_by_uid(int uid)
{
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (e->uid == uid)
			return e;
	return nullptr;
}

int entity_handle_by_name(const char *name)
{
	// A null name ends the loop at once and gives -1. If several entities share a name, the first
	// in the list is found.
	for (Entity *e = entity_first(); e && name; e = entity_next(e))
		if (cstr_compare_nocase(e->name.c_str(), name) == 0)
			return e->handle;
	return -1;
}

bool entity_is_player(const Entity *e)
{
	return e && (e->flags & OF_PLAYER) && e->controller;
}

// Complements entity_is_player: of entities with the player flag, one with a controller is a
// player there and one without is counted here.
bool entity_is_remote_player_entity(const Entity *e)
{
	return e && (e->flags & OF_PLAYER) && !e->controller;
}

bool entity_is_player_driven(const Entity *e)
{
	if (entity_is_player(e))
		return true;
	// A vehicle counts by its first rider, so a player in a later seat behind an AI does not make
	// it player-driven.
	return entity_is_vehicle(e) && entity_is_player(entity_from_handle(entity_first_rider(e)));
}

bool entity_is_sentient(const Entity *e)
{
	if (!e || obj_is_player_or_vehicle(e))
		return false;
	// A taken seat makes the entity sentient whatever its class says; players and their vehicles
	// were already refused above.
	if (e->entity_flags & EF_SEAT_TAKEN)
		return true;
	return e->info && (e->info->flags & ECF_SENTIENT);
}

bool entity_is_mp_humanoid_ai(const Entity *e)
{
	return e && (multi_is_active() || multi_splitscreen_active()) && entity_is_humanoid(e) && !obj_is_player(e);
}

bool entity_is_carrying_corpse(const Entity *e)
{
	return e && e->ai.carried_corpse != -1;
}

bool entity_headlamp_is_on(const Entity *e)
{
	return e && (e->entity_flags & EF_HEADLAMP_ON);
}

bool entity_is_speaking(const Entity *e)
{
	return e && e->voice_sound >= 0 && snd_is_playing(e->voice_sound);
}

// A null or unknown file gives 0. When classes share a mesh file, the first class decides.
int entity_mesh_kind_by_file(const char *file)
{
	for (int i = 0; file && i < num_entity_classes; i++)
		if (cstr_compare_nocase(entity_classes[i].mesh_file.c_str(), file) == 0)
			return entity_classes[i].mesh_kind;
	return 0;
}

// Counts the distances already reached: with 10, 30 and 60, a view length of 35 gives 2 and 70
// gives 3, so the result can equal num_lods. A bad class index gives -1.
int entity_class_lod_for_distance(const Vector3 &view, int class_index)
{
	if (class_index < 0 || class_index >= num_entity_classes)
		return -1;
	const EntityClass &c = entity_classes[class_index];
	const float d = view.length();
	int level = 0;
	for (int i = 0; i < c.num_lods && d >= c.lod_distances[i]; i++)
		level++;
	return level;
}

// The output is set to the entity's position before any test, so a caller that ignores the -1, as
// entity_move does for the stop sound, still has a usable point. An index out of range falls back
// to the first muzzle.
int entity_primary_muzzle_position(Entity *e, int index, Vector3 *out)
{
	const EntityClass *c = e->anim_class ? e->anim_class : e->info;
	*out = e->pos;
	if (!c || c->primary_muzzles.count == 0 || !e->mesh)
		return -1;
	if (index < 0 || index >= c->primary_muzzles.count)
		index = 0;
	Matrix3 orient;
	kmesh_get_node_world_transform(e->mesh, c->primary_muzzles.at(index), &e->orient, &e->pos, &orient, out);
	return 0;
}

// Follows the same rules as the primary one: position as fallback, first muzzle for a bad index.
int entity_secondary_muzzle_position(Entity *e, int index, Vector3 *out)
{
	const EntityClass *c = e->anim_class ? e->anim_class : e->info;
	*out = e->pos;
	if (!c || c->secondary_muzzles.count == 0 || !e->mesh)
		return -1;
	if (index < 0 || index >= c->secondary_muzzles.count)
		index = 0;
	Matrix3 orient;
	kmesh_get_node_world_transform(e->mesh, c->secondary_muzzles.at(index), &e->orient, &e->pos, &orient, out);
	return 0;
}

void entity_delay_idle(Entity *e)
{
	e->idle_timer.set_random(30000, 60000);
}

void entity_idle_fidget(Entity *e)
{
	const int mode = ai_get_mode(&e->ai);
	if ((mode != AI_MODE_INACTIVE && mode != AI_MODE_IDLE) || obj_is_player(e) || !entity_is_on_ground_mode(e))
		return;
	// Each disturbed frame pushes the timer back, so the entity has to stand quietly for the full
	// 30 to 60 seconds before it fidgets.
	if (entity_is_speaking(e) || !entity_in_state(e, ESTATE_STAND) || cutscene_is_running()) {
		entity_delay_idle(e);
		return;
	}
	if (!e->idle_timer.valid() || !e->idle_timer.elapsed())
		return;
	entity_delay_idle(e);
	constexpr uint32_t EF_FIDGET_NOW = 1u << 30;
	// The flag lifts the test for a visited room, not the timer. It is cleared below whether or
	// not an action was played.
	if ((e->room && e->room->visited) || (e->entity_flags & EF_FIDGET_NOW)) {
		// Only the idle actions the class has are gathered, so the random pick cannot land on a
		// missing one, and the check of n keeps the modulo from dividing by zero.
		int choices[4], n = 0;
		for (int a = 0; a < 4; a++)
			if (e->actions[ENTITY_ACTION_IDLE_1 + a].anim >= 0)
				choices[n++] = ENTITY_ACTION_IDLE_1 + a;
		if (n > 0)
			entity_play_action(e, choices[os_rand() % n], 1.0f, false, true);
	}
	e->entity_flags &= ~EF_FIDGET_NOW;
}

// Animation helpers.

void entity_play_action(Entity *e, int action, float weight, bool loop, bool with_sound)
{
	// An action without an animation is dropped whole, its sound included. An entity without a
	// mesh still makes the sound.
	if (!e || action < 0 || action >= ENTITY_NUM_ACTIONS || e->actions[action].anim < 0)
		return;
	if (e->mesh)
		kmesh_play_anim_pub(e->mesh, e->actions[action].anim, weight, loop);
	if (with_sound)
		foley_play_3d(e->actions[action].sound, e->pos);
}

bool entity_action_is_playing(const Entity *e, int action)
{
	if (!e || !e->mesh || action < 0 || action >= ENTITY_NUM_ACTIONS || e->actions[action].anim < 0)
		return false;
	return kmesh_anim_time_left_pub(e->mesh, e->actions[action].anim) > 0.0f;
}

bool entity_in_state(const Entity *e, int state)
{
	// During a fade both the state being left and the one being entered count.
	return e && (e->current_state == state || e->next_state == state);
}

// Not a pure test: when the flinch has played out it resets flinch_action to -1, which
// entity_spine_aim_wanted needs before the spine may aim again.
bool entity_custom_action_playing(Entity *e)
{
	if (!e || e->flinch_action < 0)
		return false;
	if (entity_action_is_playing(e, e->flinch_action))
		return true;
	e->flinch_action = -1;
	return false;
}

// A flinch is skipped while one came too recently or the weapon in hand is firing, so a burst of
// hits can neither restart the animation on every hit nor break off the victim's own fire.
void entity_flinch(Entity *e)
{
	if (!e || entity_is_dying(e))
		return;
	if (obj_is_local_player_entity(e) && player_local && camera_get_mode(player_local->camera_slot) == 0)
		return;
	if (e->flinch_timer.valid() && !e->flinch_timer.elapsed())
		return;
	if (e->current_weapon >= 0 && entity_weapon_is_firing(e->handle, e->current_weapon))
		return;
	// An action already set, such as one picked for the hit zone, is used first; otherwise the
	// stance chooses between the two general flinches.
	int action = e->flinch_action;
	if (action < 0)
		action = entity_in_attack_posture(e) && entity_in_state(e, ESTATE_ATTACK_STAND) ? ENTITY_ACTION_FLINCH_ATTACK_STAND
											: ENTITY_ACTION_FLINCH_STAND;
	if (action < 0 || action >= ENTITY_NUM_ACTIONS || e->actions[action].anim < 0)
		return;
	if (e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
	e->flinch_action = action;
	entity_play_action(e, action, 1.0f, false, true);
	e->flinch_timer.set_random(1000, 2000);
	// The AI holds its fire and talk until the flinch has played out.
	const float length = e->mesh ? kmesh_anim_length_pub(e->mesh, e->actions[action].anim) : 0.0f;
	// A flinch of 1 second holds for 1250 ms; without a mesh the length is 0 and just the 250 ms
	// margin remains.
	e->ai.speech_hold.set(int(length * 1000.0f) + 250);
}
