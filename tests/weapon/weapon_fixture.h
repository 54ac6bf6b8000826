#pragma once
// Weapon tests: the foley groups and ammunition types the weapon types name,
// tables read from text, and a clean weapon table afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "ksdk/sound/sound.h"
#include "tests/support/test_support.h"
#include "tests/support/weapons_tbl_writer.h"

class WeaponTableTest : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override
	{
		dir.write("foley.tbl", "#Entity Sounds\r\n"
				       "$Name: \"shot\"\r\n$Sound: \"shot.wav\" 1.0 1.0\r\n"
				       "$Name: \"hit_metal\"\r\n$Material: \"metal\"\r\n$Sound: \"m.wav\" 1.0 1.0\r\n"
				       "$Name: \"hit_wet\"\r\n$Sound: \"w.wav\" 1.0 1.0\r\n"
				       "#End\r\n");
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tbl", 0);
		// The sound table empty, as the program starts it: the sound numbers
		// a test reads are those its own tables registered.
		snd_lib_unregister_all();
		foley_read_tbl();
		clear();
		read_ammo(ammo_tbl::write({{"bullets", ""}, {"rockets", ""}}));
	}

	void TearDown() override
	{
		clear();
		game_set_difficulty(1);
		foley_free_all();
		file_system_shutdown();
	}

	static void clear()
	{
		weapon_shutdown();
		for (WeaponInfo &w : weapon_info)
			w = WeaponInfo{};
		num_weapon_types = 0;
		num_primary_weapon_types = 0;
		ammo_shutdown();
	}

	// The ammunition and weapon tables of the demo data's pack, copied into the
	// game folder and read as start-up reads them.
	static void read_demo_tables(TempDir &game)
	{
		clear();
		file_system_shutdown();
		std::filesystem::copy_file(std::string(BC_BINARY_DIR) + "/tables.kpp", game.file("tables.kpp"));
		file_system_init(game.path().c_str(), true);
		file_register_path_type("", ".kpp .tbl", 1);
		// The sound groups first, as start-up reads them: weapons name them.
		foley_read_tbl();
		ammo_init();
		weapon_init();
	}

	static void read_ammo(const std::string &text)
	{
		TableParser tp;
		parse_open_text(tp, text.c_str());
		ammo_table_load(tp);
	}

	// Reads the table and derives what start-up derives.
	static void read(const std::string &text)
	{
		for (WeaponInfo &w : weapon_info)
			w = WeaponInfo{};
		num_weapon_types = 0;
		TableParser tp;
		parse_open_text(tp, text.c_str());
		weapon_read_table(tp);
		weapon_compute_range();
		weapon_derive_flags2();
		weapon_find_named_types();
	}
	static void read(const std::vector<weapons_tbl::Weapon> &primary,
			 const std::vector<weapons_tbl::Weapon> &secondary = {})
	{
		read(weapons_tbl::write(primary, secondary));
	}

	// Reading ends the program; the fatal text.
	static std::string read_fatal(const std::string &text)
	{
		EXPECT_EXIT_CODE(read(text), 1);
		return console_last_fatal_text() ? console_last_fatal_text() : "";
	}
};
