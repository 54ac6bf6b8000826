// The level renderer's visible rooms on the recording device: rooms through
// portals with their screen rectangles, revisits, shut doors, the eye in a
// portal, draw-all mode, the sky and detail camera rooms and the list's cap.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ksdk/os/timer.h"
#include "tests/faces/faces_fixture.h"

namespace {

class RenderLevelTest : public FacesTest {
protected:
	SolidBuilder sb;

	void SetUp() override
	{
		FacesTest::SetUp();
		render_stats = RenderStats();
	}
	void TearDown() override
	{
		std::fill(std::begin(render_room_collectors), std::end(render_room_collectors), nullptr);
		FacesTest::TearDown();
	}

	// A room of the given box (without faces: only its portals matter here).
	Room *room(const Vector3 &min, const Vector3 &max)
	{
		Room *r = sb.add_room();
		r->box_min = min;
		r->box_max = max;
		return r;
	}
	Portal *portal(Room *a, Room *b, const Vector3 &min, const Vector3 &max)
	{
		Portal *p = sb.add_portal(a, b);
		p->box_min = min;
		p->box_max = max;
		return p;
	}

	static std::vector<Room *> drawn()
	{
		Room *const *rooms = nullptr;
		const int n = render_get_drawn_rooms(&rooms);
		return std::vector<Room *>(rooms, rooms + n);
	}
};

// Screen of 640 x 480, eye at the origin along +z: x = 320 + 320 X / Z.
TEST_F(RenderLevelTest, RoomSeenThroughTwoPortalsIsListedOnceAfterBothWithTheUnionRectangle)
{
	start();
	Room *a = room({-10, -10, 0}, {10, 10, 10});
	Room *b = room({-10, -10, 10}, {0, 10, 20});
	Room *c = room({0, -10, 10}, {10, 10, 20});
	Room *d = room({-10, -10, 20}, {10, 10, 30});
	portal(a, b, {-6, -2, 10}, {-2, 2, 10});
	portal(a, c, {2, -2, 10}, {6, 2, 10});
	portal(b, d, {-8, -1, 20}, {-3, 1, 20});
	portal(c, d, {3, -1, 20}, {8, 1, 20});
	render_level(&sb.solid, a, 0, nullptr);

	EXPECT_EQ(drawn(), (std::vector<Room *>{a, b, c, d}));
	EXPECT_FLOAT_EQ(a->x0, 0.0f);
	EXPECT_FLOAT_EQ(a->x1, 640.0f);
	EXPECT_NEAR(b->x0, 320.0f - 320.0f * 6 / 10, 0.5f);
	EXPECT_NEAR(b->x1, 320.0f - 320.0f * 2 / 10, 0.5f);
	// D: from the left of what shows through B to the right of what shows through C.
	EXPECT_NEAR(d->x0, 320.0f - 320.0f * 8 / 20, 0.5f);
	EXPECT_NEAR(d->x1, 320.0f + 320.0f * 8 / 20, 0.5f);
	EXPECT_NEAR(d->y0, 240.0f - 320.0f * 1 / 20, 0.5f);
	EXPECT_NEAR(d->y1, 240.0f + 320.0f * 1 / 20, 0.5f);
	EXPECT_EQ(render_stats.rooms_searched, 5); // D twice
	EXPECT_EQ(render_stats.rooms_rendered, 4);
	for (Room *r : {a, b, c, d}) {
		EXPECT_TRUE(r->visited);
		EXPECT_EQ(r->depth, 255 * (r != a));
		// The back end was handed every visible room: each has its batches now.
		EXPECT_NE(r->render_cache, nullptr);
	}
}

TEST_F(RenderLevelTest, PortalsAreNarrowedByTheRectangleTheRoomIsSeenThrough)
{
	start();
	// A, then B through a portal on the left, then C through a portal that
	// lies on the right of the screen: the rectangles do not meet.
	Room *a = room({-10, -10, 0}, {10, 10, 10});
	Room *b = room({-10, -10, 10}, {10, 10, 20});
	Room *c = room({-10, -10, 20}, {10, 10, 30});
	Room *hidden = room({-10, -10, 30}, {10, 10, 40});
	portal(a, b, {-6, -2, 10}, {-2, 2, 10});
	portal(b, c, {2, -2, 20}, {8, 2, 20});
	portal(a, hidden, {-2, -2, -5}, {2, 2, -4}); // behind the eye: culled
	render_level(&sb.solid, a, 0, nullptr);
	EXPECT_EQ(drawn(), (std::vector<Room *>{a, b}));
	EXPECT_EQ(c->render_cache, nullptr);
	EXPECT_EQ(hidden->render_cache, nullptr);
}

TEST_F(RenderLevelTest, ShutDoorHidesTheRoomsBehindUnlessTheEyeIsInside)
{
	start();
	Room *a = room({-10, -10, 0}, {10, 10, 10});
	Room *door = room({-10, -10, 10}, {10, 10, 14});
	Room *c = room({-10, -10, 14}, {10, 10, 30});
	portal(a, door, {-2, -2, 10}, {2, 2, 10});
	portal(door, c, {-2, -2, 14}, {2, 2, 14});
	door->portals_closed = true;
	render_level(&sb.solid, a, 0, nullptr);
	EXPECT_EQ(drawn(), (std::vector<Room *>{a, door}));
	// From inside the shut room both sides are seen.
	gr_setup_3d(Vector3{0, 0, 12}, mat_identity, 90.0f, 1, 1);
	render_level(&sb.solid, door, 0, nullptr);
	EXPECT_EQ(drawn(), (std::vector<Room *>{door, c}));
	door->portals_closed = false;
	view();
	render_level(&sb.solid, a, 0, nullptr);
	EXPECT_EQ(drawn(), (std::vector<Room *>{a, door, c}));
}

TEST_F(RenderLevelTest, EyeWithinOneOfAPortalBoxPassesTheWholeRectangle)
{
	struct Case {
		float portal_z; // the portal's distance ahead of the eye
		bool full;
	};
	const Case cases[] = {{0.0f, true}, {0.99f, true}, {-0.99f, true}, {1.01f, false}, {3.0f, false}};
	start();
	Room *a = room({-10, -10, -10}, {10, 10, 10});
	Room *b = room({-10, -10, 10}, {10, 10, 30});
	Portal *p = portal(a, b, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.portal_z);
		p->box_min.z = p->box_max.z = c.portal_z;
		render_level(&sb.solid, a, 0, nullptr);
		ASSERT_EQ(drawn(), (std::vector<Room *>{a, b}));
		EXPECT_EQ(b->x0 == 0.0f && b->x1 == 640.0f && b->y0 == 0.0f && b->y1 == 480.0f, c.full)
			<< b->x0 << " " << b->y0 << " " << b->x1 << " " << b->y1;
	}
}

