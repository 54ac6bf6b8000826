// The texture cache on the recording device: sections and their scales,
// mipmapped uploads, texel fills, binding, locks, re-used slots and the keep
// and release of textures across level loads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_record_device.h"
#include "tests/bmpman/image_fixture.h"

namespace {

// Checks the texture cache by calling the bitmap and graphics functions over a recording driver,
// then comparing both their results and the device calls they logged. A test first writes its
// files with put, then calls start, sets the device rules with set_limits if it needs them, and
// creates or loads bitmaps. After that, created and slot_of show what was asked of the device and
// what the cache remembers. The driver pointer is null until start, so the log may not be read
// before it. The texel-fill test needs no device and skips start.
class TextureCacheTest : public ImageFilesTest {
protected:
	void TearDown() override
	{
		// A test that never called start has no device to close.
		if (gr_d3d.device)
			gr_close();
		// The mode is a global that outlives the fixture, and the lock test leaves it at
		// GR_API_NONE.
		gr_screen.mode = 0;
		cmdline_cleanup();
		ImageFilesTest::TearDown();
	}

	// The game's order: files, bitmaps, then the graphics on a recording
	// device (whose start loads its own few bitmaps).
	void start()
	{
		mount();
		bm_init();
		auto d = std::make_unique<RecordDriver>();
		driver = d.get();
		// The move hands ownership to the graphics code, so the plain pointer has to be taken
		// before it and is good only while that code keeps the driver.
		gr_direct3d_use_driver(std::move(d));
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		// The start's own textures are dropped from the log, so that later counts see just what
		// the test causes.
		log().clear();
	}

	// The size limit is held twice, in gr_d3d and in gr_screen. Both copies are set together so
	// that code reading either one cuts by the same number.
	void set_limits(int max, bool pow2, bool square = false)
	{
		gr_d3d.max_tex_w = gr_d3d.max_tex_h = max;
		gr_screen.max_tex_w = gr_screen.max_tex_h = max;
		gr_d3d.pow2_textures = pow2;
		gr_d3d.square_textures = square;
	}

	// A slot is found by the handle modulo BM_MAX_BITMAPS, so two handles can share one. Compare
	// the slot's own handle field to tell which bitmap it holds.
	const TextureSlot &slot_of(int handle) { return *gr_direct3d_texture_slot(handle % BM_MAX_BITMAPS); }

	// The texture sizes asked of the device, as "w x h x levels".
	std::vector<std::string> created()
	{
		std::vector<std::string> out;
		for (const std::string &line : log().matching("create_texture")) {
			unsigned w, h, l;
			std::sscanf(line.c_str(), "create_texture %u %u %u", &w, &h, &l);
			out.push_back(std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(l));
		}
		return out;
	}

	RecordLog &log() { return *driver->log; }

	RecordDriver *driver = nullptr;
};

// Rows are stepped by the pitch, which may be larger than the width times 2. The low byte comes
// first: bytes 0x4A, 0xF8 read as 0xF84A. The position is not checked against the locked size.
uint16_t texel(const GrLock &l, int x, int y)
{
	const uint8_t *p = static_cast<const uint8_t *>(l.data) + size_t(y) * size_t(l.pitch) + size_t(x) * 2;
	return uint16_t(p[0] | p[1] << 8);
}

} // namespace

