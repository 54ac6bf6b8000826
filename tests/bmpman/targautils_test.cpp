// TGA reading and writing over memory: layouts, colour maps, grey files, the
// run-length encoder's packets, and files with sizes that do not add up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "tools/imagefix.h"

using imagefix::Bytes;

namespace {

struct Decoded {
	// Neither 0, the decoder's success, nor 1, its refusal, so a result that was never set matches
	// no expectation.
	int result = -1;
	const char *error = nullptr;
	Bytes pixels;
	Bytes palette;
};

Decoded decode(const Bytes &file, size_t capacity, bool want_palette = true)
{
	Decoded d;
	// The fillers make bytes the decoder did not write stand out. The capacity is the caller's
	// choice, so a test can offer a buffer that is too small.
	d.pixels.assign(capacity, 0xCD);
	d.palette.assign(BM_PALETTE_BYTES, 0xEE);
	d.result = tga_decode(file.data(), file.size(), d.pixels.data(), capacity,
			      want_palette ? d.palette.data() : nullptr, nullptr, &d.error);
	return d;
}

// Pixels with runs, repeats and changes in every row, bpp bytes each.
Bytes pattern(int w, int h, int bpp)
{
	// The first third of each row repeats one pixel and so makes a run; the rest changes from
	// pixel to pixel. Each byte of a pixel gets its own offset, so swapped channels show.
	Bytes p;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			for (int c = 0; c < bpp; c++)
				p.push_back(uint8_t(x < w / 3 ? 40 + y + c : (x * 7 + y * 13 + c * 29) / (1 + (x % 4))));
	return p;
}

Bytes encode_rle(const Bytes &in, int out_bpp, int in_bpp)
{
	// Three times the input leaves room for packet headers and for 565 pixels growing from two
	// bytes to three. The length passed to the encoder is in bytes, not pixels.
	Bytes out(in.size() * 3 + 16);
	int n = tga_encode_rle(out.data(), out.size(), in.data(), out_bpp, in_bpp, int(in.size()));
	EXPECT_GE(n, 0);
	// A failed encode becomes an empty result, so the caller's comparison fails as well.
	out.resize(n < 0 ? 0 : size_t(n));
	return out;
}

} // namespace

TEST(TgaEncoder, PacketsOfTheWorkedExamples)
{
	// The top bit of a packet header marks a run and the low seven bits hold the count less one,
	// so 0x82 is a run of 3. Two equal one-byte pixels stay in a literal packet, where 0x02
	// announces three pixels.
	EXPECT_EQ(encode_rle({5, 5, 5, 7}, 1, 1), (Bytes{0x82, 5, 0x00, 7}));
	EXPECT_EQ(encode_rle({5, 5, 7}, 1, 1), (Bytes{0x02, 5, 5, 7}));
	// Literal pixels before a long enough run leave as their own packet.
	EXPECT_EQ(encode_rle({1, 2, 3, 3, 3, 4}, 1, 1), (Bytes{0x01, 1, 2, 0x82, 3, 0x00, 4}));
	// Two equal pixels make a run once pixels are wider than a byte.
	EXPECT_EQ(encode_rle({1, 0, 2, 0, 2, 0}, 2, 2), (Bytes{0x00, 1, 0, 0x81, 2, 0}));

	Bytes grey300(300 * 3, 0x11);
	// A packet holds at most 128 pixels, so 300 split into 128 + 128 + 44, and the last header is
	// 0x80 + 43 = 0xAB.
	EXPECT_EQ(encode_rle(grey300, 3, 3), (Bytes{0xFF, 0x11, 0x11, 0x11, 0xFF, 0x11, 0x11, 0x11, 0xAB, 0x11, 0x11, 0x11}));

	// 128 different pixels fill one literal packet; the 129th starts another.
	Bytes ramp;
	for (int i = 0; i < 129; i++)
		ramp.push_back(uint8_t(i));
	Bytes packed = encode_rle(ramp, 1, 1);
	// The first packet takes bytes 0 to 128, which puts the second header at 129 and its pixel at
	// 130.
	ASSERT_EQ(packed.size(), 1u + 128 + 1 + 1);
	EXPECT_EQ(packed[0], 127);
	EXPECT_EQ(packed[129], 0);
	EXPECT_EQ(packed[130], 128);
}

