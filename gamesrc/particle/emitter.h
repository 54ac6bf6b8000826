#pragma once
// Particle emitters: points that spawn particles one at a time, at random
// intervals or every update, with randomised direction, speed, size and life.
// Their types come from "emitters.tbl"; live emitters come from a static pool
// of 128. An emitter may ride on a host object (its position and direction
// are then in the host's frame); it owns the particles it spawned, which
// become orphans when it is deleted.
#include <cstdint>

#include "gamesrc/particle/particle.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/kstring.h"

class TableParser;
struct Room;

// Emitter flag bits ("$emitter_flags:" words and two keys).
constexpr int16_t EMF_IMMEDIATE = 0x2;
constexpr int16_t EMF_CONTINUOUS = 0x4;
constexpr int16_t EMF_DIRDEPEND = 0x8;
constexpr int16_t EMF_INITIALLY_ON = 0x10;
constexpr int16_t EMF_ALTERNATE_STATES = 0x20;
constexpr int16_t EMF_DONT_MOVE_WITH_PARENT = 0x40;
constexpr int16_t EMF_ACCEL_WITH_PARENT = 0x80;

constexpr int EMITTER_MAX_TYPES = 64;
constexpr int EMITTER_POOL_SIZE = 128;

// One "emitters.tbl" entry (callers also build their own).
struct EmitterType {
	// Only the level's placed emitters fill it.
	int uid = -1;
	Vector3 pos = {0, 0, 0};
	Vector3 dir = {0, 0, 1};
	// The cosine of the spawn cone's half-angle (1 or more: exactly along dir).
	float dir_spread = 1.0f;
	float min_speed = 0.0f, max_speed = 0.0f;
	float min_delay = 0.0f, max_delay = 0.0f;
	// How far along its direction a particle starts.
	float spawn_radius = 0.0f;
	int16_t flags = 0;
	float min_life = 0.0f, max_life = 0.0f;
	float min_radius = 0.0f, max_radius = 0.0f;
	float growth = 0.0f;
	float acceleration = 0.0f;
	float gravity_scale = 0.0f;
	float on_time = 1.0f, on_variance = 0.0f, off_time = 1.0f, off_variance = 0.0f;
	int bitmap = -1;
	int frames = 1;
	Color color = Color(255, 255, 255, 255);
	Color end_color = Color(255, 255, 255, 255);
	uint32_t particle_flags = 0;
	uint32_t damage_flags = 0;
	float finish = 1.0f;
};

// A live emitter; those on one object chain through next.
struct ParticleEmitter {
	int uid = -1;
	// -1 none.
	int host_handle = -1;
	// In the host's frame when it has a host and EMF_DONT_MOVE_WITH_PARENT is clear.
	Vector3 pos = {0, 0, 0};
	Vector3 dir = {0, 0, 1};
	float dir_spread = 1.0f;
	float min_speed = 0.0f, max_speed = 0.0f;
	float spawn_radius = 0.0f;
	float min_delay = 0.0f, max_delay = 0.0f;
	int16_t flags = 0;
	// The radius and life a particle is born with lie between these.
	float min_life = 0.0f, max_life = 0.0f;
	float min_radius = 0.0f, max_radius = 0.0f;
	Room *room = nullptr;
	// What its particles are made of; also the one being spawned.
	ParticleInfo spawn;
	// The sphere about its world position that holds its particles.
	float reach = 0.0f;
	float farthest_sq = 0.0f;
	ParticleLink particles;
	float on_time = 1.0f, on_variance = 0.0f, off_time = 1.0f, off_variance = 0.0f;
	float state_duration = 0.0f, time_in_state = 0.0f;
	bool on = false;
	// Links of the pool's free or live list.
	ParticleEmitter *pool_next = nullptr;
	ParticleEmitter *pool_prev = nullptr;
	// The next emitter of the host object's chain.
	ParticleEmitter *next = nullptr;
	Timestamp spawn_timer;
};

// The table: types by index, with their names.
extern EmitterType *emitter_types[EMITTER_MAX_TYPES];
extern String emitter_type_names[EMITTER_MAX_TYPES];
extern int num_emitter_types;

// Start-up: reads "emitters.tbl" (fatal when missing) and builds the pool.
void emitter_init();
// Reads the "#particle emitter types" section; a 65th entry is fatal.
void emitter_read_table(TableParser &tp);
// Reads one property block from "$pos:" on (also the kclip table's).
void emitter_parse_properties(TableParser &tp, EmitterType &t);
// Frees the type records and clears their names.
void emitter_shutdown();
// Empties the pool: every record free, the live list empty.
void emitter_pool_reset();
// The type of that name (any case), or -1.
int emitter_type_by_name(const char *name);

// An emitter of the type (host -1 none, or 0 for none as some callers pass),
// in the room or found from its position, moved along from prev_pos when
// given; on as asked. Null when all 128 are live or the type is unknown.
ParticleEmitter *emitter_create(int host_handle, int type, Room *room, const Vector3 *prev_pos, bool on);
// The same from a type record the caller built.
ParticleEmitter *emitter_create_from(int host_handle, const EmitterType &type, Room *room, const Vector3 *prev_pos,
				     bool on);
// Its particles become orphans; the record goes back to the pool.
void emitter_delete(ParticleEmitter *emitter);
// One step: the on and off states, spawning, the host's room.
void emitter_update(ParticleEmitter *emitter);
// Spawns one particle.
void emitter_spawn(ParticleEmitter *emitter);
// When off: on, and the spawn timer expires at once.
void emitter_turn_on(ParticleEmitter *emitter);
void emitter_turn_off(ParticleEmitter *emitter);
// Moves it (world values for emitters without host): the room follows the move.
void emitter_set_pos_dir(ParticleEmitter *emitter, const Vector3 &pos, const Vector3 &dir);
// Its room is known and was drawn in the last frame.
bool emitter_room_visible(const ParticleEmitter *emitter);
// Once a frame after the particle move: the reach of hosted emitters.
void emitter_process_all();
// Its world position and direction.
void emitter_world_pose(const ParticleEmitter *emitter, Vector3 *pos, Vector3 *dir);
// Adds the room's emitters to the level renderer's list; each draws its particles.
void emitter_render_room(Room *room, bool camera_room);

// For the particle system: moves each live emitter's particles, and makes
// every live emitter's particles orphans.
void emitter_move_particles(float frame_seconds);
void emitter_orphan_all_particles();
// Live emitters (for tests).
int emitter_live_count();
