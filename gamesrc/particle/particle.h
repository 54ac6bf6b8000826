#pragma once
// Particles: the small camera-facing sprites of smoke, sparks, fire, blood and
// splashes. A particle is not an object: it lives in one of two static pools
// and moves by its own simple physics. Pool 0 holds the free-standing particles
// effects make one at a time; pool 1 those of emitters, which own them until
// they are deleted (their particles then live out their lives as orphans).
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/vector.h"

struct GSolid;
struct Room;
struct Particle;
struct ParticleEmitter;

// Particle flag bits (the "$particle flags:" words of "emitters.tbl").
constexpr uint32_t PRT_ALIVE = 0x1;
constexpr uint32_t PRT_GLOW = 0x2;
constexpr uint32_t PRT_CLR_CHANGE = 0x4;
constexpr uint32_t PRT_GRAVITY = 0x8;
constexpr uint32_t PRT_COLLIDE = 0x10;
constexpr uint32_t PRT_HAS_HOOK = 0x20;
constexpr uint32_t PRT_ACCELERATE = 0x40;
constexpr uint32_t PRT_EXPLODE = 0x80;
constexpr uint32_t PRT_LOOP = 0x100;
constexpr uint32_t PRT_RANDOM_ORIENT = 0x200;
constexpr uint32_t PRT_COLLIDE_LIQUID = 0x400;
constexpr uint32_t PRT_COLLIDE_AND_DIE = 0x800;
constexpr uint32_t PRT_SPLASH_SOUND = 0x1000;
constexpr uint32_t PRT_NO_Z_CHECK = 0x2000;
constexpr uint32_t PRT_VEL_STRETCH = 0x4000;
constexpr uint32_t PRT_COLLIDED = 0x8000;
// Nibbles: restitution n/16, tangential loss (n/16)^2, swirl cone 1 - (n/64)^2.
constexpr int PRT_BOUNCE_SHIFT = 16;
constexpr int PRT_STICK_SHIFT = 20;
constexpr int PRT_SWIRL_SHIFT = 24;
constexpr uint32_t PRT_SWIRL_MASK = 0x0F000000;
// Any of the four pushes the particle with the level's push regions.
constexpr uint32_t PRT_WIND = 0xF0000000;

// Damage flag bits (the particle keeps 16).
constexpr uint32_t PDF_DAMAGES = 0x1;
constexpr uint32_t PDF_HAS_DAMAGED = 0x2;
constexpr uint32_t PDF_HOLD_LAST_FRAME = 0x4;
constexpr uint32_t PDF_FIRE_DAMAGE = 0x8;
// Bits 12-15: base damage n x 0.5.
constexpr int PDF_FACTOR_SHIFT = 12;

// Called when a particle with PRT_HAS_HOOK hits a level face, with the hit
// point, its velocity, the face normal, the life it has left, whether the face
// is a liquid surface and its owner's uid (-1 none); it may change the
// velocity and the liquid flag.
using ParticleCollisionHook = void (*)(Vector3 &point, Vector3 &velocity, Vector3 &normal, float &life_left,
				       int &liquid, int &owner_uid);

// What a caller asks of particle_create.
struct ParticleInfo {
	Vector3 pos = {0, 0, 0};
	Vector3 velocity = {0, 0, 0};
	float radius = 0.0f;
	// Radius units per second (negative shrinks).
	float growth = 0.0f;
	// Speed units per second squared, with PRT_ACCELERATE.
	float acceleration = 0.0f;
	// Times 9.8 at creation.
	float gravity_scale = 0.0f;
	float life = 0.0f;
	// First frame; frames of an animation have consecutive handles.
	int bitmap = -1;
	int16_t frames = 1;
	Color start_color = Color(255, 255, 255, 255);
	Color end_color = Color(255, 255, 255, 255);
	uint32_t flags = 0;
	uint32_t damage_flags = 0;
	// The fraction of the life at which a held animation reaches its last frame.
	float finish = 1.0f;
	ParticleCollisionHook hook = nullptr;
};

// The links every particle list is made of; a list is a circular ring through
// a sentinel link, so unlinking needs no list.
struct ParticleLink {
	ParticleLink *next = this;
	ParticleLink *prev = this;
	ParticleLink() = default;
	ParticleLink(const ParticleLink &) = delete;
	ParticleLink &operator=(const ParticleLink &) = delete;
	bool empty() const { return next == this; }
	void append(ParticleLink *p)
	{
		p->prev = prev;
		p->next = this;
		prev->next = p;
		prev = p;
	}
	void unlink()
	{
		prev->next = next;
		next->prev = prev;
		next = prev = this;
	}
};

