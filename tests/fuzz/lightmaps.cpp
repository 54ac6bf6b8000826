// The level file's lightmap section (user maps bring their own): page sizes,
// byte counts against what the section holds, both texel encodings, and the
// upload into page bitmaps on the recording device.
//
// Input: one byte choosing the level file version (below or from 128) and
// whether the device draws lightmaps at double strength, then the section.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/lightmap.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/fileio.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/lightmap_writer.h"

namespace {

std::string with_mode(uint8_t mode, const std::vector<uint8_t> &section)
{
	return std::string(1, char(mode)) + std::string(section.begin(), section.end());
}

std::vector<FuzzSeed> seeds()
{
	LightmapPageData a;
	a.width = 3;
	a.height = 2;
	a.rgb = {200, 100, 0, 1, 2, 3, 255, 255, 255, 9, 9, 9, 0, 0, 0, 128, 128, 128};
	LightmapPageData b;
	b.width = b.height = 1;
	b.words = {0x7FFF};
	LightmapSectionWriter damaged(200);
	damaged.count(2).page(a).page_size(4096, 1);
	return {
		{"rgb", with_mode(0x80, LightmapSectionWriter::section(200, {a, b}))},
		{"old", with_mode(0x01, LightmapSectionWriter::section(100, {a, b}))},
		{"empty", with_mode(0x80, LightmapSectionWriter::section(200, {}))},
		{"damaged", with_mode(0x81, damaged.bytes())},
	};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	bm_init();
	fuzz_use_record_device();
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	gr_d3d.multitexture = 1;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_forget_drawing();
	if (size < 1)
		return 0;
	try {
		const uint8_t mode = data[0];
		gr_d3d.modulate2x = mode & 1;
		DataStream s;
		s.open_memory(data + 1, int(size - 1), "lightmaps");
		s.set_version(mode & 0x80 ? 128 + (mode & 0x7F) : 40 + (mode >> 1));
		char error[160] = "";
		const bool ok = lightmap_read_all(&s, error, sizeof error);
		FUZZ_CHECK(ok || error[0] != 0);
		for (int i = 0; i < lightmap_num_pages(); i++) {
			const Lightmap *p = lightmap_get_page(i);
			FUZZ_CHECK(p->width >= 1 && p->width <= LIGHTMAP_MAX_PAGE_SIDE);
			FUZZ_CHECK(p->height >= 1 && p->height <= LIGHTMAP_MAX_PAGE_SIDE);
			FUZZ_CHECK(p->index == i);
		}
		lightmap_free_all();
	} catch (const FuzzExit &) {
		lightmap_free_all();
	}
	return 0;
}
