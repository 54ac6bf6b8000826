// The saved-game list of the load and save screens built from a folder of 200
// valid saves: each file is listed, dated and read whole by the summary,
// which checks it, newest first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/interface/savelist.h"
#include "tests/support/save_writer.h"

namespace {

constexpr int SAVES = 200;

// The folder of saves, made once and removed when the program ends.
struct Folder {
	std::string dir;
	~Folder()
	{
		for (int i = 0; i < SAVES; i++) {
			char name[64];
			snprintf(name, sizeof name, "save%03d.svl", i);
			unlink((dir + name).c_str());
		}
		rmdir(dir.c_str());
	}
};

std::string folder()
{
	static Folder f{[] {
		char tmpl[] = "/tmp/bench_savelist_XXXXXX";
		std::string dir = std::string(mkdtemp(tmpl)) + "/";
		save_writer::Builder b;
		b.header({"one.bcl"}, 0, "One", 61.0f);
		for (int i = 0; i < SAVES; i++) {
			char name[64];
			snprintf(name, sizeof name, "save%03d.svl", i);
			FILE *out = fopen((dir + name).c_str(), "wb");
			fwrite(b.b.data(), 1, b.b.size(), out);
			fclose(out);
		}
		return dir;
	}()};
	return f.dir;
}

void BM_SaveListOf200Saves(benchmark::State &state)
{
	num_entity_classes = 1;
	const std::string dir = folder();
	std::vector<SaveListEntry> list;
	for (auto _ : state) {
		savelist_build_in(dir.c_str(), list);
		benchmark::DoNotOptimize(list.data());
	}
	if (list.size() != SAVES)
		state.SkipWithError("not every save was listed");
}
BENCHMARK(BM_SaveListOf200Saves)->Unit(benchmark::kMillisecond);

} // namespace
