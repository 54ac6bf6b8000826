#include "gamesrc/weapon/fpgun.h"

void fpgun_table_load() {}
void fpgun_render_hands(Player *) {}
void fpgun_render_scope(Player *) {}
