#include <gtest/gtest.h>
#include <cstdlib>

#include "tests/support/test_support.h"

int main(int argc, char **argv)
{
	// Values already in the environment win, so a developer can watch a test in a real window.
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	setenv("ALSOFT_DRIVERS", "null", 0);
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
#if defined(BC_SANITIZED)
	// The software rasteriser's worker threads are still being torn down when
	// the leak check stops the process, which now and then crashes the check
	// itself; rasterising on the calling thread leaves it nothing to trip on.
	setenv("LP_NUM_THREADS", "0", 0);
#endif
	::testing::InitGoogleTest(&argc, argv);
	test_support_install();
	return RUN_ALL_TESTS();
}
