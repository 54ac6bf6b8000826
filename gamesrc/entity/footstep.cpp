/*
 * Decides when an entity's foot comes down and which foley sound it makes. footstep_update is the
 * entry: first-person players go to footstep_player_update, which counts distance, and others go
 * through animation_foot, which tests triggers on the mesh. Both pick a group from the entity's
 * class and play one half of it through play_half. The distance counters and the left/right sign
 * live in the Player and carry over between frames.
 */
#include "gamesrc/entity/footstep.h"

#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/os/timer.h"

namespace {

constexpr int WATER_MATERIAL = 4;
// First-person steps alert AI within this radius.
constexpr float STEP_NOISE_RADIUS = 3.0f;

int broken_glass_group = -1;

// A material out of range, or one without a group, falls back to slot 0. The result is still -1
// when slot 0 is empty too.
int class_group(const EntityClass *cls, int material)
{
	if (material < 0 || material >= ENTITY_FOLEY_MATERIALS)
		material = 0;
	const int g = cls->footstep_sounds[material];
	return g >= 0 ? g : cls->footstep_sounds[0];
}

// One sound of a half of the group at pos: the group, -1 when it is missing
// or empty.
int play_half(Entity *e, const Vector3 &pos, int group, bool second_half, float pan)
{
	const int *sounds = nullptr;
	int count = 0;
	if (!footstep_half(group, second_half, &sounds, &count))
		return -1;
	obj_play_random_sound(e, pos, sounds, count, 1.0f, pan);
	return group;
}

// -2: the trigger did not pass; -3: no group to play (nor a default one).
int animation_foot(Entity *e, const char *trigger, bool second_half)
{
	if (!kmesh_check_trigger_pub(e->mesh, trigger))
		return -2;
	const int group = class_group(e->info, e->land_material);
	if (group < 0)
		return -3;
	// At the feet.
	const Vector3 feet = e->pos - Vector3{0, e->radius, 0};
	return play_half(e, feet, group, second_half, game_constants.player_footstep_pan);
}

} // namespace

// A group of 6 gives sounds 0 to 2 to the first half and 3 to 5 to the second. A group of 1 gives
// both halves a count of 0 with the pointer at its only sound.
bool footstep_half(int group, bool second_half, const int **sounds, int *count)
{
	if (group < 0 || foley_get_count(group) < 1 || !foley_get_sounds(group))
		return false;
	// A half of fewer than two sounds plays its first: a one-sound group
	// serves both feet.
	const int half = foley_get_count(group) / 2;
	*sounds = foley_get_sounds(group) + (second_half ? half : 0);
	*count = half;
	return true;
}

void footstep_init()
{
	broken_glass_group = foley_find("Broken Glass Footstep");
}

int footstep_play(Entity *e, int group, bool second_half, float pan)
{
	return play_half(e, e->pos, group, second_half, pan);
}

int footstep_update(Entity *e)
{
	// An entity attached to a host makes no steps of its own.
	if (!e || !e->info || e->host_handle != -1)
		return -1;
	if (Player *p = player_from_entity_handle(e->handle))
		if (camera_get_mode(p->camera_slot) == CAMERA_FIRST_PERSON)
			return footstep_player_update(e);
	if (!e->mesh)
		return -1;
	const int left = animation_foot(e, "footstep_left", false);
	// A class with no group for the ground nor a default one is silent, and
	// the right foot is not tested either.
	if (left == -3)
		return -1;
	const int right = animation_foot(e, "footstep_right", true);
	// When both feet land in one frame, the right foot's group is reported.
	return right >= 0 ? right : left >= 0 ? left : -1;
}

// Needs an entity with a class: e and e->info are used unchecked, and footstep_update has tested
// them.
int footstep_player_update(Entity *e)
{
	Player *p = player_from_entity_handle(e->handle);
	if (!p || entity_in_vehicle(e) || entity_is_dying(e))
		return -1;
	const EntityClass *cls = e->info;
	// The sign alternates with each step; a pan of 0 or more plays the second half of the group, a
	// negative one the first.
	const float pan = p->step_pan_sign * game_constants.player_footstep_pan;
	const float speed = e->physics.vel.length();
	int played = -1;
	if (entity_is_climbing(e)) {
		if (p->step_climbed > game_constants.player_step_distance_climb) {
			const ClimbRegion *region = e->last_climb_region;
			const int material = region ? region->type : 0;
			const int group = material >= 0 && material < ENTITY_CLIMB_MATERIALS
						  ? cls->climb_footstep_sounds[material]
						  : -1;
			if (group >= 0) {
				played = footstep_play(e, group, pan >= 0.0f, pan);
				ai_alert_by_noise(e->handle, e->pos, STEP_NOISE_RADIUS, false);
			}
			// The foot changes and the distance restarts even when the material has no sound, so
			// the rhythm holds.
			p->step_pan_sign = -p->step_pan_sign;
			p->step_climbed = 0.0f;
		}
		// Climbing clears the walked distance and walking clears the climbed one, so neither
		// leaves a part step for the other.
		p->step_walked = 0.0f;
		p->step_climbed += speed * frame_time;
		return played;
	}
	const bool crouching = entity_is_crouching(e);
	// Standing still returns before the counters are touched, so a half-finished step resumes
	// later.
	if (!entity_is_running(e) && !entity_is_walking(e) && !crouching)
		return -1;
	const float step = multi_is_active() ? game_constants.player_step_distance * 1.5f
					     : game_constants.player_step_distance;
	if (p->step_walked > step) {
		int group;
		if ((e->entity_flags & EF_BODY_IN_LIQUID) && entity_is_run_or_climb(e))
			group = cls->footstep_sounds[WATER_MATERIAL];
		else
			group = class_group(cls, e->land_material);
		// Crouching overrides both the water and the ground group, with no fallback if the class
		// has no crawl sound.
		if (crouching)
			group = cls->crawl_footstep_sound;
		if (group >= 0) {
			played = footstep_play(e, group, pan >= 0.0f, pan);
			ai_alert_by_noise(e->handle, e->pos, STEP_NOISE_RADIUS, false);
		}
		// Glass crunches on top of the normal step, and its group is then the one returned.
		if (broken_glass_group >= 0 && glass_shards_under(e)) {
			const int crunch = footstep_play(e, broken_glass_group, pan >= 0.0f, pan);
			if (crunch >= 0)
				played = crunch;
		}
		p->step_pan_sign = -p->step_pan_sign;
		// The excess is kept: with a step of 2.0, a walked distance of 2.1 leaves 0.1 for the next
		// one. This frame's movement is added only afterwards.
		p->step_walked -= step;
	}
	p->step_climbed = 0.0f;
	p->step_walked += speed * frame_time;
	return played;
}