// With a limit of 256, 640 x 480 splits into columns of 256, 256 and 128 and rows of 256 and 224,
// which makes six sections numbered row by row.
TEST_F(TextureCacheTest, ABitmapLargerThanTheLimitIsCutIntoSections)
{
	start();
	struct Case {
		bool pow2;
		std::vector<std::string> textures;
		// The part of the texture's height that the bottom row fills: 224 / 256 = 0.875 once the
		// height is rounded up to a power of two, 1 when the texture has the exact height.
		float last_row_v;
	};
	const Case cases[] = {
		{false, {"256x256x1", "256x256x1", "128x256x1", "256x224x1", "256x224x1", "128x224x1"}, 1.0f},
		{true, {"256x256x1", "256x256x1", "128x256x1", "256x256x1", "256x256x1", "128x256x1"}, 0.875f},
	};
	for (const Case &c : cases) {
		set_limits(256, c.pow2);
		log().clear();
		const int h = bm_create(BM_FORMAT_565, 640, 480);
		// Asking for the count is what builds the textures here; nothing has been bound yet when
		// created is compared below.
		ASSERT_EQ(gr_direct3d_section_count(h), 6);
		EXPECT_EQ(created(), c.textures);
		const int widths[] = {256, 256, 128}, heights[] = {256, 224};
		for (int s = 0; s < 6; s++) {
			int x, y, w, ht;
			gr_direct3d_section_rect(h, s, &x, &y, &w, &ht);
			// The remainder gives the column and the quotient the row: section 4 is column 1, row
			// 1, at (256, 256).
			EXPECT_EQ(x, (s % 3) * 256) << s;
			EXPECT_EQ(y, (s / 3) * 256) << s;
			EXPECT_EQ(w, widths[s % 3]) << s;
			EXPECT_EQ(ht, heights[s / 3]) << s;
			float u = 0, v = 0;
			ASSERT_EQ(gr_direct3d_set_texture(0, h, s, &u, &v, 1), 1);
			// The widths 256 and 128 are powers of two already, so no column is padded under
			// either rule.
			EXPECT_FLOAT_EQ(u, 1.0f) << s;
			EXPECT_FLOAT_EQ(v, s / 3 ? c.last_row_v : 1.0f) << s;
		}
		float u, v;
		EXPECT_EQ(gr_direct3d_set_texture(0, h, 6, &u, &v, 1), 0) << "no such section";
		// The total counts whole textures at two bytes a texel, padding included: 655360 bytes
		// with powers of two, against 640 x 480 x 2 = 614400 with exact sizes.
		EXPECT_EQ(gr_direct3d_texture_bytes(),
			  c.pow2 ? 6 * 256 * 256 * 2 - 2 * 128 * 256 * 2 : (2 * 256 + 128) * (256 + 224) * 2);
		bm_release(h);
		// The byte count is a running total, so it must be back at 0 before the next case adds its
		// own.
		gr_direct3d_release_textures(false);
		EXPECT_EQ(gr_direct3d_texture_bytes(), 0);
	}
}

TEST_F(TextureCacheTest, SmallAndOddSectionsFollowTheDeviceRules)
{
	start();
	struct Case {
		int w, h;
		bool pow2, square;
		const char *texture;
		float u, v;
	};
	// Sides grow to at least 16 even without the power-of-two rule, and u and v give the used
	// share. 40 x 20 goes into 64 x 32, so 40 / 64 and 20 / 32 are both 0.625; 64 x 16 on a
	// square-only device goes into 64 x 64, so v is 16 / 64 = 0.25.
	const Case cases[] = {
		{10, 10, true, false, "16x16x1", 0.625f, 0.625f},
		{10, 10, false, false, "16x16x1", 0.625f, 0.625f},
		{40, 20, true, false, "64x32x1", 0.625f, 0.625f},
		{64, 16, false, true, "64x64x1", 1.0f, 0.25f},
		{1, 1, true, false, "16x16x1", 0.0625f, 0.0625f},
	};
	for (const Case &c : cases) {
		set_limits(256, c.pow2, c.square);
		log().clear();
		const int h = bm_create(BM_FORMAT_4444, c.w, c.h);
		float u = 0, v = 0;
		ASSERT_EQ(gr_direct3d_set_texture(0, h, 0, &u, &v, 1), 1);
		EXPECT_EQ(created(), std::vector<std::string>{c.texture}) << c.w << "x" << c.h;
		EXPECT_FLOAT_EQ(u, c.u) << c.w << "x" << c.h;
		EXPECT_FLOAT_EQ(v, c.v) << c.w << "x" << c.h;
	}
}

