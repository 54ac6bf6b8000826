// File system figures: mounting the default packs and a folder of loose files,
// name lookups, and opening and reading small files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "platform/plat_exit.h"

namespace fs = std::filesystem;

namespace {

const char *const pack_names[] = {
	"audio.kpp",   "maps_en.kpp", "levels1.kpp", "levels2.kpp", "levels3.kpp", "levelsm.kpp",
	"levelseb.kpp", "levelsbg.kpp", "maps1.kpp",  "maps2.kpp",   "maps3.kpp",   "maps4.kpp",
	"meshes.kpp",  "motions.kpp", "music.kpp",   "ui.kpp",      "tables.kpp",
};
// Must equal the number of names above, because the constructor indexes that table up to this
// count.
constexpr int PACKS = 17;
// 17 packs of 794 entries fill the 13,500-entry table (17 x 1000 would not fit).
constexpr int ENTRIES_PER_PACK = MAX_PACKFILE_ENTRIES / PACKS;
constexpr int LOOSE_FILES = 10000;

// The files on disk shared by the benchmarks here, with the names to ask for: entries inside
// packs, loose files, and names that are never written. The folder lasts as long as the object.
struct GameFolder {
	std::string root;
	std::vector<std::string> packed, loose, missing;

	GameFolder()
	{
		auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
		root = (fs::temp_directory_path() / ("bcbench-kfile-" + std::to_string(stamp))).string();
		fs::remove_all(root);
		fs::create_directories(root);
		for (int p = 0; p < PACKS; p++) {
			std::vector<PackSource> files;
			for (int e = 0; e < ENTRIES_PER_PACK; e++) {
				char name[64];
				// The pack number is part of the name, so no entry hides another: entry 12 of pack
				// 3 is p03_e0012.dat.
				snprintf(name, sizeof name, "p%02d_e%04d.dat", p, e);
				// Sizes run from 64 to 184 bytes (e % 7 = 6 gives 64 + 120), which must stay
				// within the 512-byte buffer in open_reads.
				files.push_back({name, std::string(64 + (e % 7) * 20, (char)('a' + e % 26))});
				packed.push_back(name);
			}
			std::string error;
			if (!packfile_write((root + "/" + pack_names[p]).c_str(), files, &error))
				fprintf(stderr, "%s\n", error.c_str());
		}
		for (int i = 0; i < LOOSE_FILES; i++) {
			char name[64];
			snprintf(name, sizeof name, "Loose%05d.TXT", i);
			// The temporary stream closes at the end of the statement, so the file is complete
			// before the next one is begun.
			std::ofstream(root + "/" + name) << "loose file " << i << "\n";
			loose.push_back(name);
			snprintf(name, sizeof name, "missing%05d.tbl", i);
			missing.push_back(name);
		}
	}
	~GameFolder() { fs::remove_all(root); }

	void mount() const
	{
		file_system_init(root.c_str(), true);
		file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
		file_register_path_type("data\\movies", "*.bik", 1);
		file_register_path_type("data", "*.cfg", 1);
		file_register_path_type("savegame", "*.svl", 0);
		file_register_path_type("user_maps\\multi", "*.kpp", 0);
		file_register_path_type("user_maps\\single", "*.kpp", 0);
	}
};

// Built on the first call and then shared, so the thousands of files are written once per process.
// Callers reach it before their timed loop, which keeps that cost out of the figures.
const GameFolder &folder()
{
	static GameFolder f;
	return f;
}

void BM_Mount17PacksAnd10000LooseFiles(benchmark::State &state)
{
	const GameFolder &f = folder();
	int packs = 0;
	for (auto _ : state) {
		f.mount();
		// The count has to be read before the exit handlers run. Both happen with the clock
		// stopped, so only the mount is timed.
		state.PauseTiming();
		packs = packfile_count();
		plat_run_exit_handlers();
		state.ResumeTiming();
	}
	// Checks the count left by the last iteration.
	if (packs != PACKS)
		state.SkipWithError("packs not mounted");
}
BENCHMARK(BM_Mount17PacksAnd10000LooseFiles)->Unit(benchmark::kMillisecond);

// The same loop without the six path type registrations, so the gap between this figure and the
// one above is what registering them costs with the loose files present.
void BM_Mount17PacksOnly(benchmark::State &state)
{
	const GameFolder &f = folder();
	int packs = 0;
	for (auto _ : state) {
		file_system_init(f.root.c_str(), true);
		state.PauseTiming();
		packs = packfile_count();
		plat_run_exit_handlers();
		state.ResumeTiming();
	}
	if (packs != PACKS)
		state.SkipWithError("packs not mounted");
}
BENCHMARK(BM_Mount17PacksOnly)->Unit(benchmark::kMillisecond);

// Goes through the names in order and wraps at the end, so a name comes up again only after all
// the others. Each answer is compared with the expected one, so a broken mount ends in an error
// instead of a misleading speed.
void lookups(benchmark::State &state, const std::vector<std::string> &names, bool expect_found)
{
	folder().mount();
	FileHandle h;
	size_t i = 0;
	for (auto _ : state) {
		bool found = file_locate(&h, names[i].c_str(), PATH_TYPE_SEARCH_ALL);
		if (found != expect_found) {
			state.SkipWithError("unexpected lookup result");
			break;
		}
		benchmark::DoNotOptimize(found);
		if (++i == names.size())
			i = 0;
	}
	// Also reached after the break above, so a failed run still gets its exit handlers before the
	// next benchmark mounts.
	plat_run_exit_handlers();
}

void BM_LocateLooseFile(benchmark::State &state)
{
	lookups(state, folder().loose, true);
}
BENCHMARK(BM_LocateLooseFile);

void BM_LocatePackEntry(benchmark::State &state)
{
	lookups(state, folder().packed, true);
}
BENCHMARK(BM_LocatePackEntry);

void BM_LocateMissingName(benchmark::State &state)
{
	lookups(state, folder().missing, false);
}
BENCHMARK(BM_LocateMissingName);

void open_reads(benchmark::State &state, const std::vector<std::string> &names)
{
	folder().mount();
	FileHandle h;
	char buf[512];
	size_t i = 0;
	for (auto _ : state) {
		// Success is 0 here, whereas file_locate returns true.
		if (file_open(&h, names[i].c_str(), FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0) {
			state.SkipWithError("open failed");
			break;
		}
		// The size is asked for on every pass, so the timing covers open, size query, read and
		// close.
		benchmark::DoNotOptimize(file_read(&h, buf, file_size(&h, nullptr, 0)));
		file_close(&h);
		if (++i == names.size())
			i = 0;
	}
	plat_run_exit_handlers();
}

void BM_OpenReadClosePackEntry(benchmark::State &state)
{
	open_reads(state, folder().packed);
}
BENCHMARK(BM_OpenReadClosePackEntry);

void BM_OpenReadCloseLooseFile(benchmark::State &state)
{
	open_reads(state, folder().loose);
}
BENCHMARK(BM_OpenReadCloseLooseFile);

} // namespace
