/*
 * Scales weapon damage by which body sphere a hit lands nearest, and switches timed-style entity
 * states on and off through bits in entity_flags2. The damage lookup reads each sphere's active
 * factor, which the two mode functions fill from the single-player or multiplayer value, so one of
 * them has to run before that factor reflects the mode. The remaining functions end the nano
 * shield or toggle damage amp, invulnerability and nano powerup, and do nothing for a null entity.
 */
#include "gamesrc/entity/entity_hit.h"

#include <cmath>

#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/matrix.h"

namespace {

// In multiplayer the head is told from the chest by height alone, and the third
// sphere's height counts more so that a shot near the neck favours the body.
constexpr float MULTI_THIRD_SPHERE_WEIGHT = 4.5f;

// The sphere's centre in the world at the entity's physics pose.
Vector3 sphere_world_centre(const Entity *e, const EntitySphere &s)
{
	Vector3 out;
	// A negative prop_point, a missing mesh or a failed lookup all fall through to the fixed
	// centre, rotated by the physics orientation.
	if (s.prop_point >= 0 && e->mesh &&
	    kmesh_get_prop_point_world(e->mesh, s.prop_point, &out, &e->physics.pos, &e->physics.orient))
		return out;
	const Matrix3 &m = e->physics.orient;
	return e->physics.pos + m.rvec * s.centre.x + m.uvec * s.centre.y + m.fvec * s.centre.z;
}

void play_at(int sound, const Entity *e, float volume)
{
	snd_play_3d(sound, e->pos, volume, e->pos, 0);
}

// Overwrites the active factor in standing and crouching spheres alike; both source values stay
// intact, so the mode can be switched repeatedly.
void set_factors(bool multi)
{
	for (int i = 0; i < num_entity_classes; i++) {
		EntityClass &cls = entity_classes[i];
		for (int k = 0; k < cls.spheres.count; k++) {
			EntitySphere &s = cls.spheres.at(k);
			s.factor = multi ? s.mp_factor : s.sp_factor;
		}
		for (int k = 0; k < cls.crouch_spheres.count; k++) {
			EntitySphere &s = cls.crouch_spheres.at(k);
			s.factor = multi ? s.mp_factor : s.sp_factor;
		}
	}
}

} // namespace

// Returns 1.0 for non-humanoids and leaves sphere unwritten on the early exits, so callers should
// preset it. For humanoids past those exits, hit must not be null.
float entity_hit_damage_factor(const Entity *entity, const Weapon *projectile, const Vector3 *hit, int *sphere)
{
	if (!entity || !entity_is_humanoid(entity))
		return 1.0f;
	// A player hit by a non-player's projectile takes unscaled damage wherever it lands.
	if (obj_is_player(entity) && projectile && !obj_handle_is_player(projectile->parent_handle))
		return 1.0f;
	const EntityClass *cls = entity->anim_class ? entity->anim_class : entity->info;
	const FixedArray<EntitySphere, 8> &spheres = cls->spheres;

	if (multi_is_active() && projectile && !(projectile->info && (projectile->info->flags2 & WEAPON_FLAG2_MULTI_MESH_COLLIDE))) {
		int best = -1;
		float best_d = 0.0f;
		for (int i = 0; i < spheres.count; i++) {
			if (i == 0 && entity_is_crouching(entity))
				continue;
			float d = std::fabs(sphere_world_centre(entity, spheres.at(i)).y - hit->y);
			// A hit 0.1 from the third centre scores 0.45 and loses to another sphere 0.4 away.
			if (i == 2)
				d *= MULTI_THIRD_SPHERE_WEIGHT;
			if (best < 0 || d < best_d) {
				best = i;
				best_d = d;
			}
		}
		if (best < 0)
			return 1.0f;
		if (sphere)
			*sphere = best;
		return spheres.at(best).factor;
	}

	int best = -1;
	float best_d = 0.0f;
	for (int i = 0; i < spheres.count; i++) {
		const EntitySphere &s = spheres.at(i);
		if (s.radius <= 0.0f)
			continue;
		// Distance is measured in radii: 0.3 from a 0.5 sphere scores 0.6 and beats 0.2 from a
		// 0.25 sphere, which scores 0.8. Ties keep the lower index.
		const float d = vec_dist(sphere_world_centre(entity, s), *hit) / s.radius;
		if (best < 0 || d < best_d) {
			best = i;
			best_d = d;
		}
	}
	// Here -1 is reported when no sphere has a positive radius.
	if (sphere)
		*sphere = best;
	return best < 0 ? 1.0f : spheres.at(best).factor;
}

void entity_classes_use_single_player_hit_factors()
{
	set_factors(false);
}

void entity_classes_use_multiplayer_hit_factors()
{
	set_factors(true);
}

void entity_destroy_nano_shield(Entity *entity, bool play_effect)
{
	if (!entity)
		return;
	if (play_effect && entity->room) {
		const int clip = kclip_find("Nano Shield Destroy");
		kclip_play(clip, entity->room, nullptr, &entity->pos, 1.0f, entity->handle, nullptr, true);
	}
	entity_start_falling(entity);
	// Resetting to -1 marks the handle as gone, so a second call won't stop it again.
	if (entity->move_sound >= 0) {
		snd_stop(entity->move_sound);
		entity->move_sound = -1;
	}
	// The class itself changes back, so every entity made from it later
	// starts without the shield's speed and hovering.
	if (entity->info) {
		// nano_saved_max_vel must already hold the normal speed, since it is copied without a
		// check.
		entity->info->max_vel = entity->nano_saved_max_vel;
		entity->info->movemode_name = "run";
	}
}

void entity_start_damage_amp(Entity *entity)
{
	if (!entity)
		return;
	// Setting the bit again changes nothing, but the sound plays on every call.
	entity->entity_flags2 |= EF2_DAMAGE_AMP;
	play_at(SOUND_DAMAGE_AMP, entity, 1.5f);
}

void entity_end_damage_amp(Entity *entity)
{
	if (entity)
		entity->entity_flags2 &= ~EF2_DAMAGE_AMP;
}

void entity_start_invulnerability(Entity *entity)
{
	if (!entity)
		return;
	entity->entity_flags2 |= EF2_INVULNERABLE;
	play_at(SOUND_INVULNERABILITY, entity, 1.5f);
}

void entity_end_invulnerability(Entity *entity)
{
	if (entity)
		entity->entity_flags2 &= ~EF2_INVULNERABLE;
}

void entity_set_nano_powerup(Entity *entity)
{
	if (entity)
		entity->entity_flags2 |= EF2_NANO_POWERUP;
}

void entity_clear_nano_powerup(Entity *entity)
{
	if (entity)
		entity->entity_flags2 &= ~EF2_NANO_POWERUP;
}
