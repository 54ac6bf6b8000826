#pragma once
// A growable memory arena: allocations are carved from a chain of equal blocks
// and all freed at once. Bit arrays take their storage from one.

class MemArena {
public:
	MemArena() = default;
	~MemArena() { free_all(); }
	MemArena(const MemArena &) = delete;
	MemArena &operator=(const MemArena &) = delete;

	// Takes a first block of block_size bytes; the arena adds more when may_grow.
	// 0, or 1 when the block cannot be allocated.
	int init(int block_size, bool may_grow);
	// Carves from the caller's memory: not owned, never grows.
	void attach(void *memory, int size);
	// n bytes, the next allocation starting at a multiple of 4; null when they
	// do not fit and no block can be added.
	void *alloc(int n);
	// Resizes the last allocation to n bytes: in place when it fits, else in a
	// new block with its bytes copied. Null for any other pointer or when no room
	// can be found.
	void *grow_last(void *p, int n);
	// Bytes taken over all blocks.
	int used() const { return taken_before_ + int(cursor_ - base_); }
	// Frees every block the arena owns and leaves it empty.
	void free_all();

private:
	enum { OWNS_BLOCKS = 1, MAY_GROW = 2 };
	static constexpr int LINK_BYTES = 8;

	bool add_block();
	void set_cursor(char *c);

	char *chain_ = nullptr; // newest block; its first bytes hold the previous one
	char *base_ = nullptr;
	char *cursor_ = nullptr;
	int block_size_ = 0;
	int left_ = 0;
	char *last_ = nullptr;
	int flags_ = 0;
	int taken_before_ = 0; // bytes taken in blocks before the current one
};
