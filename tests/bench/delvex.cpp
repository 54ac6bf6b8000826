// Carve events and debris:
// DebrisFrame80Chunks: one delvex_debris_do_frame with 80 chunks flying in a
//   generated two-room level (each chunk's face gather, sweep and clear; the
//   chunks are put back where they were between frames, untimed).
// ReplayCraters128: delvex_replay_craters of 128 crater records on a generated
//   level of about 20,000 faces in ten rooms (level building untimed), five
//   times over in one process, a new level each time (its drawn faces lit, as
//   below).
// CraterSteps128: the same 128 craters opened one step a frame as the game
//   does, each step timed: the worst and the total processor time per stage
//   (the carve's begin, its eight steps, the piece search, the finish), and
//   per stage the largest of the craters' medians over the runs. The
//   level's drawn faces carry a lightmap surface, as a loaded level's do.
//
// Every level starts as the game starts one: the level resets, then, once the
// solid is there, what the loader does for the carve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/gpool.h"
#include "g_solid/lightmap.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "g_solid/delvex.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"
#include "tests/support/delvex_writer.h"
#include "tests/support/test_level.h"

namespace {

void start_level(TestLevel *lv)
{
	if (delvex_shape_count() == 0)
		delvex_shapes_init();
	decal_free_list_init();
	delvex_applied_list_reset();
	delvex_level_init();
	delvex_crater_init();
	delvex_debris_level_init();
	level_globals.solid = lv->solid();
	level_globals.default_hardness = 0;
	delvex_level_loaded();
	os_srand(5);
}

// The level writer bakes a lightmap for every face that is drawn; portals and
// invisible faces have none.
void give_lightmaps(TestLevel *lv)
{
	const int surface = lv->sb.add_lightmap(-1);
	for (GFace *f = lv->solid()->faces.head; f; f = f->solid_next)
		if (!face_is_portal(&f->attributes) && !(f->attributes.flags & FACE_INVISIBLE))
			f->attributes.lightmap_surface = int16_t(surface);
}

void end_level(std::unique_ptr<TestLevel> &lv)
{
	delvex_level_init();
	delvex_debris_level_init();
	level_globals.solid = nullptr;
	lv.reset();
	decal_free_list_init();
	lightmap_free_all();
	// As the level loader does between levels.
	solid_pools_order_free();
}

void BM_DebrisFrame80Chunks(benchmark::State &state)
{
	auto lv = make_test_level({.liquid = false});
	start_level(lv.get());
	physics_set_gravity(9.8f);
	frame_time = 1.0f / 60.0f;
	// Craters' worth of chunks from points near the walls, until the pool is full.
	const Vector3 from[] = {{1, 1, 1}, {15, 1, 11}, {17, 7, 1}, {31, 1, 11}, {8, 7, 6}, {24, 1, 6}};
	for (int i = 0; delvex_debris_active_count() < DELVEX_CHUNKS && i < 60; i++)
		delvex_debris_create(from[i % 6], 2.0f, {0, 1, 0}, -1, lv->rooms[from[i % 6].x < 16 ? 0 : 1]);
	std::vector<DelvexDebrisChunk *> chunks;
	for (DelvexDebrisChunk *c = delvex_debris_next(nullptr); c; c = delvex_debris_next(c))
		chunks.push_back(c);
	std::vector<DelvexDebrisChunk> saved;
	for (DelvexDebrisChunk *c : chunks)
		saved.push_back(*c);
	int flying = 0;
	for (auto _ : state) {
		delvex_debris_do_frame();
		state.PauseTiming();
		flying = 0;
		for (size_t i = 0; i < chunks.size(); i++) {
			flying += chunks[i]->bounces_left > 0;
			*chunks[i] = saved[i];
		}
		state.ResumeTiming();
	}
	state.counters["chunks"] = double(chunks.size());
	state.counters["flying_after"] = flying;
	frame_time = 0.0f;
	end_level(lv);
}
BENCHMARK(BM_DebrisFrame80Chunks)->Unit(benchmark::kMicrosecond);

// 128 craters on the floors and the far walls of the ten rooms.
std::string crater_block(const GSolid *level, float radius)
{
	std::vector<delvex_writer::Record> records;
	for (int room = 0; room < 10 && records.size() < 128; room++) {
		std::vector<Vector3> points;
		for (int i = 0; i < 3; i++)
			for (int j = 0; j < 3; j++)
				points.push_back({16.0f * float(room) + 3.0f + 5.0f * float(i), 0.0f, 2.5f + 3.5f * float(j)});
		for (int i = 0; i < 4; i++)
			points.push_back({16.0f * float(room) + 2.0f + 4.0f * float(i), 4.0f, 12.0f});
		for (const Vector3 &p : points) {
			if (records.size() >= 128)
				break;
			uint16_t packed[3];
			sr_pack_pos(level->box_min, level->box_max, p, packed);
			records.push_back({.shape = 0,
					   .flags = 1,
					   .room = room,
					   .point = {packed[0], packed[1], packed[2]},
					   .direction = {0, 32767, 0},
					   .scale = 1.8f / radius});
		}
	}
	return delvex_writer::save_block(int(records.size()), records);
}

void BM_ReplayCraters128(benchmark::State &state)
{
	int faces_before = 0, faces_after = 0, replayed = 0;
	double first_ms = -1, last_ms = -1;
	for (auto _ : state) {
		state.PauseTiming();
		auto lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30, .liquid = false});
		give_lightmaps(lv.get());
		start_level(lv.get());
		const std::string block = crater_block(lv->solid(), delvex_shape_get(0)->bsphere_radius);
		delvex_restore_craters(reinterpret_cast<const uint8_t *>(block.data()));
		faces_before = lv->face_count();
		state.ResumeTiming();
		const std::clock_t c0 = std::clock();
		delvex_replay_craters();
		const double ms = double(std::clock() - c0) * 1e3 / double(CLOCKS_PER_SEC);
		(first_ms < 0 ? first_ms : last_ms) = ms;
		state.PauseTiming();
		replayed = delvex_crater_count();
		faces_after = lv->face_count();
		end_level(lv);
		state.ResumeTiming();
	}
	state.counters["records"] = replayed;
	// The first and the last of the identical replays in processor time: a
	// replay must not grow dearer with the process's age.
	state.counters["first_replay_cpu_ms"] = first_ms;
	state.counters["last_replay_cpu_ms"] = last_ms;
	state.counters["faces_before"] = faces_before;
	state.counters["faces_after"] = faces_after;
}
BENCHMARK(BM_ReplayCraters128)->Unit(benchmark::kMillisecond)->Iterations(5);

