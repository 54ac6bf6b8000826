// The saved records of live weapons read back (weapon_restore_live): the
// input's first byte is the count byte, the rest the records. Whatever they
// hold, at most eight weapons come back, each of a type in the table, with
// finite values, and every saved uid resolves to a live object or to none.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/solid_builder.h"
#include "tests/support/weapon_save_writer.h"
#include "tests/support/weapons_tbl_writer.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	std::vector<uint8_t> r = weapon_save::write(weapon_save::Record()
							     .set("uid", {1000})
							     .set("parent uid", {-1})
							     .set("life x 8", {80})
							     .set("packed position", {20000, 30000, 30000})
							     .set("orientation", {0, 0, 0, 16383})
							     .set("host uid", {-1})
							     .set("type", {1})
							     .set("lifetime left", {2})
							     .set("stuck uid", {1000})
							     .set("stick orientation", {1, 0, 0, 0, 1, 0, 0, 0, 1})
							     .set("target uid", {-1})
							     .set("launch position", {1, 2, 3}));
	std::string one(r.begin(), r.end());
	return {{"one", std::string(1, '\1') + one}, {"three", std::string(1, '\3') + one + one + one}};
}

SolidBuilder *level;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	level = new SolidBuilder;
	level->add_box_room({0, 0, 0}, {20, 10, 10});
	level->finish();
	weapons_tbl::Weapon charge("charge");
	charge.set("$Flags:", "(\"remote_charge\")").set("$Sticky:", "true");
	TableParser tp;
	parse_open_text(tp, weapons_tbl::write({weapons_tbl::Weapon("bullet"), charge}).c_str());
	weapon_read_table(tp);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	obj_pairs_init();
	weapon_list_init();
	level_globals.solid = &level->solid;
	try {
		weapon_restore_live(data + 1, (int)(size - 1), data[0]);
		sr_resolve_uid_fixups();
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(weapon_count_live() <= WEAPON_SAVE_MAX);
	for (Weapon *w = weapon_first(); w; w = weapon_next(w)) {
		FUZZ_CHECK(w->info_index >= 0 && w->info_index < num_weapon_types);
		FUZZ_CHECK(std::isfinite(w->lifetime_left) && std::isfinite(w->pierce_power_left));
		FUZZ_CHECK(std::isfinite(w->pos.x) && std::isfinite(w->pos.y) && std::isfinite(w->pos.z));
		FUZZ_CHECK(w->stuck_handle == -1 || obj_from_handle(w->stuck_handle));
		FUZZ_CHECK(w->target_handle == -1 || obj_from_handle(w->target_handle));
	}
	level_globals.solid = nullptr;
	return 0;
}
