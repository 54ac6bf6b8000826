// .kbm files: header codes, the alpha-bit toggle by version, texture-resolution
// skips, and headers whose sizes the file does not back.
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/kbm.h"
#include "tests/bmpman/image_fixture.h"

using imagefix::Bytes;

namespace {

// Every pixel of level k (of every frame f) is 0x0100 * (f + 1) + k, so a read
// shows which level and frame it came from.
imagefix::Kbm levelled(int w, int h, int levels, int frames, int format_code, int version)
{
	// Frames go in one after another, each with all its levels, largest first. An 8 x 4 picture
	// with 3 levels takes 32 + 8 + 2 = 42 pixels, or 84 bytes, per frame.
	imagefix::Kbm k;
	k.version = version;
	k.width = w;
	k.height = h;
	k.levels = levels;
	k.frames = frames;
	k.format_code = format_code;
	k.fps = 10;
	for (int f = 0; f < frames; f++) {
		int lw = w, lh = h;
		for (int l = 0; l < levels; l++) {
			for (int i = 0; i < lw * lh; i++)
				k.pixels.insert(k.pixels.end(), {uint8_t(l), uint8_t(f + 1)});
			// Sides halve rounding down but stop at 1, so 2 x 1 is followed by 1 x 1 and no level
			// is ever empty.
			lw = lw / 2 > 1 ? lw / 2 : 1;
			lh = lh / 2 > 1 ? lh / 2 : 1;
		}
	}
	return k;
}

int check(const Bytes &file, KbmHeader *out)
{
	// Both size arguments get the length of the whole file, and the tests that come through here
	// look only at the return code.
	return kbm_check_header(file.data(), file.size(), (long long)file.size(), out, nullptr);
}

} // namespace

TEST(Kbm, HeaderFieldsAndFormatCodes)
{
	struct Case {
		int code, format;
	};
	// Code 7 is not one of the three named formats, yet it must read as 565 and not be refused.
	for (Case c : {Case{0, BM_FORMAT_1555}, Case{1, BM_FORMAT_4444}, Case{2, BM_FORMAT_565}, Case{7, BM_FORMAT_565}}) {
		KbmHeader k;
		ASSERT_EQ(check(imagefix::kbm(levelled(8, 4, 3, 2, c.code, 1)), &k), 0);
		EXPECT_EQ(k.format, c.format) << "code " << c.code;
		EXPECT_EQ(k.levels, 3);
		EXPECT_EQ(k.frames, 2);
		EXPECT_EQ(k.fps, 10);
		EXPECT_EQ(k.width, 8);
		EXPECT_EQ(k.height, 4);
	}
}

TEST(Kbm, HeadersTheFileDoesNotBackAreRefused)
{
	auto with = [](auto change) {
		// The pixels are made before the change, so a changed header field disagrees with the data
		// that follows it. Unchanged, the file holds 64 + 16 = 80 pixels for its single frame.
		imagefix::Kbm k = levelled(8, 8, 2, 1, 2, 2);
		change(k);
		return imagefix::kbm(k);
	};
	struct Case {
		const char *name;
		Bytes file;
	};
	// Two frames would need 160 pixels where 80 are stored. Popping one byte leaves half of the
	// last pixel, and that alone must be enough to refuse the file.
	const Case cases[] = {
		{"no frames", with([](imagefix::Kbm &k) { k.frames = 0; })},
		{"256 frames", with([](imagefix::Kbm &k) { k.frames = 256; })},
		{"zero width", with([](imagefix::Kbm &k) { k.width = 0; })},
		{"negative height", with([](imagefix::Kbm &k) { k.height = -8; })},
		{"huge sides", with([](imagefix::Kbm &k) { k.width = k.height = 1 << 20; })},
		{"no levels", with([](imagefix::Kbm &k) { k.levels = 0; })},
		{"40 levels", with([](imagefix::Kbm &k) { k.levels = 40; })},
		{"negative rate", with([](imagefix::Kbm &k) { k.fps = -5; })},
		{"second frame missing", with([](imagefix::Kbm &k) { k.frames = 2; })},
		{"last pixel missing", with([](imagefix::Kbm &k) { k.pixels.pop_back(); })},
		{"short header", Bytes(31, 0)},
	};
	for (const Case &c : cases) {
		KbmHeader k;
		// Starting from null shows that the text was set by this call.
		const char *error = nullptr;
		EXPECT_EQ(kbm_check_header(c.file.data(), c.file.size(), (long long)c.file.size(), &k, &error), -1) << c.name;
		EXPECT_TRUE(error && error[0]) << c.name;
	}
}

