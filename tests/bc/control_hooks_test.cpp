#include <gtest/gtest.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/input/controls.h"

namespace {

// The game tells the bindings its player weapons: one control for each filled
// weapon cycle position, up to the first empty one, named after the weapon type.
TEST(ControlHooks, PlayerWeaponsBecomeControls)
{
	game_wire_engine_hooks();
	weapon_info[7].name = "Crowbar";
	weapon_info[2].name = "Pistol";
	weapon_info[9].name = "Unreached";
	weapon_cycle_table[0].weapon_type = 7;
	weapon_cycle_table[1].weapon_type = 2;
	weapon_cycle_table[3].weapon_type = 9;
	ControlBindings b;
	control_set_defaults(&b);
	EXPECT_EQ(control_count(&b), CONTROL_DEFAULT_COUNT + 2);
	EXPECT_STREQ(b.controls[CONTROL_FIRST_WEAPON].name.c_str(), "Crowbar");
	EXPECT_STREQ(b.controls[CONTROL_FIRST_WEAPON + 1].name.c_str(), "Pistol");
	// Until the localised strings are read the English names stand.
	EXPECT_STREQ(b.controls[CONTROL_JUMP].name.c_str(), "Jump");
	EXPECT_EQ(weapon_cycle_name(-1), nullptr);
	EXPECT_EQ(weapon_cycle_name(WEAPON_CYCLE_POSITIONS), nullptr);

	for (WeaponCycleEntry &e : weapon_cycle_table)
		e = WeaponCycleEntry{};
	for (WeaponInfo &w : weapon_info)
		w = WeaponInfo{};
	control_set_game_hooks(nullptr);
}

} // namespace
