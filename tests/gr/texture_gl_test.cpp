// A bitmap loaded from its file, cut into sections by a small texture limit
// and drawn through the OpenGL device, read back from the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/gl_test_support.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"
#include "tests/support/test_support.h"
#include "tools/imagefix.h"

namespace texture_gl_test {

constexpr int W = 64, H = 48;

class TextureGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void TearDown() override
	{
		gl_test_end(window);
	}

	void start()
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		window = plat_window_create("texture test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
		gr_init(W, H, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
	}

	std::vector<uint32_t> read()
	{
		std::vector<uint32_t> px(size_t(W) * H);
		EXPECT_EQ(gr_read_back_buffer(0, 0, W, H, px.data()), 7);
		for (uint32_t &p : px)
			p &= 0xFFFFFFu;
		return px;
	}
};

TEST_F(TextureGlTest, ASectionedBitmapDrawsEverySectionInItsPlace)
{
	// 40 x 20 pixels in six solid blocks of 16 x 16 (the last column 8 wide,
	// the last row 4 high): one colour per section, colours that every 16-bit
	// texture format keeps exactly.
	const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
	imagefix::Tga t;
	t.width = 40;
	t.height = 20;
	t.depth = 24;
	for (int y = 0; y < 20; y++)
		for (int x = 0; x < 40; x++) {
			const uint32_t c = colours[(y / 16) * 3 + x / 16];
			t.data.insert(t.data.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
		}
	imagefix::save(dir.file("blocks.tga"), imagefix::tga(t));
	start();
	// A device whose largest texture is 16 x 16 with power-of-two sides: the
	// last column's and row's textures are padded, their scales below 1.
	gr_d3d.max_tex_w = gr_d3d.max_tex_h = 16;
	gr_screen.max_tex_w = gr_screen.max_tex_h = 16;
	gr_d3d.pow2_textures = true;

	const int b = bm_load("blocks.tga");
	ASSERT_EQ(bm_get_bitmap_type(b), BM_TYPE_TGA);
	ASSERT_EQ(gr_direct3d_section_count(b), 6);
	float u = 0, v = 0;
	ASSERT_EQ(gr_direct3d_set_texture(0, b, 5, &u, &v, 1), 1);
	EXPECT_FLOAT_EQ(u, 0.5f);
	EXPECT_FLOAT_EQ(v, 0.25f);

	gr_set_color(0, 0, 0, 255);
	gr_clear();
	const int x0 = 5, y0 = 3;
	gr_bitmap(b, x0, y0, gr_mode_bitmap);
	const std::vector<uint32_t> px = read();
	auto at = [&](int x, int y) { return px[size_t(y) * W + size_t(x)]; };

	const int qx[3] = {0, 16, 32}, qw[3] = {16, 16, 8}, qy[2] = {0, 16}, qh[2] = {16, 4};
	for (int r = 0; r < 2; r++)
		for (int c = 0; c < 3; c++)
			// Inside each block, a pixel clear of its edges.
			for (int y = y0 + qy[r] + 1; y <= y0 + qy[r] + qh[r] - 2; y++)
				for (int x = x0 + qx[c] + 1; x <= x0 + qx[c] + qw[c] - 2; x++)
					ASSERT_EQ(at(x, y), colours[r * 3 + c]) << "section " << r * 3 + c << " at " << x << "," << y;
	// Nothing past the bitmap: the padding of the last textures never shows.
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			if (x < x0 - 1 || x > x0 + 40 || y < y0 - 1 || y > y0 + 20) {
				ASSERT_EQ(at(x, y), 0u) << x << "," << y;
			}
		}
}

} // namespace texture_gl_test
