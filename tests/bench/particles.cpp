// Particles: one frame's move of both pools full (500 free-standing
// particles and 1100 spread over 128 emitters), and one room's drawing of all
// of them into a recording device (the render list is not collecting, so each
// entry draws at once: the cost of the submission and the sprites' batches);
// and one frame's move of 1,100 colliding, damaging particles bouncing in a
// room of the two-room test level, with 20 entities in the next room that
// every sixteenth particle's damage test walks.
#include <benchmark/benchmark.h>

#include <memory>

#include "g_solid/gsolid.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/rand.h"
#include "platform/plat_record_device.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/test_level.h"

namespace {

Room bench_room;

float rnd(float range)
{
	return (float(os_rand()) / 32767.0f * 2.0f - 1.0f) * range;
}

// Both pools full of long-lived particles in front of the eye: a third fall,
// a third change colour, a sixth swirl and accelerate.
void fill_pools(int bitmap)
{
	particle_init();
	emitter_pool_reset();
	os_srand(99);
	auto info_at = [&](int i) {
		ParticleInfo info;
		info.pos = {rnd(5), rnd(4), 10.0f + rnd(4)};
		info.velocity = {rnd(1), rnd(1), rnd(1)};
		info.radius = 0.2f;
		info.life = 1e9f;
		info.gravity_scale = 0.0001f;
		info.bitmap = bitmap;
		info.flags = i % 3 == 0 ? PRT_GRAVITY : i % 3 == 1 ? PRT_CLR_CHANGE | PRT_GLOW : 0;
		if (i % 6 == 5)
			info.flags |= PRT_ACCELERATE | (3u << PRT_SWIRL_SHIFT);
		return info;
	};
	for (int i = 0; i < PARTICLE_POOL0_SIZE; i++) {
		const ParticleInfo info = info_at(i);
		particle_create(PARTICLE_POOL_FREE, &info, &bench_room, nullptr, -1, nullptr, nullptr);
	}
	ParticleEmitter *emitters[EMITTER_POOL_SIZE];
	EmitterType t;
	for (ParticleEmitter *&e : emitters) {
		t.pos = {rnd(5), rnd(4), 10.0f};
		e = emitter_create_from(-1, t, &bench_room, nullptr, false);
	}
	for (int i = 0; i < PARTICLE_POOL1_SIZE; i++) {
		const ParticleInfo info = info_at(i);
		particle_create(PARTICLE_POOL_EMITTER, &info, &bench_room, nullptr, -1, nullptr,
				emitters[i % EMITTER_POOL_SIZE]);
	}
}

void BM_ParticleMoveAll(benchmark::State &state)
{
	fill_pools(-1);
	for (auto _ : state)
		particle_move_all(1.0f / 60.0f);
	state.SetItemsProcessed(state.iterations() * (PARTICLE_POOL0_SIZE + PARTICLE_POOL1_SIZE));
	state.counters["moved"] = double(particle_moved_count());
}
BENCHMARK(BM_ParticleMoveAll)->Unit(benchmark::kMicrosecond);

void BM_ParticleRoomDraw(benchmark::State &state)
{
	auto d = std::make_unique<RecordDriver>();
	RecordDriver *driver = d.get();
	gr_direct3d_use_driver(std::move(d));
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	gr_setup_3d({0, 0, 0}, mat_identity, 90.0f, 0, 1);
	const int bitmap = bm_create(7, 32, 32);
	fill_pools(bitmap);
	const uint64_t draws_before = gr_d3d_batch.draw_calls;
	for (auto _ : state) {
		particle_render_room(&bench_room, true);
		emitter_render_room(&bench_room, true);
		gr_direct3d_flush();
		state.PauseTiming();
		driver->log->clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * (PARTICLE_POOL0_SIZE + PARTICLE_POOL1_SIZE));
	state.counters["draws"] =
		benchmark::Counter(double(gr_d3d_batch.draw_calls - draws_before) / double(state.iterations()));
	bm_release(bitmap);
	gr_close();
	gr_screen.mode = 0;
}
BENCHMARK(BM_ParticleRoomDraw)->Unit(benchmark::kMicrosecond);

void BM_ParticleCollideAndDamage(benchmark::State &state)
{
	TestLevelSpec spec;
	spec.detail = false;
	spec.see_through = false;
	spec.sky = false;
	std::unique_ptr<TestLevel> level = make_test_level(spec);
	obj_system_init();
	obj_delete_all_but_persistent();
	entity_shutdown();
	TableParser ep;
	parse_open_text(ep, entity_tbl::write({entity_tbl::Class("guard")}).c_str());
	entity_read_classes(ep);
	for (int i = 0; i < 20; i++) {
		Entity *e = entity_new(entity_class_by_name("guard"), "", -1, {20.0f + float(i % 5) * 2.0f, 1.0f, 2.0f + float(i / 5) * 2.0f},
				       mat_identity, 0, -1);
		if (e) {
			e->room = level->rooms[1];
			e->radius = 0.5f;
		}
	}
	level->rooms[1]->visited_this_render = true;
	particle_level_init(level->solid());
	emitter_pool_reset();
	os_srand(5);
	for (int i = 0; i < PARTICLE_POOL1_SIZE; i++) {
		ParticleInfo info;
		info.pos = {8.0f + rnd(6), 4.0f + rnd(3), 6.0f + rnd(5)};
		info.velocity = {rnd(6), rnd(6), rnd(6)};
		info.radius = 0.1f;
		info.life = 1e9f;
		info.flags = PRT_COLLIDE | (12u << PRT_BOUNCE_SHIFT);
		info.damage_flags = PDF_DAMAGES | (4u << PDF_FACTOR_SHIFT);
		particle_create(PARTICLE_POOL_EMITTER, &info, level->rooms[0], nullptr, -1, nullptr, nullptr);
	}
	for (auto _ : state)
		particle_move_all(1.0f / 60.0f);
	state.SetItemsProcessed(state.iterations() * PARTICLE_POOL1_SIZE);
	state.counters["entities"] = double(entity_count());
	state.counters["alive"] = double(particle_pool_used(PARTICLE_POOL_EMITTER));
	particle_init();
	obj_system_shutdown();
	entity_shutdown();
}
BENCHMARK(BM_ParticleCollideAndDamage)->Unit(benchmark::kMicrosecond);

} // namespace
