// Reading `.kf` images: glyph pages, placement, texel conversion, refusals.
#include "tests/gr/font_fixture.h"

#include "ksdk/gr/gr.h"

#include <cstring>
#include <functional>

namespace {

// A font whose pixel data holds n pixels: glyphs 10 rows high, 10 wide, the
// last one narrower.
FontSource pixels_source(int n)
{
	FontSource s;
	s.height = 10;
	s.first_char = 33;
	while (n > 0) {
		FontSourceGlyph g;
		g.width = g.spacing = n >= 100 ? 10 : (n + 9) / 10;
		n -= g.width * 10;
		g.pixels.assign((size_t)g.width * 10, 1);
		s.glyphs.push_back(g);
	}
	return s;
}

TEST(FontRead, PageSideFollowsThePixelCount)
{
	const struct {
		int pixels, side;
	} cases[] = {{0, 64}, {1000, 64}, {2040, 64}, {2050, 128}, {5000, 128}, {8190, 128}, {8200, 256}, {9000, 256}};
	for (const auto &c : cases) {
		Font f;
		ASSERT_EQ(read_font(build_font(pixels_source(c.pixels)), &f), FONT_READ_OK) << c.pixels;
		EXPECT_EQ(f.page_width, c.side) << c.pixels;
		EXPECT_EQ(f.page_height, c.side) << c.pixels;
		EXPECT_EQ(f.page.size(), (size_t)c.side * c.side);
	}
	EXPECT_EQ(font_page_size(2047), 64);
	EXPECT_EQ(font_page_size(2048), 128);
	EXPECT_EQ(font_page_size(8191), 128);
	EXPECT_EQ(font_page_size(8192), 256);
}

TEST(FontRead, GlyphsFillRowsOfTheFontHeight)
{
	// Widths 30, 30, 4, 30: the third still fits the first row (60 + 4 = 64
	// reaches the page edge, so it starts the second); the fourth follows it.
	FontSource s;
	s.height = 5;
	s.first_char = 'a';
	for (int w : {30, 30, 4, 30, 3}) {
		FontSourceGlyph g;
		g.width = g.spacing = w;
		g.pixels.assign((size_t)w * 5, 0);
		s.glyphs.push_back(g);
	}
	Font f;
	ASSERT_EQ(read_font(build_font(s), &f), FONT_READ_OK);
	EXPECT_EQ(f.page_width, 64);
	const int want_x[] = {0, 30, 0, 4, 34}, want_y[] = {0, 0, 5, 5, 5};
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(f.glyph_x[i], want_x[i]) << i;
		EXPECT_EQ(f.glyph_y[i], want_y[i]) << i;
	}
	EXPECT_EQ(f.line_spacing, 5);
	EXPECT_EQ(f.bitmap, -1);
}

TEST(FontRead, TexelsOfEveryFormat)
{
	// Coverage: white with alpha = (gamma of coverage x 255 / 14) >> 4; above 14
	// counts as 14. The front end's gamma table at 1.0 keeps the values.
	gr_set_gamma(1.0f);
	FontSource s;
	s.height = 1;
	s.first_char = 'x';
	FontSourceGlyph g;
	g.width = g.spacing = 5;
	g.pixels = {0, 1, 7, 14, 200};
	s.glyphs = {g};
	Font f;
	ASSERT_EQ(read_font(build_font(s), &f), FONT_READ_OK);
	const uint16_t want[] = {0x0FFF, 0x1FFF, 0x7FFF, 0xFFFF, 0xFFFF};
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(f.page[i], want[i]) << i;
	EXPECT_EQ(f.page[5], 0) << "the rest of the page is clear";

	// The front end's gamma table shapes the coverage.
	static const FontGraphics gamma_only = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
						[](int i) { return i < 128 ? 0 : 255; }};
	font_set_graphics(&gamma_only);
	ASSERT_EQ(read_font(build_font(s), &f), FONT_READ_OK);
	font_set_graphics(nullptr);
	EXPECT_EQ(f.page[2], 0x0FFF); // 7 x 255 / 14 = 127 -> 0
	EXPECT_EQ(f.page[3], 0xFFFF);

	// 4444 texels are copied; the glyph's offset counts texels.
	FontSource t = s;
	t.format = FONT_FORMAT_4444;
	t.glyphs[0].width = t.glyphs[0].spacing = 2;
	t.glyphs[0].pixels = {0x34, 0x12, 0xCD, 0xAB};
	FontSourceGlyph second;
	second.width = second.spacing = 1;
	second.pixels = {0x01, 0xF0};
	t.glyphs.push_back(second);
	ASSERT_EQ(read_font(build_font(t), &f), FONT_READ_OK);
	EXPECT_EQ(f.page[0], 0x1234);
	EXPECT_EQ(f.page[1], 0xABCD);
	EXPECT_EQ(f.page[2], 0xF001);

	// Palette: the low nibbles of b, g, r, a.
	FontSource p = s;
	p.format = FONT_FORMAT_PALETTE;
	p.glyphs[0].width = p.glyphs[0].spacing = 2;
	p.glyphs[0].pixels = {0, 255};
	p.palette.assign(1024, 0);
	const uint8_t e255[] = {0x21, 0x43, 0x65, 0x87};
	std::memcpy(&p.palette[255 * 4], e255, 4);
	const uint8_t e0[] = {0xFF, 0x00, 0xF0, 0x0A};
	std::memcpy(&p.palette[0], e0, 4);
	ASSERT_EQ(read_font(build_font(p), &f), FONT_READ_OK);
	EXPECT_EQ(f.page[0], 0xA00F);
	EXPECT_EQ(f.page[1], 0x7531);

	// Version 0: no format field, two reserved integers, coverage pixels.
	FontSource v0 = s;
	v0.version = 0;
	std::string bytes = build_font(v0);
	EXPECT_EQ(bytes.size(), build_font(s).size() + 4);
	ASSERT_EQ(read_font(bytes, &f), FONT_READ_OK);
	EXPECT_EQ(f.format, FONT_FORMAT_COVERAGE);
	EXPECT_EQ(f.page[3], 0xFFFF);
}

