/*
 * Runs the gr_ drawing calls against a recording driver and checks what reaches the device.
 * start() opens the screen, and the function passed to it can change the driver's caps before they
 * are used. The driver logs device calls as text lines and draws with their vertices and states.
 * Queued shapes show up in the log after a flush, which gr_flip, gr_clear or a colour change can
 * also cause. A test therefore sets up, clears the log, acts, flushes and then compares. The
 * screen, gamma and device records are globals that outlive one start, so tests that open several
 * screens close each before the next.
 */
#include <cmath>

#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/registry.h"
#include "platform/plat_settings.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The mode word last sent is remembered, and a word equal to it sends nothing, whether it comes
// through set_mode or apply. The comparison is by value, so two constants with the same word count
// as one mode.
TEST_F(GrRecordTest, RepeatedModeWordSendsNoState)
{
	start();
	gr_direct3d_set_mode(gr_mode_glow_wrap);
	// Proves that state_calls() sees the states of a first mode change; without this the zeros
	// expected below could come from a counter that counts nothing.
	EXPECT_GT(state_calls(), 0u);
	log().clear();
	gr_direct3d_set_mode(gr_mode_glow_wrap);
	gr_direct3d_apply(gr_mode_glow_wrap, -1, -1);
	EXPECT_EQ(state_calls(), 0u);

	// Two names of one word cost nothing either.
	gr_direct3d_set_mode(gr_mode_flat_blend);
	log().clear();
	gr_direct3d_set_mode(gr_mode_face_see_through);
	EXPECT_EQ(state_calls(), 0u);
}

// The texture source of a mode can be changed on its way to the device: source 4 is sent as source
// 5 when the device has modulate2x. The remembered word is the changed one.
TEST_F(GrRecordTest, DoubledLightmapReplacesPlainOneWhenTheDeviceOffersIt)
{
	start();
	ASSERT_TRUE(gr_d3d.modulate2x);
	log().clear();
	gr_direct3d_set_mode(GrMode::make(4, 2, 3, 3, 4, 0));
	EXPECT_EQ(log().count("set_texture_stage_state 1 1 5"), 1u) << "stage 1 MODULATE2X";
	EXPECT_EQ(gr_d3d_render.last_mode.texture_source(), 5);
	log().clear();
	// Sends nothing because its word equals what source 4 was turned into. Had the requested word
	// been remembered instead, the two would differ and the states would go out again.
	gr_direct3d_set_mode(gr_mode_lightmapped);
	EXPECT_EQ(state_calls(), 0u);
}

// Checks how the fields of a mode word turn into device states. The cases share one device and run
// in table order, so a case starts from the states the previous one left; moving or adding a case
// changes that starting point.
TEST_F(GrRecordTest, ModeWordBecomesTheStatesOfEachField)
{
	start();
	struct Case {
		GrMode mode;
		std::vector<std::string> want;
	};
	// The arguments of GrMode::make are, in order, texture source, colour source, alpha source,
	// blend, depth and fog. A wanted line reads stage, state, value for a texture stage state, and
	// state, value for a render state.
	const Case cases[] = {
		// Text: clamped point sampling, texture times vertex colour and alpha, blended, no depth.
		{gr_mode_text,
		 {"set_texture_stage_state 0 17 1", "set_texture_stage_state 0 1 4", "set_texture_stage_state 0 4 4",
		  "set_texture_stage_state 0 13 3", "set_render_state 27 1", "set_render_state 19 5",
		  "set_render_state 20 6", "set_render_state 7 0", "set_render_state 14 0"}},
		// Untextured: both stages emptied, the diffuse colour selected.
		{gr_mode_flat,
		 {"set_texture 0 none", "set_texture 1 none", "set_texture_stage_state 0 2 0",
		  "set_texture_stage_state 1 1 1", "set_render_state 27 0"}},
		// Depth test and write: GREATEREQUAL against a buffer cleared to 0.
		{gr_mode_mesh, {"set_render_state 7 1", "set_render_state 14 1", "set_render_state 23 7"}},
		// Alpha-tested depth write.
		{GrMode::make(1, 2, 3, 3, 5, 0),
		 {"set_render_state 15 1", "set_render_state 24 16", "set_render_state 25 7"}},
		// Detail texture: ADDSIGNED on a wrapped, mipmapped stage 1.
		{GrMode::make(10, 2, 3, 3, 4, 0),
		 {"set_texture_stage_state 1 1 8", "set_texture_stage_state 1 18 2", "set_texture_stage_state 1 13 1",
		  "set_texture_stage_state 1 11 1"}},
		// Inverse-destination blend and the doubled multiply.
		{GrMode::make(0, 0, 0, 6, 0, 0), {"set_render_state 19 10", "set_render_state 20 1"}},
		{GrMode::make(0, 0, 0, 7, 0, 0), {"set_render_state 19 9", "set_render_state 20 3"}},
	};
	for (const Case &c : cases) {
		log().clear();
		gr_direct3d_set_mode(c.mode);
		// Exactly one match is wanted: zero means the state was left out, two that it was sent
		// twice for one mode change. States sent beyond the wanted ones are not an error here.
		for (const std::string &line : c.want)
			EXPECT_EQ(log().count(line), 1u) << "mode " << c.mode.word << ": " << line;
	}
}

// Blend 5 needs the destination colour as source factor. When the caps lack it, none of the three
// blend states is sent, so the device keeps blending as the mode before it did.
TEST_F(GrRecordTest, MultiplyBlendWithoutTheCapKeepsThePreviousBlend)
{
	start(640, 480, 32, GR_WINDOW_AS_IS,
	      [](RecordDriver &d) { d.caps.src_blend_caps &= ~gfx_blend_cap(GFX_BLEND_DESTCOLOR); });
	// Gives the device a known earlier blend, so that the next mode differs from the remembered
	// word and really goes through the state code.
	gr_direct3d_set_mode(GrMode::make(0, 0, 0, 1, 0, 0));
	log().clear();
	gr_direct3d_set_mode(GrMode::make(0, 0, 0, 5, 0, 0));
	EXPECT_EQ(log().count("set_render_state 27"), 0u);
	EXPECT_EQ(log().count("set_render_state 19"), 0u);
	EXPECT_EQ(log().count("set_render_state 20"), 0u);
}

