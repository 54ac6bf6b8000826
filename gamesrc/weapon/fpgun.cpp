#include "gamesrc/weapon/fpgun.h"

void fpgun_table_load() {}
void fpgun_render_hands(Player *) {}
void fpgun_render_scope(Player *) {}

bool fpgun_get_muzzle(Player *, Vector3 *)
{
	return false;
}

bool fpgun_in_state(const Player *, int)
{
	return false;
}
