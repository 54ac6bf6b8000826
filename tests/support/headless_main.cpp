#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

#include "tests/support/game_reset.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_support.h"

#if defined(BC_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Whatever order the tests run in, none inherits a pointer into an earlier
// test's freed objects.
class ForgetTestOwnedPointers : public ::testing::EmptyTestEventListener {
	void OnTestEnd(const ::testing::TestInfo &) override { test_forget_test_owned_pointers(); }
};

} // namespace

int main(int argc, char **argv)
{
	// Values already in the environment win, so a developer can watch a test in a real window.
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	setenv("ALSOFT_DRIVERS", "null", 0);
	// The software rasteriser compiles each shader to machine code; kept in
	// the build folder, the compiled shaders serve every game a test starts
	// after the first (compiling them again was a third of a short
	// end-to-end test's processor time) and stay out of the home folder.
	setenv("MESA_SHADER_CACHE_DIR", (std::string(bc_binary_dir) + "/mesa-shader-cache").c_str(), 0);
#if defined(BC_SANITIZED)
	// The software rasteriser's worker threads are still being torn down when
	// the leak check stops the process, which now and then crashes the check
	// itself; rasterising on the calling thread leaves it nothing to trip on.
	setenv("LP_NUM_THREADS", "0", 0);
#endif
	::testing::InitGoogleTest(&argc, argv);
	test_support_install();
	::testing::UnitTest::GetInstance()->listeners().Append(new ForgetTestOwnedPointers);
	const int result = RUN_ALL_TESTS();
#if defined(BC_SANITIZED)
	// The leak check runs here, while the graphics driver's and the sound
	// library's threads are still steady: at exit they are torn down under
	// it, and its tracer now and then crashed on one. What is still reachable
	// now is not a leak, so the check finds what the exit-time one would.
	__lsan_do_leak_check();
#endif
	return result;
}
