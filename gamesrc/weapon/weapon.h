#pragma once
// Weapon types ("weapons.tbl") and weapon objects. (Least form until weapons
// land: no weapon type is known.)

struct Entity;
struct KMesh;
struct WeaponInfo;

constexpr int WEAPON_CYCLE_POSITIONS = 32;

// One position of the weapon cycle, by a player weapon's "$Cycle Position:".
struct WeaponCycleEntry {
	// The weapon type index, -1 when unused.
	int weapon_type = -1;
};
extern WeaponCycleEntry weapon_cycle_table[WEAPON_CYCLE_POSITIONS];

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
