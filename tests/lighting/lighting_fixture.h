#pragma once
// Lighting tests: lights started at a fresh level, and on request the graphics
// on the recording device (whose texture locks reach memory), so that lightmap
// pages and warp textures can be written and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "g_solid/light.h"
#include "g_solid/lightmap.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_record_device.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

class LightingTest : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override
	{
		light_enable();
		light_set_dynamic_lights(1);
		light_init();
		light_set_ambient(1.0f, 1.0f, 1.0f);
		lightmap_set_options(false, true);
	}

	void TearDown() override
	{
		gsolid_free_level_textures();
		light_clear_gathered();
		light_init();
		if (gr_d3d.device)
			gr_close();
		gr_screen.mode = 0;
		gr_view_reset();
		cmdline_cleanup();
		plat_run_exit_handlers();
	}

	// Files, bitmaps and the graphics on the recording device; modulate2x
	// says whether the device draws lightmaps at double strength.
	void start_device(bool modulate2x = true)
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		bm_init();
		gr_direct3d_use_driver(std::make_unique<RecordDriver>());
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		gr_d3d.multitexture = 1;
		gr_d3d.modulate2x = modulate2x ? 1 : 0;
	}

	// The 1-5-5-5 texel of a page's bitmap (0 when it cannot be locked).
	static uint16_t texel(const Lightmap *page, int x, int y)
	{
		GrLock lock{};
		if (!gr_lock(page->bitmap, 0, &lock, 0))
			return 0;
		const uint8_t *row = static_cast<const uint8_t *>(lock.data) + size_t(y) * size_t(lock.pitch);
		uint16_t t = 0;
		if (lock.format == BM_FORMAT_1555)
			t = reinterpret_cast<const uint16_t *>(row)[x];
		else if (lock.format == BM_FORMAT_8888)
			t = uint16_t(0x8000 | (row[x * 4 + 2] >> 3) << 10 | (row[x * 4 + 1] >> 3) << 5 | row[x * 4] >> 3);
		gr_unlock(&lock);
		return t;
	}
	// The five-bit channels of a texel.
	static std::vector<int> channels(uint16_t t) { return {t >> 10 & 31, t >> 5 & 31, t & 31}; }

	// Writes a page's bitmap as a PNG for a person to look at.
	static void save_page_png(const Lightmap *page, const std::string &name)
	{
		std::vector<uint8_t> rgb(size_t(page->width) * size_t(page->height) * 3);
		for (int y = 0; y < page->height; y++)
			for (int x = 0; x < page->width; x++) {
				const std::vector<int> c = channels(texel(page, x, y));
				for (int k = 0; k < 3; k++)
					rgb[(size_t(y) * size_t(page->width) + size_t(x)) * 3 + size_t(k)] = uint8_t(c[size_t(k)] << 3);
			}
		EXPECT_TRUE(png_write_rgb(test_output_path(name), page->width, page->height, rgb.data()));
	}
};
