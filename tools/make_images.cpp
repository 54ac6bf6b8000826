// Writes a small sample of every image format the game reads into a folder:
//   make_images <folder>
// sample.tga (24-bit, run-length), sample_grey.tga, sample.pcx, sample.kbm
// (1555 with mipmap levels), sample_anim.kbm (4 frames of 565), sample.kaf
// (8-bit, a palette per frame) and sample.m2v (a size header only).
#include <cstdio>
#include <string>
#include <vector>

#include "ksdk/bmpman/pcxutils.h"
#include "ksdk/bmpman/targautils.h"
#include "tools/imagefix.h"

using imagefix::Bytes;

namespace {

// Each channel gets its own slope: k = 0, 1, 2 weight x by 3, 4, 5 and y by 5, 4, 3, and alternate
// 8-pixel squares add 64. The mask wraps the sum instead of clamping it, so pixel (8, 0) with k =
// 0 gives 24 + 64 = 88.
uint8_t wave(int x, int y, int k)
{
	return uint8_t((x * (3 + k) + y * (5 - k) + ((x / 8 + y / 8) % 2) * 64) & 255);
}

// 16-bit pixels of a level: colour bands, alpha bit set in the checked squares.
void put_levels(Bytes &out, int w, int h, int levels, int frame, bool alpha_bit)
{
	for (int l = 0; l < levels; l++) {
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				// Dividing by the size less one makes the last column or row reach 31, and a size
				// of 1 divides by 1 instead of 0. Blue depends on the frame alone and repeats
				// after four frames.
				unsigned r = (x * 31 / (w > 1 ? w - 1 : 1)), g = (y * 31 / (h > 1 ? h - 1 : 1)), b = (frame * 8) & 31;
				// The 565 layout has six bits of green, so the 5-bit value is doubled and reaches
				// 62.
				unsigned v = alpha_bit ? ((((x / 4 + y / 4) % 2) ? 0x8000u : 0u) | r << 10 | g << 5 | b)
						       : (r << 11 | (g * 2) << 5 | b);
				// The low byte goes first.
				out.push_back(uint8_t(v));
				out.push_back(uint8_t(v >> 8));
			}
		// Halves each side but never below 1, so 32 runs 32, 16, 8, 4, 2, 1.
		w = w / 2 > 1 ? w / 2 : 1;
		h = h / 2 > 1 ? h / 2 : 1;
	}
}

bool write(const std::string &folder, const char *name, const Bytes &bytes)
{
	std::string path = folder + "/" + name;
	if (!imagefix::save(path, bytes)) {
		std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: make_images <folder>\n");
		return 2;
	}
	const std::string folder = argv[1];
	// Each step is and-ed in, so one failure leaves the later samples to be tried but still makes
	// the exit code 1.
	bool ok = true;

	const int w = 64, h = 48;
	Bytes rgb;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			rgb.insert(rgb.end(), {wave(x, y, 0), wave(x, y, 1), wave(x, y, 2)});
	Bytes tga;
	// A failed encode skips the write, so no file is made from a partial buffer.
	ok &= tga_encode(tga, rgb.data(), w, h, 24, true) == 0 && write(folder, "sample.tga", tga);

	imagefix::Tga grey;
	grey.image_type = 3;
	grey.depth = 8;
	grey.width = w;
	grey.height = h;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			grey.data.push_back(wave(x, y, 1));
	ok &= write(folder, "sample_grey.tga", imagefix::tga(grey));

	Bytes indices, palette;
	// Every 4x4 block shares one palette index: x / 4 in the low four bits, y / 4 above them.
	// Pixel (10, 5) gets 2 + 16 = 18; the highest used is 15 + 11 * 16 = 191.
	for (int i = 0; i < w * h; i++)
		indices.push_back(uint8_t((i % w) / 4 + (i / w) / 4 * 16));
	for (int i = 0; i < 256; i++)
		palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 255)});
	// The rows point into indices, which must not grow or go away before pcx_encode has run.
	std::vector<const uint8_t *> rows;
	for (int y = 0; y < h; y++)
		rows.push_back(indices.data() + y * w);
	Bytes pcx;
	ok &= pcx_encode(pcx, w, h, rows.data(), palette.data()) == PCX_ERROR_NONE && write(folder, "sample.pcx", pcx);

	imagefix::Kbm kbm;
	kbm.width = 32;
	kbm.height = 32;
	kbm.format_code = 0;
	// Must match the level count given to put_levels; six levels take a 32-pixel side down to 1.
	kbm.levels = 6;
	put_levels(kbm.pixels, 32, 32, 6, 0, true);
	ok &= write(folder, "sample.kbm", imagefix::kbm(kbm));

	imagefix::Kbm anim;
	anim.width = 16;
	anim.height = 16;
	anim.format_code = 2;
	anim.frames = 4;
	anim.fps = 8;
	// Frames lie back to back, 16 * 16 * 2 = 512 bytes each.
	for (int f = 0; f < 4; f++)
		put_levels(anim.pixels, 16, 16, 1, f, false);
	ok &= write(folder, "sample_anim.kbm", imagefix::kbm(anim));

	imagefix::Kaf kaf;
	kaf.width = 32;
	kaf.height = 32;
	kaf.bits = 8;
	kaf.fps = 10;
	for (int f = 0; f < 4; f++) {
		imagefix::KafFrame frame;
		for (int i = 0; i < 256; i++)
			frame.palette.insert(frame.palette.end(), {uint8_t(i), uint8_t((i + 64 * f) & 255), uint8_t(255 - i)});
		// Moving x by 8 a frame swaps the checked squares, so frames 0 and 2 hold the same indices
		// and differ only in their palettes.
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++)
				frame.pixels.push_back(uint8_t(((x + f * 8) / 8 + y / 8) % 2 ? 200 : x * 8));
		kaf.frames.push_back(frame);
	}
	ok &= write(folder, "sample.kaf", imagefix::kaf(kaf));

	ok &= write(folder, "sample.m2v", imagefix::m2v(320, 240));
	return ok ? 0 : 1;
}
