#pragma once
// The per-frame object pass (each object's own move, deferred deletion, the
// physics in sub-steps, the per-type work after the physics, attachments and
// rooms) and the render dispatch the level renderer calls room by room.
#include <cstdint>

#include "gamesrc/object/obj.h"

struct Room;

// The physics candidates of one pass: a fixed list, nothing allocates.
struct ObjPhysicsList {
	static constexpr int capacity = OBJ_MAX_SLOTS;
	Object *items[capacity];
	int count = 0;

	// Index of the new entry; -1 when full.
	int add(Object *obj) { return count < capacity ? (items[count] = obj, count++) : -1; }
	// Removes entry i keeping the order of the rest.
	void remove_at(int i)
	{
		for (int j = i + 1; j < count; j++)
			items[j - 1] = items[j];
		count--;
	}
};

// Most physics iterations of one pass; after MIN_FULL_ITERATIONS an object
// with less than a quarter second of its step left is committed where it is.
constexpr int OBJ_PHYSICS_MAX_ITERATIONS = 10;
constexpr int OBJ_PHYSICS_MIN_FULL_ITERATIONS = 4;
// Entities further than this (squared: 30 units) from every player sleep
// unless something keeps them awake.
constexpr float OBJ_AWAKE_DISTANCE_SQ = 900.0f;
// An entity faster than this after its step is crushed.
constexpr float OBJ_MAX_ENTITY_SPEED = 100.0f;

// The pass (see obj.h for obj_move_all and obj_clear_render_flags).
void obj_move_one(Object *obj);
void obj_apply_push_region(Object *obj);
bool obj_physics_needed(Object *obj);
// Sub-steps the candidates until each has used its step; with commit the
// results are placed, without (a re-simulation) they are only computed.
void obj_physics_iterate(ObjPhysicsList *list, bool commit);
void obj_post_move_all();

// Attachment: hosts are placed before what they carry. The offset and the
// orientation are kept in the host's own frame, so a rider turns with its host.
void obj_mark(Object *obj);
void obj_attach(Object *obj, Object *host);
void obj_attach_update(Object *obj, Object *host);

void obj_update_liquid_flag(Object *obj);
// The per-type contact hook the physics calls: 0 stop, 2 bounce, else go on.
int obj_on_collide(Object *obj);

// Collision tests of this pass (the frame-rate readout shows it).
extern int obj_collision_tests;

// Submits the room's objects to the render list in a fixed order: items,
// weapons, clutter, debris, corpses, mover brushes, glares, entities (each
// preceded by its muzzle flash).
void obj_render_room(Room *room, bool include_attached);
// Draws one object (the render list's callback).
void obj_render(Object *obj);
// The blob shadows of a room (the shadow module's hooks): its humanoid
// entities drawn this frame, then its humanoid corpses in view; and the mover
// brushes standing in it.
struct ShadowMover;
void obj_shadow_room_casters(Room *room);
int obj_shadow_room_movers(Room *room, ShadowMover *out, int max);

// The muzzle-flash ring: entries are reused after 16.
struct MuzzleFlash {
	int glare_type = -1;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	uint8_t flags = 0;
};
constexpr int OBJ_MUZZLE_FLASHES = 16;
MuzzleFlash *obj_muzzle_flash_queue(int glare_type, const Vector3 *pos, const Matrix3 *orient, uint8_t flags);

// Test seam: when set, each step of the pass and of the render dispatch is
// reported by name with its object (null for steps of the whole pass) before
// it runs. Null: nothing is reported.
using ObjTrace = void (*)(const char *step, Object *obj);
void obj_set_trace(ObjTrace trace);
