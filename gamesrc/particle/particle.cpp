/*
 * Keeps particle records in two fixed arrays and moves each one between intrusive rings: its
 * pool's free list, an emitter's own list, or the live and orphan lists here. Creation takes the
 * head of a free ring and freeing appends to its tail, so nothing is allocated while particles
 * come and go. Each frame particle_move_all walks the rings, ages and moves what is not frozen,
 * and hands collision, wind and damage to other functions. Drawing goes through the render list,
 * which calls back with the particle's address. Until particle_level_init has run the free rings
 * are empty and nothing can be created.
 */
#include "gamesrc/particle/particle.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "g_solid/render.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/particle/emitter.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/rand.h"

bool particles_enabled = true;

namespace {

struct ParticlePool {
	Particle *records;
	int capacity;
	ParticleLink free_list;
	int used = 0;
};

constinit Particle pool0_records[PARTICLE_POOL0_SIZE];
constinit Particle pool1_records[PARTICLE_POOL1_SIZE];
ParticlePool pools[2] = {{pool0_records, PARTICLE_POOL0_SIZE}, {pool1_records, PARTICLE_POOL1_SIZE}};
// Pool 0's live particles; the particles of emitters that were deleted.
ParticleLink live_list;
ParticleLink orphan_list;
GSolid *level_solid = nullptr;
int moved_count = 0;

// Appends every record without unlinking it, since the old links are simply overwritten; a ring
// outside the pool that held some of them has to be emptied separately. The generation is left
// alone, so an old pointer can still be told from a new particle.
void rebuild_pool(ParticlePool &pool)
{
	pool.free_list.next = pool.free_list.prev = &pool.free_list;
	for (int i = 0; i < pool.capacity; i++) {
		Particle &p = pool.records[i];
		p.flags = 0;
		p.damage_flags = 0;
		p.emitter = nullptr;
		pool.free_list.append(&p);
	}
	pool.used = 0;
}

void free_list_of(ParticleLink &list)
{
	// particle_free unlinks the head, so the loop ends once the sentinel points at itself.
	while (!list.empty())
		particle_free(static_cast<Particle *>(list.next));
}

// A placed level emitter with that uid, or null.
ParticleEmitter *level_emitter_by_uid(int uid)
{
	PtrArray &emitters = level_globals.emitters;
	for (int i = 0; i < emitters.count; i++) {
		auto *e = static_cast<ParticleEmitter *>(emitters.data[i]);
		if (e && e->uid == uid)
			return e;
	}
	return nullptr;
}

// A particle owned by a placed emitter whose room was not drawn waits: it
// neither ages nor moves until someone can see it.
bool frozen(const Particle *p)
{
	if (p->owner < 0)
		return false;
	// The owner is a handle but emitters are matched by uid, so it is resolved first. An owner
	// that matches no placed emitter never freezes its particle.
	const Object *owner = obj_from_handle(p->owner);
	const int uid = owner ? owner->uid : -1;
	const ParticleEmitter *e = level_emitter_by_uid(uid);
	return e && !emitter_room_visible(e);
}

uint8_t lerp_channel(uint8_t a, uint8_t b, float t2)
{
	// The difference is signed, so a channel can also fall: from 200 to 100 at t2 = 0.25 gives 200
	// - 25 = 175.
	return (uint8_t)(int)((float)a + (float)((int)b - (int)a) * t2);
}

void draw_particle(intptr_t owner, GSolid *)
{
	particle_render(reinterpret_cast<Particle *>(owner));
}

void add_list_of_room(ParticleLink &list, Room *room)
{
	for (ParticleLink *l = list.next; l != &list; l = l->next) {
		Particle *p = static_cast<Particle *>(l);
		if (p->room == room)
			render_object_add(reinterpret_cast<intptr_t>(p), &p->pos, &p->pos, p->radius, draw_particle, true);
	}
}

} // namespace

void particle_init()
{
	particle_level_init(nullptr);
}

void particle_level_init(GSolid *solid)
{
	// The two rings are cut to empty without freeing their particles one by one; rebuild_pool then
	// returns every record to its free ring.
	orphan_list.next = orphan_list.prev = &orphan_list;
	live_list.next = live_list.prev = &live_list;
	rebuild_pool(pools[0]);
	rebuild_pool(pools[1]);
	level_solid = solid;
}

void particle_set_level(GSolid *solid)
{
	level_solid = solid;
}

GSolid *particle_level_solid()
{
	return level_solid;
}

void particle_level_clear()
{
	// Has to come before the orphan list is freed, or the emitters' particles would miss that
	// pass.
	emitter_orphan_all_particles();
	free_list_of(orphan_list);
	free_list_of(live_list);
}

void particle_free(Particle *p)
{
	// Clearing the flags drops PRT_ALIVE, which particle_move_list tests after a collision. The
	// particle must be in use, as the pool's count goes down on each call.
	p->flags = 0;
	p->emitter = nullptr;
	p->unlink();
	ParticlePool &pool = pools[p->pool & 1];
	pool.free_list.append(p);
	pool.used--;
}

