// The bitmap manager: names, handles and slots, headers by type, the
// placeholder, texture-resolution reduction, mipmap levels, animations by time
// and pixel locks.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "tests/bmpman/image_fixture.h"

using imagefix::Bytes;

namespace {

// A 24-bit TGA, top row first, whose pixel (x, y) is blue x, green y, red seed.
imagefix::Tga tga24(int w, int h, int seed = 7)
{
	imagefix::Tga t;
	t.width = w;
	t.height = h;
	t.depth = 24;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			t.data.insert(t.data.end(), {uint8_t(x), uint8_t(y), uint8_t(seed)});
	return t;
}

// A .kbm whose level k of frame f holds pixels 0x0100 * (f + 1) + k.
imagefix::Kbm kbm_levels(int w, int h, int levels, int frames = 1, int fps = 10)
{
	imagefix::Kbm k;
	k.width = w;
	k.height = h;
	k.levels = levels;
	k.frames = frames;
	k.fps = fps;
	k.format_code = 2;
	for (int f = 0; f < frames; f++) {
		int lw = w, lh = h;
		for (int l = 0; l < levels; l++) {
			for (int i = 0; i < lw * lh; i++)
				k.pixels.insert(k.pixels.end(), {uint8_t(l), uint8_t(f + 1)});
			lw = lw / 2 > 1 ? lw / 2 : 1;
			lh = lh / 2 > 1 ? lh / 2 : 1;
		}
	}
	return k;
}

class BitmapManagerTest : public ImageFilesTest {
protected:
	void SetUp() override { game_ms_total = 0; }

	void start(bool dedicated = false)
	{
		mount();
		bm_init(dedicated);
	}

	// The folders scanned again for files put meanwhile; the manager stays.
	void rescan()
	{
		file_system_shutdown();
		mount();
	}

	static int slot(int handle) { return handle % BM_MAX_BITMAPS; }
};

} // namespace

TEST(BitmapNames, TypesByExtensionAndTheNameHash)
{
	struct Case {
		const char *name;
		int type;
	};
	for (Case c : {Case{"a.pcx", 1}, Case{"B.TGA", 2}, Case{"x.y.Kaf", 4}, Case{"door.kbm", 5}, Case{"m.m2v", 6},
		       Case{"userbmap", 3}, Case{"USERBMAP", 3}, Case{"wall", 0}, Case{"wall.bmp", 0},
		       Case{"wall.tga.bak", 0}})
		EXPECT_EQ(bm_get_type(c.name), c.type) << c.name;

	EXPECT_EQ(bm_hash_name("a"), 97);
	EXPECT_EQ(bm_hash_name("ab"), (97 << 6) ^ 98);
	EXPECT_EQ(bm_hash_name("Wall.TGA"), bm_hash_name("wall.tga"));
	EXPECT_EQ(bm_hash_name(nullptr), -1);
	// A byte above 127 is sign-extended; the result is still never negative.
	EXPECT_EQ(bm_hash_name("\xe9"), 23);
	EXPECT_GE(bm_hash_name("\xff\xfe\xfd\xfc\xfb\xfa"), 0);

	EXPECT_EQ(bm_bytes_per_pixel(BM_FORMAT_TEXELS), 2);
	EXPECT_EQ(bm_bits_per_pixel(BM_FORMAT_888), 24);
	EXPECT_EQ(bm_bytes_per_pixel(99), 1);
	EXPECT_TRUE(bm_format_has_alpha(BM_FORMAT_1555));
	EXPECT_FALSE(bm_format_has_alpha(BM_FORMAT_565));
}

