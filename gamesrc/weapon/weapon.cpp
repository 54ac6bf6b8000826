#include "gamesrc/weapon/weapon.h"

WeaponCycleEntry weapon_cycle_table[WEAPON_CYCLE_POSITIONS];

void weapon_init() {}
void weapon_give_all(Entity *) {}

bool weapon_is_continuous(int, bool)
{
	return false;
}

void weapon_load_anim(KMesh *, int, const char *, int) {}
void weapon_page_in_player_weapons() {}
void weapon_update_stuck() {}
