/*
 * Gives each test a device with a colour and a depth buffer and one shared pair of vertex and
 * index buffers, already bound. SetUp opens 64 x 64; a test that wants another size or format
 * calls open again, which tears down the first set. Vertices go through the shared buffers to an
 * indexed draw, and read turns the back buffer into words for pixel and near_color. TearDown fails
 * the test if the device gathered GL errors.
 */
#pragma once
// A GL device on a hidden window, with helpers that draw pre-transformed quads
// and read the back buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/plat_device.h"
#include "platform/plat_gl_device.h"

// Order and size must match TEST_FVF: 16 bytes of position, 8 of colours, 16 of texture
// coordinates. The stride 40 is also written out in open and draw_quads.
struct TestVertex {
	float x, y, z, rhw;
	uint32_t diffuse, specular;
	float u0, v0, u1, v1;
};
static_assert(sizeof(TestVertex) == 40, "the batch vertex is 40 bytes");

constexpr uint32_t TEST_FVF = GFX_FVF_XYZRHW | GFX_FVF_DIFFUSE | GFX_FVF_SPECULAR | GFX_FVF_TEX2;

// Nothing is masked, so arguments must be 0 to 255; a red of 256 would spill into alpha.
inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
	return a << 24 | r << 16 | g << 8 | b;
}
// Shift 0 picks blue, 8 green, 16 red, 24 alpha.
inline int chan(uint32_t c, int shift)
{
	return int(c >> shift & 255);
}

class GlDeviceTest : public ::testing::Test {
protected:
	// Enough for 1500 quads, whose 9000 indices fit the index buffer too.
	static constexpr int VB_VERTS = 6000;
	static constexpr int IB_INDICES = 10000;

	void SetUp() override { open(64, 64, GFX_FMT_A8R8G8B8); }

	void TearDown() override
	{
		// dev is null when open failed early. The errors are read through the device, so this
		// comes before close.
		if (dev) {
			EXPECT_EQ(plat_gl_device_take_errors(dev.get()), 0) << "GL reported errors";
		}
		close();
	}

	void open(int w, int h, uint32_t bb_format, int window_w = 0, int window_h = 0)
	{
		close();
		// A window size of 0 means the back buffer's size.
		window = plat_gl_window_create_hidden(window_w ? window_w : w, window_h ? window_h : h);
		ASSERT_NE(window, nullptr);
		std::string error;
		driver = plat_gl_driver_create(window, &error);
		ASSERT_NE(driver, nullptr) << error;
		GfxPresentParams p;
		p.back_buffer_width = uint32_t(w);
		p.back_buffer_height = uint32_t(h);
		p.back_buffer_format = bb_format;
		p.enable_auto_depth_stencil = true;
		p.auto_depth_stencil_format = GFX_FMT_D16;
		p.flags = GFX_PRESENT_FLAG_LOCKABLE_BACKBUFFER;
		ASSERT_EQ(driver->create_device(0, p, &dev), GFX_OK);
		width = w;
		height = h;
		ASSERT_EQ(dev->create_vertex_buffer(VB_VERTS * 40,
						    GFX_USAGE_WRITEONLY | GFX_USAGE_DYNAMIC, TEST_FVF,
						    GFX_POOL_DEFAULT, &vb),
			  GFX_OK);
		ASSERT_EQ(dev->create_index_buffer(IB_INDICES * 2, GFX_USAGE_WRITEONLY | GFX_USAGE_DYNAMIC,
						   GFX_FMT_INDEX16, GFX_POOL_DEFAULT, &ib),
			  GFX_OK);
		dev->set_stream_source(0, vb.get(), 40);
		dev->set_indices(ib.get(), 0);
		dev->set_vertex_format(TEST_FVF);
		// The untextured, unblended, untested starting point of most tests.
		dev->set_render_state(GFX_RS_CULL_MODE, GFX_CULL_NONE);
		dev->set_render_state(GFX_RS_Z_ENABLE, GFX_ZB_FALSE);
		flat();
	}