TEST_F(BitmapManagerTest, LoadingANameTwiceGivesTheSameHandleWithoutReadingAgain)
{
	put("art/wall.tga", imagefix::tga(tga24(8, 4)));
	start();
	const int h = bm_load("wall.tga");
	ASSERT_NE(h, -1);
	EXPECT_EQ(bm_get_bitmap_type(h), BM_TYPE_TGA);
	EXPECT_EQ(bm_get_format(h), BM_FORMAT_888);
	int w = 0, ht = 0;
	bm_get_size(h, &w, &ht);
	EXPECT_EQ(w, 8);
	EXPECT_EQ(ht, 4);
	EXPECT_EQ(bm_get_data_size(h), 8 * 4 * 3);
	EXPECT_STREQ(bm_get_entry(h)->name, "wall.tga");

	// Gone from the disc: only the table can answer now.
	std::remove(dir.file("art/wall.tga").c_str());
	rescan();
	EXPECT_EQ(bm_load("WALL.tga"), h);
	EXPECT_EQ(bm_find("wall.TGA"), h);
	EXPECT_EQ(bm_find("other.tga"), -1);
	EXPECT_FALSE(bm_is_placeholder(h));
}

TEST_F(BitmapManagerTest, ATgaWithAKbmOfTheSameNameLoadsTheKbm)
{
	put("art/wall.tga", imagefix::tga(tga24(8, 4)));
	put("art/wall.kbm", imagefix::kbm(kbm_levels(16, 8, 1)));
	start();
	const int h = bm_load("wall.tga");
	EXPECT_EQ(bm_get_bitmap_type(h), BM_TYPE_KBM);
	EXPECT_STREQ(bm_get_entry(h)->name, "wall.kbm");
	EXPECT_EQ(bm_get_format(h), BM_FORMAT_565);
	EXPECT_EQ(bm_load("wall.tga"), h);
	EXPECT_EQ(bm_find("wall.kbm"), h);
	EXPECT_EQ(bm_find("wall.tga"), -1) << "stored under the .kbm name only";
}

TEST_F(BitmapManagerTest, AMissingImageGetsTheGridPlaceholderAndKeepsIt)
{
	start();
	EXPECT_FALSE(bm_is_placeholder(-1));
	const int h = bm_load("x.tga");
	ASSERT_NE(h, -1);
	EXPECT_TRUE(bm_is_placeholder(h));
	EXPECT_TRUE(bm_is_placeholder(-1));
	EXPECT_EQ(bm_get_bitmap_type(h), BM_TYPE_USER);
	EXPECT_EQ(bm_get_format(h), BM_FORMAT_888);
	EXPECT_STREQ(bm_get_entry(h)->name, "x.tga");
	int w = 0, ht = 0;
	bm_get_size(h, &w, &ht);
	EXPECT_EQ(w, 32);
	EXPECT_EQ(ht, 32);

	// The file appearing later is never read: the name already has its bitmap.
	put("x.tga", imagefix::tga(tga24(8, 8)));
	rescan();
	EXPECT_EQ(bm_load("x.tga"), h);
	EXPECT_EQ(bm_get_bitmap_type(h), BM_TYPE_USER);

	// Dark lines every 8 pixels on a lighter ground, bytes blue, green, red.
	const uint8_t *p = bm_placeholder_pixels();
	auto px = [&](int r, int c) { return std::vector<int>{p[(r * 32 + c) * 3], p[(r * 32 + c) * 3 + 1], p[(r * 32 + c) * 3 + 2]}; };
	EXPECT_EQ(px(1, 1), (std::vector<int>{142, 121, 121}));
	EXPECT_EQ(px(0, 5), (std::vector<int>{64, 64, 64}));
	EXPECT_EQ(px(13, 16), (std::vector<int>{64, 64, 64}));
	EXPECT_EQ(px(31, 31), (std::vector<int>{142, 121, 121}));

	// Broken .kbm and .kaf files and every .m2v stream show it too; the .m2v
	// header still answers a size query.
	put("bad.kbm", Bytes{1, 2, 3});
	put("bad.kaf", Bytes{'K', 'A', 'N', 'X'});
	put("clip.m2v", imagefix::m2v(320, 240));
	rescan();
	EXPECT_TRUE(bm_is_placeholder(bm_load("bad.kbm")));
	EXPECT_TRUE(bm_is_placeholder(bm_load("bad.kaf")));
	const int clip = bm_load("clip.m2v");
	EXPECT_TRUE(bm_is_placeholder(clip));
	uint8_t *pixels = nullptr;
	EXPECT_EQ(bm_lock(clip, &pixels, nullptr), BM_FORMAT_888);
	EXPECT_EQ(pixels, bm_placeholder_pixels()) << "the stream's bytes are never taken as pixels";
	bm_unlock(clip);
	bm_release(clip); // the shared grid stays
	EXPECT_TRUE(bm_get_header("clip.m2v", &w, &ht));
	EXPECT_EQ(w, 320);
	EXPECT_EQ(ht, 240);
	EXPECT_FALSE(bm_get_header("x.kbm", &w, &ht));
}