TEST(TgaEncoder, WidensRgb565ToBlueGreenRed)
{
	// 565 pixel: red 31, green 0, blue 1; twice, so one run packet.
	uint16_t p = uint16_t(31 << 11 | 1);
	Bytes in(4);
	std::memcpy(in.data(), &p, 2);
	std::memcpy(in.data() + 2, &p, 2);
	// Five-bit values are only shifted up: red 31 becomes 248, not 255, and blue 1 becomes 8. Blue
	// is written first.
	EXPECT_EQ(encode_rle(in, 3, 2), (Bytes{0x81, 8, 0, 248}));
}

TEST(TgaEncoder, RefusesWhatItCannotWrite)
{
	Bytes in(64, 9);
	Bytes out(64);
	// The 64 equal bytes pack into a header and one value, so even the shortest output needs two
	// bytes.
	EXPECT_EQ(tga_encode_rle(out.data(), 1, in.data(), 1, 1, 64), -1) << "room for the header only";
	EXPECT_EQ(tga_encode_rle(out.data(), out.size(), in.data(), 4, 3, 63), -1) << "3 -> 4 is not a known pair";
	// No input is not an error: the encoder reports zero bytes written.
	EXPECT_EQ(tga_encode_rle(out.data(), out.size(), in.data(), 1, 1, 0), 0);
}

TEST(TgaFile, WriterOutputReadsBackAtEveryDepth)
{
	for (int depth : {8, 16, 24, 32}) {
		for (bool rle : {false, true}) {
			SCOPED_TRACE("depth " + std::to_string(depth) + (rle ? " rle" : " plain"));
			const int w = 37, h = 11, bpp = depth / 8;
			Bytes pixels = pattern(w, h, bpp);
			Bytes file;
			ASSERT_EQ(tga_encode(file, pixels.data(), w, h, depth, rle), 0);
			TgaHeader hdr;
			ASSERT_TRUE(tga_parse_header(file.data(), file.size(), &hdr));
			// Even 8-bit pixels are written under the true-colour types, 2 plain and 10 run-length
			// encoded, so the decoder has to accept that depth there.
			EXPECT_EQ(hdr.image_type, rle ? 10 : 2);
			// Bit 5 of the descriptor says the top row comes first, which is why the pixels read
			// back without a flip.
			EXPECT_EQ(hdr.descriptor, 32);
			EXPECT_EQ(hdr.width, w);
			EXPECT_EQ(hdr.height, h);
			if (rle) {
				// 18 is the TGA header, so the packed file has to be smaller than the plain one
				// would be.
				EXPECT_LT(file.size(), pixels.size() + 18);
			}
			Decoded d = decode(file, pixels.size());
			ASSERT_EQ(d.result, 0) << d.error;
			EXPECT_EQ(d.pixels, pixels);
		}
	}
	Bytes file;
	uint8_t px[4] = {};
	EXPECT_EQ(tga_encode(file, px, 0, 1, 24, false), -1);
	EXPECT_EQ(tga_encode(file, px, 1, 1, 12, false), -1);
}

TEST(TgaFile, BottomFirstRowsLandTopFirst)
{
	const int w = 5, h = 4;
	Bytes top_first = pattern(w, h, 3);
	for (int type : {2, 10}) {
		imagefix::Tga t;
		t.image_type = type;
		t.width = w;
		t.height = h;
		t.descriptor = 0; // bottom row first
		// These two bytes sit between the header and the pixels; a decoder that failed to step
		// over them would shift the whole picture.
		t.id = {'h', 'i'};
		Bytes file_order = imagefix::flip_rows(top_first, w * 3);
		t.data = type == 10 ? imagefix::tga_packets(file_order, 3) : file_order;
		Decoded d = decode(imagefix::tga(t), top_first.size());
		ASSERT_EQ(d.result, 0) << d.error;
		EXPECT_EQ(d.pixels, top_first) << "type " << type;
	}
}

