// The parts of a particle's move that reach outside the particle: the sweep of
// a colliding particle through the level's rooms and portals, the push of the
// level's push regions, and the damage that particles do to flesh.
#include <algorithm>
#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/gsolid.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/rand.h"

namespace {

// Bounds the portal crossings of one sweep; when they run out the sweep reports no hit.
constexpr int TRACE_TRIES = 5;
constexpr int MATERIAL_FLESH = 3;

// The liquid surfaces of a room are not in its face tree.
void collide_liquid_faces(Room *room, CollideQuery *q, CollideResult *r)
{
	for (GFace *f = room->faces.head; f; f = f->room_next)
		if (f->attributes.flags & FACE_LIQUID)
			gsolid_collide_face(f, q, r);
}

int owner_uid(const Particle *p)
{
	const Object *o = p->owner >= 0 ? obj_from_handle(p->owner) : nullptr;
	return o ? o->uid : -1;
}

// A placed level emitter with that uid, or null.
ParticleEmitter *level_emitter_with_uid(int uid)
{
	PtrArray &emitters = level_globals.emitters;
	for (int i = 0; i < emitters.count; i++) {
		auto *e = static_cast<ParticleEmitter *>(emitters.data[i]);
		if (e && e->uid == uid)
			return e;
	}
	return nullptr;
}

} // namespace

// Changes p->room as it crosses portals, even when it then reports no hit. particle_move_collide
// counts on that when it puts the particle at the far end of the segment.
bool particle_trace(Particle *p, const Vector3 &from, const Vector3 &to, ParticleHit *hit)
{
	GSolid *solid = particle_level_solid();
	Room *room = p->room;
	if (!solid || !room)
		return false;
	Vector3 start = from;
	// The fraction of the whole segment already behind start.
	float base = 0.0f;
	for (int tries = 0; tries < TRACE_TRIES; tries++) {
		CollideQuery q;
		q.start = start;
		// Only the rest of the segment is swept, so r.fraction is a fraction of that rest, not of
		// the whole.
		q.displacement = to - start;
		q.local_start = q.start;
		q.local_displacement = q.displacement;
		q.flags = COLLIDE_PORTALS | COLLIDE_LOCAL;
		// Also ends the sweep when a portal step has landed on the target itself.
		if (q.displacement.length_squared() <= 0.0f)
			return false;
		CollideResult r;
		r.fraction = 1.0f;
		for (int i = 0; i < room->detail_rooms.count; i++)
			gsolid_collide_tree(solid, static_cast<Room *>(room->detail_rooms.data[i])->face_tree, &q, &r);
		const bool liquid_path = (p->flags & PRT_COLLIDE_LIQUID) && room->has_liquid;
		if (liquid_path) {
			// Set after the detail rooms were swept, so the liquid flag applies to the room's own
			// tree and faces only.
			q.flags |= COLLIDE_LIQUID;
			gsolid_collide_tree(solid, room->face_tree, &q, &r);
			collide_liquid_faces(room, &q, &r);
		} else {
			gsolid_collide_tree(solid, room->face_tree, &q, &r);
		}
		if (!r.hit_count || !r.face)
			return false;
		const float f = r.fraction;
		if (face_is_portal(&r.face->attributes)) {
			const int index = face_portal_index(&r.face->attributes);
			const Portal *portal =
				index >= 0 && index < solid->portals.count ? static_cast<Portal *>(solid->portals.data[index])
									 : nullptr;
			// The room on the far side, or null when the portal does not border this room, which
			// ends the sweep without a hit.
			Room *other = !portal ? nullptr
					      : portal->room_a == room ? portal->room_b
					      : portal->room_b == room ? portal->room_a
								       : nullptr;
			if (!other)
				return false;
			room = other;
			p->room = other;
			// Steps slightly past the portal so that the next sweep does not start on the same
			// face: f = 0.5 steps to 0.52, while f = 0.99 stops at 1.
			const float step = f + std::min(1.0f - f, 0.02f);
			start = start + (to - start) * step;
			base = base + (1.0f - base) * step;
			continue;
		}
		// Converts back to the whole segment: with base 0.52, a hit at 0.25 of the rest lies at
		// 0.52 + 0.48 x 0.25 = 0.64.
		hit->fraction = base + (1.0f - base) * f;
		hit->normal = r.normal;
		hit->liquid = liquid_path && (r.face->attributes.flags & FACE_LIQUID);
		return true;
	}
	return false;
}

