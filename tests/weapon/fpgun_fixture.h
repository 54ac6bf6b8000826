#pragma once
// The first-person gun of a local player on a small level: the player
// weapons read from a "weapons.tbl" text that name a gun mesh written by the
// test (two bones, the points "Muzzle_1", "Muzzle_2", "ammo_digit_1",
// "ammo_digit_2" and "pivot_1") and animations of known lengths; the game
// clock and the frame time driven by the test.
#include <string>
#include <vector>

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/fpgun.h"
#include "ksdk/ca/anim.h"
#include "tests/entity/walk_fixture.h"
#include "tests/support/weapons_tbl_writer.h"

class FpgunTest : public WalkTest {
protected:
	Player *p = nullptr;
	Entity *e = nullptr;

	// Seconds of each animation file the guns name.
	static constexpr float IDLE = 1.0f, RUN = 0.5f, LOOP_FIRE = 0.5f, FIRE = 0.25f, HOLSTER = 0.3f, DRAW = 0.4f,
			       RELOAD = 1.0f, FIDGET = 0.5f;

	static void write_anim(TempDir &dir, const std::string &name, float seconds)
	{
		bca::BcaWriter a;
		a.end = int(seconds * ANIM_TICKS_PER_SECOND);
		a.tracks.resize(2);
		for (bca::Track &t : a.tracks)
			t.translations = {{0, {0, 0, 0}, {}, {}}};
		dir.write(name + ".bca", a.bytes());
	}

	// A player weapon on cycle slot and preference slot, of a category, with
	// the test gun, the states named and every action.
	static weapons_tbl::Weapon gun(const std::string &name, int cycle, int pref, const std::string &category,
				       const std::vector<std::string> &states, const std::string &flags = "")
	{
		weapons_tbl::Weapon w(name);
		w.player(cycle, pref, flags)
			.add("$Display Name:", "$Display Name: XSTR(-1, \"" + name + "\")")
			.add("$Weapon Type:", "$Weapon Type: \"" + category + "\"")
			.add("$Weapon Icon:", "$Weapon Icon: \"\"")
			.add("$1st Person Mesh:", "$1st Person Mesh: \"gun.kcm\"")
			.add("$1st Person offset:", "$1st Person offset: <0.1, -0.2, 0.3>")
			.add("$1st Person offset SS:", "$1st Person offset SS: <0, 0, 0>")
			.set("$Ammo Type:", "\"bullets\"")
			.add("$Clip Size:", "$Clip Size: 10 10");
		for (const std::string &s : states)
			w.add("+State:", "+State: \"" + s + "\" \"s_" + s + ".kaf\"");
		for (const char *a : {"fire", "holster", "draw", "reload", "idle_1", "jump"})
			w.add("+Action:", std::string("+Action: \"") + a + "\" \"a_" + a + ".kaf\" \"\"");
		return w;
	}

	// The weapons every test reads; a test may pass its own.
	static std::vector<weapons_tbl::Weapon> standard_weapons()
	{
		const std::vector<std::string> all = {"idle", "run", "loop_fire"};
		weapons_tbl::Weapon flame = gun("flamethrower", 5, 5, "heavy", all, "\"continuous_fire\"");
		flame.add("$Clip Drain Time:", "$Clip Drain Time: 10").add("$Flags2:", "$Flags2: (\"flame\")");
		flame.lines["$Clip Size:"] = {"$Clip Size: 100 100"};
		return {gun("Pistol", 0, 0, "semi-auto", all), gun("Idle Only", 1, 1, "semi-auto", {"idle"}),
			gun("machine pistol", 2, 2, "semi-auto", all), gun("machine pistol special", 3, 3, "semi-auto", all),
			gun("Rocket Launcher", 4, 4, "heavy", all), flame};
	}

	void read_weapons(const std::vector<weapons_tbl::Weapon> &weapons)
	{
		for (WeaponInfo &w : weapon_info)
			w = WeaponInfo{};
		for (WeaponCycleEntry &c : weapon_cycle_table)
			c = WeaponCycleEntry{};
		for (int &i : weapon_pref_table)
			i = -1;
		num_weapon_types = 0;
		TableParser tp;
		parse_open_text(tp, weapons_tbl::write(weapons).c_str());
		weapon_read_table(tp);
		weapon_compute_range();
		weapon_derive_flags2();
		weapon_find_named_types();
	}

	void SetUp() override
	{
		WalkTest::SetUp();
		ammo_shutdown();
		TableParser at;
		parse_open_text(at, ammo_tbl::write({{"bullets", ""}}).c_str());
		ammo_table_load(at);
		k3m::K3mWriter m = k3m::character({-1, 0});
		m.prop_points = {{"Muzzle_1", 1, {0, 0, 1}, 0},	   {"Muzzle_2", 1, {0, 0, 2}, 0},
				 {"ammo_digit_1", 1, {0, 0.1f, 0}, 0}, {"ammo_digit_2", 1, {0, 0.2f, 0}, 0},
				 {"pivot_1", 0, {0, 0, 0}, 0}};
		dir.write("gun.k3c", m.bytes());
		for (const auto &[name, seconds] :
		     std::vector<std::pair<std::string, float>>{{"s_idle", IDLE},
								{"s_run", RUN},
								{"s_loop_fire", LOOP_FIRE},
								{"a_fire", FIRE},
								{"a_holster", HOLSTER},
								{"a_draw", DRAW},
								{"a_reload", RELOAD},
								{"a_idle_1", FIDGET},
								{"a_jump", FIDGET}})
			write_anim(dir, name, seconds);
		// (The files are there before the character's folder is registered.)
		read({character("miner1", {"stand", "run"}).set("$Flags:", "(\"walk\" \"humanoid\")")});
		read_weapons(standard_weapons());
		Room *room = level->add_box_room({0, 0, 0}, {20, 10, 20});
		(void)room;
		finish_level();
		fpgun_set_team();
		p = player_create(true);
		camera_create(p);
		const Vector3 at_pos = {10, 1, 10};
		e = player_spawn_entity(p, p->entity_class, &at_pos, nullptr, -1);
		ASSERT_NE(e, nullptr);
		e->eye_pos = {10, 1.6f, 10};
		frame_time = 0.05f;
	}

	void TearDown() override
	{
		fpgun_set_team();
		while (player_list)
			player_delete(player_list);
		for (int i = 0; i < CAMERA_SLOTS; i++)
			camera_free(i);
		for (WeaponCycleEntry &c : weapon_cycle_table)
			c = WeaponCycleEntry{};
		ammo_shutdown();
		WalkTest::TearDown();
	}

	int type(const char *name) const { return weapon_type_by_name(name); }

	// Owns the weapon with a full clip and 50 rounds.
	void give(int w)
	{
		e->ai.has_weapon[w] = 1;
		e->ai.clip[w] = weapon_info[w].clip_size;
		e->ai.ammo[weapon_info[w].ammo_type] = 50;
	}

	// The weapon in hand, its gun loaded.
	void hold(int w)
	{
		give(w);
		e->current_weapon = w;
		fpgun_set_weapon(p, w);
	}

	// ms of game time in frames of frame_time each, the gun's frame in each.
	void run_ms(int ms)
	{
		const int step = int(frame_time * 1000.0f + 0.5f);
		for (int t = 0; t < ms; t += step) {
			timestamp_advance(step);
			fpgun_process(p);
		}
	}
};