// A clear is limited to the clip rectangle, given as left, top, right, bottom with the last two
// exclusive: x 10 and width 100 give 10 to 110, y 20 and height 50 give 20 to 70. The colour's
// alpha is not used: colour (1, 2, 3, 4) is cleared as 0xff010203.
TEST_F(GrRecordTest, ClearsCoverTheClipRectangle)
{
	start();
	gr_set_clip(10, 20, 100, 50);
	gr_set_color(1, 2, 3, 4);
	log().clear();
	gr_clear();
	EXPECT_EQ(log().count("clear 1 [10 20 110 70] 0x1 0xff010203 0 0"), 1u) << ::testing::PrintToString(log().calls);
	log().clear();
	// The depth buffer is cleared to 0, the farthest value under the GREATEREQUAL depth test. Any
	// other clear value would hide geometry that should be drawn.
	gr_zbuffer_clear(1);
	EXPECT_EQ(log().count("clear 1 [10 20 110 70] 0x2 0x00000000 0 0"), 1u);
	log().clear();
	// Two ways to get no clear at all: an argument of 0, and a screen without a depth buffer even
	// when the argument asks for it.
	gr_zbuffer_clear(0);
	gr_screen.zbuffer_kind = GR_ZBUFFER_NONE;
	gr_zbuffer_clear(1);
	EXPECT_EQ(log().count("clear"), 0u);
}

// gr_rect only queues its vertices, while a clear goes straight to the device. gr_clear must
// therefore flush the queue first, or the older rectangle would be drawn after the clear and stay
// visible.
TEST_F(GrRecordTest, ClearComesAfterWhatWasQueuedBeforeIt)
{
	start();
	gr_set_color(255, 0, 0, 255);
	log().clear();
	gr_rect(0, 0, 10, 10, gr_mode_flat);
	gr_clear();
	const auto draw = std::find_if(log().calls.begin(), log().calls.end(),
				       [](const std::string &s) { return s.rfind("draw_indexed_primitive", 0) == 0; });
	const auto clear = std::find_if(log().calls.begin(), log().calls.end(),
					[](const std::string &s) { return s.rfind("clear 1 [0 0 640 480] 0x1", 0) == 0; });
	// Both calls must be found before their positions are compared, since an end iterator would
	// also give a position and could make the order look right.
	ASSERT_NE(draw, log().calls.end());
	ASSERT_NE(clear, log().calls.end());
	EXPECT_LT(draw - log().calls.begin(), clear - log().calls.begin());
}

// Drawing coordinates are relative to the clip origin, even when that origin lies off the screen.
// With x = -10 the first visible column is 10 and the last is 99, so the width is 99 - 10 + 1 =
// 90, and the viewport starts at screen column 0 with that width. gr_view_screen must carry the
// same values.
TEST_F(GrRecordTest, ClipRectangleAndViewport)
{
	start();
	gr_set_clip(-10, 0, 100, 100);
	EXPECT_EQ(gr_screen.offset_x, -10);
	EXPECT_EQ(gr_screen.clip_left, 10);
	EXPECT_EQ(gr_screen.clip_right, 99);
	EXPECT_EQ(gr_clip_width(), 90);
	EXPECT_EQ(log().matching("set_viewport").back(), "set_viewport 0 0 90 100 0 1");
	EXPECT_EQ(gr_view_screen.clip_x, -10);
	EXPECT_EQ(gr_view_screen.clip_w, 90);
	EXPECT_EQ(gr_view_screen.clip_h, 100);
	// A clip reaching past the right and bottom edges is cut to the screen: 640 - 600 = 40 columns
	// and 480 - 400 = 80 rows.
	gr_set_clip(600, 400, 100, 100);
	EXPECT_EQ(gr_clip_width(), 40);
	EXPECT_EQ(gr_clip_height(), 80);
	gr_reset_clip();
	int x, y, w, h;
	gr_get_clip(&x, &y, &w, &h);
	EXPECT_EQ(x, 0);
	EXPECT_EQ(w, 640);
	EXPECT_EQ(h, 480);
}

// A new colour flushes what is queued, and setting the colour already in force does not. The draw
// count is taken while the first bitmap is still queued, so it rises by one at the change to
// white; the second bitmap then stays queued.
TEST_F(GrRecordTest, SameColourTwiceFlushesOnce)
{
	start();
	const int b = make_bitmap(16, 16);
	gr_set_color(10, 10, 10, 255);
	gr_bitmap(b, 0, 0, gr_mode_bitmap);
	const size_t draws = log().draws.size();
	gr_set_color(255, 255, 255, 255);
	EXPECT_EQ(log().draws.size(), draws + 1);
	gr_bitmap(b, 0, 0, gr_mode_bitmap);
	gr_set_color(255, 255, 255, 255);
	EXPECT_EQ(log().draws.size(), draws + 1);
}

// Quads with the same mode and texture collect in one batch. 500 bitmaps at two triangles each
// make 1000 primitives, and their 2000 vertices fit the 6000 of the buffer.
TEST_F(GrRecordTest, BitmapsOfOneModeAndTextureShareOneDraw)
{
	start();
	const int b = make_bitmap(16, 16);
	gr_bitmap(b, 0, 0, gr_mode_interface);
	// Sends the mode and texture ahead of the measured part, so that any state call counted later
	// comes from the batch itself.
	gr_direct3d_flush();
	log().clear();
	// The offsets reach at most 499 across and 399 down, so a 16 x 16 bitmap is never cut or
	// dropped by the screen edge, which would upset the primitive count.
	for (int i = 0; i < 500; i++)
		gr_bitmap(b, i % 600, i % 400, gr_mode_interface);
	gr_flip();
	ASSERT_EQ(log().draws.size(), 1u);
	EXPECT_EQ(log().draws[0].primitive_count, 1000u);
	EXPECT_EQ(state_calls(), 0u);
}

// The vertex buffer holds 6000 vertices of 40 bytes, 240000 bytes in all. When a quad no longer
// fits, the batch is drawn and the whole buffer is locked again from offset 0 with the discard
// flag, so that draws still using the old contents are not disturbed.
TEST_F(GrRecordTest, FullBatchBufferWrapsWithADiscard)
{
	start();
	const int b = make_bitmap(16, 16);
	gr_bitmap(b, 0, 0, gr_mode_interface);
	gr_direct3d_flush();
	log().clear();
	// 1500 quads fill the 6000 vertices; the next one starts over at 0.
	for (int i = 0; i < 1600; i++)
		gr_bitmap(b, 0, 0, gr_mode_interface);
	gr_direct3d_flush();
	ASSERT_GE(log().draws.size(), 2u);
	const std::vector<std::string> locks = log().matching("vb");
	EXPECT_NE(std::find(locks.begin(), locks.end(), "vb1 lock 0 240000 0x2000"), locks.end())
		<< ::testing::PrintToString(locks);
	// A draw that crossed the wrap would reach past the last vertex, so each one must end within
	// the 6000.
	for (const RecordedDraw &d : log().draws)
		EXPECT_LE(d.min_index + d.num_vertices, 6000u);
}