void particle_create(int pool_index, const ParticleInfo *info, Room *room, const Vector3 *, int owner, Particle **out,
		     ParticleEmitter *emitter)
{
	ParticlePool &pool = pools[pool_index & 1];
	if (pool.free_list.empty())
		return;
	Particle *p = static_cast<Particle *>(pool.free_list.next);
	// The record must leave the free ring before append, which overwrites its links without
	// mending its old neighbours.
	p->unlink();
	if (emitter)
		emitter->particles.append(p);
	else
		live_list.append(p);
	p->pos = info->pos;
	p->prev_pos = info->pos;
	p->velocity = info->velocity;
	p->radius = info->radius;
	p->growth = info->growth;
	p->acceleration = info->acceleration;
	p->gravity = info->gravity_scale * 9.8f;
	p->life = info->life;
	p->bitmap = info->bitmap;
	p->frames = info->frames;
	p->start_color = info->start_color;
	p->color = info->start_color;
	p->end_color = info->end_color;
	p->flags = info->flags | PRT_ALIVE;
	p->damage_flags = (uint16_t)(info->damage_flags & 0xFFFF);
	p->finish = info->finish;
	p->hook = info->hook;
	p->pool = (uint8_t)(pool_index & 1);
	p->owner = owner;
	p->room = room;
	p->emitter = emitter;
	p->age = 0.0f;
	p->generation++;
	p->angle = (p->flags & PRT_RANDOM_ORIENT) ? math_rand_range(0.0f, 6.2831855f) : 0.0f;
	pool.used++;
	// Must follow the assignment of flags above. particle_trace has nothing to sweep without a
	// room, so the particle takes the plain straight move.
	if (!room)
		p->flags &= ~PRT_COLLIDE;
	if (out)
		*out = p;
}

void particle_move_list(ParticleLink *list, float dt)
{
	ParticleLink *next = nullptr;
	// The damage test walks every entity: only every 16th damaging particle
	// of the list runs it this frame.
	int damaging = 0;
	for (ParticleLink *l = list->next; l != list; l = next) {
		// Read before anything can free the particle: its record would then sit in the free ring,
		// and following its links would never lead back to this sentinel.
		next = l->next;
		Particle *p = static_cast<Particle *>(l);
		// Set before the freeze test, so a waiting particle with PRT_VEL_STRETCH does not keep the
		// streak of its last move.
		p->prev_pos = p->pos;
		if (frozen(p))
			continue;
		p->age += dt;
		p->radius += p->growth * dt;
		// Shrinking can end a particle early: radius 1 with growth -2 is gone after half a second,
		// whatever its life.
		if (p->age >= p->life || p->radius <= 0.0f) {
			particle_free(p);
			continue;
		}
		moved_count++;
		// Holds for one move only: particle_move_collide sets it again on a hit, and
		// particle_apply_push_region reads it later in this pass.
		p->flags &= ~PRT_COLLIDED;
		// The collision may free the particle (it dies at its first hit).
		if (p->flags & PRT_COLLIDE) {
			particle_move_collide(p, dt);
			if (!(p->flags & PRT_ALIVE))
				continue;
		} else {
			p->pos += p->velocity * dt;
		}
		if (ParticleEmitter *e = p->emitter; e && e->host_handle >= 0) {
			Vector3 at, dir;
			emitter_world_pose(e, &at, &dir);
			const float d2 = (p->pos - at).length_squared();
			if (d2 > e->farthest_sq)
				e->farthest_sq = d2;
		}
		if (p->flags & (PRT_SWIRL_MASK | PRT_ACCELERATE)) {
			// Velocity is split into direction and speed so that swirl turns the particle without
			// slowing it and acceleration changes its speed without turning it.
			Vector3 dir = p->velocity;
			float speed = dir.normalize_safe_len();
			if ((p->flags & PRT_SWIRL_MASK) && speed > 0.0f) {
				const float n = (float)((p->flags >> PRT_SWIRL_SHIFT) & 0xF);
				// n = 8 gives 1 - 0.125^2 = 0.984 and the largest n, 15, gives about 0.945, so one
				// frame's turn stays narrow.
				float cone = 1.0f - (n / 64.0f) * (n / 64.0f);
				cone = std::fmax(-1.0f, std::fmin(1.0f, cone));
				Vector3 old = dir;
				vec_random_dir_cone(&dir, old, cone);
			}
			if (p->flags & PRT_ACCELERATE)
				speed += dt * p->acceleration;
			p->velocity = dir * speed;
		}
		if (p->flags & PRT_GRAVITY)
			p->velocity.y -= dt * p->gravity;
		if (p->flags & PRT_WIND)
			particle_apply_push_region(p, dt);
		if ((p->flags & PRT_CLR_CHANGE) || (p->damage_flags & PDF_DAMAGES)) {
			const float t = p->age / p->life;
			if (p->flags & PRT_CLR_CHANGE) {
				// Squaring delays the change: halfway through its life the particle has gone a
				// quarter of the way to its end colour.
				const float t2 = t * t;
				p->color.r = lerp_channel(p->start_color.r, p->end_color.r, t2);
				p->color.g = lerp_channel(p->start_color.g, p->end_color.g, t2);
				p->color.b = lerp_channel(p->start_color.b, p->end_color.b, t2);
				p->color.a = lerp_channel(p->start_color.a, p->end_color.a, t2);
			}
			if ((p->damage_flags & PDF_DAMAGES) && !(p->damage_flags & PDF_HAS_DAMAGED) && (damaging++ & 15) == 0)
				particle_damage_test(p, t);
		}
	}
}

