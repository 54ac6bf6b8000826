// The solid's records and pools: face rings, planes, areas, sides, vertex merging,
// boxes and spheres, copies, deletion and the pools' counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gpool.h"
#include "g_solid/room.h"
#include "ksdk/os/console.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_support.h"

namespace {

// A face of the solid through the given positions in ring order (new vertices).
GFace *ring_face(GSolid *s, std::initializer_list<Vector3> points)
{
	GFaceAttributes a;
	GFace *f = gsolid_add_face(s, &a);
	for (const Vector3 &p : points)
		face_add_vertex(f, gsolid_add_vertex(s, p), p.x, p.y, 0, 0);
	return f;
}

std::vector<GVertex *> ring(const GFace *f)
{
	std::vector<GVertex *> out;
	const GFaceVertex *fv = f->vertices;
	do {
		out.push_back(fv->vertex);
		EXPECT_EQ(fv->next->prev, fv);
		fv = fv->next;
	} while (fv != f->vertices);
	return out;
}

struct PoolCounts {
	int faces = face_pool().in_use(), corners = face_vertex_pool().in_use(), vertices = vertex_pool().in_use(),
	    nodes = bbox_pool().in_use();
	bool operator==(const PoolCounts &) const = default;
};

TEST(SolidPlane, NewellPlaneBoxAndDegenerateFaces)
{
	GSolid s;
	GFace *sq = ring_face(&s, {{0, 0, 5}, {2, 0, 5}, {2, 2, 5}, {0, 2, 5}});
	EXPECT_TRUE(face_calc_plane(sq, nullptr));
	EXPECT_EQ(sq->plane.normal, (Vector3{0, 0, 1}));
	EXPECT_FLOAT_EQ(sq->plane.d, -5.0f);
	EXPECT_FLOAT_EQ(sq->box_min.x, -0.0001f);
	EXPECT_FLOAT_EQ(sq->box_max.z, 5.0001f);

	// Three collinear corners: no normal, the plane is x through the first corner.
	GFace *line = ring_face(&s, {{3, 1, 1}, {4, 2, 2}, {5, 3, 3}});
	EXPECT_FALSE(face_calc_plane(line, nullptr));
	EXPECT_EQ(line->plane.normal, (Vector3{1, 0, 0}));
	EXPECT_FLOAT_EQ(line->plane.distance({3, 7, 7}), 0.0f);

	// Two corners, and a given plane perpendicular to the face.
	GFace *two = ring_face(&s, {{0, 0, 0}, {1, 0, 0}});
	EXPECT_FALSE(face_calc_plane(two, nullptr));
	Plane side(Vector3{1, 0, 0}, Vector3{0, 0, 0});
	GFace *sq2 = ring_face(&s, {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}});
	EXPECT_FALSE(face_calc_plane(sq2, &side));
	EXPECT_EQ(sq2->plane.normal, side.normal);
}