// A quad's vertices run top left, top right, bottom right, bottom left. At its own size a bitmap
// uses the full 0 to 1 range, and its corners move by -0.5 so that texels fall on pixel centres: 0
// to 256 becomes -0.5 to 255.5.
TEST_F(GrRecordTest, BitmapTextureCoordinatesAndHalfTexelInsets)
{
	start();
	const int b = make_bitmap(256, 256);
	gr_bitmap_ex(b, 0, 0, 256, 256, 0, 0, 256, 256, false, false, gr_mode_bitmap);
	auto v = flushed();
	ASSERT_EQ(v.size(), 4u);
	EXPECT_EQ(v[0].u0, 0.0f);
	EXPECT_EQ(v[0].v0, 0.0f);
	EXPECT_EQ(v[2].u0, 1.0f);
	EXPECT_EQ(v[2].v0, 1.0f);
	EXPECT_EQ(v[0].x, -0.5f);
	EXPECT_EQ(v[2].x, 255.5f);
	EXPECT_EQ(v[0].z, 0.99f);
	EXPECT_EQ(v[0].specular, 0xFF000000u);

	// Drawn at twice its size, the bitmap is filtered, so its coordinates are pulled in by half a
	// texel, 0.5 / 256, at each edge. Without that, samples at the border would mix in texels from
	// beyond the source rectangle.
	gr_bitmap_ex(b, 0, 0, 512, 512, 0, 0, 256, 256, false, false, gr_mode_bitmap);
	v = flushed();
	EXPECT_FLOAT_EQ(v[0].u0, 0.5f / 256);
	EXPECT_FLOAT_EQ(v[2].u0, 1.0f - 0.5f / 256);
	EXPECT_FLOAT_EQ(v[2].v0, 1.0f - 0.5f / 256);

	// Mirrored: the left vertices take the source's right edge, still half a
	// texel inside it.
	gr_bitmap_ex(b, 0, 0, 512, 512, 0, 0, 256, 256, true, false, gr_mode_bitmap);
	v = flushed();
	EXPECT_FLOAT_EQ(v[0].u0, 1.0f - 0.5f / 256);
	EXPECT_FLOAT_EQ(v[1].u0, 0.5f / 256);
	EXPECT_FLOAT_EQ(v[0].v0, 0.5f / 256);
	gr_bitmap_ex(b, 0, 0, 512, 512, 0, 0, 256, 256, false, true, gr_mode_bitmap);
	v = flushed();
	EXPECT_FLOAT_EQ(v[0].v0, 1.0f - 0.5f / 256);
	EXPECT_FLOAT_EQ(v[3].v0, 0.5f / 256);
}

// The inset is measured in texels of the texture, not of the bitmap. The bitmap covers 4 / 16 =
// 0.25 of the texture, so the right edge is 0.25 - 0.5 / 16; using the bitmap's own width would
// give an inset four times too large.
TEST_F(GrRecordTest, SmallBitmapInsetIsHalfATexelOfItsTexture)
{
	start();
	// A 4 x 4 bitmap lives in the corner of a 16 x 16 texture (scale 0.25).
	const int b = make_bitmap(4, 4);
	gr_bitmap_ex(b, 0, 0, 16, 16, 0, 0, 4, 4, false, false, gr_mode_bitmap);
	auto v = flushed();
	EXPECT_FLOAT_EQ(v[0].u0, 0.5f / 16);
	EXPECT_FLOAT_EQ(v[2].u0, 0.25f - 0.5f / 16);
	// At its own size there is no inset, just the half-pixel shift: the left edge is 3 - 0.5 = 2.5
	// and the bottom edge 5 + 4 - 0.5 = 8.5.
	gr_bitmap(b, 3, 5, gr_mode_bitmap);
	v = flushed();
	EXPECT_FLOAT_EQ(v[0].u0, 0.0f);
	EXPECT_FLOAT_EQ(v[2].u0, 0.25f);
	EXPECT_FLOAT_EQ(v[0].x, 2.5f);
	EXPECT_FLOAT_EQ(v[2].y, 8.5f);
}

// Clipping moves the texture coordinates together with the screen edge; changing the position
// alone would squeeze the whole bitmap into the part that is left.
TEST_F(GrRecordTest, BitmapClippedAtTheLeftShowsItsRightPart)
{
	start();
	const int b = make_bitmap(64, 64);
	gr_bitmap(b, -16, 0, gr_mode_bitmap);
	auto v = flushed();
	// Columns 16..63 at screen x 0: a 48-pixel quad from u = 16/64.
	EXPECT_FLOAT_EQ(v[0].x, -0.5f);
	EXPECT_FLOAT_EQ(v[1].x, 47.5f);
	EXPECT_FLOAT_EQ(v[0].u0, 16.0f / 64.0f);
	EXPECT_FLOAT_EQ(v[1].u0, 1.0f);

	// Wholly outside, and a glyph section cut by the clip: nothing, and the
	// visible part only.
	log().clear();
	gr_bitmap(b, 700, 0, gr_mode_bitmap);
	// The section starts at source column 2 and loses four columns to the clip, so u begins at (2
	// + 4) / 64. Four columns remain, and the right edge lies at 4 - 0.5 = 3.5.
	gr_bitmap_section(b, -4, 0, 8, 8, 2, 2, gr_mode_text);
	v = flushed();
	ASSERT_EQ(v.size(), 4u);
	EXPECT_FLOAT_EQ(v[0].x, -0.5f);
	EXPECT_FLOAT_EQ(v[1].x, 3.5f);
	EXPECT_FLOAT_EQ(v[0].u0, 6.0f / 64.0f);
}

