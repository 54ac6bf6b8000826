// Breakable glass: panes cut into shards, shards falling, crossing a portal,
// landing, hurting, and broken rooms saved and restored. Two box rooms A
// (x 0..10) and B (x 10..20) share a portal at x = 10.
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "g_solid/room.h"
#include "gamesrc/object/glass.h"
#include "ksdk/math/timestamp.h"
#include "tests/entity/walk_fixture.h"

namespace {

class GlassTest : public WalkTest {
protected:
	Room *a = nullptr, *b = nullptr;

	void SetUp() override
	{
		WalkTest::SetUp();
		glass_init();
		a = level->add_box_room({0, 0, 0}, {10, 10, 10});
		b = level->add_box_room({10, 0, 0}, {20, 10, 10});
		level->add_portal(a, b);
		for (Room *r : {a, b})
			for (GFace *f = r->faces.head; f; f = f->room_next)
				if (std::fabs(f->plane.distance({10, 5, 5})) < 1e-4f)
					portal_add_face(&level->solid, f, a, b);
	}
	void TearDown() override
	{
		glass_init();
		WalkTest::TearDown();
	}

	// A pane standing across z = at in the room, x0..x1 by y0..y1: a
	// breakable detail room with a face to each side. Its front face.
	GFace *pane(Room *room, float at, float x0, float x1, float y0, float y1, Room **out = nullptr)
	{
		Room *p = level->add_room(true);
		p->see_through = true;
		p->life = 10.0f;
		p->unbreakable = false;
		const uint32_t flags = 0x100 | FACE_DETAIL | FACE_SEE_THROUGH;
		const Vector3 mid = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, at};
		GFace *front = level->add_quad(p, 2, at, x0, x1, y0, y1, mid - Vector3{0, 0, 1}, 0, -1, 0.25f, flags);
		level->add_quad(p, 2, at, x0, x1, y0, y1, mid + Vector3{0, 0, 1}, 0, -1, 0.25f, flags);
		level->add_detail(room, p);
		if (out)
			*out = p;
		return front;
	}
	void finish()
	{
		finish_level();
		glass_level_init();
	}
	void update(int frames = 1)
	{
		for (int i = 0; i < frames; i++) {
			timestamp_advance(16);
			glass_update_shards();
		}
	}
	static std::vector<GlassShard *> ring(const Room *room)
	{
		std::vector<GlassShard *> out;
		GlassShard *head = glass_room_ring(room);
		for (GlassShard *s = head; s; s = s->next == head ? nullptr : s->next)
			out.push_back(s);
		return out;
	}
	// Signed, in the pane's plane (the shard's own z is across the pane): a
	// jittered cell that is not convex still adds its true share.
	static float area(const GlassShard *s)
	{
		const Vector3 *c[4] = {&s->corners[0].pos, &s->corners[1].pos, &s->corners[2].pos, &s->corners[3].pos};
		return ((*c[1] - *c[0]).cross(*c[2] - *c[0]).z + (*c[2] - *c[0]).cross(*c[3] - *c[0]).z) * 0.5f;
	}
};

// Four points a metre, plus the edges: 25 shards for a 1 x 1 pane, the 16 x 16
// grid's 225 for 4 x 4 and larger; together they cover the pane.
TEST_F(GlassTest, PaneSizesGiveTheirShardCounts)
{
	const struct {
		float w, h;
		int shards;
	} cases[] = {{1, 1, 25}, {4, 4, 225}, {6, 5, 225}, {1, 4, 75}, {0.2f, 0.2f, 1}};
	std::vector<GFace *> faces;
	float x = 0.5f;
	for (const auto &c : cases) {
		faces.push_back(pane(a, 5, x, x + c.w, 1, 1 + c.h));
		x += c.w + 0.1f;
		if (x > 9)
			x = 0.5f;
	}
	finish();
	for (size_t i = 0; i < faces.size(); i++) {
		SCOPED_TRACE(i);
		glass_level_init();
		ASSERT_TRUE(glass_shatter_face(faces[i], {1, 1, 5}, false));
		EXPECT_EQ(glass_live_shards(), cases[i].shards);
		const std::vector<GlassShard *> shards = ring(a);
		EXPECT_EQ((int)shards.size(), cases[i].shards);
		float total = 0.0f;
		for (const GlassShard *s : shards)
			total += area(s);
		EXPECT_NEAR(std::fabs(total), cases[i].w * cases[i].h, 1e-3f * cases[i].w * cases[i].h + 1e-4f);
	}
}

