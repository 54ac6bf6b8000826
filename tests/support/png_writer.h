#pragma once
// A minimal PNG writer for pictures that tests leave for a person to look at:
// 8-bit RGB, no filtering, deflate in stored blocks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace png_detail {

inline uint32_t crc(const uint8_t *p, size_t n, uint32_t c = 0xFFFFFFFFu)
{
	for (size_t i = 0; i < n; i++) {
		c ^= p[i];
		for (int k = 0; k < 8; k++)
			c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
	}
	return c;
}

inline void be32(std::vector<uint8_t> &o, uint32_t v)
{
	for (int k = 3; k >= 0; k--)
		o.push_back(uint8_t(v >> (8 * k)));
}

inline void chunk(std::vector<uint8_t> &o, const char *type, const std::vector<uint8_t> &data)
{
	be32(o, uint32_t(data.size()));
	const size_t start = o.size();
	o.insert(o.end(), type, type + 4);
	o.insert(o.end(), data.begin(), data.end());
	be32(o, crc(o.data() + start, o.size() - start) ^ 0xFFFFFFFFu);
}

} // namespace png_detail

// rgb: width x height x 3 bytes, row after row. False when the file could not
// be written.
inline bool png_write_rgb(const std::string &path, int width, int height, const uint8_t *rgb)
{
	using namespace png_detail;
	std::vector<uint8_t> raw;
	for (int y = 0; y < height; y++) {
		raw.push_back(0);
		raw.insert(raw.end(), rgb + size_t(y) * size_t(width) * 3, rgb + size_t(y + 1) * size_t(width) * 3);
	}
	std::vector<uint8_t> z = {0x78, 0x01};
	for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
		const size_t n = std::min<size_t>(65535, raw.size() - at);
		z.push_back(at + n >= raw.size() ? 1 : 0);
		z.push_back(uint8_t(n));
		z.push_back(uint8_t(n >> 8));
		z.push_back(uint8_t(~n));
		z.push_back(uint8_t(~n >> 8));
		z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
		if (raw.empty())
			break;
	}
	uint32_t a = 1, b = 0;
	for (uint8_t c : raw) {
		a = (a + c) % 65521;
		b = (b + a) % 65521;
	}
	be32(z, b << 16 | a);
	std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
	std::vector<uint8_t> ihdr;
	be32(ihdr, uint32_t(width));
	be32(ihdr, uint32_t(height));
	ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
	chunk(out, "IHDR", ihdr);
	chunk(out, "IDAT", z);
	chunk(out, "IEND", {});
	FILE *f = std::fopen(path.c_str(), "wb");
	if (!f)
		return false;
	const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
	return std::fclose(f) == 0 && ok;
}
