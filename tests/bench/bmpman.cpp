// Bitmap manager figures: loading 1000 bitmaps by name (each load finds the
// file and reads its header) and looking them up again through the name hash.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tools/imagefix.h"

namespace fs = std::filesystem;

namespace {

constexpr int BITMAPS = 1000;

struct ArtFolder {
	std::string root;
	std::vector<std::string> names, upper;

	ArtFolder()
	{
		auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
		root = (fs::temp_directory_path() / ("bcbench-bmpman-" + std::to_string(stamp))).string();
		fs::create_directories(root + "/art");
		imagefix::Tga t;
		t.width = 16;
		t.height = 16;
		t.depth = 24;
		t.data.assign(16 * 16 * 3, 90);
		const imagefix::Bytes file = imagefix::tga(t);
		for (int i = 0; i < BITMAPS; i++) {
			char name[32];
			std::snprintf(name, sizeof name, "wall_%04d.tga", i);
			imagefix::save(root + "/art/" + name, file);
			names.push_back(name);
			std::snprintf(name, sizeof name, "WALL_%04d.TGA", i);
			upper.push_back(name);
		}
		file_system_init(root.c_str(), false);
		file_register_path_type("art", ".tga", 0);
	}
	~ArtFolder()
	{
		plat_run_exit_handlers();
		fs::remove_all(root);
	}
};

ArtFolder &folder()
{
	static ArtFolder f;
	return f;
}

// Every name loaded into an empty manager: 1000 file lookups and header reads.
void BM_LoadByName(benchmark::State &state)
{
	ArtFolder &f = folder();
	for (auto _ : state) {
		state.PauseTiming();
		bm_init();
		state.ResumeTiming();
		for (const std::string &n : f.names)
			benchmark::DoNotOptimize(bm_load(n.c_str()));
		state.PauseTiming();
		bm_close();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * BITMAPS);
}
BENCHMARK(BM_LoadByName)->Unit(benchmark::kMillisecond);

// The same names again once loaded: bm_find, and bm_load answering from the
// hash (names in another case).
void BM_LookUpAgain(benchmark::State &state)
{
	ArtFolder &f = folder();
	const bool through_load = state.range(0) != 0;
	bm_init();
	for (const std::string &n : f.names)
		bm_load(n.c_str());
	for (auto _ : state)
		for (const std::string &n : f.upper)
			benchmark::DoNotOptimize(through_load ? bm_load(n.c_str()) : bm_find(n.c_str()));
	bm_close();
	state.SetItemsProcessed(int64_t(state.iterations()) * BITMAPS);
}
BENCHMARK(BM_LookUpAgain)->ArgName("bm_load")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
