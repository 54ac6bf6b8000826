// Scrolling face groups and the sky room's liquid, and warp textures: sharing,
// the fallback source, the 256 limit and the full pool, one regeneration a
// frame however often the texture is drawn, and the warp itself. Warp frames
// are kept as pictures (test_output_path).
#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "ksdk/os/timer.h"
#include "tests/lighting/lighting_fixture.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_support.h"

namespace {

// Fixture for the tests below: the base class makes the device available, and the helpers write
// and read texels directly, so a warp result can be compared with its source texel by texel.
class TexanimTest : public LightingTest {
protected:
	void SetUp() override
	{
		LightingTest::SetUp();
		// The counts expected below, such as three nodes after three distinct creations, need a
		// pool that starts empty.
		warptex_init();
	}

	// A 16-bit 4-4-4-4 bitmap of w x h with texel (x, y) = f(x, y).
	template <typename F> int source(int w, int h, F f)
	{
		const int b = bm_create(BM_FORMAT_4444, w, h);
		GrLock lock{};
		EXPECT_TRUE(gr_lock(b, 0, &lock, 2));
		// The pitch is in bytes, so the row offset is added to a byte pointer before the cast to
		// 16-bit texels; a row may be wider than w texels.
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++)
				reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(lock.data) + size_t(y) * size_t(lock.pitch))[x] =
					f(x, y);
		gr_unlock(&lock);
		return b;
	}

	static uint16_t texel16(int bitmap, int x, int y)
	{
		GrLock lock{};
		if (!gr_lock(bitmap, 0, &lock, 0))
			return 0;
		const uint16_t t =
			reinterpret_cast<const uint16_t *>(static_cast<const uint8_t *>(lock.data) + size_t(y) * size_t(lock.pitch))[x];
		gr_unlock(&lock);
		return t;
	}

	static void save_png(int bitmap, int w, int h, const std::string &name)
	{
		std::vector<uint8_t> rgb;
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				// Each read locks and unlocks the bitmap by itself, so no lock is held across the
				// loop.
				const uint16_t t = texel16(bitmap, x, y);
				// Multiplying by 17 spreads 0..15 over 0..255: 8 becomes 136 and 15 becomes 255.
				// The top four bits are left out of the picture.
				rgb.push_back(uint8_t((t >> 8 & 15) * 17));
				rgb.push_back(uint8_t((t >> 4 & 15) * 17));
				rgb.push_back(uint8_t((t & 15) * 17));
			}
		EXPECT_TRUE(png_write_rgb(test_output_path(name), w, h, rgb.data()));
	}
};

TEST_F(TexanimTest, WarpTexturesAreSharedAndLimited)
{
	start_device();
	const int src = source(64, 64, [](int, int) { return uint16_t(0xF888); });
	const int a = warptex_create(64, 64, 0, src);
	ASSERT_GE(a, 0);
	EXPECT_EQ(warptex_create(64, 64, 0, src), a) << "same type, size and source";
	EXPECT_NE(warptex_create(64, 64, 1, src), a);
	EXPECT_NE(warptex_create(32, 64, 0, src), a);
	EXPECT_EQ(warptex_create(512, 64, 0, src), -1);
	// The repeated request and the refused 512 took no node, which leaves the two types at 64 x 64
	// and the 32-wide one.
	EXPECT_EQ(warptex_num_used(), 3);
	int w, h;
	warptex_get_size(a, &w, &h);
	EXPECT_EQ(w, 64);
	EXPECT_EQ(bm_get_format(warptex_get_bitmap(a)), BM_FORMAT_4444);

	// A source of another format: the fallback, at the fallback's size.
	const int rgb = bm_create(BM_FORMAT_8888, 64, 64);
	const int f = warptex_create(64, 64, 2, rgb);
	ASSERT_GE(f, 0);
	warptex_get_size(f, &w, &h);
	int fw, fh;
	bm_get_size(bm_find(WARPTEX_FALLBACK), &fw, &fh);
	EXPECT_EQ(w, fw);
	EXPECT_EQ(h, fh);
	EXPECT_EQ(warptex_get(f)->source, bm_find(WARPTEX_FALLBACK));

	// A new type number on each pass keeps the request from matching a node in use; a shared node
	// would not raise the count and the loop would not end.
	for (int t = 10; warptex_num_used() < WARPTEX_MAX; t++)
		ASSERT_GE(warptex_create(8, 8, t, src), 0);
	EXPECT_EQ(warptex_create(16, 16, 0, src), -1) << "the pool is full";
	warptex_free(warptex_get(a));
	// Freeing one node of a full pool leaves a single place, so the new texture has to get the
	// index of a.
	EXPECT_EQ(warptex_create(16, 16, 0, src), a) << "the freed node";
	gsolid_free_level_textures();
	EXPECT_EQ(warptex_num_used(), 0);
	EXPECT_EQ(warptex_find(0), nullptr);
}

