// Level loading: the loader's walk of a generated 20 MB level of small chunks
// (the properties, an empty geometry chunk, then player starts that are read
// and unused chunks that are skipped, both of the size given: 48 bytes, the
// size of a player start, or 1 KB), from opening the file to the end of the
// second pass, beside one plain read of the same file through the file system
// in the same run. Geometry is not part of it: its reader is measured with the
// geometry.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/level_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t LEVEL_BYTES = 20u << 20;

int no_bitmap(const char *)
{
	return -1;
}

// One generated level file.
struct BenchLevel {
	std::string name;
	size_t size = 0;
};

// Both files in one folder, which is the file system's game folder.
struct BenchFolder {
	std::string root;
	BenchLevel small, large;

	BenchFolder()
	{
		auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
		root = (fs::temp_directory_path() / ("bcbench-level-" + std::to_string(stamp))).string();
		fs::create_directories(root);
		small = write(48);
		large = write(1024);
		file_system_init(root.c_str(), false);
		file_register_path_type("", ".bcl", 0);
		LevelLoadServices services = level_load_services_default();
		services.bm_load = no_bitmap;
		level_load_services = services;
	}
	~BenchFolder() { fs::remove_all(root); }

	BenchLevel write(int payload) const
	{
		LevelWriter w;
		w.properties(LevelProperties());
		w.geometry();
		const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
		size_t total = 0;
		for (int i = 0; total < LEVEL_BYTES; i++) {
			if (i % 2) {
				w.player_start((float)i, 0, 0, r, u, f);
				w.chunks.back().payload.resize((size_t)payload, 'p');
			} else {
				w.chunk(0x0C00, std::string((size_t)payload, (char)i));
			}
			total += 8 + w.chunks.back().payload.size();
		}
		std::string bytes = w.bytes();
		BenchLevel l;
		l.name = "bench" + std::to_string(payload) + ".bcl";
		l.size = bytes.size();
		FILE *out = fopen((root + "/" + l.name).c_str(), "wb");
		fwrite(bytes.data(), 1, bytes.size(), out);
		fclose(out);
		return l;
	}
};

BenchLevel &level(int payload)
{
	static BenchFolder folder;
	return payload == 48 ? folder.small : folder.large;
}

void BM_LevelLoadWalk(benchmark::State &state)
{
	BenchLevel &l = level((int)state.range(0));
	char error[512];
	for (auto _ : state) {
		// Each load replaces the solid of the one before.
		if (level_load(l.name.c_str(), "", error, (int)sizeof error) != 0) {
			state.SkipWithError(error);
			break;
		}
	}
	level_unload();
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)l.size);
	state.counters["chunks"] = (double)level_load_chunk_log().size();
}
BENCHMARK(BM_LevelLoadWalk)->Arg(48)->Arg(1024)->Unit(benchmark::kMillisecond);

// Open, a buffer for the whole file, one read, close: what any reader of the
// whole file pays (the loader reads the file the same way before its walk).
void BM_PlainReadOfTheSameFile(benchmark::State &state)
{
	BenchLevel &l = level((int)state.range(0));
	for (auto _ : state) {
		FileHandle f;
		file_open(&f, l.name.c_str(), FILE_MODE_READ, PATH_TYPE_SEARCH_ALL);
		std::unique_ptr<char[]> buffer(new char[l.size]);
		int n = file_read(&f, buffer.get(), (int)l.size);
		file_close(&f);
		benchmark::DoNotOptimize(n);
		benchmark::DoNotOptimize(buffer.get());
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)l.size);
}
BENCHMARK(BM_PlainReadOfTheSameFile)->Arg(48)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