// A bitmap wider than the largest texture is split into sections with a texture each, so each
// needs its own draw. 400 columns become 256 and 144: the first section spans 10 to 266, the
// second 266 to 410.
TEST_F(GrRecordTest, LargeBitmapIsDrawnSectionBySectionWithoutTheHalfPixel)
{
	start(640, 480, 32, GR_WINDOW_AS_IS, [](RecordDriver &d) {
		d.caps.max_texture_width = d.caps.max_texture_height = 256;
		d.caps.texture_caps = GFX_TEXCAPS_POW2;
	});
	const int big = make_bitmap(400, 100);
	EXPECT_EQ(gr_direct3d_section_count(big), 2);
	const int small = make_bitmap(100, 100);
	log().clear();
	gr_bitmap(big, 10, 20, gr_mode_bitmap);
	gr_direct3d_flush();
	ASSERT_EQ(log().draws.size(), 2u);
	const auto first = vertices(log().draws[0]), second = vertices(log().draws[1]);
	EXPECT_FLOAT_EQ(first[0].x, 10.0f);
	EXPECT_FLOAT_EQ(first[1].x, 266.0f);
	EXPECT_FLOAT_EQ(second[0].x, 266.0f);
	EXPECT_FLOAT_EQ(second[1].x, 410.0f);
	// The second section fills 144 columns of a texture that is still 256 wide, because the caps
	// ask for power-of-two sizes.
	EXPECT_FLOAT_EQ(second[1].u0, 144.0f / 256.0f);
	EXPECT_EQ(log().draws[0].stage_state[0][GFX_TSS_ADDRESS_U], GFX_ADDRESS_CLAMP);
	// A bitmap that fits one texture keeps the half-pixel shift on the same device, so the choice
	// depends on the bitmap's section count and not on the caps.
	gr_bitmap(small, 10, 20, gr_mode_bitmap);
	EXPECT_FLOAT_EQ(flushed()[0].x, 9.5f);
}

// Covers where the vertex colour comes from, and how a rectangle's size becomes its corners.
// Rectangles get no half-pixel shift.
TEST_F(GrRecordTest, RectanglesAndPolygonsTakeTheCurrentColour)
{
	start();
	gr_set_color(10, 20, 30, 40);
	// A negative width extends to the left and includes the starting column: width -5 at 10 covers
	// columns 6 to 10, so the edges are 6 and 11. The colour is packed as alpha, red, green, blue:
	// 40, 10, 20, 30 gives 0x280A141E.
	gr_rect(10, 10, -5, 5, gr_mode_flat_blend);
	auto v = flushed();
	ASSERT_EQ(v.size(), 4u);
	EXPECT_EQ(v[0].x, 6.0f);
	EXPECT_EQ(v[1].x, 11.0f);
	EXPECT_EQ(v[2].y, 15.0f);
	for (const BatchVertex &p : v)
		EXPECT_EQ(p.diffuse, 0x280A141Eu);

	// Empty and clipped rectangles.
	log().clear();
	gr_rect(10, 10, 0, 5, gr_mode_flat);
	gr_rect(-20, -20, 10, 10, gr_mode_flat);
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
	// Cut on two sides: columns -5 to 15 become 0 to 15, and the bottom edge 490 becomes 480.
	gr_rect(-5, 470, 20, 20, gr_mode_flat);
	v = flushed();
	EXPECT_EQ(v[0].x, 0.0f);
	EXPECT_EQ(v[2].x, 15.0f);
	EXPECT_EQ(v[2].y, 480.0f);

	// Vertex colours go through the gamma table only when asked for.
	gr_set_gamma(2.0f);
	RenderVertex rv[3] = {};
	RenderVertex *list[3] = {&rv[0], &rv[1], &rv[2]};
	for (RenderVertex &p : rv)
		p.r = 64, p.g = 128, p.b = 255, p.a = 7, p.rhw = 1.0f;
	gr_set_bitmap(-1);
	// With both flags the colour is taken from the vertices. Red and green pass through the gamma
	// table, alpha 7 is copied as it is, and blue 255 stays 255.
	gr_tmapper(3, list, TMAP_FLAG_RGB | TMAP_FLAG_ALPHA, gr_mode_flat_blend);
	v = flushed();
	const uint32_t g64 = uint32_t(gr_gamma_table[64]), g128 = uint32_t(gr_gamma_table[128]);
	EXPECT_EQ(v[0].diffuse, 7u << 24 | g64 << 16 | g128 << 8 | 255u);
	// Without the flags the vertex colours are ignored and the current colour is used, with no
	// gamma applied even though the gamma is still 2.
	gr_tmapper(3, list, 0, gr_mode_flat_blend);
	EXPECT_EQ(flushed()[2].diffuse, 0x280A141Eu);
	// Colour source 1 writes white, alpha source 2 opaque.
	gr_tmapper(3, list, 0, GrMode::make(0, 1, 2, 3, 0, 0));
	EXPECT_EQ(flushed()[1].diffuse, 0xFFFFFFFFu);
}

// Lines are truncated to whole pixels and moved by the clip origin (3, 4); horizontal and vertical
// ones then get half a pixel added at one end. For example, 10 to 20 at y 5 becomes 13 to 23.5 at
// y 9.
TEST_F(GrRecordTest, LineEndRule)
{
	start();
	gr_set_clip(3, 4, 600, 400);
	// x1 to y2 are what the caller passes, relative to the clip; ax to by are the expected
	// vertices in screen coordinates.
	struct Case {
		float x1, y1, x2, y2;
		float ax, ay, bx, by;
	};
	const Case cases[] = {
		{10, 5, 20, 5, 13, 9, 23.5f, 9},   // horizontal: the right end moves on
		{20, 5, 10, 5, 23.5f, 9, 13, 9},   // given right to left
		{7, 30, 7, 10, 10, 14, 10, 34.5f}, // vertical: ordered by y first, the lower end moves on
		{9, 9, 9, 9, 12, 13.5f, 12, 13}, // a point: the first end moves down
		{10, 10, 20, 30, 13, 14, 23, 34},  // diagonal: unchanged
		{10.9f, 5.7f, 20.2f, 5.1f, 13, 9, 23.5f, 9}, // truncated to whole pixels first
	};
	for (const Case &c : cases) {
		log().clear();
		gr_line(c.x1, c.y1, c.x2, c.y2, gr_mode_flat);
		ASSERT_EQ(log().draws.size(), 1u);
		const RecordedDraw &d = log().draws[0];
		EXPECT_EQ(d.type, uint32_t(GFX_PT_LINELIST));
		const auto v = vertices(d);
		ASSERT_EQ(v.size(), 2u);
		const float got[4] = {v[0].x, v[0].y, v[1].x, v[1].y};
		const float want[4] = {c.ax, c.ay, c.bx, c.by};
		bool same = true;
		for (int i = 0; i < 4; i++)
			same = same && got[i] == want[i];
		// gr_line draws the end with the smaller y first.
		const float swapped[4] = {want[2], want[3], want[0], want[1]};
		bool same_swapped = true;
		for (int i = 0; i < 4; i++)
			same_swapped = same_swapped && got[i] == swapped[i];
		EXPECT_TRUE(same || same_swapped) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2 << ": got "
						  << got[0] << "," << got[1] << " " << got[2] << "," << got[3];
	}
}

