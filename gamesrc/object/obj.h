#pragma once
// Objects: the common record at the start of every game thing, handles and
// uids, creation and deletion, and the lookups by handle, uid and name. The
// per-frame pass and render dispatch are in obj_move, the pools of the kinds
// that come and go most often in obj_pool.
#include <cstdint>

#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/physics.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

class TableParser;
struct GSolid;
struct KMesh;
struct NetHistory;
struct Player;
struct ParticleEmitter;
struct Room;

// Object types (the type word holds no name).
constexpr int OBJ_TYPE_ENTITY = 0;
constexpr int OBJ_TYPE_ITEM = 1;
constexpr int OBJ_TYPE_WEAPON = 2;
constexpr int OBJ_TYPE_DEBRIS = 3;
constexpr int OBJ_TYPE_CLUTTER = 4;
constexpr int OBJ_TYPE_TRIGGER = 5;
constexpr int OBJ_TYPE_EVENT = 6;
constexpr int OBJ_TYPE_CORPSE = 7;
constexpr int OBJ_TYPE_MOVER = 8;
constexpr int OBJ_TYPE_MOVER_BRUSH = 9;
constexpr int OBJ_TYPE_GLARE = 10;
constexpr int OBJ_NUM_TYPES = 11;

// Object flag bits. Saved games store the flag word whole, so each value is
// part of the save format.
constexpr uint32_t OF_NO_ROOM_RENDER = 0x00000001;
constexpr uint32_t OF_DELETE = 0x00000002;
constexpr uint32_t OF_INVULNERABLE = 0x00000004;
constexpr uint32_t OF_PLAYER = 0x00000008;
constexpr uint32_t OF_RENDERED = 0x00000010;
constexpr uint32_t OF_SERVER_KILLED = 0x00000040;
constexpr uint32_t OF_FREE_ORIENT = 0x00000100;
constexpr uint32_t OF_BIT9 = 0x00000200;
constexpr uint32_t OF_MESH_NOT_OWNED = 0x00000400;
constexpr uint32_t OF_PERSISTENT = 0x00000800;
constexpr uint32_t OF_COLLECTABLE = 0x00001000;
constexpr uint32_t OF_BIT13 = 0x00002000;
constexpr uint32_t OF_HIDDEN = 0x00004000;
constexpr uint32_t OF_PAIRS_DEFERRED = 0x00008000;
constexpr uint32_t OF_NO_OBJECT_COLLIDE = 0x00010000;
constexpr uint32_t OF_NO_PLAYER_COLLIDE = 0x00020000;
constexpr uint32_t OF_WEAPONS_ONLY = 0x00040000;
constexpr uint32_t OF_IN_LIQUID = 0x00080000;
constexpr uint32_t OF_ALPHA = 0x00100000;
constexpr uint32_t OF_DAMAGED = 0x00200000;
constexpr uint32_t OF_PHYSICS = 0x00400000;
constexpr uint32_t OF_SKIP_PHYSICS = 0x00800000;
constexpr uint32_t OF_MARKED = 0x01000000;
constexpr uint32_t OF_NEW = 0x02000000;
constexpr uint32_t OF_MOVED = 0x04000000;
constexpr uint32_t OF_PHYSICS_AWAKE_SAVED = 0x08000000;
constexpr uint32_t OF_KEEP_ROOM = 0x10000000;
constexpr uint32_t OF_NO_SAVE = 0x20000000;
// The values saved games hold.
static_assert(OF_NO_ROOM_RENDER == 1u << 0 && OF_DELETE == 1u << 1 && OF_INVULNERABLE == 1u << 2);
static_assert(OF_PLAYER == 1u << 3 && OF_RENDERED == 1u << 4 && OF_SERVER_KILLED == 1u << 6);
static_assert(OF_FREE_ORIENT == 1u << 8 && OF_BIT9 == 1u << 9 && OF_MESH_NOT_OWNED == 1u << 10);
static_assert(OF_PERSISTENT == 1u << 11 && OF_COLLECTABLE == 1u << 12 && OF_BIT13 == 1u << 13);
static_assert(OF_HIDDEN == 1u << 14 && OF_PAIRS_DEFERRED == 1u << 15 && OF_NO_OBJECT_COLLIDE == 1u << 16);
static_assert(OF_NO_PLAYER_COLLIDE == 1u << 17 && OF_WEAPONS_ONLY == 1u << 18 && OF_IN_LIQUID == 1u << 19);
static_assert(OF_ALPHA == 1u << 20 && OF_DAMAGED == 1u << 21 && OF_PHYSICS == 1u << 22);
static_assert(OF_SKIP_PHYSICS == 1u << 23 && OF_MARKED == 1u << 24 && OF_NEW == 1u << 25);
static_assert(OF_MOVED == 1u << 26 && OF_PHYSICS_AWAKE_SAVED == 1u << 27 && OF_KEEP_ROOM == 1u << 28);
static_assert(OF_NO_SAVE == 1u << 29);

