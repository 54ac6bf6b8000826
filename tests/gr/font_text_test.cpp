// Loaded fonts: slots and defaults, kerning, measuring, drawing, breaking and wrapping.
#include "tests/gr/font_fixture.h"

#include <cstring>
#include <string>

#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

class FontTest : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override
	{
		rec = GraphicsRecord{};
		file_system_init(dir.path().c_str(), false);
		font_set_graphics(&recording_graphics);
	}
	void TearDown() override
	{
		font_free_all();
		font_set_graphics(nullptr);
		plat_run_exit_handlers();
	}

	// Writes a font into the game folder and lets the file system see it.
	void write(const char *name, const FontSource &s) { write_bytes(name, build_font(s)); }
	void write_bytes(const char *name, const std::string &bytes)
	{
		dir.write(name, bytes);
		file_register_path_type("", ".kf", 0);
	}

	// Printable ASCII, every character 2 wide and 3 high.
	int load_mono(const char *name = "mono.kf")
	{
		write(name, mono_source(32, 126, 2, 3));
		return font_load_default(name);
	}

	// 'A' 5 wide, 'V' 6, 'W' 7, 'B' 4, with pairs A V -2, A W -1, V A -3; the
	// default spacing 9 for everything else.
	int load_kerned()
	{
		FontSource s;
		s.first_char = 'A';
		s.height = 8;
		s.default_spacing = 9;
		for (int c = 'A'; c <= 'Z'; c++) {
			FontSourceGlyph g;
			g.width = g.spacing = c == 'A' ? 5 : c == 'V' ? 6 : c == 'W' ? 7 : 4;
			g.pixels.assign((size_t)g.width * 8, 3);
			s.glyphs.push_back(g);
		}
		s.kerning = {{'A', 'W', -1}, {'V', 'A', -3}, {'A', 'V', -2}};
		write("kerned.kf", s);
		return font_load("kerned.kf");
	}

	static int width_of(const char *text, int font, int length = -1)
	{
		int w = -1, h = -1;
		font_get_string_size(&w, &h, text, length, font);
		return w;
	}
	static int height_of(const char *text, int font)
	{
		int w = -1, h = -1;
		font_get_string_size(&w, &h, text, -1, font);
		return h;
	}
};

TEST_F(FontTest, SlotsNamesAndDefaults)
{
	EXPECT_EQ(font_get_height(-1), 16) << "no font at all";
	EXPECT_EQ(font_get_line_height(3), 16);
	EXPECT_EQ(font_load("missing.kf"), -1);
	EXPECT_EQ(font_count(), 0) << "a missing font takes no slot";

	write("a.kf", mono_source(32, 126, 2, 3));
	write("b.kf", mono_source(32, 126, 4, 6));
	EXPECT_EQ(font_load_default("a.kf", 11), 0);
	EXPECT_EQ(font_default(), 0);
	EXPECT_EQ(font_get_line_height(0), 11);
	EXPECT_EQ(font_load_default("b.kf"), 1);
	EXPECT_EQ(font_default(), 0) << "only the first becomes the default";
	EXPECT_EQ(font_get_line_height(1), 6) << "a negative line spacing keeps the font's";
	EXPECT_EQ(font_load("a.kf"), 0) << "loaded once";
	EXPECT_EQ(font_load("A.kf"), 2) << "names compare with case: another copy";
	EXPECT_TRUE(font_set_default("b.kf"));
	EXPECT_EQ(font_default(), 1);
	EXPECT_FALSE(font_set_default("none.kf"));
	EXPECT_EQ(font_default(), 1);
	EXPECT_EQ(font_get_height(-1), 6);
	EXPECT_EQ(font_get_height(7), 6) << "an empty slot means the default";
	EXPECT_EQ(font_get_height(0), 3);

	// An unknown pixel format: -1, and the slot stays free.
	FontSource odd = mono_source('a', 'b', 1, 1);
	std::string bytes = build_font(odd);
	bytes[8] = 3;
	write_bytes("odd.kf", bytes);
	EXPECT_EQ(font_load("odd.kf"), -1);
	EXPECT_EQ(font_load("odd.kf"), -1);
	EXPECT_EQ(font_count(), 3);
	EXPECT_EQ(font_get(3), font_get(1)) << "nothing was kept of it";

	// The glyph page became a bitmap at load time.
	ASSERT_EQ(rec.pages.size(), 3u);
	EXPECT_EQ(font_get(0)->bitmap, 100);
	EXPECT_EQ(rec.pages[0].size(), 64u * 64u);
}

