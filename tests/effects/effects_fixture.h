/*
 * Gives each test a known start on state that is global: the fixture seeds the random numbers,
 * sets the clock and empties the pools and type tables, then clears them again afterwards. Tests
 * fill the tables through the read functions, which turn structs into table text and run the
 * game's parser on it. A step advances the clock and moves particles but leaves emitter updates to
 * the test.
 */
#pragma once
// Effect tests: the particle pools and the emitter, kclip and explosion tables
// read from text written by the test writers, with the game clock and frame
// time driven by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g_solid/gsolid.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/effects_tbl_writer.h"
#include "tests/support/test_support.h"

class EffectsTest : public ::testing::Test {
protected:
	TempDir dir;
	Room room;

	void SetUp() override
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tbl", 0);
		os_srand(7);
		game_clock = 1000;
		frame_time = 0.05f;
		particle_init();
		emitter_shutdown();
		emitter_pool_reset();
		// The records are reset along with the count, so no field from an earlier test lingers.
		for (KclipType &k : kclip_types)
			k = KclipType{};
		num_kclip_types = 0;
		num_explosion_types = 0;
		explosion_level_init();
		particles_enabled = true;
	}

	void TearDown() override
	{
		kclip_shutdown();
		explosion_level_init();
		num_explosion_types = 0;
		emitter_shutdown();
		emitter_pool_reset();
		particle_init();
		// Runs while the folder still exists, as dir is destroyed after TearDown.
		file_system_shutdown();
	}

	static void read_emitters(const std::vector<effects_tbl::Emitter> &types)
	{
		TableParser tp;
		parse_open_text(tp, effects_tbl::write_emitters(types).c_str());
		emitter_read_table(tp);
	}
	static void read_kclips(const std::vector<effects_tbl::Kclip> &types)
	{
		TableParser tp;
		parse_open_text(tp, effects_tbl::write_kclips(types).c_str());
		kclip_table_load(tp);
	}
	static void read_explosions(const std::vector<effects_tbl::Explosion> &types)
	{
		TableParser tp;
		parse_open_text(tp, effects_tbl::write_explosions(types).c_str());
		explosion_read_table(tp);
	}

	static int count(ParticleLink &list)
	{
		int n = 0;
		// The list is a ring closed by its head, so an empty one, whose next is itself, counts 0.
		for (ParticleLink *l = list.next; l != &list; l = l->next)
			n++;
		return n;
	}
	// One frame of the game clock and the particle move.
	static void step(float seconds)
	{
		frame_time = seconds;
		// Adds whole milliseconds: 0.5 s gives 500, and any fraction of one is dropped.
		game_clock += (int)(seconds * 1000.0f);
		particle_move_all(seconds);
	}
};