TEST(TgaFile, RunsCarryOnIntoTheNextRow)
{
	// A 3 x 2 image stored bottom first: a run of 2 and a run of 4 that crosses
	// from the bottom row into the top row.
	imagefix::Tga t;
	t.image_type = 9;
	t.depth = 8;
	t.width = 3;
	t.height = 2;
	t.descriptor = 0;
	t.data = {0x81, 7, 0x83, 9};
	Decoded d = decode(imagefix::tga(t), 6);
	ASSERT_EQ(d.result, 0) << d.error;
	// In file order the pixels are 7 7 9 and then 9 9 9. The first row stored is the bottom one,
	// so it lands last.
	EXPECT_EQ(d.pixels, (Bytes{9, 9, 9, 7, 7, 9}));
}

TEST(TgaFile, ColourMapFillsThePalette)
{
	imagefix::Tga t;
	t.image_type = 1;
	t.depth = 8;
	t.width = 4;
	t.height = 1;
	t.colour_map_type = 1;
	for (int i = 0; i < 16; i++) // blue, green, red in the file
		t.colour_map.insert(t.colour_map.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i)});
	t.data = {0, 3, 15, 3};
	Decoded d = decode(imagefix::tga(t), 4);
	ASSERT_EQ(d.result, 0) << d.error;
	EXPECT_EQ(d.pixels, (Bytes{0, 3, 15, 3}));
	// The map stores blue, green, red and the palette holds red, green, blue: entry 15 is 15, 115,
	// 215 in the file and 215, 115, 15 here.
	EXPECT_EQ(d.palette[3 * 15 + 0], 215);
	EXPECT_EQ(d.palette[3 * 15 + 1], 115);
	EXPECT_EQ(d.palette[3 * 15 + 2], 15);
	for (int i = 3 * 16; i < 768; i++)
		ASSERT_EQ(d.palette[size_t(i)], 0) << "entries past the map are black";

	// Without a palette buffer the map is stepped over and the pixels still land.
	Decoded n = decode(imagefix::tga(t), 4, false);
	ASSERT_EQ(n.result, 0) << n.error;
	EXPECT_EQ(n.pixels, (Bytes{0, 3, 15, 3}));

	// 32-bit entries carry an alpha byte that is stepped over.
	imagefix::Tga wide = t;
	wide.colour_map_entry_size = 32;
	wide.colour_map.clear();
	for (int i = 0; i < 16; i++)
		wide.colour_map.insert(wide.colour_map.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i), 255});
	Decoded w = decode(imagefix::tga(wide), 4);
	ASSERT_EQ(w.result, 0) << w.error;
	EXPECT_EQ(w.pixels, (Bytes{0, 3, 15, 3}));
	// If the alpha bytes were not stepped over, entry 3 would start three bytes early and its red
	// would not be 203.
	EXPECT_EQ(w.palette[3 * 3 + 0], 203);
}

TEST(TgaFile, GreyFilesGiveTheirPixels)
{
	imagefix::Tga t;
	t.image_type = 3;
	t.depth = 8;
	t.width = 3;
	t.height = 1;
	t.data = {0, 128, 255};
	Decoded d = decode(imagefix::tga(t), 3);
	ASSERT_EQ(d.result, 0) << d.error;
	EXPECT_EQ(d.pixels, (Bytes{0, 128, 255}));
	// A grey file has no map of its own, so the decoder fills the palette with a ramp in which
	// each index is its own grey.
	for (int i = 0; i < 256; i++)
		ASSERT_TRUE(d.palette[size_t(3 * i)] == i && d.palette[size_t(3 * i + 1)] == i && d.palette[size_t(3 * i + 2)] == i);

	t.image_type = 11;
	// Type 11 is run-length encoded grey, and 0x82 is a run of 3.
	t.data = {0x82, 77};
	d = decode(imagefix::tga(t), 3);
	ASSERT_EQ(d.result, 0) << d.error;
	EXPECT_EQ(d.pixels, (Bytes{77, 77, 77}));

	// 16-bit grey with alpha becomes 1555.
	t.image_type = 3;
	t.depth = 16;
	t.width = 2;
	// Top row first, with 8 bits of alpha in each pixel.
	t.descriptor = 32 | 8;
	t.data = {255, 255, 64, 0};
	d = decode(imagefix::tga(t), 4);
	ASSERT_EQ(d.result, 0) << d.error;
	// Each pixel is a grey byte and an alpha byte. Grey 64 drops to 8 in five bits, and 8 in all
	// three channels makes 0x2108, stored low byte first; alpha 0 leaves the top bit clear. Grey
	// 255 with alpha 255 sets all 16 bits.
	EXPECT_EQ(d.pixels, (Bytes{0xFF, 0xFF, 0x08, 0x21}));
}