TEST_F(TextureCacheTest, ABitmapWithoutPixelsIsNeverPagedIn)
{
	// A bitmap of no width or height would get no section at all; using or
	// locking it would then reach a section that is not there. It fails to
	// page in instead, and every use of it fails cleanly.
	start();
	// Each side is zero on its own as well as both together, because one empty side is enough to
	// leave no sections.
	for (const auto &size : {std::pair{0, 0}, std::pair{0, 8}, std::pair{8, 0}}) {
		log().clear();
		const int h = bm_create(BM_FORMAT_4444, size.first, size.second);
		float u = 0, v = 0;
		EXPECT_EQ(gr_direct3d_set_texture(0, h, 0, &u, &v, 1), 0) << size.first << "x" << size.second;
		EXPECT_TRUE(created().empty());
		GrLock lock{};
		EXPECT_FALSE(gr_lock(h, 0, &lock, 0));
		Color c{};
		gr_get_pixel(h, 0.5f, 0.5f, &c);
		EXPECT_EQ(c.a, 255);
		bm_release(h);
	}
}

TEST_F(TextureCacheTest, ABitmapWithLevelsIsOneMipmappedTexture)
{
	imagefix::Tga t;
	t.width = 64;
	t.height = 32;
	t.depth = 24;
	// Pixels are stored blue, green, red. Blue grows by 4 with x and green by 8 with y, so a
	// texel's color tells which pixel it came from.
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 64; x++)
			t.data.insert(t.data.end(), {uint8_t(x * 4), uint8_t(y * 8), 255});
	put("floor.tga", imagefix::tga(t));
	// The data holds two levels, 48 x 48 and 24 x 24, at two bytes a pixel.
	put("odd.kbm", imagefix::kbm(imagefix::Kbm{2, 48, 48, 2, 0, 1, 2, std::vector<uint8_t>(48 * 48 * 2 + 24 * 24 * 2)}));
	start();
	// The TGA holds one image only, so its smaller levels have to be made; the switch is set
	// before the load.
	bm_set_make_mips(1);
	const int h = bm_load("floor.tga");
	float u = 0, v = 0;
	ASSERT_EQ(gr_direct3d_set_texture(0, h, 0, &u, &v, 1), 1);
	// Seven levels: the width halves 64, 32, 16, 8, 4, 2, 1, while the height reaches 1 a level
	// earlier and stays there.
	EXPECT_EQ(created(), std::vector<std::string>{"64x32x7"});
	EXPECT_EQ(slot_of(h).section_count, 1);
	EXPECT_FLOAT_EQ(u, 1.0f);
	// The chain holds 2048 + 512 + 128 + 32 + 8 + 2 + 1 = 2731 pixels, which makes 5462 bytes.
	const int bytes = int(bm_mip_pixel_count(64, 32, 7)) * 2;
	EXPECT_EQ(slot_of(h).sections[0].bytes, bytes);
	// Every level was filled, the last one 1 x 1.
	unsigned id = 0;
	// The log names textures by number. The number of the newest one is needed to look for the
	// lock of its level 6 below.
	std::sscanf(log().matching("create_texture").back().c_str(), "create_texture %*u %*u %*u %*x %*u %*u -> tex%u", &id);
	EXPECT_EQ(log().count("tex" + std::to_string(id) + ".6 lock"), 1u);
	GfxTexture *tex = gr_direct3d_get_texture(h);
	ASSERT_NE(tex, nullptr);
	GfxSurfaceDesc d{};
	tex->level_desc(6, &d);
	EXPECT_EQ(d.width, 1u);
	EXPECT_EQ(d.height, 1u);
	GfxLockedRect lr{};
	ASSERT_EQ(tex->lock_rect(0, &lr, nullptr, 0), GFX_OK);
	uint16_t first;
	std::memcpy(&first, static_cast<uint8_t *>(lr.bits) + 2 * 2, 2); // pixel (2, 0): blue 8, green 0, red 255
	// Red 31, green 0 and blue 1 pack to 0xF801.
	EXPECT_EQ(first, (255 / 8) << 11 | (0 / 4) << 5 | (8 / 8));
	tex->unlock_rect(0);

	// Sides that are not powers of two from 4 to 256 get no texture.
	log().clear();
	const int odd = bm_load("odd.kbm");
	EXPECT_EQ(gr_direct3d_set_texture(0, odd, 0, &u, &v, 1), 0);
	EXPECT_TRUE(created().empty());
}