TEST(SolidPlane, SignedAreaAndPointSides)
{
	GSolid s;
	GFace *sq = ring_face(&s, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
	ASSERT_TRUE(face_calc_plane(sq, nullptr));
	EXPECT_FLOAT_EQ(face_area(sq), 4.0f);
	sq->plane.flip();
	EXPECT_FLOAT_EQ(face_area(sq), -4.0f);

	const Plane p(Vector3{0, 1, 0}, Vector3{0, 0, 0});
	struct {
		float y;
		int side;
	} cases[] = {{0.00005f, SIDE_ON}, {-0.00005f, SIDE_ON}, {0.0f, SIDE_ON},
		     {0.0002f, SIDE_FRONT}, {-0.0002f, SIDE_BACK}, {3.0f, SIDE_FRONT}};
	for (auto c : cases)
		EXPECT_EQ(face_point_side({7, c.y, -2}, p), c.side) << c.y;
}

TEST(SolidRing, CornersAppendBeforeTheHeadAndVerticesListFacesOnce)
{
	GSolid s;
	GFaceAttributes a;
	GFace *f = gsolid_add_face(&s, &a);
	GVertex *v[3] = {gsolid_add_vertex(&s, {0, 0, 0}), gsolid_add_vertex(&s, {1, 0, 0}),
			 gsolid_add_vertex(&s, {0, 1, 0})};
	GFaceVertex *first = face_add_vertex(f, v[0], 0, 0, 0, 0);
	EXPECT_EQ(f->vertices, first);
	EXPECT_EQ(first->next, first);
	EXPECT_EQ(first->prev, first);
	GFaceVertex *second = face_add_vertex(f, v[1], 0, 0, 0, 0);
	EXPECT_EQ(first->next, second);
	EXPECT_EQ(second->next, first);
	EXPECT_EQ(first->prev, second);
	face_add_vertex(f, v[2], 0, 0, 0, 0);
	face_add_vertex(f, v[0], 0, 0, 0, 0);
	EXPECT_EQ(ring(f), (std::vector<GVertex *>{v[0], v[1], v[2], v[0]}));
	EXPECT_EQ(v[0]->faces.count, 1);
	EXPECT_TRUE(face_has_vertex(f, v[2]));

	// A transfer moves the corner (and the head with it) to the other face.
	GFace *g = gsolid_add_face(&s, &a);
	face_transfer_vertex(g, f, first);
	EXPECT_EQ(f->vertices, second);
	EXPECT_EQ(ring(f), (std::vector<GVertex *>{v[1], v[2], v[0]}));
	EXPECT_EQ(ring(g), (std::vector<GVertex *>{v[0]}));
	// The vertex lists the face that took the corner instead of the one that gave it.
	EXPECT_GE(v[0]->faces.find(g), 0);
	EXPECT_LT(v[0]->faces.find(f), 0);
	EXPECT_EQ(v[1]->faces.find(f), 0);
	GFace *h = gsolid_add_face(&s, &a);
	face_transfer_vertex(h, g, g->vertices);
	EXPECT_EQ(g->vertices, nullptr);
	EXPECT_EQ(face_num_vertices(g), 0);
	EXPECT_LT(v[0]->faces.find(g), 0);
}

TEST(SolidVertices, MergeWithinTheToleranceOnEveryAxisAndTheDistance)
{
	struct {
		Vector3 offset;
		bool found;
	} cases[] = {
		{{0, 0, 0}, true},
		{{0.00005f, 0.00005f, 0.00005f}, true},   // squared 7.5e-9
		{{0.00008f, 0.00008f, 0}, false},         // each axis within, squared above
		{{0.00011f, 0, 0}, false},                // one axis beyond
		{{0, -0.00009f, 0}, true},
	};
	for (auto c : cases) {
		GSolid s;
		GVertex *base = gsolid_add_vertex(&s, {10, 20, 30});
		bool found = !c.found;
		GVertex *v = gsolid_find_or_add_vertex(&s, Vector3{10, 20, 30} + c.offset, &found);
		EXPECT_EQ(found, c.found) << c.offset.x << " " << c.offset.y;
		EXPECT_EQ(v == base, c.found);
	}
}

TEST(SolidBox, BoxAndSphereOfTheVertices)
{
	GSolid s;
	s.box_min = {1, 2, 3};
	s.box_max = {4, 5, 6};
	gsolid_calc_bbox(&s);
	EXPECT_EQ(s.box_min, (Vector3{1, 2, 3}));
	EXPECT_EQ(s.box_max, (Vector3{4, 5, 6}));
	gsolid_calc_bsphere(&s);
	EXPECT_EQ(s.bsphere_radius, 0.0f);

	// The widest pair is along y; a point outside it grows the sphere to hold it.
	for (Vector3 p : {Vector3{0, -4, 0}, Vector3{0, 4, 0}, Vector3{1, 0, 0}, Vector3{-1, 0, 0},
			  Vector3{0, 0, 3}, Vector3{3, 3, 3}})
		gsolid_add_vertex(&s, p);
	gsolid_calc_bbox(&s);
	EXPECT_FLOAT_EQ(s.box_min.y, -4.0001f);
	EXPECT_FLOAT_EQ(s.box_max.x, 3.0001f);
	EXPECT_GT(s.bsphere_radius, 4.0f);
	for (int i = 0; i < s.vertices.count; i++)
		EXPECT_LE(vec_dist(static_cast<GVertex *>(s.vertices.data[i])->pos, s.bsphere_centre),
			  s.bsphere_radius * 1.0001f);
	// A cube's sphere starts from its x extremes (the first found on ties) and
	// then takes in the far corners.
	GSolid cube;
	for (int i = 0; i < 8; i++)
		gsolid_add_vertex(&cube, {float(i & 1) * 2, float((i >> 1) & 1) * 2, float((i >> 2) & 1) * 2});
	gsolid_calc_bsphere(&cube);
	EXPECT_GE(cube.bsphere_radius, 1.7320f);
	for (int i = 0; i < cube.vertices.count; i++)
		EXPECT_LE(vec_dist(static_cast<GVertex *>(cube.vertices.data[i])->pos, cube.bsphere_centre),
			  cube.bsphere_radius * 1.0001f);
}

TEST(SolidFaces, DeleteLeavesEveryListAndGivesEntriesBack)
{
	const PoolCounts before;
	{
		SolidBuilder sb;
		Room *room = sb.add_room();
		GFace *a = sb.add_quad(room, 1, 0, 0, 1, 0, 1, {0.5f, 1, 0.5f}, -1);
		GFace *b = sb.add_quad(room, 1, 0, 1, 2, 0, 1, {1.5f, 1, 0.5f}, -1);
		GFace *c = sb.add_quad(room, 1, 0, 2, 3, 0, 1, {2.5f, 1, 0.5f}, -1);
		GBBoxNode *node = bbox_node_new();
		room->face_tree = node;
		for (GFace *f : {a, b, c})
			SolidBuilder::node_add_face(node, f);
		GVertex *shared = sb.vertex({1, 0, 1});
		ASSERT_EQ(shared->faces.count, 2);
		sb.solid.selected_faces.add(b);
		sb.solid.selected_vertices.add(shared);

		gsolid_delete_face(&sb.solid, b, false);
		EXPECT_EQ(sb.solid.faces.count, 2);
		EXPECT_EQ(room->faces.count, 2);
		EXPECT_EQ(room->faces.head->room_next, c);
		EXPECT_EQ(node->faces.count, 2);
		EXPECT_EQ(node->faces.head->node_next, c);
		EXPECT_EQ(shared->faces.count, 1);
		EXPECT_EQ(sb.solid.selected_faces.count, 0);
		EXPECT_EQ(sb.solid.selected_vertices.count, 0);
		// The tail of each list still takes appends.
		GFace *d = sb.add_quad(room, 1, 0, 3, 4, 0, 1, {3.5f, 1, 0.5f}, -1);
		EXPECT_EQ(c->room_next, d);
		EXPECT_EQ(c->solid_next, d);

		// A face copied out keeps its corners' values, shares copied vertices and
		// has no lightmap surface.
		GSolid other;
		a->attributes.lightmap_surface = 3;
		GFace *ca = face_copy_to_solid(a, &other);
		GFace *cc = face_copy_to_solid(c, &other);
		ASSERT_TRUE(ca && cc);
		EXPECT_EQ(ca->attributes.lightmap_surface, -1);
		EXPECT_EQ(other.vertices.count, 8);
		EXPECT_EQ(ca->plane.normal, a->plane.normal);
		// A degenerate face is not copied.
		GFace *flat = ring_face(&sb.solid, {{0, 5, 0}, {1, 5, 0}, {2, 5, 0}});
		const int other_faces = other.faces.count;
		EXPECT_EQ(face_copy_to_solid(flat, &other), nullptr);
		EXPECT_EQ(other.faces.count, other_faces);
	}
	EXPECT_EQ(PoolCounts(), before);
}

TEST(SolidFaces, ClosestPointOnTheFace)
{
	SolidBuilder sb;
	GFace *f = sb.add_quad(nullptr, 1, 0, 0, 2, 0, 2, {1, 1, 1}, -1);
	struct {
		Vector3 p, expect;
	} cases[] = {
		{{1, 3, 1}, {1, 0, 1}},     // above the face: straight down
		{{5, 1, 1}, {2, 0, 1}},     // beside an edge
		{{-3, -2, -3}, {0, 0, 0}},  // beyond a corner
	};
	for (auto c : cases) {
		Vector3 out;
		face_closest_point(f, c.p, &out);
		EXPECT_NEAR(vec_dist(out, c.expect), 0.0f, 1e-5f) << c.p.x;
	}
}

// Pins a changed behaviour: between levels the free entries go back in
// address order, so that a level read after many carves lies in one run of
// the block as the first level did.
TEST(SolidPools, OrderingPutsTheFreeEntriesBackInAddressOrder)
{
	alignas(void *) static unsigned char block[8 * 16];
	SolidPool pool("test", block, 16, 8);
	std::vector<void *> taken;
	for (int i = 0; i < 6; i++)
		taken.push_back(pool.alloc());
	// Freed scattered, entry 1 stays in use.
	for (int i : {4, 0, 5, 2, 3})
		pool.free(taken[size_t(i)]);
	EXPECT_EQ(pool.alloc(), taken[3]) << "last in, first out before ordering";
	pool.free(taken[3]);
	pool.order_free();
	EXPECT_EQ(pool.in_use(), 1);
	EXPECT_EQ(pool.num_free(), 7);
	std::vector<void *> again;
	for (int i = 0; i < 7; i++)
		again.push_back(pool.alloc());
	EXPECT_EQ(pool.alloc(), nullptr);
	const std::vector<void *> in_order = {block, block + 32, block + 48, block + 64, block + 80, block + 96,
					      block + 112};
	EXPECT_EQ(again, in_order);
}

TEST(SolidPools, AFullPoolRefusesAndCountsItsEntries)
{
	std::vector<GFace *> faces;
	GFaceAttributes a;
	while (face_pool_num_free() > 0)
		faces.push_back(face_new(&a));
	EXPECT_EQ(face_pool().in_use(), GSOLID_MAX_FACES);
	EXPECT_EQ(FacePool::alloc(), nullptr);
	EXPECT_EQ(face_pool_num_free(), 0);
	EXPECT_EQ(face_pool_peak_reset(), GSOLID_MAX_FACES);

	// Where a caller needs a face it cannot have, the program ends naming the pool.
	EXPECT_EXIT_CODE(face_new(&a), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(), "\"g_face\""), nullptr);

	face_delete(faces.back());
	faces.pop_back();
	EXPECT_EQ(face_pool_num_free(), 1);
	EXPECT_EQ(face_pool_peak_reset(), GSOLID_MAX_FACES);
	faces.push_back(face_new(&a));
	EXPECT_EQ(face_pool_num_free(), 0);
	for (GFace *f : faces)
		face_delete(f);
	EXPECT_EQ(face_pool_num_free(), GSOLID_MAX_FACES - face_pool().in_use());
	EXPECT_EQ(face_pool_peak_reset(), GSOLID_MAX_FACES);
	EXPECT_EQ(face_pool_peak_reset(), face_pool().in_use());

	// Free entries are handed out last in, first out.
	GFaceVertex *x = face_vertex_alloc(), *y = face_vertex_alloc();
	face_vertex_free(x);
	face_vertex_free(y);
	EXPECT_EQ(face_vertex_alloc(), y);
	EXPECT_EQ(face_vertex_alloc(), x);
	face_vertex_free(x);
	face_vertex_free(y);
	for (auto q : {&face_vertex_pool_num_free, &vertex_pool_num_free, &bbox_pool_num_free})
		EXPECT_GT(q(), 0);
}

