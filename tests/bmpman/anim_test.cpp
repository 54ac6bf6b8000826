// .kaf animations and the Anim player: headers, frames at every depth (packed
// and plain), refused files, and the play-time rules.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/bmpman/anim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/os/console.h"
#include "tests/bmpman/image_fixture.h"

using imagefix::Bytes;

namespace {

// Builds small .kaf files in memory and checks the header check, the frame decoder, the play-time
// arithmetic and the Anim player against them. animation() makes the source frames, imagefix::kaf
// turns them into file bytes, and le32_at and set32 read or damage single fields of those bytes.
// The tests rely on the layout of a 28-byte header followed by one 8-byte entry per frame, its
// offset and then its size. Version 1 files hold plain frames and version 2 files packed ones.
imagefix::Kaf animation(int bits, int version, int frames, int w = 6, int h = 3)
{
	imagefix::Kaf k;
	k.version = version;
	k.width = w;
	k.height = h;
	k.bits = bits;
	k.fps = 20;
	const int bpp = (bits + 7) / 8;
	for (int f = 0; f < frames; f++) {
		imagefix::KafFrame fr;
		// Each frame's palette is shifted by f, wrapping at 256, so a palette taken from the wrong
		// frame shows up.
		for (int i = 0; i < 768; i++)
			fr.palette.push_back(uint8_t(i + f));
		for (int i = 0; i < w * h * bpp; i++)
			fr.pixels.push_back(uint8_t(i < w * bpp ? 9 : (i * 3 + f) & 255)); // a run, then changes
		k.frames.push_back(fr);
	}
	return k;
}

int32_t le32_at(const Bytes &b, size_t at)
{
	// The top byte is widened to unsigned before the shift, because shifting a value of 128 or
	// more by 24 would not fit a signed int.
	return int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

void set32(Bytes &b, size_t at, int32_t v)
{
	// Low byte first. Going through unsigned keeps negative values exact: -6 is stored as FA FF FF
	// FF.
	for (int i = 0; i < 4; i++)
		b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

} // namespace

TEST(Kaf, FramesAtEveryDepthPackedAndPlain)
{
	struct Case {
		int bits, format;
	};
	for (Case c : {Case{8, BM_FORMAT_PAL8}, Case{16, BM_FORMAT_565}, Case{24, BM_FORMAT_888}, Case{32, BM_FORMAT_8888}}) {
		for (int version : {1, 2}) {
			SCOPED_TRACE(std::to_string(c.bits) + " bits, version " + std::to_string(version));
			imagefix::Kaf src = animation(c.bits, version, 3);
			Bytes file = imagefix::kaf(src);
			KafHeader k;
			ASSERT_EQ(kaf_check_header(file.data(), file.size(), (long long)file.size(), &k, nullptr), 0);
			EXPECT_EQ(k.format, c.format);
			EXPECT_EQ(k.frames, 3);
			EXPECT_EQ(k.fps, 20);
			for (int f = 0; f < 3; f++) {
				std::vector<uint8_t> px(size_t(k.frame_bytes())), pal(768);
				int n = kaf_decode_frame(file.data(), file.size(), k, f, px.data(), px.size(), pal.data(), nullptr);
				// The size half of entry f: for frame 1 the entry starts at 36 and its size is at
				// 40.
				int stored = le32_at(file, size_t(28 + 8 * f + 4));
				// The return value counts the pixel data read, without the 768 palette bytes. A
				// plain 8-bit frame of 6 by 3 is stored as 786 bytes and returns 18.
				EXPECT_EQ(n, c.bits == 8 ? stored - 768 : stored);
				EXPECT_EQ(px, src.frames[size_t(f)].pixels);
				if (c.bits == 8) {
					EXPECT_EQ(pal, src.frames[size_t(f)].palette) << "each frame keeps its own palette";
				}
			}
		}
	}
}

TEST(Kaf, BrokenFilesAreRefused)
{
	const Bytes good = imagefix::kaf(animation(16, 2, 2));
	// Every case damages a fresh copy of the good file, so one change alone must cause the
	// refusal, with a message that is not empty.
	auto header_case = [&](const char *name, auto change) {
		Bytes b = good;
		change(b);
		KafHeader k;
		const char *error = nullptr;
		EXPECT_EQ(kaf_check_header(b.data(), b.size(), (long long)b.size(), &k, &error), -1) << name;
		EXPECT_TRUE(error && error[0]) << name;
	};
	header_case("magic", [](Bytes &b) { b[0] = 'X'; });
	header_case("12 bits", [](Bytes &b) { set32(b, 16, 12); });
	header_case("no frames", [](Bytes &b) { set32(b, 24, 0); });
	// 200 entries would need 28 + 200 * 8 = 1628 bytes, far more than this two-frame file has.
	header_case("frame table past the end", [](Bytes &b) { set32(b, 24, 200); });
	header_case("negative width", [](Bytes &b) { set32(b, 8, -6); });
	header_case("huge sides", [](Bytes &b) { set32(b, 8, 100000); });
	header_case("negative rate", [](Bytes &b) { set32(b, 20, -1); });
	header_case("short header", [](Bytes &b) { b.resize(20); });

	KafHeader k;
	// The frame cases all use this header from the undamaged file, so a refusal can come only from
	// kaf_decode_frame.
	ASSERT_EQ(kaf_check_header(good.data(), good.size(), (long long)good.size(), &k, nullptr), 0);
	// A capacity of 0 stands for a buffer of exactly one frame, here 6 * 3 * 2 = 36 bytes.
	auto frame_case = [&](const char *name, auto change, int index = 0, size_t capacity = 0) {
		Bytes b = good;
		change(b);
		std::vector<uint8_t> px(capacity ? capacity : size_t(k.frame_bytes()));
		const char *error = nullptr;
		EXPECT_EQ(kaf_decode_frame(b.data(), b.size(), k, index, px.data(), px.size(), nullptr, &error), -1) << name;
		EXPECT_TRUE(error && error[0]) << name;
	};
	// An offset equal to the file size points one past the last byte, the first value that is out
	// of range.
	frame_case("offset past the end", [](Bytes &b) { set32(b, 28, int32_t(b.size())); }, 0);
	frame_case("size past the end", [](Bytes &b) { set32(b, 32, 1 << 30); }, 0);
	frame_case("negative offset", [](Bytes &b) { set32(b, 28, -100); }, 0);
	frame_case("no such frame", [](Bytes &) {}, 2);
	frame_case("buffer too small", [](Bytes &) {}, 0, size_t(k.frame_bytes()) - 1);
	frame_case("packet runs past the frame", [](Bytes &b) {
		size_t at = size_t(le32_at(b, 28));
		b[at] = 0xFF; // a run of 128 pixels in a frame of 18
	});
	// Three bytes hold one packet head and one 16-bit pixel. That covers at most the first row's
	// run of 6, leaving 12 of the 18 pixels without data.
	frame_case("packets end early", [](Bytes &b) { set32(b, 32, 3); });

	// A plain frame must hold exactly one image.
	Bytes plain = imagefix::kaf(animation(24, 1, 1));
	KafHeader kp;
	ASSERT_EQ(kaf_check_header(plain.data(), plain.size(), (long long)plain.size(), &kp, nullptr), 0);
	// The image needs 6 * 3 * 3 = 54 bytes; the entry now claims 53.
	set32(plain, 32, le32_at(plain, 32) - 1);
	std::vector<uint8_t> px(size_t(kp.frame_bytes()));
	EXPECT_EQ(kaf_decode_frame(plain.data(), plain.size(), kp, 0, px.data(), px.size(), nullptr, nullptr), -1);
	// An 8-bit frame shorter than its palette.
	Bytes pal8 = imagefix::kaf(animation(8, 2, 1));
	KafHeader k8;
	ASSERT_EQ(kaf_check_header(pal8.data(), pal8.size(), (long long)pal8.size(), &k8, nullptr), 0);
	// 700 is less than the 768 palette bytes, so there is no room for pixels at all.
	set32(pal8, 32, 700);
	std::vector<uint8_t> px8(size_t(k8.frame_bytes()));
	EXPECT_EQ(kaf_decode_frame(pal8.data(), pal8.size(), k8, 0, px8.data(), px8.size(), nullptr, nullptr), -1);
}

TEST(AnimTime, PlayTimeRules)
{
	// 10 frames at 20 frames per second last 0.5 s.
	const float duration = 10.0f / 20.0f;
	struct Step {
		const char *name;
		float start, dt;
		unsigned flags;
		bool hold;
		int frame;
		float time_after;
	};
	// The frame is time / duration * 10, rounded down: 0.26 s gives 5.2, so 5. At exactly 0.5 s
	// the result would be 10 and is held at 9; beyond that it is -1 unless looping or holding.
	// Looping restarts at 0 rather than at the 0.15 s left over, while holding lets the time run
	// on. Backward mirrors the frame: 0.11 s is frame 2 forward, so 9 - 2 = 7.
	const Step steps[] = {
		{"start", 0.0f, 0.0f, 0, false, 0, 0.0f},
		{"middle", 0.0f, 0.26f, 0, false, 5, 0.26f},
		{"exactly the end", 0.4f, 0.1f, 0, false, 9, 0.5f},
		{"past the end", 0.45f, 0.1f, 0, false, -1, 0.55f},
		{"looping drops the excess", 0.45f, 0.2f, ANIM_LOOP, false, 0, 0.0f},
		{"holding keeps the last frame", 0.45f, 0.2f, 0, true, 9, 0.65f},
		{"backward", 0.0f, 0.11f, ANIM_BACKWARD, false, 7, 0.11f},
		{"paused", 0.26f, 0.2f, ANIM_PAUSED, false, 5, 0.26f},
	};
	for (const Step &s : steps) {
		float t = s.start;
		EXPECT_EQ(anim_advance(&t, s.dt, duration, 10, s.flags, s.hold), s.frame) << s.name;
		// The times are float sums, hence the small tolerance.
		EXPECT_NEAR(t, s.time_after, 1e-6) << s.name;
	}
	// No rate: the first frame for ever rather than a division by zero.
	float t = 3.0f;
	// The infinite duration is what a rate of zero gives when frames are divided by it.
	EXPECT_EQ(anim_advance(&t, 0.1f, 1.0f / 0.0f, 4, 0, false), 0);
	EXPECT_EQ(anim_advance(&t, 0.1f, duration, 0, 0, false), -1);
}

TEST_F(ImageFilesTest, AnimPlayerReadsItsFile)
{
	imagefix::Kaf a = animation(8, 2, 3);
	imagefix::Kaf b = animation(32, 1, 2, 4, 4);
	put("art/spin.kaf", imagefix::kaf(a));
	put("art/glow.kaf", imagefix::kaf(b));
	Bytes cut = imagefix::kaf(a);
	// The five bytes come off the end of the last frame's data, so the header, the table and the
	// earlier frames stay intact.
	cut.resize(cut.size() - 5);
	put("art/cut.kaf", cut);
	put("art/bad.kaf", Bytes{'K', 'A', 'N', 'X', 0, 0, 0, 0});
	mount();

	Anim anim;
	ASSERT_EQ(anim.open("spin.kaf", 0), 0);
	EXPECT_TRUE(anim.flags() & ANIM_OPEN);
	EXPECT_EQ(anim.header().format, BM_FORMAT_PAL8);
	// Pixels only; the palette is not counted.
	EXPECT_EQ(anim.frame_size(), 6 * 3);
	std::vector<uint8_t> px(18), pal(768);
	// Read out of order, so each frame must be found through the table and not by reading on from
	// the one before.
	for (int f : {2, 0, 1}) {
		ASSERT_GT(anim.read_frame(f, px.data(), px.size(), pal.data()), 0) << f;
		EXPECT_EQ(px, a.frames[size_t(f)].pixels);
		EXPECT_EQ(pal, a.frames[size_t(f)].palette);
	}
	EXPECT_EQ(anim.read_frame(3, px.data(), px.size(), pal.data()), -1);

	// Opening another file switches every later frame read to it.
	ASSERT_EQ(anim.open("glow.kaf", 0), 0);
	EXPECT_EQ(anim.header().format, BM_FORMAT_8888);
	std::vector<uint8_t> px32(64);
	// 4 * 4 pixels of 4 bytes make 64. A 32-bit frame has no palette, so none is asked for.
	ASSERT_EQ(anim.read_frame(1, px32.data(), px32.size(), nullptr), 64);
	EXPECT_EQ(px32, b.frames[1].pixels);

	ASSERT_EQ(anim.open("cut.kaf", 0), 0) << "the header and table are whole";
	EXPECT_EQ(anim.read_frame(2, px.data(), px.size(), pal.data()), -1) << "the last frame is cut";
	// cut.kaf was still open here; the failed open must also leave the player closed, as the next
	// checks show.
	EXPECT_EQ(anim.open("bad.kaf", 0), -1);
	EXPECT_FALSE(anim.flags() & ANIM_OPEN);
	EXPECT_EQ(anim.cache(), -1) << "not open";
	EXPECT_EQ(anim.open("none.kaf", 0), -1);
	EXPECT_EQ(anim.open(std::string(64, 'a').c_str(), 0), -1) << "a name that does not fit";
}

TEST(AnimPlayer, FlagsAndStates)
{
	Anim anim;
	anim.set_loop(1);
	anim.set_flag2(1);
	anim.set_flag4(1);
	anim.set_flag8(1);
	EXPECT_EQ(anim.flags(), unsigned(ANIM_LOOP | ANIM_BACKWARD | ANIM_BLENDED | ANIM_HOLD_LAST));
	// The setters compare with 1 instead of testing for nonzero, so a caller passing another
	// nonzero value turns the flag off.
	anim.set_flag2(2); // anything but 1 clears
	EXPECT_FALSE(anim.flags() & ANIM_BACKWARD);
	anim.play(1);
	EXPECT_TRUE(anim.is_playing());
	anim.pause();
	EXPECT_TRUE(anim.is_paused());
	anim.resume();
	EXPECT_FALSE(anim.is_paused());
	// Paused again first, so that stop() is seen to clear both the playing and the paused state.
	anim.pause();
	anim.stop();
	EXPECT_FALSE(anim.is_playing());
	EXPECT_FALSE(anim.is_paused());
	EXPECT_EQ(anim.render(0.1f), 0) << "a stopped player draws nothing";
	EXPECT_EQ(anim.get_frame_bitmap(0.1f), -1);

	anim.play(0);
	// Playing without an opened file is fatal at the first render, unlike the stopped player
	// above, which returns early. The message is read after the exit, so the macro has to leave
	// this process running.
	EXPECT_EXIT_CODE(anim.render(0.1f), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(), "Trying to cache an anim without a name"), nullptr);
}
