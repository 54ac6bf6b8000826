// A movie played through the graphics front end onto the OpenGL device in the
// game's window, and read back from the back buffer before each flip.
#include <gtest/gtest.h>

#include "tests/support/gl_test_support.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_movie_writer.h"
#include "platform/plat_window.h"
#include "tests/movie/movie_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The front end's movie screen, with the picture read back before each flip.
class ReadBack final : public MovieScreen {
public:
	MovieScreen &inner = movie_default_screen();
	std::vector<uint32_t> last;
	int tiles = 0, flips = 0;

	bool can_play() override { return inner.can_play(); }
	int screen_width() override { return inner.screen_width(); }
	int screen_height() override { return inner.screen_height(); }
	int max_texture_width() override { return inner.max_texture_width(); }
	int max_texture_height() override { return inner.max_texture_height(); }
	uint32_t opaque_texture_format() override { return inner.opaque_texture_format(); }
	bool create_tile_bitmap(int w, int h, int f) override { return inner.create_tile_bitmap(w, h, f); }
	void release_tile_bitmap() override { inner.release_tile_bitmap(); }
	uint32_t create_image_surface(int w, int h, uint32_t f) override { return inner.create_image_surface(w, h, f); }
	void release_image_surface() override { inner.release_image_surface(); }
	bool lock_image_surface(void **bits, int *pitch) override { return inner.lock_image_surface(bits, pitch); }
	void unlock_image_surface() override { inner.unlock_image_surface(); }
	void draw_tile(const MovieTile &t) override
	{
		tiles++;
		inner.draw_tile(t);
	}
	void clear_black() override { inner.clear_black(); }
	void flip() override
	{
		flips++;
		last.assign((size_t)gr_screen.max_w * gr_screen.max_h, 0);
		EXPECT_EQ(gr_read_back_buffer(0, 0, gr_screen.max_w, gr_screen.max_h, last.data()), 7);
		inner.flip();
	}
};

class MovieGlTest : public ::testing::Test {
protected:
	TempDir dir;
	OsWindow *window = nullptr;

	void SetUp() override
	{
		PlatMovieSpec spec;
		spec.frames = 2;
		spec.picture = [](int f, uint8_t *p, int pitch) {
			for (int y = 0; y < 48; y++)
				for (int x = 0; x < 64; x++) {
					uint8_t *px = p + (size_t)y * pitch + 4 * x;
					pattern_pixel(f, x, y, &px[0], &px[1], &px[2]);
				}
		};
		std::string error;
		ASSERT_TRUE(plat_movie_write(dir.file("m.nut").c_str(), spec, &error)) << error;
		dir.write("data/movies/intro.bik", dir.read("m.nut"));
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kpp .txt", 1);
		file_register_path_type("data\\movies", "*.bik", 1);
		window = plat_window_create("movie test", false);
		ASSERT_NE(window, nullptr) << plat_window_error();
	}

	void TearDown() override
	{
		gl_test_end(window);
	}
};

TEST_F(MovieGlTest, TheMovieFillsTheScreen)
{
	std::unique_ptr<MovieSource> source = movie_file_source();
	ReadBack screen;
	// No graphics yet: nothing is played.
	EXPECT_EQ(movie_play_with("intro.bik", screen, *source, FakeTime::clock()), MOVIE_NO_GRAPHICS);

	gr_init(1024, 768, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, window, -1, -1);
	ASSERT_NE(gr_d3d.device, nullptr);
	ASSERT_EQ(movie_play_with("intro.bik", screen, *source, FakeTime::clock()), MOVIE_ENDED);
	EXPECT_EQ(screen.flips, 2 + 2);
	EXPECT_EQ(screen.tiles, 2 * 6);
	// Each 16 x 16 block of the movie covers 256 x 256 pixels of the screen;
	// its middle shows the block's colour (through a 16-bit texture).
	ASSERT_EQ(screen.last.size(), (size_t)1024 * 768);
	for (int by = 0; by < 3; by++) {
		for (int bx = 0; bx < 4; bx++) {
			uint8_t b, g, r;
			pattern_pixel(1, bx * 16, by * 16, &b, &g, &r);
			uint32_t p = screen.last[(size_t)(by * 256 + 128) * 1024 + (size_t)(bx * 256 + 128)];
			EXPECT_NEAR((int)(p & 255), b, 8) << bx << "," << by;
			EXPECT_NEAR((int)(p >> 8 & 255), g, 8) << bx << "," << by;
			EXPECT_NEAR((int)(p >> 16 & 255), r, 8) << bx << "," << by;
		}
	}
	// The tiles meet: no black seam where they join (x 408/409 and 817/818,
	// y 408/409). Tiles of 409, 409 and 204 pixels leave the last two columns
	// and the last row of the screen black.
	for (int y : {100, 408, 409, 700, 766})
		for (int x : {408, 409, 817, 818, 1021})
			EXPECT_NE(screen.last[(size_t)y * 1024 + (size_t)x] & 0xFFFFFFu, 0u) << x << "," << y;
	for (int y : {0, 409, 766})
		for (int x : {1022, 1023})
			EXPECT_EQ(screen.last[(size_t)y * 1024 + (size_t)x] & 0xFFFFFFu, 0u) << x << "," << y;
	for (int x : {0, 500, 1021})
		EXPECT_EQ(screen.last[(size_t)767 * 1024 + (size_t)x] & 0xFFFFFFu, 0u) << x;
}

} // namespace
