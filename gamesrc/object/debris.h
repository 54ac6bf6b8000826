#pragma once
// Debris objects. (Least form until objects land: there is no debris.)

#include "gamesrc/object/obj.h"

// Empties the debris list.
void debris_init();
void debris_level_reset();

// A debris object, from the "Debris pool". (Least form: the common part.)
struct Debris : Object {
	// A piece of level geometry (null for mesh pieces).
	GSolid *solid = nullptr;
};

// Its own part of deletion: releases what its record holds on the heap.
void debris_delete(Debris *d);
// Its own move in the object pass.
void debris_move(Debris *d);
// Draws it (the render list calls back through obj_render).
void debris_render(Debris *d);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int debris_on_collide(Debris *d);
// Its frame work in the object pass.
void debris_frame(Debris *d);

struct SoundSet;
// What a spawner asks of a new debris object.
struct DebrisCreateInfo {
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 velocity = {0, 0, 0};
	Vector3 spin = {0, 0, 0};
	// Milliseconds until the piece goes; negative: no timer.
	int life = 1000;
	int material = 0;
	// The clip played when the life ends (with debris flag 0x1); -1 none.
	int explosion = -1;
	uint32_t debris_flags = 0;
	uint32_t obj_flags = 0;
	Room *room = nullptr;
	const SoundSet *sound_set = nullptr;
};
// Debris flags.
constexpr uint32_t DEBRIS_LIGHT_RECEIVER = 0x10;
constexpr uint32_t DEBRIS_OWNS_SOLID = 0x40000000;
// A debris object made from a detached piece of level (parent -1 for none); it
// owns the solid from then on, and the solid is freed when no object can be
// made (null). (Least form: the pool is always full.)
Debris *debris_create_from_solid(int parent_handle, GSolid *solid, const DebrisCreateInfo &info);
// A debris object of the mesh file's piece (mass, radius; -1: the piece's
// own) thrown from the parent (-1 none). (Least form until debris lands:
// reported through gameplay_trace with the mesh name; null.)
Debris *debris_create(int parent_handle, const char *mesh_file, float mass, const DebrisCreateInfo &info, int piece,
		      float radius);
// Throws one debris piece per sub-object of the mesh file from the source
// object (life in ms, speed, a sound set name or null). (Least form until
// debris lands: reported through gameplay_trace with the mesh name.)
void debris_spawn_set(Object *source, const char *mesh_file, int explosion, int life_ms, float speed,
		      const char *sound_set);
