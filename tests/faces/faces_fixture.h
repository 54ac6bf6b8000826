#pragma once
// The level face renderers on the recording device: a 640 x 480 screen, the
// glow gradient and the plain grey written as files in the game folder so
// that the device set-up loads them, bitmaps made in memory whose textures
// are known by their device numbers, and a view at the origin along +z.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/light.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_faces.h"
#include "ksdk/gr/directx/gr_direct3d_facelist.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/ui/ui.h"
#include "platform/plat_exit.h"
#include "platform/plat_record_device.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_support.h"

class FacesTest : public ::testing::Test {
protected:
	TempDir dir;
	RecordDriver *driver = nullptr;
	std::map<int, int> tex_ids; // bitmap handle -> device texture number

	void SetUp() override
	{
		// A white-to-clear round glow and a plain grey, as the device set-up loads them.
		std::vector<uint8_t> glow(16 * 16 * 4), grey(16 * 16 * 3, 128);
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++) {
				const float dx = (float(x) - 7.5f) / 8.0f, dy = (float(y) - 7.5f) / 8.0f;
				const float a = 1.0f - std::sqrt(dx * dx + dy * dy);
				uint8_t *p = &glow[size_t(y * 16 + x) * 4];
				p[0] = p[1] = p[2] = 255;
				p[3] = uint8_t(a > 0.0f ? a * 255.0f : 0.0f);
			}
		put_tga("glograd.tga", glow.data(), 16, 16, 32);
		put_tga("gray16x16.tga", grey.data(), 16, 16, 24);
		// The flat pass's stand-in for faces without a texture.
		put_tga("blahblah.tga", std::vector<uint8_t>(4 * 4 * 3, 90).data(), 4, 4, 24);
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tga", 0);
		render_room_cache_init(4 << 20);
		decals_enabled = 1;
		gr_d3d_room_faces = GrD3dRoomFaces();
		// Counted from this test's draws only (suites without this fixture
		// draw faces too).
		render_faces_drawn = 0;
	}

	void TearDown() override
	{
		render_flush_room_cache();
		light_clear_gathered();
		decal_live = DecalLiveList();
		render_debug_flags = RenderDebugFlags();
		render_faces_drawn = 0;
		if (gr_d3d.device)
			gr_close();
		gr_screen.mode = 0;
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		cmdline_cleanup();
		plat_run_exit_handlers();
	}

	void put_tga(const std::string &name, const void *pixels, int w, int h, int depth)
	{
		std::vector<uint8_t> bytes;
		ASSERT_EQ(tga_encode(bytes, pixels, w, h, depth, false), 0);
		dir.write(name, std::string(bytes.begin(), bytes.end()));
	}

	// The graphics on a recording device; multitexture 0 asks for the two-pass split.
	void start(int multitexture = 1, int w = 640, int h = 480)
	{
		auto d = std::make_unique<RecordDriver>();
		driver = d.get();
		gr_direct3d_use_driver(std::move(d));
		gr_init(w, h, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		ASSERT_NE(gr_d3d.device, nullptr);
		gr_d3d.multitexture = uint8_t(multitexture);
		ASSERT_GE(gr_d3d.glow_bitmap, 0);
		ASSERT_GE(gr_d3d.gray_bitmap, 0);
		tex_ids[gr_d3d.glow_bitmap] = page_in(gr_d3d.glow_bitmap);
		tex_ids[gr_d3d.gray_bitmap] = page_in(gr_d3d.gray_bitmap);
		view();
	}

	// A view at eye looking along +z (fov 90).
	static void view(const Vector3 &eye = Vector3{0.0f, 0.0f, 0.0f})
	{
		gr_set_far_clip(0.0f);
		gr_setup_3d(eye, mat_identity, 90.0f, 1, 1);
	}

	RecordLog &log() { return *driver->log; }

	// The device's switch and the view's copy of it.
	static void software_clipping(bool on)
	{
		gr_d3d.software_clipping = on ? 1 : 0;
		gr_view_screen.software_clipping = on ? 1 : 0;
	}

	// A bitmap made in memory and its texture made now: the device number.
	int bitmap(int w = 8, int h = 8)
	{
		const int handle = bm_create(7, w, h);
		EXPECT_GE(handle, 0);
		tex_ids[handle] = page_in(handle);
		return handle;
	}

	int page_in(int handle)
	{
		const size_t before = log().calls.size();
		gr_page_in_bitmap(handle);
		for (size_t i = log().calls.size(); i-- > before;) {
			const std::string &line = log().calls[i];
			const size_t at = line.find("-> tex");
			if (line.rfind("create_texture", 0) == 0 && at != std::string::npos)
				return std::stoi(line.substr(at + 6));
		}
		ADD_FAILURE() << "no texture made for bitmap " << handle;
		return -1;
	}

	int tex(int handle) { return tex_ids.count(handle) ? tex_ids[handle] : -1; }

	static std::vector<BatchVertex> vertices(const RecordedDraw &d)
	{
		std::vector<BatchVertex> v(d.vertices.size() / sizeof(BatchVertex));
		std::memcpy(v.data(), d.vertices.data(), v.size() * sizeof(BatchVertex));
		return v;
	}
	// The vertices a draw's indices name, in index order.
	static std::vector<BatchVertex> indexed(const RecordedDraw &d)
	{
		const std::vector<BatchVertex> v = vertices(d);
		std::vector<BatchVertex> out;
		for (uint16_t i : d.indices)
			out.push_back(v[i - d.min_index]);
		return out;
	}

	// The draws since the log was cleared.
	std::vector<RecordedDraw> &draws() { return log().draws; }
};

// A light for the gathered list.
inline Light make_light(const Vector3 &pos, float radius, float r, float g, float b)
{
	Light l;
	l.type = LIGHT_POINT;
	l.dynamic = 1;
	l.pos = pos;
	l.radius = radius;
	l.radius_sq = radius * radius;
	l.r = r;
	l.g = g;
	l.b = b;
	return l;
}

inline void gather(std::initializer_list<Light *> lights)
{
	light_clear_gathered();
	for (Light *l : lights)
		gathered_lights.lights[gathered_lights.count++] = l;
	gathered_lights.valid = true;
}
