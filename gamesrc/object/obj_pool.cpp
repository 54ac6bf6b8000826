/*
 * Owns the four object pools and copies their counters out for reports. Callers of an accessor get
 * a reference to the same pool, so allocations and frees made through it share one free list.
 * Building a pool needs complete record types, hence the kinds' headers here.
 */
#include "gamesrc/object/obj_pool.h"

#include "gamesrc/entity/corpse.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/weapon/weapon.h"

// Each pool is a function-local static: built on first use, before any object
// exists, whatever the order of the other static initialisers.
ObjPool<Weapon, OBJ_POOL_WEAPONS> &obj_pool_weapons()
{
	static ObjPool<Weapon, OBJ_POOL_WEAPONS> pool("Weapon pool");
	return pool;
}

ObjPool<Debris, OBJ_POOL_DEBRIS> &obj_pool_debris()
{
	static ObjPool<Debris, OBJ_POOL_DEBRIS> pool("Debris pool");
	return pool;
}

ObjPool<Corpse, OBJ_POOL_CORPSES> &obj_pool_corpses()
{
	static ObjPool<Corpse, OBJ_POOL_CORPSES> pool("Corpse pool");
	return pool;
}

ObjPool<Item, OBJ_POOL_ITEMS> &obj_pool_items()
{
	static ObjPool<Item, OBJ_POOL_ITEMS> pool("Item pool");
	return pool;
}

namespace {
// Filled in ObjPoolStats's field order, which differs from the pool's: the counters are all int,
// so a swapped pair would still compile.
template <class P> void fill(const P &p, ObjPoolStats *out)
{
	*out = {p.name, P::capacity, p.free_count, p.in_use_count, p.in_use_peak, p.heap_count, p.heap_peak};
}
} // namespace

// On false, out keeps what the caller had in it.
bool obj_pool_stats(int type, ObjPoolStats *out)
{
	switch (type) {
	case OBJ_TYPE_ITEM:
		fill(obj_pool_items(), out);
		return true;
	case OBJ_TYPE_WEAPON:
		fill(obj_pool_weapons(), out);
		return true;
	case OBJ_TYPE_DEBRIS:
		fill(obj_pool_debris(), out);
		return true;
	case OBJ_TYPE_CORPSE:
		fill(obj_pool_corpses(), out);
		return true;
	default:
		return false;
	}
}
