// Lightmap surfaces and pages: sizing by density code, packing with a border,
// the level file's lightmap section in both encodings and its refusals, the
// noise of carved faces, sampling, and relighting with and without dynamic
// lights. Pictures of a loaded page, of carved-face noise and of an overlay
// are kept for a person to look at (test_output_path).
#include <cstring>

#include "g_solid/gsolid.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/math/rand.h"
#include "tests/lighting/lighting_fixture.h"
#include "tests/support/lightmap_writer.h"
#include "tests/support/solid_builder.h"

namespace {

class LightmapTest : public LightingTest {
protected:
	SolidBuilder sb;
	Room *room = nullptr;

	void SetUp() override
	{
		LightingTest::SetUp();
		start_device();
		room = sb.add_room();
	}

	// A face in the plane z = 0 facing +z, w units along y (the surface's u axis)
	// and h along x (its v axis), with the density code and smoothing word.
	GFace *face(float w, float h, int code, int smoothing = 0)
	{
		GFace *f = sb.add_quad(room, 2, 0.0f, 0.0f, h, 0.0f, w, Vector3{0, 0, 1}, -1, -1, 0.25f,
				       uint32_t(code) << 8);
		f->attributes.smoothing = smoothing;
		return f;
	}

	LightmapSurface *surface(GFace *f, float density)
	{
		LightmapSurface *s = new LightmapSurface(&sb.solid);
		f->attributes.lightmap_surface = int16_t(s->index);
		s->setup(&sb.solid, &f, 1, f->plane.normal, density);
		return s;
	}

	// Reads a section; the pages it added.
	bool read(const std::vector<uint8_t> &bytes, int version, std::string *error = nullptr)
	{
		DataStream s;
		s.open_memory(bytes.data(), int(bytes.size()), "lightmaps");
		s.set_version(version);
		char text[160] = "";
		const bool ok = lightmap_read_all(&s, text, sizeof text);
		if (error)
			*error = text;
		return ok;
	}

