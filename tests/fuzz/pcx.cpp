// PCX files: the header, the run-length rows and the palette at the end, and
// the promise that a decoded image written back by our encoder decodes to the
// same pixels and palette. The .m2v size header rides along (one reader each
// of the same kind).
//
// The input is the file's bytes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/m2v.h"
#include "ksdk/bmpman/pcxutils.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tools/imagefix.h"

namespace {

constexpr size_t MAX_BUFFER = 16u << 20;

std::string str(const imagefix::Bytes &b)
{
	return std::string(b.begin(), b.end());
}

std::vector<FuzzSeed> seeds()
{
	using namespace imagefix;
	std::vector<uint8_t> r0 = {1, 1, 1, 1, 200}, r1 = {7, 8, 9, 9, 9};
	const uint8_t *rows[] = {r0.data(), r1.data()};
	std::vector<uint8_t> pal(BM_PALETTE_BYTES);
	for (size_t i = 0; i < pal.size(); i++)
		pal[i] = (uint8_t)(i * 7);
	std::vector<uint8_t> encoded;
	pcx_encode(encoded, 5, 2, rows, pal.data());
	Pcx wide;
	wide.xmax = 2;
	wide.ymax = 1;
	wide.bytes_per_line = 4; // a padding byte in every row
	wide.data = {0xc4, 5, 1, 2, 3, 4};
	Pcx carry;
	carry.xmax = 3;
	carry.ymax = 1;
	carry.data = {0xc8, 9}; // one run over both rows
	return {
		{"encoded", std::string(encoded.begin(), encoded.end())},
		{"padded-rows", str(pcx(wide))},
		{"run-across-rows", str(pcx(carry))},
		{"m2v", str(m2v(320, 240))},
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
	auto file = block(size);
	memcpy(file.get(), data, size);

	int mw = -1, mh = -1;
	int m = m2v_parse_size(file.get(), size, &mw, &mh);
	FUZZ_CHECK(m == 0 || (m == (int)size && mw >= 0 && mw < 4096 && mh >= 0 && mh < 4096));

	int w = 0, h = 0, bits = 0;
	auto palette = block(BM_PALETTE_BYTES);
	int rc = pcx_decode_header(file.get(), size, &w, &h, &bits, palette.get());
	FUZZ_CHECK(pcx_error_text(rc) != nullptr);
	if (rc != PCX_ERROR_NONE)
		return 0;
	FUZZ_CHECK(w >= 1 && h >= 1 && w <= BM_MAX_FILE_SIDE && h <= BM_MAX_FILE_SIDE && bits == 8);
	size_t need = (size_t)w * (size_t)h;
	if (need > MAX_BUFFER)
		return 0;
	auto pixels = block(need);
	auto pal2 = block(BM_PALETTE_BYTES);
	rc = pcx_decode_pixels(file.get(), size, pixels.get(), need, pal2.get());
	FUZZ_CHECK(rc == PCX_ERROR_NONE || rc == PCX_ERROR_READING);
	auto small = block(need - 1);
	FUZZ_CHECK(pcx_decode_pixels(file.get(), size, small.get(), need - 1, nullptr) == PCX_ERROR_READING);
	if (rc != PCX_ERROR_NONE)
		return 0;
	FUZZ_CHECK(memcmp(palette.get(), pal2.get(), BM_PALETTE_BYTES) == 0);

	// Written back it reads the same.
	std::vector<const uint8_t *> rows((size_t)h);
	for (int y = 0; y < h; y++)
		rows[(size_t)y] = pixels.get() + (size_t)y * (size_t)w;
	std::vector<uint8_t> written;
	FUZZ_CHECK(pcx_encode(written, w, h, rows.data(), palette.get()) == PCX_ERROR_NONE);
	auto back = block(need);
	auto pal3 = block(BM_PALETTE_BYTES);
	FUZZ_CHECK(pcx_decode_pixels(written.data(), written.size(), back.get(), need, pal3.get()) == PCX_ERROR_NONE);
	FUZZ_CHECK(memcmp(back.get(), pixels.get(), need) == 0);
	FUZZ_CHECK(memcmp(pal3.get(), palette.get(), BM_PALETTE_BYTES) == 0);
	return 0;
}
