// Operations on single faces: classification against a plane, chord splits,
// splits in two, reversal, coordinates at a point, point-in-face, edge splits,
// merges, uv normalisation and the decal list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/face.h"
#include "g_solid/room.h"
#include "tests/support/solid_builder.h"

namespace {

// Runs single-face operations on small hand-built solids and compares the resulting rings, planes,
// flags and list counts with values worked out by hand. Most faces come from flat_face, whose
// texture and lightmap coordinates are linear in x and y, so a coordinate interpolated at a new
// corner can be predicted from its position alone. Rings are read back starting at the face's
// first vertex, so a comparison fixes the starting corner as well as the order. Corners are shared
// through the builder: asking it for a position gives the vertex that the faces there use, which
// lets a test check the vertex's own face list too.
std::vector<Vector3> positions(const GFace *f)
{
	std::vector<Vector3> out;
	const GFaceVertex *fv = f->vertices;
	// The ring is circular, so the end test comes after the first step. A face whose ring has been
	// taken away, as a chord split leaves it, must not be passed here.
	do {
		out.push_back(fv->vertex->pos);
		fv = fv->next;
	} while (fv != f->vertices);
	return out;
}

// A face in the plane z = 0 facing +z, through the points in ring order, with
// u, v = x, y and lightmap u, v = x / 10, y / 10.
GFace *flat_face(SolidBuilder &sb, Room *room, const std::vector<Vector2> &pts, uint32_t flags = 0x100)
{
	std::vector<BuildCorner> c;
	for (const Vector2 &p : pts)
		c.push_back({{p.x, p.y, 0}, p.x, p.y, p.x / 10, p.y / 10});
	return sb.add_face(room, c, {0, 0, 1}, -1, -1, flags);
}

TEST(FaceClassify, ResultsAndRecordedPoints)
{
	SolidBuilder sb;
	GFace *sq = flat_face(sb, nullptr, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
	const Vector3 origin{0, 0, 0}, dir{1, 0, 0};
	// The square spans 0 to 2 in x and y. points counts corners on the plane plus edges cut
	// between corners, and crossings only the latter: x = 0.5 cuts the bottom and top edges (2 and
	// 2), while the diagonal x = y goes through two corners (2 and 0).
	struct {
		const char *what;
		Plane plane;
		int result, points, crossings;
	} cases[] = {
		{"all on the plane", Plane({0, 0, 1}, {0, 0, 0}), CLASSIFY_ALL_ON, 4, 0},
		{"all in front", Plane({1, 0, 0}, {-1, 0, 0}), CLASSIFY_ONE_SIDE, 0, 0},
		{"all behind", Plane({0, 1, 0}, {0, 5, 0}), CLASSIFY_ONE_SIDE, 0, 0},
		{"touching at an edge", Plane({1, 0, 0}, {2, 0, 0}), CLASSIFY_TOUCHING, 2, 0},
		{"touching at a corner", Plane(Vector3{1, 1, 0}.normalized(), {2, 2, 0}), CLASSIFY_TOUCHING, 1, 0},
		{"straddling across edges", Plane({1, 0, 0}, {0.5f, 0, 0}), CLASSIFY_STRADDLING, 2, 2},
		{"straddling through corners", Plane(Vector3{1, -1, 0}.normalized(), {0, 0, 0}), CLASSIFY_STRADDLING, 2, 0},
	};
	for (const auto &c : cases) {
		CrossTable table;
		int lo, hi;
		EXPECT_EQ(face_classify_plane(sq, c.plane, origin, dir, &table, &lo, &hi), c.result) << c.what;
		EXPECT_EQ(table.count, c.points) << c.what;
		int crossings = 0;
		for (int i = 0; i < table.count; i++) {
			const CrossPoint &p = table.points[i];
			// A second vertex marks a point between the two ends of an edge; without one the point
			// is a corner and must carry that corner's exact position.
			crossings += p.vertex2 != nullptr;
			EXPECT_LE(std::fabs(c.plane.distance(p.pos)), GSOLID_EPSILON) << c.what;
			// t is measured from origin along dir. With the origin at zero and dir = +x it equals
			// the point's x.
			EXPECT_FLOAT_EQ(p.t, p.pos.x) << c.what;
			if (!p.vertex2) {
				EXPECT_EQ(p.pos, p.vertex->pos) << c.what;
			}
		}
		EXPECT_EQ(crossings, c.crossings) << c.what;
		if (table.count) {
			// Ties keep the first point found for both ends.
			for (int i = 0; i < table.count; i++) {
				// lo and hi index the points with the smallest and largest t. When the whole
				// square lies on the plane the four t values are 0, 2, 2, 0, so equal values at
				// either end are normal.
				EXPECT_GE(table.points[i].t, table.points[lo].t);
				EXPECT_LE(table.points[i].t, table.points[hi].t);
			}
		} else {
			EXPECT_EQ(lo, -1);
			EXPECT_EQ(hi, -1);
		}
	}
}

TEST(FaceClassify, NearlyParallelEdgesAreRefinedAndAFullTableCountsWhatItDrops)
{
	// Far from the origin a nearly parallel edge's linear estimate misses the
	// tilted plane by more than the tolerance; bisection finds the crossing.
	SolidBuilder sb;
	// The two directions are unit length and perpendicular: 0.6 * 0.8 - 0.8 * 0.6 = 0. Moving by
	// along therefore keeps the distance to a plane with normal n.
	const Vector3 n{0.6f, 0.8f, 0.0f}, along{0.8f, -0.6f, 0.0f};
	int refined = 0, found = 0;
	for (int i = 0; i < 200; i++) {
		const Vector3 base{3000.0f + float(i) * 1.37f, 1000.0f, float(i % 5)};
		// The edge starts h in front of the plane and ends h behind it, 2000 units further on; h
		// runs from 0.0003 to 0.0059.
		const float h = 0.0003f + 0.0007f * float(i % 9);
		const Vector3 v = base + n * h, w = base + along * 2000.0f - n * h;
		const Plane plane(n, base + along * 1000.0f);
		// An end within the tolerance counts as a corner on the plane, so such an edge gives no
		// crossing to look at.
		if (face_point_side(v, plane) == SIDE_ON || face_point_side(w, plane) == SIDE_ON)
			continue;
		GFace *f = sb.add_face(nullptr, {{v}, {w}, {v + Vector3{0, 0, 5}}}, {0, 0, 0}, -1);
		GVertex *vv = sb.vertex(v), *ww = sb.vertex(w);
		CrossTable table;
		int lo, hi;
		face_classify_plane(f, plane, v, along, &table, &lo, &hi);
		const Vector3 e = w - v;
		// This is the plain linear estimate: the distance at v is h and e.dot(n) is -2h, so s0 is
		// -0.5 and the point is the middle of the edge. At coordinates in the thousands, float
		// rounding can push it off the plane.
		const float s0 = plane.distance(v) / e.dot(plane.normal);
		refined += std::fabs(plane.distance(v - e * s0)) > GSOLID_EPSILON;
		for (int k = 0; k < table.count; k++) {
			const CrossPoint &c = table.points[k];
			// The ring's direction decides which end is recorded first, so both orders are
			// accepted. Points from the triangle's other edges are passed over.
			if (!((c.vertex == vv && c.vertex2 == ww) || (c.vertex == ww && c.vertex2 == vv)))
				continue;
			found++;
			EXPECT_LE(std::fabs(plane.distance(c.pos)), GSOLID_EPSILON);
			// t counts from v along a unit vector and the edge is 2000 long, so a crossing inside
			// the edge lies between 0 and 2000, with 0.01 allowed for rounding.
			EXPECT_GE(c.t, -0.01f);
			EXPECT_LE(c.t, 2000.01f);
		}
	}
	// Both counters must have moved, or the checks inside the loop would have passed without
	// testing anything.
	EXPECT_GT(refined, 0);
	EXPECT_GT(found, 0);

	GFace *sq = flat_face(sb, nullptr, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
	CrossTable table;
	// Classification appends to what the table already holds. With one slot left, the first of the
	// two crossings is stored and the second only raises dropped, yet the result is still
	// straddling.
	table.count = CROSS_TABLE_SIZE - 1;
	int lo, hi;
	EXPECT_EQ(face_classify_plane(sq, Plane({1, 0, 0}, {1, 0, 0}), {}, {1, 0, 0}, &table, &lo, &hi),
		  CLASSIFY_STRADDLING);
	EXPECT_EQ(table.count, CROSS_TABLE_SIZE);
	EXPECT_EQ(table.dropped, 1);
	// Both ends name the one point this call managed to store.
	EXPECT_EQ(lo, CROSS_TABLE_SIZE - 1);
	EXPECT_EQ(hi, CROSS_TABLE_SIZE - 1);
}

TEST(FaceSplit, ChordThroughAPointSplitsIntoTwoPiecesWithInterpolatedCoordinates)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	GFace *sq = flat_face(sb, room, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
	GBBoxNode *node = sb.add_node({0, 0, 0}, {2, 2, 0});
	SolidBuilder::node_add_face(node, sq);
	GVertex *a = sb.vertex({0, 0, 0}), *b = sb.vertex({2, 2, 0}), *mid = sb.vertex({1, 1, 0});
	CrossPoint d[3] = {{a, nullptr, a->pos, 0.0f}, {mid, nullptr, mid->pos, 0.5f}, {b, nullptr, b->pos, 1.0f}};

	GFace *q, *r;
	// Neighbours in the ring give no chord.
	CrossPoint side[2] = {{a, nullptr, a->pos, 0}, {sb.vertex({2, 0, 0}), nullptr, {2, 0, 0}, 1}};
	// A refused split must create nothing and leave the ring as it was, so the same square can be
	// split properly below.
	const int faces = sb.solid.faces.count;
	EXPECT_FALSE(face_split_chord(sq, &sb.solid, side, 0, 1, &q, &r));
	EXPECT_EQ(sb.solid.faces.count, faces);
	EXPECT_EQ(face_num_vertices(sq), 4);

	ASSERT_TRUE(face_split_chord(sq, &sb.solid, d, 0, 2, &q, &r));
	ASSERT_TRUE(q && r);
	// q follows the old ring from the first chord end to the second and then returns through the
	// inner point. r takes the rest of the ring and returns through the same point the other way,
	// so both keep the original winding.
	EXPECT_EQ(positions(q), (std::vector<Vector3>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}}));
	EXPECT_EQ(positions(r), (std::vector<Vector3>{{2, 2, 0}, {0, 2, 0}, {0, 0, 0}, {1, 1, 0}}));
	// The original gives up its ring but stays in the solid, room and node until it is deleted;
	// that is why the room and node count 3 faces below.
	EXPECT_EQ(sq->vertices, nullptr);
	for (GFace *piece : {q, r}) {
		EXPECT_EQ(piece->room, room);
		EXPECT_EQ(piece->node, node);
		EXPECT_EQ(piece->plane.normal, sq->plane.normal);
		EXPECT_FLOAT_EQ(face_area(piece), 2.0f);
		const GFaceVertex *fm = face_find_vertex(piece, mid);
		// The corner at mid is half way between u = 0 at a and u = 2 at b. Likewise its lightmap v
		// is half way between 0 and 0.2.
		EXPECT_FLOAT_EQ(fm->u, 1.0f);
		EXPECT_FLOAT_EQ(fm->lightmap_v, 0.1f);
		// The box of a flat face is widened by 0.0001, so it has some thickness even along the
		// normal.
		EXPECT_FLOAT_EQ(piece->box_min.z, -0.0001f);
	}
	EXPECT_EQ(room->faces.count, 3);
	EXPECT_EQ(node->faces.count, 3);
	EXPECT_EQ(mid->faces.count, 2);
	// Corners no longer list the face that lost its ring.
	EXPECT_LT(a->faces.find(sq), 0);
	gsolid_delete_face(&sb.solid, sq, true);
	EXPECT_EQ(room->faces.count, 2);
}

TEST(FaceSplit, SplitInTwoCutsFromTheMiddleOfTheLongestCollinearRun)
{
	SolidBuilder sb;
	// Corners 0..7 on the line y = 0 (1..6 collinear), 12 more on an arc above.
	std::vector<Vector2> pts;
	for (int i = 0; i < 8; i++)
		pts.push_back({-3.5f + float(i), 0});
	// The arc runs from 10 to 170 degrees at radius 4. It starts near (3.94, 0.69), outside the
	// last corner of the line at x = 3.5, so the outline stays convex.
	for (int m = 0; m < 12; m++) {
		const float a = (10.0f + float(m) * 160.0f / 11.0f) * 3.14159265f / 180.0f;
		pts.push_back({4 * std::cos(a), 4 * std::sin(a)});
	}
	GFace *f = flat_face(sb, nullptr, pts);
	ASSERT_EQ(face_num_vertices(f), 20);
	const float area = face_area(f);
	GFace *q, *r;
	ASSERT_TRUE(face_split_in_two(&sb.solid, f, &q, &r));
	ASSERT_TRUE(q && r);
	// From corner 1 + 6 / 2 = 4 to corner 6 + 14 / 2 + 1 = 14.
	EXPECT_EQ(positions(q).front(), (Vector3{pts[4].x, pts[4].y, 0}));
	EXPECT_EQ(positions(r).front(), (Vector3{pts[14].x, pts[14].y, 0}));
	// Corners 4 to 14 make 11, and 14 to 19 followed by 0 to 4 make 11 as well. The sum is 22
	// rather than 20 because both chord ends belong to both halves.
	EXPECT_EQ(face_num_vertices(q), 11);
	EXPECT_EQ(face_num_vertices(r), 11);
	EXPECT_NEAR(face_area(q) + face_area(r), area, 1e-3f);

	// Without a run the chord goes from corner 0 to corner n / 2.
	GFace *hex = flat_face(sb, nullptr, {{2, 0}, {1, 1.7f}, {-1, 1.7f}, {-2, 0}, {-1, -1.7f}, {1, -1.7f}});
	// Six corners put the far end at corner 3, which is (-2, 0).
	ASSERT_TRUE(face_split_in_two(&sb.solid, hex, &q, &r));
	EXPECT_EQ(positions(q).front(), (Vector3{2, 0, 0}));
	EXPECT_EQ(positions(r).front(), (Vector3{-2, 0, 0}));
}

TEST(FaceReverse, RingReversedInPlaceForAnyCornerCount)
{
	SolidBuilder sb;
	std::vector<Vector2> pts;
	for (int i = 0; i < 200; i++) {
		const float a = float(i) * 6.2831853f / 200.0f;
		pts.push_back({10 * std::cos(a), 10 * std::sin(a)});
	}
	GFace *f = flat_face(sb, nullptr, pts);
	const std::vector<Vector3> before = positions(f);
	const Plane plane = f->plane;
	face_reverse(f);
	// The whole sequence is reversed, so the former last corner becomes the first; the face does
	// not keep its starting corner.
	std::vector<Vector3> expect(before.rbegin(), before.rend());
	EXPECT_EQ(positions(f), expect);
	// Normal and d change sign together, which describes the same plane seen from the other side.
	EXPECT_EQ(f->plane.normal, plane.normal * -1.0f);
	EXPECT_EQ(f->plane.d, -plane.d);
	EXPECT_GT(face_area(f), 0.0f);

	GFace *sq = flat_face(sb, nullptr, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
	GFace *copy = face_reversed_copy(sq, &sb.solid);
	EXPECT_EQ(positions(copy), (std::vector<Vector3>{{0, 2, 0}, {2, 2, 0}, {2, 0, 0}, {0, 0, 0}}));
	EXPECT_EQ(copy->plane.normal, (Vector3{0, 0, -1}));
	// The copy belongs to no room and is not linked into the solid's list, so the test has to
	// delete it itself with face_delete.
	EXPECT_EQ(copy->room, nullptr);
	EXPECT_EQ(copy->solid_next, nullptr);
	// The corner at the origin is shared: the square is entry 0 in its face list and the copy
	// entry 1.
	EXPECT_EQ(sb.vertex({0, 0, 0})->faces.find(copy), 1);
	EXPECT_FLOAT_EQ(face_find_vertex(copy, sb.vertex({2, 2, 0}))->u, 2.0f);
	face_delete(copy);
}

TEST(FacePoints, CoordinatesAtAPointAndTheHalfOpenInsideTest)
{
	SolidBuilder sb;
	GFace *sq = flat_face(sb, nullptr, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
	// The bottom edge y = 0 counts as inside and the top edge y = 2 does not, so two faces that
	// share an edge do not both claim a point on it. Coordinates are given on both edges. The
	// point 5 above the face is treated like the one straight below it.
	struct {
		Vector3 p;
		bool inside, has_uv;
	} cases[] = {
		{{0.5f, 1.5f, 0}, true, true},  {{1, 1, 0}, true, true},    {{1.9f, 0.1f, 0}, true, true},
		{{1, 0, 0}, true, true},        {{1, 2, 0}, false, true},   {{3, 1, 0}, false, false},
		{{-0.5f, 1, 0}, false, false},  {{1, 1, 5}, true, true},
	};
	for (auto c : cases) {
		EXPECT_EQ(face_point_inside(sq, c.p), c.inside) << c.p.x << "," << c.p.y;
		float u = -1, v = -1, lu = -1, lv = -1;
		EXPECT_EQ(face_uv_at_point(sq, c.p, &u, &v), c.has_uv) << c.p.x << "," << c.p.y;
		EXPECT_EQ(face_lightmap_uv_at_point(sq, c.p, &lu, &lv), c.has_uv);
		if (c.has_uv) {
			EXPECT_NEAR(u, c.p.x, 1e-5f);
			EXPECT_NEAR(v, c.p.y, 1e-5f);
			EXPECT_NEAR(lu, c.p.x / 10, 1e-6f);
			EXPECT_NEAR(lv, c.p.y / 10, 1e-6f);
		}
	}
}

TEST(FaceEdges, SplitEdgePutsTheVertexIntoEveryFaceOfTheEdge)
{
	SolidBuilder sb;
	// Four faces on the edge (0,0,0)-(4,0,0): two floors, two walls.
	GFace *f1 = flat_face(sb, nullptr, {{0, 0}, {4, 0}, {4, 2}});
	GFace *f2 = flat_face(sb, nullptr, {{4, 0}, {0, 0}, {0, -2}});
	// On the walls u runs from 0 to 8 over the edge, twice as fast as on the floors, so at x = 1
	// the new corner must get u = 2 there and u = 1 on the floors.
	GFace *w1 = sb.add_face(nullptr, {{{0, 0, 0}, 0, 0}, {{4, 0, 0}, 8, 0}, {{4, 0, 3}, 8, 3}}, {0, 1, 0}, -1);
	GFace *w2 = sb.add_face(nullptr, {{{0, 0, 0}, 0, 0}, {{4, 0, 0}, 8, 0}, {{0, 0, -3}, 0, 3}}, {0, -1, 0}, -1);
	w2->attributes.flags |= FACE_CARVE_SIDE;
	f1->attributes.flags |= FACE_COVERING_DECALS;
	GVertex *e0 = sb.vertex({0, 0, 0}), *e1 = sb.vertex({4, 0, 0});
	GVertex *x = gsolid_add_vertex(&sb.solid, {1, 0, 0});

	// Of the four faces on the edge, w2, the only one flagged FACE_CARVE_SIDE, is passed over.
	gsolid_split_edge_except(&sb.solid, e0, e1, x, 1);
	EXPECT_EQ(x->faces.count, 3);
	EXPECT_FALSE(face_has_vertex(w2, x));
	// The three faces that already have x are left alone, so only w2 gains a corner and the count
	// goes from 3 to 4.
	gsolid_split_edge(&sb.solid, e0, e1, x);
	EXPECT_EQ(x->faces.count, 4);
	for (GFace *f : {f1, f2, w1, w2}) {
		EXPECT_EQ(face_num_vertices(f), 4);
		const GFaceVertex *fx = face_find_vertex(f, x);
		// It sits between the edge's ends, with u a quarter of the way from e0.
		EXPECT_TRUE((fx->prev->vertex == e0 && fx->next->vertex == e1) ||
			    (fx->prev->vertex == e1 && fx->next->vertex == e0));
		EXPECT_FLOAT_EQ(fx->u, f == w1 || f == w2 ? 2.0f : 1.0f);
	}
	// Face-covering decals hold coordinates for each corner, which no longer match once a corner
	// is added. f2 has no such decals and is not marked.
	EXPECT_TRUE(f1->attributes.flags & FACE_DECALS_STALE);
	EXPECT_FALSE(f2->attributes.flags & FACE_DECALS_STALE);

	// A detail face takes no vertex from an edge of normal faces, nor the reverse.
	GFace *d = flat_face(sb, nullptr, {{0, 10}, {4, 10}, {4, 12}}, 0x100 | FACE_DETAIL);
	GVertex *y = gsolid_add_vertex(&sb.solid, {2, 0, 0});
	face_insert_edge_vertex(&sb.solid, d, e0, e1, y);
	EXPECT_EQ(face_num_vertices(d), 3);
	GVertex *d0 = sb.vertex({0, 10, 0}), *d1 = sb.vertex({4, 10, 0});
	GVertex *z = gsolid_add_vertex(&sb.solid, {2, 10, 0});
	face_insert_edge_vertex(&sb.solid, d, d0, d1, z);
	EXPECT_EQ(face_num_vertices(d), 4);
	EXPECT_FLOAT_EQ(face_find_vertex(d, z)->u, 2.0f);
	// A face that has the vertex already is left alone.
	face_insert_edge_vertex(&sb.solid, d, d0, z, z);
	EXPECT_EQ(face_num_vertices(d), 4);
}

TEST(FaceMerge, MergesOrSaysWhyNot)
{
	// In "no edge" both (0,0) and (4,0) are shared, but b has another corner between them on
	// either way round. In "concave" the outline would bend inwards at (2,0), on its way from
	// (0,0) to (4,-1).
	struct {
		const char *what;
		std::vector<Vector2> a, b;
		float b_height;
		const char *message;
	} cases[] = {
		{"other plane", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{2, 0}, {3, 1}, {2, 2}}, 0.5f,
		 "Faces aren't coplanar.\n"},
		{"one corner", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{2, 2}, {4, 2}, {4, 4}}, 0, "Faces must share exactly two vertices.\n"},
		{"no edge", {{0, 0}, {4, 0}, {0, 4}}, {{0, 0}, {2, -1}, {4, 0}, {2, 0}}, 0,
		 "No common edge found between them.\n"},
		{"concave", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{2, 0}, {4, -1}, {2, 2}}, 0,
		 "Faces would form a concave polygon.\n"},
		{"merged", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{2, 0}, {3, 1}, {2, 2}}, 0, nullptr},
	};
	for (const auto &c : cases) {
		SolidBuilder sb;
		Room *room = sb.add_room();
		GFace *a = flat_face(sb, room, c.a);
		std::vector<BuildCorner> bc;
		for (const Vector2 &p : c.b)
			bc.push_back({{p.x, p.y, p.x == 2 ? 0 : c.b_height}});
		GFace *b = sb.add_face(room, bc, {2, 1, 5}, -1);
		char message[64] = "untouched";
		const bool merged = face_merge(&sb.solid, a, b, message, sizeof message);
		EXPECT_EQ(merged, c.message == nullptr) << c.what;
		if (c.message) {
			EXPECT_STREQ(message, c.message) << c.what;
			// A refusal leaves both faces in the solid.
			EXPECT_EQ(sb.solid.faces.count, 2);
		} else {
			EXPECT_EQ(sb.solid.faces.count, 1);
			GFace *m = sb.solid.faces.head;
			// The merged ring is a's, begun at (2,2) so that the shared edge closes it, with b's
			// one extra corner (3,1) put in there. The area is 4 for the square plus 1 for the
			// triangle.
			EXPECT_EQ(positions(m),
				  (std::vector<Vector3>{{2, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {3, 1, 0}}));
			EXPECT_EQ(room->faces.count, 1);
			EXPECT_FLOAT_EQ(face_area(m), 5.0f);
		}
	}
}

