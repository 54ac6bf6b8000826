/*
 * Hands out memory by moving a cursor through the current block, and links a new block in front of
 * the chain when growth is allowed and the request would fit in one. init or attach must come
 * first, and both drop whatever the arena held. last_ lies in the current block whenever it is
 * set, which is what lets grow_last measure from base_.
 */
#include "ksdk/bmpman/memarena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

bool MemArena::add_block()
{
	char *block = static_cast<char *>(std::malloc(size_t(block_size_) + LINK_BYTES));
	if (!block)
		return false;
	// The link to the older block is stored ahead of the usable bytes, so free_all can walk the
	// chain without a separate list.
	std::memcpy(block, &chain_, sizeof chain_);
	chain_ = block;
	// The old block's taken bytes are banked before base_ and cursor_ move on. Its unused tail is
	// not counted and is not used again.
	if (base_)
		taken_before_ += int(cursor_ - base_);
	base_ = cursor_ = block + LINK_BYTES;
	left_ = block_size_;
	return true;
}

void MemArena::set_cursor(char *c)
{
	uintptr_t off = uintptr_t(c - base_);
	// Offsets round up to a multiple of 4 from base_. In a 10-byte block, taking 9 gives offset
	// 12, so left_ becomes 0 and the cursor is pulled back to the block's end at 10.
	off = (off + 3) & ~uintptr_t(3);
	cursor_ = base_ + off;
	int left = block_size_ - int(off);
	left_ = left > 0 ? left : 0;
	if (cursor_ > base_ + block_size_)
		cursor_ = base_ + block_size_;
}

int MemArena::init(int block_size, bool may_grow)
{
	free_all();
	if (block_size < 1)
		return 1;
	block_size_ = block_size;
	flags_ = OWNS_BLOCKS | (may_grow ? MAY_GROW : 0);
	if (!add_block()) {
		flags_ = 0;
		block_size_ = 0;
		return 1;
	}
	return 0;
}

void MemArena::attach(void *memory, int size)
{
	free_all();
	if (!memory || size < 0)
		return;
	base_ = cursor_ = static_cast<char *>(memory);
	block_size_ = left_ = size;
	flags_ = 0;
}

void *MemArena::alloc(int n)
{
	if (n < 0 || !base_)
		return nullptr;
	// A request larger than a whole block is not worth a new one. If add_block fails, left_ is
	// unchanged and the next test returns null.
	if (left_ < n && (flags_ & MAY_GROW) && n <= block_size_)
		add_block();
	if (left_ < n)
		return nullptr;
	char *p = cursor_;
	set_cursor(cursor_ + n);
	last_ = p;
	return p;
}

void *MemArena::grow_last(void *p, int n)
{
	char *c = static_cast<char *>(p);
	if (!c || c != last_ || n < 0)
		return nullptr;
	if (n <= block_size_ - int(c - base_)) {
		set_cursor(c + n);
		return c;
	}
	if (!(flags_ & MAY_GROW) || n > block_size_)
		return nullptr;
	// This length may include rounding bytes. It must be taken before add_block moves cursor_; the
	// old block stays in the chain, so c can still be read for the copy, and its bytes still count
	// in used().
	int old_len = int(cursor_ - c);
	if (!add_block())
		return nullptr;
	char *q = cursor_;
	std::memcpy(q, c, size_t(old_len < n ? old_len : n));
	set_cursor(q + n);
	last_ = q;
	return q;
}

void MemArena::free_all()
{
	if (flags_ & OWNS_BLOCKS) {
		while (chain_) {
			char *prev;
			std::memcpy(&prev, chain_, sizeof prev);
			std::free(chain_);
			chain_ = prev;
		}
	}
	chain_ = base_ = cursor_ = last_ = nullptr;
	block_size_ = left_ = flags_ = taken_before_ = 0;
}
