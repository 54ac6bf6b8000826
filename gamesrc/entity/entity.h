#pragma once
// Entities: classes from "entity.tbl", the entity record and its life. (Least
// form until entities land: no entity exists, so every test answers false; the
// records hold only what the record helpers read.)
#include <cstdint>

#include "gamesrc/gameplay/control_input.h"
#include "gamesrc/object/obj.h"

struct AiInfo;
struct ClimbRegion;
struct NavNode;
struct Player;

// "$Flags:" bits of an entity class, in the order of the table's name list.
enum EntityClassFlag : uint32_t {
	ECF_WALK = 1u << 0,
	ECF_FLY = 1u << 1,
	ECF_CLIMB = 1u << 2,
	ECF_HOLDS_WEAPONS = 1u << 3,
	ECF_SENTIENT = 1u << 4,
	ECF_ALT_FIRE = 1u << 5,
	ECF_WATER_ONLY = 1u << 6,
	ECF_LINKED_PRIMARIES = 1u << 7,
	ECF_SWIM = 1u << 8,
	ECF_APC = 1u << 9,
	ECF_SUB = 1u << 10,
	ECF_FIGHTER = 1u << 11,
	ECF_DRILLER = 1u << 12,
	ECF_TURRET = 1u << 13,
	ECF_MOUSELOOK = 1u << 14,
	ECF_CRUSHER = 1u << 15,
	ECF_MEDIC = 1u << 16,
	ECF_HUMANOID = 1u << 17,
	ECF_NO_COLLIDE = 1u << 18,
	ECF_COLLIDE_CORPSE = 1u << 19,
	ECF_IS_CAMERA = 1u << 20,
	ECF_CUSTOM_CORPSE = 1u << 21,
	ECF_JEEP = 1u << 22,
	ECF_AMBIENT = 1u << 23,
	ECF_ENVIROSUIT = 1u << 24,
	ECF_NANO_SHIELD = 1u << 25,
	ECF_SLIPPERY = 1u << 26,
	ECF_FIRE_OUTSIDE_RANGE = 1u << 27,
};

// "$Flags2:" bits.
enum EntityClassFlag2 : uint32_t {
	ECF2_COLLIDE_PLAYER = 1u << 0,
	ECF2_COLLIDE_ENTITY = 1u << 1,
	ECF2_MERC = 1u << 2,
	ECF2_MUTANT = 1u << 3,
	ECF2_IGNORE_FIRE = 1u << 4,
	ECF2_DROOLS_SLIME = 1u << 5,
	ECF2_LINKED_EYE = 1u << 6,
	ECF2_TANKBOT = 1u << 7,
};

// "$Use:" value of a turret; mesh kind of a character mesh.
constexpr int ENTITY_USE_TURRET = 4;
constexpr int MESH_KIND_CHARACTER = 2;

struct EntityClass {
	uint32_t flags = 0;
	uint32_t flags2 = 0;
	float max_vel = 0.0f;
	int use = 0;
	int mesh_kind = 0;
};

// Entity state flag: crouching.
constexpr uint32_t ESF_CROUCHING = 0x400;
// Entity flag: the entity finds no navigation nodes at level start.
constexpr uint32_t EF_NO_NAV_NODES = 0x4000;

