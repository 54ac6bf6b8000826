#pragma once
// Little-endian appenders shared by the file writers of tests, fuzz seeds and
// tools: each writer composes its format from these few primitives.
#include <cstdint>
#include <cstring>
#include <string>

namespace byte_append {

using Bytes = std::string;

inline void u8(Bytes &b, int v)
{
	b.push_back(char(uint8_t(v)));
}
inline void u16(Bytes &b, int v)
{
	u8(b, v & 0xff);
	u8(b, (v >> 8) & 0xff);
}
inline void u32(Bytes &b, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		u8(b, int(v >> (8 * i)));
}
inline void i32(Bytes &b, int32_t v)
{
	u32(b, uint32_t(v));
}
inline void f32(Bytes &b, float v)
{
	uint32_t u;
	std::memcpy(&u, &v, 4);
	u32(b, u);
}

} // namespace byte_append