TEST_F(BitmapManagerTest, ADedicatedServerReadsNoFile)
{
	put("art/wall.tga", imagefix::tga(tga24(8, 4)));
	start(true);
	const int h = bm_load("wall.tga");
	EXPECT_EQ(bm_get_bitmap_type(h), BM_TYPE_USER);
	EXPECT_EQ(bm_get_format(h), BM_FORMAT_888);
	EXPECT_STREQ(bm_get_entry(h)->name, "wall.tga");
	int w = 0, ht = 0;
	bm_get_size(h, &w, &ht);
	EXPECT_EQ(w, 32);
	EXPECT_EQ(ht, 32);
	EXPECT_EQ(bm_load("wall.tga"), h);
	// Not even a PCX that is missing, which a client cannot live without.
	EXPECT_NE(bm_load("gone.pcx"), -1);
}

TEST_F(BitmapManagerTest, FilesThatCannotBeUsedAreFatal)
{
	start();
	EXPECT_EXIT_CODE(bm_load("gone.pcx"), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(), "Could not open file: gone.pcx"), nullptr);
	EXPECT_EXIT_CODE(bm_load("wall.bmp"), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(), "Cannot determine bitmap type in bm_read_header for file wall.bmp"),
		  nullptr);
}

TEST_F(BitmapManagerTest, FreedSlotsAreReusedLastWithANewSerial)
{
	start();
	const int a = bm_create(BM_FORMAT_565, 4, 4);
	const int b = bm_create(BM_FORMAT_565, 4, 4);
	const int c = bm_create(BM_FORMAT_565, 4, 4);
	EXPECT_EQ(slot(a), 0);
	EXPECT_EQ(slot(b), 1);
	EXPECT_EQ(slot(c), 2);
	EXPECT_NE(a / BM_MAX_BITMAPS, b / BM_MAX_BITMAPS) << "every allocation takes the next serial";
	EXPECT_STREQ(bm_get_entry(a)->name, "USERBMAP");
	EXPECT_FALSE(bm_is_placeholder(a));

	bm_release(b);
	bm_release(a);
	EXPECT_EQ(bm_get_bitmap_type(a), 0);
	// Every slot that was free before them is taken first.
	for (int i = 3; i < BM_MAX_BITMAPS; i++)
		ASSERT_EQ(slot(bm_create(BM_FORMAT_565, 1, 1)), i);
	const int b2 = bm_create(BM_FORMAT_565, 2, 2);
	const int a2 = bm_create(BM_FORMAT_565, 2, 2);
	EXPECT_EQ(slot(b2), slot(b));
	EXPECT_EQ(slot(a2), slot(a));
	EXPECT_NE(b2, b);
	EXPECT_NE(a2, a);
	EXPECT_EQ(bm_used_count(), BM_MAX_BITMAPS);
	EXPECT_EXIT_CODE(bm_create(BM_FORMAT_565, 1, 1), 1);
}

