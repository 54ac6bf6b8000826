#pragma once
// Growable arrays: {count, capacity, block} on the heap. An append to a full
// array doubles its capacity, or makes it 16 when it was empty.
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
};