// Field offsets of a version 1 file.
enum : size_t {
	OFF_VERSION = 4,
	OFF_FORMAT = 8,
	OFF_COUNT = 12,
	OFF_FIRST = 16,
	OFF_DEFAULT_SPACING = 20,
	OFF_HEIGHT = 24,
	OFF_KERN_COUNT = 28,
	OFF_PIXEL_SIZE = 32,
	OFF_KERN = 36,
};

void put32(std::string &b, size_t at, int32_t v)
{
	for (int i = 0; i < 4; i++)
		b[at + i] = (char)((uint32_t)v >> (8 * i) & 0xFF);
}

TEST(FontRead, DamagedFilesAreRefusedWithTheirFault)
{
	// Two characters 'A' and 'B' (3 wide, 4 high), one kerning pair A B.
	FontSource s = mono_source('A', 'B', 3, 4);
	s.kerning = {{'A', 'B', -1}};
	const std::string good = build_font(s);
	const size_t chars = OFF_KERN + 3;        // character records
	const size_t pixels = chars + 2 * 16;     // pixel data
	ASSERT_EQ(good.size(), pixels + 2 * 12);
	{
		Font f;
		ASSERT_EQ(read_font(good, &f), FONT_READ_OK);
	}

	struct Case {
		const char *what;
		std::function<void(std::string &)> damage;
		FontReadResult result;
		const char *text; // expected in the error
	};
	const Case cases[] = {
		{"empty file", [](std::string &b) { b.clear(); }, FONT_READ_DAMAGED, "inside its header"},
		{"header cut", [](std::string &b) { b.resize(20); }, FONT_READ_DAMAGED, "inside its header"},
		{"version 2", [](std::string &b) { put32(b, OFF_VERSION, 2); }, FONT_READ_NEWER_VERSION,
		 "Trying to read a newer font version than supported!!\n"},
		{"negative version", [](std::string &b) { put32(b, OFF_VERSION, -1); }, FONT_READ_DAMAGED, "version"},
		{"unknown format", [](std::string &b) { put32(b, OFF_FORMAT, 16); }, FONT_READ_BAD_FORMAT, ""},
		{"negative count", [](std::string &b) { put32(b, OFF_COUNT, -1); }, FONT_READ_DAMAGED, "negative"},
		{"negative height", [](std::string &b) { put32(b, OFF_HEIGHT, -4); }, FONT_READ_DAMAGED, "negative"},
		{"huge kerning count", [](std::string &b) { put32(b, OFF_KERN_COUNT, 0x7FFFFFFF); }, FONT_READ_DAMAGED,
		 "kerning pairs"},
		{"huge character count", [](std::string &b) { put32(b, OFF_COUNT, 0x10000000); }, FONT_READ_DAMAGED,
		 "character records"},
		{"huge pixel size", [](std::string &b) { put32(b, OFF_PIXEL_SIZE, 0x7FFFFFFF); }, FONT_READ_DAMAGED,
		 "pixel data"},
		{"pixels cut", [](std::string &b) { b.resize(b.size() - 1); }, FONT_READ_DAMAGED, "pixel data"},
		{"palette missing", [](std::string &b) { put32(b, OFF_FORMAT, FONT_FORMAT_PALETTE); }, FONT_READ_DAMAGED,
		 "palette"},
		{"glyph offset past the data", [=](std::string &b) { put32(b, chars + 16 + 8, 13); }, FONT_READ_DAMAGED,
		 "character 1"},
		{"negative glyph offset", [=](std::string &b) { put32(b, chars + 8, -1); }, FONT_READ_DAMAGED,
		 "character 0"},
		{"negative width", [=](std::string &b) { put32(b, chars + 16 + 4, -3); }, FONT_READ_DAMAGED,
		 "negative width"},
		{"huge spacing", [=](std::string &b) { put32(b, chars, 0x7FFFFFFF); }, FONT_READ_DAMAGED,
		 "spacing of character 0"},
		{"huge default spacing", [](std::string &b) { put32(b, OFF_DEFAULT_SPACING, -2000); }, FONT_READ_DAMAGED,
		 "default spacing"},
		{"kerning index past the pairs", [=](std::string &b) {
			 b[chars + 16 + 12] = 1;
			 b[chars + 16 + 13] = 0;
		 }, FONT_READ_DAMAGED,
		 "kerning pair"},
		{"taller than the page",
		 [=](std::string &b) {
			 put32(b, OFF_HEIGHT, 65);
			 put32(b, chars + 4, 0);
			 put32(b, chars + 16 + 4, 0);
		 },
		 FONT_READ_TOO_BIG, "Font too big!\n"},
		{"glyph wider than the page",
		 [=](std::string &b) {
			 put32(b, OFF_HEIGHT, 0); // no pixels needed
			 put32(b, chars + 4, 65);
		 },
		 FONT_READ_TOO_BIG, "Font too big!\n"},
	};
	// A first character far from any byte: nothing is in the font.
	{
		std::string bytes = good;
		put32(bytes, OFF_FIRST, INT32_MIN);
		Font f;
		ASSERT_EQ(read_font(bytes, &f), FONT_READ_OK);
		int w, spacing;
		EXPECT_EQ(font_glyph(f, 'A', 'B', &w, &spacing), -1);
		EXPECT_EQ(spacing, f.default_spacing);
	}
	for (const Case &c : cases) {
		std::string bytes = good;
		c.damage(bytes);
		Font f;
		std::string error;
		EXPECT_EQ(read_font(bytes, &f, &error), c.result) << c.what;
		EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
		if (c.result == FONT_READ_DAMAGED) {
			EXPECT_EQ(error.rfind("Font test.kf is damaged: ", 0), 0u) << error;
		}
	}
}