TEST_F(BitmapManagerTest, SerialsWrapAndAnimationInstancesHaveTheirOwnHandles)
{
	start();
	int last = -1;
	for (int i = 0; i < BM_MAX_SERIAL + 1; i++) {
		last = bm_create(BM_FORMAT_565, 1, 1);
		bm_release(last);
	}
	EXPECT_EQ(last / BM_MAX_BITMAPS, 1) << "serials run 1.." << BM_MAX_SERIAL;
	EXPECT_LT(BM_MAX_BITMAPS - 1 + BM_MAX_SERIAL * BM_MAX_BITMAPS, BM_INSTANCE_BIT);
}

TEST_F(BitmapManagerTest, TheNameHashStaysExactOverALongSessionOfLoadsAndReleases)
{
	// Far more distinct names than the hash has cells come and go; lookups
	// stay correct and end.
	start(true);
	std::mt19937 rng(12345);
	std::vector<std::pair<std::string, int>> live;
	char name[32];
	for (int i = 0; i < 120000; i++) {
		std::snprintf(name, sizeof name, "n%07d.tga", i);
		live.emplace_back(name, bm_load(name));
		if (live.size() > 30000 || (rng() & 1)) {
			const size_t k = rng() % live.size();
			bm_release(live[k].second);
			ASSERT_EQ(bm_find(live[k].first.c_str()), -1);
			live[k] = live.back();
			live.pop_back();
		}
	}
	for (const auto &[n, h] : live)
		ASSERT_EQ(bm_find(n.c_str()), h) << n;
	EXPECT_EQ(bm_used_count(), int(live.size()));
}

TEST_F(BitmapManagerTest, NamesTooLongForTheRecordAreRefused)
{
	put("art/abcdefghijklmnopqrstuvwx.tga", imagefix::tga(tga24(2, 2)));
	start();
	const int fits = bm_load("abcdefghijklmnopqrstuvwx.tga"); // 28 characters
	EXPECT_EQ(bm_get_bitmap_type(fits), BM_TYPE_TGA);

	const std::string long1 = std::string(40, 'a') + ".tga";
	const std::string long2 = std::string(40, 'a') + "b.tga";
	const int r1 = bm_load(long1.c_str());
	ASSERT_NE(r1, -1);
	EXPECT_TRUE(bm_is_placeholder(r1));
	EXPECT_EQ(std::strlen(bm_get_entry(r1)->name), size_t(BM_NAME_SIZE - 1));
	EXPECT_EQ(bm_load(long2.c_str()), r1) << "refused names share one placeholder";
	EXPECT_EQ(bm_find(long1.c_str()), -1);
	EXPECT_EQ(bm_find(std::string(31, 'a').c_str()), -1) << "the cut name is not in the hash";
	const int before = bm_used_count();
	for (int i = 0; i < 100; i++)
		bm_load((std::string(50, 'c') + std::to_string(i) + ".tga").c_str());
	EXPECT_EQ(bm_used_count(), before);
}

