/*
 * Gives each test a known starting point: a small foley table in a temporary directory, three
 * weapon types and a restarted object system. Class tables then go in through read, and
 * descriptions given as a vector are first written out as text, so both forms pass through the
 * same parser. The weapon, item and multiplayer state lives in program-wide globals, which is why
 * setup and teardown both reset it.
 */
#pragma once
// Entity tests: foley groups and weapon types the classes name, a table
// read from text, and a fresh object system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/game_reset.h"
#include "tests/support/test_support.h"

class EntityTest : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override
	{
		dir.write("foley.tbl", "#Entity Sounds\r\n"
				       "$Name: \"pain\"\r\n$Sound: \"pain.wav\" 1.0 1.0\r\n"
				       "$Name: \"step_rock\"\r\n$Material: \"rock\"\r\n$Sound: \"r.wav\" 1.0 1.0\r\n"
				       "$Name: \"step_metal\"\r\n$Material: \"metal\"\r\n$Sound: \"m.wav\" 1.0 1.0\r\n"
				       "$Name: \"step_water\"\r\n$Material: \"water\"\r\n$Sound: \"w.wav\" 1.0 1.0\r\n"
				       "#End\r\n");
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tbl", 0);
		test_reset_game_state();
		// Comes after the directory is mounted and ".tbl" is registered, since the table it reads
		// was written there.
		foley_read_tbl();
		num_weapon_types = 3;
		const char *names[] = {"Pistol", "Rifle", "Grenade"};
		const int clips[] = {12, 30, 1};
		for (int i = 0; i < 3; i++) {
			weapon_info[i].name = names[i];
			weapon_info[i].clip_size = clips[i];
			// Gives 100, 200 and 300 rounds; the ammo type is the weapon's own index, so no two
			// weapons share ammunition.
			weapon_info[i].max_ammo = 100 * (i + 1);
			weapon_info[i].ammo_type = i;
		}
		entity_shutdown();
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		multi_state = MultiState{};
		level_globals.solid = nullptr;
		player_local = nullptr;
		// A fixed seed makes random choices repeat from run to run.
		os_srand(7);
	}

	void TearDown() override
	{
		obj_system_shutdown();
		entity_shutdown();
		// Clears the whole array, because a test may have changed any entry.
		for (WeaponInfo &w : weapon_info)
			w = WeaponInfo{};
		num_weapon_types = 0;
		multi_state = MultiState{};
		foley_free_all();
		file_system_shutdown();
	}

	// Three item classes: "Clip" (12), "Pistol" (1) and "medical kit" (25).
	static void use_item_classes()
	{
		item_classes_clear();
		const char *names[] = {"Clip", "Pistol", "medical kit"};
		const int counts[] = {12, 1, 25};
		for (int i = 0; i < 3; i++) {
			item_classes[i].name = names[i];
			item_classes[i].count = counts[i];
		}
		num_item_classes = 3;
	}

	static void read(const std::string &text)
	{
		TableParser tp;
		parse_open_text(tp, text.c_str());
		entity_read_classes(tp);
	}
	static void read(const std::vector<entity_tbl::Class> &classes) { read(entity_tbl::write(classes)); }

	// Reading ends the program; the fatal text.
	static std::string read_fatal(const std::vector<entity_tbl::Class> &classes)
	{
		// Drops the classes of earlier reads, so the fatal text comes from this table.
		entity_shutdown();
		EXPECT_EXIT_CODE(read(classes), 1);
		return console_last_fatal_text() ? console_last_fatal_text() : "";
	}
};