TEST_F(FontTest, TheThirteenthFontEndsTheProgram)
{
	char name[32];
	for (int i = 0; i < MAX_FONTS; i++) {
		snprintf(name, sizeof name, "f%d.kf", i);
		write(name, mono_source('a', 'a', 1, 1));
		ASSERT_EQ(font_load(name), i);
	}
	EXPECT_EQ(font_load("f3.kf"), 3) << "a loaded font is still found";
	write("f12.kf", mono_source('a', 'a', 1, 1));
	EXPECT_EXIT_CODE(font_load("f12.kf"), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("MAX_FONTS"), std::string::npos);
}

TEST_F(FontTest, DamagedFilesEndTheProgramWithTheirFault)
{
	FontSource s = mono_source('a', 'b', 1, 1);
	std::string bytes = build_font(s);
	bytes[4] = 2; // version 2
	write_bytes("new.kf", bytes);
	EXPECT_EXIT_CODE(font_load("new.kf"), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Trying to read a newer font version than supported!!"),
		  std::string::npos);
	write_bytes("cut.kf", build_font(s).substr(0, 30));
	EXPECT_EXIT_CODE(font_load("cut.kf"), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Font cut.kf is damaged"), std::string::npos);
	EXPECT_EQ(font_count(), 0);
	// Names that would leave the game folder are not opened.
	EXPECT_EQ(font_load("../mono.kf"), -1);
}

TEST_F(FontTest, KerningChangesTheSpacingOfItsPairsOnly)
{
	const int f = load_kerned();
	ASSERT_EQ(f, 0);
	const struct {
		const char *text;
		int width;
	} cases[] = {
		{"AV", 5 + 6 - 2}, {"VA", 6 + 5 - 3}, {"AW", 5 + 7 - 1}, {"WA", 7 + 5},  {"AB", 5 + 4},
		{"AVA", 5 - 2 + 6 - 3 + 5}, {"A", 5}, {"V\nA", 6}, {"A?", 5 + 9}, {"?A", 9 + 5}, {"A\x01V", 5 + 6},
	};
	for (const auto &c : cases)
		EXPECT_EQ(width_of(c.text, f), c.width) << c.text;
	// The pair counts only when both characters are measured.
	EXPECT_EQ(width_of("AV", f, 1), 5);
	int w, spacing;
	EXPECT_EQ(font_glyph(*font_get(f), 'A', 'V', &w, &spacing), 0);
	EXPECT_EQ(spacing, 3);
	EXPECT_EQ(w, 5);
	EXPECT_EQ(font_glyph(*font_get(f), '~', 'A', &w, &spacing), -1);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(spacing, 9);
}

TEST_F(FontTest, StringSizeCountsLinesThatHoldText)
{
	const int f = load_mono();
	const struct {
		const char *text;
		int length, width, height;
	} cases[] = {
		{"abc", -1, 6, 3},        {"abc\n", -1, 6, 3},     {"a\nbcd", -1, 6, 6}, {"abcd\nb\n\nc", -1, 8, 12},
		{"", -1, 0, 3},           {"abcd\nef", 4, 8, 3},   {"abcd\nef", 6, 8, 6}, {"ab\tc", -1, 6, 3},
	};
	for (const auto &c : cases) {
		int w = -1, h = -1;
		font_get_string_size(&w, &h, c.text, c.length, f);
		EXPECT_EQ(w, c.width) << c.text;
		EXPECT_EQ(h, c.height) << c.text;
	}
	int w = -1, h = -1;
	font_get_string_size(&w, &h, nullptr, -1, f);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);
	EXPECT_EQ(height_of("x", 9), 3) << "an unloaded index measures with the default";
}