TEST_F(BitmapManagerTest, TextureResolutionReducesOnlyWhatItMay)
{
	put("big.kbm", imagefix::kbm(kbm_levels(128, 128, 8)));
	put("small.kbm", imagefix::kbm(kbm_levels(16, 16, 5)));
	put("two.kbm", imagefix::kbm(kbm_levels(64, 64, 2)));
	put("one.kbm", imagefix::kbm(kbm_levels(64, 64, 1)));
	put("anim.kbm", imagefix::kbm(kbm_levels(64, 64, 7, 3)));
	start();
	struct Case {
		const char *name;
		int res, w, levels;
	};
	const Case cases[] = {
		{"big.kbm", 0, 128, 8}, {"big.kbm", 1, 64, 7},	{"big.kbm", 2, 32, 6},	 {"small.kbm", 2, 16, 5},
		{"one.kbm", 2, 64, 1},	{"anim.kbm", 2, 64, 7}, {"two.kbm", 1, 32, 1},	 {"two.kbm", 2, 32, 1},
		{"big.kbm", 0, 128, 8}, {"two.kbm", 0, 64, 2},
	};
	for (const Case &c : cases) {
		bm_set_texture_resolution(c.res);
		const int h = bm_load(c.name);
		int w = 0, ht = 0, count = 0, levels = 0;
		bm_get_info(h, &w, &ht, &count, &levels);
		EXPECT_EQ(w, c.w) << c.name << " at " << c.res;
		EXPECT_EQ(ht, c.w) << c.name << " at " << c.res;
		EXPECT_EQ(levels, c.levels) << c.name << " at " << c.res;
		EXPECT_EQ(count, bm_mip_pixel_count(c.w, c.w, c.levels)) << c.name << " at " << c.res;

		// The pixels read are the file's level the reduction starts at, and
		// they fill the reduced buffer exactly.
		uint8_t *px = nullptr;
		ASSERT_EQ(bm_lock(h, &px, nullptr), BM_FORMAT_565) << c.name;
		ASSERT_NE(px, nullptr);
		const int skipped = bm_get_resolution(h);
		EXPECT_EQ(px[0], skipped) << c.name << " at " << c.res;
		EXPECT_EQ(px[size_t(count) * 2 - 2], (c.levels - 1) + skipped) << c.name << " at " << c.res;
		if (bm_get_entry(h)->anim_kind == BM_ANIMATION) {
			bm_free_pixels(h, true);
			continue;
		}
		bm_unlock(h);
		EXPECT_EQ(bm_get_pixels(h, &px, nullptr), BM_FORMAT_565);
		EXPECT_EQ(px, nullptr) << "a single image frees its pixels at the unlock";
	}
	// The data size stays that of the full-resolution file.
	bm_set_texture_resolution(1);
	EXPECT_EQ(bm_get_data_size(bm_find("big.kbm")), int(bm_mip_pixel_count(128, 128, 8) * 2));
}

TEST_F(BitmapManagerTest, TgaMipmapLevelsAndTheirFiles)
{
	struct Case {
		int w, h, levels;
	};
	const Case cases[] = {{256, 256, 9}, {64, 32, 7}, {1, 1, 2}, {100, 64, 1}, {512, 512, 1}, {32, 4, 6}};
	for (const Case &c : cases)
		put("t" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".tga", imagefix::tga(tga24(c.w, c.h)));
	put("stone.tga", imagefix::tga(tga24(32, 32)));
	put("stone-mip1.tga", imagefix::tga(tga24(16, 16, 99)));
	put("stone-mip2.tga", imagefix::tga(tga24(8, 8, 98)));
	put("stone-mip3.tga", imagefix::tga(tga24(5, 4, 97))); // wrong size: the count stops here
	put("flat.tga", imagefix::tga(tga24(32, 32)));
	start();
	bm_set_make_mips(1);
	for (const Case &c : cases) {
		const std::string name = "t" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".tga";
		int w, h, count, levels;
		bm_get_info(bm_load(name.c_str()), &w, &h, &count, &levels);
		EXPECT_EQ(levels, c.levels) << name;
	}
	const int stone = bm_load("stone.tga");
	EXPECT_EQ(bm_get_entry(stone)->mip_files, 3);
	EXPECT_EQ(bm_get_entry(bm_load("flat.tga", -1, 0))->levels, 1) << "mipmaps not allowed for this load";
	EXPECT_EQ(bm_get_make_mips(), 1);

	// Levels come from the files where they exist, else from averaging.
	uint8_t *px = nullptr;
	ASSERT_EQ(bm_lock(stone, &px, nullptr), BM_FORMAT_888);
	const uint8_t *l1 = px + 32 * 32 * 3, *l2 = l1 + 16 * 16 * 3, *l3 = l2 + 8 * 8 * 3;
	EXPECT_EQ(l1[2], 99);
	EXPECT_EQ(l2[2], 98);
	// Level 3 (4 x 4) averages level 2's 2 x 2 blocks: blue (2x + 2x + 1) / 2.
	EXPECT_EQ(l3[2], 98);
	EXPECT_EQ(l3[3 * 1 + 0], (2 + 3 + 2 + 3) >> 2);
	EXPECT_EQ(l3[3 * 4 + 1], (2 + 2 + 3 + 3) >> 2);
	bm_unlock(stone);

	// 64 x 32: the 1 x 1 level copies the first pixel of the 2 x 1 level.
	const int t = bm_find("t64x32.tga");
	int count = 0;
	bm_get_info(t, nullptr, nullptr, &count, nullptr);
	EXPECT_EQ(count, int(bm_mip_pixel_count(64, 32, 7)));
	ASSERT_EQ(bm_lock(t, &px, nullptr), BM_FORMAT_888);
	const uint8_t *two_by_one = px + size_t(count - 3) * 3;
	const uint8_t *last = px + size_t(count - 1) * 3;
	EXPECT_EQ(std::memcmp(last, two_by_one, 3), 0);
	EXPECT_NE(two_by_one[0], two_by_one[3]) << "the 2 x 1 level's pixels differ";
	bm_unlock(t);
}

