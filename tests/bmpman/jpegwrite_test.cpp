// The JPEG screenshot writer: a full-HD screenshot taller than 1024 rows that
// the system's djpeg decodes back to the same picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/jpegwrite.h"
#include "tests/support/test_support.h"

namespace {

bool have_program(const char *name)
{
	std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
	return std::system(cmd.c_str()) == 0;
}

// Reads a binary PPM (P6, maxval 255).
bool read_ppm(const std::string &path, int *w, int *h, std::vector<uint8_t> *rgb)
{
	std::ifstream f(path, std::ios::binary);
	std::string magic;
	int maxval = 0;
	f >> magic >> *w >> *h >> maxval;
	f.get();
	if (!f || magic != "P6" || maxval != 255)
		return false;
	rgb->resize(size_t(*w) * size_t(*h) * 3);
	f.read(reinterpret_cast<char *>(rgb->data()), std::streamsize(rgb->size()));
	return bool(f);
}

// A screenshot-like picture: smooth gradients with a few flat panels.
std::vector<uint8_t> screenshot(int w, int h)
{
	std::vector<uint8_t> p(size_t(w) * size_t(h) * 3);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			uint8_t *px = &p[(size_t(y) * size_t(w) + size_t(x)) * 3];
			bool panel = (x / 240 + y / 180) % 5 == 0;
			px[0] = panel ? 30 : uint8_t(x * 255 / w);
			px[1] = panel ? 90 : uint8_t(y * 255 / h);
			px[2] = panel ? 160 : uint8_t((x + y) * 255 / (w + h));
		}
	return p;
}

} // namespace

TEST(JpegWriter, FullHdScreenshotDecodesWithDjpeg)
{
	if (!have_program("djpeg"))
		GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
	TempDir dir;
	const int w = 1920, h = 1080;
	std::vector<uint8_t> pixels = screenshot(w, h);
	std::string jpg = dir.file("shot0001.jpg");
	jpeg_write_rgb(jpg.c_str(), pixels.data(), w, h);

	std::string ppm = dir.file("shot.ppm");
	std::string cmd = "djpeg -pnm -outfile '" + ppm + "' '" + jpg + "'";
	ASSERT_EQ(std::system(cmd.c_str()), 0);
	int dw = 0, dh = 0;
	std::vector<uint8_t> back;
	ASSERT_TRUE(read_ppm(ppm, &dw, &dh, &back));
	ASSERT_EQ(dw, w);
	ASSERT_EQ(dh, h);
	// Lossy, but close everywhere; the bottom rows past 1024 are checked apart.
	auto mean_error = [&](int y0, int y1) {
		double sum = 0;
		for (size_t i = size_t(y0) * w * 3; i < size_t(y1) * w * 3; i++)
			sum += std::abs(int(back[i]) - int(pixels[i]));
		return sum / (double(y1 - y0) * w * 3);
	};
	EXPECT_LT(mean_error(0, 1024), 3.0);
	EXPECT_LT(mean_error(1024, h), 3.0);
}

TEST(JpegWriter, RefusesSizesJpegCannotHold)
{
	std::vector<uint8_t> out;
	uint8_t px[3] = {1, 2, 3};
	EXPECT_FALSE(jpeg_encode_rgb(out, px, 0, 1));
	EXPECT_FALSE(jpeg_encode_rgb(out, px, 1, -1));
	EXPECT_FALSE(jpeg_encode_rgb(out, px, 70000, 1));
	EXPECT_TRUE(out.empty());
	ASSERT_TRUE(jpeg_encode_rgb(out, px, 1, 1));
	EXPECT_EQ(out[0], 0xFF);
	EXPECT_EQ(out[1], 0xD8);

	// No file appears for a picture that cannot be written.
	TempDir dir;
	jpeg_write_rgb(dir.file("none.jpg").c_str(), px, 0, 0);
	EXPECT_FALSE(std::ifstream(dir.file("none.jpg")).good());
}