TEST(FaceUvs, NormalisingShiftsByWholeNumbers)
{
	struct {
		// The shift brings the mean into 0 to 1 with both ends allowed: a mean of 1.0 stays, while
		// 1.25 moves by -1 and -3.0 by 3.
		float mean_u, shift_u;
	} cases[] = {{-0.3f, 1}, {2.5f, -2}, {1.0f, 0}, {0.0f, 0}, {-3.0f, 3}, {1.25f, -1}};
	for (auto c : cases) {
		SolidBuilder sb;
		GFace *f = flat_face(sb, nullptr, {{0, 0}, {2, 0}, {2, 2}});
		float before[3];
		int i = 0;
		for (GFaceVertex *fv = f->vertices; i < 3; fv = fv->next, i++) {
			// The corners get the mean minus 0.5, the mean and the mean plus 0.5. For -0.3 that is
			// -0.8, -0.3, 0.2, which must become 0.2, 0.7, 1.2.
			fv->u = c.mean_u + float(i - 1) * 0.5f;
			fv->v = 0.5f;
			before[i] = fv->u;
		}
		face_normalize_uvs(f);
		i = 0;
		for (GFaceVertex *fv = f->vertices; i < 3; fv = fv->next, i++) {
			EXPECT_FLOAT_EQ(fv->u, before[i] + c.shift_u) << c.mean_u;
			EXPECT_FLOAT_EQ(fv->v, 0.5f);
		}
	}
	// Coordinates that are not finite are left as they are.
	SolidBuilder sb;
	GFace *f = flat_face(sb, nullptr, {{0, 0}, {2, 0}, {2, 2}});
	// One infinite corner makes the mean infinite, so the finite corners of the face must stay
	// unshifted as well.
	f->vertices->u = std::numeric_limits<float>::infinity();
	face_normalize_uvs(f);
	EXPECT_TRUE(std::isinf(f->vertices->u));
	EXPECT_FLOAT_EQ(f->vertices->next->u, 2.0f);
}

