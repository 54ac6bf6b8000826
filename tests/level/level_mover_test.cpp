// Movers, mover brushes and navigation points from the level file.
#include <functional>

#include "g_solid/gsolid.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_mover.h"
#include "ksdk/kfile/fileio.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "tests/level/level_fixture.h"

namespace {

// A geometry block without rooms at the version.
std::string empty_solid(int version)
{
	GeomBlockWriter g(version);
	g.header("", 0);
	g.textures({}).scrolls_early({}).rooms({}).detail_links({}).portals({});
	g.vertices({}).faces({}).surfaces({}).scrolls_late({});
	// Built from a pair of iterators because the block is binary: a zero byte in it does not end
	// the string.
	return std::string(g.bytes().begin(), g.bytes().end());
}

// Looks an object up by uid and checks its type before the cast, since uids are shared by all
// kinds of object. A missing object and one of another type both give null.
Mover *mover_of(int uid)
{
	Object *o = obj_find_by_uid(uid);
	return o && o->type == OBJ_TYPE_MOVER ? static_cast<Mover *>(o) : nullptr;
}

class LevelMoverTest : public LevelTest {};

// Each row edits one moving group before it is written and then inspects the description held by
// the mover it produced. Out-of-range values fall back instead of failing the load: movement type
// 7 becomes 1, and a start keyframe of 3 or -1 in a list of one becomes 0.
TEST_F(LevelMoverTest, MovingGroupsByVersion)
{
	struct Case {
		const char *what;
		uint32_t version;
		std::function<void(LevelWriter::MovingGroup &)> change;
		std::function<void(const MovingGroupDesc &)> check;
	} cases[] = {
		{"all fields", 200,
		 [](LevelWriter::MovingGroup &g) {
			 LevelWriter::Keyframe k;
			 k.uid = 31;
			 k.rotation_degrees = 90.0f;
			 k.uid_3 = 9;
			 // The writer's group already has one keyframe, so this adds the second, which makes a
			 // start keyframe of 1 valid.
			 g.keyframes.push_back(k);
			 g.members = 2;
			 g.flags[1] = g.flags[5] = true;
			 g.movement_type = 5;
			 g.start_keyframe = 1;
			 g.object_uids = {4, 5};
			 g.brush_uids = {6};
		 },
		 [](const MovingGroupDesc &d) {
			 ASSERT_EQ(d.keyframes.size(), 2u);
			 EXPECT_EQ(d.keyframes[0]->travel_time_2, 3.0f);
			 // The file stores degrees and the mover keeps radians with the sign turned round: 90
			 // becomes -1.5708.
			 EXPECT_NEAR(d.keyframes[1]->rotation, -3.14159265f / 2, 1e-6);
			 EXPECT_EQ(d.keyframes[1]->uid_3, 9);
			 EXPECT_TRUE(d.flags[0] && d.flags[1] && d.flags[5]);
			 EXPECT_FALSE(d.flags[2]);
			 EXPECT_EQ(d.movement_type, 5);
			 EXPECT_EQ(d.start_keyframe, 1);
			 EXPECT_STREQ(d.sounds[3].c_str(), "close.wav");
			 EXPECT_EQ(d.volumes[3], 0.8f);
			 EXPECT_EQ(d.object_uids, (std::vector<int>{4, 5}));
			 EXPECT_EQ(d.brush_uids, (std::vector<int>{6}));
		 }},
		{"second travel time missing", 92, [](LevelWriter::MovingGroup &) {},
		 [](const MovingGroupDesc &d) {
			 // At version 200 this value is 3; version 92 has no such field and it comes out as 2.
			 // The last sound is missing as well, leaving an empty name and full volume.
			 EXPECT_EQ(d.keyframes[0]->travel_time_2, 2.0f);
			 EXPECT_STREQ(d.sounds[0].c_str(), "start.wav");
			 EXPECT_STREQ(d.sounds[3].c_str(), "");
			 EXPECT_EQ(d.volumes[3], 1.0f);
		 }},
		{"movement type 7", 200, [](LevelWriter::MovingGroup &g) { g.movement_type = 7; },
		 [](const MovingGroupDesc &d) { EXPECT_EQ(d.movement_type, 1); }},
		{"start keyframe outside the list", 200, [](LevelWriter::MovingGroup &g) { g.start_keyframe = 3; },
		 [](const MovingGroupDesc &d) { EXPECT_EQ(d.start_keyframe, 0); }},
		{"negative start keyframe", 200, [](LevelWriter::MovingGroup &g) { g.start_keyframe = -1; },
		 [](const MovingGroupDesc &d) { EXPECT_EQ(d.start_keyframe, 0); }},
		{"oldest fields", 66, [](LevelWriter::MovingGroup &) {},
		 [](const MovingGroupDesc &d) {
			 EXPECT_EQ(d.movement_type, 1);
			 EXPECT_EQ(d.keyframes[0]->uid_1, -1);
			 // An identity matrix would have 1 here, so an orientation missing from the file is
			 // not replaced by the identity.
			 EXPECT_EQ(d.keyframes[0]->orient.rvec.x, 0.0f);
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LevelWriter w;
		w.version = c.version;
		w.geometry();
		LevelWriter::MovingGroup g;
		// The mover takes its uid from the first keyframe. That holds in the first row too, where
		// a second keyframe with uid 31 is the starting one.
		g.keyframes[0].uid = 30;
		c.change(g);
		w.moving_groups({g});
		ASSERT_EQ(load(w.bytes()), 0) << error;
		Mover *m = mover_of(30);
		ASSERT_TRUE(m);
		c.check(m->desc);
		level_unload();
	}
}

TEST_F(LevelMoverTest, MoverBrushesTakeTheirSolids)
{
	LevelWriter w;
	w.geometry();
	LevelWriter::MoverBrush a, b;
	a.uid = 50;
	a.pos[2] = 4.0f;
	a.solid = empty_solid(200);
	b.uid = 51;
	b.solid = a.solid;
	w.mover_brushes({a, b});

	// With no level solid a brush needs no room: both are made.
	const std::string payload = w.chunks.back().payload;
	DataStream s;
	s.open_memory(payload.data(), (int)payload.size(), "brushes");
	s.set_version(200);
	ASSERT_TRUE(level_read_mover_brushes(&s));
	// Each brush carries a whole solid inside the chunk, so ending exactly at the payload's end
	// shows that both were read to their full length.
	EXPECT_EQ(s.remaining(), 0);
	Object *o = obj_find_by_uid(50);
	ASSERT_TRUE(o);
	ASSERT_EQ(o->type, OBJ_TYPE_MOVER_BRUSH);
	EXPECT_EQ(o->pos.z, 4.0f);
	EXPECT_TRUE(static_cast<MoverBrush *>(o)->solid);
	EXPECT_TRUE(obj_find_by_uid(51));
	// Removes the brushes made by the direct read. Otherwise uid 50 would still be found after the
	// load below, where it must be absent.
	obj_level_unload();

	// In the loaded level no room holds them: both are refused and their
	// solids freed.
	ASSERT_EQ(load(w.bytes()), 0) << error;
	EXPECT_FALSE(obj_find_by_uid(50));
	level_unload();

	// A damaged solid fails the load.
	LevelWriter bad;
	bad.geometry();
	// Half a solid ends in the middle of its data, and that makes the whole load return -1 instead
	// of only dropping the brush.
	a.solid.resize(a.solid.size() / 2);
	bad.mover_brushes({a});
	EXPECT_EQ(load(bad.bytes()), -1);
}

const NavNode *nav(int i)
{
	return static_cast<const NavNode *>(level_globals.solid->nav_nodes.at(i));
}

// A point's links are held as pointers to other points. They are turned back into positions in the
// level's list so that tests can compare them with the indexes they wrote.
std::vector<int> links_of(const NavNode *n)
{
	std::vector<int> out;
	for (int i = 0; i < n->links.count; i++)
		out.push_back(level_globals.solid->nav_nodes.find(n->links.data[i]));
	return out;
}

TEST_F(LevelMoverTest, NavigationPointsAndLinks)
{
	LevelWriter w;
	w.geometry();
	std::vector<LevelWriter::NavPoint> points(3);
	for (int i = 0; i < 3; i++) {
		points[i].uid = 100 + i;
		points[i].pos[0] = (float)i;
	}
	points[0].kind = 2;
	points[0].directional = true;
	points[0].value = 0.75f;
	points[0].events = {7, 8};
	// A duplicate and indexes outside the list are dropped.
	points[0].links = {1, 2, 1, 3, -1};
	points[1].links = {0};
	w.nav_points(points);
	ASSERT_EQ(load(w.bytes()), 0) << error;
	ASSERT_EQ(level_globals.solid->nav_nodes.count, 3);
	const NavNode *p = nav(0);
	EXPECT_EQ(p->uid, 100);
	EXPECT_EQ(p->height, 2.0f);
	EXPECT_EQ(p->radius, 1.0f);
	EXPECT_EQ(p->radius_copy, 1.0f);
	EXPECT_EQ(p->air_only, 2);
	EXPECT_TRUE(p->has_orient);
	EXPECT_EQ(p->orient.rvec.x, 1.0f);
	EXPECT_EQ(p->level_value, 0.75f);
	// Of the links 1, 2, 1, 3 and -1, the second 1 is a repeat, 3 is one past the last of three
	// points and -1 is negative, which leaves 1 and 2 in their written order.
	EXPECT_EQ(links_of(p), (std::vector<int>{1, 2}));
	EXPECT_EQ(links_of(nav(1)), (std::vector<int>{0}));
	EXPECT_TRUE(links_of(nav(2)).empty());
	// The addresses are compared: the accessor must hand out the solid's own list and not a copy.
	EXPECT_EQ(&level_nav_points(), &level_globals.solid->nav_nodes);
}

// The event uids a point lists become the events' handles; one uid that names
// no event leaves the point with none, whatever stood before or after it.
TEST_F(LevelMoverTest, NavigationPointsCarryTheirEventHandles)
{
	LevelWriter w;
	w.geometry();
	std::vector<LevelWriter::Event> events(2);
	events[0].uid = 7;
	events[1].uid = 8;
	w.events(events);
	std::vector<LevelWriter::NavPoint> points(3);
	// Unlike links, repeated events are kept, and in their written order: 8, 7, 8 gives three
	// handles.
	points[0].events = {8, 7, 8};
	points[1].events = {7, 99, 8};
	w.nav_points(points);
	ASSERT_EQ(load(w.bytes()), 0) << error;
	const Event *seven = event_find_by_uid(7), *eight = event_find_by_uid(8);
	ASSERT_TRUE(seven && eight);
	// The list stores integer handles in pointer-sized slots, so each one is cast back through
	// intptr_t before comparing.
	std::vector<int> handles;
	for (int k = 0; k < nav(0)->events.count; k++)
		handles.push_back((int)(intptr_t)nav(0)->events.data[k]);
	EXPECT_EQ(handles, (std::vector<int>{eight->handle, seven->handle, eight->handle}));
	EXPECT_EQ(nav(1)->events.count, 0);
	EXPECT_EQ(nav(2)->events.count, 0);
}

TEST_F(LevelMoverTest, OldLinksCountFromTheChunksFirstPoint)
{
	// Two chunks in one file: the second's links 0 and 1 name its own points.
	for (uint32_t version : {139u, 140u}) {
		SCOPED_TRACE(version);
		LevelWriter w;
		w.version = version;
		w.geometry();
		std::vector<LevelWriter::NavPoint> first(2), second(2);
		second[0].links = {1};
		second[1].links = {0};
		w.nav_points(first).nav_points(second);
		ASSERT_EQ(load(w.bytes()), 0) << error;
		ASSERT_EQ(level_globals.solid->nav_nodes.count, 4);
		// The second chunk's points start at position 2. Before version 140 that base is added, so
		// link 1 means 3 and link 0 means 2; from 140 on, links count from the start of the whole
		// list and stay 1 and 0.
		EXPECT_EQ(links_of(nav(2)), (std::vector<int>{version < 140 ? 3 : 1}));
		EXPECT_EQ(links_of(nav(3)), (std::vector<int>{version < 140 ? 2 : 0}));
		level_unload();
	}
}

TEST_F(LevelMoverTest, LinkCountIsAnUnsignedByte)
{
	LevelWriter w;
	w.geometry();
	// 201 points give the first one 200 distinct valid targets, so none is dropped as a duplicate
	// or as out of range. A count of 200 read as a signed byte would be -56.
	std::vector<LevelWriter::NavPoint> points(201);
	for (int i = 0; i < 200; i++)
		points[0].links.push_back(i + 1);
	w.nav_points(points);
	ASSERT_EQ(load(w.bytes()), 0) << error;
	EXPECT_EQ(nav(0)->links.count, 200);
}

} // namespace
