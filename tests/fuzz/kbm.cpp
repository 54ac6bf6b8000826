// .kbm files (16-bit images and animations with their mipmap levels): the
// header check against the file's size, then the reads a bitmap makes of
// what the header promised: the image at each texture resolution and every
// frame of an animation.
//
// The input is the file's bytes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/kbm.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tools/imagefix.h"

namespace {

std::string str(const imagefix::Bytes &b)
{
	return std::string(b.begin(), b.end());
}

imagefix::Bytes pixels(long long count)
{
	imagefix::Bytes b;
	for (long long i = 0; i < count; i++) {
		b.push_back((uint8_t)(i * 3));
		b.push_back((uint8_t)(0x80 | i));
	}
	return b;
}

std::vector<FuzzSeed> seeds()
{
	using namespace imagefix;
	Kbm single;
	single.width = 4;
	single.height = 2;
	single.levels = 3;
	single.pixels = pixels(bm_mip_pixel_count(4, 2, 3));
	Kbm old = single;
	old.version = 1;
	old.format_code = 0;
	Kbm anim;
	anim.width = 2;
	anim.height = 2;
	anim.frames = 3;
	anim.fps = 10;
	anim.format_code = 1;
	anim.pixels = pixels(3 * 4);
	return {{"single-mipmapped", str(kbm(single))}, {"old-1555", str(kbm(old))}, {"animation", str(kbm(anim))}};
}

std::unique_ptr<uint8_t[]> block(size_t n)
{
	return std::unique_ptr<uint8_t[]>(new uint8_t[n ? n : 1]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	auto file = block(size);
	memcpy(file.get(), data, size);
	KbmHeader k;
	const char *error = nullptr;
	int rc = kbm_check_header(file.get(), size, (long long)size, &k, &error);
	FUZZ_CHECK(rc == 0 || (rc == -1 && error));
	if (rc != 0)
		return 0;
	FUZZ_CHECK(k.width >= 1 && k.height >= 1 && k.frames >= 1 && k.levels >= 1);
	FUZZ_CHECK(k.format == BM_FORMAT_1555 || k.format == BM_FORMAT_4444 || k.format == BM_FORMAT_565);
	long long mip = bm_mip_pixel_count(k.width, k.height, k.levels);
	// The header promised every frame with every level: they are all there.
	FUZZ_CHECK((long long)size - KBM_HEADER_SIZE >= (long long)k.frames * mip * 2);

	auto frames = block((size_t)(k.frames * mip * 2));
	FUZZ_CHECK(kbm_read_frames(file.get(), size, k, frames.get(), mip) == 0);
	for (int res = 0; res <= 2; res++) {
		// The entry at a lower resolution keeps the levels below the skipped ones.
		int w = k.width >> res, h = k.height >> res;
		long long count = k.levels > res ? bm_mip_pixel_count(w > 0 ? w : 1, h > 0 ? h : 1, k.levels - res) : 1;
		auto image = block((size_t)count * 2);
		int r = kbm_read_image(file.get(), size, k, res, image.get(), count);
		if (res == 0)
			FUZZ_CHECK(r == 0);
		else
			FUZZ_CHECK(r == 0 || r == -1);
	}
	uint8_t px[2];
	FUZZ_CHECK(kbm_read_image(file.get(), size, k, 3, px, 1) == -1);
	FUZZ_CHECK(kbm_read_frames(file.get(), size, k, px, (long long)size) == -1);
	return 0;
}
