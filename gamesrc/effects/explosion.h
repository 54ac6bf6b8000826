#pragma once
// Explosions: the particle part of a blast, made by a kclip at a point and in a
// direction, scaled by a size. A type from "explosion.tbl" names emitter types
// for its central emitters (fireball and smoke about the centre), its sparks
// (a burst of single particles) and its trails (up to 8 flaming chunks, each a
// stream of head particles followed by tail particles dropped along its path).
// Damage, sound and view shake are the kclip's and game_explosion's.
#include <cstdint>

#include "ksdk/math/vector.h"

class TableParser;
struct Particle;
struct ParticleEmitter;
struct Room;

constexpr int EXPLOSION_MAX_TYPES = 12;
constexpr int EXPLOSION_MAX_CENTRAL = 6;
constexpr int EXPLOSION_MAX_LIVE = 8;
constexpr int EXPLOSION_MAX_TRAILS = 8;
constexpr uint32_t EXPLOSION_NO_TRAILS = 0x1;

struct ExplosionType {
	char name[33] = "";
	uint32_t flags = 0;
	int trail_head = -1, trail_tail = -1;
	int central[EXPLOSION_MAX_CENTRAL] = {-1, -1, -1, -1, -1, -1};
	uint8_t process_per_frame[EXPLOSION_MAX_CENTRAL] = {};
	// The smallest size at which each central emitter is used.
	float min_size[EXPLOSION_MAX_CENTRAL] = {};
	// How long (times the size) each central emitter keeps spawning.
	float play_time_factor[EXPLOSION_MAX_CENTRAL] = {};
	int central_count = 0;
	int sparks = -1;
	int sparks_number = 0;
	float play_time = 0.0f;
	// How long the trails emit head particles.
	float head_time = 0.0f;
	// Spreads about the centre, times the size.
	float central_spread = 0.0f, trail_spread = 0.0f;
};

struct Explosion {
	Vector3 pos = {0, 0, 0};
	Vector3 dir = {0, 0, 1};
	Room *room = nullptr;
	float size = 0.0f;
	float elapsed = 0.0f;
	Vector3 trail_pos[EXPLOSION_MAX_TRAILS] = {};
	Vector3 trail_velocity[EXPLOSION_MAX_TRAILS] = {};
	Particle *trail_head[EXPLOSION_MAX_TRAILS] = {};
	uint32_t trail_head_generation[EXPLOSION_MAX_TRAILS] = {};
	uint8_t trail_active[EXPLOSION_MAX_TRAILS] = {};
	int trail_count = 0;
	ParticleEmitter *central[EXPLOSION_MAX_CENTRAL] = {};
	const ExplosionType *type = nullptr;
	Explosion *next = nullptr;
	Explosion *prev = nullptr;
};

extern ExplosionType explosion_types[EXPLOSION_MAX_TYPES];
extern int num_explosion_types;

// Start-up: reads "explosion.tbl" (fatal when missing), after "emitters.tbl".
void explosion_table_load();
// Reads the "#explosion types" section: a 13th type, a 7th central emitter or
// an emitter name missing from "emitters.tbl" stops the program.
void explosion_read_table(TableParser &tp);
// Level init: all records free.
void explosion_level_init();
// Level unload: deletes the central emitters of the live explosions, then
// frees every record.
void explosion_clear_all();
// Starts an explosion of the named type (flag 0x1: no trails); nothing for an
// unknown name or when 8 are live.
Explosion *explosion_create(const char *type_name, const Vector3 &pos, const Vector3 &dir, float size, Room *room,
			    uint32_t flags);
// Per frame: trails, central emitters, the end of each explosion.
void explosion_process_all();
int explosion_live_count();
