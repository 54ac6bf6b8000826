// Movie files through the platform's decoder: a hand-built Bink file, movies
// FFmpeg writes in other containers, and files that are damaged or are no
// movies at all.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plat_device.h"
#include "platform/plat_movie.h"
#include "platform/plat_movie_writer.h"
#include "tests/movie/movie_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A ramp that differs per channel in sign and slope, so swapped channels or a shift of one sample
// show up. Frame 0 gives -7000 and 5000, frame 1999 gives 6993 and -4995; all values fit 16 bits,
// and the ramp repeats after 2000 frames.
int16_t sample_value(int64_t frame, int channel)
{
	int v = (int)(frame % 2000) - 1000;
	return (int16_t)(channel == 0 ? v * 7 : -v * 5);
}

// The two callbacks capture nothing and have 64 x 48 pixels and two channels built in. A caller
// that changes the size or the channel count must replace them as well.
PlatMovieSpec pattern_spec(int frames, const char *container)
{
	PlatMovieSpec s;
	s.width = 64;
	s.height = 48;
	s.rate_num = 15;
	s.frames = frames;
	s.container = container;
	s.audio_rate = 22050;
	s.audio_channels = 2;
	s.picture = [](int f, uint8_t *p, int pitch) {
		for (int y = 0; y < 48; y++)
			for (int x = 0; x < 64; x++) {
				// The pitch counts bytes, not pixels. Only blue, green and red are written; the
				// fourth byte stays as the writer handed it over.
				uint8_t *px = p + (size_t)y * pitch + 4 * x;
				pattern_pixel(f, x, y, &px[0], &px[1], &px[2]);
			}
	};
	// The count is in sample frames, so the buffer takes twice as many 16-bit values, left and
	// right interleaved.
	s.sound = [](int64_t first, int16_t *out, int count) {
		for (int i = 0; i < count; i++)
			for (int c = 0; c < 2; c++)
				out[2 * i + c] = sample_value(first + i, c);
	};
	return s;
}

// A failed open is reported here but does not end the calling test, since ASSERT macros need a
// void function. Callers must check the pointer themselves before using it.
std::unique_ptr<PlatMovie> open_ok(const std::string &path)
{
	std::string error;
	std::unique_ptr<PlatMovie> m = PlatMovie::open(path.c_str(), &error);
	EXPECT_TRUE(m) << path << ": " << error;
	return m;
}

