// The movie player's tile arithmetic, formats and control flow, against a
// fake screen, a fake movie and a fake clock.
#include <gtest/gtest.h>

#include "ksdk/bink_player/bink_player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/movie/movie_fixture.h"
#include "tests/support/test_support.h"

namespace {

TEST(MovieTiles, GridFollowsTheDeviceLimit)
{
	const struct {
		int max_w, max_h, tile_w, tile_h, cols, rows;
	} cases[] = {
		{256, 256, 256, 256, 3, 2},  {2048, 4096, 256, 256, 3, 2}, {128, 128, 128, 128, 5, 4},
		{200, 100, 200, 100, 4, 5},  {640, 16, 256, 16, 3, 30},   {0, -5, 256, 256, 3, 2},
	};
	for (const auto &c : cases) {
		MovieTileGrid g = movie_tile_grid(c.max_w, c.max_h);
		EXPECT_EQ(g.tile_w, c.tile_w) << c.max_w;
		EXPECT_EQ(g.tile_h, c.tile_h) << c.max_h;
		EXPECT_EQ(g.cols, c.cols) << c.max_w;
		EXPECT_EQ(g.rows, c.rows) << c.max_h;
	}
}

TEST(MovieTiles, BlocksAndScreenRectangles)
{
	MovieTileGrid g = movie_tile_grid(256, 256);
	// The picture's blocks: columns 256, 256, 128 wide; rows 256 and 224 high.
	const int widths[] = {256, 256, 128}, heights[] = {256, 224};
	for (int r = 0; r < g.rows; r++) {
		for (int c = 0; c < g.cols; c++) {
			MovieTile t = movie_tile(g, r, c, 640, 480);
			EXPECT_EQ(t.src_x, c * 256);
			EXPECT_EQ(t.src_y, r * 256);
			EXPECT_EQ(t.src_w, widths[c]);
			EXPECT_EQ(t.src_h, heights[r]);
			// A 640 x 480 screen shows the picture one to one.
			EXPECT_EQ(t.x, t.src_x);
			EXPECT_EQ(t.y, t.src_y);
			EXPECT_EQ(t.w, t.src_w);
			EXPECT_EQ(t.h, t.src_h);
		}
	}
	// Each tile is its block's size scaled to the screen, rounded down, and
	// lies after whole scaled tiles: on 1024 x 768 the tiles of the first row
	// are 409, 409 and 204 wide at x 0, 409 and 818 (scaling their edges
	// instead would make the second one 410 wide).
	const struct {
		int screen_w, screen_h, max;
		int x[3], w[3]; // the first row's first three tiles
		int y[2], h[2]; // the first column's first two tiles
	} cases[] = {
		{1024, 768, 256, {0, 409, 818}, {409, 409, 204}, {0, 409}, {409, 358}},
		{800, 600, 256, {0, 320, 640}, {320, 320, 160}, {0, 320}, {320, 280}},
		{1366, 768, 100, {0, 213, 426}, {213, 213, 213}, {0, 160}, {160, 160}},
	};
	for (const auto &c : cases) {
		MovieTileGrid grid = movie_tile_grid(c.max, c.max);
		for (int i = 0; i < 3; i++) {
			MovieTile t = movie_tile(grid, 0, i, c.screen_w, c.screen_h);
			EXPECT_EQ(t.x, c.x[i]) << c.screen_w << " column " << i;
			EXPECT_EQ(t.w, c.w[i]) << c.screen_w << " column " << i;
		}
		for (int i = 0; i < 2; i++) {
			MovieTile t = movie_tile(grid, i, 0, c.screen_w, c.screen_h);
			EXPECT_EQ(t.y, c.y[i]) << c.screen_h << " row " << i;
			EXPECT_EQ(t.h, c.h[i]) << c.screen_h << " row " << i;
		}
	}

	// Whatever the screen, tiles never overlap nor reach past its edge; they
	// stop short of it by less than one pixel a tile.
	const int screens[][2] = {{1024, 768}, {800, 600}, {1366, 768}, {333, 251}};
	for (const auto &s : screens) {
		for (int max : {256, 100, 64}) {
			MovieTileGrid grid = movie_tile_grid(max, max);
			for (int r = 0; r < grid.rows; r++) {
				int x = 0;
				for (int c = 0; c < grid.cols; c++) {
					MovieTile t = movie_tile(grid, r, c, s[0], s[1]);
					EXPECT_EQ(t.x, x) << s[0] << " " << max;
					x += t.w;
				}
				EXPECT_LE(x, s[0]) << s[0] << " tiles of " << max;
				EXPECT_GT(x, s[0] - grid.cols) << s[0] << " tiles of " << max;
			}
			int y = 0;
			for (int r = 0; r < grid.rows; r++)
				y += movie_tile(grid, r, 0, s[0], s[1]).h;
			EXPECT_LE(y, s[1]) << s[1] << " tiles of " << max;
			EXPECT_GT(y, s[1] - grid.rows) << s[1] << " tiles of " << max;
		}
	}
}

TEST(MovieFormats, ByOpaqueTextureFormat)
{
	const struct {
		uint32_t opaque, image;
		int bitmap;
	} cases[] = {
		{GFX_FMT_R5G6B5, GFX_FMT_R5G6B5, BM_FORMAT_565},
		{GFX_FMT_A1R5G5B5, GFX_FMT_A1R5G5B5, BM_FORMAT_1555},
		{GFX_FMT_X1R5G5B5, GFX_FMT_X1R5G5B5, BM_FORMAT_1555},
		{GFX_FMT_A4R4G4B4, GFX_FMT_A4R4G4B4, BM_FORMAT_4444},
		{GFX_FMT_X8R8G8B8, GFX_FMT_A4R4G4B4, BM_FORMAT_4444},
		{0, GFX_FMT_A4R4G4B4, BM_FORMAT_4444},
	};
	for (const auto &c : cases) {
		MovieFormats f = movie_formats_for(c.opaque);
		EXPECT_EQ(f.image_format, c.image) << c.opaque;
		EXPECT_EQ(f.tile_bitmap_format, c.bitmap) << c.opaque;
	}
}

// A game folder holding data/movies/intro.bik (the fake movie ignores its bytes).
class MoviePlayerTest : public ::testing::Test {
protected:
	TempDir dir;
	MemoryScreen screen;
	FakeSource source;
	const MovieClock *clock = nullptr;

