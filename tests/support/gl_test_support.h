#pragma once
// Shared end of the tests that draw on the OpenGL device.
#include <gtest/gtest.h>

#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_window.h"

// Closes the graphics a test started (GL must have reported no errors), the
// test's window, and runs the exit handlers the test's start-up registered.
inline void gl_test_end(OsWindow *window)
{
	if (gr_d3d.device) {
		EXPECT_EQ(plat_gl_device_take_errors(gr_d3d.device.get()), 0) << "GL reported errors";
		gr_close();
	}
	gr_screen.mode = 0;
	if (window)
		plat_window_destroy(window);
	plat_run_exit_handlers();
}