// The cut comes before the half pixel is added: on a 100-pixel screen the line ends at pixel 99,
// and its vertex at 99.5.
TEST_F(GrRecordTest, LinesAreClippedToTheClipRectangle)
{
	start(100, 100);
	gr_line(-50, 50, 150, 50, gr_mode_flat);
	auto v = flushed();
	EXPECT_EQ(v[0].x, 0.0f);
	EXPECT_EQ(v[1].x, 99.5f);
	gr_line(50, -10, 50, 200, gr_mode_flat);
	v = flushed();
	EXPECT_EQ(v[0].y, 0.0f);
	EXPECT_EQ(v[1].y, 99.5f);
	gr_line(-20, 0, 0, 120, gr_mode_flat); // meets x = 0 below the bottom
	gr_line(-30, -30, -10, -10, gr_mode_flat);
	log().clear();
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
}

// The outline is drawn as four separate lines, with the top first and the left side last. Its
// corners lie inside the size given: width 5 from 10 ends at pixel 14, plus the half pixel for the
// line's end.
TEST_F(GrRecordTest, RectOutlineIsFourLines)
{
	start();
	log().clear();
	gr_rect_outline(10, 10, 5, 3);
	ASSERT_EQ(log().draws.size(), 4u);
	const auto top = vertices(log().draws[0]), left = vertices(log().draws[3]);
	EXPECT_EQ(top[0].x, 10.0f);
	EXPECT_EQ(top[1].x, 14.5f);
	EXPECT_EQ(left[0].y, 10.0f);
}

// Gamma is held between 0.7 and 2.2, and gr_gamma_int is the same value times 100. The device ramp
// takes the table shifted up by 8 bits, so its top entry is 255 << 8 = 65280.
TEST_F(GrRecordTest, GammaAndFogSettings)
{
	start();
	EXPECT_EQ(gr_gamma_table[128], 128);
	gr_set_gamma(3.0f);
	EXPECT_FLOAT_EQ(gr_gamma, 2.2f);
	EXPECT_EQ(gr_gamma_int, 220);
	EXPECT_EQ(log().matching("set_gamma_ramp").back(),
		  "set_gamma_ramp 0 0 " + std::to_string(gr_gamma_table[128] << 8) + " 65280");
	gr_set_gamma(0.1f);
	EXPECT_FLOAT_EQ(gr_gamma, 0.7f);

	// gr_init leaves fog off, black, over 0..60.
	EXPECT_FALSE(gr_screen.fog_on);
	EXPECT_EQ(gr_screen.fog_far, 60.0f);
	log().clear();
	// The near distance 50 lies beyond the far distance 10. Such a range is not taken over: fog is
	// on in the new colour, but over 0 to 60.
	gr_fog_set(true, 10, 20, 30, 50.0f, 10.0f);
	EXPECT_TRUE(gr_screen.fog_on);
	EXPECT_EQ(gr_screen.fog_near, 0.0f);
	EXPECT_EQ(gr_screen.fog_far, 60.0f);
	EXPECT_EQ(log().count("set_render_state 34 " + std::to_string(0xFF0A141Eu)), 1u) << "fog colour";
	// The scale is in the view's depth units: none before the first view.
	const float scale = gr_screen.fog_scale;
	gr_fog_set(true, 0, 0, 0, 5.0f, 100.0f);
	EXPECT_EQ(gr_screen.fog_scale, scale);
	EXPECT_EQ(gr_screen.fog_far, 100.0f);
	// Sets up a view, which gives the depth units a value. The fog has to be set again afterwards
	// for the scale to follow: fog reaches its full 255 at the far distance, so the scale is 255
	// divided by the depth units of 100. The mesh code and the view keep copies that must agree.
	gr_setup_3d(vec_zero, mat_identity, 90.0f, 0, 1);
	gr_fog_set(true, 0, 0, 0, 5.0f, 100.0f);
	EXPECT_GT(gr_depth_units(100.0f), 0.0f);
	EXPECT_FLOAT_EQ(gr_screen.fog_scale, 255.0f / gr_depth_units(100.0f));
	EXPECT_FLOAT_EQ(mesh_fog_scale, gr_screen.fog_scale);
	EXPECT_TRUE(gr_view_screen.fog_on);
	EXPECT_EQ(gr_view_screen.fog_far, 100.0f);
	// A mode with fog type 0 switches vertex fog on while the fog is on (the
	// fog state goes to the device with the next mode that differs).
	gr_direct3d_set_mode(gr_mode_flat);
	EXPECT_FALSE(gr_d3d_render.vertex_fog);
	// The last field of the word selects the fog: 1 turns vertex fog on while the screen's fog is
	// on, and 3 keeps it off all the same.
	gr_direct3d_set_mode(GrMode::make(0, 0, 0, 0, 0, 1));
	EXPECT_TRUE(gr_d3d_render.vertex_fog);
	gr_direct3d_set_mode(GrMode::make(0, 0, 0, 0, 0, 3));
	EXPECT_FALSE(gr_d3d_render.vertex_fog);
}

// With no device the calls still have to return something a caller can use: locks fail, a pixel
// reads as opaque white, reading the back buffer gives 0, and drawing and flipping do nothing.
// Modes count as supported until gr_screen.mode is 0.
TEST_F(GrRecordTest, NothingIsDrawnWithoutTheDevice)
{
	gr_init(640, 480, 16, GR_API_NONE, GR_WINDOW_AS_IS, nullptr, -1, -1);
	EXPECT_EQ(gr_get_api(), GR_API_NONE);
	EXPECT_TRUE(gr_mode_supported(gr_mode_lightmapped));
	GrLock lock{};
	EXPECT_FALSE(gr_lock(0, 0, &lock, 1));
	Color c(0, 0, 0, 0);
	gr_get_pixel(0, 0.5f, 0.5f, &c);
	EXPECT_EQ(c, Color(255, 255, 255, 255));
	uint8_t px[16];
	EXPECT_EQ(gr_read_back_buffer(0, 0, 2, 2, px), 0);
	gr_rect(0, 0, 10, 10, gr_mode_flat);
	gr_flip();
	gr_screen.mode = 0;
	EXPECT_FALSE(gr_mode_supported(gr_mode_flat));
}

TEST_F(GrRecordTest, InvalidWindowModeIsFatal)
{
	EXPECT_EXIT_CODE(gr_init(640, 480, 16, GR_API_DIRECT3D, 203, nullptr, -1, -1), 1);
}

// ---- the device ----