	static void fill(LightmapSurface *s, uint8_t r, uint8_t g, uint8_t b)
	{
		for (int y = 0; y < s->height; y++)
			for (int x = 0; x < s->width; x++) {
				uint8_t *p = s->page->pixels + (size_t(s->y + y) * size_t(s->page->width) + size_t(s->x + x)) * 3;
				p[0] = r, p[1] = g, p[2] = b;
			}
	}
};

TEST_F(LightmapTest, SurfaceSizeByDensityCode)
{
	struct Case {
		int code, smoothing;
		int width, height;
		float density_u, density_v;
	} cases[] = {
		{1, 0, 20, 6, 2.0f, 2.0f},
		{0, 0, 10, 4, 1.0f, 4.0f / 3.0f}, // 3 raised to the minimum 4
		{3, 0, 64, 24, 6.4f, 8.0f},       // 80 cut to 64
		{0, 5, 10, 8, 1.0f, 8.0f / 3.0f}, // smooth: never below 8
		{2, 0, 40, 12, 4.0f, 4.0f},
	};
	for (const Case &c : cases) {
		LightmapSurface *s = surface(face(10.0f, 3.0f, c.code, c.smoothing), 2.0f);
		EXPECT_EQ(s->width, c.width) << c.code;
		EXPECT_EQ(s->height, c.height) << c.code;
		EXPECT_FLOAT_EQ(s->density_u, c.density_u) << c.code;
		EXPECT_FLOAT_EQ(s->density_v, c.density_v) << c.code;
		EXPECT_EQ(s->smooth, c.smoothing ? 1 : 0);
	}
}

TEST_F(LightmapTest, MappingCoversTheRectangleLessItsBorder)
{
	GFace *f = face(10.0f, 3.0f, 1);
	LightmapSurface *s = surface(f, 2.0f);
	ASSERT_EQ(s->x, 1);
	ASSERT_EQ(s->y, 1);
	// The face's corners land on the inner edges of the 20 x 6 rectangle.
	const Vector2 lo = s->world_to_uv(Vector3{0, 0, 0}), hi = s->world_to_uv(Vector3{3, 10, 0});
	EXPECT_FLOAT_EQ(lo.x * 128.0f, 2.0f);
	EXPECT_FLOAT_EQ(lo.y * 128.0f, 2.0f);
	EXPECT_FLOAT_EQ(hi.x * 128.0f, 20.0f);
	EXPECT_FLOAT_EQ(hi.y * 128.0f, 6.0f);
	EXPECT_EQ(s->world_to_uv(Vector3{-1000, 1000, 0}).x, 1.0f) << "limited to [0, 1]";
	// A texel's centre maps back onto the plane.
	const Vector3 p = s->texel_to_world(7.5f, 1.25f);
	EXPECT_FLOAT_EQ(p.y, 7.5f);
	EXPECT_FLOAT_EQ(p.x, 1.25f);
	EXPECT_NEAR(f->plane.distance(p), 0.0f, 1e-6f);
	// Base colour: the global ambient x 128 (the room has no ambient of its own).
	EXPECT_EQ(s->page->pixels[(1 * 128 + 1) * 3], 128);
	EXPECT_EQ(channels(texel(s->page, 1, 1)), (std::vector<int>{16, 16, 16}));
	EXPECT_EQ(texel(s->page, 0, 0), 0) << "the border is not written";
}

TEST_F(LightmapTest, RectanglesPackFirstFitWithABorder)
{
	int x, y;
	Lightmap *a = lightmap_alloc_rect(10, 10, &x, &y);
	EXPECT_EQ(x, 1);
	EXPECT_EQ(y, 1);
	Lightmap *b = lightmap_alloc_rect(10, 10, &x, &y);
	EXPECT_EQ(b, a);
	EXPECT_EQ(x, 13);
	EXPECT_EQ(y, 1);
	EXPECT_EQ(a->width, 128);
	// A surface without faces still takes its border.
	LightmapSurface empty(&sb.solid);
	EXPECT_EQ(empty.setup(&sb.solid, nullptr, 0, Vector3{0, 0, 1}, 1.0f), 0);
	EXPECT_EQ(empty.page, a);
	EXPECT_EQ(empty.x, 25);
	sb.solid.lightmap_surfaces.remove(&empty);
	// Two 64-texel rectangles fill a page's width: the next goes below.
	lightmap_free_all();
	lightmap_alloc_rect(60, 20, &x, &y);
	lightmap_alloc_rect(60, 20, &x, &y);
	EXPECT_EQ(x, 63);
	lightmap_alloc_rect(60, 20, &x, &y);
	EXPECT_EQ(x, 1);
	EXPECT_EQ(y, 23);
	EXPECT_EQ(lightmap_num_pages(), 1);
}

TEST_F(LightmapTest, FirstFitOnAScatteredPageMatchesAPlainScan)
{
	// The scan jumps past used texels; it must still give the first free
	// place row by row, left to right, as trying every place would.
	auto plain = [](const Lightmap &page, int bw, int bh, int *x, int *y) {
		for (int k = 0; k + bh <= page.height; k++)
			for (int j = 0; j + bw <= page.width; j++) {
				bool free = true;
				for (int r = k; r < k + bh && free; r++)
					for (int c = j; c < j + bw && free; c++)
						free = !page.occupancy[r * page.width + c];
				if (free) {
					*x = j + 1;
					*y = k + 1;
					return true;
				}
			}
		return false;
	};
	Lightmap *page = new Lightmap(64, 64, true, nullptr);
	uint32_t seed = 12345;
	for (int i = 0; i < 40; i++) {
		seed = seed * 1103515245u + 12345u;
		page->occupancy[(seed >> 8) % (64 * 64)] = 1;
	}
	for (int size : {1, 3, 6, 9, 14, 30, 62, 63}) {
		int ex = -1, ey = -1, x = -1, y = -1;
		const bool expect = plain(*page, size + 2, size / 2 + 2, &ex, &ey);
		EXPECT_EQ(page->find_space(size, size / 2, &x, &y), expect) << size;
		if (expect) {
			EXPECT_EQ(std::make_pair(x, y), std::make_pair(ex, ey)) << size;
		}
	}
}

TEST_F(LightmapTest, SectionInBothEncodings)
{
	// Old files: 5-bit channels read as c << 3 | 7; uploaded as max(c >> 3, 4).
	LightmapPageData old;
	old.width = 2;
	old.height = 1;
	old.words = {0x7FFF, 0x0000};
	LightmapPageData rgb;
	rgb.width = 2;
	rgb.height = 1;
	rgb.rgb = {200, 100, 0, 8, 16, 255};
	struct Case {
		int version;
		bool modulate2x;
		LightmapPageData page;
		std::vector<uint8_t> pixels;
		std::vector<int> texel0, texel1;
	} cases[] = {
		{127, true, old, {255, 255, 255, 7, 7, 7}, {31, 31, 31}, {4, 4, 4}},
		{127, false, old, {255, 255, 255, 15, 15, 15}, {31, 31, 31}, {4, 4, 4}},
		{128, true, rgb, {200, 100, 0, 8, 16, 255}, {25, 12, 4}, {4, 4, 31}},
		{128, false, rgb, {255, 201, 1, 17, 33, 255}, {31, 25, 4}, {4, 4, 31}},
	};
	for (const Case &c : cases) {
		gr_d3d.modulate2x = c.modulate2x ? 1 : 0;
		lightmap_free_all();
		ASSERT_TRUE(read(LightmapSectionWriter::section(c.version, {c.page, c.page}), c.version));
		ASSERT_EQ(lightmap_num_pages(), 2);
		const Lightmap *p = lightmap_get_page(1);
		EXPECT_EQ(p->index, 1);
		EXPECT_EQ(p->occupancy, nullptr);
		EXPECT_EQ(std::vector<uint8_t>(p->pixels, p->pixels + 6), c.pixels) << c.version << c.modulate2x;
		EXPECT_EQ(channels(texel(p, 0, 0)), c.texel0) << c.version << c.modulate2x;
		EXPECT_EQ(channels(texel(p, 1, 0)), c.texel1) << c.version << c.modulate2x;
		EXPECT_EQ(texel(p, 0, 0) & 0x8000, 0x8000);
	}
}

TEST_F(LightmapTest, DamagedSectionsFailWithTheirReason)
{
	LightmapPageData small;
	small.width = small.height = 2;
	small.rgb.assign(12, 9);
	auto with_size = [](int w, int h) {
		LightmapSectionWriter wr(200);
		wr.count(1).page_size(w, h);
		return wr.bytes();
	};
	std::vector<uint8_t> short_texels = LightmapSectionWriter::section(200, {small});
	short_texels.resize(short_texels.size() - 1);
	std::vector<uint8_t> cut_size = LightmapSectionWriter::section(200, {small});
	cut_size.resize(6);
	struct Case {
		const char *what;
		std::vector<uint8_t> bytes;
		int version;
		const char *reason;
		int pages;
	} cases[] = {
		{"width 0", with_size(0, 4), 200, "bad size 0 x 4", 0},
		{"negative height", with_size(4, -1), 200, "bad size 4 x -1", 0},
		{"side above 2048", with_size(2049, 1), 200, "bad size 2049 x 1", 0},
		{"2048 x 2048 without texels", with_size(2048, 2048), 200, "12582912 bytes of texels, 0 left", 0},
		{"old 2048 x 2048 without texels", with_size(2048, 2048), 100, "8388608 bytes of texels, 0 left", 0},
		{"texels cut short", short_texels, 200, "12 bytes of texels, 11 left", 0},
		{"size cut short", cut_size, 200, "its size is cut off", 0},
		{"count above the pages", [&] {
			 LightmapSectionWriter w(200);
			 w.count(2).page(small);
			 return w.bytes();
		 }(), 200, "page 2 of 2", 1},
	};
	for (const Case &c : cases) {
		lightmap_free_all();
		std::string error;
		EXPECT_FALSE(read(c.bytes, c.version, &error)) << c.what;
		EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
		EXPECT_EQ(lightmap_num_pages(), c.pages) << c.what;
	}
	// A count of 0 or less, or none at all, loads nothing and is no damage.
	for (const std::vector<uint8_t> &bytes : {LightmapSectionWriter(200).count(0).bytes(),
						   LightmapSectionWriter(200).count(-5).bytes(), std::vector<uint8_t>{}}) {
		lightmap_free_all();
		EXPECT_TRUE(read(bytes, 200));
		EXPECT_EQ(lightmap_num_pages(), 0);
	}
}

TEST_F(LightmapTest, CarvedFacesGetGreyNoiseOnANewPage)
{
	// A loaded page never takes new rectangles, whatever room it has.
	LightmapPageData loaded;
	loaded.width = loaded.height = 128;
	for (int i = 0; i < 128 * 128; i++)
		for (int k = 0; k < 3; k++)
			loaded.rgb.push_back(uint8_t(k == 0 ? i % 128 * 2 : k == 1 ? i / 128 * 2 : 128));
	ASSERT_TRUE(read(LightmapSectionWriter::section(128, {loaded}), 128));
	save_page_png(lightmap_get_page(0), "lightmap_loaded_page.png");

	os_srand(7);
	GFace *f = face(10.0f, 6.0f, 1);
	// A dynamic light nearby does not show on a fresh carved face.
	const Vector3 d{0, 0, 1};
	light_create_directional(&d, 8.0f, 1, 1, 1, 1, 0, 0);
	lightmap_new_for_face(&sb.solid, f, 2.0f);
	const LightmapSurface *s = static_cast<LightmapSurface *>(sb.solid.lightmap_surfaces.data[0]);
	EXPECT_EQ(f->attributes.lightmap_surface, 0);
	EXPECT_EQ(s->page->index, 1);
	EXPECT_EQ(s->x, 1);
	EXPECT_EQ(s->y, 1);
	EXPECT_EQ(s->flags, 0);
	bool varied = false;
	for (int y = 0; y < s->height; y++)
		for (int x = 0; x < s->width; x++) {
			const uint8_t *p = s->page->pixels + (size_t(s->y + y) * 128 + size_t(s->x + x)) * 3;
			ASSERT_EQ(p[0], p[1]);
			ASSERT_EQ(p[1], p[2]);
			ASSERT_GE(p[0], 32);
			ASSERT_LE(p[0], 95);
			varied = varied || p[0] != s->page->pixels[(129) * 3];
			ASSERT_EQ(channels(texel(s->page, s->x + x, s->y + y))[0], p[0] >> 3);
		}
	EXPECT_TRUE(varied);
	save_page_png(s->page, "lightmap_carved_noise.png");
}

TEST_F(LightmapTest, SamplesComeFromTheBitmap)
{
	GFace *plain = face(4.0f, 4.0f, 1);
	EXPECT_EQ(lightmap_sample(&sb.solid, plain, Vector3{1, 1, 0}), Color(255, 255, 255, 255));
	LightmapSurface *s = surface(plain, 2.0f);
	fill(s, 200, 100, 0);
	s->flags = LIGHTMAP_COPY_PIXELS;
	lightmap_light_surface(s, &sb.solid, 0);
	EXPECT_EQ(lightmap_sample(&sb.solid, plain, Vector3{1, 1, 0}), Color(200, 96, 0, 255));
}

TEST_F(LightmapTest, RelightingAddsDynamicLightToTheStoredLight)
{
	GFace *f = face(4.0f, 4.0f, 1);
	LightmapSurface *s = surface(f, 2.0f);
	const Vector3 n = f->plane.normal;
	// Directional light along the normal gives 0.25 x its colour: light bytes
	// 40 and 255.
	struct Case {
		float colour;
		uint8_t r, g, b;
		std::vector<int> expect;
	} cases[] = {
		{4.0f * 40.5f / 255.0f, 200, 100, 0, {30, 17, 5}},
		{4.0f, 200, 100, 0, {31, 31, 31}},
		{0.0f, 64, 64, 64, {8, 8, 8}},
	};
	for (const Case &c : cases) {
		light_init();
		if (c.colour > 0.0f)
			light_create_directional(&n, c.colour, 1, 1, 1, 1, 0, 0);
		fill(s, c.r, c.g, c.b);
		s->flags = LIGHTMAP_OVERLAY_DYNAMIC;
		lightmap_relight_timed(&sb.solid, s);
		EXPECT_EQ(s->flags, 0);
		EXPECT_FALSE(light_gathered_valid()) << "its own gather is cleared again";
		for (int y = 0; y < s->height; y++)
			for (int x = 0; x < s->width; x++)
				ASSERT_EQ(channels(texel(s->page, s->x + x, s->y + y)), c.expect) << c.colour;
	}
	// A list the renderer already gathered is used as it is, even empty.
	light_init();
	light_create_directional(&n, 4.0f, 1, 1, 1, 1, 0, 0);
	light_clear_gathered();
	light_gather_in_sphere(nullptr, &n, 1.0f, true, false);
	ASSERT_TRUE(light_gathered_valid());
	fill(s, 64, 64, 64);
	s->flags = LIGHTMAP_OVERLAY_DYNAMIC;
	lightmap_light_surface(s, &sb.solid, 1);
	EXPECT_TRUE(light_gathered_valid());
	EXPECT_EQ(channels(texel(s->page, s->x, s->y)), (std::vector<int>{8, 8, 8}));
	// A surface without size keeps its request.
	LightmapSurface none(&sb.solid);
	none.flags = LIGHTMAP_OVERLAY_DYNAMIC;
	lightmap_light_surface(&none, &sb.solid, 1);
	EXPECT_EQ(none.flags, LIGHTMAP_OVERLAY_DYNAMIC);
	sb.solid.lightmap_surfaces.remove(&none);
	EXPECT_GE(lightmap_relight_peak_us(), 0);
}

TEST_F(LightmapTest, OverlayPicture)
{
	// A 64 x 64 surface under a red and a blue point light, for a person to look at.
	GFace *f = face(32.0f, 32.0f, 1);
	LightmapSurface *s = surface(f, 2.0f);
	ASSERT_EQ(s->width, 64);
	fill(s, 64, 64, 64);
	const Vector3 red{10, 8, 3}, blue{22, 24, 3};
	light_create_point(&red, 12.0f, 1.0f, 1.0f, 0.2f, 0.1f, 1, 0, 0);
	light_create_point(&blue, 16.0f, 1.0f, 0.1f, 0.3f, 1.0f, 1, 0, 1);
	room->box_min = Vector3{-1, -1, -1};
	room->box_max = Vector3{40, 40, 40};
	s->flags = LIGHTMAP_OVERLAY_DYNAMIC;
	lightmap_light_surface(s, &sb.solid, 1);
	const std::vector<int> under_red = channels(texel(s->page, s->x + 16, s->y + 20));
	const std::vector<int> corner = channels(texel(s->page, s->x + 63, s->y + 0));
	EXPECT_GT(under_red[0], under_red[2]);
	EXPECT_EQ(corner, (std::vector<int>{8, 8, 8})) << "out of both lights' reach";
	save_page_png(s->page, "lightmap_dynamic_overlay.png");
}

} // namespace
