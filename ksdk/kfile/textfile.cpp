#include "ksdk/kfile/textfile.h"

#include <cstring>

namespace {

struct CrcTable {
	uint32_t v[256];
	CrcTable()
	{
		for (uint32_t i = 0; i < 256; i++) {
			uint32_t c = i;
			for (int k = 0; k < 8; k++)
				c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
			v[i] = c;
		}
	}
};

bool equal_nocase(const char *a, const char *b)
{
	for (;; a++, b++) {
		char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
		char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
		if (x != y)
			return false;
		if (!x)
			return true;
	}
}

} // namespace

uint32_t crc32_update(Crc32 &crc, const void *data, size_t length)
{
	static const CrcTable table;
	const unsigned char *p = (const unsigned char *)data;
	uint32_t c = crc.crc;
	for (size_t i = 0; i < length; i++)
		c = (c >> 8) ^ table.v[(c ^ p[i]) & 0xFF];
	crc.crc = c;
	return c;
}

void StringPool::init_static(char *block, size_t capacity, bool own)
{
	destroy();
	block_ = block;
	capacity_ = capacity;
	own_ = own;
}

void StringPool::init_alloc(size_t capacity)
{
	destroy();
	block_ = new char[capacity];
	capacity_ = capacity;
	own_ = true;
}

void StringPool::destroy()
{
	if (own_)
		delete[] block_;
	block_ = nullptr;
	own_ = false;
	capacity_ = used_ = count_ = 0;
}

const char *StringPool::add(const char *text)
{
	if (!text || !block_)
		return nullptr;
	size_t n = strlen(text) + 1;
	if (n > capacity_ - used_)
		return nullptr;
	char *dst = block_ + used_;
	memcpy(dst, text, n);
	used_ += n;
	count_++;
	return dst;
}

const char *StringPool::add_unique(const char *text)
{
	if (!text)
		return nullptr;
	for (size_t at = 0; at < used_; at += strlen(block_ + at) + 1) {
		if (equal_nocase(block_ + at, text))
			return block_ + at;
	}
	return add(text);
}