TEST_F(GlassTest, TwoShattersInAFrameMakeShardsOnceAndTheFacesGoAtThePass)
{
	Room *p;
	GFace *f = pane(a, 5, 2, 3, 1, 2, &p);
	finish();
	EXPECT_TRUE(glass_shatter_face(f, {2.5f, 1.5f, 5}, false));
	EXPECT_FALSE(glass_shatter_face(f, {2.5f, 1.5f, 5}, false));
	EXPECT_EQ(glass_live_shards(), 25);
	EXPECT_NE(p->faces.head, nullptr) << "faces stay until the object pass";
	glass_remove_broken_rooms();
	EXPECT_EQ(p->faces.head, nullptr);
	int32_t uids[4];
	ASSERT_EQ(glass_save(uids, 4), 1);
	EXPECT_EQ(uids[0], p->uid);
}

TEST_F(GlassTest, AShotThrowsNearShardsAlongItAndHangsTheRest)
{
	GFace *f = pane(a, 5, 2, 6, 1, 5);
	finish();
	const Vector3 impact = {4, 3, 5}, dir = {0, 0, 1};
	ASSERT_TRUE(glass_shatter_face_dir(f, impact, dir, false));
	int flying = 0, hanging = 0;
	for (const GlassShard *s : ring(a)) {
		const float d = (s->pos - impact).length();
		if (d < 0.5f) {
			flying++;
			EXPECT_FALSE(s->hang_timer.valid());
			const float speed = s->vel.length();
			EXPECT_GE(speed, 1.0f);
			EXPECT_LT(speed, 8.0f);
			EXPECT_GE(s->vel.dot(dir) / speed, 0.97f - 1e-4f);
		} else {
			hanging++;
			ASSERT_TRUE(s->hang_timer.valid());
			EXPECT_EQ(s->vel.length(), 0.0f);
			const int left = s->hang_timer.time_left();
			EXPECT_GE(left, (int)(100 + 200 * d) - 1);
			EXPECT_LE(left, (int)(500 + 200 * d) + 1);
		}
	}
	EXPECT_GT(flying, 0);
	EXPECT_GT(hanging, 0);
}

// Dropped from a pane, every shard comes to rest on the floor within 5 s and
// footsteps find them there.
TEST_F(GlassTest, ShardsFallBounceAndRest)
{
	GFace *f = pane(a, 5, 2, 4, 1, 3);
	finish();
	ASSERT_TRUE(glass_shatter_face(f, {3, 2, 5}, false));
	glass_remove_broken_rooms();
	update(5 * 60);
	const std::vector<GlassShard *> shards = ring(a);
	ASSERT_FALSE(shards.empty());
	for (const GlassShard *s : shards) {
		EXPECT_EQ(s->bounces_left, 0);
		EXPECT_NEAR(s->pos.y, 0.002f, 1e-4f);
	}
	ObjCreateInfo info;
	info.pos = shards[0]->pos;
	info.radius = 0.5f;
	Object *walker = obj_create(OBJ_TYPE_DEBRIS, -1, -1, &info, 0, nullptr);
	ASSERT_TRUE(walker);
	walker->room = a;
	EXPECT_TRUE(glass_shards_under(walker));
	walker->pos = {9, 0, 9};
	EXPECT_FALSE(glass_shards_under(walker));
}

// However deep the room's face tree, falling shards find the floor: here the
// faces hang in the last node of a chain a hundred nodes deep, each node with
// an empty sibling the walk must also visit. (Pins a changed behaviour: a walk
// of at most 64 pending nodes lost the floor and the shards fell through.)
TEST_F(GlassTest, ShardsFindTheFloorAtTheBottomOfADeepTree)
{
	GFace *f = pane(a, 5, 2, 4, 1, 3);
	finish();
	constexpr int DEPTH = 100;
	std::vector<GBBoxNode> chain(DEPTH), empty(DEPTH);
	for (int i = 0; i < DEPTH; i++) {
		for (GBBoxNode *n : {&chain[i], &empty[i]}) {
			n->box_min = {-1, -1, -1};
			n->box_max = {11, 11, 11};
		}
		chain[i].upper = &empty[i];
		chain[i].lower = i + 1 < DEPTH ? &chain[i + 1] : nullptr;
	}
	// The room's own faces, threaded into the deepest node (their links put
	// back afterwards, so that the level frees its own tree).
	std::vector<std::pair<GFace *, GFace *>> links;
	for (GFace *g = a->faces.head; g; g = g->room_next) {
		links.push_back({g, g->node_next});
		g->node_next = chain[DEPTH - 1].faces.head;
		chain[DEPTH - 1].faces.head = g;
		chain[DEPTH - 1].faces.count++;
	}
	GBBoxNode *own = a->face_tree;
	a->face_tree = &chain[0];
	ASSERT_TRUE(glass_shatter_face(f, {3, 2, 5}, false));
	glass_remove_broken_rooms();
	update(5 * 60);
	const std::vector<GlassShard *> shards = ring(a);
	EXPECT_FALSE(shards.empty());
	for (const GlassShard *s : shards)
		EXPECT_NEAR(s->pos.y, 0.002f, 1e-4f) << "on the floor";
	a->face_tree = own;
	for (auto &[g, next] : links)
		g->node_next = next;
}

