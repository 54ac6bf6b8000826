// Image files as the bitmap manager reads them: the header when a bitmap is
// loaded by name, the pixels when it is locked (each frame of an animation),
// at every texture resolution, with and without mipmap building; then the
// bitmap is released and its slots must all come back.
//
// Input: a selector byte (bits 0-2 the file's kind: TGA, PCX, .kbm, .kaf, .m2v,
// or a TGA name that a .kbm of its name stands in for; bits 3-4 the texture
// resolution; bit 5 mipmap building), then the file's bytes.
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tools/imagefix.h"

namespace {

struct Kind {
	const char *file;  // written with the input's bytes
	const char *asked; // the name the bitmap is loaded by
};
const Kind kinds[8] = {
	{"t.tga", "t.tga"}, {"p.pcx", "p.pcx"}, {"k.kbm", "k.kbm"}, {"a.kaf", "a.kaf"},
	{"m.m2v", "m.m2v"}, {"s.kbm", "s.tga"}, {"t.tga", "T.TGA"}, {"t.tga", "t.tga"},
};

std::string with_selector(int selector, const imagefix::Bytes &b)
{
	return std::string(1, (char)selector) + std::string(b.begin(), b.end());
}

std::vector<FuzzSeed> seeds()
{
	using namespace imagefix;
	Tga tga32;
	tga32.width = tga32.height = 32; // a power of two: levels are made
	tga32.depth = 24;
	tga32.data.assign(32 * 32 * 3, 0x40);
	Tga small;
	small.width = 3;
	small.height = 2;
	small.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	Pcx rows;
	rows.xmax = 3;
	rows.ymax = 1;
	rows.data = {0xc8, 9};
	Kbm levels;
	levels.width = levels.height = 32;
	levels.levels = 3;
	levels.format_code = 0;
	levels.version = 1;
	levels.pixels.assign(size_t(bm_mip_pixel_count(32, 32, 3)) * 2, 0x11);
	Kbm anim;
	anim.width = anim.height = 2;
	anim.frames = 3;
	anim.fps = 15;
	anim.pixels.assign(3 * 4 * 2, 0x22);
	KafFrame f;
	f.palette.assign(768, 3);
	f.pixels = {0, 1, 2, 3};
	Kaf frames;
	frames.width = frames.height = 2;
	frames.frames = {f, f, f};
	return {
		{"tga-levels", with_selector(0 | 1 << 3 | 1 << 5, tga(tga32))},
		{"tga-small", with_selector(0, tga(small))},
		{"pcx", with_selector(1, pcx(rows))},
		{"kbm-levels", with_selector(2 | 2 << 3, kbm(levels))},
		{"kbm-anim", with_selector(2, kbm(anim))},
		{"kaf", with_selector(3, kaf(frames))},
		{"m2v", with_selector(4, m2v(64, 48))},
		{"tga-as-kbm", with_selector(5 | 1 << 3, kbm(levels))},
	};
}

// Touches every byte the bitmap says it holds, so a block shorter than its
// entry claims is caught.
unsigned touch(const uint8_t *p, size_t n)
{
	unsigned sum = 0;
	for (size_t i = 0; i < n; i++)
		sum += p[i];
	return sum;
}

void check_lock(int handle)
{
	uint8_t *pixels = nullptr, *palette = nullptr;
	int format = bm_lock(handle, &pixels, &palette);
	if (format == 0) {
		FUZZ_CHECK(!pixels);
		return;
	}
	FUZZ_CHECK(pixels);
	int w = 0, h = 0, count = 0, levels = 0;
	bm_get_info(handle, &w, &h, &count, &levels);
	FUZZ_CHECK(count == bm_mip_pixel_count(w, h, levels));
	volatile unsigned sum = touch(pixels, (size_t)count * (size_t)bm_bytes_per_pixel(format));
	if (format == BM_FORMAT_PAL8 && palette)
		sum = sum + touch(palette, BM_PALETTE_BYTES);
	(void)sum;
	bm_unlock(handle);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	// There before their folder is registered, so loads by name find them.
	for (const Kind &k : kinds)
		fuzz_write_file(dir + "/" + k.file, "");
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".tga .pcx .kbm .kaf .m2v", 0);
	bm_init(false);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzReader in(data, size);
	int selector = in.byte();
	const Kind &kind = kinds[selector & 7];
	if (!fuzz_write_file(fuzz_scratch_dir() + "/" + kind.file, in.rest()))
		abort();
	bm_set_texture_resolution((selector >> 3) & 3);
	bm_set_make_mips((selector >> 5) & 1);
	const int before = bm_used_count();
	int handle = -1;
	try {
		handle = bm_load(kind.asked);
		FUZZ_CHECK(handle != -1);
		int frames = 0, fps = 0;
		int whole = bm_get_anim_info(handle, &frames, &fps);
		FUZZ_CHECK(frames >= 1 && frames <= BM_MAX_FRAMES);
		if (frames == 1) {
			check_lock(handle);
		} else {
			for (int i = 1; i <= frames; i++)
				check_lock(whole + i);
			bm_free_pixels(whole, true);
		}
		// A second texture resolution on the same bitmap, as the options screen does.
		bm_set_texture_resolution(((selector >> 3) + 1) % 3);
		if (frames == 1)
			check_lock(handle);
	} catch (const FuzzExit &) {
	}
	// Every slot comes back, whatever happened to the file.
	for (const char *name : {kind.asked, kind.file}) {
		int h = bm_find(name);
		if (h != -1)
			bm_release(h);
	}
	if (handle != -1)
		bm_release(handle);
	FUZZ_CHECK(bm_used_count() == before);
	return 0;
}