TEST_F(GrRecordTest, BackBufferFormatFollowsTheBitDepth)
{
	struct Case {
		int bits;
		int window_mode;
		uint32_t format;
	};
	// A depth of 24 is treated as 16. A windowed screen takes the desktop's format for its back
	// buffer, yet gr_screen still reports the 16 bits that were asked for.
	const Case cases[] = {
		{16, GR_WINDOW_FULLSCREEN, GFX_FMT_R5G6B5},
		{32, GR_WINDOW_FULLSCREEN, GFX_FMT_A8R8G8B8},
		{24, GR_WINDOW_FULLSCREEN, GFX_FMT_R5G6B5},
		{16, GR_WINDOW_AS_IS, GFX_FMT_X8R8G8B8}, // windowed: the desktop's format
	};
	for (const Case &c : cases) {
		start(640, 480, c.bits, c.window_mode);
		EXPECT_EQ(gr_d3d.params.back_buffer_format, c.format) << c.bits;
		EXPECT_EQ(gr_d3d.params.windowed, c.window_mode != GR_WINDOW_FULLSCREEN);
		EXPECT_EQ(gr_d3d.params.presentation_interval, c.window_mode == GR_WINDOW_FULLSCREEN
								       ? uint32_t(GFX_PRESENT_INTERVAL_IMMEDIATE)
								       : uint32_t(GFX_PRESENT_INTERVAL_DEFAULT));
		EXPECT_EQ(gr_screen.bits_per_pixel, c.bits == 32 ? 32 : 16);
		EXPECT_EQ(gr_screen.zbuffer_kind, GR_ZBUFFER_Z);
		gr_close();
	}
}

// An adapter the machine lacks or a back-buffer format the device cannot show
// (settings a person may have copied from another machine) fall back to the
// defaults with a line naming the setting, instead of ending the start.
TEST_F(GrRecordTest, AdapterAndBackBufferFormatNoDeviceTakesFallBack)
{
	// Opened first because the messages must name the settings file in use.
	plat_settings_open(dir.file("settings.ini"));
	struct Case {
		int adapter, format;
		uint32_t used_adapter, used_format;
		const char *said;
	};
	// With two adapters, 0 and 1 are valid and 3 is not. A format of -1 leaves the choice to the
	// bit depth, which gives R5G6B5 at 16 bits. The last case is valid in both settings and must
	// print nothing.
	const Case cases[] = {
		{3, -1, 0, GFX_FMT_R5G6B5, "Selected Video Card = 3 names no graphics adapter; adapter 0 is used"},
		{0, 12345, 0, GFX_FMT_R5G6B5, "Resolution Backbuffer Format = 12345 is not a back buffer format"},
		{1, GFX_FMT_X8R8G8B8, 1, GFX_FMT_X8R8G8B8, nullptr},
	};
	for (const Case &c : cases) {
		testing::internal::CaptureStderr();
		start(640, 480, 16, GR_WINDOW_FULLSCREEN, [](RecordDriver &d) { d.adapter_count = 2; }, c.adapter,
		      c.format);
		std::string said = testing::internal::GetCapturedStderr();
		EXPECT_EQ(gr_d3d.adapter, c.used_adapter) << c.adapter;
		EXPECT_EQ(gr_d3d.params.back_buffer_format, c.used_format) << c.format;
		if (c.said) {
			EXPECT_NE(said.find(c.said), std::string::npos) << said;
			EXPECT_NE(said.find(dir.file("settings.ini")), std::string::npos) << said;
		} else {
			EXPECT_EQ(said.find("Settings file"), std::string::npos) << said;
		}
		gr_close();
		// Puts the global back to the first adapter, so that the next case does not begin with
		// this one's choice.
		gr_d3d.adapter = 0;
	}
}

// The settings are read while the screen starts, so they must be written before start(). Vsync
// replaces the immediate present otherwise used in full screen, and any non-zero Fast Animations
// value is stored as 1.
TEST_F(GrRecordTest, VsyncSettingChoosesThePresentInterval)
{
	plat_settings_open(dir.file("settings.ini"));
	reg_set_root("Kestrine", "Bramblecort");
	reg_write_int(nullptr, "Vsync", 1);
	reg_write_int(nullptr, "Fast Animations", 0);
	start(640, 480, 16, GR_WINDOW_FULLSCREEN);
	EXPECT_EQ(gr_d3d.params.presentation_interval, uint32_t(GFX_PRESENT_INTERVAL_ONE));
	EXPECT_EQ(mesh_fast_animations, 0);
	gr_close();
	reg_write_int(nullptr, "Fast Animations", 7);
	start();
	EXPECT_EQ(mesh_fast_animations, 1);
}

TEST_F(GrRecordTest, AdapterDecidesDepthFormatAndFlags)
{
	struct Case {
		uint32_t vendor, device;
		int bits;
		uint32_t caps_stages, caps_textures;
		uint32_t depth;
		bool light_pass, multitexture, voodoo2;
	};
	// In these cases 16 bits gives a D16 depth buffer, while 32 bits depends on the vendor.
	// Multitexture follows the number of simultaneous textures. The last two rows differ just in
	// the blend stages: three stages with one texture set the voodoo2 flag, four do not.
	const Case cases[] = {
		{0x10DE, 0x0020, 32, 2, 2, GFX_FMT_D24S8, false, true, false},
		{0x10DE, 0x0110, 16, 2, 2, GFX_FMT_D16, true, true, false},
		{0x1002, 0x5144, 16, 2, 2, GFX_FMT_D16, true, true, false},
		{0x102B, 0x0525, 32, 2, 2, GFX_FMT_D32, false, true, false},
		{0x1234, 0x0001, 32, 3, 1, GFX_FMT_D16, false, false, true},
		{0x1234, 0x0001, 32, 4, 1, GFX_FMT_D16, false, false, false},
	};
	for (const Case &c : cases) {
		start(640, 480, c.bits, GR_WINDOW_FULLSCREEN, [&](RecordDriver &d) {
			d.identifier.vendor_id = c.vendor;
			d.identifier.device_id = c.device;
			d.caps.max_texture_blend_stages = c.caps_stages;
			d.caps.max_simultaneous_textures = c.caps_textures;
		});
		EXPECT_EQ(gr_d3d.params.auto_depth_stencil_format, c.depth) << std::hex << c.vendor << " " << c.device;
		EXPECT_EQ(bool(gr_d3d.two_texture_light_pass), c.light_pass) << std::hex << c.device;
		EXPECT_EQ(bool(gr_d3d.multitexture), c.multitexture);
		EXPECT_EQ(bool(gr_d3d.voodoo2), c.voodoo2);
		gr_close();
	}
}

