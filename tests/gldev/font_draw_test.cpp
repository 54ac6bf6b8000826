// Text drawn through the real device: the glyph page becomes a 4444 texture
// and every glyph a textured quad in the current colour, as the front end's
// section drawer will do it. Checked by pixels.
//
// BC_FONT_KF=<font.kf> BC_FONT_SHOT=<out.ppm> also draws a sample page with
// that font and writes it as a picture for a person to look at.
#include "tests/gldev/gl_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

class GlFontTest : public GlDeviceTest {
protected:
	static inline GlFontTest *self = nullptr;
	TempDir dir;
	std::vector<std::unique_ptr<GfxTexture>> textures;
	std::vector<std::pair<int, int>> sizes;
	uint32_t color = argb(255, 255, 255, 255);

	void SetUp() override
	{
		GlDeviceTest::SetUp();
		self = this;
		file_system_init(dir.path().c_str(), false);
		static const FontGraphics device_graphics = {
			[](const uint16_t *texels, int w, int h) -> int {
				self->textures.push_back(self->make_texture(w, h, GFX_FMT_A4R4G4B4, texels));
				self->sizes.emplace_back(w, h);
				return (int)self->textures.size() - 1;
			},
			[](int bitmap, int x, int y, int w, int h, int sx, int sy, GrMode) {
				self->draw_section(bitmap, x, y, w, h, sx, sy);
			},
			[]() { return self->width; },
			nullptr,
			nullptr,
			nullptr,
			nullptr,
		};
		font_set_graphics(&device_graphics);
	}

	void TearDown() override
	{
		font_free_all();
		font_set_graphics(nullptr);
		textures.clear();
		plat_run_exit_handlers();
		GlDeviceTest::TearDown();
	}

	// The text mode: texture colour and alpha times the current colour, blended over the screen.
	void draw_section(int bitmap, int x, int y, int w, int h, int sx, int sy)
	{
		const float tw = (float)sizes[bitmap].first, th = (float)sizes[bitmap].second;
		stage(0, GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_MODULATE, GFX_TA_TEXTURE,
		      GFX_TA_DIFFUSE);
		filter(0, GFX_FILTER_POINT);
		dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_U, GFX_ADDRESS_CLAMP);
		dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_V, GFX_ADDRESS_CLAMP);
		dev->set_render_state(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		dev->set_render_state(GFX_RS_SRC_BLEND, GFX_BLEND_SRCALPHA);
		dev->set_render_state(GFX_RS_DEST_BLEND, GFX_BLEND_INVSRCALPHA);
		dev->set_texture(0, textures[bitmap].get());
		std::vector<TestVertex> v(4);
		quad_vertices(v.data(), (float)x, (float)y, (float)w, (float)h, color, 0.5f, sx / tw, sy / th,
			      (sx + w) / tw, (sy + h) / th);
		draw_quads(v);
	}

	void install(const char *name, const std::string &bytes)
	{
		dir.write(name, bytes);
		file_register_path_type("", ".kf", 0);
	}

	// 'I': 2 wide, full coverage; 'H': 3 wide, half coverage; both advance one
	// more; ' ' advances 3; 6 rows.
	int load_blocks()
	{
		FontSource s;
		s.first_char = ' ';
		s.height = 6;
		s.default_spacing = 3;
		for (int c = ' '; c <= 'Z'; c++) {
			FontSourceGlyph g;
			g.width = c == 'I' ? 2 : c == 'H' ? 3 : 0;
			g.spacing = c == ' ' ? 3 : g.width + 1;
			g.pixels.assign((size_t)g.width * 6, c == 'I' ? 14 : 7);
			s.glyphs.push_back(g);
		}
		std::string bytes, error;
		EXPECT_TRUE(font_build(s, bytes, &error)) << error;
		install("blocks.kf", bytes);
		return font_load_default("blocks.kf");
	}

	// The columns of a row whose red channel is above 0.
	std::string lit(const std::vector<uint32_t> &px, int y)
	{
		std::string s;
		for (int x = 0; x < width; x++) {
			int r = chan(pixel(px, x, y), 16);
			s += r == 0 ? '.' : r > 200 ? '#' : '+';
		}
		return s;
	}
};

