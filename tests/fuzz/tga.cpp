// TGA files (textures and interface art, and user maps' own): the header and
// pixel decoder, the run-length packet reader, and the promise that a decoded
// image written back by our encoder decodes to the same pixels.
//
// The input is the file's bytes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tools/imagefix.h"

namespace {

// Larger images cannot come out of inputs of the sizes fuzzed; their buffers
// would only slow the run.
constexpr size_t MAX_BUFFER = 16u << 20;

std::string str(const imagefix::Bytes &b)
{
	return std::string(b.begin(), b.end());
}

std::vector<FuzzSeed> seeds()
{
	using namespace imagefix;
	Bytes rgb = {1, 2, 3, 1, 2, 3, 1, 2, 3, 9, 8, 7, 5, 5, 5, 6, 6, 6};
	Tga plain;
	plain.width = 3;
	plain.height = 2;
	plain.data = rgb;
	plain.id = {'i', 'd'};
	Tga bottom = plain;
	bottom.descriptor = 0;
	Tga rle = plain;
	rle.image_type = 10;
	rle.data = tga_packets(rgb, 3);
	Tga mapped;
	mapped.image_type = 1;
	mapped.colour_map_type = 1;
	mapped.depth = 8;
	mapped.width = 4;
	mapped.colour_map_entry_size = 16;
	mapped.colour_map = {0x00, 0x7c, 0xe0, 0x03, 0x1f, 0x00};
	mapped.data = {0, 1, 2, 1};
	Tga grey;
	grey.image_type = 11;
	grey.depth = 16;
	grey.width = 5;
	grey.descriptor = 32 | 8;
	grey.data = tga_packets({10, 200, 10, 200, 10, 200, 30, 0, 40, 255}, 2);
	Tga alpha;
	alpha.depth = 32;
	alpha.descriptor = 32 | 8;
	alpha.width = 2;
	alpha.data = {1, 2, 3, 4, 5, 6, 7, 8};
	return {
		{"plain", str(tga(plain))}, {"bottom-up", str(tga(bottom))}, {"rle", str(tga(rle))},
		{"mapped", str(tga(mapped))}, {"grey-alpha-rle", str(tga(grey))}, {"alpha", str(tga(alpha))},
	};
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
	// The file in a block of its own size, so a read past it is caught.
	auto file = block(size);
	memcpy(file.get(), data, size);

	// The packet reader alone, as .kaf frames use it.
	if (size > 2) {
		int bpp = 1 + data[0] % 4;
		long long count = data[1] * 3;
		auto out = block((size_t)count * (size_t)bpp);
		long long used = tga_unpack_packets(file.get() + 2, size - 2, out.get(), count, bpp);
		FUZZ_CHECK(used == -1 || (used >= 0 && (size_t)used <= size - 2));
	}

	TgaHeader h;
	if (!tga_parse_header(file.get(), size, &h)) {
		const char *error = nullptr;
		uint8_t px[4];
		FUZZ_CHECK(tga_decode(file.get(), size, px, sizeof px, nullptr, nullptr, &error) == 1 && error);
		return 0;
	}
	int bpp = tga_buffer_bytes_per_pixel(h);
	size_t need = h.width > 0 && h.height > 0 ? (size_t)h.width * (size_t)h.height * (size_t)bpp : 0;
	if (need == 0 || need > MAX_BUFFER)
		need = 16;
	auto pixels = block(need);
	auto palette = block(BM_PALETTE_BYTES);
	TgaHeader out;
	const char *error = nullptr;
	int rc = tga_decode(file.get(), size, pixels.get(), need, palette.get(), &out, &error);
	FUZZ_CHECK(rc == 0 || (rc == 1 && error));
	if (rc != 0)
		return 0;
	FUZZ_CHECK(out.width == h.width && out.height == h.height && out.depth == h.depth &&
		   out.image_type == h.image_type && out.descriptor == h.descriptor);
	FUZZ_CHECK(need == (size_t)h.width * (size_t)h.height * (size_t)bpp);

	// One byte less is refused; without a palette the pixels are the same.
	auto small = block(need - 1);
	FUZZ_CHECK(tga_decode(file.get(), size, small.get(), need - 1, nullptr, nullptr, nullptr) == 1);
	auto again = block(need);
	FUZZ_CHECK(tga_decode(file.get(), size, again.get(), need, nullptr, nullptr, nullptr) == 0);
	FUZZ_CHECK(memcmp(again.get(), pixels.get(), need) == 0);

	// Written back (plain and run-length) it reads the same.
	for (bool rle : {false, true}) {
		std::vector<uint8_t> written;
		FUZZ_CHECK(tga_encode(written, pixels.get(), h.width, h.height, h.depth, rle) == 0);
		auto back = block(need);
		FUZZ_CHECK(tga_decode(written.data(), written.size(), back.get(), need, nullptr, nullptr, nullptr) == 0);
		FUZZ_CHECK(memcmp(back.get(), pixels.get(), need) == 0);
	}
	return 0;
}