TEST_F(BitmapManagerTest, AReducedTgaLockedWithBuildingOffFillsItsSmallerBuffer)
{
	put("wall.tga", imagefix::tga(tga24(128, 128)));
	start();
	bm_set_make_mips(1);
	const int h = bm_load("wall.tga");
	bm_set_make_mips(0);
	bm_set_texture_resolution(2);
	int w = 0, ht = 0, count = 0, levels = 0;
	bm_get_info(h, &w, &ht, &count, &levels);
	EXPECT_EQ(w, 32);
	EXPECT_EQ(levels, 6);
	uint8_t *px = nullptr;
	ASSERT_EQ(bm_lock(h, &px, nullptr), BM_FORMAT_888);
	// Pixel (1, 0) of the quarter level averages two halvings of the file:
	// blue 4..7 -> 5.
	EXPECT_EQ(px[3], 5);
	EXPECT_EQ(px[3 * 32 + 1], 5);
	bm_unlock(h);
}

TEST_F(BitmapManagerTest, ARunThroughReleasedAndNeverUsedSlotsIsTakenWhole)
{
	put("fire.kbm", imagefix::kbm(kbm_levels(8, 8, 1, 4, 10)));
	start();
	// A slot never handed out reads as free.
	int w = 7, h = 7, pixels = 7, levels = 7;
	bm_get_info(BM_MAX_BITMAPS - 1, &w, &h, &pixels, &levels);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);
	EXPECT_EQ(bm_get_bitmap_type(BM_MAX_BITMAPS - 1), 0);
	EXPECT_EQ(bm_get_slot_handle(BM_MAX_BITMAPS - 1), -1);

	const int a = bm_create(BM_FORMAT_565, 1, 1);
	const int b = bm_create(BM_FORMAT_565, 1, 1);
	const int c = bm_create(BM_FORMAT_565, 1, 1);
	bm_release(b);
	bm_release(c);
	// Slots 1 and 2 were released; the run of five starts there and goes on
	// into slots never used.
	int frames = 0, fps = 0;
	const int anim = bm_load_animation("fire.kbm", &frames, &fps, -1);
	ASSERT_EQ(frames, 4);
	EXPECT_EQ(slot(anim), 1);
	// Neither a released slot of the run nor one past it is handed out again.
	const int next = bm_create(BM_FORMAT_565, 1, 1);
	EXPECT_EQ(slot(next), 6);
	for (int i = 7; i < BM_MAX_BITMAPS; i++)
		ASSERT_EQ(slot(bm_create(BM_FORMAT_565, 1, 1)), i);
	EXPECT_EQ(bm_used_count(), BM_MAX_BITMAPS);
	EXPECT_EXIT_CODE(bm_create(BM_FORMAT_565, 1, 1), 1);
	bm_release(a);
	EXPECT_EQ(slot(bm_create(BM_FORMAT_565, 1, 1)), 0);
}

