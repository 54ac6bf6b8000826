#pragma once
// Entity firing: the shot counter that paces tracers and the weapon mounts.
// (Least forms until entity firing and animation land: shots and the last hit
// reaction are kept per entity slot, the mount is the entity's eye, and the
// shot flash and the helmet do nothing.)
#include "ksdk/math/vector.h"

struct Entity;

// True when the entity's next shot is a tracer (false without an entity).
bool entity_shot_counter_expired(const Entity *entity);
// Counts one shot: after a tracer, frequency plain shots come before the next.
void entity_shot_counter_tick(const Entity *entity, int frequency);
// Where the named weapon leaves the entity's hand, in world axes.
Vector3 entity_get_weapon_mount(const Entity *entity, const char *weapon_name);

// The shot-flash timer of the entity's weapon (ms).
void entity_set_shot_flash(Entity *entity, int ms);
// The hit reaction the entity's animation plays next (6..15) and its animation
// code (24..27, -1 none).
void entity_set_hit_reaction(Entity *entity, int reaction, int anim_code);
// The hit reaction last set, -1 none.
int entity_hit_reaction(const Entity *entity);
// A hit knocks the entity's helmet off.
void entity_knock_off_helmet(Entity *entity);