TEST(Kbm, AlphaBitToggledForOldSingleImagesAndEveryAnimation)
{
	struct Case {
		int version, frames;
		bool toggled;
	};
	// One frame is toggled only below version 2, while several frames are toggled at version 2 as
	// well.
	for (Case c : {Case{0, 1, true}, Case{1, 1, true}, Case{2, 1, false}, Case{2, 3, true}}) {
		Bytes file = imagefix::kbm(levelled(2, 2, 1, c.frames, 0, c.version));
		KbmHeader k;
		ASSERT_EQ(check(file, &k), 0);
		std::vector<uint8_t> px(size_t(c.frames) * 4 * 2);
		// The last argument is a pixel count: the whole picture for a single image, one frame for
		// an animation.
		if (c.frames == 1)
			ASSERT_EQ(kbm_read_image(file.data(), file.size(), k, 0, px.data(), 4), 0);
		else
			ASSERT_EQ(kbm_read_frames(file.data(), file.size(), k, px.data(), 4), 0);
		// A frame is 4 pixels of 2 bytes, so f * 8 + 1 is the high byte of its first pixel, where
		// 1555 keeps its alpha bit. Frame 2 holds 3 there and reads back as 0x83 when toggled.
		for (int f = 0; f < c.frames; f++)
			EXPECT_EQ(px[size_t(f) * 8 + 1], uint8_t((f + 1) ^ (c.toggled ? 0x80 : 0)))
				<< "version " << c.version << " frames " << c.frames;
	}
	// Other formats are never toggled.
	Bytes file = imagefix::kbm(levelled(2, 2, 1, 2, 2, 0));
	KbmHeader k;
	ASSERT_EQ(check(file, &k), 0);
	std::vector<uint8_t> px(16);
	ASSERT_EQ(kbm_read_frames(file.data(), file.size(), k, px.data(), 4), 0);
	// Version 0 and two frames would each call for the toggle, so it is the format that keeps
	// these bytes as stored.
	EXPECT_EQ(px[1], 1);
	EXPECT_EQ(px[9], 2);
}

TEST(Kbm, TextureResolutionSkipsTheLargestLevels)
{
	Bytes file = imagefix::kbm(levelled(64, 32, 4, 1, 2, 2));
	KbmHeader k;
	ASSERT_EQ(check(file, &k), 0);
	for (int res = 0; res <= 2; res++) {
		// The four levels hold 2048 + 512 + 128 + 32 = 2720 pixels. Skipping one leaves 672,
		// skipping two leaves 160.
		long long count = bm_mip_pixel_count(64 >> res, 32 >> res, 4 - res);
		std::vector<uint8_t> px(size_t(count) * 2);
		ASSERT_EQ(kbm_read_image(file.data(), file.size(), k, res, px.data(), count), 0) << res;
		EXPECT_EQ(px[0], res) << "first pixel of the first level kept";
		EXPECT_EQ(px.back(), 1) << "frame byte of the last pixel";
		EXPECT_EQ(px[px.size() - 2], 3) << "the smallest level ends the data";
	}
	std::vector<uint8_t> px(4);
	EXPECT_EQ(kbm_read_image(file.data(), file.size(), k, 3, px.data(), 1), -1);
	// One pixel more than the file holds must fail. So must 2715 pixels after two skipped levels:
	// that is below the total of 2720 but far above the 160 left, so the count has to be held
	// against what follows the skip.
	long long too_many = bm_mip_pixel_count(64, 32, 4) + 1;
	std::vector<uint8_t> big(size_t(too_many) * 2);
	EXPECT_EQ(kbm_read_image(file.data(), file.size(), k, 0, big.data(), too_many), -1);
	EXPECT_EQ(kbm_read_image(file.data(), file.size(), k, 2, big.data(), bm_mip_pixel_count(64, 32, 4) - 5), -1);
}

TEST_F(ImageFilesTest, KbmByName)
{
	put("art/door.kbm", imagefix::kbm(levelled(16, 8, 2, 1, 0, 1)));
	put("art/cut.kbm", [] {
		Bytes b = imagefix::kbm(levelled(16, 8, 2, 1, 0, 1));
		b.resize(b.size() - 2);
		return b;
	}());
	put("art/flag.kbm", imagefix::kbm(levelled(4, 4, 1, 5, 1, 2)));
	mount();
	int w, h, format, frames, levels, fps, version;
	// The header reader returns 1 for success and 0 for failure, while the two pixel readers below
	// return 0 for success and -1 for failure.
	ASSERT_EQ(bm_read_kbm_header("door.kbm", &w, &h, &format, &frames, &levels, &fps, &version, t_art), 1);
	EXPECT_EQ(w, 16);
	EXPECT_EQ(h, 8);
	EXPECT_EQ(format, BM_FORMAT_1555);
	EXPECT_EQ(levels, 2);
	EXPECT_EQ(version, 1);
	EXPECT_EQ(bm_read_kbm_header("cut.kbm", &w, &h, &format, &frames, &levels, &fps, &version, t_art), 0);
	EXPECT_EQ(bm_read_kbm_header("gone.kbm", &w, &h, &format, &frames, &levels, &fps, &version, t_art), 0);

	std::vector<uint8_t> px(size_t(bm_mip_pixel_count(16, 8, 2)) * 2);
	ASSERT_EQ(bm_read_kbm_image("door.kbm", t_art, 0, px.data(), bm_mip_pixel_count(16, 8, 2)), 0);
	// The stored frame byte is 1; a version 1 single image in 1555 has its alpha bit flipped,
	// giving 0x81.
	EXPECT_EQ(px[1], 0x81);
	EXPECT_EQ(bm_read_kbm_image("cut.kbm", t_art, 0, px.data(), bm_mip_pixel_count(16, 8, 2)), -1);

	std::vector<uint8_t> block(5 * 16 * 2);
	ASSERT_EQ(bm_read_kbm_frames("flag.kbm", t_art, block.data(), 16), 0);
	// Four frames of 16 two-byte pixels come first, so this is the high byte of the fifth frame's
	// first pixel. It stays 5 because the format is 4444.
	EXPECT_EQ(block[4 * 16 * 2 + 1], 5);
}
