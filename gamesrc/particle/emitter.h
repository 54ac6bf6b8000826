#pragma once
// Particle emitters ("emitters.tbl"). (Least form until effects land: there are
// no emitters.)

// A particle emitter; those attached to one object chain through next.
// (Least form: the chain.)
struct ParticleEmitter {
	ParticleEmitter *next = nullptr;
};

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
// Adds the room's emitters to the level renderer's list (none exist yet).
void emitter_render_room(Room *room, bool camera_room);
