// One update of an effect's particle emitters at steady state: 4 emitters of
// 200 particles each (kept full by their birth rate), all pushed by one
// turbulent spherical warp, with gravity, one frame of 1/15 s per update
// (two integration sub-steps). Items per second count updates of all four.
#include <benchmark/benchmark.h>

#include <vector>

#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/effect_particles.h"
#include "ksdk/math/rand.h"

namespace {

constexpr int KEYS = 30;

struct Rig {
	std::vector<EffectEmitterKey> keys;
	std::vector<EffectWarpKey> warp_keys;
	EffectWarp warp;
	EffectEmitter emitters[4];
	EffectEmitterInstance inst[4];

	Rig()
	{
		EffectEmitterKey k{};
		k.rotation = quat_identity;
		k.width = k.length = 1.0f;
		k.speed = 3.0f;
		k.speed_variation = 1.0f;
		k.birth_rate = 0.05f; // 16 a frame: the 200 slots stay full
		keys.assign(KEYS, k);
		EffectWarpKey w;
		w.strength = 20000.0f;
		w.decay = 0.1f;
		w.turbulence = 3000.0f;
		w.turbulence_rate = 1.0f;
		w.turbulence_frequency = 0.3f;
		warp_keys.assign(KEYS, w);
		warp.type = EFFECT_WARP_SPHERICAL;
		warp.key_count = KEYS;
		warp.keys = warp_keys.data();
		for (int i = 0; i < 4; i++) {
			EffectEmitter &e = emitters[i];
			e.key_count = KEYS;
			e.keys = keys.data();
			e.max_particles = 200;
			e.life = 4800 * 2;
			e.emission_start = -1;
			e.flags = EFFECT_EMITTER_GRAVITY;
			e.warps[0] = &warp;
			e.warp_word = 1;
			effect_emitter_instance_init(&inst[i], &e);
		}
	}
	~Rig()
	{
		for (EffectEmitterInstance &i : inst)
			effect_emitter_instance_free(&i);
	}
};

void BM_EffectEmitterUpdate(benchmark::State &state)
{
	os_srand(1);
	Rig rig;
	float frame = 0.0f;
	auto step = [&]() {
		const float next = frame + 1.0f;
		const bool wrapped = next >= float(KEYS);
		frame = wrapped ? next - float(KEYS) : next;
		for (EffectEmitterInstance &i : rig.inst)
			effect_emitter_update(&i, frame, nullptr, nullptr, wrapped, true);
	};
	for (int i = 0; i < 60; i++)
		step();
	for (auto _ : state) {
		step();
		benchmark::DoNotOptimize(rig.inst[0].particles[0].position);
	}
	state.counters["live"] = float(rig.inst[0].live_count + rig.inst[1].live_count + rig.inst[2].live_count +
				       rig.inst[3].live_count);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EffectEmitterUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