TEST_F(RenderLevelTest, OneRoomOrNoCameraRoomListsEveryNormalRoomAndFollowsNoPortal)
{
	start();
	SolidBuilder other;
	Room *foreign = other.add_room();
	Room *a = room({-10, -10, 0}, {10, 10, 10});
	Room *b = room({-10, -10, 10}, {10, 10, 20});
	Room *sky = room({-10, 50, -10}, {10, 60, 10});
	sky->sky = true;
	Room *c = room({-10, -10, 20}, {10, 10, 30});
	Room *crate = sb.add_room(true);
	sb.add_detail(a, crate);
	portal(a, b, {-2, -2, 10}, {2, 2, 10});
	for (Room *camera : {static_cast<Room *>(nullptr), foreign}) {
		render_level(&sb.solid, camera, 0, nullptr);
		EXPECT_EQ(drawn(), (std::vector<Room *>{a, b, c}));
		for (Room *r : {a, b, c})
			EXPECT_TRUE(r->x0 == 0.0f && r->x1 == 640.0f && r->y1 == 480.0f);
	}
	EXPECT_EQ(render_stats.rooms_searched, 6);
	EXPECT_EQ(render_stats.rooms_in_level, 4);
	// The sky room and the detail room are not listed, but the crate has its owner.
	EXPECT_EQ(crate->owner_this_frame, a);

	SolidBuilder lone;
	Room *only = lone.add_room();
	render_level(&lone.solid, only, 0, nullptr);
	EXPECT_EQ(drawn(), (std::vector<Room *>{only}));
}