struct Entity : Object {
	uint32_t state_flags = 0;
	uint32_t entity_flags = 0;
	EntityClass *info = nullptr;
	// What its controller asks of it this frame.
	ControlInput controls;
	// The player that controls it; null for the AI.
	Player *controller = nullptr;
	// Level time of its last move and last turn.
	float last_move_time = 0.0f;
	float last_turn_time = 0.0f;
	int current_weapon = -1;
	ClimbRegion *last_climb_region = nullptr;
	Vector3 eye_pos = {0, 0, 0};
	Matrix3 eye_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// Height of the entity (its radius is the object's).
	float height = 0.0f;
	AiInfo *ai = nullptr;
	// The object and event it is linked to: uids in the level file, handles once
	// the level starts (-1 none).
	int linked_object_uid = -1;
	int linked_event_uid = -1;
	int linked_object = -1;
	int linked_event = -1;
	NavNode *nav_node_a = nullptr;
	NavNode *nav_node_b = nullptr;
	// The riot shield clutter it carries (-1 none).
	int riot_shield_handle = -1;
	// Second entity flag word: bit 6 keeps it out of the physics, bit 31 keeps
	// it awake wherever it is.
	uint32_t entity_flags2 = 0;
	// Velocity added by push regions, and its top speed while falling.
	Vector3 push_vel = {0, 0, 0};
	float fall_max_speed = 0.0f;
};


// Reads "entity.tbl" and starts the entity system.
void entity_init();
void entity_level_reset();
// Empties the per-frame list of the entities that died this frame (at most 10).
void entity_frame_list_clear();
// Pages in the level's entity assets.
void entity_preload_level_assets();
// Finishes the entity after a level change.
void entity_post_level_load(Entity *entity);

// The entity of that handle, or null.
Entity *entity_from_handle(int handle);

// Move-mode and seat tests.
bool entity_is_climbing(const Entity *entity);
bool entity_is_run_or_climb(const Entity *entity);
bool entity_is_running(const Entity *entity);
bool entity_is_walking(const Entity *entity);
bool entity_is_falling(const Entity *entity);
bool entity_is_vehicle(const Entity *entity);
bool entity_is_on_ground_mode(const Entity *entity);
bool entity_is_flying(const Entity *entity);
bool entity_is_swimming(const Entity *entity);
// Its class has the "driller" flag.
bool entity_is_driller(const Entity *entity);
// It sits in a vehicle (its host object is a vehicle entity).
bool entity_in_vehicle(const Entity *entity);
// It sits in its vehicle's gunner seat.
bool entity_is_vehicle_gunner(const Entity *entity);

// Crouch; stand up when there is room (false when blocked).
void entity_crouch(Entity *entity);
bool entity_uncrouch(Entity *entity);
// Starts climbing the region.
void entity_grab_climb_region(Entity *entity, ClimbRegion *region);
// Ends climbing or swimming and restores the class's move mode.
void entity_restore_movemode(Entity *entity);
// Speed mode: 0 walk, 1 run, 2 fast.
void entity_set_move_speed(Entity *entity, int speed_mode);
// Picks that skin of the entity's class.
void entity_set_skin(Entity *entity, const char *skin_name);
// Plays a state animation, blending over blend_seconds.
void entity_play_state(Entity *entity, int state_anim, float blend_seconds);
// Recomputes the entity's eye position.
void entity_update_eye_position(Entity *entity);

// Stops that weapon's firing with its sounds and muzzle glare.
void entity_stop_firing(int entity_handle, int weapon_type);
// True while that weapon fires.
bool entity_weapon_is_firing(int entity_handle, int weapon_type);

// The entity dies (the local player's entity also starts the red flash and the
// death popup timers and turns the scope off).
void entity_die(Entity *entity);

// Its own part of deletion: releases what its record holds on the heap.
void entity_delete(Entity *entity);
// Its per-frame update in the object pass, and its move after the physics.
void entity_frame(Entity *entity);
void entity_move(Entity *entity);
// Draws it (the render list calls back through obj_render).
void entity_render(Entity *entity);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int entity_on_collide(Entity *entity);
void entity_start_falling(Entity *entity);
// Water handling after its room was found again.
void entity_check_water(Entity *entity);
// Carries entities standing on moving ground along.
void entity_ride_moving_ground();
// Releases its effect meshes (a persistent entity at level unload).
void entity_free_effect_meshes(Entity *entity);
// While its muzzle-flash timer runs: the glare type and the muzzle's pose.
bool entity_muzzle_flash(Entity *entity, int *glare_type, Vector3 *pos, Matrix3 *orient);