struct Particle : ParticleLink {
	// The responsible object (-1 none): damage credit and the freeze test.
	int owner = -1;
	Vector3 pos = {0, 0, 0};
	Vector3 velocity = {0, 0, 0};
	float age = 0.0f;
	Color start_color = Color(255, 255, 255, 255);
	Color end_color = Color(255, 255, 255, 255);
	Color color = Color(255, 255, 255, 255);
	float life = 0.0f;
	float radius = 0.0f;
	float growth = 0.0f;
	float acceleration = 0.0f;
	// Downward acceleration.
	float gravity = 0.0f;
	int bitmap = -1;
	int16_t frames = 1;
	uint16_t damage_flags = 0;
	uint8_t pool = 0;
	// The sprite's roll.
	float angle = 0.0f;
	uint32_t flags = 0;
	float finish = 1.0f;
	ParticleCollisionHook hook = nullptr;
	Room *room = nullptr;
	// The owning emitter; null for a free-standing or orphaned particle.
	ParticleEmitter *emitter = nullptr;
	Vector3 prev_pos = {0, 0, 0};
	// Counts the record's creations, so that a holder of a pointer can tell
	// its particle from a later one in the same record.
	uint32_t generation = 0;
};

constexpr int PARTICLE_POOL_FREE = 0;
constexpr int PARTICLE_POOL_EMITTER = 1;
constexpr int PARTICLE_POOL0_SIZE = 500;
constexpr int PARTICLE_POOL1_SIZE = 1100;

// Builds both pools.
void particle_init();
// Level load: empties the orphan list, rebuilds both pools (every record free,
// in array order) and remembers the level solid.
void particle_level_init(GSolid *solid);
// Only remembers the level solid.
void particle_set_level(GSolid *solid);
// The level solid particles collide with.
GSolid *particle_level_solid();
// Level clean-up: every emitter's particles become orphans, then every orphan
// and every free-standing particle is freed.
void particle_level_clear();
// Takes a record of the pool for the info (its position counts; pos is not
// used). A full pool makes nothing and leaves *out untouched. With an emitter
// the particle joins the emitter's list. Without a room it never collides.
void particle_create(int pool, const ParticleInfo *info, Room *room, const Vector3 *pos, int owner, Particle **out,
		     ParticleEmitter *emitter);
// Moves every particle by the frame time: pool 0, each live emitter's list,
// then the orphans.
void particle_move_all(float frame_seconds);
// Moves one list (a particle may free itself; particles appended during the
// pass are moved in it).
void particle_move_list(ParticleLink *list, float frame_seconds);
// Frees a live particle: its record goes back to its pool's free list.
void particle_free(Particle *p);
// Adds each free-standing particle and orphan of the room to the render list.
void particle_render_room(Room *room, bool camera_room);
// Draws one particle.
void particle_render(Particle *p);
// The frame of its animation the particle shows now (0 for a still bitmap).
int particle_frame(const Particle *p);

// The lists themselves, for emitters and tests.
ParticleLink &particle_live_list();
ParticleLink &particle_orphan_list();
// Records in use in the pool.
int particle_pool_used(int pool);
// Particles moved since the last particle_move_all began.
int particle_moved_count();
// The switch that turns emitters off (on by default).
extern bool particles_enabled;

// Moves a colliding particle by sweeping through the level's rooms: liquid
// splashes, sliding, bouncing, sticking and splitting. Without a level solid
// the particle stops colliding (and stays where it is this frame).
void particle_move_collide(Particle *p, float frame_seconds);
// Pushes a "wind" particle with the level's push regions.
void particle_apply_push_region(Particle *p, float frame_seconds);
// The damage test of a damaging particle that has not yet damaged (t = age /
// life): at most one entity it touches is hurt, once.
void particle_damage_test(Particle *p, float t);
struct Entity;
// Whether a damaging particle may hurt the entity now.
bool particle_touches_entity(const Particle *p, float damage, const Entity *entity);
// A level face the segment hits: its fraction along the whole segment, its
// normal, and whether it is a liquid surface.
struct ParticleHit {
	float fraction = 1.0f;
	Vector3 normal = {0, 0, 0};
	bool liquid = false;
};
// Sweeps the particle's room (and its detail rooms) from one point to the
// other; portal faces carry the particle into the next room, at most 5 times.
bool particle_trace(Particle *p, const Vector3 &from, const Vector3 &to, ParticleHit *hit);
// A split-off particle of the parent's pool with that velocity and radius
// factor; null when the pool is full.
Particle *particle_spawn_child(Particle *parent, const Vector3 &velocity, float radius_factor);
bool particle_pool_has_free(int pool);