TEST(FaceDecals, TheListAndItsBits)
{
	SolidBuilder sb;
	GFace *f = flat_face(sb, nullptr, {{0, 0}, {2, 0}, {2, 2}});
	DecalPoly p1{}, p2{};
	f->attributes.flags |= FACE_COVERING_DECALS | FACE_CLIPPED_DECALS;
	face_decal_list_push(f, &p1);
	face_decal_list_push(f, &p2);
	EXPECT_EQ(f->decals, &p2);
	EXPECT_EQ(p2.face_next, &p1);
	// p2 is still listed, so the bits stay. Removing p1 a second time does nothing, and the bits
	// go only with the last polygon.
	face_decal_list_remove(f, &p1);
	EXPECT_TRUE(f->attributes.flags & FACE_COVERING_DECALS);
	face_decal_list_remove(f, &p1);
	face_decal_list_remove(f, &p2);
	EXPECT_EQ(f->decals, nullptr);
	EXPECT_FALSE(f->attributes.flags & FACE_COVERING_DECALS);
	face_decal_list_push(f, &p1);
	f->attributes.flags |= FACE_COVERING_DECALS;
	face_decal_list_clear(f);
	EXPECT_EQ(f->decals, nullptr);
	EXPECT_FALSE(f->attributes.flags & (FACE_COVERING_DECALS | FACE_CLIPPED_DECALS));

	// A deleted face lets go of its polygons.
	p1.face = f;
	face_decal_list_push(f, &p1);
	// The polygon outlives the face here, so its pointer must be cleared or it would refer to a
	// released face.
	gsolid_delete_face(&sb.solid, f, false);
	EXPECT_EQ(p1.face, nullptr);
}

TEST(FaceRooms, ABreakableRoomAndMovingAFaceBetweenRooms)
{
	SolidBuilder sb;
	Room *a = sb.add_room(), *glass = sb.add_room(true);
	GFace *f = flat_face(sb, a, {{0, 0}, {2, 0}, {2, 2}});
	EXPECT_FALSE(face_in_breakable_room(f));
	room_add_face(glass, f);
	EXPECT_EQ(a->faces.count, 0);
	EXPECT_EQ(glass->faces.head, f);
	// The face is now in the glass room, but the room does not count as breakable while
	// unbreakable is set.
	EXPECT_FALSE(face_in_breakable_room(f));
	glass->unbreakable = false;
	EXPECT_TRUE(face_in_breakable_room(f));
	// Adding it again changes nothing.
	room_add_face(glass, f);
	// Linking the face twice would count it twice and could make its room_next point at itself.
	EXPECT_EQ(glass->faces.count, 1);
	EXPECT_EQ(f->room_next, nullptr);
	EXPECT_FLOAT_EQ(glass->box_max.x, 2.0001f);
}

} // namespace