// The common base record at the start of every game thing. Records of the
// pooled kinds are built once and reused: whatever a kind's delete leaves in
// them is what its next creator finds.
struct Object {
	// The room that contains it (null when none) and the position at which
	// that was last found. A free pool record threads its free list through
	// this first word.
	Room *room = nullptr;
	Vector3 room_pos = {0, 0, 0};
	// Links of the all-objects list.
	Object *next = nullptr;
	Object *prev = nullptr;
	// Script name: empty after creation, set by the level loader.
	String name;
	int uid = -1;
	uint32_t type = 0;
	uint8_t team = 0;
	int handle = -1;
	// The object that made it (the shooter of a projectile); -1 none.
	int parent_handle = -1;
	float life = 100.0f;
	float armor = 0.0f;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// The position at the start of the current object pass.
	Vector3 last_pos = {0, 0, 0};
	float radius = 0.0f;
	uint32_t flags = 0;
	KMesh *mesh = nullptr;
	PhysicsInfo physics;
	// Attitude class 0..3 in the AI's attitude matrix (1 is hostile to no one).
	int friendliness = 1;
	int material = 0;
	// The object it is attached to (a vehicle for its rider); -1 when free.
	int host_handle = -1;
	// The prop point of the host's mesh it hangs on; -1 when attached by offset.
	int host_prop = -1;
	// Offset and orientation in the host's own frame (see obj_attach).
	Vector3 attach_pos = {0, 0, 0};
	Matrix3 attach_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// Pose at creation (movers move their members relative to it).
	Vector3 create_pos = {0, 0, 0};
	Matrix3 create_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// First particle emitter attached to it; the emitters chain on.
	ParticleEmitter *emitters = nullptr;
	// Root bone of a character mesh; -1 otherwise.
	int root_bone = -1;
	// Multiplayer: network id of the player credited with its death; 255 none.
	uint8_t killer_id = 255;
	NetHistory *net_history = nullptr;
	// Multiplayer client: the handle the server knows this object by; -1 none.
	int server_handle = -1;
	// Its part of the static mesh lighting block; null when none.
	void *static_light = nullptr;
	// A level change carries the object's position relative to the level
	// transition point here.
	Vector3 transition_pos = {0, 0, 0};

	// Sets only the room (obj_set_room also notes the position).
	void set_room(Room *r) { room = r; }
};

// The uid of the local player's entity; -1 means no uid.
constexpr int OBJ_UID_LOCAL_PLAYER = -999;
constexpr int OBJ_FIRST_RUNTIME_UID = 2147483647;

// Handles: slot + signature * 65536. The slot indexes the handle table; the
// signature (1..29998, one counter for all creations) makes a stale handle fail.
constexpr int OBJ_MAX_SLOTS = 1024;
constexpr int OBJ_MAX_SIGNATURE = 29998;
extern Object *obj_slots[OBJ_MAX_SLOTS];

// Mesh kinds of ObjCreateInfo and the tables.
constexpr int OBJ_MESH_STATIC = 1;
constexpr int OBJ_MESH_CHARACTER = 2;
constexpr int OBJ_MESH_EFFECT = 3;