TEST_F(FontTest, DrawingPlacesGlyphsAndCentresEachLine)
{
	const int f = load_kerned();
	rec.clip_width = 100;
	font_draw_string(10, 20, "AV?B\nW", f, gr_mode_text);
	ASSERT_EQ(rec.glyphs.size(), 4u);
	const Font &font = *font_get(f);
	// A at 10, V at 10 + 5 - 2, '?' draws nothing but advances 9, B at 13 + 6 + 9.
	const int want_x[] = {10, 13, 28, 10}, want_y[] = {20, 20, 20, 28}, want_c[] = {0, 'V' - 'A', 1, 'W' - 'A'};
	for (int i = 0; i < 4; i++) {
		const GlyphDraw &g = rec.glyphs[i];
		EXPECT_EQ(g.x, want_x[i]) << i;
		EXPECT_EQ(g.y, want_y[i]) << i;
		EXPECT_EQ(g.w, font.chars[want_c[i]].width) << i;
		EXPECT_EQ(g.h, 8);
		EXPECT_EQ(g.sx, font.glyph_x[want_c[i]]) << i;
		EXPECT_EQ(g.sy, font.glyph_y[want_c[i]]) << i;
		EXPECT_EQ(g.bitmap, font.bitmap);
		EXPECT_EQ(g.mode, gr_mode_text.word);
	}
	int cx, cy;
	font_get_cursor(&cx, &cy);
	EXPECT_EQ(cx, 17);
	EXPECT_EQ(cy, 28);
	// The next text goes on at the cursor.
	rec.glyphs.clear();
	font_draw_at_cursor("B", f, gr_mode_text);
	ASSERT_EQ(rec.glyphs.size(), 1u);
	EXPECT_EQ(rec.glyphs[0].x, 17);
	EXPECT_EQ(rec.glyphs[0].y, 28);
	// A null text only moves the cursor.
	font_draw_string(3, 4, nullptr, f, gr_mode_text);
	font_get_cursor(&cx, &cy);
	EXPECT_EQ(cx, 3);
	EXPECT_EQ(cy, 4);

	// Centred: each line by its own width in the clip rectangle, truncated.
	rec.glyphs.clear();
	rec.clip_width = 101;
	font_draw_string(FONT_CENTER_X, 0, "AVB\nW\n\nBB", f, gr_mode_text);
	ASSERT_EQ(rec.glyphs.size(), 6u);
	EXPECT_EQ(rec.glyphs[0].x, (101 - 13) / 2);
	EXPECT_EQ(rec.glyphs[3].x, (101 - 7) / 2);
	EXPECT_EQ(rec.glyphs[3].y, 8);
	EXPECT_EQ(rec.glyphs[4].x, (101 - 8) / 2);
	EXPECT_EQ(rec.glyphs[4].y, 24);
	// A line wider than the clip starts left of it (toward zero).
	rec.glyphs.clear();
	rec.clip_width = 4;
	font_draw_string(FONT_CENTER_X, 0, "B", f, gr_mode_text);
	font_draw_string(FONT_CENTER_X, 0, "W", f, gr_mode_text);
	EXPECT_EQ(rec.glyphs[0].x, 0);
	EXPECT_EQ(rec.glyphs[1].x, -1);
}

TEST_F(FontTest, AlignedTextTakesTheWidestLine)
{
	const int f = load_mono();
	const struct {
		int align, x;
	} cases[] = {{FONT_ALIGN_LEFT, 50}, {FONT_ALIGN_CENTER, 50 - 7}, {FONT_ALIGN_RIGHT, 50 - 14}};
	for (const auto &c : cases) {
		rec.glyphs.clear();
		font_draw_aligned(c.align, 50, 5, "abc\nabcdefg", f, gr_mode_text); // widest line 14
		ASSERT_FALSE(rec.glyphs.empty());
		EXPECT_EQ(rec.glyphs[0].x, c.x) << c.align;
	}
}