TEST(MovieDecoder, MovieWrittenByFFmpegDecodesToItsPixelsAndSound)
{
	TempDir dir;
	std::string path = dir.file("pattern.nut"), error;
	ASSERT_TRUE(plat_movie_write(path.c_str(), pattern_spec(4, "nut"), &error)) << error;
	std::unique_ptr<PlatMovie> m = open_ok(path);
	ASSERT_TRUE(m);
	const PlatMovieInfo &info = m->info();
	EXPECT_EQ(info.container, "nut");
	EXPECT_EQ(info.video_codec, "ffv1");
	EXPECT_EQ(info.width, 64);
	EXPECT_EQ(info.height, 48);
	EXPECT_EQ(info.rate_num, 15);
	EXPECT_EQ(info.rate_den, 1);
	EXPECT_EQ(info.audio_codec, "pcm_s16le");
	EXPECT_EQ(info.audio_rate, 22050);
	EXPECT_EQ(info.audio_channels, 2);

	std::vector<uint8_t> argb(64 * 48 * 4), rgb565(64 * 48 * 2), big((size_t)640 * 480 * 4);
	EXPECT_FALSE(m->copy_picture(argb.data(), 256, 64, 48, GFX_FMT_A8R8G8B8)); // nothing decoded yet
	for (int f = 0; f < 4; f++) {
		ASSERT_EQ(m->decode_next(), 1) << m->error();
		EXPECT_EQ(m->frames_decoded(), f + 1);
		ASSERT_TRUE(m->copy_picture(argb.data(), 256, 64, 48, GFX_FMT_A8R8G8B8));
		ASSERT_TRUE(m->copy_picture(rgb565.data(), 128, 64, 48, GFX_FMT_R5G6B5));
		int wrong = 0, wrong565 = 0;
		for (int y = 0; y < 48; y++) {
			for (int x = 0; x < 64; x++) {
				uint8_t want[4] = {0, 0, 0, 255}, got565[4];
				pattern_pixel(f, x, y, &want[0], &want[1], &want[2]);
				// FFV1 is lossless, so all four bytes must match exactly, the opaque alpha
				// included.
				wrong += memcmp(&argb[((size_t)y * 64 + x) * 4], want, 4) != 0;
				gfx_pixels_to_bgra8(GFX_FMT_R5G6B5, &rgb565[((size_t)y * 64 + x) * 2], got565, 1);
				// Five bits per channel leave steps of about 8 (255 / 31), hence the tolerance.
				// The alpha byte is left out because 565 stores none.
				for (int c = 0; c < 3; c++)
					wrong565 += abs(got565[c] - want[c]) > 8;
			}
		}
		EXPECT_EQ(wrong, 0) << "frame " << f;
		EXPECT_EQ(wrong565, 0) << "frame " << f;
		// Scaled to the player's 640 x 480: the middle of each 16 x 16 block
		// (160 x 160 on the large picture) keeps the block's colour.
		ASSERT_TRUE(m->copy_picture(big.data(), 640 * 4, 640, 480, GFX_FMT_X8R8G8B8));
		for (int by = 0; by < 3; by++)
			for (int bx = 0; bx < 4; bx++) {
				// Block (3, 2) is read at x 560, y 400, far enough from its edges that smoothing
				// while scaling cannot mix in a neighbour's colour.
				const uint8_t *px = &big[((size_t)(by * 160 + 80) * 640 + (size_t)(bx * 160 + 80)) * 4];
				uint8_t want[3];
				pattern_pixel(f, bx * 16, by * 16, &want[0], &want[1], &want[2]);
				for (int c = 0; c < 3; c++)
					EXPECT_NEAR(px[c], want[c], 1) << bx << "," << by;
				EXPECT_EQ(px[3], 255);
			}
	}
	// The end of the movie is a lasting state: asking again gives 0 once more and does not raise
	// the frame count.
	EXPECT_EQ(m->decode_next(), 0);
	EXPECT_EQ(m->decode_next(), 0);
	EXPECT_EQ(m->frames_decoded(), 4);

	std::vector<int16_t> sound;
	m->take_audio(sound);
	// One picture lasts 22050 / 15 = 1470 sample frames, so four pictures bring 4 * 1470 * 2 =
	// 11760 values.
	ASSERT_EQ(sound.size(), 4u * 1470u * 2u);
	int wrong = 0;
	for (size_t i = 0; i < sound.size(); i++)
		wrong += sound[i] != sample_value((int64_t)(i / 2), (int)(i % 2));
	EXPECT_EQ(wrong, 0);
	// The sound was already handed over: a second call adds nothing and leaves what the vector
	// holds alone.
	m->take_audio(sound);
	EXPECT_EQ(sound.size(), 4u * 1470u * 2u);
	EXPECT_EQ(m->sound_errors(), 0);
}

TEST(MovieDecoder, OtherContainersFFmpegWrites)
{
	TempDir dir;
	for (const char *container : {"matroska", "avi"}) {
		std::string path = dir.file(std::string("m.") + container), error;
		PlatMovieSpec spec = pattern_spec(5, container);
		spec.audio_rate = 0; // pictures only
		ASSERT_TRUE(plat_movie_write(path.c_str(), spec, &error)) << container << ": " << error;
		std::unique_ptr<PlatMovie> m = open_ok(path);
		ASSERT_TRUE(m);
		// FFmpeg may name a container by a list, such as "matroska,webm", so the name is searched
		// for rather than compared.
		EXPECT_NE(m->info().container.find(container), std::string::npos) << m->info().container;
		EXPECT_TRUE(m->info().audio_codec.empty());
		EXPECT_EQ(m->info().audio_rate, 0);
		int n = 0;
		// The loop ends on the end of the movie and on an error alike; the check for an empty
		// error text below tells them apart.
		while (m->decode_next() == 1)
			n++;
		EXPECT_EQ(n, 5) << container;
		EXPECT_TRUE(m->error().empty()) << m->error();
	}
}

