// The bitmaps entity drawing needs are loaded with the entity classes, so the
// first turret or power-up drawn in a level doesn't read a file mid-frame.
#include <gtest/gtest.h>

#include <string>

#include "gamesrc/entity/entity.h"
#include "ksdk/bmpman/bmpman.h"
#include "tests/bmpman/image_fixture.h"

namespace {

imagefix::Bytes small_tga()
{
	imagefix::Tga t;
	t.width = t.height = 4;
	t.data.assign(4 * 4 * 3, 0x80);
	return imagefix::tga(t);
}

class EntityBitmapsTest : public ImageFilesTest {};

TEST_F(EntityBitmapsTest, StartUpLoadsTheEyeLightsOverlaysAndGlowGradient)
{
	const struct {
		EntityRenderBitmap which;
		const char *file;
	} cases[] = {
		{EntityRenderBitmap::RedEyeLight, "Light_lilredflare01.tga"},
		{EntityRenderBitmap::GreenEyeLight, "Light_lilgreenflare01.tga"},
		{EntityRenderBitmap::DamageOverlay, "powerup-damage.kbm"},
		{EntityRenderBitmap::InvulnerableOverlay, "powerup-invuln.kbm"},
		{EntityRenderBitmap::GlowGradient, "glograd.tga"},
	};
	for (const auto &c : cases)
		if (std::string(c.file).ends_with(".tga"))
			put(c.file, small_tga());
	imagefix::Kbm k;
	k.width = k.height = 2;
	k.pixels.assign(2 * 2 * 2, 0xFF);
	put("powerup-damage.kbm", imagefix::kbm(k));
	put("powerup-invuln.kbm", imagefix::kbm(k));
	mount();
	bm_init();
	entity_render_load_bitmaps();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		const int h = entity_render_bitmap(c.which);
		ASSERT_GE(h, 0);
		EXPECT_STREQ(bm_get_filename(h), c.file);
	}
}

} // namespace