TEST(SolidLifetime, DestructorFreesRoomsTreesVerticesAndOwnedRecords)
{
	const PoolCounts before;
	{
		SolidBuilder sb;
		Room *a = sb.add_room(), *b = sb.add_room(true);
		sb.add_quad(a, 0, 0, 0, 1, 0, 1, {1, 0.5f, 0.5f}, -1);
		sb.add_quad(b, 0, 3, 0, 1, 0, 1, {4, 0.5f, 0.5f}, -1);
		a->face_tree = bbox_node_new();
		a->face_tree->upper = bbox_node_new();
		a->face_tree->lower = bbox_node_new();
		sb.add_portal(a, b);
		sb.add_lightmap(-1);
		sb.add_scroll(1, 0, {});
		GSolid *sub = new GSolid;
		ring_face(sub, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
		sb.solid.sub_solids.add(sub);
		sb.solid.nav_nodes.add(new NavNode);
		EXPECT_EQ(sb.solid.normal_rooms.count, 1);
		EXPECT_EQ(sb.solid.detail_rooms.count, 1);
		EXPECT_EQ(b->index, 1);
		EXPECT_EQ(b->uid, a->uid - 1);
	}
	EXPECT_EQ(PoolCounts(), before);
}

} // namespace

namespace {

TEST(SolidAccessors, PortalNumbersListsDetailAndDeletion)
{
	struct {
		int16_t portal;
		bool is_portal;
		int index;
	} rows[] = {{0, false, -1}, {1, true, -1}, {2, true, 0}, {7, true, 5}, {-3, false, -1}};
	for (const auto &r : rows) {
		GFaceAttributes a;
		a.portal = r.portal;
		EXPECT_EQ(face_is_portal(&a), r.is_portal) << r.portal;
		EXPECT_EQ(face_portal_index(&a), r.index) << r.portal;
	}

	// The same two faces in a room's list and a node's list, in other orders.
	SolidBuilder sb;
	Room *room = sb.add_room();
	GFace *f1 = sb.add_quad(room, 1, 0, 0, 1, 0, 1, {0.5f, 1, 0.5f}, 0);
	GFace *f2 = sb.add_quad(room, 1, 2, 0, 1, 0, 1, {0.5f, 1, 0.5f}, 0);
	GBBoxNode *node = sb.add_node({0, 0, 0}, {1, 2, 1});
	SolidBuilder::node_add_face(node, f2);
	SolidBuilder::node_add_face(node, f1);
	EXPECT_EQ(face_list_next(&room->faces, f1), f2);
	EXPECT_EQ(face_list_next(&room->faces, f2), nullptr);
	EXPECT_EQ(face_list_next(&node->faces, f2), f1);
	EXPECT_EQ(face_list_next(&node->faces, f1), nullptr);
	EXPECT_FALSE(room_is_detail(room));
	EXPECT_TRUE(room_is_detail(sb.add_room(true)));

	PtrArray a;
	a.add(&a);
	a.init(0);
	EXPECT_EQ(a.count, 0);
	EXPECT_EQ(a.capacity, 0);
	EXPECT_EQ(a.data, nullptr) << "capacity 0 allocates nothing";
	a.init(5);
	EXPECT_EQ(a.capacity, 5);

	// Without bit 0 the record stays, empty; with it the record goes as well.
	GSolid kept;
	gsolid_add_vertex(&kept, {1, 2, 3});
	gsolid_delete(&kept, 0);
	EXPECT_EQ(kept.vertices.count, 0);
	GSolid *made = new GSolid();
	gsolid_add_vertex(made, {1, 2, 3});
	gsolid_delete(made, 1);
}

} // namespace