double thread_cpu_ms()
{
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_CraterSteps128(benchmark::State &state)
{
	// Stages: 0 begin, 1 .. 8 the carve's steps, 9 pieces, 10 finish.
	constexpr int stages = GBOOL_NUM_STEPS + 3;
	double worst[stages] = {}, total[stages] = {};
	// Each crater's time per stage in every run: the same crater's median over
	// the runs is its own cost, where one run's worst may be another process's.
	std::vector<std::vector<double>> per_crater[stages];
	int worst_at[stages] = {};
	int craters = 0;
	for (auto _ : state) {
		state.PauseTiming();
		auto lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30, .liquid = false});
		give_lightmaps(lv.get());
		start_level(lv.get());
		const float radius = delvex_shape_get(0)->bsphere_radius;
		std::vector<DelvexEvent> events;
		for (int room = 0; room < 10 && events.size() < 128; room++) {
			std::vector<Vector3> points;
			for (int i = 0; i < 3; i++)
				for (int j = 0; j < 3; j++)
					points.push_back({16.0f * float(room) + 3.0f + 5.0f * float(i), 0.0f, 2.5f + 3.5f * float(j)});
			for (int i = 0; i < 4; i++)
				points.push_back({16.0f * float(room) + 2.0f + 4.0f * float(i), 4.0f, 12.0f});
			for (const Vector3 &p : points) {
				if (events.size() >= 128)
					break;
				DelvexEvent ev;
				ev.shape = 0;
				ev.flags = 1;
				ev.room = room;
				ev.position = p;
				ev.direction = {0, 1, 0};
				ev.scale = 1.8f / radius;
				events.push_back(ev);
			}
		}
		state.ResumeTiming();
		for (DelvexEvent &ev : events) {
			level_classify_geo_regions(ev.position, &ev, false);
			delvex_start_event(ev);
			for (;;) {
				const int stage = delvex_stage();
				const int index = stage == 0 ? 0 : stage == 1 ? 1 + gbool_step_index() : stage == 2 ? stages - 2 : stages - 1;
				const double t0 = thread_cpu_ms();
				const bool more = delvex_do_carve();
				const double ms = thread_cpu_ms() - t0;
				if (index >= 0 && index < stages) {
					if (ms > worst[index])
						worst_at[index] = int(&ev - events.data());
					worst[index] = std::max(worst[index], ms);
					total[index] += ms;
					auto &runs = per_crater[index];
					const size_t at = size_t(&ev - events.data());
					if (runs.size() <= at)
						runs.resize(at + 1);
					runs[at].push_back(ms);
				}
				if (!more)
					break;
			}
			craters++;
		}
		state.PauseTiming();
		end_level(lv);
		state.ResumeTiming();
	}
	const char *names[stages] = {"begin", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "pieces", "finish"};
	for (int i = 0; i < stages; i++) {
		state.counters[std::string("worst_ms_") + names[i]] = worst[i];
		double worst_median = 0;
		for (std::vector<double> &runs : per_crater[i]) {
			if (runs.empty())
				continue;
			std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
			worst_median = std::max(worst_median, runs[runs.size() / 2]);
		}
		state.counters[std::string("worst_median_ms_") + names[i]] = worst_median;
		state.counters[std::string("worst_crater_") + names[i]] = worst_at[i];
		state.counters[std::string("total_ms_") + names[i]] = total[i] / double(state.iterations());
	}
	state.counters["craters"] = double(craters) / double(state.iterations());
}
BENCHMARK(BM_CraterSteps128)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
