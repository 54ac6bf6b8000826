// The object core: creation and deletion through the handle table (pooled and
// heap kinds), a pool's alloc and free against new and delete of the same
// record, and the per-frame object pass over sleeping objects.
#include <benchmark/benchmark.h>

#include <vector>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/obj_pool.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/timer.h"

namespace {

void fresh_system()
{
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
}

// One obj_create and one obj_delete of the type per iteration.
void create_delete(benchmark::State &state, int type)
{
	fresh_system();
	ObjCreateInfo info;
	for (auto _ : state) {
		Object *o = obj_create(type, -1, -1, &info, 0, nullptr);
		benchmark::DoNotOptimize(o);
		obj_delete(o);
	}
	state.SetItemsProcessed(state.iterations());
	obj_system_shutdown();
}

void BM_CreateDeletePooledWeapon(benchmark::State &state)
{
	create_delete(state, OBJ_TYPE_WEAPON);
}
BENCHMARK(BM_CreateDeletePooledWeapon);

void BM_CreateDeleteHeapClutter(benchmark::State &state)
{
	create_delete(state, OBJ_TYPE_CLUTTER);
}
BENCHMARK(BM_CreateDeleteHeapClutter);

// The same record both ways: a weapon record from its pool, and from the heap.
void BM_PoolAllocFreeWeapon(benchmark::State &state)
{
	static ObjPool<Weapon, OBJ_POOL_WEAPONS> pool("bench pool");
	for (auto _ : state) {
		Weapon *w = pool.alloc();
		benchmark::DoNotOptimize(w);
		pool.free(w);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolAllocFreeWeapon);

void BM_NewDeleteWeapon(benchmark::State &state)
{
	for (auto _ : state) {
		Weapon *w = new Weapon;
		benchmark::DoNotOptimize(w);
		delete w;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewDeleteWeapon);

// obj_move_all over objects whose physics sleeps (after a first pass has
// found their rooms).
void BM_MoveAllSleeping(benchmark::State &state)
{
	fresh_system();
	frame_time = 1.0f / 60.0f;
	ObjCreateInfo info;
	for (int i = 0; i < state.range(0); i++) {
		info.pos = {float(i % 32), 0.0f, float(i / 32)};
		obj_create(OBJ_TYPE_CLUTTER, -1, -1, &info, 0, nullptr);
	}
	obj_move_all();
	for (auto _ : state)
		obj_move_all();
	state.SetItemsProcessed(state.iterations() * state.range(0));
	obj_system_shutdown();
}
BENCHMARK(BM_MoveAllSleeping)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
