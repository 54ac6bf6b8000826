// Entity operations called from outside the per-frame update: the voice, the
// helmet a hit knocks off, and the end of a corpse carry.
#include <algorithm>

#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/material.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"

namespace {

// A random unit vector.
Vector3 random_unit()
{
	Vector3 v;
	// The last argument is the lowest cosine allowed to the axis, so -1 opens the cone to the
	// whole sphere and the up axis has no effect.
	vec_random_dir_cone(&v, Vector3{0, 1, 0}, -1.0f);
	return v;
}

} // namespace

// Returns the handle of the new voice, or -1 when refused; a refusal leaves a voice already
// playing alone.
int entity_speak(Entity *e, int sound, bool no_lip_sync)
{
	if (!e || sound < 0 || entity_is_dying(e))
		return -1;
	if (e->voice_sound >= 0)
		snd_stop(e->voice_sound);
	if (e->mesh && e->mesh->kind == KMESH_CHARACTER && !no_lip_sync && !multi_splitscreen_active()) {
		e->voice_time_left = snd_get_duration(sound);
		e->speech_anim_timer.set(0);
	}
	e->voice_sound = snd_play_3d(sound, e->eye_pos, 1.0f, e->eye_pos, 0);
	return e->voice_sound;
}

void entity_stop_speaking(Entity *e)
{
	if (!e)
		return;
	if (e->voice_sound >= 0)
		snd_stop(e->voice_sound);
	e->voice_sound = -1;
}

// A null result does not mean the helmet stayed on: with both arguments valid, the flag is cleared
// even when no debris could be made.
Debris *entity_knock_off_helmet(Entity *e, const Object *hitter)
{
	if (!e || !hitter)
		return nullptr;
	Debris *helmet = nullptr;
	const EntityClass *cls = e->anim_class ? e->anim_class : e->info;
	if (cls && cls->helmet_point >= 0 && e->helmet_mesh && e->mesh && e->info) {
		DebrisCreateInfo info;
		// Along the hit, lifted: the cone about the hitter's forward axis
		// plus straight up.
		Vector3 dir;
		vec_random_dir_cone(&dir, hitter->orient.fvec, 0.992f);
		dir += Vector3{0, 1, 0};
		// For a level hitter facing (0,0,1) the sum is near (0,1,1), so the helmet leaves at about
		// 45 degrees, roughly 2.8 up and 2.8 forward, plus half the body's velocity.
		dir.normalize_safe();
		info.velocity = dir * 4.0f + e->physics.vel * 0.5f;
		info.spin = random_unit() * math_rand_range(10.0f, 25.0f);
		info.orient = e->orient;
		Matrix3 turned;
		// Only the position is used; the helmet starts with the body's orientation.
		kmesh_get_node_world_transform(e->mesh, cls->helmet_point, &e->orient, &e->pos, &turned, &info.pos);
		info.life = 20000;
		info.material = 2;
		info.explosion = -1;
		info.debris_flags = DEBRIS_SCATTER | DEBRIS_ONE_SOUND;
		info.obj_flags = OF_NO_OBJECT_COLLIDE;
		info.sound_set = sound_set_by_name("helmet bounce");
		helmet = debris_create(e->handle, e->info->helmet_mesh_file.c_str(), 0.4f, info, -1, -1.0f);
	}
	e->entity_flags &= ~EF_HELMET_ON;
	return helmet;
}

void entity_delete_carried_corpse(Entity *e)
{
	if (!e || e->ai.carried_corpse == -1)
		return;
	if (Object *c = obj_from_handle(e->ai.carried_corpse))
		obj_flag_for_deletion(c);
	// This must come before the speed change: entity_set_move_speed forces mode 0 while a corpse
	// handle is set, so the carrier would stay at a walk.
	e->ai.carried_corpse = -1;
	entity_set_move_speed(e, 1);
	e->ai.corpse_check_time.set(500);
}