TEST_F(TextureCacheTest, TexelFillsByPixelAndTextureFormat)
{
	uint8_t palette[768] = {};
	palette[3] = 255; // entry 1 is red
	int saved[256];
	// The gamma table is global, so it is saved here and copied back at the end. The checks
	// between are EXPECTs, which do not leave the test early; an ASSERT could skip the copy back.
	std::memcpy(saved, gr_gamma_table, sizeof saved);
	// An inverted table shows which values pass through it. Alpha does for ALPHA8 and 8888: 100
	// becomes 155, whose top four bits are 9, hence 0x9FFF. The color bytes come out as they went
	// in.
	for (int i = 0; i < 256; i++)
		gr_gamma_table[i] = 255 - i;
	struct Case {
		int pixel_format;
		std::vector<uint8_t> pixel;
		uint32_t texture_format;
		uint16_t texel;
	};
	// Take {0x10, 0x20, 0xFF} into X1R5G5B5: blue 16 / 8 = 2, green 32 / 8 = 4, red 31 and the top
	// bit set give 0xFC82. Alpha 254 turns into 1 through the inverted table, which is too low for
	// the single alpha bit, hence 0x7C00.
	const Case cases[] = {
		{BM_FORMAT_565, {0x00, 0xF8}, GFX_FMT_R5G6B5, 0xF800},
		{BM_FORMAT_565, {0xE0, 0x07}, GFX_FMT_A4R4G4B4, 0xF0F0},
		{BM_FORMAT_1555, {0x00, 0xFC}, GFX_FMT_A1R5G5B5, 0xFC00},
		{BM_FORMAT_1555, {0x00, 0x7C}, GFX_FMT_A1R5G5B5, 0x7C00},
		{BM_FORMAT_888, {0x10, 0x20, 0xFF}, GFX_FMT_R5G6B5, 0xF902},
		{BM_FORMAT_888, {0x10, 0x20, 0xFF}, GFX_FMT_X1R5G5B5, 0xFC82},
		{BM_FORMAT_8888, {0, 0, 255, 128}, GFX_FMT_A4R4G4B4, 0x7F00},
		{BM_FORMAT_8888, {0, 0, 255, 254}, GFX_FMT_A1R5G5B5, 0x7C00},
		{BM_FORMAT_4444, {0xF0, 0xF0}, GFX_FMT_A4R4G4B4, 0xF0F0},
		{BM_FORMAT_PAL8, {1}, GFX_FMT_A4R4G4B4, 0xFF00},
		{BM_FORMAT_ALPHA8, {100}, GFX_FMT_A4R4G4B4, 0x9FFF},
		{BM_FORMAT_TEXELS, {0x34, 0x12}, GFX_FMT_R5G6B5, 0x1234},
	};
	for (const Case &c : cases) {
		// A 2 x 1 rectangle into a 4 x 2 level: the rest becomes 0.
		std::vector<uint8_t> pixels = c.pixel;
		pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
		// The texels start out nonzero, so zeros outside the rectangle prove that the fill wrote
		// them.
		std::vector<uint8_t> texels(4 * 2 * 2, 0xAB);
		// The level's pitch is 8 bytes, four texels of two bytes; the source row is 2 pixels wide.
		gr_direct3d_fill_texels(texels.data(), 8, 4, 2, c.texture_format, pixels.data(), c.pixel_format, palette, 2,
					0, 0, 2, 1);
		for (int x = 0; x < 2; x++)
			EXPECT_EQ(uint16_t(texels[x * 2] | texels[x * 2 + 1] << 8), c.texel)
				<< "format " << c.pixel_format << " into " << c.texture_format;
		// Bytes 0 to 3 are the two filled texels; 4 to 15 are the rest of the first row and the
		// whole second row.
		for (int i = 4; i < 16; i++)
			EXPECT_EQ(texels[i], 0) << "outside the rectangle, format " << c.pixel_format;
	}
	std::memcpy(gr_gamma_table, saved, sizeof saved);
}

