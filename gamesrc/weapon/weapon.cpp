#include "gamesrc/weapon/weapon.h"

#include <strings.h>

WeaponInfo weapon_info[WEAPON_TYPES_MAX];
int num_weapon_types = 0;
int riot_shield_weapon_type = -1;
WeaponCycleEntry weapon_cycle_table[WEAPON_CYCLE_POSITIONS];

const char *weapon_cycle_name(int position)
{
	if (position < 0 || position >= WEAPON_CYCLE_POSITIONS)
		return nullptr;
	int type = weapon_cycle_table[position].weapon_type;
	if (type < 0 || type >= WEAPON_TYPES_MAX)
		return nullptr;
	return weapon_info[type].name.c_str();
}

void weapon_init() {}
void weapon_give_all(Entity *) {}

bool weapon_is_continuous(int, bool)
{
	return false;
}

void weapon_load_anim(KMesh *, int, const char *, int) {}
void weapon_page_in_player_weapons() {}
void weapon_update_stuck() {}

void weapon_delete(Weapon *) {}
void weapon_move(Weapon *) {}
void weapon_render(Weapon *) {}
int weapon_on_collide(Weapon *)
{
	return 0;
}
void weapon_process_effects() {}

int weapon_type_by_name(const char *name)
{
	if (!name || !*name)
		return -1;
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++)
		if (strcasecmp(weapon_info[i].name.c_str(), name) == 0)
			return i;
	return -1;
}