TEST_F(BitmapManagerTest, AnAnimationTakesARunOfSlotsAndShowsTheFrameDueNow)
{
	put("fire.kbm", imagefix::kbm(kbm_levels(8, 8, 1, 4, 10)));
	start();
	bm_create(BM_FORMAT_565, 1, 1);
	int frames = 0, fps = 0;
	const int a = bm_load_animation("fire.kbm", &frames, &fps, -1);
	EXPECT_EQ(frames, 4);
	EXPECT_EQ(fps, 10);
	EXPECT_EQ(slot(a), 1);
	for (int k = 1; k <= 4; k++) {
		EXPECT_EQ(bm_get_slot_handle(slot(a) + k), a + k);
		EXPECT_EQ(bm_get_entry(a + k), bm_get_entry(a)) << "a frame stands for its animation";
	}
	EXPECT_EQ(bm_load_animation_first("fire.kbm", &frames, &fps), a + 1);
	EXPECT_EQ(bm_get_anim_info(a + 1, &frames, &fps), a);
	float seconds = 0;
	EXPECT_EQ(bm_get_anim_frames(a, &seconds), 4);
	EXPECT_FLOAT_EQ(seconds, 0.4f);
	EXPECT_EQ(bm_load("fire.kbm"), a);

	// The animation itself loops on the clock from 0.
	game_ms_total = 250;
	EXPECT_EQ(bm_get_current_frame_slot(a), slot(a) + 3);
	game_ms_total = 450;
	EXPECT_EQ(bm_get_current_frame_slot(a), slot(a) + 1);
	EXPECT_EQ(bm_get_current_frame_slot(a + 2), slot(a) + 2) << "a frame is itself";

	// A ping-pong instance started at 1000 runs forward, then backward.
	game_ms_total = 1000;
	const int pp = bm_start_anim_instance(a, 1.0f, 0, BM_ANIM_PINGPONG);
	ASSERT_NE(pp & BM_INSTANCE_BIT, 0);
	const int expected[] = {1, 2, 3, 4, 4, 3, 2, 1, 1, 2};
	for (int i = 0; i < 10; i++) {
		game_ms_total = 1000 + i * 100 + 50;
		EXPECT_EQ(bm_get_current_frame_slot(pp), slot(a) + expected[i]) << "at step " << i;
	}

	// Played once at double speed from frame 2: ends after 200 ms. Its first
	// query shows frame 2 itself: the float rate (0.02 frames a ms) puts
	// frame 2's moment at 99.999998 ms, and a start cut to 99 ms back would
	// show frame 1.
	game_ms_total = 5000;
	const int once = bm_start_anim_instance(a + 1, 2.0f, 2, BM_ANIM_ONCE);
	EXPECT_EQ(bm_get_current_frame_slot(once), slot(a) + 3);
	game_ms_total = 5060;
	EXPECT_EQ(bm_get_current_frame_slot(once), slot(a) + 4);
	int w = 0, h = 0;
	bm_get_size(once, &w, &h);
	EXPECT_EQ(w, 8);
	game_ms_total = 5101;
	EXPECT_EQ(bm_get_current_frame_slot(once), -1);
	bm_get_size(once, &w, &h);
	EXPECT_EQ(w, 0);
	game_ms_total = 5000;
	EXPECT_EQ(bm_get_current_frame_slot(once), -1) << "an ended instance stays ended";
	EXPECT_EQ(bm_get_entry(once), bm_get_entry(a));

	// A single image is no animation: the handle comes back as it is.
	const int still = bm_create(BM_FORMAT_565, 2, 2);
	EXPECT_EQ(bm_start_anim_instance(still, 1.0f, 0, BM_ANIM_LOOP), still);
	EXPECT_EQ(bm_get_anim_frames(still, &seconds), 1);
	EXPECT_FLOAT_EQ(seconds, 1.0f);

	bm_release(pp);
	EXPECT_EQ(bm_get_current_frame_slot(pp), -1);
	bm_release(a);
	EXPECT_EQ(bm_used_count(), 2);
	EXPECT_EQ(bm_find("fire.kbm"), -1);
}

