#pragma once
// The four fixed pools of the solids: faces, face vertices, vertices and face
// box-tree nodes. Each pool is one static block of entries that lives for the
// whole run; a free entry holds the link to the next free one in its first word,
// and the entries start out free in address order. A pool never constructs or
// destroys what it hands out: the taker initialises it.
#include "g_solid/gsolid.h"

// A pool over entries of one size. alloc gives none when every entry is taken.
class SolidPool {
public:
	constexpr SolidPool(const char *name, unsigned char *block, int entry_size, int capacity)
		: name_(name), block_(block), entry_size_(entry_size), capacity_(capacity), num_free_(capacity)
	{
	}
	SolidPool(const SolidPool &) = delete;
	SolidPool &operator=(const SolidPool &) = delete;

	void *alloc()
	{
		void *p;
		if (free_head_) {
			p = free_head_;
			free_head_ = *static_cast<void **>(p);
		} else if (untouched_ < capacity_) {
			// Entries never handed out follow the free list in address order.
			p = block_ + size_t(untouched_) * size_t(entry_size_);
			untouched_++;
		} else {
			return nullptr;
		}
		num_free_--;
		if (++in_use_ > peak_)
			peak_ = in_use_;
		return p;
	}
	void free(void *p)
	{
		*static_cast<void **>(p) = free_head_;
		free_head_ = p;
		num_free_++;
		in_use_--;
	}
	const char *name() const { return name_; }
	int capacity() const { return capacity_; }
	int num_free() const { return num_free_; }
	int in_use() const { return in_use_; }
	int peak() const { return peak_; }
	// The peak in-use count; the peak then restarts from the current in-use count.
	int peak_reset()
	{
		const int p = peak_;
		peak_ = in_use_;
		return p;
	}
	// Puts the free entries back in address order, as at start: a list that
	// followed the order of the last frees hands out entries scattered over
	// the block, and every walk of the solids made from them then misses the
	// cache more the longer the program runs. Free entries above the highest
	// one in use count as never handed out again. Costs one pass over the
	// entries handed out so far; for the times between levels.
	void order_free();
	// Whether p is an entry of this pool.
	bool owns(const void *p) const
	{
		const unsigned char *c = static_cast<const unsigned char *>(p);
		return c >= block_ && c < block_ + size_t(capacity_) * size_t(entry_size_);
	}

private:
	const char *name_;
	unsigned char *block_;
	int entry_size_;
	int capacity_;
	int num_free_;
	int in_use_ = 0;
	int peak_ = 0;
	int untouched_ = 0;
	void *free_head_ = nullptr;
};

// The pools by record. alloc gives raw, unconstructed storage or none.
struct FacePool {
	static GFace *alloc();
	static void free(GFace *face);
};
struct FaceVertexPool {
	static GFaceVertex *alloc();
	static void free(GFaceVertex *fv);
};
struct VertexPool {
	static GVertex *alloc();
	static void free(GVertex *v);
};
struct BBoxPool {
	static GBBoxNode *alloc();
	static void free(GBBoxNode *node);
};

SolidPool &face_pool();
SolidPool &face_vertex_pool();
SolidPool &vertex_pool();
SolidPool &bbox_pool();

// Free entries of each pool (the carve asks before it starts).
int face_pool_num_free();
int face_vertex_pool_num_free();
int vertex_pool_num_free();
int bbox_pool_num_free();
// The peak in-use count of each pool; the peak then restarts from the current count.
int face_pool_peak_reset();
int face_vertex_pool_peak_reset();
int vertex_pool_peak_reset();
int bbox_pool_peak_reset();

// SolidPool::order_free on the four pools; the level loader calls it once the
// previous level is freed, before the next level's solid is read.
void solid_pools_order_free();

// An exhausted pool where the caller cannot go on: ends the program naming the pool.
[[noreturn]] void solid_pool_exhausted(const SolidPool &pool);
