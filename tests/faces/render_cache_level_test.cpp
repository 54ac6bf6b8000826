// Room face batches of a generated level read back from its geometry block:
// every drawable face in one batch, batches in key order, decal and scroll
// runs, and a carve that makes the next draw rebuild the carved room's cache.
#include <set>

#include "g_solid/delvex.h"
#include "g_solid/gsolid_read.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "g_solid/texanim.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/kfile/fileio.h"
#include "tests/faces/faces_fixture.h"
#include "tests/support/carve_check.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/test_level.h"

namespace {

class RenderCacheLevelTest : public FacesTest {
protected:
	// Bare lightmap pages (outliving the solid whose surfaces point at them).
	Lightmap pages[2];
	std::unique_ptr<GSolid> solid;

	void TearDown() override
	{
		// A carve lights its new faces on pages of the level's list; they go
		// after the solid, as at a level's unload.
		solid.reset();
		lightmap_free_all();
		FacesTest::TearDown();
	}

	void load()
	{
		for (int t = 0; t < 10; t++)
			put_tga("tex" + std::to_string(t) + ".tga", std::vector<uint8_t>(4 * 4 * 3, uint8_t(20 * t)).data(),
				4, 4, 24);
		auto lv = make_test_level();
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), GSOLID_READ_MAX_VERSION);
		DataStream s;
		s.open_memory(block.data(), int(block.size()), "geometry");
		s.set_version(GSOLID_READ_MAX_VERSION);
		solid.reset(gsolid_read(&s));
		ASSERT_NE(solid, nullptr) << gsolid_read_error();
		for (int i = 0; i < solid->normal_rooms.count; i++)
			room_make_liquid(normal_room(i), solid.get());
	}
	Room *normal_room(int i) { return static_cast<Room *>(solid->normal_rooms.data[i]); }

	// The faces a room's cache must hold: its own and those of its detail rooms
	// that have any visible face, less hidden, invisible and portal faces, and
	// less the see-through faces of detail rooms.
	static std::vector<GFace *> drawable(Room *room)
	{
		std::vector<GFace *> out;
		auto take = [&](Room *r, bool detail) {
			for (GFace *f = r->faces.head; f; f = r->faces.next(f)) {
				const uint32_t fl = f->attributes.flags;
				if ((fl & (FACE_HIDDEN | FACE_INVISIBLE)) || f->attributes.portal > 0 ||
				    (detail && (fl & FACE_SEE_THROUGH)))
					continue;
				out.push_back(f);
			}
		};
		take(room, false);
		for (int i = 0; i < room->detail_rooms.count; i++) {
			Room *d = static_cast<Room *>(room->detail_rooms.data[i]);
			if (!d->all_faces_invisible)
				take(d, true);
		}
		return out;
	}

	// Each drawable face is in exactly one first-pass batch, at its render slot.
	static void expect_faces_cached(Room *room, const char *what)
	{
		const RoomRenderCache *c = room->render_cache;
		ASSERT_NE(c, nullptr) << what;
		std::map<const GFace *, int> seen;
		for (int b = 0; b < c->batch_count; b++) {
			const FaceBatch &batch = c->batches[b];
			if (batch.borrowed_visibility)
				continue;
			for (int k = 0; k < batch.face_count; k++)
				seen[batch.faces[k].face]++;
		}
		const std::vector<GFace *> want = drawable(room);
		for (GFace *f : want) {
			EXPECT_EQ(seen[f], 1) << what << ": face " << f;
			EXPECT_GE(f->render_slot, 0) << what;
		}
		EXPECT_EQ(seen.size(), want.size()) << what;
	}

	// The batch's key as the sort knows it: kind and texture above, lightmap page below.
	int32_t key(const FaceBatch &b, const GFace *f) const
	{
		const int page = lightmap_surface_page_index(solid.get(), f->attributes.lightmap_surface);
		const uint32_t high = b.borrowed_visibility && b.texture != f->attributes.texture
					      ? 0x8000u | uint32_t(b.texture)
					      : 0x4000u | uint32_t(f->attributes.texture & 0x3FFF);
		return int32_t(high << 16 | (uint32_t(page) & 0xFFFF));
	}
};

