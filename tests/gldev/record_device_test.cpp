/*
 * Checks the recording device, which turns calls into lines of text and keeps, for a draw, the
 * indices, vertices and states it would use. Recording sets up a driver and its device; the tests
 * call the device through its interface, then read the log, and set up failures through the
 * driver. The log is reached through the driver, so it can still be read once the device is gone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/plat_record_device.h"

namespace {

struct Recording {
	Recording()
	{
		GfxPresentParams p;
		p.back_buffer_width = 32;
		p.back_buffer_height = 16;
		p.back_buffer_format = GFX_FMT_R5G6B5;
		p.enable_auto_depth_stencil = true;
		p.auto_depth_stencil_format = GFX_FMT_D16;
		EXPECT_EQ(driver.create_device(0, p, &dev), GFX_OK);
		// The tests set failures and the cooperative level through driver.device, so it must be
		// this very device.
		EXPECT_EQ(driver.device, dev.get());
	}
	// Declared before dev so that the device is destroyed first.
	RecordDriver driver;
	std::unique_ptr<GfxDevice> dev;
	RecordLog &log() { return *driver.log; }
};

} // namespace

TEST(RecordDevice, LogsCallsAndKeepsWhatEachDrawWouldDraw)
{
	Recording r;
	std::unique_ptr<GfxVertexBuffer> vb;
	std::unique_ptr<GfxIndexBuffer> ib;
	std::unique_ptr<GfxTexture> tex;
	ASSERT_EQ(r.dev->create_vertex_buffer(240000, GFX_USAGE_WRITEONLY | GFX_USAGE_DYNAMIC, 0x2C4,
					      GFX_POOL_DEFAULT, &vb),
		  GFX_OK);
	ASSERT_EQ(r.dev->create_index_buffer(20000, GFX_USAGE_WRITEONLY | GFX_USAGE_DYNAMIC, GFX_FMT_INDEX16,
					     GFX_POOL_DEFAULT, &ib),
		  GFX_OK);
	ASSERT_EQ(r.dev->create_texture(16, 16, 1, 0, GFX_FMT_A4R4G4B4, GFX_POOL_MANAGED, &tex), GFX_OK);
	// Drops the creation calls but not the numbering: the resources stay vb1, ib2 and tex3.
	r.log().clear();

	r.dev->set_stream_source(0, vb.get(), 40);
	r.dev->set_indices(ib.get(), 0);
	r.dev->set_vertex_format(0x2C4);
	r.dev->set_render_state(GFX_RS_Z_FUNC, GFX_CMP_GREATEREQUAL);
	r.dev->set_texture_stage_state(0, GFX_TSS_COLOR_OP, GFX_TOP_MODULATE);
	r.dev->set_texture(0, tex.get());
	void *p = nullptr;
	// Byte 320 is vertex 8 at stride 40; the 40 floats written below fill vertices 8 to 11.
	ASSERT_EQ(vb->lock(40 * 8, 0, &p, GFX_LOCK_NOOVERWRITE), GFX_OK);
	float *v = static_cast<float *>(p);
	for (int i = 0; i < 40; i++)
		v[i] = float(i);
	vb->unlock();
	ASSERT_EQ(ib->lock(0, 0, &p, GFX_LOCK_DISCARD), GFX_OK);
	const uint16_t idx[6] = {8, 9, 10, 8, 10, 11};
	std::memcpy(p, idx, sizeof idx);
	ib->unlock();
	ASSERT_EQ(r.dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, 8, 4, 0, 2), GFX_OK);

	// The whole list is compared, so an extra, absent or reordered call fails.
	const std::vector<std::string> want = {
		"set_stream_source 0 vb 40",
		"set_indices ib 0",
		"set_vertex_format 0x2c4",
		"set_render_state 23 7",
		"set_texture_stage_state 0 1 4",
		"set_texture 0 tex3",
		"vb1 lock 320 0 0x1000",
		"vb1 unlock",
		"ib2 lock 0 0 0x2000",
		"ib2 unlock",
		"draw_indexed_primitive 4 8 4 0 2",
	};
	EXPECT_EQ(r.log().calls, want);
	ASSERT_EQ(r.log().draws.size(), 1u);
	const RecordedDraw &d = r.log().draws[0];
	EXPECT_EQ(d.indices, std::vector<uint16_t>(idx, idx + 6));
	// Four vertices of 40 bytes, copied from vertex 8 on, while the recorded indices keep their
	// values 8 to 11.
	ASSERT_EQ(d.vertices.size(), 160u);
	float first[2];
	std::memcpy(first, d.vertices.data(), sizeof first);
	EXPECT_EQ(first[0], 0.0f);
	EXPECT_EQ(first[1], 1.0f);
	// A stage records the number from the texture's name, or 0 for none.
	EXPECT_EQ(d.texture[0], 3);
	EXPECT_EQ(d.texture[1], 0);
	EXPECT_EQ(d.render_state[GFX_RS_Z_FUNC], uint32_t(GFX_CMP_GREATEREQUAL));
	EXPECT_EQ(d.stage_state[0][GFX_TSS_COLOR_OP], uint32_t(GFX_TOP_MODULATE));
	EXPECT_EQ(d.stage_state[1][GFX_TSS_COLOR_OP], uint32_t(GFX_TOP_DISABLE)); // a default
	EXPECT_EQ(d.viewport.width, 32u);

	// Drawing while a buffer is locked, or past its end, is refused.
	ASSERT_EQ(vb->lock(0, 0, &p, 0), GFX_OK);
	EXPECT_EQ(r.dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, 8, 4, 0, 2), GFX_ERR_INVALID_CALL);
	vb->unlock();
	// The buffer holds 240000 / 40 = 6000 vertices, and 5998 to 6001 runs past that. A refused
	// draw leaves no record.
	EXPECT_EQ(r.dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, 5998, 4, 0, 2), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(r.log().draws.size(), 1u);

	// A released texture leaves its stage.
	tex.reset();
	EXPECT_EQ(r.log().count("tex3 release"), 1u);
	ASSERT_EQ(r.dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, 8, 4, 0, 2), GFX_OK);
	EXPECT_EQ(r.log().draws.back().texture[0], 0);
}

TEST(RecordDevice, FailuresLostDeviceAndReset)
{
	Recording r;
	// Failures are keyed by call name. The failing call is still logged, and the output pointer
	// stays null.
	r.driver.device->fail["create_texture"] = GFX_ERR_OUT_OF_VIDEO_MEMORY;
	std::unique_ptr<GfxTexture> tex;
	EXPECT_EQ(r.dev->create_texture(16, 16, 1, 0, GFX_FMT_R5G6B5, GFX_POOL_MANAGED, &tex),
		  GFX_ERR_OUT_OF_VIDEO_MEMORY);
	EXPECT_EQ(tex, nullptr);
	EXPECT_EQ(r.log().count("create_texture 16 16 1"), 1u);
	r.driver.device->fail.clear();
	// Formats the driver does not list, and sizes past its limit, are refused.
	r.driver.texture_formats.erase(GFX_FMT_R5G6B5);
	EXPECT_EQ(r.dev->create_texture(16, 16, 1, 0, GFX_FMT_R5G6B5, GFX_POOL_MANAGED, &tex), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(r.driver.check_device_format(0, GFX_FMT_R5G6B5, 0, GFX_RTYPE_TEXTURE, GFX_FMT_R5G6B5),
		  GFX_ERR_NOT_AVAILABLE);
	// This format is still listed, so only the width can be the reason to refuse.
	EXPECT_EQ(r.dev->create_texture(2048, 16, 1, 0, GFX_FMT_A4R4G4B4, GFX_POOL_MANAGED, &tex),
		  GFX_ERR_INVALID_CALL);

	// Here device creation itself must fail, so the failure is set on a driver.
	RecordDriver other;
	other.fail["create_device"] = GFX_ERR_OUT_OF_VIDEO_MEMORY;
	std::unique_ptr<GfxDevice> none;
	GfxPresentParams p;
	p.back_buffer_width = p.back_buffer_height = 8;
	EXPECT_EQ(other.create_device(0, p, &none), GFX_ERR_OUT_OF_VIDEO_MEMORY);

	// Switched on so that reading 0 after the reset shows the state went back to its default.
	r.dev->set_render_state(GFX_RS_FOG_ENABLE, 1);
	r.driver.device->cooperative_level = GFX_ERR_DEVICE_NOT_RESET;
	EXPECT_EQ(r.dev->test_cooperative_level(), GFX_ERR_DEVICE_NOT_RESET);
	p.back_buffer_width = 64;
	p.back_buffer_height = 48;
	ASSERT_EQ(r.dev->reset(p), GFX_OK);
	EXPECT_EQ(r.dev->test_cooperative_level(), GFX_OK);
	// Starts at 1 so that a getter that writes nothing fails the check.
	uint32_t v = 1;
	r.dev->get_render_state(GFX_RS_FOG_ENABLE, &v);
	EXPECT_EQ(v, 0u);
	uint32_t z = 0;
	r.dev->get_render_state(GFX_RS_Z_ENABLE, &z);
	EXPECT_EQ(z, uint32_t(GFX_ZB_FALSE)); // no depth buffer asked for this time
}

TEST(RecordDevice, ClearFillsTheBackBufferAndResourcesOutliveTheDevice)
{
	Recording r;
	// Right and bottom are exclusive, so row 1 is filled at columns 2 and 3 only. Full red in five
	// bits is 31, and 31 << 11 is 0xF800.
	const GfxRect rect = {2, 1, 4, 3};
	ASSERT_EQ(r.dev->clear(1, &rect, GFX_CLEAR_TARGET, 0xFFFF0000u, 0.0f, 0), GFX_OK);
	EXPECT_EQ(r.log().calls.back(), "clear 1 [2 1 4 3] 0x1 0xffff0000 0 0");
	GfxSurface *bb = nullptr;
	ASSERT_EQ(r.dev->back_buffer(&bb), GFX_OK);
	GfxLockedRect lr{};
	ASSERT_EQ(bb->lock_rect(&lr, nullptr, GFX_LOCK_READONLY), GFX_OK);
	// The pitch counts bytes, so it is added before the cast to 16-bit pixels.
	const uint16_t *row1 = reinterpret_cast<const uint16_t *>(static_cast<uint8_t *>(lr.bits) + lr.pitch);
	EXPECT_EQ(row1[1], 0);
	EXPECT_EQ(row1[2], 0xF800);
	EXPECT_EQ(row1[3], 0xF800);
	EXPECT_EQ(row1[4], 0);
	bb->unlock_rect();

	std::unique_ptr<GfxSurface> image;
	std::unique_ptr<GfxTexture> tex;
	ASSERT_EQ(r.dev->create_image_surface(8, 8, GFX_FMT_R5G6B5, &image), GFX_OK);
	// Zero levels asks for the full chain: 8, 4, 2 and 1 make four.
	ASSERT_EQ(r.dev->create_texture(8, 8, 0, 0, GFX_FMT_R5G6B5, GFX_POOL_MANAGED, &tex), GFX_OK);
	EXPECT_EQ(tex->level_count(), 4u);
	GfxSurface *level = nullptr;
	ASSERT_EQ(tex->surface_level(0, &level), GFX_OK);
	ASSERT_EQ(r.dev->copy_rects(image.get(), nullptr, 0, level, nullptr), GFX_OK);
	EXPECT_EQ(r.log().count("surf"), 2u); // the source's lock and unlock
	r.dev.reset();
	// Still usable, no longer logged.
	const size_t n = r.log().calls.size();
	ASSERT_EQ(tex->lock_rect(1, &lr, nullptr, 0), GFX_OK);
	tex->unlock_rect(1);
	tex.reset();
	image.reset();
	EXPECT_EQ(r.log().calls.size(), n);
}
