/*
 * Pins how GrMode packs six fields into one word and how Color packs four channels, along with
 * their setters and comparisons.
 */
#include <gtest/gtest.h>

#include "ksdk/gr/grmode.h"

namespace {

TEST(GrMode, WordLayout)
{
	// Fields sit five bits apart, the first lowest: 3 + (2 << 5) + (3 << 10) + (3 << 15) = 101443.
	EXPECT_EQ(GrMode::make(3, 2, 3, 3, 0, 0).word, 101443u);
	EXPECT_EQ(GrMode::make(0, 0, 0, 3, 0, 0).word, 98304u);
	EXPECT_EQ(GrMode::make(0, 0, 0, 0, 0, 0).word, 0u);

	GrMode m = GrMode::make(11, 4, 3, 7, 5, 3);
	EXPECT_EQ(m.texture_source(), 11);
	EXPECT_EQ(m.color_source(), 4);
	EXPECT_EQ(m.alpha_source(), 3);
	EXPECT_EQ(m.alpha_blend(), 7);
	EXPECT_EQ(m.zbuffer_type(), 5);
	EXPECT_EQ(m.fog_type(), 3);
	EXPECT_EQ(m.word >> 30, 0u);
	EXPECT_TRUE(m.needs_two_textures());
	EXPECT_FALSE(gr_mode_text.needs_two_textures());

	GrMode four = GrMode::make(4, 2, 3, 3, 4, 0);
	// The other five fields must survive the change for the words to match.
	four.set_texture_source(5);
	EXPECT_TRUE(four.equals(gr_mode_lightmapped));
	EXPECT_TRUE(gr_mode_flat_blend == gr_mode_face_see_through);
	EXPECT_EQ(GrMode(101443).word, gr_mode_text.word);
}

TEST(Color, BytesAndDeviceForm)
{
	Color c(1, 2, 3, 4);
	// Alpha, the last argument, lands in the top byte.
	EXPECT_EQ(c.argb(), 0x04010203u);
	c.set(255, 0, 0, 128);
	EXPECT_TRUE(c == Color(255, 0, 0, 128));
	EXPECT_FALSE(c == Color(255, 0, 0, 127));
}

} // namespace