TEST_F(RenderCacheLevelTest, CachesOfAReadBackLevelHoldEveryDrawableFaceInKeyOrder)
{
	start(1);
	load();
	Room *first = normal_room(0);
	// A scrolling group over two faces of the first room, and a decal on a third.
	auto *scroll = new TexScroll;
	scroll->face_group = 77;
	scroll->set_speed(0.5f, -0.25f);
	std::vector<GFace *> own = drawable(first);
	ASSERT_GE(own.size(), 4u);
	own[0]->attributes.face_group = 77;
	own[1]->attributes.face_group = 77;
	scroll->collect_faces(solid.get());
	solid->scroll_textures.add(scroll);
	const int decal_bm = bitmap();
	Decal decal{};
	decal.bitmap = decal_bm;
	decal.flags = DECAL_FACE_MAPPED | DECAL_TILE_U;
	DecalPoly poly{};
	poly.decal = &decal;
	poly.face = own[2];
	own[2]->decals = &poly;
	// The second room's faces alternate between two lightmap pages.
	for (int p = 0; p < 2; p++) {
		pages[p].bitmap = bitmap();
		pages[p].index = p + 1;
		(new LightmapSurface(solid.get()))->page = &pages[p];
	}
	const int first_surface = solid->lightmap_surfaces.count - 2;
	int n = 0;
	for (GFace *f : drawable(normal_room(1)))
		f->attributes.lightmap_surface = first_surface + n++ % 2;

	for (int i = 0; i < solid->normal_rooms.count; i++) {
		Room *r = normal_room(i);
		ASSERT_EQ(render_build_room_batches(solid.get(), r), 0) << i;
		EXPECT_EQ(r->render_cache->state, RENDER_CACHE_BUILT);
		expect_faces_cached(r, ("room " + std::to_string(i)).c_str());
		// Scrolling batches first, then keys from the largest (decals, negative, last).
		const RoomRenderCache *c = r->render_cache;
		for (int b = 1; b < c->batch_count; b++) {
			const FaceBatch &p = c->batches[b - 1], &q = c->batches[b];
			EXPECT_GE(p.scrolling, q.scrolling) << i << " batch " << b;
			if (p.scrolling == q.scrolling && p.u_rate == q.u_rate && p.v_rate == q.v_rate) {
				EXPECT_GE(key(p, p.faces[0].face), key(q, q.faces[0].face)) << i << " batch " << b;
			}
		}
	}
	// Each batch's lightmap is its faces' page; both pages of the second room are batched.
	std::set<int> lit;
	for (int i = 0; i < solid->normal_rooms.count; i++) {
		const RoomRenderCache *rc = normal_room(i)->render_cache;
		for (int b = 0; b < rc->batch_count; b++)
			for (int k = 0; k < rc->batches[b].face_count; k++) {
				const int lm = lightmap_surface_bitmap(solid.get(),
								       rc->batches[b].faces[k].face->attributes.lightmap_surface);
				EXPECT_EQ(rc->batches[b].second_texture, lm >= 0 ? lm : gr_d3d.gray_bitmap) << i;
				if (i == 1)
					lit.insert(rc->batches[b].second_texture);
			}
	}
	EXPECT_TRUE(lit.count(pages[0].bitmap) && lit.count(pages[1].bitmap));
	const RoomRenderCache *c = first->render_cache;
	// The scrolling run: the two grouped faces, with the group's speeds.
	ASSERT_GE(c->batch_count, 2);
	EXPECT_TRUE(c->batches[0].scrolling);
	EXPECT_EQ(c->batches[0].u_rate, 0.5f);
	EXPECT_EQ(c->batches[0].v_rate, -0.25f);
	EXPECT_EQ(c->batches[0].face_count, 2);
	// The decal run: last, drawn with its bitmap over the face's lightmap, blended by its flag.
	const FaceBatch &d = c->batches[c->batch_count - 1];
	EXPECT_EQ(d.texture, decal_bm);
	EXPECT_TRUE(d.borrowed_visibility);
	EXPECT_EQ(d.mode, GrMode::make(8, 1, 3, 3, 1, 0));
	ASSERT_EQ(d.face_count, 1);
	EXPECT_EQ(d.faces[0].face, own[2]);
	EXPECT_EQ(d.face_index_list[0], uint16_t(own[2]->render_slot));

	// The liquid room's surface scrolls with the room's liquid speeds.
	Room *wet = nullptr;
	for (int i = 0; i < solid->normal_rooms.count; i++)
		if (normal_room(i)->has_liquid)
			wet = normal_room(i);
	ASSERT_NE(wet, nullptr);
	wet->liquid_scroll_u = 0.125f;
	wet->liquid_scroll_v = 0.0f;
	ASSERT_EQ(render_build_room_batches(solid.get(), wet), 0);
	const RoomRenderCache *w = wet->render_cache;
	ASSERT_TRUE(w->batches[0].scrolling);
	for (int b = 0; b < w->batch_count; b++) {
		const FaceBatch &batch = w->batches[b];
		for (int k = 0; k < batch.face_count; k++) {
			EXPECT_EQ(bool(batch.scrolling), bool(batch.faces[k].face->attributes.flags & FACE_LIQUID)) << b;
		}
		if (batch.scrolling) {
			EXPECT_EQ(batch.u_rate, 0.125f) << b;
		}
	}
	own[2]->decals = nullptr;
}

