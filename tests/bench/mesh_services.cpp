// Per-frame mesh helpers: the effect triangle sort and the per-vertex fog byte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/os/ptrarray.h"

namespace {

std::vector<MeshSortRecord> random_records(int n)
{
	// Fixed seed, so every run sorts the same records.
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> k(0.0f, 1000.0f);
	std::vector<MeshSortRecord> r(n);
	// Three independent random values, then the record's original position.
	for (int i = 0; i < n; i++)
		r[i] = {k(rng), k(rng), k(rng), i};
	return r;
}

// The sort alone: every iteration sorts a fresh unsorted copy, and only the
// sort is timed (the copy is made outside the clock).
void BM_MeshSortShell(benchmark::State &state)
{
	const std::vector<MeshSortRecord> source = random_records(int(state.range(0)));
	std::vector<MeshSortRecord> work;
	for (auto _ : state) {
		// The sizes match, so after the first pass this reuses the storage already allocated.
		work = source;
		// Keeps the compiler from moving the copy's writes past the clock reading; the call after
		// the sort does the same for the sort's own writes.
		benchmark::ClobberMemory();
		const auto start = std::chrono::steady_clock::now();
		mesh_sort_shell(work.data(), int(work.size()), state.range(1) != 0);
		benchmark::ClobberMemory();
		const auto end = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(work.data());
		state.SetIterationTime(std::chrono::duration<double>(end - start).count());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The arguments are the record count and the flag passed to the sort. UseManualTime is what makes
// the reported time come from SetIterationTime.
BENCHMARK(BM_MeshSortShell)->Args({256, 0})->Args({2048, 0})->Args({2048, 1})->UseManualTime();

void BM_MeshFogAlpha(benchmark::State &state)
{
	// Scales a depth of 60 to 255. The depths below run from -5 to about 73, so the batch covers
	// values before, within and beyond that range.
	mesh_fog_scale = 255.0f / 60.0f;
	std::vector<float> z(6000);
	for (size_t i = 0; i < z.size(); i++)
		z[i] = float(i) * 0.013f - 5.0f;
	for (auto _ : state) {
		unsigned sum = 0;
		for (float v : z)
			sum += mesh_fog_alpha(v);
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * int64_t(z.size()));
}
BENCHMARK(BM_MeshFogAlpha);

void BM_PtrArrayAddFind(benchmark::State &state)
{
	// Only the addresses matter; the values are not read.
	static int things[512];
	for (auto _ : state) {
		// A new array each iteration, so growing from empty is part of the cost.
		PtrArray a;
		for (int &t : things)
			a.add(&t);
		// Looks up the last pointer added.
		benchmark::DoNotOptimize(a.find(&things[511]));
	}
	// Counts the 512 adds; the single find is timed but not counted as an item.
	state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_PtrArrayAddFind);

} // namespace
