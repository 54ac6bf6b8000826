// The level start makes the level's textures resident before its first frame:
// the faces' bitmaps and those of the decals the level already holds.
#include "g_solid/decal.h"
#include "gamesrc/level/level.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/math/matrix.h"
#include "tests/gr/gr_fixture.h"

namespace {

class LevelPageInTest : public GrRecordTest {};

// Fails before the level's page-in took in the decals (their textures were
// made only when first drawn).
TEST_F(LevelPageInTest, TheLevelsDecalsAreMadeResidentWithItsFaces)
{
	start();
	decal_free_list_init();
	const int mark = make_bitmap(16, 16);
	const Vector3 pos{1, 2, 3}, ext{0.5f, 0.5f, 0.2f};
	const Matrix3 orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	ASSERT_NE(decal_add(nullptr, nullptr, nullptr, &pos, &orient, &ext, mark, 255, DECAL_PERMANENT, 1.0f), nullptr);
	GSolid *saved = level_globals.solid;
	level_globals.solid = nullptr;
	const int64_t before = gr_direct3d_texture_bytes();
	level_page_in_textures();
	EXPECT_EQ(gr_direct3d_texture_bytes(), before + 16 * 16 * 2) << "the decal's texture is made";
	level_globals.solid = saved;
	decal_level_free();
}

} // namespace