// Sweeps to the straight-line target and, on a hit, runs hook, splash, death, slide, bounce and
// split in that order. On a solid face the particle is not put at the hit point: it starts its
// slide from where it was.
void particle_move_collide(Particle *p, float dt)
{
	// 1.
	if (!particle_level_solid()) {
		p->flags &= ~PRT_COLLIDE;
		return;
	}
	// 2.
	const Vector3 target = p->pos + p->velocity * dt;
	ParticleHit hit;
	if (!particle_trace(p, p->pos, target, &hit)) {
		p->pos = target;
		return;
	}
	// 3.
	Vector3 point = p->pos + (target - p->pos) * hit.fraction;
	Vector3 normal = hit.normal;
	int liquid = hit.liquid ? 1 : 0;
	// 4.
	if ((p->flags & PRT_HAS_HOOK) && p->hook) {
		// The life and uid go to the hook as locals, so changes to them are dropped; changes to
		// the point, velocity, normal and liquid flag take effect below.
		float life_left = p->life - p->age;
		int uid = owner_uid(p);
		p->hook(point, p->velocity, normal, life_left, liquid, uid);
	}
	// 5.
	if (liquid) {
		// Gives one splash per particle: with the flag gone, later sweeps pass through liquid
		// faces.
		p->flags &= ~PRT_COLLIDE_LIQUID;
		const int clip = kclip_find(p->radius >= 0.8f ? "water_splash_medium" : "water_splash_small");
		kclip_play(clip, p->room, nullptr, &point, p->radius, -1, nullptr, (p->flags & PRT_SPLASH_SOUND) != 0);
		p->pos = point;
	}
	// 6.
	if ((p->flags & PRT_COLLIDE_AND_DIE) && !(p->flags & PRT_EXPLODE)) {
		// The record is aged out, not freed, so the rest of this frame's pass can still use it;
		// the expiry test in particle_move_list frees it in a later one.
		p->age = p->life;
		return;
	}
	// 7.
	p->flags |= PRT_COLLIDED;
	// s is the speed into the face and v_t the part along it: velocity (3, -4, 0) on a floor gives
	// s = 4 and v_t = (3, 0, 0).
	const float s = -p->velocity.dot(normal);
	const Vector3 v_t = p->velocity + normal * s;
	ParticleHit slide;
	const Vector3 slid = p->pos + v_t * dt;
	// A slide that would itself hit something is dropped and the particle stays put, though its
	// room may have changed.
	if (!particle_trace(p, p->pos, slid, &slide))
		p->pos = slid;
	// 8.
	float b = (float)((p->flags >> PRT_BOUNCE_SHIFT) & 0xF) / 16.0f;
	const float g = normal.dot(Vector3{0.0f, -9.8f, 0.0f});
	if (g != 0.0f && dt > 0.0f) {
		// Compares the rebound with the speed 9.8 gravity gives in one frame. A weaker rebound is
		// raised to just that speed: at dt 0.02 a rebound of 0.1 becomes 0.196.
		const float o = -(b * s) / (g * dt);
		if (o > 0.0f && o < 1.0f)
			b = b / o;
	}
	const float stick = (float)((p->flags >> PRT_STICK_SHIFT) & 0xF) / 16.0f;
	// With both nibbles at 8 and the example above, the slide keeps 1 - 0.25 of its speed and the
	// rebound is half of s: (2.25, 2, 0).
	p->velocity = v_t * (1.0f - stick * stick) + normal * (b * s);
	// 9.
	if (p->flags & PRT_EXPLODE) {
		// Children copy PRT_EXPLODE, so they can split in turn; the shrinking radius ends the
		// chain here.
		if (p->radius <= 0.1f) {
			p->flags &= ~PRT_EXPLODE;
		} else if (s > 1.0f) {
			p->radius *= 0.75f;
			const float k = math_rand_range(1.5f, 3.5f);
			// k between 1.5 and 3.5 makes two to four children, fewer if the pool runs out.
			for (int i = 0; particle_pool_has_free(p->pool) && (float)i < k; i++) {
				Vector3 dir;
				vec_random_dir_cone(&dir, normal, 0.5f);
				particle_spawn_child(p, dir * (b * s), 0.75f);
			}
		}
	}
	// 10.
	if (p->flags & PRT_COLLIDE_AND_DIE)
		p->age = p->life;
}