TEST_F(GlassTest, AShardCrossesThePortalIntoTheNextRoomsRing)
{
	GFace *f = pane(a, 5, 8, 9, 1, 2);
	finish();
	ASSERT_TRUE(glass_shatter_face(f, {8.5f, 1.5f, 5}, false));
	glass_remove_broken_rooms();
	GlassShard *s = ring(a)[0];
	s->pos = {9.9f, 5, 5};
	s->vel = {30, 0, 0};
	s->bounces_left = 3;
	update();
	EXPECT_EQ(s->room, b);
	EXPECT_GT(s->pos.x, 10.0f);
	const std::vector<GlassShard *> in_b = ring(b);
	EXPECT_EQ(std::count(in_b.begin(), in_b.end(), s), 1);
	const std::vector<GlassShard *> in_a = ring(a);
	EXPECT_EQ(std::count(in_a.begin(), in_a.end(), s), 0);
}

TEST_F(GlassTest, FewerThanSixLandingsMakeNoSound)
{
	GFace *f = pane(a, 5, 2, 3, 1, 2);
	finish();
	ASSERT_TRUE(glass_shatter_face(f, {2.5f, 1.5f, 5}, false));
	glass_remove_broken_rooms();
	std::vector<GlassShard *> shards = ring(a);
	for (GlassShard *s : shards)
		s->bounces_left = 0; // at rest
	auto land = [&](int n) {
		for (int i = 0; i < n; i++) {
			GlassShard *s = shards[i];
			s->pos = {1.0f + 0.3f * (float)i, 0.05f, 2};
			s->vel = {0, -5, 0};
			s->bounces_left = 2;
			s->hang_timer.invalidate();
		}
		update();
		for (GlassShard *s : shards)
			s->bounces_left = 0;
	};
	land(5);
	EXPECT_EQ(glass_landings_pending(), 5) << "kept for the next sound";
	land(1);
	EXPECT_EQ(glass_landings_pending(), 0) << "the sixth makes the sound";
}

// A pane over a pool: its shards splash through the surface instead of
// bouncing on it, sink slowly, and their landings on the pool's floor make no
// sound however many there are.
TEST_F(GlassTest, ShardsOverWaterSinkThroughItsSurfaceAndLandUnheard)
{
	Room *pool = level->add_box_room({30, 0, 0}, {40, 10, 10});
	pool->has_liquid = true;
	pool->liquid_depth = 4.0f;
	GFace *f = pane(pool, 5, 34, 36, 6, 8);
	finish();
	room_make_liquid(pool, &level->solid);
	room_rebuild_tree(pool);
	ASSERT_TRUE(glass_shatter_face(f, {35, 7, 5}, false));
	glass_remove_broken_rooms();
	const std::vector<GlassShard *> shards = ring(pool);
	ASSERT_GE(shards.size(), 6u);
	// Under water a shard moves at a fifth of its speed.
	GlassShard *probe = shards[0];
	probe->hang_timer.invalidate();
	probe->pos = {35, 3, 5};
	probe->vel = {0, -6, 0};
	probe->bounces_left = 2;
	update();
	EXPECT_NEAR(probe->pos.y, 3.0f - 6.0f * 0.2f / 60.0f, 0.01f);
	// None rests on the surface: all come down on the pool's floor, unheard.
	update(30 * 60);
	for (const GlassShard *s : shards) {
		EXPECT_EQ(s->bounces_left, 0);
		EXPECT_NEAR(s->pos.y, 0.002f, 1e-4f);
	}
	// Landings that would be kept for the next sound in air count for nothing.
	for (int i = 0; i < 5; i++) {
		GlassShard *s = shards[i];
		s->pos = {31.0f + 0.3f * (float)i, 0.05f, 2};
		s->vel = {0, -25, 0};
		s->bounces_left = 2;
	}
	update();
	EXPECT_EQ(glass_landings_pending(), 0) << "landings under water make no sound";
}