// The description a typed creator fills (zeroed whole first) for obj_create.
struct ObjCreateInfo {
	// Mesh file name; null: no mesh.
	const char *mesh_name = nullptr;
	int mesh_kind = 0;
	// A mover brush's solid (mass and inertia come from it); null otherwise.
	GSolid *solid = nullptr;
	float drag = 0.0f;
	int material = 0;
	// 0 or less: the physics computes it.
	float mass = 0.0f;
	Matrix3 inertia = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 velocity = {0, 0, 0};
	Vector3 rot_velocity = {0, 0, 0};
	// Physics radius; below 0: the object's own radius.
	float radius = 0.0f;
	// Empty: made from the mesh's prop points, or by the physics.
	Array<CollisionSphere> spheres;
	uint32_t physics_flags = 0;
};

// Start-up: empty lists, every slot free in slot order, signature 1 (a second
// call does nothing).
void obj_system_init();
// Deletes every object in the handle table and marks the object system uninitialised.
void obj_system_shutdown();
// Level reset: deletes every object without OF_PERSISTENT, slot 0 upward; the
// peak count restarts and run-time uids count down from 2147483647 again.
void obj_delete_all_but_persistent();
// Level unload: deletes every object except the persistent ones and those
// already marked for deletion, which lose their meshes; in the leave-for-menu
// state every object goes.
void obj_level_unload();

// Creates an object of the type (event_type only for events, else -1) under a
// fresh handle and uid; null when it has no room and needs one, when every slot
// is taken, when its pool is full, or when its mesh does not load.
Object *obj_create(int type, int event_type, int parent_handle, ObjCreateInfo *info, uint32_t flags, Room *room);
// The record for a new object of the type, counted and appended to the
// all-objects list; null when refused.
Object *obj_alloc(int type, int event_type);
// Gives back the record in the slot and frees the slot (its node goes to the
// end of the free-slot list).
void obj_free(int slot);
// Deletes at once (the object pass calls it for objects marked for deletion).
void obj_delete(Object *obj);

// Loads the mesh of the kind for the object and sizes it from the mesh; null
// when it does not load.
KMesh *obj_load_mesh(Object *obj, const char *filename, int kind);
// Releases the object's mesh unless it belongs to someone else.
void obj_release_mesh(Object *obj);
// "static" 1, "character" 2, "anim" 3 (case ignored), anything else 0.
int obj_mesh_kind_by_name(const char *word);

// obj_react_to_crater (what a carve does to the objects around it) is with the
// damage in obj_damage.h.

// Lookups. obj_from_handle is in obj_helpers.h.
// -1: null; -999: the first unmarked object with that uid; any other uid: the
// first object with it, marked or not.
Object *obj_find_by_uid(int uid);
// The uid of the handle's object; -1 for a null or stale handle.
int obj_handle_to_uid(int handle);
// The next run-time uid: the counter's value, which then counts down by one.
int obj_next_uid();
// Whether this machine's run-time counter handed out the uid (since the level
// start); such uids differ between the machines of a multiplayer game, while
// those a level file gives are the same on each.
bool obj_uid_is_runtime(int uid);
// The first object whose name matches (case ignored), or null.
Object *obj_find_by_name(const char *name);
// Handle of the object; -1 for null.
int obj_get_handle(const Object *obj);

// The all-objects list: first object, or null when empty; the object after obj,
// or null at the end.
Object *obj_first();
Object *obj_next(const Object *obj);
// Live objects and their peak since the last level reset.
int obj_live_count();
// Live objects of one type (0 for a type outside the table).
int obj_type_count(int type);
int obj_peak_count();
// The handle signature the next creation gets.
int obj_current_signature();
// Free-slot list in order (for checks): fills up to max slots, returns the count.
int obj_free_slot_order(int *out, int max);

