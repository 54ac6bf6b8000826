#include "gamesrc/particle/emitter.h"

void emitter_init() {}

bool emitter_room_visible(const ParticleEmitter *)
{
	return false;
}

void emitter_update(ParticleEmitter *) {}
void emitter_process_all() {}
void emitter_delete(ParticleEmitter *) {}

int emitter_type_by_name(const char *)
{
	return -1;
}

void emitter_render_room(Room *, bool) {}

ParticleEmitter *emitter_create(int, int, Room *, const Vector3 *, bool)
{
	return nullptr;
}
void emitter_turn_on(ParticleEmitter *emitter)
{
	emitter->on = true;
}
void emitter_spawn(ParticleEmitter *) {}
