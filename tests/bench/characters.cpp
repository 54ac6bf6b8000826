// Character figures: one frame of a 50-bone character with four animations
// playing (the update and the full pose of every bone with its skin
// transform), and one sphere sweep against a posed 2,000-vertex skin.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"

namespace fs = std::filesystem;

namespace {

// The rig, the key tracks and the skin all take their size from these two, and the sweep aims at
// vertex SKIN_VERTICES / 2.
constexpr int BONES = 50;
constexpr int SKIN_VERTICES = 2000;

// Gives every bone a track of 31 keys from time 0 to length: at length 3200 key 1 falls on 106
// (cut to a whole number) and key 30 on 3200 exactly. The turn is swing times (k + b) % 5, so
// neighbouring bones are out of step, and keys 0 and 30 have the same turn because 30 is a
// multiple of 5.
std::string animation(int length, float swing, int ease)
{
	bca::BcaWriter w;
	w.end = length;
	w.ease_in = w.ease_out = ease;
	for (int b = 0; b < BONES; b++) {
		// Bones 0, 7, 14 and so on to 49 weigh ten times the others, so the blend meets unequal
		// weights.
		bca::Track t = bca::weighted(b % 7 == 0 ? 10.0f : 1.0f);
		for (int k = 0; k <= 30; k++) {
			const int time = length * k / 30;
			t.rotations.push_back(bca::turn(time, 0, 1, 0, swing * float((k + b) % 5)));
			t.rotations.back().ease_to = t.rotations.back().ease_from = 0.2f;
			t.translations.push_back({time, {0.01f * k, 0, 0}, {0, 0, 0}, {0.01f * k, 0, 0}});
		}
		w.tracks.push_back(t);
	}
	return w.bytes();
}

struct Rig {
	std::string root;
	BaseCharacter *c = nullptr;
	CharacterInstance *inst = nullptr;

	Rig()
	{
		auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
		root = (fs::temp_directory_path() / ("bcbench-char-" + std::to_string(stamp))).string();
		fs::create_directories(root);
		std::vector<int> parents;
		// A binary tree in which a parent's index is below its child's: bone 49 hangs from 24,
		// then 11, 5, 2 and the root 0.
		for (int b = 0; b < BONES; b++)
			parents.push_back(b == 0 ? -1 : (b - 1) / 2);
		k3m::K3mWriter w = k3m::character(parents, SKIN_VERTICES);
		std::ofstream(root + "/hero.k3c", std::ios::binary) << w.bytes();
		std::ofstream(root + "/walk.bca", std::ios::binary) << animation(4800, 0.1f, 0);
		std::ofstream(root + "/run.bca", std::ios::binary) << animation(3200, 0.2f, 0);
		std::ofstream(root + "/aim.bca", std::ios::binary) << animation(9600, 0.05f, 960);
		std::ofstream(root + "/wave.bca", std::ios::binary) << animation(7200, 0.3f, 960);
		file_system_init(root.c_str(), false);
		file_register_path_type("", ".k3c .bca", 0);
		bm_init(true);
		character_system_init(-1);
		c = character_load("hero");
		const int walk = character_add_animation(c, "walk", CHARACTER_ANIM_STATE);
		const int run = character_add_animation(c, "run", CHARACTER_ANIM_STATE);
		const int aim = character_add_animation(c, "aim", CHARACTER_ANIM_ACTION);
		const int wave = character_add_animation(c, "wave", CHARACTER_ANIM_ACTION);
		inst = charinst_create(c);
		charinst_set_weight(inst, walk, 1.0f);
		charinst_set_weight(inst, run, 0.5f);
		charinst_play_action(inst, aim, 1.0f, true);
		charinst_play_action(inst, wave, 0.7f, true);
	}
	// Runs at process exit, as the one Rig is the static in rig(), so the files stay on disk
	// through both benchmarks.
	~Rig() { fs::remove_all(root); }
};

// Built on the first call, ahead of the timed loop, and shared: the sweep starts from whatever
// pose the update benchmark left in inst.
Rig &rig()
{
	static Rig r;
	return r;
}

void BM_UpdateAndPose50Bones4Anims(benchmark::State &state)
{
	Rig &r = rig();
	if (!r.c) {
		state.SkipWithError("the character did not load");
		return;
	}
	for (auto _ : state) {
		charinst_update(r.inst, 1.0f / 30);
		// Held actions freeze at their end; start them again so every frame blends four.
		if (r.inst->frozen) {
			// 2 and 3 are aim and wave by the order the constructor adds them, with the weights it
			// gave them; a change there must be repeated here.
			charinst_play_action(r.inst, 2, 1.0f, true);
			charinst_play_action(r.inst, 3, 0.7f, true);
		}
		charinst_update_skin(r.inst);
		benchmark::DoNotOptimize(r.inst->skin[BONES - 1]);
	}
	state.counters["playing"] = r.inst->playing_count;
}
BENCHMARK(BM_UpdateAndPose50Bones4Anims)->Unit(benchmark::kMicrosecond);

void BM_SphereSweepPosedSkin2000(benchmark::State &state)
{
	Rig &r = rig();
	if (!r.c) {
		state.SkipWithError("the character did not load");
		return;
	}
	charinst_update(r.inst, 1.0f / 30);
	charinst_update_skin(r.inst);
	const MeshDetailList *skin = r.c->skin_submesh->detail;
	// Aim at a posed vertex from above, so the sweep enters the skin's box and
	// reaches triangles.
	const MeshBatch &b = skin->levels[0]->batches[0];
	const int v = SKIN_VERTICES / 2;
	Vector3 target{0, 0, 0};
	// Weights are 256ths and end at the first zero: 192 and 64 would mix three quarters of one
	// bone's position with a quarter of the other's.
	for (int k = 0; k < 4 && b.weights[v].weight[k]; k++) {
		Vector3 p;
		r.inst->skin[b.weights[v].bone[k]].transform_point(&p, b.positions[v]);
		target += p * (float(b.weights[v].weight[k]) / 256.0f);
	}
	int hits = 0;
	for (auto _ : state) {
		MeshCollideQuery q;
		// The path runs from 50 above the target to 50 below it. The sideways offset is about
		// 0.283, just under the radius of 0.3, so the sphere still reaches the vertex.
		q.start = target + Vector3{0.2f, 50, 0.2f};
		q.displacement = {0, -100, 0};
		q.radius = 0.3f;
		MeshCollideResult res;
		hits += mesh_collide_character(skin, r.inst, &q, &res, true);
	}
	// Zero here means the timed sweeps met no triangle.
	state.counters["hit"] = hits > 0;
}
BENCHMARK(BM_SphereSweepPosedSkin2000)->Unit(benchmark::kMicrosecond);

} // namespace
