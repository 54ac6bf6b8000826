// A save and a restore of a level whose event, goal, trigger and entity
// sections are full, beside a plain write and rename of an image-sized file in the same
// folder (the save also syncs before its rename).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/math/timestamp.h"

namespace {

// Times a save and a restore of one shared level against plain writes of a fixed size. The level
// is filled on the first call of full_level and kept, so both game benchmarks work on the same
// global state and the same player. Their files lie in one temporary folder, made on first use.
std::string folder()
{
	static std::string f = [] {
		// mkdtemp writes the new name over the six X's, so this has to be a writable array and not
		// a pointer to a literal.
		char tmpl[] = "/tmp/bench_save_XXXXXX";
		return std::string(mkdtemp(tmpl));
	}();
	return f;
}

Player player;

void full_level()
{
	// Both game benchmarks call this, and the library may call a benchmark function several times.
	// Without the guard the events, goals, triggers and entities would pile up from call to call.
	static bool made = false;
	if (made)
		return;
	made = true;
	obj_system_init();
	event_system_init();
	trigger_init();
	// Sets the class count by hand, with no table read, because entity_new below asks for class 0.
	num_entity_classes = 1;
	level_globals.level_filename = "bench.bcl";
	ObjCreateInfo info;
	info.radius = 0.5f;
	Object *p = obj_create(OBJ_TYPE_ENTITY, -1, -1, &info, OF_PLAYER, nullptr);
	player.entity_handle = p->handle;
	// The counts add up to 88 events, each triggered with the player's object as both handles.
	const struct {
		int type, count;
	} kinds[] = {{EVENT_GOAL_CREATE, 8}, {EVENT_ALARM_SIREN, 8},      {EVENT_WHEN_DEAD, 20},
		     {EVENT_CYCLIC_TIMER, 12}, {EVENT_MAKE_INVULNERABLE, 8}, {EVENT_DELAY, 32}};
	for (const auto &k : kinds)
		for (int i = 0; i < k.count; i++) {
			Event *e = event_create_at({0, 0, 0}, k.type);
			e->delay = 30.0f;
			event_trigger(e, p->handle, p->handle, true);
		}
	for (int i = 0; i < 10; i++)
		goal_create(("goal" + std::to_string(i)).c_str(), 0, i);
	for (int i = 0; i < 96; i++) {
		TriggerCreateInfo t;
		t.resets = 3;
		trigger_create(t);
	}
	const Matrix3 o{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	for (int i = 0; i < 64; i++)
		if (!entity_new(0, "", -1, {float(i), 0, 0}, o, 0, -1))
			fprintf(stderr, "an entity could not be made\n");
}

void BM_SaveGame(benchmark::State &state)
{
	full_level();
	const std::string path = folder() + "/save.svl";
	for (auto _ : state)
		if (!sr_save_game(path.c_str(), &player))
			state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

void BM_RestoreLevel(benchmark::State &state)
{
	full_level();
	const std::string path = folder() + "/save.svl";
	// Saves first, so that this benchmark also works when it is run alone. The passes then restore
	// from this one file.
	if (!sr_save_game(path.c_str(), &player)) {
		state.SkipWithError("save failed");
		return;
	}
	for (auto _ : state)
		if (!sr_restore_level(path.c_str(), &player))
			state.SkipWithError("restore failed");
}
BENCHMARK(BM_RestoreLevel)->Unit(benchmark::kMillisecond);

void BM_PlainWriteAndRename(benchmark::State &state)
{
	const std::vector<char> bytes(484056, 1);
	const std::string tmp = folder() + "/plain.tmp", path = folder() + "/plain.svl";
	for (auto _ : state) {
		// The rename below takes the temporary name away, so each pass creates a new file and then
		// replaces the one left by the pass before.
		FILE *f = fopen(tmp.c_str(), "wb");
		fwrite(bytes.data(), bytes.size(), 1, f);
		fclose(f);
		rename(tmp.c_str(), path.c_str());
	}
}
BENCHMARK(BM_PlainWriteAndRename)->Unit(benchmark::kMillisecond);

// The same with the sync a save does before its rename.
void BM_PlainWriteSyncAndRename(benchmark::State &state)
{
	// The same size as in the plain benchmark, so that the difference between the two times is the
	// cost of the flush and sync.
	const std::vector<char> bytes(484056, 1);
	const std::string tmp = folder() + "/plain.tmp", path = folder() + "/plain.svl";
	for (auto _ : state) {
		FILE *f = fopen(tmp.c_str(), "wb");
		fwrite(bytes.data(), bytes.size(), 1, f);
		// fsync knows nothing of the bytes still in the stream's own buffer, so they have to be
		// handed to the system first.
		fflush(f);
		fsync(fileno(f));
		fclose(f);
		rename(tmp.c_str(), path.c_str());
	}
}
BENCHMARK(BM_PlainWriteSyncAndRename)->Unit(benchmark::kMillisecond);

} // namespace