TEST_F(FontTest, TexturesAreMadeAgainWhenNeeded)
{
	rec.refuse_bitmaps = true;
	const int f = load_mono();
	ASSERT_EQ(f, 0);
	EXPECT_EQ(font_get(f)->bitmap, -1);
	font_draw_string(0, 0, "ab", f, gr_mode_text);
	EXPECT_TRUE(rec.glyphs.empty()) << "no texture: nothing drawn";
	rec.refuse_bitmaps = false;
	font_draw_string(0, 0, "ab", f, gr_mode_text);
	EXPECT_EQ(rec.glyphs.size(), 2u);
	EXPECT_EQ(rec.pages.size(), 1u);
	const int old = font_get(f)->bitmap;
	font_release_bitmaps();
	EXPECT_EQ(font_get(f)->bitmap, -1);
	EXPECT_EQ(rec.released, std::vector<int>{old}) << "the old page is given back";
	font_release_bitmaps();
	EXPECT_EQ(rec.released.size(), 1u) << "once";
	font_draw_string(0, 0, "ab", f, gr_mode_text);
	EXPECT_EQ(rec.pages.size(), 2u);
	EXPECT_EQ(rec.glyphs.back().bitmap, font_get(f)->bitmap);
	EXPECT_EQ(rec.pages[1], font_get(f)->page);
}

TEST_F(FontTest, TextIntoBitmapsSkipsGlyphsPastTheEdge)
{
	const int f = load_kerned();
	rec.bitmap_width = 12;
	font_draw_to_bitmap(1, 2, 55, "AVB?B", f);
	// A at 1, V at 4, B at 10, '?' advances 9, B at 23 is past the edge.
	ASSERT_EQ(rec.blits.size(), 3u);
	const int want_x[] = {1, 4, 10};
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(rec.blits[i].dx, want_x[i]);
		EXPECT_EQ(rec.blits[i].dy, 2);
		EXPECT_EQ(rec.blits[i].dest, 55);
		EXPECT_EQ(rec.blits[i].source, font_get(f)->bitmap);
		EXPECT_EQ(rec.blits[i].h, 8);
	}
}

TEST_F(FontTest, TextIn3dIsQuadsAlongTheOrientation)
{
	const int f = load_kerned();
	const Font &font = *font_get(f);
	Matrix3 m;
	m.set_identity();
	font_draw_string_3d({1.0f, 2.0f, 3.0f}, m, 0.5f, "A?V\nB", f, gr_mode_text);
	ASSERT_EQ(rec.quads.size(), 3u);
	// A centred on (1, 2, 3): half extents 5 / 2 x 0.5 and 8 / 2 x 0.5.
	const QuadDraw &a = rec.quads[0];
	EXPECT_FLOAT_EQ(a.corners[0].x, 1.0f - 1.25f);
	EXPECT_FLOAT_EQ(a.corners[0].y, 2.0f + 2.0f);
	EXPECT_FLOAT_EQ(a.corners[2].x, 1.0f + 1.25f);
	EXPECT_FLOAT_EQ(a.corners[2].y, 2.0f - 2.0f);
	EXPECT_FLOAT_EQ(a.corners[1].z, 3.0f);
	const float page = (float)font.page_width;
	EXPECT_FLOAT_EQ(a.uv[0][0], (float)font.glyph_x[0] / page);
	EXPECT_FLOAT_EQ(a.uv[1][0], (float)(font.glyph_x[0] + 5) / page);
	EXPECT_FLOAT_EQ(a.uv[2][1], (float)(font.glyph_y[0] + 8) / page);
	// '?' is outside the font: skipped without moving the pen; A (followed
	// by '?', so not kerned) moves it by 5 x 0.5.
	const float v_centre = 1.0f + 5 * 0.5f;
	EXPECT_FLOAT_EQ((rec.quads[1].corners[0].x + rec.quads[1].corners[1].x) / 2, v_centre);
	// The new line starts at the position, one line height down.
	EXPECT_FLOAT_EQ((rec.quads[2].corners[0].x + rec.quads[2].corners[1].x) / 2, 1.0f);
	EXPECT_FLOAT_EQ((rec.quads[2].corners[0].y + rec.quads[2].corners[3].y) / 2, 2.0f - 8 * 0.5f);
}