TEST_F(TexanimTest, RegeneratedOnceAFrameWhenDrawn)
{
	start_device();
	// Squares of 8 texels: (0, 0) gives 0xF000 and (8, 0) gives 0xFFFF.
	const int src = source(64, 32, [](int x, int y) { return uint16_t(0xF000 | (x / 8 + y / 8) % 2 * 0x0FFF); });
	const int i = warptex_create(64, 32, 0, src);
	const int other = warptex_create(64, 32, 1, src);
	WarpTexture *n = warptex_get(i);
	frame_count = 100;
	warptex_update_used();
	EXPECT_EQ(n->phase1, 0.0f) << "not drawn: not regenerated";
	// Drawn in two rooms in one frame: regenerated once.
	EXPECT_EQ(warptex_find(n->bitmap), n);
	warptex_update_used();
	EXPECT_EQ(warptex_find(n->bitmap), n);
	warptex_update_used();
	// One step of 12.8, not 25.6, shows that the second draw and update in frame 100 added
	// nothing. The other two are 12.8 / 3 and 12.8 / 3.3.
	EXPECT_FLOAT_EQ(n->phase1, 12.8f);
	EXPECT_FLOAT_EQ(n->phase2, 4.2666667f);
	EXPECT_FLOAT_EQ(n->phase3, 3.878788f);
	EXPECT_EQ(n->last_update_frame, 100);
	EXPECT_EQ(warptex_get(other)->last_update_frame, -1);
	// An unknown bitmap marks nothing and names the first node in use.
	EXPECT_EQ(warptex_find(src), n);
	// At phase 0 the corner texel is the source's own; the waves move the rest.
	n->phase1 = n->phase2 = n->phase3 = 0.0f;
	// The node already carries frame 100, so the number has to change before it is regenerated
	// again.
	frame_count = 101;
	warptex_find(n->bitmap);
	warptex_update_used();
	EXPECT_EQ(texel16(n->bitmap, 0, 0), texel16(src, 0, 0));
	int moved = 0;
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 64; x++)
			moved += texel16(n->bitmap, x, y) != texel16(src, x, y);
	EXPECT_GT(moved, 0);
	save_png(src, 64, 32, "warp_source.png");
	save_png(n->bitmap, 64, 32, "warp_frame1.png");
	// Frame 101 was the first after the phases were reset, so 102 to 109 bring the picture to the
	// ninth.
	for (int f = 102; f < 110; f++) {
		frame_count = f;
		warptex_find(n->bitmap);
		warptex_update_used();
	}
	save_png(n->bitmap, 64, 32, "warp_frame9.png");
	// The frame counter is global; put it back so that the next test does not inherit it.
	frame_count = 0;
}

TEST_F(TexanimTest, UnknownWarpTypeWarpsAsTypeZero)
{
	start_device();
	// A ramp along x: x = 2 gives 0xF111 and x = 30 gives 0xFFFF. At 31 the carry falls into the
	// top bits, which are already set, and leaves 0xF087.
	const int src = source(32, 32, [](int x, int) { return uint16_t(0xF000 | x * 0x111 / 2); });
	const int a = warptex_create(32, 32, 0, src), b = warptex_create(32, 32, 3, src);
	// Both textures are marked in the same frame and regenerated by one update, so their phases
	// agree and only the type could make them differ.
	frame_count = 5;
	warptex_find(warptex_get_bitmap(a));
	warptex_find(warptex_get_bitmap(b));
	warptex_update_used();
	ASSERT_NE(warptex_get(b)->update, nullptr);
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 32; x++)
			ASSERT_EQ(texel16(warptex_get_bitmap(b), x, y), texel16(warptex_get_bitmap(a), x, y));
	frame_count = 0;
}

TEST_F(TexanimTest, ScrollingGroupsAndTheSkyLiquid)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	GFace *a = sb.add_quad(room, 2, 0.0f, 0, 4, 0, 4, Vector3{0, 0, 1}, -1);
	GFace *b = sb.add_quad(room, 2, 1.0f, 0, 4, 0, 4, Vector3{0, 0, 2}, -1);
	a->attributes.face_group = 3;
	b->attributes.face_group = 4;
	TexScroll *t = new TexScroll();
	t->face_group = 3;
	t->set_speed(0.25f, 2.0f);
	// Faces are picked by group number, so the groups of the faces and of the scroller must be set
	// before this call.
	t->collect_faces(&sb.solid);
	sb.solid.scroll_textures.add(t);
	ASSERT_EQ(t->faces.count, 1);
	const float u0 = a->vertices->u, v0 = a->vertices->v, bu = b->vertices->u;
	texanim_do_frame(&sb.solid, 0.5f);
	// Half a second at 0.25 moves u by 0.125; v moves by 0.5 * 2 = 1, a whole texture.
	EXPECT_FLOAT_EQ(a->vertices->u, u0 + 0.125f);
	EXPECT_FLOAT_EQ(a->vertices->v, v0) << "whole numbers vanish in the normalisation";
	EXPECT_EQ(b->vertices->u, bu);

	// The sky room's liquid scrolls only in frames that drew it.
	Room *sky = sb.add_room();
	sky->sky = true;
	sky->has_liquid = true;
	sky->liquid_scroll_u = 0.5f;
	GFace *water = sb.add_quad(sky, 1, 2.0f, 0, 4, 0, 4, Vector3{0, 3, 0}, -1);
	water->attributes.flags |= FACE_LIQUID;
	const float w0 = water->vertices->u;
	texanim_do_frame(&sb.solid, 0.5f);
	EXPECT_EQ(water->vertices->u, w0);
	sky->visited = true;
	texanim_do_frame(&sb.solid, 0.5f);
	// Only the visited frame counts: 0.5 * 0.5 = 0.25. Time from the undrawn frame is not made up,
	// or this would be 0.5.
	EXPECT_FLOAT_EQ(water->vertices->u, w0 + 0.25f);
}

} // namespace
