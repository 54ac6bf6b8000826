// The demo data's riot shield burst, read from its pack by the real effect
// loader under the name the game's start-up asks for.
#include <gtest/gtest.h>

#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/matrix.h"
#include "tools/demo_fpgun.h"

TEST(DemoShieldBreak, TheBurstLoadsFromThePackAndPlaysOnce)
{
	file_system_init(BC_BINARY_DIR, true);
	file_register_path_type("", ".kpp .tbl", 1);
	KMesh *fx = kmesh_create_effect("RiotShieldBreak.KFX");
	ASSERT_NE(fx, nullptr);
	EXPECT_EQ(kmesh_get_kind(fx), 3);
	EXPECT_EQ(kmesh_get_num_objects(fx), demo_fpgun::SHIELD_BREAK_SHARDS);
	const float seconds = float(demo_fpgun::SHIELD_BREAK_FRAMES) / 15.0f;
	EXPECT_NEAR(kmesh_anim_length_pub(fx, 0), seconds, 1e-4f);
	// Played once it runs out, as the gun's drawing waits for.
	kmesh_play_anim_pub(fx, 0, 1.0f, false);
	for (int i = 0; i < 100 && kmesh_anim_time_left_pub(fx, 0) > 0.0f; i++)
		kmesh_process_pub(fx, 0.05f, 0, &vec_zero, &mat_identity, 0);
	EXPECT_FLOAT_EQ(kmesh_anim_time_left_pub(fx, 0), 0.0f);
	kmesh_free(fx);
	kmesh_shutdown();
	effect_unload_all();
	file_system_shutdown();
}