// Type and player tests (false for null).
bool obj_is_entity(const Object *obj);
bool obj_is_player(const Object *obj);
bool obj_handle_is_player(int handle);
bool obj_is_local_player_entity(const Object *obj);
// True for a local player's entity or for the object that carries one.
bool obj_is_local_player_or_vehicle(const Object *obj);
// The local player (of a split-screen game, either one) whose entity is the
// object or rides it; null when none.
Player *obj_get_local_player(const Object *obj);
// True when OF_PLAYER is set or any player's entity rides the object.
bool obj_is_player_or_vehicle(const Object *obj);
bool obj_physics_active(const Object *obj);
// How the use key acts on it: an entity's or clutter's class "$Use:" type, 8
// for a weapon, 7 for a trigger, otherwise 0.
int obj_get_use_type(const Object *obj);
// Sets its attitude class; an entity's AI also forgets its target.
void obj_set_friendliness(Object *obj, int friendliness);
// "name (uid)" into out.
void obj_debug_name(const Object *obj, String *out);
// Clears flag bits; tests flag 0x80.
void obj_clear_flags(Object *obj, uint32_t bits);
bool obj_flag_0x80(const Object *obj);

// Deletes the object at the next object pass (sets OF_DELETE); it is not
// rendered meanwhile. Returns it (null gives null).
Object *obj_flag_for_deletion(Object *obj);
// Hide or show the object with everything attached: an entity's emitters,
// glares, ambient sound and carried clutter go with it; a hidden entity stops
// firing and its burning is put out; a shown one restarts its idle timer. An
// effect mesh shown plays its first animation at full weight, and an object
// created hidden makes its collision pairs when it is first shown.
void obj_hide(Object *obj);
void obj_unhide(Object *obj);
// Detaches it from its host.
void obj_detach(Object *obj);
// Moves the object to the slot of another handle; false when that slot holds
// another object.
bool obj_set_handle(Object *obj, int handle);

// Place an object and find its room; an object left in no room has a null room.
// obj_set_room keeps the room and the position it was found at.
void obj_set_position(Object *obj, const Vector3 *pos);
void obj_set_room(Object *obj, Room *room);
void obj_update_room(Object *obj);
// Places the object on the floor found within 2 units below it (0.05 above
// the contact); false, and the object left where it is, when there is none.
bool obj_drop_to_floor(Object *obj);

// Use types by "$Use:" name.
constexpr int USE_TYPE_VEHICLE = 1;
constexpr int USE_TYPE_TURRET = 4;
// The optional "$Use:" key: a known name sets the use type and requires
// "+radius:"; another name sets 0. Without the key nothing is written.
void obj_parse_use(TableParser &tp, int *use_type, float *use_radius);
// The object the use key would act on for the entity looking through its eye
// (null when none): characters that answer by distance alone, then use points
// of entities, marked switches, bodies, use-key triggers, remote charges at
// rest and sounding props, the lowest distance / facing winning. use_point
// gets the seat point of an entity found by one, -1 for a character that
// answers; it is left alone otherwise.
struct Entity;
Object *obj_find_usable(Entity *user, int *use_point);
// A sound at the object: 2D at the volume and pan for the local player's own
// entity seen from its eyes, else 3D at pos (volume 1). The sound handle, -1
// for no sound.
int obj_play_sound(Object *obj, const Vector3 &pos, int sound, float volume, float pan);
// The same with one of the count sounds (a random one when there are two or
// more); the sound chosen, -1 for none.
int obj_play_random_sound(Object *obj, const Vector3 &pos, const int *sounds, int count, float volume, float pan);
// An entity's eye, any other object's position; false only for null.
bool obj_get_view_pos(const Object *obj, Vector3 *out);
// The root bone carried into the world (true), or the object's position
// (false) when it has none.
bool obj_get_root_bone_pos(Object *obj, Vector3 *out);

// Static lighting of the clutter and item meshes at level start: one block
// sliced among them, then each lit from its room (a failed lighting leaves
// the object without a slice).
void obj_alloc_static_light_data();
void obj_light_static_meshes();

// The per-frame pass lives in obj_move; these two are its entry points that
// the game frame calls.
void obj_move_all();
void obj_clear_render_flags();
// Frees the objects' static lighting block.
void obj_free_static_light_data();