void particle_apply_push_region(Particle *p, float dt)
{
	PushRegion *region = level_find_push_region(&p->pos);
	// Region flag 0x2 limits the push to particles that hit a level face in this move.
	if (!region || ((region->flags & 0x2) && !(p->flags & PRT_COLLIDED)))
		return;
	Vector3 dir;
	if (region->flags & 0x10) {
		dir = p->pos - region->centre;
		dir.normalize_safe();
	} else {
		dir = region->direction;
	}
	const int turbulence = (int)((region->flags >> 16) & 0xF);
	if (turbulence) {
		// A stronger turbulence widens the cone the push wanders in.
		const float cone = std::clamp(1.0f - (float)turbulence / 16.0f, -1.0f, 1.0f);
		const Vector3 main = dir;
		vec_random_dir_cone(&dir, main, cone);
	}
	const float f = region->strength;
	if (region->flags & 0x2) {
		const float c = p->velocity.dot(dir);
		// Brings the speed along dir towards f, never above it: with f = 3, a speed of 1 becomes
		// 3, 5 drops to 3 and -2 becomes 1. It is not scaled by dt, unlike the push below.
		p->velocity += dir * (std::min(f, c + f) - c);
	} else {
		p->velocity += dir * (f * dt);
	}
}

bool particle_touches_entity(const Particle *p, float damage, const Entity *e)
{
	if (!e || e->material != MATERIAL_FLESH || (e->flags & OF_HIDDEN) || e->handle == p->owner ||
	    entity_is_dying(e) || (e->flags & OF_INVULNERABLE))
		return false;
	// In a multiplayer game damage is decided on the server alone.
	if (multi_is_active() && !multi_is_server())
		return false;
	// Armour of 5 or more stops weak hits outright, but not fire.
	if (!(p->damage_flags & PDF_FIRE_DAMAGE) && e->armor >= 5.0f && damage < 2.5f)
		return false;
	if (!e->room || !e->room->visited_this_render)
		return false;
	if (!vec_spheres_overlap(e->pos, p->pos, e->radius, p->radius * 0.5f))
		return false;
	// A riot shield held up stops what flies at its face.
	if (riot_shield_weapon_type >= 0 && e->current_weapon == riot_shield_weapon_type &&
	    clutter_from_handle(e->riot_shield_handle) && p->velocity.dot(e->orient.fvec) < 0.0f)
		return false;
	return true;
}

void particle_damage_test(Particle *p, float t)
{
	const float factor = (float)((p->damage_flags >> PDF_FACTOR_SHIFT) & 0xF);
	// Damage fades to half over the life: a nibble of 4 at t = 0.5 does 4 x 0.5 x 0.75 = 1.5.
	const float damage = factor * 0.5f * (1.0f - 0.5f * t);
	const bool fire = (p->damage_flags & PDF_FIRE_DAMAGE) != 0;
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (e->flags & OF_HIDDEN)
			continue;
		if (entity_nano_shield_active(e)) {
			// Only a shield the particle touches loses armour.
			if (!(e->flags & OF_INVULNERABLE) && particle_touches_entity(p, damage, e)) {
				e->armor -= damage;
				if (e->armor <= 0.0f)
					entity_destroy_nano_shield(e, true);
			}
			// A shield hit does not set PDF_HAS_DAMAGED or end the walk, so the particle can still
			// hurt another entity and can drain shields again at a later test.
			continue;
		}
		if (!particle_touches_entity(p, damage, e))
			continue;
		obj_apply_damage(e->handle, damage, p->owner, 0, fire ? DAMAGE_TYPE_FIRE : -1, nullptr, owner_uid(p),
				 false);
		p->damage_flags |= PDF_HAS_DAMAGED;
		if (entity_is_player(e)) {
			if (Player *pl = player_from_entity_handle(e->handle)) {
				Vector3 dir = p->velocity;
				dir.normalize_safe();
				player_add_damage_direction(pl, player_damage_direction(pl, dir));
			}
		} else if (fire && e->info && !(e->info->flags2 & ECF2_IGNORE_FIRE) && p->owner >= 0) {
			// The burning entity flees from the emitter's host, so an owner that is no placed
			// emitter causes no flight.
			if (ParticleEmitter *em = level_emitter_with_uid(owner_uid(p)))
				ai_flee_from_target(&e->ai, em->host_handle, math_rand_range(1.0f, 3.0f));
		}
		return;
	}
}