// The tree holds every entry once; the detail crate's faces sit in a node whose
// box holds the crate's.
TEST_F(RenderCacheLevelTest, TreeHoldsEveryEntryOnceWithDetailFacesInTheirNode)
{
	start(1);
	load();
	Room *first = normal_room(0);
	ASSERT_EQ(render_build_room_batches(solid.get(), first), 0);
	const RoomRenderCache *c = first->render_cache;
	int entries = 0;
	for (int b = 0; b < c->batch_count; b++)
		if (!c->batches[b].borrowed_visibility)
			entries += c->batches[b].face_count;
	std::vector<int> seen(size_t(entries), 0);
	std::map<int, const RenderTreeNode *> holder;
	std::vector<const RenderTreeNode *> stack{c->root};
	while (!stack.empty()) {
		const RenderTreeNode *n = stack.back();
		stack.pop_back();
		if (!n)
			continue;
		for (int k = 0; k < n->face_count; k++) {
			ASSERT_LT(n->faces[k], entries);
			seen[n->faces[k]]++;
			holder[n->faces[k]] = n;
			if (k > 0) {
				EXPECT_LT(n->faces[k - 1], n->faces[k]);
			}
		}
		stack.push_back(n->left);
		stack.push_back(n->right);
	}
	for (int e = 0; e < entries; e++)
		EXPECT_EQ(seen[size_t(e)], 1) << "entry " << e;
	int crate_faces = 0;
	for (int i = 0; i < first->detail_rooms.count; i++) {
		Room *d = static_cast<Room *>(first->detail_rooms.data[i]);
		for (GFace *f = d->faces.head; f; f = d->faces.next(f)) {
			if (f->render_slot < 0)
				continue;
			crate_faces++;
			const RenderTreeNode *n = holder[f->render_slot];
			ASSERT_NE(n, nullptr);
			for (int a = 0; a < 3; a++) {
				EXPECT_LE(n->box_min[a], d->box_min[a]);
				EXPECT_GE(n->box_max[a], d->box_max[a]);
			}
		}
	}
	EXPECT_GT(crate_faces, 0);
}

TEST_F(RenderCacheLevelTest, CarvedRoomIsRebuiltBeforeItIsDrawnNext)
{
	start(1);
	load();
	Room *first = normal_room(0);
	Room *rooms[1] = {first};
	gr_render_room_faces(solid.get(), rooms, 1);
	ASSERT_NE(first->render_cache, nullptr);
	const std::vector<GFace *> before = drawable(first);
	const std::set<GFace *> old(before.begin(), before.end());

	// A box pushed into the room's z = 0 wall.
	SolidBuilder shape;
	carve_box_shape(shape, {5, 2, -2}, {9, 5, 1});
	gbool_run(solid.get(), &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
	ASSERT_NE(first->render_cache, nullptr);
	EXPECT_EQ(first->render_cache->state, RENDER_CACHE_STALE);
	std::vector<GFace *> fresh;
	for (GFace *f : drawable(first))
		if (!old.count(f))
			fresh.push_back(f);
	ASSERT_FALSE(fresh.empty());

	gr_render_room_faces(solid.get(), rooms, 1);
	ASSERT_NE(first->render_cache, nullptr);
	EXPECT_EQ(first->render_cache->state, RENDER_CACHE_BUILT);
	expect_faces_cached(first, "carved room");
	for (GFace *f : fresh)
		EXPECT_GE(f->render_slot, 0);
}

} // namespace