TEST_F(TextureCacheTest, BindingTheSameSectionAgainKeepsTheBatch)
{
	start();
	const int a = bm_create(BM_FORMAT_565, 8, 8);
	const int b = bm_create(BM_FORMAT_565, 8, 8);
	float u, v;
	ASSERT_EQ(gr_direct3d_set_texture(0, a, 0, &u, &v, 1), 1);
	ASSERT_TRUE(gr_d3d_batch.open);
	// One quad into the open batch.
	for (int i = 0; i < 4; i++)
		gr_direct3d_next_vertex()[i] = BatchVertex{float(i & 1), float(i >> 1), 0.5f, 1.0f, 0xFFFFFFFFu,
							   0xFF000000u, 0, 0, 0, 0};
	gr_direct3d_add_fan(4);
	ASSERT_EQ(gr_direct3d_set_texture(0, a, 0, &u, &v, 1), 1);
	EXPECT_TRUE(log().draws.empty()) << "the open batch goes on";
	EXPECT_EQ(log().count("set_texture 0 tex"), 1u);
	// The waiting quad belongs to the first texture, so it has to be drawn before the second is
	// bound or it would show the wrong image.
	ASSERT_EQ(gr_direct3d_set_texture(0, b, 0, &u, &v, 1), 1);
	EXPECT_EQ(log().draws.size(), 1u) << "another texture flushes";
	EXPECT_EQ(log().count("set_texture 0 tex"), 2u);

	// Handle -1 unbinds the stage and counts as success.
	EXPECT_EQ(gr_direct3d_set_texture(0, -1, 0, &u, &v, 1), 1);
	EXPECT_EQ(log().matching("set_texture 0").back(), "set_texture 0 none");

	// Without multi-texture stage 1 stays empty.
	gr_d3d.multitexture = 0;
	log().clear();
	// The call still returns 1 although nothing is bound, so the result alone does not tell that
	// the stage has a texture.
	EXPECT_EQ(gr_direct3d_set_texture(1, b, 0, &u, &v, 1), 1);
	EXPECT_EQ(log().count("set_texture 1 tex"), 0u);
}

TEST_F(TextureCacheTest, TexturesMadeDuringALevelGoWithItButKeptAndHeldOnesStay)
{
	start();
	const int menu = bm_create(BM_FORMAT_565, 8, 8);
	// Paged in before the level begins, this texture is not the level's and outlasts its end.
	gr_page_in_bitmap(menu);
	bm_level_textures_begin();
	EXPECT_EQ(bm_get_make_mips(), 1);
	const int level = bm_create(BM_FORMAT_565, 8, 8);
	const int font = bm_create(BM_FORMAT_4444, 8, 8);
	gr_page_in_bitmap(level);
	// The font is never paged in by the test, yet it has sections below: the hold itself gives it
	// a texture.
	bm_hold(font);
	// The second round shows that a texture paged in again belongs to the new level and goes with
	// it, while the other two survive repeated ends.
	for (int round = 0; round < 2; round++) {
		bm_level_textures_end();
		EXPECT_EQ(bm_get_make_mips(), 0);
		EXPECT_GT(slot_of(menu).section_count, 0) << "round " << round;
		EXPECT_EQ(slot_of(level).section_count, 0) << "round " << round;
		EXPECT_GT(slot_of(font).section_count, 0) << "round " << round;
		bm_level_textures_begin();
		gr_page_in_bitmap(level);
	}
	bm_level_textures_end();
	// Three pairs of begin and end have run, two in the loop and one closed after it, with one
	// discard for each pair.
	EXPECT_EQ(log().count("resource_manager_discard_bytes 0"), 3u);
	bm_release_hold(font);
	EXPECT_EQ(slot_of(font).section_count, 0) << "the last hold released it at once";
	EXPECT_EQ(slot_of(font).handle, -1);
	// Passing true takes the kept textures as well, here the menu's.
	gr_direct3d_release_textures(true);
	EXPECT_EQ(slot_of(menu).section_count, 0);
	EXPECT_EQ(gr_direct3d_texture_bytes(), 0);
}

