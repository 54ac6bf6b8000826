#include "gamesrc/weapon/ammo.h"

void ammo_init() {}