class GlassHurts : public GlassTest {
protected:
	void SetUp() override
	{
		GlassTest::SetUp();
		read({character("hero", {"stand", "walk", "run", "crouch", "freefall"})
			      .set("$Flags:", "(\"walk\" \"humanoid\")")});
	}
};

// Every 32nd moving shard tests the player; a shard hurts at most once and
// lights the HUD's damage arrow, and armour of 5 or more keeps them all off.
TEST_F(GlassHurts, ShardsHurtAPlayerWithoutArmourOnce)
{
	GFace *f = pane(a, 5, 2, 6, 1, 5);
	finish();
	for (float armour : {0.0f, 4.9f, 5.0f, 50.0f}) {
		SCOPED_TRACE(armour);
		glass_level_init();
		Entity *e = spawn("hero", {5, 1, 2}, true);
		ASSERT_TRUE(e);
		e->armor = armour;
		player_local->damage_direction_flags = 0;
		const float life = e->life;
		// A shattered pane's shards, all put where the player stands.
		ASSERT_TRUE(glass_shatter_face(f, {4, 3, 5}, false));
		for (GlassShard *s : ring(a)) {
			s->pos = e->pos;
			s->vel = {0.5f, 0, 0};
			s->hang_timer.invalidate();
		}
		update();
		const float after_first = e->life;
		// The HUD's damage arrow shows the side the shards came in from:
		// moving along +x, they struck the body's right (bit value 2).
		const uint32_t arrows = player_local ? player_local->damage_direction_flags : 99;
		EXPECT_EQ(arrows, armour < 5.0f ? 2u : 0u);
		// The same shards are tested again: they have hurt already.
		update();
		int hurt = 0;
		for (const GlassShard *s : ring(a))
			hurt += (s->hurt & GLASS_HURT) ? 1 : 0;
		if (armour < 5.0f) {
			EXPECT_LT(after_first, life);
			EXPECT_EQ(hurt, 225 / 32);
		} else {
			EXPECT_EQ(hurt, 0);
		}
		EXPECT_EQ(e->life, armour < 5.0f ? after_first : life);
		obj_delete(e);
		player_local = nullptr;
		// The same pane again: it is not yet removed, so forget it broke.
		glass_level_init();
	}
}

// ---- Saved broken rooms ----

TEST_F(GlassTest, RestoreRemovesOnlyBreakableGlassAndMakesNoShards)
{
	Room *p, *kept;
	pane(a, 5, 2, 3, 1, 2, &p);
	pane(a, 7, 2, 3, 1, 2, &kept);
	kept->unbreakable = true;
	finish();
	const int32_t uids[] = {p->uid, a->uid, kept->uid, 99999, p->uid};
	glass_restore(uids, 5);
	EXPECT_EQ(p->faces.head, nullptr) << "the broken pane's faces are gone";
	EXPECT_NE(a->faces.head, nullptr) << "a normal room keeps its walls";
	EXPECT_NE(kept->faces.head, nullptr) << "an unbreakable pane stays";
	EXPECT_EQ(glass_live_shards(), 0);
	// The level start that follows a restore keeps the list for the next save.
	glass_level_init();
	int32_t out[8];
	ASSERT_EQ(glass_save(out, 8), 1);
	EXPECT_EQ(out[0], p->uid);
}

// Past 64 rooms with shards a shard is refused; past the save's 128 rooms a
// broken room is not saved. Neither fails the shattering.
TEST_F(GlassTest, LimitsOfTheRoomTableAndTheSavedList)
{
	std::vector<GFace *> faces;
	for (int i = 0; i < 130; i++) {
		const float x = 30.0f + 3.0f * (float)i;
		Room *r = level->add_box_room({x, 0, 0}, {x + 2, 2, 2});
		faces.push_back(pane(r, 1, x + 0.5f, x + 0.7f, 0.5f, 0.7f));
	}
	finish();
	for (GFace *f : faces)
		ASSERT_TRUE(glass_shatter_face(f, f->box_min, false));
	EXPECT_EQ(glass_shard_rooms(), GLASS_MAX_ROOMS);
	EXPECT_EQ(glass_live_shards(), GLASS_MAX_ROOMS);
	glass_remove_broken_rooms();
	std::vector<int32_t> out(200);
	EXPECT_EQ(glass_save(out.data(), 200), GLASS_MAX_SAVED);
	EXPECT_EQ(std::set<int32_t>(out.begin(), out.begin() + GLASS_MAX_SAVED).size(), (size_t)GLASS_MAX_SAVED);
}

} // namespace
