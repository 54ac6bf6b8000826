// Rooms, portals and liquids: uids, detail lists, air, the room of a moving
// point, segment tests, portal faces and liquid surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "g_solid/bbox_tree.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_level.h"
#include "tests/support/test_support.h"

namespace {

TEST(Rooms, UidsListsAndMarks)
{
	room_uid_reset();
	SolidBuilder sb;
	Room *a = sb.add_room(), *b = sb.add_room(), *c = sb.add_room();
	EXPECT_EQ(a->uid, 2147483647);
	EXPECT_EQ(c->uid, 2147483645);
	EXPECT_EQ(c->index, 2);
	EXPECT_EQ(gsolid_find_room_by_uid(&sb.solid, 2147483646), b);
	EXPECT_EQ(gsolid_find_room_by_uid(&sb.solid, 12), nullptr);
	// Defaults of a new room.
	EXPECT_TRUE(a->breathable && a->unbreakable && a->liquid_specks);
	EXPECT_EQ(a->life, -1.0f);
	EXPECT_EQ(a->liquid_repeat_u, 32);
	EXPECT_FLOAT_EQ(a->liquid_angle, 3.14159265f);

	room_set_detail(b, &sb.solid, true);
	room_set_detail(b, &sb.solid, true);
	EXPECT_EQ(sb.solid.normal_rooms.count, 2);
	EXPECT_EQ(sb.solid.detail_rooms.count, 1);
	EXPECT_EQ(sb.solid.rooms.data[1], b);
	b->frame_mark[0] = b->frame_mark[1] = 7;
	a->frame_mark[0] = 7;
	render_clear_room_frame_marks(&sb.solid);
	EXPECT_EQ(b->frame_mark[1], -1);
	EXPECT_EQ(a->frame_mark[0], 7);
	room_set_detail(b, &sb.solid, false);
	EXPECT_EQ(sb.solid.normal_rooms.data[2], b);

	room_check_invisible(c, &sb.solid);
	EXPECT_TRUE(c->all_faces_invisible);
	sb.add_quad(c, 0, 0, 0, 1, 0, 1, {1, 0, 0}, -1, -1, 0.25f, 0x100 | FACE_INVISIBLE);
	room_check_invisible(c, &sb.solid);
	EXPECT_TRUE(c->all_faces_invisible);
	sb.add_quad(c, 0, 2, 0, 1, 0, 1, {1, 0, 0}, -1);
	room_check_invisible(c, &sb.solid);
	EXPECT_FALSE(c->all_faces_invisible);
}

TEST(Rooms, AirFromTheRoomBeyondTheTwoPortalNeighbour)
{
	// room R between A and B; B also opens on D (and, in the second case, on E).
	struct {
		bool b_third_portal, d_airless, r_airless, expect;
	} cases[] = {
		{false, true, false, false}, // A 1, B 2: R takes D's air
		{false, false, true, true},  // ... even when R itself has none
		{true, true, false, true},   // A 1, B 3: R keeps its own
		{true, false, true, false},
	};
	for (auto c : cases) {
		SolidBuilder sb;
		Room *a = sb.add_room(), *r = sb.add_room(), *b = sb.add_room(), *d = sb.add_room(), *e = sb.add_room();
		sb.add_portal(a, r);
		sb.add_portal(r, b);
		sb.add_portal(b, d);
		if (c.b_third_portal)
			sb.add_portal(b, e);
		d->airless = c.d_airless;
		r->airless = c.r_airless;
		room_init_from_level(r);
		EXPECT_EQ(r->breathable, c.expect);
	}
}

TEST(Rooms, PortalFacesShareOnePortalPerPairOfRooms)
{
	SolidBuilder sb;
	Room *a = sb.add_room(), *b = sb.add_room();
	GFace *f = sb.add_quad(a, 0, 4, 0, 2, 0, 2, {0, 1, 1}, 3, 0);
	GFace *g = sb.add_quad(b, 0, 4, 2, 3, 0, 2, {8, 1, 1}, 3, 0);
	portal_add_face(&sb.solid, f, a, b);
	ASSERT_EQ(sb.solid.portals.count, 1);
	Portal *p = static_cast<Portal *>(sb.solid.portals.data[0]);
	EXPECT_EQ(f->attributes.portal, 2);
	EXPECT_EQ(f->attributes.texture, -1);
	EXPECT_EQ(f->attributes.lightmap_surface, -1);
	EXPECT_EQ(face_portal_index(&f->attributes), 0);
	// The other way round reuses it and only grows its box.
	portal_add_face(&sb.solid, g, b, a);
	EXPECT_EQ(sb.solid.portals.count, 1);
	EXPECT_EQ(a->portals.count, 1);
	EXPECT_EQ(g->attributes.portal, 2);
	EXPECT_FLOAT_EQ(p->box_max.y, 3.0001f);
	EXPECT_EQ(p->room_a, a);
	GFaceAttributes marker;
	marker.portal = 1;
	EXPECT_EQ(face_portal_index(&marker), -1);
}

TEST(Rooms, SegmentsCrossFacesUpToTheirToleranceAndBehindTheStart)
{
	auto lv = make_test_level({.detail = false, .see_through = false, .liquid = false, .sky = false});
	GSolid *s = lv->solid();
	Room *r0 = lv->rooms[0];
	// The floor of room 0 is at y = 0.
	struct {
		const char *what;
		Vector3 a, b;
		bool hits;
	} cases[] = {
		{"through the floor", {5, 1, 5}, {5, -1, 5}, true},
		{"stopping short", {5, 1, 5}, {5, 0.01f, 5}, false},
		{"within the tolerance", {5, 1, 5}, {5, 0.00005f, 5}, true},
		// A crossing behind the start counts where the face's box meets the segment's.
		{"floor just behind the start", {5, 0.00005f, 5}, {5, 1, 5}, true},
		{"floor further behind", {5, 1.5f, 5}, {5, 2.5f, 5}, false},
		{"in the open", {5, 3, 5}, {6, 4, 6}, false},
		{"through the portal", {15, 3.5f, 5.5f}, {17, 3.5f, 5.5f}, true},
	};
	for (const auto &c : cases)
		EXPECT_EQ(gsolid_segment_hits_face(s, nullptr, c.a, c.b), c.hits) << c.what;
	// Only the given room's faces with a room.
	EXPECT_TRUE(gsolid_segment_hits_face(s, r0, {5, 1, 5}, {5, -1, 5}));
	EXPECT_FALSE(gsolid_segment_hits_face(s, lv->rooms[1], {5, 1, 5}, {5, -1, 5}));
}

TEST(Rooms, AMovingPointKeepsItsRoomUntilItCrossesAFace)
{
	auto lv = make_test_level();
	GSolid *s = lv->solid();
	Room *r0 = lv->rooms[0], *r1 = lv->rooms[1];
	struct {
		const char *what;
		Room *hint;
		Vector3 prev, pos;
		Room *expect;
	} cases[] = {
		{"no hint: the search", nullptr, {}, {21, 3.5f, 5.5f}, r1},
		{"no hint in rock", nullptr, {}, {21, -4, 5.5f}, nullptr},
		{"a move inside", r0, {5, 4, 6}, {6, 4, 6}, r0},
		// No face crossed, so the (wrong) hint stays, outside its box as well.
		{"hint kept outside its box", r0, {21, 3.5f, 5.5f}, {22, 3.5f, 5.5f}, r0},
		{"equal positions", r0, {40, -9, 6}, {40, -9, 6}, r0},
		{"through the portal", r0, {15, 3.5f, 5.5f}, {17, 3.5f, 5.5f}, r1},
		{"through the floor into rock", r0, {5, 1, 5}, {5, -1, 5}, nullptr},
	};
	for (const auto &c : cases)
		EXPECT_EQ(gsolid_find_room(s, c.hint, c.prev, c.pos), c.expect) << c.what;
}

TEST(Rooms, LiquidSurfaceBuiltRebuiltAndSwitchedOff)
{
	auto lv = make_test_level();
	GSolid *s = lv->solid();
	Room *wet = lv->liquid;
	auto liquid_faces = [wet]() {
		int n = 0;
		for (GFace *f = wet->faces.head; f; f = f->room_next)
			n += (f->attributes.flags & FACE_LIQUID) != 0;
		return n;
	};
	ASSERT_TRUE(wet->has_liquid);
	EXPECT_EQ(liquid_faces(), 2);
	const float surface = wet->box_min.y + wet->liquid_depth;
	struct {
		float y;
		bool in;
	} heights[] = {{surface, true}, {surface - 1, true}, {surface + 0.001f, false}};
	for (auto h : heights) {
		const Vector3 p{40, h.y, 6};
		EXPECT_EQ(room_point_in_liquid(wet, &p), h.in) << h.y;
	}
	// The surface faces up with its ring c2, c4, c3, c1; the underside down.
	GFace *top = nullptr, *under = nullptr;
	for (GFace *f = wet->faces.head; f; f = f->room_next)
		if (f->attributes.flags & FACE_LIQUID)
			(f->plane.normal.y > 0 ? top : under) = f;
	ASSERT_TRUE(top && under);
	EXPECT_EQ(top->attributes.flags & (FACE_LIQUID | FACE_SEE_THROUGH | FACE_WARP_TEXTURE),
		  FACE_LIQUID | FACE_SEE_THROUGH);
	// (The room's box has grown by the surface's own box since.)
	const Vector3 &lo = wet->box_min, &hi = wet->box_max;
	auto near = [](const Vector3 &a, const Vector3 &b) { return vec_dist(a, b) < 0.001f; };
	// The join cuts the surface where the wall cells meet it, so its ring holds
	// the four corners among points along its edges.
	for (const Vector3 &corner : {Vector3{lo.x, surface, hi.z}, Vector3{hi.x, surface, hi.z},
				      Vector3{hi.x, surface, lo.z}, Vector3{lo.x, surface, lo.z}}) {
		bool found = false;
		GFaceVertex *fv = top->vertices;
		do {
			found = found || near(fv->vertex->pos, corner);
			fv = fv->next;
		} while (fv != top->vertices);
		EXPECT_TRUE(found) << corner.x << " " << corner.z;
	}
	// The liquid texture did not load: its size is 0 and the coordinates stay 0.
	for (GFaceVertex *fv = top->vertices; fv->next != top->vertices; fv = fv->next)
		EXPECT_TRUE(fv->u == 0.0f && fv->v == 0.0f);
	EXPECT_EQ(top->node, nullptr);

	// A new depth replaces the surface.
	const int faces = s->faces.count;
	wet->liquid_depth = 5.0f;
	room_make_liquid(wet, s);
	EXPECT_EQ(liquid_faces(), 2);
	EXPECT_EQ(s->faces.count, faces);
	for (GFace *f = wet->faces.head; f; f = f->room_next) {
		if (f->attributes.flags & FACE_LIQUID) {
			EXPECT_FLOAT_EQ(f->vertices->vertex->pos.y, wet->box_min.y + 5.0f);
		}
	}

	// Depth 0 switches it off.
	wet->liquid_depth = 0.0f;
	room_make_liquid(wet, s);
	EXPECT_FALSE(wet->has_liquid);
	EXPECT_EQ(liquid_faces(), 0);
	const Vector3 deep{40, -100, 6};
	EXPECT_FALSE(room_point_in_liquid(wet, &deep));
}

TEST(Rooms, LiquidTextureCoordinatesTurnWithTheHeading)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	sb.add_quad(room, 1, 0, 0, 8, 0, 4, {2, 1, 4}, -1);    // floor: x 0..4, z 0..8
	sb.add_quad(room, 1, 6, 0, 8, 0, 4, {2, 1, 4}, -1);    // ceiling
	const int bm = bm_create(7, 64, 128);
	ASSERT_GE(bm, 0);
	room->has_liquid = true;
	room->liquid_depth = 1.0f;
	room->liquid_texture = bm;
	room->liquid_warp_type = -1;
	struct {
		float angle;
		// u, v at the corner c4 (max x, max z), the second corner of the ring.
		float u, v;
	} cases[] = {
		{0.0f, 32.0f * 8 / 64, 32.0f * 4 / 128},
		{3.14159265f, -32.0f * 8 / 64, -32.0f * 4 / 128},
	};
	for (auto c : cases) {
		room->liquid_angle = c.angle;
		room_make_liquid(room, &sb.solid);
		GFace *top = nullptr;
		for (GFace *f = room->faces.head; f; f = f->room_next)
			if ((f->attributes.flags & FACE_LIQUID) && f->plane.normal.y > 0)
				top = f;
		ASSERT_NE(top, nullptr);
		EXPECT_EQ(top->attributes.texture, bm);
		// Found by position: c2 at (min x, max z); its next is c4 and its prev c1.
		// The join shifts u and v by whole numbers, so compare differences.
		GFaceVertex *c2 = top->vertices;
		for (GFaceVertex *fv = top->vertices->next; fv != top->vertices; fv = fv->next)
			if (fv->vertex->pos.x + (8 - fv->vertex->pos.z) < c2->vertex->pos.x + (8 - c2->vertex->pos.z))
				c2 = fv;
		const GFaceVertex *c4 = c2->next, *c1 = c2->prev;
		EXPECT_NEAR(c4->u - c1->u, c.u, 1e-3f) << c.angle;
		EXPECT_NEAR(c4->v - c1->v, c.v, 1e-3f) << c.angle;
		EXPECT_NEAR(c2->u - c1->u, c.u, 1e-3f) << c.angle;
	}
	// A person can open the surface (and the room around it).
	const std::string path = test_output_path("liquid_quad.obj");
	if (FILE *out = std::fopen(path.c_str(), "w")) {
		int index = 0;
		for (GFace *f = room->faces.head; f; f = f->room_next) {
			const GFaceVertex *fv = f->vertices;
			do {
				std::fprintf(out, "v %g %g %g\nvt %g %g\n", fv->vertex->pos.x, fv->vertex->pos.y,
					     fv->vertex->pos.z, fv->u, fv->v);
				fv = fv->next;
			} while (fv != f->vertices);
			std::fprintf(out, "%s\nf", (f->attributes.flags & FACE_LIQUID) ? "g liquid" : "g room");
			const int n = face_num_vertices(f);
			for (int k = 1; k <= n; k++)
				std::fprintf(out, " %d/%d", index + k, index + k);
			std::fprintf(out, "\n");
			index += n;
		}
		std::fclose(out);
	}
	room->has_liquid = false;
	room_make_liquid(room, &sb.solid);
	bm_release(bm);
}

} // namespace
