#pragma once
// Small services shared by the file layer: the running CRC-32 and the string
// pool. (Least form: the buffered text file lands with its owner.)
#include <cstddef>
#include <cstdint>

// Reflected polynomial 0xEDB88320, starting at 0 and without final inversion,
// so "abc" gives 0xCA6598D0 (not the common CRC-32 of the same bytes).
struct Crc32 {
	uint32_t crc = 0;
	Crc32() = default;
	void reset() { crc = 0; }
	uint32_t value() const { return crc; }
};
uint32_t crc32_update(Crc32 &crc, const void *data, size_t length);

// A block of zero-terminated texts appended one after another.
class StringPool {
public:
	StringPool() = default;
	~StringPool() { destroy(); }
	StringPool(const StringPool &) = delete;
	StringPool &operator=(const StringPool &) = delete;

	void init_static(char *block, size_t capacity, bool own);
	void init_alloc(size_t capacity);
	// Frees an owned block, then clears every field.
	void destroy();
	// The stored copy, or null for a null text or one that does not fit.
	const char *add(const char *text);
	// The stored text equal to text ignoring case when there is one, else add.
	const char *add_unique(const char *text);
	void reset()
	{
		used_ = 0;
		count_ = 0;
	}
	size_t used() const { return used_; }
	size_t free_bytes() const { return capacity_ - used_; }
	size_t count() const { return count_; }
	const char *block() const { return block_; }

private:
	char *block_ = nullptr;
	bool own_ = false;
	size_t capacity_ = 0;
	size_t used_ = 0;
	size_t count_ = 0;
};