// The first option sets the mode flag and the smaller rhw scale; the second also sets the alpha
// and guard band flags. A device reporting a guard band of zero gets the guard band flag without
// any option.
TEST_F(GrRecordTest, VoodooOptionsChangeOnlyTheFlags)
{
	cmdline_parse_text("-voodoo", false, false);
	start();
	EXPECT_TRUE(gr_d3d.mode_3dfx);
	EXPECT_FLOAT_EQ(gr_d3d.rhw_scale, 0.001f);
	EXPECT_FALSE(gr_d3d.voodoo3_alpha);
	EXPECT_FALSE(gr_d3d.bad_guard_band);
	gr_close();
	cmdline_reparse("-voodoo3", false);
	start();
	EXPECT_TRUE(gr_d3d.mode_3dfx);
	EXPECT_TRUE(gr_d3d.voodoo3_alpha);
	EXPECT_TRUE(gr_d3d.bad_guard_band);
	gr_close();
	// Drops the options, so that the flags of the last start come from the caps alone.
	cmdline_cleanup();
	start(640, 480, 32, GR_WINDOW_AS_IS, [](RecordDriver &d) {
		d.caps.guard_band_left = d.caps.guard_band_top = 0;
		d.caps.guard_band_right = d.caps.guard_band_bottom = 0;
	});
	EXPECT_FALSE(gr_d3d.mode_3dfx);
	EXPECT_TRUE(gr_d3d.bad_guard_band);
}

TEST_F(GrRecordTest, CardsWithoutRequiredFeaturesAreRefused)
{
	// 6 MB of texture memory passes although the message names 8; a windowed
	// start is never checked.
	start(640, 480, 16, GR_WINDOW_FULLSCREEN, [](RecordDriver &d) { d.texture_mem = 6u << 20; });
	gr_close();
	start(640, 480, 16, GR_WINDOW_AS_IS, [](RecordDriver &d) { d.texture_mem = 4u << 20; });
	gr_close();
	EXPECT_EXIT_CODE(start(640, 480, 16, GR_WINDOW_FULLSCREEN, [](RecordDriver &d) { d.texture_mem = 4u << 20; }),
			 1);
	EXPECT_EQ(gr_d3d.device, nullptr) << "closed before the message";

	// Unlike the memory check, these apply to a windowed start too: the MODULATE operation is
	// missing here, then the 4444 format used for bitmaps with alpha, and last the device cannot
	// be created.
	EXPECT_EXIT_CODE(start(640, 480, 16, GR_WINDOW_AS_IS,
			       [](RecordDriver &r) { r.caps.texture_op_caps &= ~gfx_texop_cap(GFX_TOP_MODULATE); }),
			 1);
	EXPECT_EXIT_CODE(start(640, 480, 16, GR_WINDOW_AS_IS,
			       [](RecordDriver &r) { r.texture_formats = {GFX_FMT_R5G6B5, GFX_FMT_A1R5G5B5}; }),
			 1);
	EXPECT_EXIT_CODE(start(640, 480, 16, GR_WINDOW_AS_IS,
			       [](RecordDriver &r) { r.fail["create_device"] = GFX_ERR_OUT_OF_VIDEO_MEMORY; }),
			 1);
}

// The report is compared as a whole, so spacing, line ends and number formats all count. Vendor
// and device are written in decimal, 0x1234 as 4660, and the 64-bit driver version is split into
// four 16-bit parts, highest first: 4, 5, 6, 7.
TEST_F(GrRecordTest, DeviceReportLayout)
{
	cmdline_parse_text("-voodoo", false, false);
	start(640, 480, 16, GR_WINDOW_FULLSCREEN, [](RecordDriver &d) {
		d.identifier.description = "Test Card";
		d.identifier.driver = "Test Vendor";
		d.identifier.version_text = "3.3 test";
		d.identifier.vendor_id = 0x1234;
		d.identifier.device_id = 77;
		d.identifier.driver_version = 0x0004000500060007ull;
	});
	const std::string want = "----------------------------\r\nD3D Device Information:\r\n\r\n"
				 "Device Description: Test Card\r\n"
				 "Vendor ID: 4660\r\nDevice ID: 77\r\nSubsystem ID: 0\r\nRevision: 0\r\n"
				 "\r\n----------------------------\r\nD3D Driver Information:\r\n\r\n"
				 "Driver filename: Test Vendor\r\n"
				 "Product: 0x4\r\nVersion: 0x5\r\nSubVersion: 0x6\r\nBuild: 0x7\r\n"
				 "Driver Location: 3.3 test\r\nDriver Date: 0x0\r\n"
				 "\r\n----------------------------\r\nBC D3D State Information:\r\n\r\n"
				 "AlphaTextureFormat: 26\r\nNonAlphaTextureFormat: 23\r\n"
				 "ARGB1555TextureFormat: 25\r\nScreenFormat: 23\r\n"
				 "D3Dsc: on\r\nD3Dbgb: off\r\nD3Dvm: on\r\nD3Dv2m: off\r\n"
				 "D3Dzm: 0.000588\r\nD3Drhw: 0.001000\r\n"
				 "D3Dst: off\r\nD3Dp2t: off\r\nD3Dmt: on\r\nD3Dm2x: on\r\n";
	EXPECT_EQ(dir.read("bcd3d.id"), want);
	gr_close();

	// A driver with no version text of its own is not found on the path.
	cmdline_cleanup();
	start();
	const std::string report = dir.read("bcd3d.id");
	EXPECT_NE(report.find("Driver filename: record\r\nProduct: 0x0\r\nVersion: 0x0\r\nSubVersion: 0x0\r\n"
			      "Build: 0x0\r\nUnable to locate driver in path.\r\n\r\n"),
		  std::string::npos);
	EXPECT_NE(report.find("D3Drhw: 1.000000\r\n"), std::string::npos);
}

// A flip presents the full screen, ends the scene and begins the next one, so drawing can go on
// directly afterwards.
TEST_F(GrRecordTest, FlipPresentsAndRecoversALostDevice)
{
	start(320, 200);
	log().clear();
	gr_flip();
	EXPECT_EQ(log().count("present [0 0 320 200] [0 0 320 200]"), 1u) << ::testing::PrintToString(log().calls);
	EXPECT_EQ(log().count("end_scene"), 1u);
	EXPECT_EQ(log().count("begin_scene"), 1u);
	EXPECT_EQ(log().count("backbuffer lock [0 0 1 1] 0x8000"), 1u) << ::testing::PrintToString(log().calls);

	// A device lost and ready to be reset: new buffers, the game's states
	// again, and the next mode goes to the device even when it is the last.
	gr_direct3d_set_mode(gr_mode_flat);
	// The flip finds this state and resets the device. A reset loses buffers and states, so both
	// are made again and the remembered mode must be forgotten; otherwise setting gr_mode_flat
	// again would send nothing and the device would draw with its default states.
	dev()->cooperative_level = GFX_ERR_DEVICE_NOT_RESET;
	log().clear();
	gr_flip();
	EXPECT_EQ(log().count("reset 320x200"), 1u);
	EXPECT_EQ(log().count("create_vertex_buffer 240000"), 1u);
	EXPECT_EQ(log().count("create_index_buffer 20000"), 1u);
	EXPECT_EQ(log().count("set_render_state 22 1"), 1u) << "cull none";
	log().clear();
	gr_direct3d_set_mode(gr_mode_flat);
	EXPECT_GT(state_calls(), 0u);
	gr_rect(0, 0, 10, 10, gr_mode_flat);
	gr_flip();
	EXPECT_EQ(log().draws.size(), 1u);
}

