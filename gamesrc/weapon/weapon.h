#pragma once
// Weapon types ("weapons.tbl") and weapon objects. (Least form until weapons
// land: no weapon type is known.)

#include <cstdint>

#include "gamesrc/object/obj.h"
#include "ksdk/os/kstring.h"

struct Entity;
struct KMesh;

constexpr int WEAPON_TYPES_MAX = 64;
constexpr int WEAPON_CYCLE_POSITIONS = 32;

// "$Flags:" bits.
constexpr uint32_t WEAPON_FLAG_MELEE = 0x20;
constexpr uint32_t WEAPON_FLAG_REMOTE_CHARGE = 0x40;
// The weapons a player may carry.
constexpr uint32_t WEAPON_FLAG_PLAYER_WEP = 0x80;
// "$Flags2:" bit of shots that fly straight: their object pairs are dropped
// once they can no longer reach the other object.
constexpr uint32_t WEAPON_FLAG2_UNDEVIATING = 0x20;
constexpr int WEAPON_IMPACT_KCLIPS_MAX = 3;

// One weapon type.
struct WeaponInfo {
	// The weapon's name; a player weapon's control carries it.
	String name;
	uint32_t flags = 0;
	uint32_t flags2 = 0;
	// The active "$Velocity:" (single-player or multiplayer value).
	float velocity = 0.0f;
	// "$3rd Person K3D:" and its mesh, made at the end of start-up.
	String mesh_3p_name;
	KMesh *mesh_3p = nullptr;
	// "$1st Person Mesh:" and, for a type without player_wep, its character
	// mesh with the weapon's animations, made at the end of start-up.
	String fpgun_mesh_name;
	KMesh *fpgun_mesh = nullptr;
	// "+Tracer Effect:" and its effect mesh.
	String tracer_effect_name;
	KMesh *tracer_effect_mesh = nullptr;
	// The "+K3D:" meshes of "$Shells Ejected:" and "$Clips Ejected:".
	String shell_mesh_name;
	String clip_mesh_name;
	// "$Impact Kclips:" kclip types.
	int num_impact_kclips = 0;
	int impact_kclips[WEAPON_IMPACT_KCLIPS_MAX] = {-1, -1, -1};
	// Rounds a clip holds, the most its ammunition pool holds, and that
	// ammunition type (-1 none).
	int clip_size = 0;
	int max_ammo = 0;
	int ammo_type = -1;
};
extern WeaponInfo weapon_info[WEAPON_TYPES_MAX];
// Weapon types read from the table.
extern int num_weapon_types;
// The type named "riot shield" (-1 when the table has none).
extern int riot_shield_weapon_type;

// One position of the weapon cycle, by a player weapon's "$Cycle Position:".
struct WeaponCycleEntry {
	// The weapon type index, -1 when unused.
	int weapon_type = -1;
};
extern WeaponCycleEntry weapon_cycle_table[WEAPON_CYCLE_POSITIONS];
// The name of the player weapon at a cycle position; null when the position is
// unused (or outside the table).
const char *weapon_cycle_name(int position);

// The weapon type of that name (case ignored) among those read; -1 when none.
int weapon_type_by_name(const char *name);
// Clears the 64 weapon types and reads "weapons.tbl".
void weapon_init();
// Gives every weapon flagged "player_wep" with full ammunition to the entity
// (null: the local player's entity).
void weapon_give_all(Entity *entity);
// True for continuous primary or alternate fire.
bool weapon_is_continuous(int weapon_type, bool alternate);
// Loads that weapon animation for a character mesh (state flag 1 looping state,
// 0 one-shot action).
void weapon_load_anim(KMesh *mesh, int weapon_type, const char *anim_name, int state_flag);
void weapon_page_in_player_weapons();
void weapon_update_stuck();

// A weapon object (projectile), from the "Weapon pool". (Least form: the common part.)
struct Weapon : Object {
	// Its weapon type (null and -1 until set).
	WeaponInfo *info = nullptr;
	int info_index = -1;
};

// Its own part of deletion: releases what its record holds on the heap.
void weapon_delete(Weapon *w);
// Its own move in the object pass.
void weapon_move(Weapon *w);
// Draws it (the render list calls back through obj_render).
void weapon_render(Weapon *w);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int weapon_on_collide(Weapon *w);
// Lights, thrust and bubbles of the live projectiles, after the physics.
void weapon_process_effects();