TEST(MovieDecoder, HandBuiltBinkFile)
{
	TempDir dir;
	BinkSpec spec;
	spec.audio_bytes = 64;
	dir.write("intro.bik", bink_file(spec));
	std::unique_ptr<PlatMovie> m = open_ok(dir.file("intro.bik"));
	ASSERT_TRUE(m);
	const PlatMovieInfo &info = m->info();
	EXPECT_EQ(info.container, "bink");
	EXPECT_EQ(info.video_codec, "binkvideo");
	EXPECT_EQ(info.width, 64);
	EXPECT_EQ(info.height, 48);
	EXPECT_EQ(info.rate_num, 15);
	EXPECT_EQ(info.rate_den, 1);
	EXPECT_EQ(info.frame_count, 3);
	EXPECT_EQ(info.audio_codec, "binkaudio_rdft");
	EXPECT_EQ(info.audio_rate, 22050);
	EXPECT_EQ(info.audio_channels, 1);

	// Every picture is one flat colour; whatever the layout, every pixel is
	// the same and opaque.
	const struct {
		uint32_t format;
		// Bits that must be 1 in each pixel: the alpha bits, and for X1R5G5B5 the unused top bit
		// too. 565 has neither.
		uint16_t set_bits;
	} layouts[] = {
		{GFX_FMT_R5G6B5, 0}, {GFX_FMT_A1R5G5B5, 0x8000}, {GFX_FMT_X1R5G5B5, 0x8000}, {GFX_FMT_A4R4G4B4, 0xF000},
	};
	std::vector<uint16_t> picture((size_t)640 * 480);
	for (int f = 0; f < 3; f++) {
		ASSERT_EQ(m->decode_next(), 1) << m->error();
		for (const auto &l : layouts) {
			ASSERT_TRUE(m->copy_picture(picture.data(), 640 * 2, 640, 480, l.format));
			int differ = 0;
			for (uint16_t p : picture)
				differ += p != picture[0];
			EXPECT_EQ(differ, 0) << l.format;
			EXPECT_EQ(picture[0] & l.set_bits, l.set_bits) << l.format;
		}
	}
	// An all-zero picture is Y = U = V = 0: in RGB a mid green.
	uint8_t bgra[4];
	// The whole picture shrinks to one pixel. With the BT.601 video range, green is 1.164 * (0 -
	// 16) + (0.391 + 0.813) * 128, about 136, while blue and red fall below zero and clamp to 0.
	ASSERT_TRUE(m->copy_picture(bgra, 4, 1, 1, GFX_FMT_A8R8G8B8));
	EXPECT_LE(bgra[0], 2);
	EXPECT_NEAR(bgra[1], 136, 2);
	EXPECT_LE(bgra[2], 2);
	EXPECT_EQ(bgra[3], 255);
	EXPECT_EQ(m->decode_next(), 0);
	std::vector<int16_t> sound;
	m->take_audio(sound);
	EXPECT_FALSE(sound.empty());
}

TEST(MovieDecoder, FilesThatAreNoMoviesAreRefused)
{
	TempDir dir;
	std::string error;
	// The list files below point at this valid movie, so their refusal cannot come from a missing
	// target.
	ASSERT_TRUE(plat_movie_write(dir.file("real.nut").c_str(), pattern_spec(2, "nut"), &error)) << error;

	// Each of these specs spoils one property and keeps the valid defaults elsewhere, so the
	// refusal is due to that property.
	BinkSpec no_rate;
	no_rate.rate_num = 0;
	BinkSpec huge;
	huge.width = huge.height = 5000;
	BinkSpec fast;
	fast.rate_num = 1000;
	std::string short_index = bink_file(BinkSpec{});
	put_u32(short_index, 0);
	uint32_t many = 1000000;
	// Byte 8 holds the frame count, after the tag and the size word. A million frames would need
	// an index of about 4 MB.
	memcpy(&short_index[8], &many, 4); // an index longer than the file

	const struct {
		const char *name;
		std::string content;
	} files[] = {
		{"text.bik", "This is no movie at all.\n"},
		{"empty.bik", ""},
		{"no_rate.bik", bink_file(no_rate)},
		{"huge.bik", bink_file(huge)},
		{"fast.bik", bink_file(fast)},
		{"short_index.bik", short_index},
		// Lists that would make the decoder open other files.
		{"concat.bik", "ffconcat version 1.0\nfile '" + dir.file("real.nut") + "'\n"},
		{"list.bik", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + dir.file("real.nut") + "\n#EXT-X-ENDLIST\n"},
	};
	for (const auto &f : files) {
		dir.write(f.name, f.content);
		// Without this, the message of the previous file would satisfy the check below.
		error.clear();
		EXPECT_FALSE(PlatMovie::open(dir.file(f.name).c_str(), &error)) << f.name;
		EXPECT_FALSE(error.empty()) << f.name;
	}
	// The last two are written as FFmpeg protocol addresses; they have to fail just as a missing
	// file does.
	for (const char *path : {"", "missing.bik", "http://127.0.0.1:9/x.bik", "concat:a|b"}) {
		error.clear();
		EXPECT_FALSE(PlatMovie::open(path, &error)) << path;
		EXPECT_FALSE(error.empty()) << path;
	}
	// The error pointer is optional, even when the open fails.
	EXPECT_FALSE(PlatMovie::open(nullptr, nullptr));
}

