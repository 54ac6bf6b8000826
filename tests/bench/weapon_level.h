// The level the weapon benchmarks shoot in: built once per program (about
// 20,000 faces in 10 rooms), and an empty object world on it before each run.
#pragma once

#include <memory>

#include "g_solid/gsolid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_pair.h"
#include "ksdk/os/timer.h"
#include "tests/support/test_level.h"

inline TestLevel &weapon_bench_level()
{
	static std::unique_ptr<TestLevel> lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30});
	return *lv;
}

// Objects and pairs reset, the level's solid current with every room visited,
// a 60 Hz frame.
inline void weapon_bench_level_reset()
{
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	obj_pairs_init();
	GSolid *s = weapon_bench_level().solid();
	level_globals.solid = s;
	for (int i = 0; i < s->rooms.count; i++)
		static_cast<Room *>(s->rooms.data[i])->visited = true;
	frame_time = 1.0f / 60.0f;
}