	void close()
	{
		// Each object goes before the one it was made from: buffers, device, driver, window. With
		// nothing open this does nothing, so open can call it first.
		vb.reset();
		ib.reset();
		dev.reset();
		driver.reset();
		if (window)
			plat_gl_window_destroy(window);
		window = nullptr;
	}

	// Stage 0 passes the vertex colour and alpha; stage 1 off.
	void flat()
	{
		// SELECTARG1 takes the first argument alone, so GFX_TA_CURRENT is only a filler.
		stage(0, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE,
		      GFX_TA_CURRENT);
		dev->set_texture_stage_state(1, GFX_TSS_COLOR_OP, GFX_TOP_DISABLE);
	}

	void stage(int s, uint32_t cop, uint32_t c1, uint32_t c2, uint32_t aop, uint32_t a1, uint32_t a2)
	{
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_COLOR_OP, cop);
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_COLOR_ARG1, c1);
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_COLOR_ARG2, c2);
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_ALPHA_OP, aop);
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_ALPHA_ARG1, a1);
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_ALPHA_ARG2, a2);
	}

	void filter(int s, uint32_t f)
	{
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_MIN_FILTER, f);
		dev->set_texture_stage_state(uint32_t(s), GFX_TSS_MAG_FILTER, f);
	}

	// A quad covering the pixels x..x+w-1, y..y+h-1, written the way the
	// renderer writes its bitmaps (corners half a pixel up and left).
	static void quad_vertices(TestVertex *v, float x, float y, float w, float h, uint32_t color, float z = 0.5f,
				  float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1)
	{
		// Pixel centres lie on whole coordinates: x 0 and w 32 give edges at -0.5 and 31.5,
		// covering pixels 0 to 31. Corners run clockwise from the top left, as the indices in
		// draw_quads expect.
		const float xs[4] = {x - 0.5f, x + w - 0.5f, x + w - 0.5f, x - 0.5f};
		const float ys[4] = {y - 0.5f, y - 0.5f, y + h - 0.5f, y + h - 0.5f};
		const float us[4] = {u0, u1, u1, u0};
		const float vs[4] = {v0, v0, v1, v1};
		for (int i = 0; i < 4; i++)
			v[i] = TestVertex{xs[i], ys[i], z, 1.0f, color, 0xFF000000u, us[i], vs[i], us[i], vs[i]};
	}

	// Draws vertices as quads (4 each, two triangles) in one batch starting at
	// vertex first, locking with the given flag.
	void draw_quads(const std::vector<TestVertex> &verts, uint32_t first = 0, uint32_t lock = GFX_LOCK_DISCARD)
	{
		// first must be a multiple of 4, and first plus the count must stay within VB_VERTS. The
		// default discard drops earlier contents, so adding to a batch needs a no-overwrite lock.
		ASSERT_EQ(verts.size() % 4, 0u);
		void *p = nullptr;
		ASSERT_EQ(vb->lock(first * 40, uint32_t(verts.size() * 40), &p, lock), GFX_OK);
		std::memcpy(p, verts.data(), verts.size() * 40);
		ASSERT_EQ(vb->unlock(), GFX_OK);
		const uint32_t quads = uint32_t(verts.size() / 4);
		std::vector<uint16_t> idx;
		for (uint32_t q = 0; q < quads; q++) {
			// The base vertex is 0, so indices are absolute: first 8 gives 8, 9, 10, 8, 10, 11.
			const uint16_t b = uint16_t(first + q * 4);
			for (uint16_t o : {0, 1, 2, 0, 2, 3})
				idx.push_back(uint16_t(b + o));
		}
		// In bytes, first / 4 quads of 6 two-byte indices make first * 3: for first 8, byte 24,
		// which is index slot 12.
		ASSERT_EQ(ib->lock(first * 3, uint32_t(idx.size() * 2), &p, lock), GFX_OK);
		std::memcpy(p, idx.data(), idx.size() * 2);
		ASSERT_EQ(ib->unlock(), GFX_OK);
		// Indices were written at index slot first * 1.5 (6 per 4 vertices).
		ASSERT_EQ(dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, first, uint32_t(verts.size()), first * 3 / 2,
						      quads * 2),
			  GFX_OK);
	}

	void draw_quad(float x, float y, float w, float h, uint32_t color, float z = 0.5f)
	{
		std::vector<TestVertex> v(4);
		quad_vertices(v.data(), x, y, w, h, color, z);
		draw_quads(v);
	}

	void clear(uint32_t color)
	{
		// Depth clears to 0, the far end for a greater-or-equal depth test.
		ASSERT_EQ(dev->clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER, color, 0.0f, 0), GFX_OK);
	}

	// The back buffer as A8R8G8B8 words, top row first.
	std::vector<uint32_t> read()
	{
		GfxSurface *bb = nullptr;
		EXPECT_EQ(dev->back_buffer(&bb), GFX_OK);
		GfxLockedRect lr{};
		EXPECT_EQ(bb->lock_rect(&lr, nullptr, GFX_LOCK_READONLY), GFX_OK);
		std::vector<uint32_t> px(size_t(width) * size_t(height));
		std::vector<uint8_t> bgra(size_t(width) * 4);
		GfxSurfaceDesc d{};
		bb->desc(&d);
		for (int y = 0; y < height; y++) {
			// Rows are stepped by the pitch, which may exceed the row's own bytes. Blue-first
			// bytes read as 0xAARRGGBB words on a little-endian machine.
			gfx_pixels_to_bgra8(d.format, static_cast<uint8_t *>(lr.bits) + size_t(y) * size_t(lr.pitch),
					    bgra.data(), width);
			std::memcpy(&px[size_t(y) * size_t(width)], bgra.data(), bgra.size());
		}
		bb->unlock_rect();
		return px;
	}

	uint32_t pixel(const std::vector<uint32_t> &px, int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }

	// Fills level 0 only, from rows packed without padding. It uses EXPECT because ASSERT cannot
	// leave a function that returns a value; the result is null when creation fails.
	std::unique_ptr<GfxTexture> make_texture(int w, int h, uint32_t format, const void *texels, uint32_t levels = 1)
	{
		std::unique_ptr<GfxTexture> t;
		EXPECT_EQ(dev->create_texture(uint32_t(w), uint32_t(h), levels, 0, format, GFX_POOL_MANAGED, &t), GFX_OK);
		if (!t)
			return t;
		GfxLockedRect lr{};
		EXPECT_EQ(t->lock_rect(0, &lr, nullptr, 0), GFX_OK);
		const int bpp = gfx_format_bytes(format);
		for (int y = 0; y < h; y++)
			std::memcpy(static_cast<uint8_t *>(lr.bits) + size_t(y) * size_t(lr.pitch),
				    static_cast<const uint8_t *>(texels) + size_t(y * w * bpp), size_t(w * bpp));
		EXPECT_EQ(t->unlock_rect(0), GFX_OK);
		return t;
	}

	SDL_Window *window = nullptr;
	std::unique_ptr<GfxDriver> driver;
	std::unique_ptr<GfxDevice> dev;
	std::unique_ptr<GfxVertexBuffer> vb;
	std::unique_ptr<GfxIndexBuffer> ib;
	int width = 0, height = 0;
};

// Channels of two A8R8G8B8 colours differ by at most tol.
inline ::testing::AssertionResult near_color(uint32_t got, uint32_t want, int tol = 1)
{
	// Compared by channel, since one step of red is 65536 in the whole word.
	for (int s : {0, 8, 16, 24})
		if (std::abs(chan(got, s) - chan(want, s)) > tol) {
			char buf[96];
			std::snprintf(buf, sizeof buf, "got %08x, want %08x (tolerance %d)", got, want, tol);
			return ::testing::AssertionFailure() << buf;
		}
	return ::testing::AssertionSuccess();
}
