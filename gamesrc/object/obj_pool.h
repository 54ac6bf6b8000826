#pragma once
// Fixed pools for the kinds of object that come and go most often (items,
// projectiles, debris, corpses). A pool is a static array of records with a
// free list threaded through the records themselves: a free record's first
// word (its Object's room) names the next free record. Records are built once
// with the array and never again: alloc and free run no constructor and no
// destructor, so a kind's delete must empty what its record holds on the heap.
#include "gamesrc/object/obj.h"

template <class T, int N> struct ObjPool {
	T records[N];
	// First free record; null when none.
	T *free_head = nullptr;
	const char *name;
	// Records taken from the heap beyond the array. Nothing lets a pool
	// overflow to the heap (obj_alloc refuses at N in use), so these stay 0.
	int heap_count = 0;
	int free_count = N;
	int heap_peak = 0;
	int in_use_peak = 0;
	int in_use_count = 0;

	static constexpr int capacity = N;

	explicit ObjPool(const char *pool_name) : name(pool_name)
	{
		for (int i = 0; i < N; i++)
			set_next(&records[i], i + 1 < N ? &records[i + 1] : nullptr);
		free_head = &records[0];
	}
	ObjPool(const ObjPool &) = delete;
	ObjPool &operator=(const ObjPool &) = delete;

	// The most recently freed record (records 0, 1, ... at first); null when
	// the free list is empty, with the counters left as they were.
	T *alloc()
	{
		T *rec = free_head;
		if (!rec)
			return nullptr;
		free_head = next_of(rec);
		free_count--;
		in_use_count++;
		if (in_use_count > in_use_peak)
			in_use_peak = in_use_count;
		return rec;
	}

	// Pushes the record back on the free list.
	void free(T *rec)
	{
		set_next(rec, free_head);
		free_head = rec;
		free_count++;
		in_use_count--;
	}

	// Empties the free list (at exit); the records of the array are simply dropped.
	void shrink()
	{
		while (free_head) {
			free_head = next_of(free_head);
			free_count--;
		}
	}

	bool owns(const Object *obj) const
	{
		return obj >= static_cast<const Object *>(&records[0]) &&
		       obj <= static_cast<const Object *>(&records[N - 1]);
	}

private:
	static T *next_of(T *rec) { return reinterpret_cast<T *>(static_cast<Object *>(rec)->room); }
	static void set_next(T *rec, T *next) { static_cast<Object *>(rec)->room = reinterpret_cast<Room *>(next); }
};

struct Item;
struct Weapon;
struct Debris;
struct Corpse;

constexpr int OBJ_POOL_WEAPONS = 50;
constexpr int OBJ_POOL_DEBRIS = 50;
constexpr int OBJ_POOL_CORPSES = 30;
constexpr int OBJ_POOL_ITEMS = 200;

// The four pools, by kind. Their records are complete types only where the
// kinds' headers are included.
ObjPool<Weapon, OBJ_POOL_WEAPONS> &obj_pool_weapons();
ObjPool<Debris, OBJ_POOL_DEBRIS> &obj_pool_debris();
ObjPool<Corpse, OBJ_POOL_CORPSES> &obj_pool_corpses();
ObjPool<Item, OBJ_POOL_ITEMS> &obj_pool_items();

// Usage of a pool for reports and checks.
struct ObjPoolStats {
	const char *name;
	int capacity, free_count, in_use_count, in_use_peak, heap_count, heap_peak;
};
// Pool of an object type (1, 2, 3 or 7); false for a heap type.
bool obj_pool_stats(int type, ObjPoolStats *out);
