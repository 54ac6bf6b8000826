// Whole movies from the game folder through the real decoder onto a screen
// kept in memory.
#include <gtest/gtest.h>

#include "ksdk/bink_player/bink_player.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "platform/plat_movie_writer.h"
#include "tests/movie/movie_fixture.h"
#include "tests/support/test_support.h"

namespace {

class MovieFileTest : public ::testing::Test {
protected:
	TempDir dir;
	MemoryScreen screen;
	std::unique_ptr<MovieSource> source = movie_file_source();

	void mount()
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kpp .txt", 1);
		file_register_path_type("data\\movies", "*.bik", 1);
		movie_set_disc_wait(nullptr);
	}
	void TearDown() override { plat_run_exit_handlers(); }
};

TEST_F(MovieFileTest, PicturesReachTheScreenThroughTheTiles)
{
	// A movie FFmpeg wrote, under the name the game asks for.
	PlatMovieSpec spec;
	spec.frames = 3;
	spec.rate_num = 25;
	spec.picture = [](int f, uint8_t *p, int pitch) {
		for (int y = 0; y < 48; y++)
			for (int x = 0; x < 64; x++) {
				uint8_t *px = p + (size_t)y * pitch + 4 * x;
				pattern_pixel(f, x, y, &px[0], &px[1], &px[2]);
			}
	};
	std::string error;
	ASSERT_TRUE(plat_movie_write(dir.file("intro.nut").c_str(), spec, &error)) << error;
	dir.write("data/movies/Intro.bik", dir.read("intro.nut"));
	mount();

	screen.opaque = GFX_FMT_R5G6B5;
	screen.sw = 1280, screen.sh = 960; // each picture pixel becomes 20 x 20
	const MovieClock &clock = FakeTime::clock();
	screen.clock_now = FakeTime::now_us;
	ASSERT_EQ(movie_play_with("intro.bik", screen, *source, clock), MOVIE_ENDED);
	ASSERT_EQ(screen.flip_times.size(), 2u + 3u);
	EXPECT_EQ(screen.flip_times[4] - screen.flip_times[2], 80000u); // 25 per second

	// The last picture, block by block, as the 565 texture holds it.
	int wrong = 0;
	for (int by = 0; by < 3; by++) {
		for (int bx = 0; bx < 4; bx++) {
			uint8_t want[4] = {0, 0, 0, 255}, texel[2], seen[4];
			pattern_pixel(2, bx * 16, by * 16, &want[0], &want[1], &want[2]);
			gfx_pixels_from_bgra8(GFX_FMT_R5G6B5, want, texel, 1);
			gfx_pixels_to_bgra8(GFX_FMT_R5G6B5, texel, seen, 1);
			uint32_t expected;
			memcpy(&expected, seen, 4);
			int x = bx * 320 + 160, y = by * 320 + 160;
			wrong += screen.screen[(size_t)y * 1280 + x] != expected;
		}
	}
	EXPECT_EQ(wrong, 0);
}

TEST_F(MovieFileTest, HandBuiltBinkPlaysToItsLastFrame)
{
	BinkSpec spec;
	spec.frames = 4;
	spec.audio_bytes = 64;
	dir.write("data/movies/zeplogo.bik", bink_file(spec));
	dir.write("data/movies/broken.bik", bink_file(spec).substr(0, 150));
	mount();
	const MovieClock &clock = FakeTime::clock();
	EXPECT_EQ(movie_play_with("zeplogo.bik", screen, *source, clock), MOVIE_ENDED);
	EXPECT_EQ(screen.count("flip"), 2u + 4u);
	EXPECT_EQ(screen.count("draw"), 4u * 6u);
	// A file cut short stops where its pictures end.
	screen.log.clear();
	EXPECT_EQ(movie_play_with("broken.bik", screen, *source, clock), MOVIE_DAMAGED);
	EXPECT_EQ(screen.count("flip"), 2u);
	EXPECT_EQ(screen.log.back(), "release surface");
}

} // namespace
