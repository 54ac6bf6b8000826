/*
 * Converts runs of pixels between the bitmap formats, one loop for each supported pair. The two
 * formats form a single switch key, and each loop steps source and destination by their own pixel
 * sizes. Colour bytes lie in the order blue, green, red, then alpha.
 */
#include "ksdk/bmpman/bm_convert.h"

#include <cstdint>
#include <cstring>

#include "ksdk/bmpman/bmpman.h"

namespace {

// Read byte by byte, so the pointer may be odd and the result does not depend on the machine's
// byte order.
inline uint16_t load16(const uint8_t *p)
{
	return uint16_t(p[0] | (p[1] << 8));
}

inline void store16(uint8_t *p, unsigned v)
{
	p[0] = uint8_t(v);
	p[1] = uint8_t(v >> 8);
}

// Blue, green and red bytes to 565.
inline unsigned to565(const uint8_t *bgr)
{
	return unsigned(bgr[2] >> 3) << 11 | unsigned(bgr[1] >> 2) << 5 | unsigned(bgr[0] >> 3);
}

// Green loses three bits here, not two as in 565; the top bit is left to the caller for alpha.
inline unsigned colour555(const uint8_t *bgr)
{
	return unsigned(bgr[2] >> 3) << 10 | unsigned(bgr[1] >> 3) << 5 | unsigned(bgr[0] >> 3);
}

// A 4-bit field spread over a byte: n * 15.9375, truncated (15 becomes 239).
inline uint8_t widen4(unsigned n)
{
	return uint8_t((n * 255) >> 4);
}

} // namespace

void bm_convert_pixels(void *dest, int dest_format, const void *src, int src_format, int count)
{
	if (count <= 0 || !dest || !src)
		return;
	auto *d = static_cast<uint8_t *>(dest);
	const auto *s = static_cast<const uint8_t *>(src);

	if (dest_format == src_format) {
		// memmove lets source and destination overlap when the format stays the same.
		std::memmove(d, s, size_t(count) * size_t(bm_bytes_per_pixel(src_format)));
		return;
	}

	// Keeps the key below unique: without it, formats 1 and 16 would give the same 32 as formats 2
	// and 0.
	if (src_format < 0 || src_format > 15 || dest_format < 0 || dest_format > 15)
		return;
	switch (src_format * 16 + dest_format) {
	case BM_FORMAT_4444 * 16 + BM_FORMAT_8888:
		for (int i = 0; i < count; i++, s += 2, d += 4) {
			unsigned p = load16(s);
			// Pixel 0xF084 becomes blue 63, green 127, red 0 and alpha 239.
			d[0] = widen4(p & 15);
			d[1] = widen4((p >> 4) & 15);
			d[2] = widen4((p >> 8) & 15);
			d[3] = widen4(p >> 12);
		}
		break;
	case BM_FORMAT_888 * 16 + BM_FORMAT_565:
		for (int i = 0; i < count; i++, s += 3, d += 2)
			store16(d, to565(s));
		break;
	case BM_FORMAT_8888 * 16 + BM_FORMAT_565:
		for (int i = 0; i < count; i++, s += 4, d += 2)
			store16(d, to565(s));
		break;
	case BM_FORMAT_565 * 16 + BM_FORMAT_4444:
		for (int i = 0; i < count; i++, s += 2, d += 2) {
			unsigned p = load16(s);
			// The top four bits of each field; opaque.
			store16(d, 0xF000u | ((p >> 12) & 15) << 8 | ((p >> 7) & 15) << 4 | ((p >> 1) & 15));
		}
		break;
	case BM_FORMAT_888 * 16 + BM_FORMAT_1555:
		for (int i = 0; i < count; i++, s += 3, d += 2)
			store16(d, 0x8000u | colour555(s));
		break;
	case BM_FORMAT_8888 * 16 + BM_FORMAT_4444:
		for (int i = 0; i < count; i++, s += 4, d += 2)
			store16(d, unsigned(s[3] >> 4) << 12 | unsigned(s[2] >> 4) << 8 | unsigned(s[1] >> 4) << 4 |
					   unsigned(s[0] >> 4));
		break;
	case BM_FORMAT_8888 * 16 + BM_FORMAT_1555:
		// One bit is left for alpha: 128 and above become opaque, 127 and below transparent.
		for (int i = 0; i < count; i++, s += 4, d += 2)
			store16(d, (s[3] >= 128 ? 0x8000u : 0u) | colour555(s));
		break;
	case BM_FORMAT_8888 * 16 + BM_FORMAT_888:
		for (int i = 0; i < count; i++, s += 4, d += 3) {
			d[0] = s[0];
			d[1] = s[1];
			d[2] = s[2];
		}
		break;
	default:
		break;
	}
}