TEST(FontRead, GlyphsThatOverflowThePageAreTooBig)
{
	// 200 glyphs of 20 x 20 (80000 pixels): a 256 page holds 12 per row (a
	// glyph that would reach the edge starts a new row), so 17 rows of 20.
	FontSource s = mono_source(0, 199, 20, 20);
	std::string error;
	Font f;
	EXPECT_EQ(read_font(build_font(s), &f, &error), FONT_READ_TOO_BIG);
	EXPECT_EQ(error, "Font too big!\n");
	// 150 of them take 13 rows (260 > 256 only from the 13th on): 12 rows fit.
	s = mono_source(0, 143, 20, 20);
	ASSERT_EQ(read_font(build_font(s), &f), FONT_READ_OK);
	EXPECT_EQ(f.glyph_y[143], 220);
	EXPECT_EQ(f.glyph_x[143], 220);
}

TEST(FontRead, EveryCutOrFlippedByteIsRefusedOrReadSafely)
{
	FontSource s = mono_source('A', 'H', 3, 4);
	s.kerning = {{'A', 'B', -1}, {'A', 'C', 1}, {'C', 'A', -2}};
	const std::string good = build_font(s);
	Font f;
	for (size_t n = 0; n < good.size(); n++)
		EXPECT_NE(read_font(good.substr(0, n), &f), FONT_READ_OK) << "cut at " << n;
	// Flips in the header and records: whatever the result, no access outside
	// the data (the sanitizer build checks).
	uint32_t x = 99;
	for (int round = 0; round < 3000; round++) {
		std::string bytes = good;
		for (int k = 0; k < 3; k++) {
			x = x * 1103515245u + 12345u;
			const size_t at = (x >> 8) % (OFF_KERN + 9 + 8 * 16);
			x = x * 1103515245u + 12345u;
			bytes[at] = (char)(x >> 16);
		}
		read_font(bytes, &f);
	}
}

} // namespace
