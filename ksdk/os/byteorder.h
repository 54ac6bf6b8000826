#pragma once
// Little-endian fields of the records that saved games and packets carry,
// written and read byte by byte whatever the machine's own order.
#include <cstdint>
#include <cstring>

#include "ksdk/math/vector.h"

namespace le {

inline void put16(uint8_t *p, int v)
{
	p[0] = (uint8_t)(v & 0xFF);
	p[1] = (uint8_t)((v >> 8) & 0xFF);
}

inline void put32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}

inline void putf(uint8_t *p, float f)
{
	uint32_t v;
	std::memcpy(&v, &f, 4);
	put32(p, v);
}

inline void putv(uint8_t *p, const Vector3 &v)
{
	for (int k = 0; k < 3; k++)
		putf(p + 4 * k, v[k]);
}

inline int16_t get16(const uint8_t *p)
{
	return (int16_t)(p[0] | (p[1] << 8));
}

inline uint16_t getu16(const uint8_t *p)
{
	return (uint16_t)(p[0] | (p[1] << 8));
}

inline uint32_t get32(const uint8_t *p)
{
	return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline float getf(const uint8_t *p)
{
	const uint32_t v = get32(p);
	float f;
	std::memcpy(&f, &v, 4);
	return f;
}

} // namespace le
