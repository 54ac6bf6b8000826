#pragma once
// Entities: classes from "entity.tbl", the entity record and its life. (Least
// form until entities land: no entity exists, so every test answers false.)

struct Entity;
struct ClimbRegion;

// Reads "entity.tbl" and starts the entity system.
void entity_init();
void entity_level_reset();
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