TEST_F(GlFontTest, GlyphsLandOnTheirPixelsWithTheirCoverage)
{
	const int f = load_blocks();
	ASSERT_EQ(f, 0);
	color = argb(255, 255, 0, 0);
	clear(argb(255, 0, 0, 0));
	font_draw_string(2, 3, "IHI", f, gr_mode_text);
	auto px = read();
	const std::string row = "..##.+++.##" + std::string(64 - 11, '.');
	for (int y = 3; y < 9; y++)
		EXPECT_EQ(lit(px, y), row) << "row " << y;
	EXPECT_EQ(lit(px, 2), std::string(64, '.'));
	EXPECT_EQ(lit(px, 9), std::string(64, '.'));
	EXPECT_TRUE(near_color(pixel(px, 2, 3) & 0xFFFFFF, argb(0, 255, 0, 0)));
	// Coverage 7 of 14 becomes alpha 7 of 15 in the page: red 119 over black.
	EXPECT_TRUE(near_color(pixel(px, 6, 5) & 0xFFFFFF, argb(0, 119, 0, 0), 2));
}

TEST_F(GlFontTest, CentredLinesAndWrappedTextOnScreen)
{
	const int f = load_blocks();
	color = argb(255, 255, 255, 255);
	clear(argb(255, 0, 0, 0));
	// Two lines, each centred by its own width in the 64-pixel clip.
	font_draw_string(FONT_CENTER_X, 0, "I\nIHI", f, gr_mode_text);
	// Wrapped into 12 pixels: "II II II" gives three lines, drawn 7 apart.
	int lengths[4];
	const char *starts[4];
	const int n = font_wrap_text(lengths, starts, "II II II", 12, 4, 0, f);
	ASSERT_EQ(n, 3);
	for (int i = 0; i < n; i++)
		font_draw_string(4, 14 + 7 * i, std::string(starts[i], (size_t)lengths[i]).c_str(), f, gr_mode_text);
	auto px = read();
	EXPECT_EQ(lit(px, 2).find('#'), (size_t)(64 - 3) / 2);
	EXPECT_EQ(lit(px, 8).find('#'), (size_t)(64 - 10) / 2);
	EXPECT_EQ(lit(px, 8).substr(27, 10), "##.+++.##.");
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(lit(px, 16 + 7 * i).substr(0, 10), "....##.##.") << "line " << i;
}

TEST_F(GlFontTest, SamplePageForAPerson)
{
	const char *kf = getenv("BC_FONT_KF");
	const char *out = getenv("BC_FONT_SHOT");
	if (!kf || !out)
		GTEST_SKIP() << "set BC_FONT_KF and BC_FONT_SHOT to write a sample page";
	std::ifstream in(kf, std::ios::binary);
	ASSERT_TRUE(in) << kf;
	install("sample.kf", std::string(std::istreambuf_iterator<char>(in), {}));
	open(480, 200, GFX_FMT_A8R8G8B8);
	const int f = font_load_default("sample.kf");
	ASSERT_EQ(f, 0);
	clear(argb(255, 24, 28, 40));
	color = argb(255, 255, 220, 120);
	font_draw_string(FONT_CENTER_X, 8, "Centred line\nand a longer second line, centred too", f, gr_mode_text);
	color = argb(255, 230, 230, 230);
	const char *text = "Text wrapped into a box of 220 pixels: well-known words break at blanks and "
			   "after hyphens, and AVATAR WAVE Today shows the kerning pairs.";
	int lengths[12];
	const char *starts[12];
	const int n = font_wrap_text(lengths, starts, text, 220, 12, 0, f);
	const int line = font_get_height(f);
	for (int i = 0; i < n; i++)
		font_draw_aligned(FONT_ALIGN_CENTER, 240, 60 + line * i, std::string(starts[i], (size_t)lengths[i]).c_str(),
				  f, gr_mode_text);
	auto px = read();
	FILE *file = fopen(out, "wb");
	ASSERT_NE(file, nullptr) << out;
	fprintf(file, "P6\n%d %d\n255\n", width, height);
	for (uint32_t p : px) {
		const unsigned char rgb[3] = {(unsigned char)chan(p, 16), (unsigned char)chan(p, 8),
					      (unsigned char)chan(p, 0)};
		fwrite(rgb, 1, 3, file);
	}
	fclose(file);
}

} // namespace
