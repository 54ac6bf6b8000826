/*
 * Checks a graphics device by drawing small shapes with known colours, reading the back buffer and
 * comparing single pixels with values worked out in the test. The usual path is to set render or
 * texture-stage states, clear, draw quads and then read; states persist between draws inside a
 * test, so their order decides what each draw shows. Other tests look at return codes for calls
 * that must be refused, or compare the device's counters before and after an action. The pixel
 * conversion routines supply the expected colours for the texture format tests, and a test that
 * needs no device checks those routines against literal values.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/gldev/gl_fixture.h"

namespace {

// The rectangle of pixels that differ from the background, or false when none.
bool drawn_bounds(const std::vector<uint32_t> &px, int w, int h, uint32_t background, int *x0, int *y0, int *x1,
		  int *y1)
{
	*x0 = w, *y0 = h, *x1 = -1, *y1 = -1;
	// The bounds start inverted, so the first differing pixel sets all four of them through min
	// and max. They are inclusive: a single differing pixel at (3, 5) gives 3, 5, 3, 5.
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			if (px[size_t(y * w + x)] != background) {
				*x0 = std::min(*x0, x), *y0 = std::min(*y0, y);
				*x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
			}
	// x1 is still -1 when nothing differed. The bounds are then x0 = w, y0 = h and must not be
	// used, which is why the caller asserts on the result first.
	return *x1 >= 0;
}

} // namespace

TEST_F(GlDeviceTest, ClearHonoursViewportAndRects)
{
	clear(argb(255, 10, 20, 30));
	auto px = read();
	EXPECT_EQ(pixel(px, 0, 0), argb(255, 10, 20, 30));
	EXPECT_EQ(pixel(px, 63, 63), argb(255, 10, 20, 30));

	// A viewport limits the clear; a rectangle is cut to the viewport.
	ASSERT_EQ(dev->set_viewport(GfxViewport{8, 4, 16, 10, 0.0f, 1.0f}), GFX_OK);
	ASSERT_EQ(dev->clear(0, nullptr, GFX_CLEAR_TARGET, argb(255, 200, 0, 0), 0.0f, 0), GFX_OK);
	// Rectangles are left, top, right, bottom, with right and bottom exclusive. This one spans x
	// 20 to 39 and y 0 to 39, but the viewport covers x 8 to 23 and y 4 to 13, so what remains is
	// x 20 to 23, y 4 to 13.
	const GfxRect r = {20, 0, 40, 40};
	ASSERT_EQ(dev->clear(1, &r, GFX_CLEAR_TARGET, argb(255, 0, 200, 0), 0.0f, 0), GFX_OK);
	px = read();
	int x0, y0, x1, y1;
	// Red and green both differ from the first clear colour, so the bounds give the union of the
	// two clears. That union must equal the viewport: 8 + 16 - 1 = 23 and 4 + 10 - 1 = 13.
	ASSERT_TRUE(drawn_bounds(px, width, height, argb(255, 10, 20, 30), &x0, &y0, &x1, &y1));
	EXPECT_EQ(x0, 8);
	EXPECT_EQ(y0, 4);
	EXPECT_EQ(x1, 23);
	EXPECT_EQ(y1, 13);
	// Columns 19 and 20 sit on either side of the rectangle's left edge, so an error of one pixel
	// there shows up as the wrong colour.
	EXPECT_EQ(pixel(px, 19, 13), argb(255, 200, 0, 0));
	EXPECT_EQ(pixel(px, 20, 4), argb(255, 0, 200, 0));

	// A viewport outside the back buffer is refused and changes nothing.
	EXPECT_EQ(dev->set_viewport(GfxViewport{60, 0, 8, 8, 0.0f, 1.0f}), GFX_ERR_INVALID_CALL);
}

// Pins down which pixels a quad and a triangle cover. Exact comparison inside and outside the
// shapes catches a half-pixel shift, which would move a whole row or column.
TEST_F(GlDeviceTest, FlatQuadCoversExactlyItsPixels)
{
	clear(argb(255, 0, 0, 0));
	draw_quad(5, 7, 10, 3, argb(255, 255, 128, 0));
	// A triangle whose corners sit on pixel corners: (20,20) (30,20) (20,30)
	// covers the pixel centres with x + y < 49 (those on the long edge are
	// the rasteriser's to decide, so the test avoids them).
	std::vector<TestVertex> v(4);
	quad_vertices(v.data(), 20, 20, 10, 10, argb(255, 0, 255, 0));
	// Copying corner 3 over corner 2 reuses the quad's index order and leaves one real triangle.
	// The second has two equal corners, so its area is zero and it covers no pixel.
	v[2] = v[3]; // degenerate second triangle: 0, 1, 3 and 0, 3, 3
	draw_quads(v);
	auto px = read();
	for (int y = 0; y < 20; y++)
		for (int x = 0; x < 20; x++) {
			const bool in = x >= 5 && x < 15 && y >= 7 && y < 10;
			EXPECT_EQ(pixel(px, x, y), in ? argb(255, 255, 128, 0) : argb(255, 0, 0, 0)) << x << "," << y;
		}
	for (int y = 20; y < 30; y++)
		for (int x = 20; x < 30; x++) {
			// The long edge is the line x + y = 50. The centre of pixel (x, y) sums to x + y + 1,
			// which is 41 + s, so s < 9 is inside, s == 9 lies exactly on the edge and s > 9 is
			// outside.
			const int s = (x - 20) + (y - 20); // pixel centre at x + 0.5, y + 0.5
			if (s == 9)
				continue;
			EXPECT_EQ(pixel(px, x, y), s < 9 ? argb(255, 0, 255, 0) : argb(255, 0, 0, 0)) << x << "," << y;
		}
	// The left neighbour of the corner pixel and the one above it must stay black, since the loops
	// look only at 0 to 19 and 20 to 29 in both axes together.
	EXPECT_EQ(pixel(px, 19, 20), argb(255, 0, 0, 0));
	EXPECT_EQ(pixel(px, 20, 19), argb(255, 0, 0, 0));
}

class GlTextureFilter : public GlDeviceTest, public ::testing::WithParamInterface<uint32_t> {};

// Runs once per filter with the same expected texels. At one texel per pixel the sample points
// fall on texel centres, where linear filtering gives one texel the full weight, so a half-texel
// offset would show as blended colours in the linear run.
TEST_P(GlTextureFilter, TextureDrawnOneToOneIsPixelExact)
{
	uint32_t texels[16];
	// Red climbs by 16 and green falls by 13 from texel to texel, so all sixteen colours differ
	// and a swapped or shifted texel can't match by chance.
	for (int i = 0; i < 16; i++)
		texels[i] = argb(255, uint32_t(i * 16), uint32_t(255 - i * 13), uint32_t((i * 77) & 255));
	auto tex = make_texture(4, 4, GFX_FMT_A8R8G8B8, texels);
	stage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GetParam());
	// With clamping, a sample that strays slightly past the border reads the edge texel again.
	// Wrapping would mix in the opposite edge under linear filtering.
	dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_U, GFX_ADDRESS_CLAMP);
	dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_V, GFX_ADDRESS_CLAMP);
	dev->set_texture(0, tex.get());
	clear(argb(255, 0, 0, 0));
	draw_quad(9, 3, 4, 4, argb(255, 255, 255, 255));
	auto px = read();
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 4; x++)
			EXPECT_EQ(pixel(px, 9 + x, 3 + y), texels[y * 4 + x]) << x << "," << y;
	// One pixel left of, right of and below the quad, whose columns are 9 to 12 and whose rows are
	// 3 to 6.
	EXPECT_EQ(pixel(px, 8, 3), argb(255, 0, 0, 0));
	EXPECT_EQ(pixel(px, 13, 3), argb(255, 0, 0, 0));
	EXPECT_EQ(pixel(px, 9, 7), argb(255, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Filters, GlTextureFilter, ::testing::Values(GFX_FILTER_POINT, GFX_FILTER_LINEAR),
			 [](const ::testing::TestParamInfo<uint32_t> &i) {
				 return std::string(i.param == GFX_FILTER_POINT ? "Point" : "Linear");
			 });

// Compares each texture operation with the same arithmetic done on 8-bit channels, first in one
// stage for colour and alpha alike, then with two stages chained.
TEST_F(GlDeviceTest, StageOperationsCombineTextureAndDiffuse)
{
	const uint32_t t = argb(200, 200, 100, 40);
	const uint32_t d = argb(128, 128, 255, 200);
	struct Case {
		uint32_t op;
		uint32_t want;
	};
	auto mod = [](int a, int b) { return uint32_t(std::lround(a * b / 255.0)); };
	// Doubling happens before rounding: 2 x 200 x 128 / 255 is 200.8 and gives 201, while doubling
	// the rounded product 100 would give 200. Results above 255 saturate.
	auto mod2 = [](int a, int b) { return uint32_t(std::min(255L, std::lround(2 * a * b / 255.0))); };
	// The sums are formed in full and clamped once at the end. For ADDSIGNED, 100 + 255 - 128 is
	// 227; clamping the sum to 255 before subtracting would give 127.
	auto sat = [](long v) { return uint32_t(std::clamp(v, 0L, 255L)); };
	const Case cases[] = {
		{GFX_TOP_SELECTARG1, t},
		{GFX_TOP_SELECTARG2, d},
		{GFX_TOP_MODULATE, argb(mod(200, 128), mod(200, 128), mod(100, 255), mod(40, 200))},
		{GFX_TOP_MODULATE2X, argb(mod2(200, 128), mod2(200, 128), mod2(100, 255), mod2(40, 200))},
		{GFX_TOP_ADD, argb(sat(200 + 128), sat(200 + 128), sat(100 + 255), sat(40 + 200))},
		{GFX_TOP_ADDSIGNED, argb(sat(200 + 128 - 128), sat(200 + 128 - 128), sat(100 + 255 - 128),
					 sat(40 + 200 - 128))},
	};
	auto tex = make_texture(1, 1, GFX_FMT_A8R8G8B8, &t);
	dev->set_texture(0, tex.get());
	for (const Case &c : cases) {
		stage(0, c.op, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, c.op, GFX_TA_TEXTURE, GFX_TA_DIFFUSE);
		clear(0);
		draw_quad(0, 0, 4, 4, d);
		EXPECT_TRUE(near_color(pixel(read(), 1, 1), c.want)) << "operation " << c.op;
	}

	// A second stage multiplies a lightmap onto the first stage's result at
	// double strength, reading the second coordinate pair.
	const uint32_t lm[2] = {argb(255, 128, 64, 255), argb(255, 0, 0, 0)};
	auto light = make_texture(2, 1, GFX_FMT_A8R8G8B8, lm);
	stage(0, GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	// Colour is multiplied by the lightmap and doubled, while alpha takes its second argument, the
	// value from stage 0. The lightmap's alpha of 255 therefore never shows, and the texture's 200
	// is expected at the end.
	stage(1, GFX_TOP_MODULATE2X, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG2, GFX_TA_TEXTURE,
	      GFX_TA_CURRENT);
	// Without this index the stage would not be told to read u1 and v1, the pair set below. On a
	// texture two texels wide, u = 0.25 is the centre of the left texel, so filtering brings in
	// nothing from the black one.
	dev->set_texture_stage_state(1, GFX_TSS_TEXCOORD_INDEX, 1);
	dev->set_texture(1, light.get());
	std::vector<TestVertex> v(4);
	quad_vertices(v.data(), 0, 0, 4, 4, argb(255, 255, 255, 255));
	for (TestVertex &x : v)
		x.u1 = 0.25f, x.v1 = 0.5f; // the left lightmap texel everywhere
	clear(0);
	draw_quads(v);
	// The white diffuse leaves stage 0 with the texture's own colour. Green is then 2 x 100 x 64 /
	// 255, about 50, and blue is 2 x 40 x 255 / 255 = 80.
	EXPECT_TRUE(near_color(pixel(read(), 2, 2), argb(200, 200, mod2(100, 64), mod2(40, 255))));
}

TEST_F(GlDeviceTest, BlendingAndAlphaTest)
{
	struct Case {
		uint32_t src, dst;
		uint32_t want;
	};
	const uint32_t back = argb(255, 100, 200, 40);
	const uint32_t color = argb(64, 200, 100, 255); // alpha 64 / 255
	// Source weight 64 / 255 and destination weight 191 / 255, rounded once. For red, (200 x 64 +
	// 100 x 191) / 255 is 125.1, so 125.
	auto lerp = [](int s, int d) { return uint32_t(std::lround((s * 64 + d * (255 - 64)) / 255.0)); };
	const Case cases[] = {
		{GFX_BLEND_SRCALPHA, GFX_BLEND_INVSRCALPHA, argb(0, lerp(200, 100), lerp(100, 200), lerp(255, 40))},
		{GFX_BLEND_ONE, GFX_BLEND_ONE, argb(0, 255, 255, 255)},
		{GFX_BLEND_DESTCOLOR, GFX_BLEND_ZERO,
		 argb(0, uint32_t(std::lround(200 * 100 / 255.0)), uint32_t(std::lround(100 * 200 / 255.0)), 40)},
	};
	dev->set_render_state(GFX_RS_ALPHA_BLEND_ENABLE, 1);
	for (const Case &c : cases) {
		dev->set_render_state(GFX_RS_SRC_BLEND, c.src);
		dev->set_render_state(GFX_RS_DEST_BLEND, c.dst);
		// The destination is an input to the blend, so the background has to be restored for each
		// case or the previous result would feed into the next.
		clear(back);
		draw_quad(0, 0, 4, 4, color);
		// The alpha byte is masked off because the expected values hold 0 there; only the colour
		// channels are compared.
		const uint32_t got = pixel(read(), 1, 1) & 0xFFFFFF;
		EXPECT_TRUE(near_color(got, c.want)) << "blend " << c.src << "/" << c.dst;
	}
	// With blending left on, the quad of alpha 16 would come out as a faint mix, and the check for
	// full white below would fail although the alpha test passed it.
	dev->set_render_state(GFX_RS_ALPHA_BLEND_ENABLE, 0);

	// Alpha of at least 16 passes the renderer's test; 15 does not.
	dev->set_render_state(GFX_RS_ALPHA_TEST_ENABLE, 1);
	dev->set_render_state(GFX_RS_ALPHA_REF, 16);
	dev->set_render_state(GFX_RS_ALPHA_FUNC, GFX_CMP_GREATEREQUAL);
	clear(argb(255, 0, 0, 0));
	draw_quad(0, 0, 2, 2, argb(15, 255, 255, 255));
	draw_quad(4, 0, 2, 2, argb(16, 255, 255, 255));
	auto px = read();
	EXPECT_EQ(pixel(px, 0, 0) & 0xFFFFFF, 0u);
	EXPECT_EQ(pixel(px, 4, 0) & 0xFFFFFF, 0xFFFFFFu);
}

// Depth runs so that larger values are nearer: the buffer is cleared to 0.0 and a pixel passes
// when its depth is greater than or equal to the stored one.
TEST_F(GlDeviceTest, DepthGreaterEqualWithClearToZero)
{
	dev->set_render_state(GFX_RS_Z_ENABLE, GFX_ZB_TRUE);
	dev->set_render_state(GFX_RS_Z_FUNC, GFX_CMP_GREATEREQUAL);
	dev->set_render_state(GFX_RS_Z_WRITE_ENABLE, 1);
	clear(argb(255, 0, 0, 0)); // depth 0.0: everything in front passes
	draw_quad(0, 0, 20, 20, argb(255, 255, 0, 0), 0.5f);
	draw_quad(10, 0, 20, 20, argb(255, 0, 255, 0), 0.3f); // behind the red one where they overlap
	draw_quad(0, 10, 20, 20, argb(255, 0, 0, 255), 0.7f); // in front
	// Depth beyond the range is clamped, not clipped: 1.5 draws (as 1.0).
	draw_quad(40, 40, 4, 4, argb(255, 255, 255, 0), 1.5f);
	// Without writes, a nearer quad draws but leaves the depth alone.
	dev->set_render_state(GFX_RS_Z_WRITE_ENABLE, 0);
	// The stored depth here stays at 0.0, so the following quad at 0.1 passes and covers this one.
	// Had 0.9 been written, 0.1 would fail and this colour would remain at (51, 1).
	draw_quad(50, 0, 4, 4, argb(255, 255, 0, 255), 0.9f);
	dev->set_render_state(GFX_RS_Z_WRITE_ENABLE, 1);
	draw_quad(50, 0, 4, 4, argb(255, 0, 255, 255), 0.1f);
	auto px = read();
	EXPECT_EQ(pixel(px, 5, 5), argb(255, 255, 0, 0));
	// Pixel (15, 5) lies in both the red and green quads. Green came later but its 0.3 is below
	// the stored 0.5, so draw order alone would give the wrong colour here.
	EXPECT_EQ(pixel(px, 15, 5), argb(255, 255, 0, 0));
	EXPECT_EQ(pixel(px, 25, 5), argb(255, 0, 255, 0));
	EXPECT_EQ(pixel(px, 5, 15), argb(255, 0, 0, 255));
	EXPECT_EQ(pixel(px, 41, 41), argb(255, 255, 255, 0));
	EXPECT_EQ(pixel(px, 51, 1), argb(255, 0, 255, 255));

	// A depth clear to 0.0 of a rectangle lets a far quad through there only.
	const GfxRect r = {0, 0, 4, 4};
	// Only the depth is cleared, so the red stays visible until the next draw. The quad at 0.05
	// then passes against 0.0 inside the rectangle and fails against 0.5 at (6, 6).
	ASSERT_EQ(dev->clear(1, &r, GFX_CLEAR_ZBUFFER, 0, 0.0f, 0), GFX_OK);
	draw_quad(0, 0, 8, 8, argb(255, 255, 255, 255), 0.05f);
	px = read();
	EXPECT_EQ(pixel(px, 1, 1), argb(255, 255, 255, 255));
	EXPECT_EQ(pixel(px, 6, 6), argb(255, 255, 0, 0));
}

TEST_F(GlDeviceTest, TexturingIsPerspectiveCorrect)
{
	// 16 texels across, red = 16 x index; point sampled.
	uint32_t texels[16];
	for (uint32_t i = 0; i < 16; i++)
		texels[i] = argb(255, i * 16, 0, 0);
	auto tex = make_texture(16, 1, GFX_FMT_A8R8G8B8, texels);
	stage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GFX_FILTER_POINT);
	dev->set_texture(0, tex.get());
	// A floor strip from x 0 to 64: the left edge near (rhw 1), the right edge
	// four times as far (rhw 0.25).
	std::vector<TestVertex> v(4);
	quad_vertices(v.data(), 0, 0, 64, 4, argb(255, 255, 255, 255));
	// Corners 1 and 2 are the right edge of the quad, so rhw changes across the strip and stays
	// constant from top to bottom.
	for (int i : {1, 2})
		v[size_t(i)].rhw = 0.25f;
	clear(0);
	draw_quads(v);
	auto px = read();
	for (int x : {8, 32, 48}) {
		// Screen fraction s at the pixel centre; u = s q1 / ((1 - s) q0 + s q1).
		const double s = (x + 0.5) / 64.0;
		// For x = 32, s is 0.508 and u is 0.127 / (0.492 + 0.127) = 0.205, which is texel 3 and
		// red 48. Plain linear interpolation would pick texel 8 and red 128.
		const double u = s * 0.25 / ((1 - s) * 1.0 + s * 0.25);
		const uint32_t want = argb(255, uint32_t(std::floor(u * 16)) * 16, 0, 0);
		EXPECT_EQ(pixel(px, x, 1), want) << "x " << x;
		const uint32_t affine = argb(255, uint32_t(std::floor(s * 16)) * 16, 0, 0);
		// Guards the choice of columns: at all three the two formulas name different texels, so a
		// device that ignored rhw could not pass.
		EXPECT_NE(pixel(px, x, 1), affine) << "x " << x;
	}
}

// The fog factor travels in the alpha byte of each vertex's specular colour, with 255 keeping the
// drawn colour and lower values mixing in more of the fog colour.
TEST_F(GlDeviceTest, VertexFogFromSpecularAlpha)
{
	dev->set_render_state(GFX_RS_FOG_ENABLE, 1);
	dev->set_render_state(GFX_RS_FOG_COLOR, argb(255, 0, 0, 255));
	dev->set_render_state(GFX_RS_FOG_VERTEX_MODE, GFX_FOG_LINEAR);
	std::vector<TestVertex> v(8);
	quad_vertices(v.data(), 0, 0, 4, 4, argb(255, 255, 255, 255));
	quad_vertices(v.data() + 4, 8, 0, 4, 4, argb(255, 255, 255, 255));
	for (int i = 0; i < 4; i++) {
		v[size_t(i)].specular = 0xFF000000u;     // 255: no fog
		v[size_t(i + 4)].specular = 0x40000000u; // 64: mostly fog
	}
	clear(0);
	draw_quads(v);
	auto px = read();
	EXPECT_EQ(pixel(px, 1, 1), argb(255, 255, 255, 255));
	const uint32_t f = uint32_t(std::lround(255 * 64 / 255.0));
	// White weighted by 64 / 255 leaves 64 in red and green. Blue is 255 in both the quad and the
	// fog colour, so it stays 255 whatever the factor is.
	EXPECT_TRUE(near_color(pixel(px, 9, 1), argb(255, f, f, 255)));
	dev->set_render_state(GFX_RS_FOG_ENABLE, 0);
	clear(0);
	// The same vertices without fog must give plain white, which shows that the specular alpha has
	// no effect of its own.
	draw_quads(v);
	EXPECT_EQ(pixel(read(), 9, 1), argb(255, 255, 255, 255));
}

TEST_F(GlDeviceTest, CullingFollowsScreenWinding)
{
	// Vertices 0, 1, 2 of a quad run clockwise on screen (y points down).
	for (uint32_t mode : {GFX_CULL_NONE, GFX_CULL_CW, GFX_CULL_CCW}) {
		dev->set_render_state(GFX_RS_CULL_MODE, mode);
		clear(0);
		std::vector<TestVertex> v(4);
		quad_vertices(v.data(), 0, 0, 4, 4, argb(255, 255, 255, 255));
		draw_quads(v); // clockwise triangles
		quad_vertices(v.data(), 8, 0, 4, 4, argb(255, 255, 255, 255));
		// Swapping corners 1 and 3 gives the order 0, 3, 2, 1. That reverses the winding of both
		// triangles while the covered square stays the same.
		std::swap(v[1], v[3]); // counter-clockwise
		draw_quads(v);
		auto px = read();
		// The mode names the winding that is removed: the left quad is clockwise and vanishes for
		// CW, the right one vanishes for CCW, and NONE keeps both.
		EXPECT_EQ(pixel(px, 1, 1) != 0u, mode != GFX_CULL_CW) << mode;
		EXPECT_EQ(pixel(px, 9, 1) != 0u, mode != GFX_CULL_CCW) << mode;
	}
}

TEST_F(GlDeviceTest, TextureLockRoundTripAndPartialUpdate)
{
	std::unique_ptr<GfxTexture> tex;
	ASSERT_EQ(dev->create_texture(8, 4, 1, 0, GFX_FMT_R5G6B5, GFX_POOL_MANAGED, &tex), GFX_OK);
	GfxSurfaceDesc d{};
	ASSERT_EQ(tex->level_desc(0, &d), GFX_OK);
	EXPECT_EQ(d.width, 8u);
	EXPECT_EQ(d.format, uint32_t(GFX_FMT_R5G6B5));
	GfxLockedRect lr{};
	ASSERT_EQ(tex->lock_rect(0, &lr, nullptr, 0), GFX_OK);
	EXPECT_EQ(lr.pitch, 16);
	// Each texel encodes its own position, row in the top digit and column in the lowest, so a
	// later read tells which texel a pointer hit: 0x1002 is row 1, column 2.
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 8; x++)
			reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(lr.bits) + y * lr.pitch)[x] =
				uint16_t(0x1000 * y + x);
	EXPECT_EQ(tex->lock_rect(0, &lr, nullptr, 0), GFX_ERR_INVALID_CALL); // already locked
	ASSERT_EQ(tex->unlock_rect(0), GFX_OK);

	// A sub-rectangle lock points into the same texels.
	const GfxRect r = {2, 1, 5, 3};
	ASSERT_EQ(tex->lock_rect(0, &lr, &r, 0), GFX_OK);
	EXPECT_EQ(*static_cast<uint16_t *>(lr.bits), 0x1002);
	*static_cast<uint16_t *>(lr.bits) = 0xF800; // pure red at (2, 1)
	// Taken while the lock is held, so the difference measured afterwards belongs to this unlock:
	// one upload for one writable lock.
	const uint64_t uploads = plat_gl_device_stats(dev.get()).texture_uploads;
	ASSERT_EQ(tex->unlock_rect(0), GFX_OK);
	EXPECT_EQ(plat_gl_device_stats(dev.get()).texture_uploads, uploads + 1);

	// A read-only lock sends nothing back.
	ASSERT_EQ(tex->lock_rect(0, &lr, nullptr, GFX_LOCK_READONLY), GFX_OK);
	// The pitch of 16 bytes is 8 texels of 2 bytes, which lets a flat index of y x 8 + x stand in
	// for pitch arithmetic.
	EXPECT_EQ(static_cast<uint16_t *>(lr.bits)[1 * 8 + 2], 0xF800);
	EXPECT_EQ(static_cast<uint16_t *>(lr.bits)[3 * 8 + 7], 0x3007);
	ASSERT_EQ(tex->unlock_rect(0), GFX_OK);
	EXPECT_EQ(plat_gl_device_stats(dev.get()).texture_uploads, uploads + 1);
	EXPECT_EQ(tex->unlock_rect(0), GFX_ERR_INVALID_CALL);

	stage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GFX_FILTER_POINT);
	dev->set_texture(0, tex.get());
	clear(0);
	draw_quad(0, 0, 8, 4, 0xFFFFFFFFu);
	auto px = read();
	EXPECT_EQ(pixel(px, 2, 1), argb(255, 255, 0, 0));
	uint8_t want[4];
	const uint16_t t = 0x3007;
	gfx_pixels_to_bgra8(GFX_FMT_R5G6B5, &t, want, 1);
	EXPECT_EQ(pixel(px, 7, 3), argb(255, want[2], want[1], want[0]));

	// The level as a surface shares the texels.
	GfxSurface *s = nullptr;
	// The surface comes back as a plain pointer that the test does not delete, and the texture
	// stays alive for as long as it is used.
	ASSERT_EQ(tex->surface_level(0, &s), GFX_OK);
	ASSERT_EQ(s->lock_rect(&lr, nullptr, GFX_LOCK_READONLY), GFX_OK);
	EXPECT_EQ(static_cast<uint16_t *>(lr.bits)[1 * 8 + 2], 0xF800);
	ASSERT_EQ(s->unlock_rect(), GFX_OK);
}

// One texture format with its sample texels, given either as 16-bit values or as raw bytes. The
// test takes the bytes when there are any, so a case fills one list and leaves the other empty.
struct FormatCase {
	const char *name;
	uint32_t format;
	std::vector<uint16_t> texels; // 16-bit formats; A8 and 32-bit cases use bytes below
	std::vector<uint8_t> bytes;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
	*os << c.name;
}

class GlTextureFormat : public GlDeviceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(GlTextureFormat, TexelsReachTheScreenAsTheirFormatSays)
{
	const FormatCase &c = GetParam();
	std::vector<uint8_t> data = c.bytes;
	// Splits each 16-bit texel into low byte then high byte, the layout the conversion and the
	// texture both receive.
	if (data.empty())
		for (uint16_t t : c.texels)
			data.push_back(uint8_t(t)), data.push_back(uint8_t(t >> 8));
	// The texel count follows from the data: eight bytes are two X8R8G8B8 texels, and four bytes
	// are four A8 texels. The texture and the quad are both that wide, so texel i lands on pixel
	// i.
	const int n = int(data.size()) / gfx_format_bytes(c.format);
	auto tex = make_texture(n, 1, c.format, data.data());
	ASSERT_NE(tex, nullptr);
	std::vector<uint8_t> want(size_t(n) * 4);
	ASSERT_TRUE(gfx_pixels_to_bgra8(c.format, data.data(), want.data(), n));
	stage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GFX_FILTER_POINT);
	dev->set_texture(0, tex.get());
	// The background differs from the colours expected here, so a draw that leaves the target
	// untouched does not pass unnoticed.
	ASSERT_EQ(dev->clear(0, nullptr, GFX_CLEAR_TARGET, 0x00123456u, 0.0f, 0), GFX_OK);
	draw_quad(0, 0, float(n), 1, 0xFFFFFFFFu);
	auto px = read();
	for (int i = 0; i < n; i++) {
		const uint8_t *w = &want[size_t(i) * 4];
		EXPECT_TRUE(near_color(pixel(px, i, 0), argb(w[3], w[2], w[1], w[0]), 0)) << c.name << " texel " << i;
	}
}

// The unused X bytes of X8R8G8B8 hold 0 and 7, and 0x7654 appears with both A4R4G4B4 and X4R4G4B4,
// so treating an X field as alpha would show. The case name becomes the test's suffix and must be
// a plain identifier.
INSTANTIATE_TEST_SUITE_P(
	Formats, GlTextureFormat,
	::testing::Values(FormatCase{"R5G6B5", GFX_FMT_R5G6B5, {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x0841, 0x3007, 0x39E7}, {}},
			  FormatCase{"X1R5G5B5", GFX_FMT_X1R5G5B5, {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x4210, 0x1CE7}, {}},
			  FormatCase{"A1R5G5B5", GFX_FMT_A1R5G5B5, {0xFFFF, 0x7FFF, 0xFC00, 0x03E0, 0x8421}, {}},
			  FormatCase{"A4R4G4B4", GFX_FMT_A4R4G4B4, {0xFFFF, 0x0F00, 0x80F0, 0xF00F, 0x7654}, {}},
			  FormatCase{"X4R4G4B4", GFX_FMT_X4R4G4B4, {0x0FFF, 0x0F00, 0x00F0, 0x000F, 0x7654}, {}},
			  FormatCase{"A8", GFX_FMT_A8, {}, {0, 16, 128, 255}},
			  FormatCase{"X8R8G8B8", GFX_FMT_X8R8G8B8, {}, {1, 2, 3, 0, 200, 100, 50, 7}}),
	[](const ::testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.name); });

// Widening scales a field to the full 8-bit range: in 0x8410 the 5-bit 16 becomes 132 (0x84) and
// the 6-bit 32 becomes 130 (0x82). A 4-bit digit is doubled, so 7 becomes 0x77.
TEST(GfxPixelConversion, SixteenBitFieldsWidenAndNarrowWithRounding)
{
	struct Case {
		uint32_t format;
		uint16_t pixel;
		uint32_t bgra; // b | g << 8 | r << 16 | a << 24
	};
	const Case cases[] = {
		{GFX_FMT_R5G6B5, 0xFFFF, 0xFFFFFFFFu},   {GFX_FMT_R5G6B5, 0x8410, 0xFF848284u},
		{GFX_FMT_X1R5G5B5, 0x7C00, 0xFFFF0000u}, {GFX_FMT_A1R5G5B5, 0x7C00, 0x00FF0000u},
		{GFX_FMT_A1R5G5B5, 0x801F, 0xFF0000FFu}, {GFX_FMT_A4R4G4B4, 0x7654, 0x77665544u},
		{GFX_FMT_X4R4G4B4, 0x0654, 0xFF665544u}, {GFX_FMT_A8R3G3B2, 0x80E3, 0x80FF00FFu},
	};
	for (const Case &c : cases) {
		uint8_t b[4];
		ASSERT_TRUE(gfx_pixels_to_bgra8(c.format, &c.pixel, b, 1));
		// The top byte is cast before the shift because it would otherwise be a signed int, and
		// 0xFF shifted left by 24 does not fit in one.
		EXPECT_EQ(uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24), c.bgra)
			<< "format " << c.format << " pixel " << std::hex << c.pixel;
		uint16_t back = 0;
		ASSERT_TRUE(gfx_pixels_from_bgra8(c.format, b, &back, 1));
		// Converting back sets the unused bits of X formats to one, so 0x7C00 returns as 0xFC00
		// and 0x0654 as 0xF654. The other formats must return the exact input.
		const uint16_t ignored = c.format == GFX_FMT_X1R5G5B5 ? 0x8000 : c.format == GFX_FMT_X4R4G4B4 ? 0xF000 : 0;
		EXPECT_EQ(back, uint16_t(c.pixel | ignored)) << "format " << c.format;
	}
	// Every 5-bit and 6-bit value survives the trip to 8 bits and back.
	for (uint32_t v = 0; v < 65536; v++) {
		// The loop counter is wider than the pixel because a 16-bit counter would wrap to 0 before
		// reaching 65536 and the loop would not end.
		const uint16_t p = uint16_t(v);
		uint8_t b[4];
		uint16_t back = 0;
		gfx_pixels_to_bgra8(GFX_FMT_R5G6B5, &p, b, 1);
		gfx_pixels_from_bgra8(GFX_FMT_R5G6B5, b, &back, 1);
		ASSERT_EQ(back, p);
	}
	uint8_t b[4];
	// A depth format has no colour channels to convert, so the routine must report failure.
	EXPECT_FALSE(gfx_pixels_to_bgra8(GFX_FMT_D16, "\0\0", b, 1));
}

TEST_F(GlDeviceTest, SixteenBitBackBufferReadsAndWritesInItsFormat)
{
	open(32, 16, GFX_FMT_R5G6B5);
	clear(argb(255, 255, 0, 0));
	draw_quad(4, 4, 2, 2, argb(255, 0, 255, 0));
	GfxSurface *bb = nullptr;
	ASSERT_EQ(dev->back_buffer(&bb), GFX_OK);
	GfxSurfaceDesc d{};
	ASSERT_EQ(bb->desc(&d), GFX_OK);
	EXPECT_EQ(d.format, uint32_t(GFX_FMT_R5G6B5));
	const GfxRect r = {3, 4, 6, 5};
	GfxLockedRect lr{};
	// The rectangle is one row of three pixels, x 3 to 5, and the pitch of 6 bytes spans just
	// those three. Code using this lock has to step by the returned pitch, not by the buffer's
	// width.
	ASSERT_EQ(bb->lock_rect(&lr, &r, 0), GFX_OK);
	EXPECT_EQ(lr.pitch, 6);
	uint16_t *row = static_cast<uint16_t *>(lr.bits);
	EXPECT_EQ(row[0], 0xF800);
	EXPECT_EQ(row[1], 0x07E0);
	EXPECT_EQ(row[2], 0x07E0);
	row[0] = 0x001F; // written back on unlock
	ASSERT_EQ(bb->unlock_rect(), GFX_OK);
	auto px = read();
	EXPECT_EQ(pixel(px, 3, 4), argb(255, 0, 0, 255));
	// The neighbour inside the locked rectangle was not changed and must come back as it was,
	// which also checks that the write-back keeps its place.
	EXPECT_EQ(pixel(px, 4, 4), argb(255, 0, 255, 0));
	EXPECT_EQ(pixel(px, 0, 0), argb(255, 255, 0, 0));
}

TEST_F(GlDeviceTest, RepeatedStatesReachGlOnce)
{
	uint32_t white = 0xFFFFFFFFu;
	auto tex = make_texture(1, 1, GFX_FMT_A8R8G8B8, &white);
	// Sets a full group of states, so that calling it a second time changes nothing and any extra
	// work shows in the counters.
	auto apply = [&] {
		stage(0, GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_MODULATE, GFX_TA_TEXTURE,
		      GFX_TA_DIFFUSE);
		dev->set_texture(0, tex.get());
		dev->set_render_state(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		dev->set_render_state(GFX_RS_SRC_BLEND, GFX_BLEND_SRCALPHA);
		dev->set_render_state(GFX_RS_DEST_BLEND, GFX_BLEND_INVSRCALPHA);
		dev->set_render_state(GFX_RS_Z_ENABLE, GFX_ZB_TRUE);
		dev->set_render_state(GFX_RS_Z_FUNC, GFX_CMP_GREATEREQUAL);
	};
	apply();
	draw_quad(0, 0, 4, 4, 0xFFFFFFFFu);
	const GlDeviceStats a = plat_gl_device_stats(dev.get());
	apply();
	// Draws directly from what the buffers already hold. The repeated states are then the main
	// thing between the two snapshots, with no new vertices filled in.
	ASSERT_EQ(dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, 0, 4, 0, 2), GFX_OK);
	const GlDeviceStats b = plat_gl_device_stats(dev.get());
	EXPECT_EQ(b.draw_calls, a.draw_calls + 1);
	EXPECT_EQ(b.state_calls, a.state_calls);
	EXPECT_EQ(b.programs_built, a.programs_built);

	// Going back to an earlier combiner reuses its program.
	flat();
	draw_quad(0, 0, 4, 4, 0xFFFFFFFFu);
	apply();
	draw_quad(0, 0, 4, 4, 0xFFFFFFFFu);
	// The flat draw needs one new program and the return to the modulating stage needs none. A
	// count of two would mean programs are dropped when the combiner changes.
	EXPECT_EQ(plat_gl_device_stats(dev.get()).programs_built, b.programs_built + 1);
}

TEST_F(GlDeviceTest, StreamingBuffersKeepQueuedDrawsIntact)
{
	clear(0);
	// Batch 1 at the start with a discarding lock, batch 2 appended without
	// overwriting, then a discard restarts at 0 while both are still queued.
	std::vector<TestVertex> v(4);
	quad_vertices(v.data(), 0, 0, 4, 4, argb(255, 255, 0, 0));
	draw_quads(v, 0, GFX_LOCK_DISCARD);
	quad_vertices(v.data(), 8, 0, 4, 4, argb(255, 0, 255, 0));
	draw_quads(v, 4, GFX_LOCK_NOOVERWRITE);
	quad_vertices(v.data(), 16, 0, 4, 4, argb(255, 0, 0, 255));
	// This reuses the vertices at position 0, the same range the red quad was drawn from. If the
	// discard overwrote that storage, the red quad would appear at x 16 in blue and be missing at
	// x 0.
	draw_quads(v, 0, GFX_LOCK_DISCARD);
	auto px = read();
	EXPECT_EQ(pixel(px, 1, 1), argb(255, 255, 0, 0));
	EXPECT_EQ(pixel(px, 9, 1), argb(255, 0, 255, 0));
	EXPECT_EQ(pixel(px, 17, 1), argb(255, 0, 0, 255));
	EXPECT_GE(plat_gl_device_stats(dev.get()).buffer_orphans, 4u);

	// Drawing from a locked buffer, or past a buffer's end, is refused.
	void *p = nullptr;
	ASSERT_EQ(vb->lock(0, 0, &p, GFX_LOCK_NOOVERWRITE), GFX_OK);
	EXPECT_EQ(vb->lock(0, 0, &p, GFX_LOCK_NOOVERWRITE), GFX_ERR_INVALID_CALL);
	// The same arguments are accepted when the buffer is not locked, so the lock is what causes
	// the refusal.
	EXPECT_EQ(dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, 0, 4, 0, 2), GFX_ERR_INVALID_CALL);
	ASSERT_EQ(vb->unlock(), GFX_OK);
	// Two triangles need six indices and only three remain from this start. The next call asks for
	// four vertices where two remain, and the last lock starts 8 bytes before the end and asks for
	// 16.
	EXPECT_EQ(dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, 0, 4, IB_INDICES - 3, 2), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, VB_VERTS - 2, 4, 0, 2), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(vb->lock(VB_VERTS * 40 - 8, 16, &p, 0), GFX_ERR_INVALID_CALL);
}

TEST_F(GlDeviceTest, MipLevelsAreSampledBySize)
{
	std::unique_ptr<GfxTexture> tex;
	// A level count of 0 asks for the whole chain, which for 8 x 8 is 8, 4, 2 and 1, four levels
	// in all.
	ASSERT_EQ(dev->create_texture(8, 8, 0, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &tex), GFX_OK);
	ASSERT_EQ(tex->level_count(), 4u);
	const uint32_t colors[4] = {argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255),
				    argb(255, 255, 255, 0)};
	for (uint32_t l = 0; l < 4; l++) {
		GfxSurfaceDesc d{};
		ASSERT_EQ(tex->level_desc(l, &d), GFX_OK);
		EXPECT_EQ(d.width, 8u >> l);
		GfxLockedRect lr{};
		ASSERT_EQ(tex->lock_rect(l, &lr, nullptr, 0), GFX_OK);
		for (uint32_t y = 0; y < d.height; y++)
			for (uint32_t x = 0; x < d.width; x++)
				static_cast<uint32_t *>(lr.bits)[y * d.width + x] = colors[l];
		ASSERT_EQ(tex->unlock_rect(l), GFX_OK);
	}
	stage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GFX_FILTER_POINT);
	dev->set_texture_stage_state(0, GFX_TSS_MIP_FILTER, GFX_FILTER_POINT);
	dev->set_texture(0, tex.get());
	clear(0);
	draw_quad(0, 0, 8, 8, 0xFFFFFFFFu);
	// The whole texture on a quad of 4 pixels steps two texels per pixel and selects level 1; on 2
	// pixels it steps four and selects level 2.
	draw_quad(16, 0, 4, 4, 0xFFFFFFFFu);
	draw_quad(24, 0, 2, 2, 0xFFFFFFFFu);
	auto px = read();
	EXPECT_EQ(pixel(px, 3, 3), colors[0]);
	EXPECT_EQ(pixel(px, 17, 1), colors[1]);
	EXPECT_EQ(pixel(px, 24, 0), colors[2]);
	// Without a mip filter only the top level is used.
	dev->set_texture_stage_state(0, GFX_TSS_MIP_FILTER, GFX_FILTER_NONE);
	// Drawn over the same pixels as the earlier small quad, so the colour has to change from level
	// 2's to level 0's.
	draw_quad(24, 0, 2, 2, 0xFFFFFFFFu);
	EXPECT_EQ(pixel(read(), 24, 0), colors[0]);
}

TEST_F(GlDeviceTest, ImageSurfaceCopiesIntoTextureTiles)
{
	// The movie path: a picture decoded into an off-screen surface is copied
	// piece by piece into a texture's top level and drawn.
	std::unique_ptr<GfxSurface> image;
	ASSERT_EQ(dev->create_image_surface(8, 4, GFX_FMT_R5G6B5, &image), GFX_OK);
	GfxLockedRect lr{};
	ASSERT_EQ(image->lock_rect(&lr, nullptr, 0), GFX_OK);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 8; x++)
			reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(lr.bits) + y * lr.pitch)[x] =
				x < 4 ? 0xF800 : 0x001F;
	ASSERT_EQ(image->unlock_rect(), GFX_OK);
	std::unique_ptr<GfxTexture> tile;
	ASSERT_EQ(dev->create_texture(4, 4, 1, 0, GFX_FMT_R5G6B5, GFX_POOL_MANAGED, &tile), GFX_OK);
	GfxSurface *level = nullptr;
	ASSERT_EQ(tile->surface_level(0, &level), GFX_OK);
	// Selects the right half of the picture, which is blue. Red in the tile would mean the source
	// rectangle was ignored.
	const GfxRect right = {4, 0, 8, 4};
	const GfxPoint origin = {0, 0};
	ASSERT_EQ(dev->copy_rects(image.get(), &right, 1, level, &origin), GFX_OK);
	stage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE,
	      GFX_TA_DIFFUSE);
	filter(0, GFX_FILTER_POINT);
	dev->set_texture(0, tile.get());
	clear(0);
	draw_quad(0, 0, 4, 4, 0xFFFFFFFFu);
	EXPECT_EQ(pixel(read(), 2, 2), argb(255, 0, 0, 255));

	// Surfaces of different formats, or a rectangle outside the source, are refused.
	std::unique_ptr<GfxSurface> other;
	ASSERT_EQ(dev->create_image_surface(8, 4, GFX_FMT_A4R4G4B4, &other), GFX_OK);
	EXPECT_EQ(dev->copy_rects(other.get(), nullptr, 0, level, nullptr), GFX_ERR_INVALID_CALL);
	const GfxRect outside = {6, 0, 10, 4};
	// The rectangle's right edge is 10 on a surface 8 wide. It is refused outright, not cut to fit
	// as a clear rectangle is.
	EXPECT_EQ(dev->copy_rects(image.get(), &outside, 1, level, &origin), GFX_ERR_INVALID_CALL);
}

TEST_F(GlDeviceTest, ResourcesAndCallsOutsideTheOfferAreRefused)
{
	GfxCaps caps{};
	ASSERT_EQ(driver->device_caps(0, &caps), GFX_OK);
	EXPECT_EQ(caps.max_texture_width, 1024u);
	EXPECT_TRUE(caps.texture_op_caps & gfx_texop_cap(GFX_TOP_MODULATE2X));
	EXPECT_TRUE(caps.src_blend_caps & gfx_blend_cap(GFX_BLEND_SRCALPHA));
	EXPECT_TRUE(caps.raster_caps & GFX_RASTERCAPS_FOG_VERTEX);
	EXPECT_EQ(driver->check_device_format(0, GFX_FMT_X8R8G8B8, 0, GFX_RTYPE_TEXTURE, GFX_FMT_A4R4G4B4), GFX_OK);
	EXPECT_EQ(driver->check_device_format(0, GFX_FMT_X8R8G8B8, 0, GFX_RTYPE_TEXTURE, GFX_FMT_A8R3G3B2),
		  GFX_ERR_NOT_AVAILABLE);
	GfxAdapterIdentifier id;
	ASSERT_EQ(driver->adapter_identifier(0, &id), GFX_OK);
	EXPECT_FALSE(id.description.empty());
	EXPECT_EQ(id.vendor_id, 0u);

	std::unique_ptr<GfxTexture> t;
	EXPECT_EQ(dev->create_texture(2048, 16, 1, 0, GFX_FMT_R5G6B5, GFX_POOL_MANAGED, &t), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(dev->create_texture(16, 16, 1, 0, GFX_FMT_A8R3G3B2, GFX_POOL_MANAGED, &t), GFX_ERR_INVALID_CALL);
	// A 16 x 16 texture has five levels, 16, 8, 4, 2 and 1, so a request for six can't be met. The
	// first request in this group fails on width, 2048 against the reported limit of 1024.
	EXPECT_EQ(dev->create_texture(16, 16, 6, 0, GFX_FMT_R5G6B5, GFX_POOL_MANAGED, &t), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(dev->set_vertex_format(0x002), GFX_ERR_INVALID_CALL); // untransformed positions
	EXPECT_EQ(dev->set_render_state(300, 1), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(dev->set_texture_stage_state(2, GFX_TSS_COLOR_OP, GFX_TOP_MODULATE), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(dev->begin_scene(), GFX_OK);
	EXPECT_EQ(dev->begin_scene(), GFX_ERR_INVALID_CALL);
	EXPECT_EQ(dev->end_scene(), GFX_OK);

	// One device per driver at a time.
	std::unique_ptr<GfxDevice> second;
	GfxPresentParams p;
	p.back_buffer_width = 16;
	p.back_buffer_height = 16;
	// The fixture's own device is still open, so the size and defaults in p are not what is being
	// refused.
	EXPECT_EQ(driver->create_device(0, p, &second), GFX_ERR_INVALID_CALL);

	// A texture deleted while bound leaves the stage empty (it reads white).
	uint32_t black = argb(255, 0, 0, 0);
	t = make_texture(1, 1, GFX_FMT_A8R8G8B8, &black);
	stage(0, GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG2, GFX_TA_TEXTURE, GFX_TA_DIFFUSE);
	dev->set_texture(0, t.get());
	// The texture goes away while stage 0 still refers to it. Its texel is black, so a stale
	// binding would modulate the quad to black, while white leaves the diffuse colour 10, 20, 30.
	t.reset();
	clear(0);
	draw_quad(0, 0, 2, 2, argb(255, 10, 20, 30));
	EXPECT_EQ(pixel(read(), 0, 0), argb(255, 10, 20, 30));

	// Reset restores the default states and keeps textures.
	t = make_texture(1, 1, GFX_FMT_A8R8G8B8, &black);
	dev->set_render_state(GFX_RS_FOG_ENABLE, 1);
	p.back_buffer_width = 32;
	p.back_buffer_height = 24;
	p.enable_auto_depth_stencil = true;
	p.auto_depth_stencil_format = GFX_FMT_D24S8;
	ASSERT_EQ(dev->reset(p), GFX_OK);
	// Starts at a value other than the expected 0, so a call that reports success without storing
	// anything fails the check.
	uint32_t v = 1;
	ASSERT_EQ(dev->get_render_state(GFX_RS_FOG_ENABLE, &v), GFX_OK);
	EXPECT_EQ(v, 0u);
	GfxViewport vp{};
	ASSERT_EQ(dev->get_viewport(&vp), GFX_OK);
	EXPECT_EQ(vp.width, 32u);
	GfxLockedRect lr{};
	ASSERT_EQ(t->lock_rect(0, &lr, nullptr, GFX_LOCK_READONLY), GFX_OK);
	// The texture was made before the reset, so both the object and its texels have to survive it.
	EXPECT_EQ(*static_cast<uint32_t *>(lr.bits), black);
	t->unlock_rect(0);
}