TEST(TgaFile, BrokenFilesAreRefusedWithAReason)
{
	// A valid 4 x 2 picture of 24 bytes, which is also the default capacity.
	auto base = [] {
		imagefix::Tga t;
		t.image_type = 2;
		t.depth = 24;
		t.width = 4;
		t.height = 2;
		t.data = Bytes(4 * 2 * 3, 50);
		return t;
	};
	struct Case {
		const char *name;
		Bytes file;
		size_t capacity;
	};
	std::vector<Case> cases;
	auto add = [&](const char *name, imagefix::Tga t, size_t capacity = 4 * 2 * 3) {
		cases.push_back({name, imagefix::tga(t), capacity});
	};
	{
		auto t = base();
		t.depth = 12;
		add("depth 12", t);
	}
	{
		auto t = base();
		t.image_type = 32;
		add("type 32", t);
	}
	{
		auto t = base();
		t.descriptor = 32 | 4;
		add("4 alpha bits", t);
	}
	{
		auto t = base();
		t.width = -4;
		add("negative width", t);
	}
	{
		auto t = base();
		t.height = 0;
		add("zero height", t);
	}
	{
		auto t = base();
		t.width = 9000;
		t.height = 9000;
		// This capacity is only a mark: the loop below swaps anything above 1 << 20 for 64 bytes,
		// so no gigabyte is allocated.
		add("huge sides", t, size_t(1) << 30);
	}
	{
		auto t = base();
		t.data.resize(t.data.size() - 1);
		add("short plain data", t);
	}
	{
		auto t = base();
		add("buffer too small", t, 4 * 2 * 3 - 1);
	}
	{
		auto t = base();
		t.image_type = 1;
		t.depth = 8;
		t.colour_map_type = 1;
		// An 8-bit pixel can name only 256 entries, and the palette buffer holds no more than
		// that.
		t.colour_map = Bytes(257 * 3, 1);
		t.data = Bytes(8, 0);
		add("colour map of 257 entries", t);
	}
	{
		auto t = base();
		t.colour_map_type = 1;
		// The header promises 200 entries, but only 30 bytes follow.
		t.colour_map_length = 200;
		t.colour_map = Bytes(30, 1);
		t.data.clear();
		add("colour map past the end", t);
	}
	{
		auto t = base();
		t.image_type = 10;
		// A run of 7 and a run of 2 make nine pixels for an image of eight.
		t.data = {0x86, 1, 2, 3, 0x81, 1, 2, 3};
		add("run past the image", t);
	}
	{
		auto t = base();
		t.image_type = 10;
		// After a run of 6 the literal packet announces two pixels, or 6 bytes, and only 4 are
		// left.
		t.data = {0x85, 1, 2, 3, 0x01, 1, 2, 3, 4};
		add("literal past the end of the file", t);
	}
	{
		auto t = base();
		t.image_type = 10;
		// One run of 4 fills half the image and then the data stops.
		t.data = {0x83, 1, 2, 3};
		add("packets end early", t);
	}
	{
		auto t = base();
		t.image_type = 3;
		add("grey at 24 bits", t);
	}
	Bytes id_past_end = imagefix::tga(base());
	// Only the header is left, while its first byte announces an image ID of 5 bytes.
	id_past_end.resize(18);
	id_past_end[0] = 5;
	cases.push_back({"image ID past the end", id_past_end, 24});
	cases.push_back({"shorter than a header", Bytes(17, 0), 24});

	for (const Case &c : cases) {
		Decoded d = decode(c.file, c.capacity > (size_t(1) << 20) ? 64 : c.capacity);
		// A refusal returns 1 here, unlike the encoders' -1, and comes with a text that is not
		// empty.
		EXPECT_EQ(d.result, 1) << c.name;
		EXPECT_TRUE(d.error && d.error[0]) << c.name;
	}
}