TEST_F(RenderLevelTest, SkyOrDetailCameraRoomDrawsNothing)
{
	start();
	Room *a = room({-10, -10, 0}, {10, 10, 10});
	Room *sky = room({-10, 50, -10}, {10, 60, 10});
	sky->sky = true;
	Room *crate = sb.add_room(true);
	sb.add_detail(a, crate);
	sb.add_quad(sky, 2, 5, -1, 1, 49, 51, Vector3{0, 50, 0}, bitmap());
	int collected = 0;
	static int *counter;
	counter = &collected;
	render_room_collectors[RENDER_COLLECT_OBJECTS] = [](Room *, bool) { (*counter)++; };
	for (Room *camera : {sky, crate}) {
		log().clear();
		render_level(&sb.solid, camera, 0, nullptr);
		EXPECT_TRUE(drawn().empty());
		EXPECT_TRUE(draws().empty());
		EXPECT_EQ(collected, 0);
		EXPECT_EQ(sky->render_cache, nullptr);
		EXPECT_EQ(a->render_cache, nullptr);
	}
	// From the normal room the sky is collected first, then the room.
	render_level(&sb.solid, a, 0, nullptr);
	EXPECT_EQ(collected, 2);
	EXPECT_FALSE(sky_room_state.drawing);
}

TEST_F(RenderLevelTest, ContentsAreCollectedFarToNearInCollectorOrderWithTheRoomClip)
{
	start();
	Room *a = room({-10, -10, 0}, {10, 10, 10});
	Room *b = room({-10, -10, 10}, {10, 10, 20});
	portal(a, b, {-2, -2, 10}, {2, 2, 10});
	struct Call {
		int collector;
		Room *room;
		bool camera;
		const Room *clip;
		bool centre_culled, side_culled;
	};
	static std::vector<Call> calls;
	calls.clear();
	static int which;
	static void (*record)(Room *, bool) = [](Room *r, bool camera) {
		calls.push_back({which, r, camera, render_get_room_clip(), gr_sphere_culled({0, 0, 15}, 0.5f),
				 gr_sphere_culled({8, 0, 15}, 0.5f)});
	};
	render_room_collectors[RENDER_COLLECT_BOLTS] = [](Room *r, bool c) {
		which = 0;
		record(r, c);
	};
	render_room_collectors[RENDER_COLLECT_EMITTERS] = [](Room *r, bool c) {
		which = 5;
		record(r, c);
	};
	render_level(&sb.solid, a, 0, nullptr);
	ASSERT_EQ(calls.size(), 4u);
	const Room *order[4] = {b, b, a, a};
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(calls[i].collector, i % 2 ? 5 : 0);
		EXPECT_EQ(calls[i].room, order[i]);
		EXPECT_EQ(calls[i].camera, order[i] == a);
		EXPECT_EQ(calls[i].clip, order[i]);
		EXPECT_FALSE(calls[i].centre_culled);
		// Beside the portal: outside the view while B is drawn, inside it for A.
		EXPECT_EQ(calls[i].side_culled, order[i] == b);
	}
	EXPECT_EQ(render_get_room_clip(), nullptr);
}

TEST_F(RenderLevelTest, VisibleListStopsAtItsCapAndCountsTheRest)
{
	start();
	const int n = RENDER_MAX_VISIBLE_ROOMS + 5;
	for (int i = 0; i < n; i++)
		room({-1, -1, 1}, {1, 1, 2});
	render_level(&sb.solid, nullptr, 0, nullptr);
	EXPECT_EQ(drawn().size(), size_t(RENDER_MAX_VISIBLE_ROOMS));
	EXPECT_EQ(render_stats.rooms_left_out, 5);
	EXPECT_EQ(drawn().back(), sb.solid.normal_rooms.data[RENDER_MAX_VISIBLE_ROOMS - 1]);
}

