#pragma once
// Burning entities. Eight burn records in a fixed table, kept in two rings
// (free and used). A burning entity carries flames on its legs, spine and head,
// takes fire damage every frame and sets entities within 2 units alight on a
// shared 225 ms tick; when it dies burning, its corpse takes the fire over,
// smoulders, goes dark and goes out.
#include <cstdint>

struct ParticleEmitter;

constexpr int FIRE_RECORDS = 8;
// The spread tick, and the reach of a spreading fire (squared).
constexpr int FIRE_SPREAD_MS = 225;
constexpr float FIRE_SPREAD_RANGE_SQ = 4.0f;
// A corpse's flames die at 12 s of burning; its glow is gone by 17 s.
constexpr float FIRE_CORPSE_FLAMES_SECONDS = 12.0f;
constexpr float FIRE_CORPSE_END_SECONDS = 17.0f;

// Emitter slots of a record: three flames (legs, spine, head) and the glow.
constexpr int FIRE_EMITTER_LEGS = 0;
constexpr int FIRE_EMITTER_SPINE = 1;
constexpr int FIRE_EMITTER_HEAD = 2;
constexpr int FIRE_EMITTER_GLOW = 3;

// The fire record of a burning entity (or the corpse it became).
struct BurnRecord {
	ParticleEmitter *emitters[4] = {};
	int host_handle = -1;
	int bone_legs_left = -1;
	int bone_legs_right = -1;
	int bone_spine = -1;
	int bone_head = -1;
	// The burning loop (-1 none) and the volume it plays at.
	int sound = -1;
	float intensity = 1.0f;
	uint8_t on_corpse = 0;
	// Seconds the corpse has burned (counts only on a corpse).
	float burn_time = 0.0f;
	// Whoever set the fire; kills by the fire are credited to it.
	int attacker_handle = -1;
	BurnRecord *next = nullptr;
	BurnRecord *prev = nullptr;
};

// Start-up: every record free, the "Burn Entity" sounds and the two
// "humanoid fire" emitter types looked up, the spread tick unset.
void fire_init();
// Both rings emptied, every record released and all eight back in the free
// ring in table order.
void fire_level_reset();
// The per-frame pass over the used ring: flames follow their bones, damage,
// spread, and the fade of a burning corpse.
void fire_frame();
// Sets the entity on fire (its burn link holds the record). Null when no
// record is free, the entity is missing, has no character mesh or lacks one
// of the four burn bones, its nano shield is up, or it is "renata". An entity
// that already burns keeps its record.
BurnRecord *fire_ignite(int entity_handle, int attacker_handle);
// Stops the emitters and the sound, clears the burn link of the entity or
// corpse that holds it; unless keep, back to the free ring.
void fire_release(BurnRecord *record, bool keep);
// Hands a dead entity's fire to its corpse; a missing corpse releases it.
void fire_move_to_corpse(BurnRecord *record, int corpse_handle);
// burn_time / 12 (1 at 12 s); 1 for null.
float fire_burn_fraction(const BurnRecord *record);
int fire_get_attacker(const BurnRecord *record);
// The debug view (spheres at the burn bones), drawn while fire_debug_display
// is on; a record whose host is gone is released.
extern bool fire_debug_display;
void fire_render();
// Records in the used ring (tests and the benchmark).
int fire_used_count();