TEST_F(FontTest, FindBreakEndsLinesAtWhiteSpace)
{
	const int f = load_mono(); // 2 pixels a character
	const struct {
		const char *text;
		int width;
		int index;    // line length
		int next;     // offset of the next line, -1 null
	} cases[] = {
		{"short", 100, 5, -1},
		{"one two three", 16, 7, 8},     // "one two" is 14 wide
		{"one two three", 14, 7, 8},     // exactly fits
		{"one two three", 13, 3, 4},
		{"one   two", 10, 3, 6},         // all blanks skipped
		{"one \t\ntwo three", 12, 3, 6}, // blanks and one newline
		{"ab\ncdefghijk", 8, 2, 3},      // a newline first
		// Without a blank before the width runs out the line is cut after
		// the last character that fits ("abc" is 6 wide): a line is never
		// wider than the width, so it never draws past its box.
		{"abcdefgh", 6, 3, 3},
		{"abcd ef", 6, 3, 3},
		{"abcdefgh", 7, 3, 3},
		{"abcdefgh", 1, 1, 1},           // always at least one character
		{"two words ", 13, 3, 4},
		{"ab cd    ", 6, 2, 3},
		{"wordy    ", 4, 2, 2},
		// Found by fuzzing: an empty text gave a one-character line past its
		// end when the width was negative.
		{"", -1, 0, -1},
		{"", 0, 0, -1},
		{"a", -1, 1, -1},
	};
	for (const auto &c : cases) {
		int index = -99;
		const char *next = font_find_break(&index, c.text, c.width, f);
		EXPECT_EQ(index, c.index) << c.text << " / " << c.width;
		EXPECT_EQ(next ? (int)(next - c.text) : -1, c.next) << c.text << " / " << c.width;
	}
}

TEST_F(FontTest, WrapBreaksAtBlanksAndAfterHyphens)
{
	const int f = load_mono(); // 2 pixels a character
	const struct {
		const char *text;
		int width, max_lines;
		char ignore;
		std::vector<std::string> lines;
	} cases[] = {
		{"well-known words", 16, 5, 0, {"well-", "known", "words"}},
		{"a well-known", 16, 5, 0, {"a well-", "known"}},
		{"  lead\n\nafter   blanks  ", 14, 5, 0, {"lead", "", "after", "blanks"}},
		{"one two three", 13, 5, 0, {"one", "two", "three"}},
		{"one two three", 16, 5, 0, {"one two", "three"}},
		{"abcdefghij", 8, 5, 0, {"abc", "def", "ghi", "j"}},
		{"abcdefghij", 1, 3, 0, {"a", "b", "c"}},
		{"a b c d e f", 4, 2, 0, {"a", "b"}},
		{"say $color-long-tag hi there", 12, 5, '$', {"say $color-long-tag", "hi", "there"}},
		{"a-b", 100, 5, 0, {"a-b"}},
		{"", 10, 5, 0, {}},
		{" \n\t ", 10, 5, 0, {}},
	};
	for (const auto &c : cases) {
		int lengths[8];
		const char *starts[8];
		const int n = font_wrap_text(lengths, starts, c.text, c.width, c.max_lines, c.ignore, f);
		std::vector<std::string> got;
		for (int i = 0; i < n; i++)
			got.emplace_back(starts[i], (size_t)lengths[i]);
		EXPECT_EQ(got, c.lines) << c.text << " / " << c.width;
	}
}

} // namespace

namespace {

// The demo data set's interface fonts load the way the game loads them.
TEST(FontDemoData, InterfaceFontsLoadFromTheUiPack)
{
	file_system_init(bc_binary_dir, true);
	const int large = font_load_default("bcpc-large.kf", -1);
	EXPECT_EQ(large, 0);
	EXPECT_TRUE(font_set_default("bcpc-medium.kf"));
	EXPECT_EQ(font_get_height(-1), 10) << "the console's line pitch";
	EXPECT_GT(font_get_height(large), 10);
	const Font &medium = *font_get(-1);
	int w = 0, spacing = 0;
	EXPECT_GE(font_glyph(medium, (char)0xE4, 0, &w, &spacing), 0) << "Latin-1 a with diaeresis";
	EXPECT_GT(w, 0);
	int av = 0, a = 0, v = 0;
	font_get_string_size(&av, nullptr, "AV", -1, large);
	font_get_string_size(&a, nullptr, "A", -1, large);
	font_get_string_size(&v, nullptr, "V", -1, large);
	EXPECT_LT(av, a + v) << "the large font keeps its kerning";
	font_free_all();
	plat_run_exit_handlers();
}

} // namespace