void particle_move_all(float dt)
{
	moved_count = 0;
	particle_move_list(&live_list, dt);
	emitter_move_particles(dt);
	particle_move_list(&orphan_list, dt);
}

int particle_frame(const Particle *p)
{
	const int frames = p->frames;
	// Also keeps a frame count of zero away from the modulus below.
	if (frames < 2)
		return 0;
	// A looping animation runs at 15 frames a second.
	if (p->flags & PRT_LOOP)
		return (int)std::floor(p->age * 15.0f) % frames;
	float x;
	if (p->damage_flags & PDF_HOLD_LAST_FRAME) {
		// With 10 frames, life 4 and finish 0.5 the span is 2: age 1 gives frame 5, and from age 2
		// on the clamp below holds frame 9.
		const float span = p->finish * p->life;
		x = span > 0.0f ? p->age / span * (float)frames : (float)frames;
	} else {
		x = p->life > 0.0f ? p->age / p->life * (float)frames : (float)frames;
	}
	// Rounds to the nearest frame, so the first gets half a share: of 4 frames, frame 0 lasts an
	// eighth of the span and frame 3 starts at five eighths.
	int index = (int)std::floor(x + 0.5f);
	if (!(index < frames))
		index = frames - 1;
	return index < 0 ? 0 : index;
}

void particle_render(Particle *p)
{
	const int bitmap = p->bitmap >= 0 ? p->bitmap + particle_frame(p) : -1;
	GrMode mode = (p->flags & PRT_GLOW) ? GrMode::make(2, 2, 3, 2, 1, 3) : GrMode::make(2, 2, 3, 3, 1, 0);
	if (p->flags & PRT_NO_Z_CHECK)
		mode.set_zbuffer(0);
	gr_set_bitmap(bitmap, -1);
	gr_set_color_ptr(p->color);
	if (p->flags & PRT_VEL_STRETCH)
		gr_3d_beam_or_bitmap(p->pos, p->prev_pos, p->radius, mode);
	else
		gr_3d_bitmap(p->pos, p->angle, p->radius, mode);
}

void particle_render_room(Room *room, bool)
{
	add_list_of_room(live_list, room);
	add_list_of_room(orphan_list, room);
}

ParticleLink &particle_live_list()
{
	return live_list;
}

ParticleLink &particle_orphan_list()
{
	return orphan_list;
}

int particle_pool_used(int pool)
{
	return pools[pool & 1].used;
}

int particle_moved_count()
{
	return moved_count;
}

bool particle_pool_has_free(int pool)
{
	return !pools[pool & 1].free_list.empty();
}

Particle *particle_spawn_child(Particle *parent, const Vector3 &velocity, float radius_factor)
{
	ParticlePool &pool = pools[parent->pool & 1];
	if (pool.free_list.empty())
		return nullptr;
	Particle *c = static_cast<Particle *>(pool.free_list.next);
	c->unlink();
	// The child joins the ring its parent is in; a null emitter in the emitter pool marks an
	// orphan.
	if (parent->emitter)
		parent->emitter->particles.append(c);
	else if (parent->pool == PARTICLE_POOL_EMITTER)
		orphan_list.append(c);
	else
		live_list.append(c);
	c->owner = parent->owner;
	c->flags = parent->flags;
	c->bitmap = parent->bitmap;
	c->frames = parent->frames;
	c->start_color = parent->start_color;
	c->end_color = parent->end_color;
	c->color = parent->color;
	c->growth = parent->growth;
	c->acceleration = parent->acceleration;
	c->gravity = parent->gravity;
	// The child inherits the age as well as a varied life: a parent of life 2 at age 1.5 gives
	// children with 0.3 to 0.9 left.
	c->age = parent->age;
	c->hook = parent->hook;
	c->room = parent->room;
	c->emitter = parent->emitter;
	c->pool = parent->pool;
	c->radius = radius_factor * parent->radius;
	c->life = parent->life * math_rand_range(0.9f, 1.2f);
	c->pos = parent->pos;
	c->prev_pos = parent->pos;
	c->velocity = velocity;
	// A split-off particle does no damage, whatever its parent did.
	c->damage_flags = 0;
	c->angle = 0.0f;
	c->finish = 0.0f;
	c->generation++;
	pool.used++;
	return c;
}
