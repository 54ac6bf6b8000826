// The first-person gun's frame on the recording device: FpgunFrame is one
// fpgun_process (pose at the eye, state choice and weights, the animation
// advanced) and one fpgun_render (the gun drawn at its pose with its lights
// gathered) for a local player holding a gun of 2,000 vertices (two bones,
// five prop points) in its idle state, on a test room; the device's log is
// emptied (untimed) after every frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_record_device.h"
#include "tests/bench/weapon_level.h"
#include "tests/support/bca_writer.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/weapons_tbl_writer.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the file is complete before
// anything loads it. Binary mode keeps the bytes as they are.
void put(const fs::path &dir, const std::string &name, const std::string &bytes)
{
	std::ofstream(dir / name, std::ios::binary).write(bytes.data(),
							   std::streamsize(bytes.size()));
}

// Writes the gun's files, reads the tables that name them, starts the renderer on the recording
// driver and spawns the player, all before the timed loop. The teardown after it resets the
// globals that were touched, as other benchmarks may run in the same process.
void BM_FpgunFrame(benchmark::State &state)
{
	const fs::path dir = fs::temp_directory_path() / ("bench_fpgun_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
	fs::create_directories(dir);
	k3m::K3mWriter gun = k3m::character({-1, 0}, 2000);
	gun.prop_points = {{"Muzzle_1", 1, {0, 0, 1}, 0},	{"Muzzle_2", 1, {0, 0, 2}, 0},
			   {"ammo_digit_1", 1, {0, 0.1f, 0}, 0}, {"ammo_digit_2", 1, {0, 0.2f, 0}, 0},
			   {"pivot_1", 0, {0, 0, 0}, 0}};
	put(dir, "gun.k3c", gun.bytes());
	// Each animation lasts one second and has a track for each of the two bones, with a single key
	// at zero, so the gun holds still while its animation is advanced.
	for (const char *a : {"s_idle", "a_fire"}) {
		bca::BcaWriter anim;
		anim.end = ANIM_TICKS_PER_SECOND;
		anim.tracks.resize(2);
		for (bca::Track &t : anim.tracks)
			t.translations = {{0, {0, 0, 0}, {}, {}}};
		put(dir, std::string(a) + ".bca", anim.bytes());
	}
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".tbl .k3c .bca .tga", 0);
	bm_init(true);
	character_system_init(-1);
	weapon_bench_level_reset();

	// The table says gun.kcm and s_idle.kaf while the folder holds gun.k3c and s_idle.bca: the
	// base names are what must agree.
	weapons_tbl::Weapon w("Pistol");
	w.player(0, 0)
		.add("$Display Name:", "$Display Name: XSTR(-1, \"Pistol\")")
		.add("$Weapon Type:", "$Weapon Type: \"semi-auto\"")
		.add("$Weapon Icon:", "$Weapon Icon: \"\"")
		.add("$1st Person Mesh:", "$1st Person Mesh: \"gun.kcm\"")
		.add("$1st Person offset:", "$1st Person offset: <0.1, -0.2, 0.3>")
		.add("$1st Person offset SS:", "$1st Person offset SS: <0, 0, 0>")
		.add("+State:", "+State: \"idle\" \"s_idle.kaf\"")
		.add("+Action:", "+Action: \"fire\" \"a_fire.kaf\" \"\"");
	TableParser wp;
	parse_open_text(wp, weapons_tbl::write({w}).c_str());
	// Emptying the table first makes the pistol type 0, the index used for has_weapon, clip and
	// fpgun_set_weapon below.
	num_weapon_types = 0;
	weapon_read_table(wp);
	weapon_compute_range();
	weapon_derive_flags2();
	weapon_find_named_types();
	entity_shutdown();
	TableParser ep;
	parse_open_text(ep, entity_tbl::write({entity_tbl::Class("miner1").set("$Collision Radius:", "0.5")}).c_str());
	entity_read_classes(ep);

	auto d = std::make_unique<RecordDriver>();
	// Ownership moves to the renderer on the next line; this plain pointer is kept to reach the
	// log in the loop. The driver has to be handed over before gr_init.
	RecordDriver *driver = d.get();
	gr_direct3d_use_driver(std::move(d));
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);

	fpgun_set_team();
	Player *p = player_create(true);
	player_local = p;
	camera_create(p);
	const Vector3 at = weapon_bench_level().centre(0);
	Entity *e = player_spawn_entity(p, entity_class_by_name("miner1"), &at, nullptr, -1);
	if (!e) {
		state.SkipWithError("no player entity");
		return;
	}
	e->eye_pos = at + Vector3{0, 0.6f, 0};
	e->ai.has_weapon[0] = 1;
	e->ai.clip[0] = 10;
	e->current_weapon = 0;
	fpgun_set_weapon(p, 0);
	gr_setup_3d(e->eye_pos, e->eye_orient, 90.0f, 0, 1);
	// No main loop runs here to measure time, so every iteration gets the same step of 1/60
	// second.
	frame_time = 1.0f / 60.0f;
	int drawn = 0;
	for (auto _ : state) {
		fpgun_process(p);
		drawn += fpgun_render(p) ? 1 : 0;
		// Sends what is still batched to the device, so that its cost falls inside the timed part
		// of the frame.
		gr_direct3d_flush();
		state.PauseTiming();
		// The log would otherwise grow with every iteration.
		driver->log->clear();
		state.ResumeTiming();
	}
	// The share of frames in which the gun was drawn: 1 means all of them, and 0 would mean the
	// timing covers no drawing.
	state.counters["drawn"] = benchmark::Counter(double(drawn) / double(state.iterations()));
	fpgun_set_team();
	// Ends only because player_delete takes the head off the list each time.
	while (player_list)
		player_delete(player_list);
	for (int i = 0; i < CAMERA_SLOTS; i++)
		camera_free(i);
	for (WeaponCycleEntry &c : weapon_cycle_table)
		c = WeaponCycleEntry{};
	gr_close();
	gr_screen.mode = 0;
	obj_system_shutdown();
	entity_shutdown();
	// Only the pointer is dropped here; the solid itself is not deleted.
	level_globals.solid = nullptr;
	// The file system is shut down before the folder it is rooted in is removed.
	file_system_shutdown();
	fs::remove_all(dir);
}
BENCHMARK(BM_FpgunFrame)->Unit(benchmark::kMicrosecond);

} // namespace