TEST_F(BitmapManagerTest, AnAnimationLoadsAllFramesAtOnceAndFreesThemAfterEveryUnlock)
{
	imagefix::Kaf k;
	k.width = 4;
	k.height = 2;
	k.bits = 8;
	k.fps = 20;
	for (int f = 0; f < 3; f++) {
		imagefix::KafFrame fr;
		fr.palette.assign(768, uint8_t(f * 10));
		fr.pixels.assign(8, uint8_t(f + 1));
		k.frames.push_back(fr);
	}
	put("spin.kaf", imagefix::kaf(k));
	start();
	const int a = bm_load("spin.kaf");
	EXPECT_EQ(bm_get_entry(a)->frames, 3);
	uint8_t *px = nullptr, *pal = nullptr;
	for (int f = 1; f <= 3; f++) {
		ASSERT_EQ(bm_lock(a + f, &px, &pal), BM_FORMAT_PAL8);
		EXPECT_EQ(px[0], f);
		EXPECT_EQ(pal[5], (f - 1) * 10) << "one palette per frame";
	}
	for (int f = 1; f <= 2; f++) {
		bm_unlock(a + f);
		EXPECT_EQ(bm_get_pixels(a + 3, &px, nullptr), BM_FORMAT_PAL8);
		EXPECT_NE(px, nullptr) << "still owed unlocks";
	}
	bm_unlock(a + 3);
	bm_get_pixels(a + 1, &px, nullptr);
	EXPECT_EQ(px, nullptr);

	ASSERT_EQ(bm_lock(a + 2, &px, &pal), BM_FORMAT_PAL8);
	bm_free_pixels(a, true);
	bm_get_pixels(a + 2, &px, nullptr);
	EXPECT_EQ(px, nullptr) << "forced";
}

TEST_F(BitmapManagerTest, LocksReadEachFileTypeAndFailCleanly)
{
	imagefix::Pcx p;
	p.xmax = 3;
	p.ymax = 1;
	p.data = {1, 2, 3, 4, 5, 6, 7, 8};
	p.palette_rgb.assign(768, 0);
	p.palette_rgb[3] = 200;
	put("pal.pcx", imagefix::pcx(p));
	put("wall.tga", imagefix::tga(tga24(4, 4)));
	imagefix::Tga cut = tga24(4, 4);
	cut.data.resize(10);
	put("cut.tga", imagefix::tga(cut));
	start();

	uint8_t *px = nullptr, *pal = nullptr;
	const int pcx = bm_load("pal.pcx");
	ASSERT_EQ(bm_lock(pcx, &px, &pal), BM_FORMAT_PAL8);
	EXPECT_EQ(px[7], 8);
	EXPECT_EQ(pal[3], 200);
	bm_unlock(pcx);

	const int tga = bm_load("wall.tga");
	ASSERT_EQ(bm_lock(tga, &px, nullptr), BM_FORMAT_888);
	EXPECT_EQ(px[3 * 5], 1); // pixel (1, 1): blue 1
	EXPECT_EQ(px[3 * 5 + 1], 1);
	// A second lock without an unlock reads again and loses nothing.
	ASSERT_EQ(bm_lock(tga, &px, nullptr), BM_FORMAT_888);
	bm_unlock(tga);

	const int broken = bm_load("cut.tga");
	EXPECT_FALSE(bm_is_placeholder(broken)) << "its header is fine";
	EXPECT_EQ(bm_lock(broken, &px, nullptr), 0);
	EXPECT_EQ(px, nullptr);

	bm_set_user_byte(tga, 42);
	EXPECT_EQ(bm_get_user_byte(tga), 42);
	EXPECT_EQ(bm_get_memory(tga, 2), 32);
	EXPECT_EQ(bm_get_data_size(-1), -1);
	EXPECT_EQ(bm_get_format(-1), 0);
}
