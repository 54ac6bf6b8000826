#pragma once
// A fresh object system for each test, with helpers to make objects of any
// type and a level of box rooms.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/obj_pool.h"
#include "gamesrc/player/player.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "tests/support/solid_builder.h"

class ObjTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		obj_system_shutdown();
		obj_system_init();
		// A level reset: uids and the peak start again.
		obj_delete_all_but_persistent();
		multi_state = MultiState{};
		level_globals.solid = nullptr;
		player_local = nullptr;
		frame_time = 0.1f;
		os_srand(1);
		timestamp_advance(100);
	}

	void TearDown() override
	{
		obj_set_trace(nullptr);
		obj_system_shutdown();
		level_globals.solid = nullptr;
		multi_state = MultiState{};
		player_local = nullptr;
	}

	// An object of the type at pos (null when refused).
	static Object *make(int type, const Vector3 &pos = {0, 0, 0}, uint32_t flags = 0, int parent = -1)
	{
		ObjCreateInfo info;
		info.pos = pos;
		return obj_create(type, type == OBJ_TYPE_EVENT ? 0 : -1, parent, &info, flags, nullptr);
	}

	// A level of two box rooms joined by a portal, and a liquid room apart:
	// A is x 0..10, B is x 10..20 (both y 0..10, z 0..10), the liquid room
	// x 40..50 with its surface at y 5.
	void build_level()
	{
		level = std::make_unique<SolidBuilder>();
		room_a = level->add_box_room({0, 0, 0}, {10, 10, 10});
		room_b = level->add_box_room({10, 0, 0}, {20, 10, 10});
		level->add_portal(room_a, room_b);
		room_liquid = level->add_box_room({40, 0, 0}, {50, 10, 10});
		room_liquid->has_liquid = true;
		room_liquid->liquid_depth = 5.0f;
		level->finish();
		level_globals.solid = &level->solid;
	}

	std::unique_ptr<SolidBuilder> level;
	Room *room_a = nullptr;
	Room *room_b = nullptr;
	Room *room_liquid = nullptr;
};