TEST_F(TextureCacheTest, ARecycledBitmapSlotIsRebuilt)
{
	start();
	const int old = bm_create(BM_FORMAT_565, 8, 8);
	gr_page_in_bitmap(old);
	EXPECT_EQ(slot_of(old).handle, old);
	bm_release(old);
	// Every slot free before it is taken first.
	for (int i = bm_used_count() + 1; i < BM_MAX_BITMAPS; i++)
		bm_create(BM_FORMAT_565, 1, 1);
	const int reused = bm_create(BM_FORMAT_565, 16, 4);
	// The rest of the test means nothing unless both handles fall on the same slot, hence the
	// ASSERT.
	ASSERT_EQ(reused % BM_MAX_BITMAPS, old % BM_MAX_BITMAPS);
	log().clear();
	float u, v;
	ASSERT_EQ(gr_direct3d_set_texture(0, reused, 0, &u, &v, 1), 1);
	// The slot still remembered the old handle, and the new bitmap must not be drawn with the old
	// one's texture.
	EXPECT_EQ(slot_of(reused).handle, reused);
	// The height of 4 is raised to the minimum of 16, so v is 4 / 16 = 0.25.
	EXPECT_EQ(created(), std::vector<std::string>{"16x16x1"});
	EXPECT_FLOAT_EQ(v, 0.25f);
}

TEST_F(TextureCacheTest, LocksReachTheTexelsOfASection)
{
	start();
	set_limits(256, false);
	// 300 pixels at a limit of 256 make sections of 256 and 44; the second one is locked below.
	const int h = bm_create(BM_FORMAT_8888, 300, 20);
	GrLock lock{};
	ASSERT_TRUE(gr_lock(h, 1, &lock, 1));
	EXPECT_EQ(lock.mode, 1);
	EXPECT_EQ(lock.section, 1);
	EXPECT_EQ(lock.w, 44);
	EXPECT_EQ(lock.h, 20);
	// The lock gives the texture's 16-bit format, not the bitmap's 32-bit one, so a writer must go
	// by lock.format.
	EXPECT_EQ(lock.format, BM_FORMAT_4444);
	EXPECT_EQ(slot_of(h).lock_count, 1);
	std::memset(lock.data, 0, size_t(lock.pitch) * size_t(lock.h));
	uint8_t *row = static_cast<uint8_t *>(lock.data);
	row[0] = 0x4A;
	row[1] = 0xF8; // alpha 15, red 8, green 4, blue 10
	row[43 * 2] = 0x00;
	row[43 * 2 + 1] = 0x70;
	gr_unlock(&lock);
	EXPECT_EQ(slot_of(h).lock_count, 0);
	EXPECT_FALSE(gr_lock(h, 2, &lock, 0)) << "two sections only";

	Color c;
	ASSERT_TRUE(gr_lock(h, 1, &lock, 0));
	// The texel written under the first lock is still there under a second one.
	EXPECT_EQ(texel(lock, 0, 0), 0xF84A);
	gr_unlock(&lock);

	// A pixel read near the right edge wraps to the first column.
	const int small = bm_create(BM_FORMAT_8888, 4, 16);
	ASSERT_TRUE(gr_lock(small, 0, &lock, 2));
	// The lock covers the whole texture, padding included, not just the 4 pixels of the bitmap's
	// width.
	EXPECT_EQ(lock.w, 16) << "the device minimum";
	std::memset(lock.data, 0, size_t(lock.pitch) * size_t(lock.h));
	row = static_cast<uint8_t *>(lock.data);
	row[0] = 0x4A;
	row[1] = 0xF8;
	gr_unlock(&lock);
	// Only column 0 holds a nonzero texel, so reading its color shows that u wrapped round instead
	// of stopping at the last column. A v of -1 lands on row 0.
	gr_get_pixel(small, 0.999f, -1.0f, &c);
	// The four bits come back in the upper half of the byte with the lower half 0: 8 reads as 128,
	// and full alpha as 240 rather than 255.
	EXPECT_EQ(c.r, 8 << 4);
	EXPECT_EQ(c.g, 4 << 4);
	EXPECT_EQ(c.b, 10 << 4);
	EXPECT_EQ(c.a, 15 << 4);

	gr_screen.mode = GR_API_NONE;
	EXPECT_FALSE(gr_lock(small, 0, &lock, 0));
	gr_get_pixel(small, 0.5f, 0.5f, &c);
	// The color still held alpha 240 from the read before, so 255 shows that a read without a
	// graphics mode writes its own result.
	EXPECT_EQ(c.a, 255);
}

