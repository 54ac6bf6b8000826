// Waypoint lists, level emitters, bolt emitters and decals: the chunk readers
// at their layout gates and what each hands to its effect system.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "ksdk/kfile/fileio.h"
#include "tests/level/level_fixture.h"
#include "tests/support/level_writer.h"
#include "tests/support/test_level.h"

namespace level_records_test {

// Stands in for the bitmap loader: any name yields handle 3, so a test can tell by the number that
// a record's bitmap went through bm_load and not through the animation loader.
int fake_bitmap(const char *)
{
	return 3;
}

// Stands in for the animation loader with a different handle, 9, and 6 frames. The emitter test
// looks for both numbers.
int fake_animation(const char *, int *frames)
{
	*frames = 6;
	return 9;
}

// Fixture for the chunk readers. They write into level_globals, the navigation point list and the
// waypoint table, all of which outlive a test, so both SetUp and TearDown empty them.
class Records : public ::testing::Test {
protected:
	void SetUp() override
	{
		// No level: emitters find no room, the navigation list is our own.
		level_globals.solid = nullptr;
		level_globals.emitters.free();
		level_globals.bolts.free();
		waypoint_list_reset();
		level_nav_points().free();
		// Emitters a suite before left live give their particles up first.
		emitter_orphan_all_particles();
		particle_level_init(nullptr);
		// The pool is reset only after the particles have been orphaned and the particle system
		// set up again, so no live particle still belongs to an emitter slot that is about to be
		// reused.
		emitter_pool_reset();
		level_effects_reset_counts();
		// Starts from the default services and swaps just the two bitmap loaders, so the readers
		// need no picture files. TearDown puts the defaults back for the suites that follow.
		LevelLoadServices s = level_load_services_default();
		s.bm_load = fake_bitmap;
		s.bm_load_animation = fake_animation;
		level_load_services = s;
	}
	void TearDown() override
	{
		// The array holds plain pointers to nodes made with new. Each node has to be deleted
		// before the array is freed, because afterwards nothing refers to it.
		PtrArray &nav = level_nav_points();
		for (int i = 0; i < nav.count; i++)
			delete static_cast<NavNode *>(nav.at(i));
		nav.free();
		waypoint_list_reset();
		// The same order holds for emitters and bolts: each goes back through its own delete
		// function first, then the list that names it is emptied.
		for (int i = 0; i < level_globals.emitters.count; i++)
			emitter_delete(static_cast<ParticleEmitter *>(level_globals.emitters.at(i)));
		level_globals.emitters.free();
		for (int i = 0; i < level_globals.bolts.count; i++)
			bolt_destroy(static_cast<BoltEmitter *>(level_globals.bolts.at(i)));
		level_globals.bolts.free();
		level_globals.solid = nullptr;
		level_load_services = level_load_services_default();
	}
	static bool read(LevelWriter &w, bool (*reader)(DataStream *)) { return read_last_chunk(w, reader); }
	static NavNode *nav(int i) { return static_cast<NavNode *>(level_nav_points().at(i)); }
};

// Case is ignored but the space counts: "PING PONG" is 2 while "PingPong" is unknown. Unknown,
// empty and null names all fall back to 0.
TEST_F(Records, WaypointModeNames)
{
	EXPECT_EQ(waypoint_mode_parse("ping pong"), 2);
	EXPECT_EQ(waypoint_mode_parse("PING PONG"), 2);
	EXPECT_EQ(waypoint_mode_parse("PingPong"), 0);
	EXPECT_EQ(waypoint_mode_parse("loop"), 1);
	EXPECT_EQ(waypoint_mode_parse(""), 0);
	EXPECT_EQ(waypoint_mode_parse(nullptr), 0);
}

// Version 139: inline points become navigation points numbered over the whole
// chunk, linked within their own list only.
TEST_F(Records, OldInlinePointsBecomeLinkedNavigationPoints)
{
	LevelWriter w;
	w.version = 139;
	LevelWriter::WaypointList a, b;
	a.name = "first";
	b.name = "Second";
	// The lists are kept apart by z (0 and 5) and by the number after the position (0.5 and 1.5),
	// so a point filed under the wrong list would show.
	for (int i = 0; i < 3; i++) {
		a.points.push_back({{(float)i, 0, 0}, 0.5f});
		b.points.push_back({{(float)i, 0, 5}, 1.5f});
	}
	w.waypoint_lists({a, b});
	ASSERT_TRUE(read(w, level_read_waypoint_lists));
	ASSERT_EQ(level_nav_points().count, 6);
	for (int i = 0; i < 6; i++) {
		// Uids run on across lists: the first list's points get 0 to 2, the second's 3 to 5.
		EXPECT_EQ(nav(i)->uid, i);
		// Radius and height are the same for all six points. The 1.5 stored with the second list's
		// points does not change the radius; it turns up in level_value instead.
		EXPECT_EQ(nav(i)->radius, 0.5f);
		EXPECT_EQ(nav(i)->height, 2.0f);
	}
	EXPECT_EQ(nav(4)->level_value, 1.5f);
	EXPECT_EQ(waypoint_list_count(), 2);
	// The stored name is "Second", so this lookup also shows that list names are matched without
	// regard to case.
	const int second = waypoint_list_find("second");
	ASSERT_EQ(second, 1);
	// Without an argument waypoint_list_count gives the number of lists; with an index it gives
	// the number of points in that list.
	ASSERT_EQ(waypoint_list_count(second), 3);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(waypoint_list_node(second, i), nav(3 + i));
	// A link has to be present from both ends, since each node keeps its own list of neighbours.
	auto linked = [](NavNode *x, NavNode *y) { return x->links.find(y) >= 0 && y->links.find(x) >= 0; };
	EXPECT_TRUE(linked(nav(3), nav(4)));
	EXPECT_TRUE(linked(nav(4), nav(5)));
	// Nodes 2 and 3 have neighbouring uids, but one ends the first list and the other begins the
	// second, so no link may join them.
	EXPECT_FALSE(linked(nav(2), nav(3)));
	EXPECT_EQ(nav(2)->links.find(nav(3)), -1);
	EXPECT_EQ(waypoint_list_find("third"), -1);
}

// Beyond 32 lists and 128 points a list is read and dropped; an index that
// names no navigation point goes after the last chunk.
TEST_F(Records, ListsAndPointsBeyondTheTableAreReadAndDropped)
{
	LevelWriter w;
	// One list more than the table holds. The last, "list 32", must still be read through, but it
	// gets no entry and cannot be found by name.
	std::vector<LevelWriter::WaypointList> lists(33);
	for (int i = 0; i < 33; i++) {
		lists[(size_t)i].name = "list " + std::to_string(i);
		lists[(size_t)i].nodes = {0, 1};
	}
	// List 0 ends up with 132 entries: 0 and 1, then 130 more counting 0, 1, 2 over and over.
	// Entry k from 2 on is therefore (k - 2) % 3, and the last one kept, 127, is 125 % 3 = 2.
	for (int i = 0; i < 130; i++)
		lists[0].nodes.push_back(i % 3);
	// With three navigation points, 7 and -1 name nothing. The good index 2 stands between them,
	// so dropping 7 must move it down a place.
	lists[1].nodes = {0, 7, 2, -1};
	w.waypoint_lists(lists);
	ASSERT_TRUE(read(w, level_read_waypoint_lists));
	EXPECT_EQ(waypoint_list_count(), 32);
	EXPECT_EQ(waypoint_list_find("list 32"), -1);
	EXPECT_EQ(waypoint_list_count(0), 128);
	EXPECT_EQ(waypoint_list_node_index(0, 127), (127 - 2) % 3);
	// The points arrive only after the lists have been read, so the reader has to keep bare
	// indices and cannot judge them yet. Dropping unknown ones earlier would empty every list.
	for (int i = 0; i < 3; i++)
		level_nav_points().add(new NavNode);
	waypoint_lists_drop_unknown_nodes();
	// The entries 0, 7, 2, -1 shrink to 0, 2. Slot 1 now gives node 2, and asking for slot 2, past
	// the end, gives null.
	ASSERT_EQ(waypoint_list_count(1), 2);
	EXPECT_EQ(waypoint_list_node(1, 1), nav(2));
	EXPECT_EQ(waypoint_list_node(1, 2), nullptr);
}

TEST_F(Records, EmittersTakeRangesSpreadAndFlags)
{
	// One emitter per row: the file version, what is written, and the flags expected in the live
	// emitter. At version 100 and 66 the stored flags play no part: an emitter that is on gets
	// 0x10, one that is off gets 0. Version 101 no longer does this.
	struct Case {
		uint32_t version;
		bool on;
		int32_t stored_flags;
		float off_time;
		int16_t flags;
	};
	for (const Case &c : std::vector<Case>{{200, true, 0x1, 0, 0x1},
					       {200, true, 0x20, 0, 0x20},
					       {200, true, 0x10001, 1.5f, 0x21},
					       {101, true, 0, 0, 0},
					       {100, true, 0, 0, 0x10},
					       {100, false, 0, 0, 0},
					       {66, true, 0, 0, 0x10}}) {
		SCOPED_TRACE(testing::Message() << "version " << c.version << " flags " << c.stored_flags);
		// Each row needs an empty emitter list. TearDown must come first because it deletes the
		// emitter of the row before; SetUp alone would only forget the pointer.
		TearDown();
		SetUp();
		LevelWriter w;
		w.version = c.version;
		LevelWriter::Emitter e;
		e.p.uid = 41;
		e.p.pos[1] = 2.0f;
		e.delay[0] = 1.0f, e.delay[1] = 2.0f;
		e.velocity[0] = 3.0f, e.velocity[1] = 1.0f;
		e.spread_degrees = 60.0f;
		e.on = c.on;
		e.emitter_flags = c.stored_flags;
		e.off_time = c.off_time;
		e.bitmap = "steam.kbm";
		w.emitters({e});
		ASSERT_TRUE(read(w, level_read_emitters));
		ASSERT_EQ(level_globals.emitters.count, 1);
		ParticleEmitter *p = level_find_emitter_by_uid(41);
		ASSERT_NE(p, nullptr);
		// Base and spread become a range. Delay 1 with spread 2 would run from -1 to 3, and the
		// lower end is held at 0. Speed 3 with spread 1 gives 2 to 4.
		EXPECT_EQ(p->min_delay, 0.0f);
		EXPECT_EQ(p->max_delay, 3.0f);
		EXPECT_EQ(p->min_speed, 2.0f);
		EXPECT_EQ(p->max_speed, 4.0f);
		// The file holds 60 degrees, but the live emitter keeps 0.5, so dir_spread must not be
		// read as an angle in degrees.
		EXPECT_NEAR(p->dir_spread, 0.5f, 1e-6f);
		EXPECT_EQ(p->dir.y, 1.0f);
		EXPECT_EQ(p->pos.y, 2.0f);
		EXPECT_EQ(p->flags, c.flags);
		// Handle 9 with 6 frames shows that the emitter's bitmap is loaded as an animation; the
		// plain loader would have given 3.
		EXPECT_EQ(p->spawn.bitmap, 9);
		EXPECT_EQ(p->spawn.frames, 6);
		EXPECT_EQ(p->on, c.on);
		EXPECT_EQ(level_find_emitter_by_uid(42), nullptr);
	}
}

TEST_F(Records, BoltEmittersKeepTheirDescription)
{
	LevelWriter w;
	LevelWriter::Bolt b;
	b.p.uid = 51;
	b.target_uid = 600;
	b.source_length = 3.0f;
	b.target_length = 4.0f;
	b.on = false;
	w.bolts({b, LevelWriter::Bolt()});
	ASSERT_TRUE(read(w, level_read_bolts));
	ASSERT_EQ(level_globals.bolts.count, 2);
	BoltEmitter *bolt = level_find_bolt_by_uid(51);
	ASSERT_NE(bolt, nullptr);
	EXPECT_EQ(bolt->target_uid, 600);
	// The stored lengths are not kept as separate numbers here: they scale the direction vectors,
	// so lengths 3 and 4 show up as the y components.
	EXPECT_EQ(bolt->info.source_dir.y, 3.0f);
	EXPECT_EQ(bolt->info.target_dir.y, 4.0f);
	EXPECT_EQ(bolt->info.min_delay, 0.5f);
	EXPECT_EQ(bolt->info.max_delay, 1.5f);
	EXPECT_EQ(bolt->info.segments, 8);
	EXPECT_EQ(bolt->info.bitmap, 3);
	EXPECT_FALSE(bolt->on);
	// A uid of -1 finds nothing, even though the second bolt in the list was never given a uid by
	// this test.
	EXPECT_EQ(level_find_bolt_by_uid(-1), nullptr);
}

// Records whose numbers are not finite or whose chain is out of bounds are
// dropped; the others are kept.
TEST_F(Records, BoltRecordsOutOfBoundsAreDropped)
{
	const float nan = std::nanf(""), inf = INFINITY;
	std::vector<LevelWriter::Bolt> records(6);
	for (int i = 0; i < 6; i++)
		records[i].p.uid = 100 + i;
	// Each of the first five records has exactly one fault, and the sixth sits right on the upper
	// segment limit, which is still allowed. A record that is wrongly kept or dropped changes the
	// count.
	records[0].segments = 0;
	records[1].segments = BOLT_MAX_SEGMENTS + 1;
	records[2].jitter = nan;
	records[3].source_length = inf;
	records[4].p.pos[1] = nan;
	records[5].segments = BOLT_MAX_SEGMENTS;
	LevelWriter w;
	w.bolts(records);
	// Bad numbers do not fail the chunk. The reader must consume a dropped record in full, or the
	// good one behind it would be read from the wrong place.
	ASSERT_TRUE(read(w, level_read_bolts));
	ASSERT_EQ(level_globals.bolts.count, 1);
	EXPECT_NE(level_find_bolt_by_uid(105), nullptr);
}

// A decal centred in the rock behind a wall whose box reaches into a room is
// placed in that room; one that reaches none is skipped.
TEST_F(Records, DecalRoomsAndPlacement)
{
	std::unique_ptr<TestLevel> lv = make_test_level();
	level_globals.solid = lv->solid();
	decal_free_list_init();
	const Matrix3 ident = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	const Vector3 inside = lv->centre(0);
	EXPECT_NE(level_decal_room(inside, ident, {1, 1, 1}), nullptr);
	// Same x and y as the room's centre, but at z = -1, outside the room. A box of depth 1 does
	// not reach it from there; one of depth 4 does.
	const Vector3 in_rock = {inside.x, inside.y, -1.0f};
	EXPECT_EQ(level_decal_room(in_rock, ident, {1, 1, 1}), nullptr);
	Room *room = level_decal_room(in_rock, ident, {1, 1, 4});
	ASSERT_NE(room, nullptr);
	// The room found through the box is the very one that holds the centre point.
	EXPECT_EQ(room, gsolid_find_room(lv->solid(), nullptr, inside, inside));

	// The same two decals are written in five file versions, and the outcome must not depend on
	// the layout.
	for (uint32_t version : {200u, 151u, 137u, 95u, 94u}) {
		SCOPED_TRACE(version);
		// Live decals and counters are cleared each round, otherwise the totals below would add up
		// over the versions.
		decal_free_list_init();
		level_effects_reset_counts();
		LevelWriter w;
		w.version = version;
		LevelWriter::Decal reaching, lost;
		reaching.p.pos[0] = in_rock.x, reaching.p.pos[1] = in_rock.y, reaching.p.pos[2] = in_rock.z;
		reaching.size[2] = 4.0f;
		reaching.alpha = 128;
		reaching.tiling = 2;
		// Far below the level, so its box touches no room: it counts as read but not as placed.
		lost.p.pos[2] = -50.0f;
		w.decals({reaching, lost});
		ASSERT_TRUE(read(w, level_read_decals));
		EXPECT_EQ(level_effect_counts().decals_read, 2);
		EXPECT_EQ(level_effect_counts().decals_placed, 1);
		EXPECT_EQ(decal_num_live(), 1);
	}
	// Drops the decals of the last round while the level they were placed in still exists.
	decal_free_list_init();
	// The solid goes with this test.
	level_globals.solid = nullptr;
}

TEST_F(Records, CountsBeyondThePayloadAreRefused)
{
	bool (*readers[])(DataStream *) = {level_read_waypoint_lists, level_read_emitters, level_read_bolts,
					    level_read_decals};
	for (auto reader : readers)
		for (int32_t count : {-1, 1000000}) {
			// Eight bytes in all: the count and one more number. A negative count and one far
			// beyond the payload must both be turned down.
			const std::string payload = LevelBytes().i32(count).i32(0).b;
			DataStream s;
			s.open_memory(payload.data(), (int)payload.size(), "chunk");
			s.set_version(200);
			EXPECT_FALSE(reader(&s)) << count;
		}
	// A list whose point count outruns the payload.
	const std::string payload = LevelBytes().i32(1).str("x").i32(500).i32(0).b;
	// The list count is believable here, but 500 points are announced with four bytes left, so the
	// check has to be made for the inner count as well.
	DataStream s;
	s.open_memory(payload.data(), (int)payload.size(), "chunk");
	s.set_version(200);
	EXPECT_FALSE(level_read_waypoint_lists(&s));
}

} // namespace level_records_test