TEST_F(RenderLevelTest, FirstVisibleRoomOwnsASharedDetailRoomForTheFrame)
{
	start();
	Room *a = room({-10, -10, 0}, {10, 10, 10});
	Room *b = room({-10, -10, 10}, {10, 10, 20});
	portal(a, b, {-2, -2, 10}, {2, 2, 10});
	Room *crate = sb.add_room(true);
	sb.add_detail(a, crate);
	sb.add_detail(b, crate);
	frame_count = 7;
	render_level(&sb.solid, b, 0, nullptr);
	EXPECT_EQ(crate->owner_this_frame, b);
	// Same frame, another view: the owner stays.
	render_level(&sb.solid, a, 0, nullptr);
	EXPECT_EQ(crate->owner_this_frame, b);
	EXPECT_EQ(crate->frame_mark[0], 7);
	frame_count = 8;
	render_level(&sb.solid, a, 0, nullptr);
	EXPECT_EQ(crate->owner_this_frame, a);
	frame_count = 0;
}

// Owners drawn, in order.
std::vector<intptr_t> drawn_things;
void draw_thing(intptr_t owner, GSolid *)
{
	drawn_things.push_back(owner);
}

TEST_F(RenderLevelTest, OpaqueEntriesDrawInListOrderThenTranslucentOnesFarToNear)
{
	struct Add {
		intptr_t owner;
		float z, radius;
		bool translucent;
		bool added;
	};
	static const Add adds[] = {
		{1, 50, 1, true, true},	  {2, 5, 1, false, true},  {3, 20, -1, true, true}, {4, 80, 1, true, true},
		{5, -9, 1, false, false}, // behind the eye
		{6, 30, 1, false, true},  {7, 10, 1, true, true},  {8, 80, 1, true, true},
	};
	static std::vector<bool> answers;
	answers.clear();
	drawn_things.clear();
	start();
	room({-100, -100, -10}, {100, 100, 100});
	render_room_collectors[RENDER_COLLECT_OBJECTS] = [](Room *, bool) {
		for (const Add &a : adds) {
			const Vector3 p{0, 0, a.z};
			answers.push_back(render_object_add(a.owner, &p, &p, a.radius, draw_thing, a.translucent));
		}
		// A visibility test adds nothing.
		const Vector3 p{0, 0, 40};
		answers.push_back(render_object_add(9, &p, &p, 1, nullptr, false));
	};
	render_level(&sb.solid, nullptr, 0, nullptr);
	ASSERT_EQ(answers.size(), std::size(adds) + 1);
	for (size_t i = 0; i < std::size(adds); i++)
		EXPECT_EQ(answers[i], adds[i].added) << adds[i].owner;
	EXPECT_TRUE(answers.back());
	// Equal distances keep their order; the negative radius comes last.
	EXPECT_EQ(drawn_things, (std::vector<intptr_t>{2, 6, 4, 8, 1, 7, 3}));
	EXPECT_EQ(render_stats.objects_rendered, 7);
}

TEST_F(RenderLevelTest, RenderListRefusesThe2049thEntryOfARoom)
{
	static int refused_at;
	refused_at = -1;
	drawn_things.clear();
	start();
	room({-10, -10, 0}, {10, 10, 10});
	render_room_collectors[RENDER_COLLECT_PARTICLES] = [](Room *, bool) {
		const Vector3 p{0, 0, 5};
		for (int i = 0; i < RENDER_LIST_SIZE + 2 && refused_at < 0; i++)
			if (!render_object_add(i, &p, &p, 0.1f, draw_thing, false))
				refused_at = i;
	};
	render_level(&sb.solid, nullptr, 0, nullptr);
	EXPECT_EQ(refused_at, RENDER_LIST_SIZE);
	EXPECT_EQ(drawn_things.size(), size_t(RENDER_LIST_SIZE));
	// Outside a room's collection a thing is drawn at once.
	drawn_things.clear();
	const Vector3 p{0, 0, -50};
	EXPECT_TRUE(render_object_add(77, &p, &p, 1, draw_thing, true));
	EXPECT_EQ(drawn_things, (std::vector<intptr_t>{77}));
}

