#pragma once
// Damage: the one entry point every kind of harm goes through, explosions, the
// damage types, life bonuses and what a terrain carve does to the objects
// around it. The rules that depend on the kind of game (team and self damage,
// spawn protection, power-ups, difficulty) live here; what a hit does to each
// kind of object belongs to that kind (entity_damage, the clutter and corpse
// damage).
#include "ksdk/math/vector.h"

struct Object;

// Damage types: the nine named ones, then two without a name.
constexpr int DAMAGE_TYPE_BASH = 0;
constexpr int DAMAGE_TYPE_BULLET = 1;
constexpr int DAMAGE_TYPE_ARMOR_PIERCING = 2;
constexpr int DAMAGE_TYPE_EXPLOSIVE = 3;
constexpr int DAMAGE_TYPE_FIRE = 4;
constexpr int DAMAGE_TYPE_ENERGY = 5;
constexpr int DAMAGE_TYPE_ELECTRICAL = 6;
constexpr int DAMAGE_TYPE_ACID = 7;
constexpr int DAMAGE_TYPE_SCALDING = 8;
// Crushing, falls and too-fast moves.
constexpr int DAMAGE_TYPE_IMPACT = 9;
// Rooms without air.
constexpr int DAMAGE_TYPE_SUFFOCATION = 10;
constexpr int DAMAGE_TYPE_SLOTS = 11;
// The names by index; the last two slots are empty.
extern const char *const damage_type_names[DAMAGE_TYPE_SLOTS];

// Difficulty factors by difficulty 0..3: damage to the player's side in single
// player, and damage done by anything but a player in multiplayer and split
// screen.
extern const float damage_factor_single_player[4];
extern const float damage_factor_multi_non_player[4];

// Netgame flags of falls and crushes on a server: full or half damage.
constexpr int NETGAME_FULL_FALL_DAMAGE = 0x100;
constexpr int NETGAME_HALF_FALL_DAMAGE = 0x80;

// Damage entry point: the damage an entity took (as entity_damage reports it);
// 0 for every other type and whenever the damage is refused. A victim whose
// handle resolved and whose amount is at least 0.001 is marked OF_DAMAGED
// either way. With ignore_rules none of the refusals or factors apply. The
// fourth word is not read; source_uid names the entity whose spreading fire
// did the damage (-1 none).
float obj_apply_damage(int victim, float amount, int responsible, int unused, int damage_type, const Vector3 *hit_pos,
		       int source_uid, bool ignore_rules);
// Damage types "bash" 0 .. "scalding" 8 by name (case ignored); -1 for any other.
int obj_damage_type_by_name(const char *name);

// An explosion: every candidate object in the blast box whose physics centre
// the centre can see takes amount x (1 - distance / radius); then the glass
// the blast touches shatters. Responsible is a handle or -1.
void obj_apply_radius_damage(const Vector3 *centre, float amount, float radius, int responsible, int damage_type);
// The explosion's effect on one object.
void obj_apply_radius_damage_one(Object *obj, const Vector3 *centre, float amount, float radius, int responsible,
				 int damage_type);

// life += amount, capped at the class life of an entity or a clutter.
void obj_add_life(Object *obj, float amount);

// What a terrain carve does to the objects around it: bodies in the carved
// boxes ({min, max} pairs of the pieces cut loose) wake, or with destroy the
// others there go; small clutter, items and corpses within radius of the
// centre go, and other bodies there wake.
void obj_react_to_crater(const Vector3 &centre, float radius, const Vector3 (*boxes)[2], int box_count, bool destroy);