TEST(MovieDecoder, CopyRefusesWhatItCannotWrite)
{
	TempDir dir;
	dir.write("m.bik", bink_file(BinkSpec{}));
	std::unique_ptr<PlatMovie> m = open_ok(dir.file("m.bik"));
	ASSERT_TRUE(m);
	ASSERT_EQ(m->decode_next(), 1);
	std::vector<uint8_t> buf((size_t)640 * 480 * 4);
	// This copy succeeds, which ties the refusals after it to their own arguments rather than to a
	// missing picture.
	EXPECT_TRUE(m->copy_picture(buf.data(), 640 * 2, 640, 480, GFX_FMT_R5G6B5));
	// One byte less than a row of 640 two-byte pixels needs.
	EXPECT_FALSE(m->copy_picture(buf.data(), 640 * 2 - 1, 640, 480, GFX_FMT_R5G6B5));
	// The pitch would suffice for one byte per pixel, so it is the format that is refused. The
	// same holds for D16 below.
	EXPECT_FALSE(m->copy_picture(buf.data(), 640, 640, 480, GFX_FMT_A8));
	EXPECT_FALSE(m->copy_picture(buf.data(), 640 * 2, 640, 480, GFX_FMT_D16));
	EXPECT_FALSE(m->copy_picture(buf.data(), 0, 0, 480, GFX_FMT_R5G6B5));
	EXPECT_FALSE(m->copy_picture(buf.data(), 20000, PLAT_MOVIE_MAX_SIDE + 1, 1, GFX_FMT_R5G6B5));
	EXPECT_FALSE(m->copy_picture(nullptr, 640 * 2, 640, 480, GFX_FMT_R5G6B5));
}

// Decodes everything a file gives; the number of decode calls it took, or -1
// when the decoder did not stop.
int decode_all(const std::string &path)
{
	// A file refused at opening counts as zero calls, which is a proper ending too.
	std::unique_ptr<PlatMovie> m = PlatMovie::open(path.c_str(), nullptr);
	if (!m)
		return 0;
	std::vector<uint8_t> buf((size_t)640 * 480 * 2);
	std::vector<int16_t> sound;
	// The limit turns a decoder that never reports an end into a -1 instead of a hanging test.
	for (int calls = 1; calls < 500; calls++) {
		int r = m->decode_next();
		if (r <= 0) {
			EXPECT_EQ(m->decode_next(), r); // stays where it stopped
			// An error text must be there exactly when the result is negative; a normal end leaves
			// it empty.
			EXPECT_EQ(r < 0, !m->error().empty());
			return calls;
		}
		// The result is ignored: the point is to run the conversion on whatever picture the
		// damaged data gave.
		m->copy_picture(buf.data(), 640 * 2, 640, 480, GFX_FMT_A1R5G5B5);
		m->take_audio(sound);
	}
	return -1;
}

TEST(MovieDecoder, DamagedFilesEndCleanly)
{
	TempDir dir;
	std::string error;
	ASSERT_TRUE(plat_movie_write(dir.file("good.nut").c_str(), pattern_spec(3, "nut"), &error)) << error;
	BinkSpec with_sound;
	with_sound.frames = 4;
	with_sound.audio_bytes = 64;
	with_sound.video_bytes = 40;
	const std::string originals[] = {bink_file(with_sound), dir.read("good.nut")};
	// A fixed seed gives the same damage on each run, so a failing round can be repeated.
	unsigned seed = 12345;
	auto next = [&seed] {
		seed = seed * 1103515245u + 12345u;
		// The low bits of such a generator repeat quickly, so 15 higher ones are used. Offsets
		// drawn from it therefore reach at most 32767.
		return (seed >> 16) & 0x7FFF;
	};
	for (const std::string &original : originals) {
		for (int round = 0; round < 60; round++) {
			std::string bytes = original;
			if (round % 3 == 0) {
				// The 508-byte Bink file keeps 8 bytes in round 0 and 483 in round 57, so the cuts
				// range from inside the header to near the end and never leave the file whole.
				bytes.resize(bytes.size() * (size_t)(round + 1) / 61); // cut short
			} else {
				int flips = 1 + (int)(next() % 8);
				for (int i = 0; i < flips; i++)
					bytes[next() % bytes.size()] = (char)next();
			}
			dir.write("damaged.bik", bytes);
			// Refusal, an error and a normal end all pass; what fails is a decoder that does not
			// stop.
			EXPECT_GE(decode_all(dir.file("damaged.bik")), 0) << "round " << round;
		}
	}
}

} // namespace
