#pragma once
// Ammunition types ("ammo.tbl"). (Least form until weapons land.)

// Reads "ammo.tbl".
void ammo_init();
