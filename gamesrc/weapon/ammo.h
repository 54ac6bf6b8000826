#pragma once
// Ammunition types ("ammo.tbl"): the shared pools that weapons draw their
// rounds from, and their HUD icons.
#include "ksdk/os/kstring.h"

class TableParser;

constexpr int AMMO_TYPES_MAX = 32;

struct AmmoType {
	String name;
	String hud_icon_name;
	// The icon through the HUD's loader; -1 without a file name.
	int hud_icon = -1;
};
extern AmmoType ammo_types[AMMO_TYPES_MAX];
extern int num_ammo_types;

// Start-up: reads "ammo.tbl" (a missing table is fatal) and registers the
// shutdown that empties the names.
void ammo_init();
// The reader of an opened "ammo.tbl" (start-up and the fuzz target).
void ammo_table_load(TableParser &tp);
void ammo_shutdown();
// The first type of that name, case ignored; -1 when none.
int ammo_type_by_name(const char *name);
