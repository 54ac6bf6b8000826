/*
 * Fills the fixed array of ammunition types from its table at start-up and finds a type by its
 * name. ammo_init zeroes the count, hands the opened table to ammo_table_load and registers
 * ammo_shutdown for program exit. The lookup returns an index into the array, so a type's number
 * is its place in the table.
 */
#include "gamesrc/weapon/ammo.h"

#include "gamesrc/hud/hud.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

AmmoType ammo_types[AMMO_TYPES_MAX];
int num_ammo_types = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/weapon/ammo";

void parse_type(TableParser &tp, AmmoType &a)
{
	parse_required_string(tp, "$Name:");
	parse_read_string(tp, &a.name, '"', '"');
	parse_required_string(tp, "$HUD Icon Filename:");
	parse_read_string(tp, &a.hud_icon_name, '"', '"');
	a.hud_icon = a.hud_icon_name.length() > 0 ? hud_load_bitmap_0(a.hud_icon_name.c_str()) : -1;
}

} // namespace

// Appends from num_ammo_types on without clearing it first, so a caller that reads a table again
// has to zero the count, as ammo_init does.
void ammo_table_load(TableParser &tp)
{
	parse_required_string(tp, "#Ammo");
	while (!parse_optional_string(tp, "#End")) {
		// The table has 32 slots: a 33rd entry stops the program rather
		// than write past them.
		if (num_ammo_types >= AMMO_TYPES_MAX)
			console_fatal_error(SOURCE, __LINE__, "Too many ammo types in ammo.tbl!");
		parse_type(tp, ammo_types[num_ammo_types]);
		num_ammo_types++;
	}
}

void ammo_shutdown()
{
	for (AmmoType &a : ammo_types) {
		a.name = "";
		a.hud_icon_name = "";
	}
	num_ammo_types = 0;
}

void ammo_init()
{
	num_ammo_types = 0;
	TableParser tp;
	if (parse_open(tp, "ammo.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open ammo.tbl");
	ammo_table_load(tp);
	plat_atexit(ammo_shutdown);
}

int ammo_type_by_name(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < num_ammo_types && i < AMMO_TYPES_MAX; i++)
		if (cstr_compare_nocase(ammo_types[i].name.c_str(), name) == 0)
			return i;
	return -1;
}