TEST_F(TextureCacheTest, APlaceholderOnAClientShowsItsGridInItsTexture)
{
	start();
	const int h = bm_load("missing.tga");
	ASSERT_TRUE(bm_is_placeholder(h));
	GrLock lock{};
	ASSERT_TRUE(gr_lock(h, 0, &lock, 0));
	EXPECT_EQ(lock.format, BM_FORMAT_565);
	// The color (121, 121, 142) packs to 15, 30 and 17, which is 0x7BD1; the (64, 64, 64) below
	// packs to 0x4208.
	EXPECT_EQ(texel(lock, 1, 1), (121 >> 3) << 11 | (121 >> 2) << 5 | (142 >> 3));
	EXPECT_EQ(texel(lock, 8, 3), (64 >> 3) << 11 | (64 >> 2) << 5 | (64 >> 3));
	gr_unlock(&lock);

	// The clear changes the texels of the present texture only. A texture built later starts from
	// the grid again, as the last part shows.
	bm_clear_bitmap(h);
	ASSERT_TRUE(gr_lock(h, 0, &lock, 0));
	EXPECT_EQ(texel(lock, 1, 1), 0);
	gr_unlock(&lock);

	// Released with a level, its texture comes back with the grid.
	gr_release_textures(false);
	EXPECT_EQ(slot_of(h).section_count, 0);
	ASSERT_TRUE(gr_lock(h, 0, &lock, 0));
	EXPECT_EQ(texel(lock, 1, 1), (121 >> 3) << 11 | (121 >> 2) << 5 | (142 >> 3));
	gr_unlock(&lock);
}

TEST_F(TextureCacheTest, AChangedBitmapIsRebuiltAtItsNextUse)
{
	std::vector<uint8_t> px;
	// Both bytes of every pixel hold the level's width, so a texel tells which level it came from:
	// 0x4040 for 64, 0x2020 for 32.
	for (int w = 64; w >= 1; w /= 2)
		px.resize(px.size() + size_t(w * w) * 2, uint8_t(w));
	put("crate.kbm", imagefix::kbm(imagefix::Kbm{2, 64, 64, 2, 0, 1, 7, px}));
	start();
	const int h = bm_load("crate.kbm");
	float u, v;
	ASSERT_EQ(gr_direct3d_set_texture(0, h, 0, &u, &v, 1), 1);
	// The change only marks the slot and unbinds the texture; the rebuild waits for the next use.
	bm_set_texture_resolution(1);
	EXPECT_EQ(slot_of(h).dirty, 1);
	EXPECT_EQ(log().matching("set_texture 0").back(), "set_texture 0 none") << "unbound";
	log().clear();
	ASSERT_EQ(gr_direct3d_set_texture(0, h, 0, &u, &v, 1), 1);
	// One level is dropped from the top, which leaves 32, 16, 8, 4, 2 and 1.
	EXPECT_EQ(created(), std::vector<std::string>{"32x32x6"});
	GfxTexture *tex = gr_direct3d_get_texture(h);
	GfxLockedRect lr{};
	ASSERT_EQ(tex->lock_rect(0, &lr, nullptr, 0), GFX_OK);
	// The file's 32 x 32 level (every pixel 0x2020 in 565) now fills level 0.
	uint16_t t;
	std::memcpy(&t, lr.bits, 2);
	// Each channel is widened to 8 bits and cut down again. Red 4 becomes 32 and then 4, green 1
	// becomes 4 and then 1, blue stays 0, so the result is 0x2020 again.
	EXPECT_EQ(t, ((0x2020 >> 11) * 255 / 31 / 8) << 11 | ((0x2020 >> 5 & 63) * 255 / 63 / 4) << 5 |
			     ((0x2020 & 31) * 255 / 31 / 8));
	tex->unlock_rect(0);
}
