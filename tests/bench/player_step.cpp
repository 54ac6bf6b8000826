// The local player's own share of a frame: reading the controls into the
// body's motion record with the action pass over every control (forward held),
// the player's frame, and the first-person camera's update. The object pass
// that moves the body is not part of it (see the entity benchmarks).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/input/key.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/test_level.h"

namespace {

void BM_LocalPlayerStep(benchmark::State &state)
{
	{
		TableParser tp;
		parse_open_text(tp, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
		movemode_read_table(tp);
	}
	num_weapon_types = 1;
	weapon_info[0].name = "Rifle";
	weapon_info[0].clip_size = 30;
	weapon_info[0].max_ammo = 200;
	weapon_info[0].ammo_type = 0;
	weapon_info[0].fire_wait = 0.1f;
	weapon_find_named_types();
	snprintf(game_constants.default_player_weapon, sizeof game_constants.default_player_weapon, "Rifle");
	entity_shutdown();
	{
		TableParser tp;
		parse_open_text(tp, entity_tbl::write({entity_tbl::Class("miner1")}).c_str());
		entity_read_classes(tp);
	}
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	std::unique_ptr<TestLevel> level = make_test_level({.rooms = 2, .cells = 6});
	level_globals.solid = level->solid();

	key_init(0, true, false);
	Player *p = player_create(true);
	const int slot = camera_create(p);
	const Vector3 at = level->centre(0);
	const Matrix3 o = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	Entity *e = player_spawn_entity(p, p->entity_class, &at, &o, -1);
	key_mark(p->controls.controls[CONTROL_FORWARD].key1, true, 0);
	frame_time = 1.0f / 60.0f;
	for (auto _ : state) {
		player_read_controls(p);
		player_do_frame(p);
		camera_update(slot);
		timestamp_advance(16);
		benchmark::DoNotOptimize(e->ai.move_input);
	}
	state.counters["forward"] = e->ai.move_input.z;
	key_flush();
	player_delete(p);
	camera_free(slot);
	obj_system_shutdown();
	entity_shutdown();
	level_globals.solid = nullptr;
	num_weapon_types = 0;
	weapon_info[0] = WeaponInfo{};
}
BENCHMARK(BM_LocalPlayerStep)->Unit(benchmark::kMicrosecond);

} // namespace
