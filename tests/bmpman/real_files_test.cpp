// Files that other software wrote: TGA and PCX files from Pillow and from
// ImageMagick, decoded by us and compared pixel for pixel with that software's
// own decoding of the same file. Each test skips itself when its software is
// not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/pcxutils.h"
#include "ksdk/bmpman/targautils.h"
#include "tests/support/test_support.h"

using Bytes = std::vector<uint8_t>;

namespace {

bool run(const std::string &cmd)
{
	// A missing program makes the shell return a nonzero status, so the same call serves both to
	// probe for a program and to run it.
	return std::system(cmd.c_str()) == 0;
}

Bytes read_file(const std::string &path)
{
	// A file that cannot be opened gives an empty result, not an error; compare_all catches that
	// for the files it decodes.
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	std::string s = ss.str();
	return Bytes(s.begin(), s.end());
}

// Our decoding of a TGA or PCX as red, green, blue, alpha bytes; a 16-bit grey
// file (1555 pixels) is expanded with its 5-bit values shifted up, and *coarse
// is set so the comparison keeps to the top five bits.
bool decode_rgba(const std::string &path, const Bytes &file, int *w, int *h, Bytes *rgba, bool *coarse)
{
	Bytes pixels, palette(768, 0);
	int bpp = 1;
	*coarse = false;
	// The ending alone picks the decoder, and it is case-sensitive: whatever does not end in .pcx
	// is read as a TGA.
	if (path.size() > 4 && path.compare(path.size() - 4, 4, ".pcx") == 0) {
		int bits = 0;
		// The header is read first because the pixel buffer has to be sized from it. The palette
		// is left out here and comes with the pixels.
		if (pcx_decode_header(file.data(), file.size(), w, h, &bits, nullptr) != 0)
			return false;
		pixels.resize(size_t(*w) * size_t(*h));
		if (pcx_decode_pixels(file.data(), file.size(), pixels.data(), pixels.size(), palette.data()) != 0)
			return false;
	} else {
		TgaHeader hdr;
		if (!tga_parse_header(file.data(), file.size(), &hdr))
			return false;
		*w = hdr.width;
		*h = hdr.height;
		bpp = tga_buffer_bytes_per_pixel(hdr);
		pixels.resize(size_t(*w) * size_t(*h) * size_t(bpp));
		const char *error = nullptr;
		if (tga_decode(file.data(), file.size(), pixels.data(), pixels.size(), palette.data(), nullptr, &error) != 0) {
			// The decoder's reason is recorded here because the caller only sees false.
			ADD_FAILURE() << path << ": " << error;
			return false;
		}
	}
	rgba->clear();
	for (size_t i = 0; i < size_t(*w) * size_t(*h); i++) {
		// Whatever the source depth, each pixel becomes four bytes in the order Pillow and
		// ImageMagick write them.
		const uint8_t *p = &pixels[i * size_t(bpp)];
		switch (bpp) {
		case 1:
			// 8-bit grey TGA files take this path too: the decoder fills the palette with a grey
			// ramp, so the lookup gives the grey value back.
			rgba->insert(rgba->end(), {palette[3 * p[0]], palette[3 * p[0] + 1], palette[3 * p[0] + 2], 255});
			break;
		case 2: {
			// The low byte comes first, with alpha in the top bit and then five bits each of red,
			// green and blue. Grey 64 without alpha is 0x2108: each channel is 8 and becomes 64
			// again.
			unsigned v = p[0] | p[1] << 8;
			*coarse = true;
			rgba->insert(rgba->end(), {uint8_t((v >> 10 & 31) << 3), uint8_t((v >> 5 & 31) << 3),
						   uint8_t((v & 31) << 3), uint8_t(v & 0x8000 ? 255 : 0)});
			break;
		}
		// The decoded pixels are blue first, so the channels are reversed; a file without alpha
		// counts as opaque.
		case 3:
			rgba->insert(rgba->end(), {p[2], p[1], p[0], 255});
			break;
		default:
			rgba->insert(rgba->end(), {p[2], p[1], p[0], p[3]});
			break;
		}
	}
	return true;
}

// Compares every file named in the manifest (name, one a line) with its .rgba.
void compare_all(const TempDir &dir, const std::vector<std::string> &names)
{
	// An empty list would pass without comparing anything.
	ASSERT_FALSE(names.empty());
	for (const std::string &name : names) {
		SCOPED_TRACE(name);
		Bytes file = read_file(dir.file(name));
		Bytes theirs = read_file(dir.file(name + ".rgba"));
		ASSERT_FALSE(file.empty());
		int w = 0, h = 0;
		Bytes ours;
		bool coarse = false;
		ASSERT_TRUE(decode_rgba(name, file, &w, &h, &ours, &coarse));
		// The loop indexes both buffers with one counter, so unequal sizes must stop the test
		// here.
		ASSERT_EQ(ours.size(), theirs.size());
		size_t bad = 0, first = 0;
		// Coarse pixels kept five bits of colour and one of alpha. Colours are compared after
		// dropping three bits, so 67 matches 64, and alpha only by which side of 128 it falls on.
		for (size_t i = 0; i < ours.size(); i++) {
			bool alpha = i % 4 == 3;
			bool same = !coarse ? ours[i] == theirs[i]
				    : alpha ? (ours[i] >= 128) == (theirs[i] >= 128)
					    : (ours[i] >> 3) == (theirs[i] >> 3);
			// The count goes up only for a differing byte, because && stops early on equal ones,
			// and the first such byte is remembered. Byte 270 is reported as pixel 67, channel 2.
			if (!same && bad++ == 0)
				first = i;
		}
		EXPECT_EQ(bad, 0u) << "first difference at pixel " << first / 4 << " channel " << first % 4 << ": ours "
				   << int(ours[first]) << ", theirs " << int(theirs[first]);
	}
}

std::vector<std::string> lines_of(const std::string &path)
{
	// A missing file gives an empty list, which compare_all then refuses.
	std::ifstream f(path);
	std::vector<std::string> out;
	for (std::string line; std::getline(f, line);)
		if (!line.empty())
			out.push_back(line);
	return out;
}

// Writes each variant with Pillow and Pillow's own decoding of it beside it.
const char *pillow_script = R"PY(
import sys
from PIL import Image
out = sys.argv[1]
w, h = 67, 45
src = Image.new("RGB", (w, h))
px = src.load()
for y in range(h):
    for x in range(w):
        if 8 <= x < 40 and 5 <= y < 20:
            px[x, y] = (250, 250, 240)           # a flat block: long runs
        else:
            px[x, y] = ((x * 7 + y) % 256, (y * 11) % 256, (x * y) % 256)
alpha = Image.new("L", (w, h))
alpha.putdata([(x * 255) // (w - 1) for y in range(h) for x in range(w)])
variants = {
    "L": src.convert("L"),
    "LA": Image.merge("LA", (src.convert("L"), alpha)),
    "P": src.quantize(200),
    "RGB": src,
    "RGBA": Image.merge("RGBA", src.split() + (alpha,)),
}
names = []
for mode, im in variants.items():
    for rle in (False, True):
        for orientation in (-1, 1):
            name = "pil-%s-%s-%s.tga" % (mode, "rle" if rle else "raw", "top" if orientation > 0 else "bottom")
            kw = {"orientation": orientation}
            if rle:
                kw["compression"] = "tga_rle"
            im.save(out + "/" + name, **kw)
            names.append(name)
for mode in ("L", "P"):
    name = "pil-%s.pcx" % mode
    variants[mode].save(out + "/" + name)
    names.append(name)
for name in names:
    with open(out + "/" + name + ".rgba", "wb") as f:
        f.write(Image.open(out + "/" + name).convert("RGBA").tobytes())
with open(out + "/manifest.txt", "w") as f:
    f.write("\n".join(names) + "\n")
)PY";

} // namespace

TEST(RealFiles, PillowTgaAndPcx)
{
	// The probe names the same interpreter by full path as the run below, since another python3 on
	// the path might not have Pillow.
	if (!run("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1"))
		GTEST_SKIP() << "Pillow (python3-pil) is not installed";
	TempDir dir;
	dir.write("make.py", pillow_script);
	ASSERT_TRUE(run("/usr/bin/python3 '" + dir.file("make.py") + "' '" + dir.path() + "'"));
	std::vector<std::string> names = lines_of(dir.file("manifest.txt"));
	// Five modes, each plain and run-length encoded and each in two row orders, make 20 TGA files;
	// two PCX files bring it to 22. A wrong count is reported, but the files that exist are still
	// compared.
	EXPECT_EQ(names.size(), 22u);
	compare_all(dir, names);
}

TEST(RealFiles, ImageMagickTgaAndPcx)
{
	if (!run("convert -version >/dev/null 2>&1"))
		GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
	TempDir dir;
	const std::string src = dir.file("src.png");
	// The fixed seed asks for the same plasma on each run, and the white rectangle gives the
	// run-length variants long runs to pack.
	ASSERT_TRUE(run("convert -size 67x45 -seed 7 plasma:red-blue -fill white -draw 'rectangle 8,5 40,20' '" + src +
			"' >/dev/null 2>&1"));
	struct Variant {
		const char *name, *options;
	};
	const Variant variants[] = {
		{"im-rgb.tga", "-alpha off"},
		{"im-rgb-rle.tga", "-alpha off -compress RLE"},
		{"im-pal.tga", "-type Palette"},
		{"im-pal-rle.tga", "-type Palette -compress RLE"},
		{"im-grey.tga", "-type Grayscale"},
		{"im-grey-rle.tga", "-type Grayscale -compress RLE"},
		{"im-rgba.tga", "-alpha set -channel A -fx 'i/w' +channel"},
		{"im-rgba-rle.tga", "-alpha set -channel A -fx 'i/w' +channel -compress RLE"},
		{"im-pal.pcx", "-type Palette"},
	};
	std::vector<std::string> names;
	for (const Variant &v : variants) {
		const std::string out = dir.file(v.name);
		// The options go in unquoted so that the shell splits them into separate arguments; the
		// expression inside them carries its own quotes.
		ASSERT_TRUE(run("convert '" + src + "' " + v.options + " '" + out + "' >/dev/null 2>&1")) << v.name;
		// ImageMagick keeps a TGA's rows in stored order and its origin as a
		// property; -auto-orient applies it, giving the picture the file describes.
		ASSERT_TRUE(run("convert '" + out + "' -auto-orient -depth 8 'rgba:" + out + ".rgba' >/dev/null 2>&1"))
			<< v.name;
		names.push_back(v.name);
	}
	compare_all(dir, names);
}

TEST(RealFiles, PillowReadsOurFiles)
{
	if (!run("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1"))
		GTEST_SKIP() << "Pillow (python3-pil) is not installed";
	TempDir dir;
	const int w = 45, h = 13;
	// Here our encoders write the files and Pillow decodes them. compare_all then holds Pillow's
	// result against our own decoding of the same file.
	Bytes bgra, indices, palette;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			bool flat = x > 30; // runs that cross from one row into the next
			bgra.insert(bgra.end(), {uint8_t(flat ? 9 : x * 5), uint8_t(flat ? 99 : y * 19), uint8_t(flat ? 199 : x + y),
						 uint8_t(flat ? 255 : x * 5)});
			indices.push_back(uint8_t(flat ? 250 : x * 3 + y));
		}
	for (int i = 0; i < 768; i++)
		palette.push_back(uint8_t(i * 7));
	std::vector<std::string> names;
	for (int depth : {24, 32}) {
		Bytes px;
		// The source keeps four bytes a pixel, and depth / 8 of them are copied: at depth 24 the
		// alpha byte is left behind, at 32 it stays.
		for (size_t i = 0; i < bgra.size(); i += 4)
			px.insert(px.end(), bgra.begin() + long(i), bgra.begin() + long(i) + depth / 8);
		for (bool rle : {false, true}) {
			Bytes file;
			ASSERT_EQ(tga_encode(file, px.data(), w, h, depth, rle), 0);
			std::string name = "ours-" + std::to_string(depth) + (rle ? "-rle" : "") + ".tga";
			// Building the string from iterators keeps zero bytes, which a C string would end at.
			dir.write(name, std::string(file.begin(), file.end()));
			names.push_back(name);
		}
	}
	// These pointers reach into indices, which must not grow or move until the PCX is encoded.
	std::vector<const uint8_t *> rows;
	for (int y = 0; y < h; y++)
		rows.push_back(indices.data() + y * w);
	Bytes pcx;
	ASSERT_EQ(pcx_encode(pcx, w, h, rows.data(), palette.data()), PCX_ERROR_NONE);
	dir.write("ours.pcx", std::string(pcx.begin(), pcx.end()));
	names.push_back("ours.pcx");

	// The first argument is the directory and the rest are names. Each result goes to the name
	// plus .rgba, where compare_all looks for it.
	std::string script = "import sys\nfrom PIL import Image\nfor n in sys.argv[2:]:\n"
			     "    open(sys.argv[1] + '/' + n + '.rgba', 'wb').write(Image.open(sys.argv[1] + '/' + n)"
			     ".convert('RGBA').tobytes())\n";
	dir.write("decode.py", script);
	std::string cmd = "/usr/bin/python3 '" + dir.file("decode.py") + "' '" + dir.path() + "'";
	// The names go in unquoted, which works because they are made only of letters, digits, dashes
	// and dots.
	for (const std::string &n : names)
		cmd += " " + n;
	ASSERT_TRUE(run(cmd));
	compare_all(dir, names);
}
