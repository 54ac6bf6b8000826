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