	void SetUp() override
	{
		dir.write("data/movies/intro.bik", "movie");
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kpp .txt", 1);
		file_register_path_type("data\\movies", "*.bik", 1);
		clock = &FakeTime::clock();
		screen.clock_now = FakeTime::now_us;
		movie_set_disc_wait(nullptr);
	}
	void TearDown() override
	{
		movie_set_disc_wait(nullptr);
		plat_run_exit_handlers();
	}
	MoviePlayResult play(const char *name = "INTRO.BIK") { return movie_play_with(name, screen, source, *clock); }
};

TEST_F(MoviePlayerTest, PlaysEveryPictureAtTheMoviesRate)
{
	source.frames = source.declared = 5;
	source.num = 10; // 100 ms apart
	EXPECT_EQ(play(), MOVIE_ENDED);
	EXPECT_EQ(source.opens, 1);
	EXPECT_EQ(source.opened_path, dir.path() + "/data/movies/intro.bik");
	// The count the file gives ends the movie with its last picture.
	EXPECT_EQ(source.decodes, 5);
	EXPECT_EQ(source.closes, 1);
	// Two black flips, then one per picture, each at its own time.
	ASSERT_EQ(screen.flip_times.size(), 7u);
	const uint64_t start = screen.flip_times[0];
	for (int k = 0; k < 5; k++) {
		uint64_t at = screen.flip_times[2 + (size_t)k] - start;
		EXPECT_GE(at, (uint64_t)k * 100000) << k;
		EXPECT_LT(at, (uint64_t)k * 100000 + 1000) << k;
	}
	for (int ms : FakeTime::sleeps) {
		EXPECT_GE(ms, 1);
		EXPECT_LE(ms, 10);
	}
	EXPECT_GT(FakeTime::polls, 5);
	// Set-up, six tiles a picture in rows top to bottom, releases.
	std::vector<std::string> head(screen.log.begin(), screen.log.begin() + 6);
	EXPECT_EQ(head, (std::vector<std::string>{"tile 256x256 3", "surface 640x480 23", "clear", "flip", "clear",
						   "flip"}));
	EXPECT_EQ(screen.count("draw"), 30u);
	EXPECT_EQ(screen.log.end()[-2], "release tile");
	EXPECT_EQ(screen.log.end()[-1], "release surface");
	for (size_t i = 0; i < 6; i++) {
		EXPECT_EQ(screen.tiles[i].src_y, (int)(i / 3) * 256);
		EXPECT_EQ(screen.tiles[i].src_x, (int)(i % 3) * 256);
	}
	// The last picture is what the screen shows (through the 565 layout).
	uint8_t colour[4] = {5 * 16, 5 * 8, 5 * 24, 255}, texel[2], seen[4];
	gfx_pixels_from_bgra8(GFX_FMT_R5G6B5, colour, texel, 1);
	gfx_pixels_to_bgra8(GFX_FMT_R5G6B5, texel, seen, 1);
	uint32_t expected;
	memcpy(&expected, seen, 4);
	EXPECT_EQ(screen.screen[0], expected);
	// The last tile ends at x 1021, y 766 (tiles of 409 + 409 + 204 by 409 + 358).
	EXPECT_EQ(screen.screen[(size_t)1024 * 766 + 1021], screen.screen[0]);
}

TEST_F(MoviePlayerTest, WithoutACountTheMovieEndsWithItsPictures)
{
	source.frames = 3;
	source.declared = 0;
	EXPECT_EQ(play(), MOVIE_ENDED);
	EXPECT_EQ(source.decodes, 4);
	EXPECT_EQ(screen.count("flip"), 2u + 3u);
	// A file that claims more pictures than it has ends with the last one too.
	source.declared = 50;
	EXPECT_EQ(play(), MOVIE_ENDED);
	EXPECT_EQ(screen.count("flip"), 2u * (2u + 3u));
}

TEST_F(MoviePlayerTest, EscEndsTheMovieBeforeTheNextPicture)
{
	source.frames = source.declared = 10;
	source.num = 10;
	// Esc arrives 150 ms in: pictures 0 and 1 (at 0 and 100 ms) are shown.
	FakeTime::keys.push_back({FakeTime::now + 150000, KEY_ESC});
	EXPECT_EQ(play(), MOVIE_ESCAPED);
	EXPECT_EQ(source.decodes, 2);
	EXPECT_EQ(screen.count("flip"), 4u);
	EXPECT_FALSE(screen.tile_alive);
	EXPECT_FALSE(screen.surface_alive);

	// Other keys do not end it.
	FakeTime::clock();
	FakeTime::keys.push_back({0, KEY_SPACE});
	FakeTime::keys.push_back({0, KEY_ESC | KEY_SHIFTED});
	EXPECT_EQ(play(), MOVIE_ENDED);
	EXPECT_EQ(source.current, 10);
}

TEST_F(MoviePlayerTest, NothingIsPlayedWithoutItsParts)
{
	screen.playable = false;
	EXPECT_EQ(play(), MOVIE_NO_GRAPHICS);
	EXPECT_TRUE(screen.log.empty());

	screen.playable = true;
	screen.tile_ok = false;
	EXPECT_EQ(play(), MOVIE_NO_TILE_BITMAP);
	EXPECT_EQ(screen.log, (std::vector<std::string>{"tile 256x256 3"}));

	screen.log.clear();
	screen.tile_ok = true;
	screen.surface_ok = false;
	EXPECT_EQ(play(), MOVIE_NO_IMAGE_SURFACE);
	EXPECT_EQ(screen.log.back(), "release tile");

	screen.log.clear();
	screen.surface_ok = true;
	EXPECT_EQ(play("missing.bik"), MOVIE_NOT_FOUND);
	EXPECT_EQ(play(nullptr), MOVIE_NOT_FOUND);
	EXPECT_EQ(play("../outside.bik"), MOVIE_NOT_FOUND);
	EXPECT_EQ(source.opens, 0);
	EXPECT_EQ(screen.count("flip"), 0u);
	EXPECT_EQ(screen.count("release tile"), 3u);
	EXPECT_EQ(screen.count("release surface"), 3u);
	EXPECT_EQ(source.decodes, 0);
}

TEST_F(MoviePlayerTest, AMovieOnTheDiscOpensByItsOwnSpelling)
{
	TempDir disc;
	disc.write("DATA/MOVIES/OUTRO.BIK", "movie");
	file_set_cd_root(disc.path().c_str());
	source.frames = source.declared = 1;
	EXPECT_EQ(play("outro.bik"), MOVIE_ENDED);
	EXPECT_EQ(source.opened_path, disc.path() + "/DATA/MOVIES/OUTRO.BIK");
}

bool disc_in = false;
int disc_waits = 0;
bool fake_disc_wait()
{
	disc_waits++;
	return disc_in;
}

TEST_F(MoviePlayerTest, AFileThatCannotBeOpenedAsksForTheDiscOnce)
{
	source.open_ok = false;
	// No disc prompt installed: not played.
	EXPECT_EQ(play(), MOVIE_CANNOT_OPEN);
	EXPECT_EQ(source.opens, 1);

	movie_set_disc_wait(fake_disc_wait);
	disc_waits = 0;
	disc_in = false;
	source.opens = 0;
	EXPECT_EQ(play(), MOVIE_CANNOT_OPEN);
	EXPECT_EQ(disc_waits, 1);
	EXPECT_EQ(source.opens, 1);

	// The disc came, but the file still cannot be opened: one more try, no loop.
	disc_in = true;
	disc_waits = 0;
	source.opens = 0;
	EXPECT_EQ(play(), MOVIE_CANNOT_OPEN);
	EXPECT_EQ(disc_waits, 1);
	EXPECT_EQ(source.opens, 2);
	EXPECT_EQ(screen.count("flip"), 0u);
	EXPECT_EQ(source.decodes, 0);
}

TEST_F(MoviePlayerTest, ADamagedPictureStopsTheMovie)
{
	source.frames = source.declared = 6;
	source.damaged_at = 3;
	EXPECT_EQ(play(), MOVIE_DAMAGED);
	EXPECT_EQ(source.current, 2);
	EXPECT_EQ(screen.count("flip"), 2u + 2u);
	EXPECT_EQ(source.closes, 1);
	EXPECT_FALSE(screen.surface_alive);
}

TEST_F(MoviePlayerTest, ALockFailureIsFatal)
{
	screen.lock_ok = false;
	EXPECT_EXIT_CODE(play(), 1);
}

TEST_F(MoviePlayerTest, FifteenPerSecondThroughThe4444Layout)
{
	// The 4444 path: the picture reaches the screen through A4R4G4B4.
	screen.opaque = GFX_FMT_X8R8G8B8;
	screen.sw = 640, screen.sh = 480;
	screen.max_tex_w = screen.max_tex_h = 64;
	source.frames = source.declared = 2;
	source.num = 15;
	EXPECT_EQ(play(), MOVIE_ENDED);
	EXPECT_EQ(screen.log[0], "tile 64x64 4");
	EXPECT_EQ(screen.image_format, (uint32_t)GFX_FMT_A4R4G4B4);
	EXPECT_EQ(screen.count("draw"), 2u * 10u * 8u);
	// 66.7 ms apart.
	EXPECT_GE(screen.flip_times[3] - screen.flip_times[2], 66666u);
	EXPECT_LT(screen.flip_times[3] - screen.flip_times[2], 67667u);
}

} // namespace
