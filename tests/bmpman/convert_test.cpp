// Pixel conversion between the bitmap formats, and the .m2v size header.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ksdk/bmpman/bm_convert.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/m2v.h"
#include "tools/imagefix.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Low byte first, so 0xF821 becomes 21 F8, the order the 16-bit pixels have in memory.
Bytes u16(unsigned v)
{
	return {uint8_t(v), uint8_t(v >> 8)};
}

} // namespace

TEST(ConvertPixels, EveryKnownPair)
{
	struct Case {
		int from, to;
		Bytes src, want;
	};
	// Narrowing drops low bits: 888 {08, 04, F8} to 565 gives red 31, green 1 and blue 1, which
	// pack to 0xF821. Alpha 127 clears the top bit of a 1555 pixel and 128 sets it. A nonzero
	// 4-bit value n widens to 16n - 1, so 5 gives 79 and 15 gives 239, not 255; 0 stays 0.
	const Case cases[] = {
		// 8888 bytes are blue, green, red, alpha.
		{BM_FORMAT_8888, BM_FORMAT_1555, {0, 0, 255, 127}, u16(0x7C00)},
		{BM_FORMAT_8888, BM_FORMAT_1555, {0, 0, 255, 128}, u16(0xFC00)},
		{BM_FORMAT_4444, BM_FORMAT_8888, u16(0xFA50), {0, 79, 159, 239}},
		{BM_FORMAT_888, BM_FORMAT_565, {0x08, 0x04, 0xF8}, u16(0xF821)},
		{BM_FORMAT_8888, BM_FORMAT_565, {0x08, 0x04, 0xF8, 0x00}, u16(0xF821)},
		{BM_FORMAT_565, BM_FORMAT_4444, u16(0xF821), u16(0xFF00)},
		{BM_FORMAT_565, BM_FORMAT_4444, u16(0x07FF), u16(0xF0FF)},
		{BM_FORMAT_888, BM_FORMAT_1555, {0x08, 0x04, 0xF8}, u16(0xFC01)},
		{BM_FORMAT_8888, BM_FORMAT_4444, {0x12, 0x34, 0x56, 0x78}, u16(0x7531)},
		{BM_FORMAT_8888, BM_FORMAT_888, {1, 2, 3, 4}, {1, 2, 3}},
		{BM_FORMAT_888, BM_FORMAT_888, {1, 2, 3}, {1, 2, 3}},
	};
	for (const Case &c : cases) {
		// The spare bytes hold 0xAB so that a write beyond the one pixel asked for shows up.
		Bytes out(c.want.size() + 2, 0xAB);
		bm_convert_pixels(out.data(), c.to, c.src.data(), c.from, 1);
		Bytes head(out.begin(), out.begin() + long(c.want.size()));
		EXPECT_EQ(head, c.want) << c.from << " -> " << c.to;
		EXPECT_EQ(out[c.want.size()], 0xAB) << "wrote past one pixel, " << c.from << " -> " << c.to;
	}
	// An unknown pair writes nothing.
	Bytes out(4, 0xAB), src = u16(0xFFFF);
	bm_convert_pixels(out.data(), BM_FORMAT_8888, src.data(), BM_FORMAT_565, 1);
	EXPECT_EQ(out, Bytes(4, 0xAB));
	bm_convert_pixels(out.data(), -9, src.data(), 5, 1);
	EXPECT_EQ(out, Bytes(4, 0xAB));
}

TEST(ConvertPixels, RunsOfPixels)
{
	// The 32 x 32 grid placeholder, 888 to 565, at an odd address.
	Bytes src, want;
	for (int i = 0; i < 1024; i++) {
		bool line = (i / 32) % 8 == 0 || (i % 32) % 8 == 0;
		Bytes px = line ? Bytes{64, 64, 64} : Bytes{142, 121, 121};
		src.insert(src.end(), px.begin(), px.end());
		// Worked out apart from the converter: the ground {142, 121, 121} gives 15, 30 and 17, so
		// 0x7BD1; a line pixel gives 0x4208.
		unsigned v = unsigned(px[2] >> 3) << 11 | unsigned(px[1] >> 2) << 5 | unsigned(px[0] >> 3);
		Bytes w = u16(v);
		want.insert(want.end(), w.begin(), w.end());
	}
	// One byte more than the 1024 two-byte pixels need, so that the output can start at offset 1.
	Bytes out(2049);
	bm_convert_pixels(out.data() + 1, BM_FORMAT_565, src.data(), BM_FORMAT_888, 1024);
	EXPECT_EQ(Bytes(out.begin() + 1, out.end()), want);
}

TEST(M2v, SizeFromTheSequenceHeader)
{
	Bytes file = imagefix::m2v(720, 576);
	int w = 0, h = 0;
	EXPECT_EQ(m2v_parse_size(file.data(), file.size(), &w, &h), int(file.size()));
	EXPECT_EQ(w, 720);
	EXPECT_EQ(h, 576);
	// 4095 fills the 12-bit width field while the height is 1, so bits leaking from one size into
	// the other would show.
	file = imagefix::m2v(4095, 1);
	EXPECT_GT(m2v_parse_size(file.data(), file.size(), &w, &h), 0);
	EXPECT_EQ(w, 4095);
	EXPECT_EQ(h, 1);
	EXPECT_EQ(m2v_parse_size(file.data(), 7, &w, &h), 0);
}
