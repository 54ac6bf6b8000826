#pragma once
// Debris: short-lived pieces that fly, bounce with material sounds, splash in
// liquid and fade out. A piece is one sub-object of a static mesh (broken
// clutter, a knocked-off helmet, a spent shell) or a piece of level geometry a
// carve cut loose. Records come from the "Debris pool" and sit on their own list.
#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"

struct SoundSet;

// Debris flags.
constexpr uint32_t DEBRIS_EXPLODE = 0x1;
constexpr uint32_t DEBRIS_HAS_BITMAP = 0x2;
constexpr uint32_t DEBRIS_SCATTER = 0x4;
constexpr uint32_t DEBRIS_ONE_SOUND = 0x8;
constexpr uint32_t DEBRIS_LIGHT_RECEIVER = 0x10;
constexpr uint32_t DEBRIS_OWNS_SOLID = 0x40000000;
constexpr uint32_t DEBRIS_SPAWNED_SET = 0x80000000;

// A debris object.
struct Debris : Object {
	// Links of the debris list.
	Debris *debris_next = nullptr;
	Debris *debris_prev = nullptr;
	// A piece of level geometry (null for mesh pieces).
	GSolid *solid = nullptr;
	// The mesh's sub-object (-1 for solids).
	int piece = -1;
	uint32_t debris_flags = 0;
	// The clip played when the life ends (with DEBRIS_EXPLODE); -1 none.
	int explosion = -1;
	Timestamp life_timer;
	int impact_count = 0;
	// The sound of the latest impact; -1 none.
	int bounce_sound = -1;
	const SoundSet *sound_set = nullptr;
};

// What a spawner asks of a new debris object.
struct DebrisCreateInfo {
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 velocity = {0, 0, 0};
	Vector3 spin = {0, 0, 0};
	// Milliseconds until the piece goes; negative: no timer.
	int life = 1000;
	int material = 0;
	// The clip played when the life ends (with DEBRIS_EXPLODE); -1 none.
	int explosion = -1;
	uint32_t debris_flags = 0;
	uint32_t obj_flags = 0;
	// Null: found from the position.
	Room *room = nullptr;
	const SoundSet *sound_set = nullptr;
};

// Start-up and level reset: an empty debris list.
void debris_init();
void debris_level_reset();

// A piece of the mesh file's sub-object (mass; radius -1: the piece's own)
// thrown from the parent (-1 none); null when no object can be made.
Debris *debris_create(int parent_handle, const char *mesh_file, float mass, const DebrisCreateInfo &info, int piece,
		      float radius);
// A piece of level geometry; it owns the solid with DEBRIS_OWNS_SOLID, and the
// solid is deleted when no object can be made (null).
Debris *debris_create_from_solid(int parent_handle, GSolid *solid, const DebrisCreateInfo &info);
// One piece per sub-object of the mesh, thrown outward from the source object
// (life in ms, speed, a sound set name or null).
void debris_spawn_set(Object *source, const char *mesh_file, int explosion, int life_ms, float speed,
		      const char *sound_set);

// Per-type hooks of the object system.
// Its own part of deletion: light receivers, an owned solid, the list.
void debris_delete(Debris *d);
// The life timer and the explosion at its end.
void debris_move(Debris *d);
// Draws it, fading over the last second.
void debris_render(Debris *d);
// Contact hook: a liquid contact splashes; always 2 (bounce), so it sinks.
int debris_on_collide(Debris *d);
// The post pass: out of the level, impact sounds.
void debris_frame(Debris *d);

int debris_count();
// The debris object of a handle, or null.
Debris *debris_from_handle(int handle);
// The splash clip for a piece of that physics radius.
const char *debris_splash_name(float radius);
