// .kaf animations: the header and frame table check, every frame decoded from
// memory, and the same frames read by the Anim player through the file
// system, which must agree with the memory decoder frame by frame.
//
// The input is the file's bytes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/bmpman/anim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tools/imagefix.h"

namespace {

constexpr size_t MAX_BUFFER = 16u << 20;
// Frames looked at per input: enough for every frame of the inputs fuzzed.
constexpr int MAX_FRAMES_READ = 64;

std::string str(const imagefix::Bytes &b)
{
	return std::string(b.begin(), b.end());
}

std::vector<FuzzSeed> seeds()
{
	using namespace imagefix;
	KafFrame f8;
	f8.palette.assign(768, 0);
	f8.palette[3] = 255;
	f8.pixels = {0, 1, 1, 1, 0, 0};
	Kaf packed;
	packed.width = 3;
	packed.height = 2;
	packed.frames = {f8, f8};
	Kaf raw16;
	raw16.version = 1;
	raw16.bits = 16;
	raw16.width = 2;
	raw16.frames = {{{}, {1, 2, 3, 4}}};
	Kaf rgba;
	rgba.bits = 32;
	rgba.width = 2;
	rgba.height = 2;
	rgba.frames = {{{}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9, 9}}, {{}, std::vector<uint8_t>(16, 7)}};
	return {{"packed-8bit", str(kaf(packed))}, {"raw-16bit", str(kaf(raw16))}, {"packed-32bit", str(kaf(rgba))}};
}

std::unique_ptr<uint8_t[]> block(size_t n)
{
	return std::unique_ptr<uint8_t[]>(new uint8_t[n ? n : 1]);
}

std::string file_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fuzz.kaf";
	// There before its folder is registered, so the player finds it by name.
	fuzz_write_file(file_path, "");
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".kaf", 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	auto file = block(size);
	memcpy(file.get(), data, size);
	KafHeader k;
	const char *error = nullptr;
	int rc = kaf_check_header(file.get(), size, (long long)size, &k, &error);
	FUZZ_CHECK(rc == 0 || (rc == -1 && error));

	if (!fuzz_write_file(file_path, std::string((const char *)data, size)))
		abort();
	try {
		Anim anim;
		int opened = anim.open("fuzz.kaf", 0);
		FUZZ_CHECK(opened == rc);
		if (rc != 0)
			return 0;
		FUZZ_CHECK(memcmp(&anim.header(), &k, sizeof k) == 0);
		size_t need = (size_t)k.frame_bytes();
		if (need > MAX_BUFFER)
			return 0;
		auto mem_px = block(need), file_px = block(need), small = block(need - 1);
		auto mem_pal = block(BM_PALETTE_BYTES), file_pal = block(BM_PALETTE_BYTES);
		for (int i = 0; i < k.frames && i < MAX_FRAMES_READ; i++) {
			int m = kaf_decode_frame(file.get(), size, k, i, mem_px.get(), need, mem_pal.get(), &error);
			int f = anim.read_frame(i, file_px.get(), need, file_pal.get());
			FUZZ_CHECK(m == f);
			if (m < 0)
				continue;
			FUZZ_CHECK(memcmp(mem_px.get(), file_px.get(), need) == 0);
			if (k.bits == 8)
				FUZZ_CHECK(memcmp(mem_pal.get(), file_pal.get(), BM_PALETTE_BYTES) == 0);
			FUZZ_CHECK(kaf_decode_frame(file.get(), size, k, i, small.get(), need - 1, nullptr, nullptr) == -1);
		}
		FUZZ_CHECK(kaf_decode_frame(file.get(), size, k, k.frames, mem_px.get(), need, nullptr, nullptr) == -1);
		FUZZ_CHECK(anim.read_frame(-1, file_px.get(), need, nullptr) == -1);
		anim.close();
	} catch (const FuzzExit &) {
	}
	return 0;
}
