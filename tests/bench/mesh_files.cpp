// Mesh and animation file figures: loading a 50,000-triangle static mesh
// (checked and used in place) against reading the same file whole through the
// file system in the same run, and evaluating one bone's rotation and
// translation from an animation used in place.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int TRIANGLES = 50000;
// A batch's arrays are sized in 16-bit words: 4,000 triangles over 2,002 vertices.
constexpr int TRIANGLES_PER_BATCH = 4000;

struct Folder {
	std::string root;
	size_t mesh_bytes = 0;

	Folder()
	{
		auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
		root = (fs::temp_directory_path() / ("bcbench-mesh-" + std::to_string(stamp))).string();
		fs::create_directories(root);
		k3m::K3mWriter w = k3m::simple_mesh();
		k3m::Level &l = w.submeshes[0].levels[0];
		l.batches.clear();
		for (int left = TRIANGLES; left > 0; left -= TRIANGLES_PER_BATCH) {
			const int t = left < TRIANGLES_PER_BATCH ? left : TRIANGLES_PER_BATCH;
			l.batches.push_back(k3m::strip(t + 2));
		}
		l.flags = MESH_LEVEL_PLANES;
		const std::string mesh = w.bytes();
		mesh_bytes = mesh.size();
		std::ofstream(root + "/big.k3m", std::ios::binary) << mesh;

		bca::BcaWriter a;
		a.tracks.resize(1);
		for (int k = 0; k <= 60; k++) {
			a.tracks[0].rotations.push_back(bca::turn(k * 160, 0, 1, 0, 0.05f * float(k)));
			a.tracks[0].rotations.back().ease_to = 0.2f;
			a.tracks[0].rotations.back().ease_from = 0.2f;
			a.tracks[0].translations.push_back(
				{k * 160, {float(k), 0, 0}, {float(k) - 0.3f, 0.1f, 0}, {float(k) + 0.3f, -0.1f, 0}});
		}
		a.end = 60 * 160;
		std::ofstream(root + "/walk.bca", std::ios::binary) << a.bytes();

		file_system_init(root.c_str(), false);
		file_register_path_type("", ".k3m .bca", 0);
		bm_init(true);
		anim_pool_init();
	}
	~Folder() { fs::remove_all(root); }
};

Folder &folder()
{
	static Folder f;
	return f;
}

void BM_LoadMesh50kTriangles(benchmark::State &state)
{
	Folder &f = folder();
	for (auto _ : state) {
		StaticMesh *m = mesh_load("big.k3m");
		if (!m) {
			state.SkipWithError("the mesh did not load");
			break;
		}
		benchmark::DoNotOptimize(m);
		mesh_unload_all();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.mesh_bytes));
}
BENCHMARK(BM_LoadMesh50kTriangles)->Unit(benchmark::kMicrosecond);

// The same file read whole into one block through the file system: the floor.
void BM_ReadSameFileWhole(benchmark::State &state)
{
	Folder &f = folder();
	std::vector<uint8_t> block(f.mesh_bytes);
	for (auto _ : state) {
		FileHandle h;
		file_open(&h, "big.k3m", FILE_MODE_READ, PATH_TYPE_SEARCH_ALL);
		benchmark::DoNotOptimize(file_read(&h, block.data(), int(block.size())));
		file_close(&h);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.mesh_bytes));
}
BENCHMARK(BM_ReadSameFileWhole)->Unit(benchmark::kMicrosecond);

void BM_EvalRotation(benchmark::State &state)
{
	folder();
	const int slot = anim_add_use("walk");
	anim_get_data(slot);
	int t = 0;
	Quaternion q;
	for (auto _ : state) {
		anim_eval_rotation(slot, 0, t, &q);
		benchmark::DoNotOptimize(q);
		t = t >= 9600 ? 0 : t + 37;
	}
}
BENCHMARK(BM_EvalRotation);

void BM_EvalTranslation(benchmark::State &state)
{
	folder();
	const int slot = anim_add_use("walk");
	anim_get_data(slot);
	int t = 0;
	Vector3 v;
	for (auto _ : state) {
		anim_eval_translation(slot, 0, t, &v);
		benchmark::DoNotOptimize(v);
		t = t >= 9600 ? 0 : t + 37;
	}
}
BENCHMARK(BM_EvalTranslation);

} // namespace
