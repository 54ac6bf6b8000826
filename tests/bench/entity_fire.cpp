// Entity firing on the test level (ten rooms of about 20,000 faces):
// ShotgunShot / SingleProjectileShot: one entity_fire_primary by a guard
//   whose "Shotgun" makes 8 pellets inside its spread cone, against the same
//   shot of a one-projectile weapon; the ratio is what the pellets cost. The
//   projectiles are deleted (untimed) after every shot.
// ThirtyTwoShootersBurstFrame: one frame in which 32 AI guards each fire the
//   next shot of their bursts (spread on, fixed seed) and the object pass then
//   moves those 32 projectiles; the shots are deleted (untimed) between frames.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/test_level.h"
#include "tests/bench/weapon_level.h"
#include "tests/support/weapons_tbl_writer.h"

namespace {

// These values index weapon_info and the guards' has_weapon and clip arrays, so they must keep the
// order in which start_level writes the three weapons to its table.
enum { SHOTGUN, RIFLE, BURST };

TestLevel &level()
{
	return weapon_bench_level();
}

// Rebuilds weapons and classes from generated text before each benchmark, with the random seed
// fixed so that spread repeats from run to run. Weapon types are read before the guard class, and
// the calls that derive ranges and flags follow the table read because they work on its result.
void start_level()
{
	weapon_bench_level_reset();
	game_set_difficulty(1);
	os_srand(1);
	weapon_list_init();
	weapons_tbl::Weapon shotgun("Shotgun"), rifle("rifle"), burst("burst rifle");
	for (weapons_tbl::Weapon *w : {&shotgun, &rifle, &burst})
		w->set("$Velocity:", "120")
			.set("$Lifetime:", "2")
			.set("$Damage:", "10")
			.add("$AI Spread Degrees:", "$AI Spread Degrees: 4 4");
	shotgun.add("$Num Projectiles:", "$Num Projectiles: 8");
	burst.add("$Burst Mode:", "$Burst Mode: true")
		.add("$Burst Mode:", "+Burst Count: 5")
		.add("$Burst Mode:", "+Burst Delay: 0.1")
		.add("$Burst Mode:", "+Burst Launch Sound: \"\"")
		.add("$Burst Mode:", "+Burst Alt Fire: false");
	TableParser tp;
	parse_open_text(tp, weapons_tbl::write({shotgun, rifle, burst}).c_str());
	// The count goes back to zero first so that the three types land at indices 0, 1 and 2,
	// matching the enum.
	num_weapon_types = 0;
	weapon_read_table(tp);
	weapon_compute_range();
	weapon_derive_flags2();
	weapon_find_named_types();
	entity_shutdown();
	TableParser ep;
	parse_open_text(ep, entity_tbl::write({entity_tbl::Class("guard").set("$Collision Radius:", "0.5")}).c_str());
	entity_read_classes(ep);
}

// Objects go first, while the classes and weapon types they refer to still exist.
void stop_level()
{
	obj_system_shutdown();
	entity_shutdown();
	weapon_shutdown();
	level_globals.solid = nullptr;
}

// Returns null when no entity could be made; callers must check. The eye is set by hand, half a
// unit above the position and facing along dir.
Entity *armed_guard(const Vector3 &pos, const Vector3 &dir, int weapon)
{
	Matrix3 m;
	m.set_from_forward(dir);
	Entity *e = entity_new(entity_class_by_name("guard"), "", -1, pos, m, 0, -1);
	if (!e)
		return nullptr;
	e->eye_pos = pos + Vector3{0, 0.5f, 0};
	e->eye_orient = m;
	e->ai.has_weapon[weapon] = 1;
	e->current_weapon = e->ai.weapon = weapon;
	e->ai.clip[weapon] = 1000;
	return e;
}

void delete_projectiles()
{
	for (Weapon *w = weapon_first(); w;) {
		// The successor is fetched before the delete, since w may not be read afterwards.
		Weapon *next = weapon_next(w);
		obj_delete(w);
		w = next;
	}
}

void one_shot(benchmark::State &state, int weapon)
{
	start_level();
	// Skipping with an error makes the loop below run zero times, so a null guard is never
	// dereferenced there, and stop_level still runs.
	Entity *e = armed_guard(level().centre(0), {1, 0, 0}, weapon);
	if (!e)
		state.SkipWithError("no guard");
	if (weapon == SHOTGUN && weapon_info[SHOTGUN].num_projectiles != 8)
		state.SkipWithError("the shotgun makes 8 pellets");
	int made = 0;
	for (auto _ : state) {
		state.PauseTiming();
		// Deleting at the start of an iteration leaves the last shot's projectiles alive for the
		// count after the loop.
		delete_projectiles();
		// Clears the wait left by the previous shot, which would otherwise hold this one back.
		e->ai.fire_wait.invalidate();
		state.ResumeTiming();
		entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	}
	made = weapon_count_live();
	state.counters["projectiles"] = made;
	stop_level();
}

void BM_ShotgunShot(benchmark::State &state)
{
	one_shot(state, SHOTGUN);
}
BENCHMARK(BM_ShotgunShot)->Unit(benchmark::kMicrosecond);

void BM_SingleProjectileShot(benchmark::State &state)
{
	one_shot(state, RIFLE);
}
BENCHMARK(BM_SingleProjectileShot)->Unit(benchmark::kMicrosecond);

void BM_ThirtyTwoShootersBurstFrame(benchmark::State &state)
{
	start_level();
	TestLevel &lv = level();
	std::vector<Entity *> shooters;
	for (int i = 0; i < 32; i++) {
		const int room = i % lv.spec.rooms;
		// With ten rooms, guard 31 stands in room 1 at offset (1, -2, 0). Guards sharing a room
		// are at least one unit apart in x, so their 0.5 radius spheres do not overlap.
		const Vector3 at = lv.centre(room) + Vector3{float(i / lv.spec.rooms) - 2.0f, -2.0f, float(i % 3) - 1.0f};
		Entity *e = armed_guard(at, {i % 2 ? 1.0f : -1.0f, 0, 0.2f}, BURST);
		if (!e) {
			state.SkipWithError("no shooter");
			break;
		}
		shooters.push_back(e);
	}
	// Without a burst the figures would time ordinary single shots.
	if (!weapon_has_burst(BURST, false))
		state.SkipWithError("the burst weapon has no burst");
	int shots = 0;
	for (auto _ : state) {
		state.PauseTiming();
		delete_projectiles();
		timestamp_advance(17);
		state.ResumeTiming();
		for (Entity *e : shooters)
			entity_fire_primary(e, true, false, nullptr, nullptr, nullptr);
		obj_move_all();
		state.PauseTiming();
		// Counted untimed after the move; the counter reports the last frame's value.
		shots = weapon_count_live();
		state.ResumeTiming();
	}
	state.counters["shots"] = shots;
	stop_level();
}
BENCHMARK(BM_ThirtyTwoShootersBurstFrame)->Unit(benchmark::kMicrosecond);

} // namespace
