#pragma once
// Objects: creation, handles and uids, the per-frame object pass. (Least form
// until objects land: no object exists, so every look-up finds nothing; the
// object record holds only what the record helpers read and write.)
#include <cstdint>

#include "gamesrc/object/physics.h"
#include "ksdk/math/vector.h"

struct KMesh;
struct Room;

// Object types.
constexpr int OBJ_TYPE_ENTITY = 0;

// Object flag bits.
constexpr uint32_t OF_DELETE = 0x2;
constexpr uint32_t OF_NO_DAMAGE = 0x4;
constexpr uint32_t OF_FROM_PREVIOUS_LEVEL = 0x800;
constexpr uint32_t OF_HIDDEN = 0x4000;
constexpr uint32_t OF_MOVED = 0x2000000;
constexpr uint32_t OF_MOVED_2 = 0x4000000;

// The common base record at the start of every game thing.
struct Object {
	// The room that contains it (null when none) and the position at which
	// that was last found.
	Room *room = nullptr;
	Vector3 room_pos = {0, 0, 0};
	int uid = -1;
	int type = 0;
	int handle = -1;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// The position at the start of the current object pass.
	Vector3 last_pos = {0, 0, 0};
	float radius = 0.0f;
	uint32_t flags = 0;
	KMesh *mesh = nullptr;
	PhysicsInfo physics;
	// The object it is attached to (a vehicle for its rider); -1 when free.
	int host_handle = -1;
	// A level change carries the object's position relative to the level
	// transition point here.
	Vector3 transition_pos = {0, 0, 0};
};

// The uid of the local player's entity.
constexpr int OBJ_UID_LOCAL_PLAYER = -999;

// Handles: the low 16 bits index the slot table, the rest is a signature that
// makes a stale handle fail.
constexpr int OBJ_MAX_SLOTS = 1024;
extern Object *obj_slots[OBJ_MAX_SLOTS];

// Empties the object lists and the handle table; the handle signature counter
// starts again at 1.
void obj_system_init();
// Deletes every object in the handle table and marks the object system uninitialised.
void obj_system_shutdown();
// Deletes every object except those flagged to survive a level change; run-time
// uids count down from 2147483647 again.
void obj_delete_all_but_persistent();

// The per-frame object pass: each object's move, deletion of flagged objects,
// physics sub-steps and collisions, the per-type pass.
void obj_move_all();
// Clears every object's rendered-this-frame flags.
void obj_clear_render_flags();

// The object with that uid, or null.
Object *obj_find_by_uid(int uid);
// The next run-time uid: the counter's value, which then counts down by one.
int obj_next_uid();

// Deletes the object at the next object pass (sets OF_DELETE); it is not
// rendered meanwhile.
void obj_flag_for_deletion(Object *obj);
// Hide or show the object with everything attached.
void obj_hide(Object *obj);
void obj_unhide(Object *obj);
// True for the local player's entity or its vehicle.
bool obj_is_local_player_or_vehicle(const Object *obj);

// Place an object and find its room; an object left in no room has a null room.
// obj_set_room keeps the room and the position it was found at.
void obj_set_position(Object *obj, const Vector3 *pos);
void obj_set_room(Object *obj, Room *room);
void obj_update_room(Object *obj);
// Moves the object down onto the floor below it.
void obj_drop_to_floor(Object *obj);

// Damages every object within radius of centre; responsible is a handle or -1.
void obj_apply_radius_damage(const Vector3 *centre, float damage, float radius, int responsible, int damage_type);

// Static lighting of the clutter and item meshes at level start.
void obj_alloc_static_light_data();
void obj_light_static_meshes();
