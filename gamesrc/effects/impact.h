#pragma once
// Surface impact effects: a lasting particle emitter with a looping sound left
// where a shot broke a pipe. The level keeps at most four; a fifth pushes out
// the oldest.
#include "ksdk/math/vector.h"

struct ParticleEmitter;
struct Room;

constexpr int IMPACT_FX_MAX = 4;

struct ImpactFx {
	// Null when the emitter pool had none to give.
	ParticleEmitter *emitter = nullptr;
	int sound = -1;
	Vector3 pos = {0, 0, 0};
	ImpactFx *next = nullptr;
	ImpactFx *prev = nullptr;
	Room *room = nullptr;
};

// A circular list with a sentinel that has neither emitter nor sound.
struct ImpactFxList {
	ImpactFx sentinel;
	int count = 0;
};

void impact_fx_list_init(ImpactFxList *list);
// Frees every node (their particles live on, their sounds stop).
void impact_fx_list_clear(ImpactFxList *list);
// A new effect at the position: emitter type and foley group by name. False
// when the emitter type is unknown (nothing changes) or the emitter pool is
// full (then the node stays without an emitter); with four effects already
// the oldest goes first.
bool impact_fx_add(ImpactFxList *list, Room *room, const Vector3 &pos, const Vector3 &dir, const char *emitter_type,
		   const char *foley_group);
// Per frame: sounds follow their nodes; emitters in rooms drawn last frame run.
void impact_fx_update(ImpactFxList *list);
bool impact_fx_room_visible(const ImpactFx *node);

// The level's list.
extern ImpactFxList level_impact_fx;
void impact_fx_update();
// Clears the level's impact effect list.
void impact_fx_clear_all();
