#pragma once
// One bit per thing over a block of bytes: which glass pieces are broken, which
// clutter objects and items still exist, and other per-level flags that are kept
// and sent to clients as compact bit fields. Bit i lives in byte i / 8 under the
// mask 1 << (i % 8). There are no bounds checks: callers keep i below the bit
// count they gave.
#include <cstdint>
#include <cstring>
#include <new>

class BitArray {
public:
	BitArray() = default;
	// A view over the caller's memory (not owned).
	BitArray(void *memory, int bit_count) { attach(memory, bit_count); }
	~BitArray() { release(); }
	// Copies would share (and free twice) an owned block.
	BitArray(const BitArray &) = delete;
	BitArray &operator=(const BitArray &) = delete;

	void attach(void *memory, int bit_count)
	{
		release();
		data_ = static_cast<uint8_t *>(memory);
		bytes_ = byte_count_for(bit_count);
		owned_ = 0;
	}

	// Allocates the bytes from the heap (contents undefined); 0, or -1 when the
	// allocation fails.
	int alloc(int bit_count)
	{
		release();
		bytes_ = byte_count_for(bit_count);
		data_ = new (std::nothrow) uint8_t[bytes_ > 0 ? bytes_ : 1];
		if (!data_) {
			bytes_ = 0;
			return -1;
		}
		owned_ = 1;
		return 0;
	}

	// Takes the bytes from a memory arena (any arena whose alloc(bytes) returns
	// memory or null); 0, or -1 when the arena gives none. Not owned.
	template <class Arena>
	int read(Arena &arena, int bit_count)
	{
		release();
		int n = byte_count_for(bit_count);
		data_ = static_cast<uint8_t *>(arena.alloc(n));
		if (!data_) {
			bytes_ = 0;
			return -1;
		}
		bytes_ = n;
		owned_ = 0;
		return 0;
	}

	void set_all(bool value)
	{
		if (data_)
			memset(data_, value ? 0xFF : 0x00, (size_t)bytes_);
	}
	int test(int i) const { return (data_[i >> 3] >> (i & 7)) & 1; }
	void set(int i, int value)
	{
		if (value)
			data_[i >> 3] |= (uint8_t)(1u << (i & 7));
		else
			data_[i >> 3] &= (uint8_t)~(1u << (i & 7));
	}

	uint8_t *data() const { return data_; }
	int byte_count() const { return bytes_; }
	bool owned() const { return owned_ != 0; }

private:
	static int byte_count_for(int bit_count) { return bit_count > 0 ? (bit_count + 7) / 8 : 0; }
	void release()
	{
		if (data_ && owned_)
			delete[] data_;
		data_ = nullptr;
		owned_ = 0;
	}

	uint8_t *data_ = nullptr;
	int bytes_ = 0;
	uint8_t owned_ = 0;
};
