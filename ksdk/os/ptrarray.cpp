/*
 * Manages the heap block behind the pointer array; it frees only the block, never what the stored
 * pointers lead to.
 */
#include "ksdk/os/ptrarray.h"

#include <climits>

#include "ksdk/os/console.h"

PtrArray::PtrArray(int initial_capacity)
{
	if (initial_capacity > 0) {
		data = new void *[initial_capacity];
		capacity = initial_capacity;
	}
}

PtrArray::~PtrArray()
{
	delete[] data;
}

int PtrArray::find(const void *p) const
{
	for (int i = 0; i < count; i++)
		if (data[i] == p)
			return i;
	return -1;
}

int PtrArray::add(void *p)
{
	if (count == capacity) {
		// Doubling a larger count would overflow int.
		if (count > INT_MAX / 2)
			console_fatal_error(__FILE__, __LINE__, "Growable array is full");
		// A full array of 16 grows to 32, one made with room for 3 grows to 6.
		int grown = count > 0 ? count * 2 : 16;
		void **block = new void *[grown];
		for (int i = 0; i < count; i++)
			block[i] = data[i];
		delete[] data;
		data = block;
		capacity = grown;
	}
	data[count] = p;
	return count++;
}

void PtrArray::remove(const void *p)
{
	int i = find(p);
	if (i < 0)
		return;
	// Closes the gap in order, so indices after the removed slot drop by one.
	for (; i + 1 < count; i++)
		data[i] = data[i + 1];
	count--;
}

void PtrArray::free()
{
	delete[] data;
	data = nullptr;
	count = 0;
	capacity = 0;
}

void PtrArray::init(int initial_capacity)
{
	free();
	if (initial_capacity > 0) {
		data = new void *[initial_capacity];
		capacity = initial_capacity;
	}
}
