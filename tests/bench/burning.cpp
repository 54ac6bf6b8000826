// Burning entities: one frame of the fire pass with all eight records in use
// (each host's four flame emitters placed at its bones and stepped, the burn
// damage, and on every 225 ms tick the spread test over 32 entities, none of
// them near enough to catch). The game clock advances 17 ms a frame; the
// hosts' life is topped up and the flames' particles are moved (both
// untimed) so that none dies and the pool does not fill.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/burn_mesh.h"
#include "tests/support/effects_tbl_writer.h"
#include "tests/support/entity_tbl_writer.h"

namespace {

void BM_FireFrameEightBurners(benchmark::State &state)
{
	namespace fs = std::filesystem;
	const std::string root =
		(fs::temp_directory_path() /
		 ("bcbench-burn-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
			.string();
	fs::create_directories(root);
	std::ofstream(root + "/foley.tbl", std::ios::binary)
		<< "#Entity Sounds\r\n$Name: \"Burn Entity\"\r\n$Sound: \"burn.wav\" 1.0 1.0\r\n#End\r\n";
	std::ofstream(root + "/burner.k3c", std::ios::binary) << burn_mesh::burnable().bytes();
	file_system_init(root.c_str(), false);
	file_register_path_type("", ".tbl .k3m .k3c .tga", 0);
	foley_read_tbl();
	bm_init(true);
	character_system_init(-1);
	entity_shutdown();
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	level_globals.solid = nullptr;
	particle_init();
	emitter_shutdown();
	emitter_pool_reset();
	effects_tbl::Emitter flame, glow;
	flame.name = "humanoid fire 1";
	flame.initially_on = true;
	flame.min_delay = 0.03f;
	flame.max_delay = 0.06f;
	flame.min_life = 0.3f, flame.max_life = 0.5f;
	glow.name = "humanoid fire 2";
	glow.initially_on = true;
	glow.min_delay = 0.08f;
	glow.max_delay = 0.12f;
	glow.color[3] = 120;
	TableParser ep;
	parse_open_text(ep, effects_tbl::write_emitters({flame, glow}).c_str());
	emitter_read_table(ep);
	TableParser tp;
	parse_open_text(tp, entity_tbl::write({entity_tbl::Class("burner")
						       .set("$K3D Filename:", "\"burner.kcm\"")
						       .set("$Life:", "100")})
				    .c_str());
	entity_read_classes(tp);
	corpse_init();
	fire_init();
	fire_level_reset();
	os_srand(3);
	const Matrix3 ahead({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	std::vector<Entity *> burners;
	// Eight burners 3 apart (out of each other's reach) and 24 bystanders
	// farther off: the spread test walks every one of them.
	for (int i = 0; i < 32; i++) {
		const Vector3 at = i < 8 ? Vector3{3.0f * float(i), 1, 0} : Vector3{3.0f * float(i % 8), 1, 6.0f + 3.0f * float(i / 8)};
		Entity *e = entity_new(entity_class_by_name("burner"), "", -1, at, ahead, 0, -1);
		if (!e) {
			state.SkipWithError("no entity");
			return;
		}
		if (i < 8) {
			if (!fire_ignite(e->handle, -1)) {
				state.SkipWithError("no fire");
				return;
			}
			burners.push_back(e);
		}
	}
	for (auto _ : state) {
		timestamp_advance(17);
		frame_time = 0.017f;
		fire_frame();
		state.PauseTiming();
		for (Entity *e : burners)
			e->life = 100.0f;
		particle_move_all(0.017f);
		state.ResumeTiming();
	}
	state.counters["burning"] = double(fire_used_count());
	state.counters["particles"] = double(particle_pool_used(PARTICLE_POOL_EMITTER));
	fire_level_reset();
	obj_system_shutdown();
	entity_shutdown();
	emitter_shutdown();
	emitter_pool_reset();
	particle_init();
	kmesh_shutdown();
	foley_free_all();
	file_system_shutdown();
	fs::remove_all(root);
}
BENCHMARK(BM_FireFrameEightBurners)->Unit(benchmark::kMicrosecond);

} // namespace
