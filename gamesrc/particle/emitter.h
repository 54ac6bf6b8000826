#pragma once
// Particle emitters ("emitters.tbl"). (Least form until effects land: there are
// no emitters.)
#include "ksdk/gr/grmode.h"
#include "ksdk/math/vector.h"

struct Room;
// A particle emitter; those attached to one object chain through next.
// (Least form: the chain.)
struct ParticleEmitter {
	ParticleEmitter *next = nullptr;
	Vector3 pos = {0, 0, 0};
	// The radius a particle is born with lies between these.
	float min_radius = 0.0f;
	float max_radius = 0.0f;
	Color color = Color(255, 255, 255, 255);
	bool on = false;
	// Its room and the direction its particles leave in.
	Room *room = nullptr;
	Vector3 dir = {0, 0, 1};
};

struct Room;
// An emitter of the type from the pool (host handle 0: none), in the room (or
// found from the position), turned on when asked; null when the pool is full.
// (Least form: the pool is always full.)
ParticleEmitter *emitter_create(int host_handle, int type, Room *room, const Vector3 *prev_pos, bool on);
// Turns it on; spawns one tick of particles now.
void emitter_turn_on(ParticleEmitter *emitter);
void emitter_spawn(ParticleEmitter *emitter);

// The emitter type of that name; -1 when none.
int emitter_type_by_name(const char *name);
// Reads "emitters.tbl" and builds the emitter pool.
void emitter_init();
// Whether the emitter's room was drawn this frame.
bool emitter_room_visible(const ParticleEmitter *emitter);
// One step of the emitter.
void emitter_update(ParticleEmitter *emitter);
// One step of every emitter without a host.
void emitter_process_all();
// Gives the emitter back.
void emitter_delete(ParticleEmitter *emitter);

struct Room;
struct Vector3;
// Adds the room's emitters to the level renderer's list (none exist yet).
void emitter_render_room(Room *room, bool camera_room);
