// PCX files over memory: header sizes, row packing, runs across rows and files
// whose sizes or data do not add up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/pcxutils.h"
#include "tools/imagefix.h"

using imagefix::Bytes;

namespace {

Bytes pack(const Bytes &row)
{
	Bytes out;
	pcx_pack_row(out, row.data(), int(row.size()));
	return out;
}

Bytes grey_palette()
{
	// The three channels differ within nearly every entry, so a swapped channel order or a shifted
	// entry shows up in a comparison.
	Bytes pal;
	for (int i = 0; i < 256; i++)
		pal.insert(pal.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
	return pal;
}

} // namespace

TEST(Pcx, RowPacking)
{
	// A run is 0xC0 plus its length, then the value. The length stops at 63, so 100 equal bytes
	// become 63 + 37. A lone value of 192 or more would look like a run byte, so it is written as
	// a run of one, while 191 can stand by itself.
	EXPECT_EQ(pack({7, 7, 7, 200}), (Bytes{0xC3, 7, 0xC1, 200}));
	EXPECT_EQ(pack(Bytes(100, 9)), (Bytes{0xFF, 9, 0xC0 | 37, 9}));
	EXPECT_EQ(pack({1, 2, 191, 192}), (Bytes{1, 2, 191, 0xC1, 192}));
}

TEST(Pcx, HeaderGivesSizeAndPalette)
{
	imagefix::Pcx p;
	p.xmin = 10;
	p.xmax = 73;
	p.ymin = -2;
	p.ymax = 5;
	p.palette_rgb = grey_palette();
	Bytes file = imagefix::pcx(p);
	int w = 0, h = 0, bits = 0;
	Bytes pal(768);
	ASSERT_EQ(pcx_decode_header(file.data(), file.size(), &w, &h, &bits, pal.data()), PCX_ERROR_NONE);
	// Both corners are inside the picture: 73 - 10 + 1 = 64 and 5 - (-2) + 1 = 8. The second sum
	// also needs the corners read as signed numbers.
	EXPECT_EQ(w, 64);
	EXPECT_EQ(h, 8);
	EXPECT_EQ(bits, 8);
	EXPECT_EQ(pal, grey_palette());
}

TEST(Pcx, WrittenFilesReadBack)
{
	for (int w : {1, 5, 64, 333}) {
		const int h = 7;
		Bytes pixels;
		for (int i = 0; i < w * h; i++)
			pixels.push_back(uint8_t(i % 11 < 5 ? 200 : (i * 37) & 255)); // runs, and lone values >= 192
		std::vector<const uint8_t *> rows;
		for (int y = 0; y < h; y++)
			rows.push_back(pixels.data() + y * w);
		Bytes pal = grey_palette();
		Bytes file;
		ASSERT_EQ(pcx_encode(file, w, h, rows.data(), pal.data()), PCX_ERROR_NONE);
		// The file ends with 768 palette bytes, and the marker byte 12 stands just before them.
		EXPECT_EQ(file[file.size() - 769], 12);
		// The filler makes a pixel that was never written differ from the expected one, unless
		// that happens to be 0xAA.
		Bytes back(pixels.size(), 0xAA), back_pal(768);
		ASSERT_EQ(pcx_decode_pixels(file.data(), file.size(), back.data(), back.size(), back_pal.data()),
			  PCX_ERROR_NONE);
		EXPECT_EQ(back, pixels) << "width " << w;
		EXPECT_EQ(back_pal, pal);
	}
}

TEST(Pcx, RunsCrossRowsAndPaddingIsDropped)
{
	// 3 x 2 with 4 bytes per line: one run of 5 covers row 0 and the start of
	// row 1; the padding byte of each line is decoded and dropped.
	imagefix::Pcx p;
	p.xmax = 2;
	p.ymax = 1;
	p.bytes_per_line = 4;
	p.data = {0xC5, 3, 8, 9, 0xC1, 250};
	Bytes file = imagefix::pcx(p);
	Bytes px(6, 0);
	ASSERT_EQ(pcx_decode_pixels(file.data(), file.size(), px.data(), px.size(), nullptr), PCX_ERROR_NONE);
	// The lines decode to 3 3 3 3 and 3 8 9 250; the fourth byte of each is dropped.
	EXPECT_EQ(px, (Bytes{3, 3, 3, 3, 8, 9}));
}

TEST(Pcx, BrokenFilesGiveTheirCodes)
{
	// A valid 4 x 2 picture: 0xC8 is a run of 8, which fills both rows. Each case changes it just
	// enough to earn its code.
	auto base = [] {
		imagefix::Pcx p;
		p.xmax = 3;
		p.ymax = 1;
		p.data = {0xC8, 1};
		return p;
	};
	struct Case {
		const char *name;
		Bytes file;
		int code;
		// Eight bytes is exactly the size of the base picture.
		size_t capacity = 8;
	};
	std::vector<Case> cases;
	auto add = [&](const char *name, const imagefix::Pcx &p, int code, size_t capacity = 8) {
		cases.push_back({name, imagefix::pcx(p), code, capacity});
	};
	{
		auto p = base();
		p.version = 3;
		add("version 3", p, PCX_ERROR_WRONG_VERSION);
	}
	{
		auto p = base();
		p.planes = 3;
		add("three planes", p, PCX_ERROR_WRONG_VERSION);
	}
	{
		auto p = base();
		p.bits = 1;
		add("one bit", p, PCX_ERROR_WRONG_VERSION);
	}
	{
		auto p = base();
		p.xmin = 5;
		add("xmax below xmin", p, PCX_ERROR_NO_HEADER);
	}
	{
		auto p = base();
		// Each corner fits a signed 16-bit field, but the width comes to 40001.
		p.xmin = -20000;
		p.xmax = 20000;
		p.bytes_per_line = 30000;
		add("huge width", p, PCX_ERROR_NO_HEADER);
	}
	{
		auto p = base();
		p.bytes_per_line = 2;
		add("lines shorter than the width", p, PCX_ERROR_NO_HEADER);
	}
	{
		auto p = base();
		p.palette = false;
		p.data = {0xC8, 1};
		add("no palette", p, PCX_ERROR_NO_PALETTE);
	}
	{
		auto p = base();
		p.ymax = 999; // a run of 8, then the 769 palette bytes read as pixels, then the end
		// The buffer has room for all 1000 rows, so it is the data that runs out and not the
		// space.
		add("data past the end", p, PCX_ERROR_READING, 4 * 1000);
	}
	{
		auto p = base();
		// A buffer one byte short of the picture gives the same code as data that runs out.
		add("buffer too small", p, PCX_ERROR_READING, 7);
	}
	cases.push_back({"shorter than a header", Bytes(100, 10), PCX_ERROR_NO_HEADER});

	for (const Case &c : cases) {
		Bytes px(c.capacity), pal(768);
		EXPECT_EQ(pcx_decode_pixels(c.file.data(), c.file.size(), px.data(), c.capacity, pal.data()), c.code) << c.name;
	}
}

TEST(Pcx, ErrorTexts)
{
	// The codes run from 0 to 6. Outside them the result is null and not a fallback text, so a
	// caller with an unknown code must check before printing it.
	EXPECT_STREQ(pcx_error_text(0), "No error.");
	EXPECT_STREQ(pcx_error_text(3), "Unsupported PCX version.");
	EXPECT_STREQ(pcx_error_text(6), "Error writing data.");
	EXPECT_EQ(pcx_error_text(7), nullptr);
	EXPECT_EQ(pcx_error_text(-1), nullptr);
}
