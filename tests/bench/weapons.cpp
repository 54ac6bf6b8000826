// Weapon types: reading a full 64-type "weapons.tbl" text (32 player weapons
// in the primary section, 32 others in the secondary one, each with most of
// its optional keys), the derived values included.
// Projectiles on the test level (ten rooms of about 20,000 faces):
// FiftyProjectilesOneFrame: one object pass at 1/60 s with the pool's 50
//   homing rockets in flight past their wakeup, eight entities to home on
//   (the pass's entity and physics work included); the rockets are made again
//   (untimed) every frame.
// RayAcrossAWall / PierceAcrossAWall: collide_ray and collide_ray_pierce on the
//   same 2-unit segments that start on the shared walls of the rooms; the
//   ratio of their times is the cost of a piercing exit against a plain ray.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/test_level.h"
#include "tests/bench/weapon_level.h"
#include "tests/support/weapons_tbl_writer.h"

namespace {

weapons_tbl::Weapon full_type(const std::string &name)
{
	weapons_tbl::Weapon w(name);
	w.add("$Display Name:", "$Display Name: XSTR(-1, \"" + name + "\")")
		.add("$Flags2:", "$Flags2: (\"cycle_alpha\")")
		.add("$Weapon Type:", "$Weapon Type: \"heavy\"")
		.add("$Weapon Icon:", "$Weapon Icon: \"icon\"")
		.add("$1st Person Mesh:", "$1st Person Mesh: \"fp.kcm\"")
		.add("$1st person FOV:", "$1st person FOV: 75")
		.add("$1st Person offset:", "$1st Person offset: <0.1, -0.2, 0.3>")
		.add("$1st Person offset SS:", "$1st Person offset SS: <0.1, -0.2, 0.3>")
		.add("+State:", "+State: \"idle\" \"idle.kaf\"")
		.add("+State:", "+State: \"run\" \"run.kaf\"")
		.add("+Action:", "+Action: \"fire\" \"fire.kaf\" \"shot\"")
		.add("+Action:", "+Action: \"reload\" \"reload.kaf\" \"\"")
		.add("$Clip Size:", "$Clip Size: 12 24")
		.add("$Velocity Multi:", "$Velocity Multi: 150")
		.add("$Spread Degrees:", "$Spread Degrees: 1.5")
		.add("$AI Spread Degrees:", "$AI Spread Degrees: 3 4")
		.add("$Alt Damage:", "$Alt Damage: 25")
		.add("$AI Damage Scale:", "$AI Damage Scale: 0.5 0.75")
		.set("$Homing:", "true")
		.add("$Homing:", "+Turn Time: 0.5")
		.add("$Homing:", "+View Cone: 60")
		.add("$Homing:", "+Scanning Range: 80")
		.add("$Impact Sound:", "$Impact Sound: \"Metal\" \"hit\"")
		.add("$Impact Sound:", "$Impact Sound: \"Rock underwater\" \"hit\"")
		.set("$Impact Kclips:", "(\"spark\" \"smoke\" \"dust\")")
		.set("$Impact Kclips Radius:", "(0.5 1 1.5)")
		.add("+Crater Radius:", "+Crater Radius: 1")
		.set("$Glow:", "true")
		.add("$Glow:", "+Inner Radius: 1")
		.add("$Glow:", "+Outer Radius: 4")
		.add("$Glow:", "+Color: {255, 128, 0}")
		.add("$Tracers:", "$Tracers: true")
		.add("$Tracers:", "+Tracer Frequency: 3")
		.add("$Piercing:", "$Piercing: true")
		.add("$Piercing:", "+Piercing Power: 1.5")
		.add("$Piercing:", "+Ricochet Angle: 60");
	return w;
}

std::string big_table()
{
	std::vector<weapons_tbl::Weapon> primary, secondary;
	for (int i = 0; i < 32; i++)
		primary.push_back(full_type("player weapon " + std::to_string(i)).player(i, 31 - i));
	for (int i = 0; i < 32; i++)
		secondary.push_back(full_type("weapon " + std::to_string(i)));
	return weapons_tbl::write(primary, secondary);
}

void BM_ReadWeaponsTable64Types(benchmark::State &state)
{
	const std::string text = big_table();
	for (auto _ : state) {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		num_weapon_types = 0;
		weapon_read_table(tp);
		weapon_compute_range();
		weapon_derive_flags2();
		weapon_find_named_types();
		benchmark::DoNotOptimize(num_weapon_types);
	}
	if (num_weapon_types != WEAPON_TYPES_MAX)
		state.SkipWithError("the table did not read whole");
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
	weapon_shutdown();
}
BENCHMARK(BM_ReadWeaponsTable64Types)->Unit(benchmark::kMillisecond);

TestLevel &level()
{
	return weapon_bench_level();
}

void start_level()
{
	weapon_bench_level_reset();
	weapon_list_init();
	weapons_tbl::Weapon rocket("rocket");
	rocket.set("$Damage Type:", "\"explosive\"")
		.set("$Velocity:", "20")
		.set("$Lifetime:", "5")
		.set("$Damage:", "100")
		.set("$Damage Radius:", "3")
		.set("$Homing:", "true")
		.add("$Homing:", "+Turn Time: 1")
		.add("$Homing:", "+View Cone: 120")
		.add("$Homing:", "+Scanning Range: 40");
	TableParser tp;
	parse_open_text(tp, weapons_tbl::write({rocket}).c_str());
	num_weapon_types = 0;
	weapon_read_table(tp);
	weapon_derive_flags2();
	entity_shutdown();
	TableParser ep;
	parse_open_text(ep, entity_tbl::write({entity_tbl::Class("target").set("$Collision Radius:", "0.6")}).c_str());
	entity_read_classes(ep);
}

void BM_FiftyProjectilesOneFrame(benchmark::State &state)
{
	start_level();
	TestLevel &lv = level();
	Matrix3 m;
	for (int i = 0; i < 8; i++) {
		Vector3 p = lv.centre(i % lv.spec.rooms) + Vector3{2, -2, 0};
		m.set_from_forward({1, 0, 0});
		if (!entity_new(entity_class_by_name("target"), "", -1, p, m, 0, -1))
			state.SkipWithError("no target entity");
	}
	int live = 0;
	for (auto _ : state) {
		state.PauseTiming();
		for (Weapon *w = weapon_first(); w;) {
			Weapon *next = weapon_next(w);
			obj_delete(w);
			w = next;
		}
		for (int i = 0; i < 50; i++) {
			const float a = float(i) * 0.7f;
			m.set_from_forward({std::cos(a), 0.1f, std::sin(a)});
			Weapon *w = weapon_create(0, -1, lv.centre(i % lv.spec.rooms), m, false, 0);
			if (w)
				w->lifetime_left = 4; // past the wakeup: searching or steering
		}
		live = weapon_count_live();
		timestamp_advance(17);
		state.ResumeTiming();
		obj_move_all();
	}
	state.counters["projectiles"] = live;
	obj_system_shutdown();
	entity_shutdown();
	level_globals.solid = nullptr;
}
BENCHMARK(BM_FiftyProjectilesOneFrame)->Unit(benchmark::kMicrosecond);

// Segments from points on the shared walls between rooms, 2 units along +x.
std::vector<Vector3> wall_points()
{
	TestLevel &lv = level();
	std::vector<Vector3> out;
	for (int r = 1; r < lv.spec.rooms; r++)
		for (int k = 0; k < 8; k++)
			out.push_back({float(r) * lv.spec.length, 0.5f + float(k) * 0.9f, 0.5f + float(k) * 1.3f});
	return out;
}

void BM_RayAcrossAWall(benchmark::State &state)
{
	start_level();
	const std::vector<Vector3> points = wall_points();
	size_t i = 0;
	for (auto _ : state) {
		const Vector3 &p = points[i++ % points.size()];
		CollideHit hit;
		benchmark::DoNotOptimize(collide_ray(p, p + Vector3{2, 0, 0}, 0, &hit));
	}
	level_globals.solid = nullptr;
}
BENCHMARK(BM_RayAcrossAWall)->Unit(benchmark::kMicrosecond);

void BM_PierceAcrossAWall(benchmark::State &state)
{
	start_level();
	const std::vector<Vector3> points = wall_points();
	size_t i = 0;
	for (auto _ : state) {
		const Vector3 &p = points[i++ % points.size()];
		CollideHit exit;
		exit.fraction = 2.0f;
		benchmark::DoNotOptimize(collide_ray_pierce(p, {1, 0, 0}, &exit));
	}
	level_globals.solid = nullptr;
}
BENCHMARK(BM_PierceAcrossAWall)->Unit(benchmark::kMicrosecond);

} // namespace
