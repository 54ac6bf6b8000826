#pragma once
// Growable arrays: {count, capacity, block} on the heap. An append to a full
// array doubles its capacity, or makes it 16 when it was empty.
#include <cassert>
#include <concepts>

struct CollisionSphere;

// A growable array of pointers. Slots are kept in append order.
struct PtrArray {
	int count = 0;
	int capacity = 0;
	void **data = nullptr;

	// An empty array with room for initial_capacity pointers; 0 allocates nothing.
	explicit PtrArray(int initial_capacity = 0);
	~PtrArray();
	// The block belongs to one array: copying would free it twice.
	PtrArray(const PtrArray &) = delete;
	PtrArray &operator=(const PtrArray &) = delete;

	// Index of the first slot holding p, from slot 0; -1 when p is absent.
	int find(const void *p) const;
	// Appends p, growing a full array; returns its index.
	int add(void *p);
	// Removes the first occurrence of p, moving the later slots down; nothing when absent.
	void remove(const void *p);
	// Releases the block; count and capacity become 0.
	void free();
	// Empty again (the old block released), then room for capacity pointers; 0
	// allocates nothing.
	void init(int capacity);

	int size() const { return count; }
	// Count 0; the block and its capacity stay.
	void clear() { count = 0; }
	// Slot i, with no bounds test.
	void *&at(int i) { return data[i]; }
	// Appends p unless find already holds it.
	void add_unique_2(void *p)
	{
		if (find(p) < 0)
			add(p);
	}
};

// A growable array of records held by value (collision spheres, vectors, matrices).
template <typename T> struct Array {
	int count = 0;
	int capacity = 0;
	T *data = nullptr;

	Array() = default;
	~Array() { delete[] data; }
	Array(const Array &) = delete;
	Array &operator=(const Array &) = delete;

	// Reallocates the block to exactly n records (the capacity becomes n): the new
	// block is default-constructed, the first min(count, n) records are copied into
	// it and the old block is freed. n of 0 or less leaves no block.
	void grow(int n)
	{
		T *block = n > 0 ? new T[n] : nullptr;
		int keep = count < n ? count : (n > 0 ? n : 0);
		for (int i = 0; i < keep; i++)
			block[i] = data[i];
		delete[] data;
		data = block;
		capacity = n > 0 ? n : 0;
		// A shrink below the count keeps the count within the block.
		count = keep;
	}

	// grow for the collision-sphere arrays of the physics record.
	void grow_sphere(int n)
		requires std::same_as<T, CollisionSphere>
	{
		grow(n);
	}

	int size() const { return count; }
	// Count 0; the block and its capacity stay.
	void clear() { count = 0; }
	// Record i, with no bounds test.
	T *at(int i) { return &data[i]; }

	// Copies the record into slot count, growing a full array to twice its
	// capacity (16 when it has none); returns the slot's index.
	int push(const T &item)
	{
		if (count == capacity)
			grow(capacity > 0 ? capacity * 2 : 16);
		data[count] = item;
		return count++;
	}

	// n > 0: the block becomes exactly n records keeping the first min(count, n),
	// and the count becomes n (records past the old count are left for the caller
	// to fill). n of 0 or less frees the block: capacity and count 0.
	void set_size(int n)
	{
		grow(n);
		count = n > 0 ? n : 0;
	}

	// The collision-sphere forms used by the physics record.
	T *at_sphere(int i)
		requires std::same_as<T, CollisionSphere>
	{
		return at(i);
	}
	int push_sphere(const T &sphere)
		requires std::same_as<T, CollisionSphere>
	{
		return push(sphere);
	}
	void set_size_sphere(int n)
		requires std::same_as<T, CollisionSphere>
	{
		set_size(n);
	}
};

// A count and four pointer slots (clutter's glare indices, a screen's buttons).
struct FixedArray4 {
	int count = 0;
	void *slots[4] = {};

	int size() const { return count; }
	// Stores p in the slot at the count and returns its index; -1 and no change
	// when all four are taken.
	int add(void *p)
	{
		if (count >= 4)
			return -1;
		slots[count] = p;
		return count++;
	}
};

// A count and N records held in place (prop-point lists of 2, coronas and
// sphere records of 8, thruster points of 32). Nothing is ever stored past N.
template <typename T, int N> struct FixedArray {
	int count = 0;
	T slots[N] = {};

	static constexpr int capacity = N;
	int size() const { return count; }
	void clear() { count = 0; }
	// Copies the value into the slot at the count and returns its index; -1 and
	// no change when all N are taken.
	int add(const T &value)
	{
		if (count >= N)
			return -1;
		slots[count] = value;
		return count++;
	}
	// Slot i; callers stay below the count.
	T &at(int i)
	{
		assert(i >= 0 && i < N);
		return slots[i];
	}
	const T &at(int i) const
	{
		assert(i >= 0 && i < N);
		return slots[i];
	}
};

using FixedArray2 = FixedArray<int, 2>;
using FixedArray8 = FixedArray<int, 8>;
using FixedArray32 = FixedArray<int, 32>;