// The counters of real frames: two rooms searched and drawn, a thing added in
// each and the see-through pane's entry, and the faces handed to the face-list
// pass (a liquid surface seen from above and the pane's faces towards the eye)
// counted as total faces.
TEST_F(RenderLevelTest, StatisticsShowTheCountersOfRealFramesAndResetThem)
{
	start();
	const int water = bitmap(), glass = bitmap();
	Room *a = room({-100, -100, -10}, {100, 100, 100});
	room({-100, -100, 100}, {100, 100, 200});
	a->has_liquid = true;
	a->liquid_depth = 10.0f;
	sb.add_quad(a, 1, -5.0f, -50, 50, 1, 90, {0, 1, 0}, water, -1, 0.25f, 0x100 | FACE_LIQUID);
	Room *pane = sb.add_room(true);
	pane->see_through = true;
	sb.add_quad(pane, 2, 40.0f, -5, 5, -5, 5, {0, 0, 0}, glass, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	sb.add_quad(pane, 2, 41.0f, -5, 5, -5, 5, {0, 0, 0}, glass, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	// Turned away from the eye: not handed on.
	sb.add_quad(pane, 2, 42.0f, -5, 5, -5, 5, {0, 0, 50}, glass, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	pane->see_through_plane = Plane(Vector3{0, 0, -1}, Vector3{0, 0, 40});
	sb.add_detail(a, pane);
	render_room_collectors[RENDER_COLLECT_OBJECTS] = [](Room *, bool) {
		const Vector3 p{0, 0, 30};
		render_object_add(5, &p, &p, 1.0f, [](intptr_t, GSolid *) {}, true);
	};
	view({0, 0, 0});
	render_faces_drawn = 0;
	for (int frame = 0; frame < 2; frame++)
		render_level(&sb.solid, nullptr, 0, nullptr);
	char lines[RENDER_STATS_LINES][64];
	render_stats_text(lines);
	char faces_line[64];
	std::snprintf(faces_line, sizeof faces_line, "Faces rendered: %lld", (long long)render_faces_drawn);
	const char *want[RENDER_STATS_LINES] = {"Rooms searched: 4/2", "Rooms rendered: 4", faces_line,
						"Objects rendered: 6", "Total faces: 6"};
	for (int i = 0; i < RENDER_STATS_LINES; i++)
		EXPECT_STREQ(lines[i], want[i]);
	// The goggles view hands its faces to the flat pass, which counts none.
	render_level(&sb.solid, nullptr, RENDER_GOGGLES, nullptr);
	EXPECT_EQ(render_stats.total_faces, 6);
	render_draw_stats();
	render_stats_text(lines);
	EXPECT_STREQ(lines[0], "Rooms searched: 0/0");
	EXPECT_STREQ(lines[2], "Faces rendered: 0");
	EXPECT_STREQ(lines[4], "Total faces: 0");
	// The game never draws the overlay, so nothing resets the counters in
	// play: hours of frames carry them past 32 bits, and they go on counting
	// (they overflowed before).
	render_faces_drawn = INT32_MAX;
	render_stats.total_faces = INT32_MAX;
	render_level(&sb.solid, nullptr, 0, nullptr);
	EXPECT_GT(render_faces_drawn, (int64_t)INT32_MAX);
	EXPECT_EQ(render_stats.total_faces, (int64_t)INT32_MAX + 3);
	render_stats_text(lines);
	EXPECT_STREQ(lines[4], "Total faces: 2147483650");
}

} // namespace

namespace {

// Owners drawn, in order, with -1 wherever level faces were drawn between them.
std::vector<intptr_t> drawn_order;
int64_t faces_seen = 0;
void note_faces()
{
	if (render_faces_drawn != faces_seen)
		drawn_order.push_back(-1);
	faces_seen = render_faces_drawn;
}
void draw_noting_faces(intptr_t owner, GSolid *)
{
	note_faces();
	drawn_order.push_back(owner);
}

struct Thing {
	intptr_t owner;
	Vector3 pos;
	const Plane *plane;
};
std::vector<Thing> things;

} // namespace

// A translucent thing behind a window is drawn before the window and one in
// front of it after; under a liquid surface the side away from the eye comes
// first, then the surface, then the eye's side.
TEST_F(RenderLevelTest, TranslucentThingsSortAroundWindowsAndTheLiquidSurface)
{
	static const Plane window(Vector3{0, 0, -1}, Vector3{0, 0, 40});
	struct Case {
		const char *name;
		Vector3 eye;
		bool liquid;
		std::vector<Thing> things;
		std::vector<intptr_t> want;
	};
	// The room's faces come first (-1), the liquid faces among them.
	const std::vector<Case> cases = {
		{"window",
		 {0, 0, 0},
		 false,
		 {{1, {0, 0, 60}, nullptr}, {2, {0, 0, 20}, nullptr}, {100, {0, 0, 40}, &window}, {3, {0, 0, 70}, nullptr}},
		 {3, 1, 100, 2}}, // the eye in the surface's plane sees no room face
		{"eye above the water",
		 {0, 5, 0},
		 true,
		 {{4, {0, -5, 30}, nullptr}, {5, {0, 5, 30}, nullptr}},
		 {-1, 4, -1, 5}},
		{"eye under the water",
		 {0, -5, 0},
		 true,
		 {{4, {0, -5, 30}, nullptr}, {5, {0, 5, 30}, nullptr}},
		 {-1, 5, -1, 4}},
	};
	start();
	const int water = bitmap();
	Room *r = room({-100, -10, -10}, {100, 10, 100});
	// The surface at y = 0, one face seen from above and one from below.
	GFace *up = sb.add_quad(r, 1, 0.0f, -50, 50, 1, 90, {0, 1, 0}, water, -1, 0.25f, 0x100 | FACE_LIQUID);
	GFace *down = sb.add_quad(r, 1, 0.0f, -50, 50, 1, 90, {0, -1, 0}, water, -1, 0.25f, 0x100 | FACE_LIQUID);
	ASSERT_GT(up->plane.normal.y, 0.0f);
	ASSERT_LT(down->plane.normal.y, 0.0f);
	render_room_collectors[RENDER_COLLECT_OBJECTS] = [](Room *, bool) {
		for (const Thing &t : things)
			render_object_add(t.owner, &t.pos, &t.pos, 1.0f, draw_noting_faces, true, t.plane);
	};
	for (const Case &c : cases) {
		r->has_liquid = c.liquid;
		r->liquid_depth = 10.0f;
		things = c.things;
		view(c.eye);
		drawn_order.clear();
		faces_seen = render_faces_drawn;
		render_level(&sb.solid, nullptr, 0, nullptr);
		note_faces();
		EXPECT_EQ(drawn_order, c.want) << c.name;
	}
}

// The faces of a see-through detail room are drawn as one list where the room
// sorts among the translucent things; beyond 128 windows in a room the rest
// are drawn as plain things and counted.
TEST_F(RenderLevelTest, SeeThroughDetailRoomsDrawTheirFacesAmongTheThingsAndGroupsStopAt128)
{
	start();
	const int glass = bitmap();
	Room *r = room({-100, -100, -10}, {100, 100, 100});
	Room *pane = sb.add_room(true);
	pane->see_through = true;
	// Two faces towards the eye, one away from it and one that shows both sides.
	sb.add_quad(pane, 2, 40.0f, -5, 5, -5, 5, {0, 0, 0}, glass, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	sb.add_quad(pane, 2, 41.0f, -5, 5, -5, 5, {0, 0, 0}, glass, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	sb.add_quad(pane, 2, 42.0f, -5, 5, -5, 5, {0, 0, 50}, glass, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	sb.add_quad(pane, 2, 43.0f, -5, 5, -5, 5, {0, 0, 50}, glass, -1, 0.25f,
		    0x100 | FACE_SEE_THROUGH | FACE_SEE_THROUGH_BOTH_SIDES);
	pane->see_through_plane = Plane(Vector3{0, 0, -1}, Vector3{0, 0, 40});
	sb.add_detail(r, pane);
	things = {{1, {0, 0, 60}, nullptr}, {2, {0, 0, 20}, nullptr}};
	render_room_collectors[RENDER_COLLECT_OBJECTS] = [](Room *, bool) {
		for (const Thing &t : things)
			render_object_add(t.owner, &t.pos, &t.pos, 1.0f, draw_noting_faces, true, t.plane);
	};
	drawn_order.clear();
	faces_seen = render_faces_drawn;
	render_level(&sb.solid, r, 0, nullptr);
	note_faces();
	// Behind the pane, the pane's three faces, in front.
	EXPECT_EQ(drawn_order, (std::vector<intptr_t>{1, -1, 2}));
	EXPECT_EQ(render_faces_drawn, 3);
	// The goggles view draws the same faces flat, in its green.
	gr_direct3d_flush();
	log().draws.clear();
	render_level(&sb.solid, r, RENDER_GOGGLES, nullptr);
	gr_direct3d_flush();
	int green = 0;
	for (const RecordedDraw &d : draws())
		for (const BatchVertex &v : indexed(d))
			green += v.diffuse == 0xFF082008u;
	// The two faces towards the eye, two triangles each.
	EXPECT_GE(green, 2 * 6);
	EXPECT_EQ(render_faces_drawn, 6);

	static const Plane planes[RENDER_MAX_GROUPS + 2] = {};
	pane->see_through = false;
	things.clear();
	for (int i = 0; i < RENDER_MAX_GROUPS + 2; i++)
		things.push_back({200 + i, {0, 0, float(10 + i)}, &planes[i]});
	render_stats = RenderStats();
	drawn_order.clear();
	render_level(&sb.solid, r, 0, nullptr);
	EXPECT_EQ(render_stats.groups_left_out, 2);
	EXPECT_EQ(std::count_if(drawn_order.begin(), drawn_order.end(), [](intptr_t o) { return o >= 200; }),
		  RENDER_MAX_GROUPS + 2);
}

// While an entry that asks for lights is drawn, the lights touching its sphere
// in the room are gathered; afterwards the list is empty again.
TEST_F(RenderLevelTest, EntriesThatAskForLightsSeeTheLightsOfTheirRoom)
{
	static std::vector<int> seen;
	seen.clear();
	light_enable();
	light_set_dynamic_lights(1);
	light_init();
	start();
	Room *r = room({-100, -100, -10}, {100, 100, 100});
	const Vector3 lamp{0, 0, 30};
	ASSERT_GE(light_create_point(&lamp, 5.0f, 1.0f, 1, 1, 1, 1, 0, 0), 0);
	render_room_collectors[RENDER_COLLECT_OBJECTS] = [](Room *, bool) {
		auto look = [](intptr_t, GSolid *) { seen.push_back(light_num_gathered()); };
		const Vector3 near{0, 0, 32}, far{0, 0, 60};
		render_object_add(1, &near, &near, 1.0f, look, false, nullptr, nullptr, nullptr, true, false);
		render_object_add(2, &far, &far, 1.0f, look, false, nullptr, nullptr, nullptr, true, false);
		render_object_add(3, &near, &near, 1.0f, look, false);
	};
	render_level(&sb.solid, r, 0, nullptr);
	EXPECT_EQ(seen, (std::vector<int>{1, 0, 0}));
	EXPECT_EQ(light_num_gathered(), 0);
	// Lighting off again, as the other face tests expect it (they gather by hand).
	light_init();
	light_disable();
}