// The result tells the pixel format, here 3 for 16-bit 5-6-5, in which pure red is 0xF800. A null
// buffer asks for the format without copying any pixels.
TEST_F(GrRecordTest, ReadBackBufferGivesThePixelFormat)
{
	start(64, 32, 16, GR_WINDOW_FULLSCREEN);
	gr_set_color(255, 0, 0, 255);
	gr_clear();
	uint16_t px[4] = {};
	EXPECT_EQ(gr_read_back_buffer(1, 1, 2, 2, px), 3);
	EXPECT_EQ(px[0], 0xF800);
	EXPECT_EQ(px[3], 0xF800);
	EXPECT_EQ(gr_read_back_buffer(0, 0, 1, 1, nullptr), 3);
}

// The lock shows the texture, not the bitmap: 8 x 8 texels sit in a texture 16 wide. The texel
// 0xF00F has alpha 15, red 0, green 0 and blue 15, and a 4-bit value is read back shifted up by 4,
// so 15 becomes 240 and not 255.
TEST_F(GrRecordTest, LocksWriteTexelsAndPixelsReadBack)
{
	start();
	const int b = make_bitmap(8, 8, 7);
	GrLock lock{};
	ASSERT_TRUE(gr_lock(b, 0, &lock, 2));
	EXPECT_EQ(lock.mode, 2);
	EXPECT_EQ(lock.format, 4); // 4444 textures for bitmaps with alpha
	EXPECT_EQ(lock.w, 16);
	uint16_t *row = static_cast<uint16_t *>(lock.data);
	row[0] = 0xF00F;
	gr_unlock(&lock);
	Color c;
	gr_get_pixel(b, 0.0f, 0.0f, &c);
	EXPECT_EQ(c, Color(0, 0, 240, 240));
	// The bitmap has a single section, so asking for section 1 fails.
	EXPECT_FALSE(gr_lock(b, 1, &lock, 0));
}

TEST_F(GrRecordTest, BlitCopiesTexelsIntoTheStripsOfTheDestination)
{
	start(640, 480, 32, GR_WINDOW_AS_IS, [](RecordDriver &d) { d.caps.max_texture_width = d.caps.max_texture_height = 16; });
	const int src = make_bitmap(8, 8, 4), dest = make_bitmap(32, 16, 4);
	GrLock lock{};
	ASSERT_TRUE(gr_lock(src, 0, &lock, 2));
	for (int y = 0; y < 8; y++)
		for (int x = 0; x < 8; x++)
			static_cast<uint16_t *>(lock.data)[y * lock.pitch / 2 + x] = uint16_t(0x1000 + y * 16 + x);
	gr_unlock(&lock);
	// Source (2, 1) 6 x 3 to (12, 4): across the two 16-wide strips.
	gr_blit_to_bitmap(12, 4, dest, 2, 1, 6, 3, src);
	for (int strip = 0; strip < 2; strip++) {
		ASSERT_TRUE(gr_lock(dest, strip, &lock, 0));
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++) {
				const int dx = strip * 16 + x;
				const bool in = dx >= 12 && dx < 18 && y >= 4 && y < 7;
				const uint16_t want = in ? uint16_t(0x1000 + (y - 4 + 1) * 16 + (dx - 12 + 2)) : 0;
				ASSERT_EQ(static_cast<uint16_t *>(lock.data)[y * lock.pitch / 2 + x], want) << dx << "," << y;
			}
		gr_unlock(&lock);
	}
}

// Textures loaded between the level's begin and release go with the level, unless they are held.
// Each takes 16 * 16 * 2 = 512 bytes, so the total falls from 1536 to 1024 when the level's goes,
// to 512 when the hold ends, and to 0 when all are released.
TEST_F(GrRecordTest, LevelTexturesAreReleasedAtTheLevelEnd)
{
	start();
	const int menu = make_bitmap(16, 16), level = make_bitmap(16, 16), held = make_bitmap(16, 16);
	gr_page_in_bitmap(menu);
	gr_level_textures_begin();
	EXPECT_EQ(bm_get_make_mips(), 1);
	gr_page_in_bitmap(level);
	gr_bitmap_hold(held);
	const int64_t three = gr_direct3d_texture_bytes();
	EXPECT_EQ(three, 3 * 16 * 16 * 2);
	gr_release_textures(false);
	EXPECT_EQ(bm_get_make_mips(), 0);
	EXPECT_EQ(gr_direct3d_texture_bytes(), 2 * 16 * 16 * 2) << "the level's texture goes";
	gr_bitmap_release_hold(held);
	EXPECT_EQ(gr_direct3d_texture_bytes(), 16 * 16 * 2);
	gr_release_textures(true);
	EXPECT_EQ(gr_direct3d_texture_bytes(), 0);
}

// Support depends on what a mode needs: the lightmapped mode needs MODULATE2X, source 4 manages
// with the plain multiply, and both need two textures at once. Text uses one texture and works
// even on the weakest device here.
TEST_F(GrRecordTest, ModeSupport)
{
	start();
	EXPECT_TRUE(gr_mode_supported(gr_mode_lightmapped));
	gr_close();
	start(640, 480, 32, GR_WINDOW_AS_IS, [](RecordDriver &d) {
		d.caps.texture_op_caps &= ~gfx_texop_cap(GFX_TOP_MODULATE2X);
	});
	EXPECT_FALSE(gr_mode_supported(gr_mode_lightmapped));
	EXPECT_TRUE(gr_mode_supported(GrMode::make(4, 2, 3, 3, 4, 0)));
	gr_close();
	start(640, 480, 32, GR_WINDOW_AS_IS, [](RecordDriver &d) { d.caps.max_simultaneous_textures = 1; });
	EXPECT_FALSE(gr_mode_supported(GrMode::make(4, 2, 3, 3, 4, 0)));
	EXPECT_TRUE(gr_mode_supported(gr_mode_text));
}

} // namespace
