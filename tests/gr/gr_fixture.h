#pragma once
// The graphics front end started on a recording device: every device call the
// back end makes is in the log, every draw keeps its vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_record_device.h"
#include "platform/plat_settings.h"
#include "tests/support/test_support.h"

class GrRecordTest : public ::testing::Test {
protected:
	TempDir dir;
	RecordDriver *driver = nullptr;

	// gr_init on a recording driver that setup may change first.
	void start(int w = 640, int h = 480, int bits = 32, int window_mode = GR_WINDOW_AS_IS,
		   const std::function<void(RecordDriver &)> &setup = {}, int adapter = -1, int backbuffer_format = -1)
	{
		// The device report goes to the game folder: a temp one.
		if (!file_system_initialized())
			file_system_init(dir.path().c_str(), false);
		auto d = std::make_unique<RecordDriver>();
		driver = d.get();
		if (setup)
			setup(*d);
		gr_direct3d_use_driver(std::move(d));
		gr_init(w, h, bits, GR_API_DIRECT3D, window_mode, nullptr, adapter, backbuffer_format);
	}

	void TearDown() override
	{
		if (gr_d3d.device)
			gr_close();
		gr_screen.mode = 0;
		gr_view_reset();
		gr_view_screen = GrViewScreen();
		cmdline_cleanup();
		plat_run_exit_handlers();
		// A test that pointed the settings at its folder (its vsync, its
		// animation speed) leaves them to no later test.
		plat_settings_open(parked_settings_path());
	}

	RecordLog &log() { return *driver->log; }
	RecordDevice *dev() { return driver->device; }

	// Lines of device state the log holds since it was last cleared.
	size_t state_calls() const
	{
		return driver->log->count("set_render_state") + driver->log->count("set_texture_stage_state") +
		       driver->log->count("set_texture ");
	}

	static std::vector<BatchVertex> vertices(const RecordedDraw &d)
	{
		std::vector<BatchVertex> v(d.vertices.size() / sizeof(BatchVertex));
		std::memcpy(v.data(), d.vertices.data(), v.size() * sizeof(BatchVertex));
		return v;
	}

	// Draws what is queued and gives the vertices of the last draw.
	std::vector<BatchVertex> flushed()
	{
		gr_direct3d_flush();
		EXPECT_FALSE(log().draws.empty());
		return log().draws.empty() ? std::vector<BatchVertex>{} : vertices(log().draws.back());
	}

	// A bitmap made in memory whose 16-bit texels are set through its lock.
	static int make_bitmap(int w, int h, int format = 7)
	{
		const int handle = bm_create(format, w, h);
		EXPECT_GE(handle, 0);
		return handle;
	}
};
