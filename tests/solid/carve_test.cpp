#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "g_solid/bbox_tree.h"
#include "g_solid/delvex.h"
#include "g_solid/g_edit.h"
#include "g_solid/gpool.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/os/console.h"
#include "tests/support/carve_check.h"
#include "tests/support/tree_check.h"

namespace {

struct BoxRoomLevel {
	// The carve lights its new faces on lightmap pages the level owns; they go
	// after the solid, as at a level's unload.
	struct PagesFreed {
		~PagesFreed() { lightmap_free_all(); }
	} pages;
	SolidBuilder sb;
	Room *room;
	BoxRoomLevel(const Vector3 &lo = {0, 0, 0}, const Vector3 &hi = {10, 10, 10})
	{
		room = sb.add_box_room(lo, hi, 1);
		room_rebuild_tree(room);
		sb.finish();
	}
	GSolid *solid() { return &sb.solid; }
};

} // namespace

TEST(Carve, BoxCratersAgainstTheirExactVolume)
{
	// Room [0,10]^3 (volume 1000); the shape is an axis-aligned box, so the new
	// open space is known exactly.
	struct Case {
		const char *name;
		Vector3 lo, hi;
		int op;
		double volume;
		bool changes;
	} cases[] = {
		{"open space", {4, 4, 4}, {6, 6, 6}, 3, 1000.0, false},
		{"into a wall", {8, 2, 2}, {12, 4, 4}, 3, 1008.0, true},
		{"into a corner", {8, 8, 2}, {12, 12, 4}, 3, 1024.0, true},
		{"coplanar with a wall", {10, 2, 2}, {12, 4, 4}, 3, 1008.0, true},
		{"filled by subtraction", {8, 2, 2}, {12, 4, 4}, 1, 992.0, true},
		// A shape wholly in rock becomes a void of its own: the union keeps it.
		{"inside the wall's rock", {11, 2, 2}, {12, 4, 4}, 3, 1004.0, true},
	};
	for (const Case &c : cases) {
		BoxRoomLevel lv;
		SolidBuilder shape;
		carve_box_shape(shape, c.lo, c.hi);
		const int faces = lv.solid()->faces.count;
		const int vertices = lv.solid()->vertices.count;
		gbool_run(lv.solid(), &shape.solid, c.op, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
		EXPECT_FALSE(gbool_in_progress());
		EXPECT_NEAR(carve_open_volume(lv.solid()), c.volume, 1e-5 * c.volume) << c.name;
		EXPECT_EQ(carve_check_closed(lv.solid(), GBOOL_MAX_FACE_VERTICES), "") << c.name;
		EXPECT_EQ(bbox_tree_check(lv.room), "") << c.name;
		if (!c.changes) {
			EXPECT_EQ(lv.solid()->faces.count, faces) << c.name;
			EXPECT_EQ(lv.solid()->vertices.count, vertices) << c.name;
		}
		// No face is left with work marks that a later carve would misread as its own.
		for (GFace *f = lv.solid()->faces.head; f; f = f->solid_next)
			EXPECT_EQ(f->attributes.flags & (FACE_CARVE_PORTAL_HALF | FACE_CARVE_DROP), 0u) << c.name;
	}
}

TEST(Carve, SameCraterTwiceChangesNothingMore)
{
	BoxRoomLevel lv;
	SolidBuilder shape;
	carve_box_shape(shape, {8, 2, 2}, {12, 4, 4});
	gbool_run(lv.solid(), &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
	const double once = carve_open_volume(lv.solid());
	gbool_run(lv.solid(), &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
	EXPECT_NEAR(carve_open_volume(lv.solid()), once, 1e-5 * once);
	// The second shape's corners fall on the first crater's: one vertex each.
	EXPECT_EQ(carve_check_closed(lv.solid(), GBOOL_MAX_FACE_VERTICES), "");
}

TEST(Carve, OneStepPerCallWithPlacementAndArea)
{
	BoxRoomLevel lv;
	SolidBuilder shape;
	carve_box_shape(shape, {-1, -1, -1}, {1, 1, 1});
	// Placed at the wall x = 10, scaled by 2 and turned a quarter about y (a
	// cube stays a cube): the crater is [8,12] x [3,7] x [3,7].
	const Vector3 pos{10, 5, 5};
	const Matrix3 turn({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
	float area = -1.0f;
	GSolid receiving;
	gbool_begin(lv.solid(), &shape.solid, 3, &pos, &turn, &receiving, 2, 2.0f, &area, nullptr, nullptr);
	ASSERT_TRUE(gbool_in_progress());
	int steps = 0;
	std::string names;
	while (gbool_in_progress()) {
		names += gbool_step_name(gbool_step_index());
		names += ";";
		const bool more = gbool_do_step();
		steps++;
		EXPECT_EQ(more, steps < GBOOL_NUM_STEPS);
	}
	EXPECT_EQ(steps, 8);
	EXPECT_EQ(names, "Merging faces;Finding pairs;Intersecting faces;Classify faces;Do other solid;"
			 "Update rooms/resize boxes;Remove unused verts;Update path finding;");
	EXPECT_FALSE(gbool_do_step());
	EXPECT_NEAR(carve_open_volume(lv.solid()), 1000.0 + 2 * 4 * 4, 1e-3);
	EXPECT_EQ(carve_check_closed(lv.solid()), "");
	// Operation 2 selects the shape faces inside the rock and the wall part inside
	// the shape: the area of the crater's walls in the rock plus the cut-out wall.
	EXPECT_NEAR(area, 4 * 4 + 4 * (2 * 4) + 4 * 4, 1e-3);
	EXPECT_GT(receiving.faces.count, 0);
	// The room grew over the crater; its faces all have lightmaps.
	EXPECT_NEAR(lv.room->box_max.x, 12.0f, 0.01f);
	for (GFace *f = lv.solid()->faces.head; f; f = f->solid_next)
		if (face_carve_side(f) == 1) {
			EXPECT_GE(f->attributes.lightmap_surface, 0);
		}
}

TEST(Carve, ShortPoolsStartNothing)
{
	BoxRoomLevel lv;
	SolidBuilder shape;
	carve_box_shape(shape, {8, 2, 2}, {12, 4, 4});
	// Take faces until fewer than the carve's margin are free.
	std::vector<GFace *> taken;
	while (face_pool_num_free() >= GBOOL_MIN_FREE_FACES) {
		GFaceAttributes a;
		taken.push_back(face_new(&a));
	}
	const int faces = lv.solid()->faces.count;
	gbool_begin(lv.solid(), &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
	EXPECT_FALSE(gbool_in_progress());
	EXPECT_FALSE(gbool_do_step());
	EXPECT_EQ(lv.solid()->faces.count, faces);
	for (GFace *f : taken)
		face_delete(f);
}

// The solid as text: its box, its vertices in order, its faces in list order
// (room, flags, texture, portal, lightmap surface, plane, box and each corner
// with its texture coordinates) and each room's faces by their place in the
// list.
std::string solid_dump(const GSolid *s)
{
	std::ostringstream o;
	o.precision(9);
	auto vec = [&o](const Vector3 &v) { o << ' ' << v.x << ' ' << v.y << ' ' << v.z; };
	o << "box";
	vec(s->box_min);
	vec(s->box_max);
	o << "\n";
	std::map<const GVertex *, int> vertex_index;
	for (int i = 0; i < s->vertices.count; i++) {
		const GVertex *v = static_cast<const GVertex *>(s->vertices.data[i]);
		vertex_index[v] = i;
		o << "v" << i;
		vec(v->pos);
		o << " faces " << v->faces.count << "\n";
	}
	std::map<const GFace *, int> face_index;
	int n = 0;
	for (const GFace *f = s->faces.head; f; f = f->solid_next, n++) {
		face_index[f] = n;
		o << "f" << n << " room " << (f->room ? s->rooms.find(f->room) : -1) << " flags " << std::hex
		  << f->attributes.flags << std::dec << " texture " << f->attributes.texture << " portal "
		  << f->attributes.portal << " lightmap " << f->attributes.lightmap_surface << " plane";
		vec(f->plane.normal);
		o << ' ' << f->plane.d << " box";
		vec(f->box_min);
		vec(f->box_max);
		const GFaceVertex *fv = f->vertices;
		do {
			o << " | " << vertex_index[fv->vertex] << ' ' << fv->u << ' ' << fv->v;
			fv = fv->next;
		} while (fv != f->vertices);
		o << "\n";
	}
	o << n << " faces listed, count " << s->faces.count << "\n";
	for (int i = 0; i < s->rooms.count; i++) {
		const Room *r = static_cast<const Room *>(s->rooms.data[i]);
		o << "room " << i;
		for (const GFace *f = r->faces.head; f; f = f->room_next)
			o << ' ' << (face_index.count(f) ? face_index[f] : -1);
		o << "\n";
	}
	return o.str();
}

TEST(Carve, PoolsRunningShortMidwayStopTheCarveAndLoseNoFace)
{
	if (!console_is_initialised())
		console_init(false);
	struct Case {
		int steps_first; // steps run before the pools are taken
		int leave_free;  // faces left in the pool
		const char *said;
	} cases[] = {
		{0, 3, "Carve stopped: the pools cannot hold the shape"},
		{2, 7, "Carve stopped: the pools ran short while intersecting"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.said);
		BoxRoomLevel lv;
		SolidBuilder shape;
		carve_box_shape(shape, {8, 2, 2}, {12, 4, 4});
		const std::string before = solid_dump(lv.solid());
		const int faces_free = face_pool_num_free(), vertices_free = vertex_pool_num_free();
		gbool_begin(lv.solid(), &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
		for (int i = 0; i < c.steps_first; i++)
			ASSERT_TRUE(gbool_do_step());
		if (c.steps_first == 2) {
			ASSERT_GT(gbool_pending_pairs(), 0);
		}
		std::vector<GFace *> taken;
		while (face_pool_num_free() > c.leave_free) {
			GFaceAttributes a;
			taken.push_back(face_new(&a));
		}
		EXPECT_FALSE(gbool_do_step());
		EXPECT_FALSE(gbool_in_progress());
		EXPECT_EQ(gbool_pending_pairs(), 0);
		EXPECT_STREQ(console_line((console_current_line() + CONSOLE_LINES - 1) % CONSOLE_LINES).text, c.said);
		for (GFace *f : taken)
			face_delete(f);
		// The shape's faces and vertices went back to the pools; the level is
		// the one before the carve, and carves again as a fresh one does.
		EXPECT_EQ(solid_dump(lv.solid()), before);
		EXPECT_EQ(face_pool_num_free(), faces_free);
		EXPECT_EQ(vertex_pool_num_free(), vertices_free);
		gbool_run(lv.solid(), &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
		EXPECT_NEAR(carve_open_volume(lv.solid()), 1008.0, 1e-3);
		EXPECT_EQ(carve_check_closed(lv.solid(), GBOOL_MAX_FACE_VERTICES), "");
	}
}

TEST(Carve, KeepTableReadsByOperation)
{
	struct {
		int side, op, cls, keep;
	} cases[] = {
		{0, 3, 1, GBOOL_DROP}, {0, 3, 2, GBOOL_KEEP},  {0, 3, 4, GBOOL_DROP}, {1, 3, 2, GBOOL_KEEP},
		{1, 1, 1, GBOOL_KEEP_REVERSED}, {1, 2, 2, GBOOL_KEEP_REVERSED}, {1, 7, 2, GBOOL_DROP}, {0, 0, 0, GBOOL_LEAVE},
	};
	for (auto c : cases)
		EXPECT_EQ(gbool_keep_table[c.side][c.op][c.cls], c.keep) << c.side << " " << c.op << " " << c.cls;
}

TEST(Carve, SquashWithoutScaleDoesNotDivideByZero)
{
	BoxRoomLevel lv;
	SolidBuilder shape;
	carve_box_shape(shape, {-1, -1, -1}, {1, 1, 1});
	shape.solid.bsphere_radius = 0.0f; // R = 0: squashing is skipped
	const Vector3 pos{10, 5, 5}, squash{0, 1, 0};
	gbool_run(lv.solid(), &shape.solid, 3, &pos, nullptr, nullptr, 0, 0.0f, nullptr, &squash, nullptr);
	EXPECT_NEAR(carve_open_volume(lv.solid()), 1004.0, 1e-3);
	for (GFace *f = lv.solid()->faces.head; f; f = f->solid_next)
		EXPECT_TRUE(std::isfinite(f->plane.d));
}

TEST(FaceEditing, TextureApplyModes)
{
	const int bm64 = bm_create(7, 64, 64);
	const int bm128 = bm_create(7, 128, 64);
	ASSERT_GE(bm64, 0);
	SolidBuilder sb;
	GFace *floor = sb.add_quad(nullptr, 1, 0, 0, 2, 0, 2, {1, 1, 1}, -1);   // normal +y
	GFace *west = sb.add_quad(nullptr, 0, 4, 0, 2, 0, 2, {3, 1, 1}, -1);    // normal -x
	struct {
		const char *name;
		GFace *face;
		int wall, floor_tex;
		int expect_tex;
	} cases[] = {
		{"floor without floor texture takes the wall's", floor, bm64, -1, bm64},
		{"floor with its own texture", floor, bm64, bm128, bm128},
		{"wall facing -x", west, bm64, bm128, bm64},
	};
	for (auto c : cases) {
		texture_set_mode(&sb.solid, TEXTURE_MODE_AXIS_PLANAR);
		texture_set_scale(32.0f);
		texture_set_wall(&sb.solid, c.wall);
		texture_set_floor(c.floor_tex);
		texture_apply(&sb.solid, c.face);
		EXPECT_EQ(c.face->attributes.texture, c.expect_tex) << c.name;
		texture_set_floor(-1);
	}
	// A 64-pixel texture at scale 32 repeats every 2 units; on the -x wall the
	// dominant-axis order gives u from y and v from z.
	for (GFaceVertex *fv = west->vertices;;) {
		EXPECT_FLOAT_EQ(fv->u, fv->vertex->pos.y * 0.5f);
		EXPECT_FLOAT_EQ(fv->v, fv->vertex->pos.z * 0.5f);
		if ((fv = fv->next) == west->vertices)
			break;
	}
	// A texture without size gives coordinates 0, never a division by zero.
	texture_set_wall(&sb.solid, 999999);
	texture_apply(&sb.solid, west);
	EXPECT_EQ(west->vertices->u, 0.0f);
	// Mode 1 leaves the face, mode 2 sets the texture only.
	texture_set_wall(&sb.solid, bm128);
	texture_set_mode(&sb.solid, TEXTURE_MODE_NONE);
	texture_apply(&sb.solid, west);
	EXPECT_EQ(west->attributes.texture, 999999);
	texture_set_mode(&sb.solid, TEXTURE_MODE_SET);
	texture_apply(&sb.solid, west);
	EXPECT_EQ(west->attributes.texture, bm128);
	texture_set_mode(&sb.solid, TEXTURE_MODE_AXIS_PLANAR);
}

TEST(FaceEditing, ExtrudeAddsWallsOnlyAlongTheSelectionBoundary)
{
	// Two quads side by side in the plane y = 0, sharing an edge.
	SolidBuilder sb;
	GFace *a = sb.add_quad(nullptr, 1, 0, 0, 1, 0, 1, {0.5f, 1, 0.5f}, -1);
	GFace *b = sb.add_quad(nullptr, 1, 0, 0, 1, 1, 2, {0.5f, 1, 1.5f}, -1);
	struct {
		const char *name;
		std::vector<GFace *> selection;
		int new_faces;
	} cases[] = {
		{"whole solid", {a, b}, 0},
		{"one of two", {a}, 1},
	};
	for (auto &c : cases) {
		const int before = sb.solid.faces.count;
		gsolid_select_faces_clear(&sb.solid);
		for (GFace *f : c.selection)
			sb.solid.selected_faces.add(f);
		gsolid_extrude_selection(&sb.solid);
		EXPECT_EQ(sb.solid.faces.count - before, c.new_faces) << c.name;
	}
	// Flipping turns every face.
	const Vector3 n = a->plane.normal;
	gsolid_flip_faces(&sb.solid);
	EXPECT_FLOAT_EQ(a->plane.normal.y, -n.y);
}

TEST(Carve, CutAlongAShortEdgeWithinTheToleranceLeavesNoEdgeTwice)
{
	// The square's corner (0,0) has a neighbour (0,0.0002) in its ring; both lie
	// within the tolerance of the cutting plane, which goes on through the face
	// to (2,4). The cut must start at the neighbour, not lay a chord over the
	// short edge, or both pieces keep that edge.
	SolidBuilder sb;
	GFace *a = sb.add_face(nullptr, {{{0, 0, 0}}, {{4, 0, 0}}, {{4, 4, 0}}, {{0, 4, 0}}, {{0, 0.0002f, 0}}},
			       {1, 1, 1}, -1, -1, 0x100);
	GFace *b = sb.add_face(nullptr, {{{-0.5f, -1, -1}}, {{5, 10, -1}}, {{5, 10, 1}}, {{-0.5f, -1, 1}}}, {1, 0, 0},
			       -1, -1, 0x100);
	sb.finish();
	gbool_intersect_pair(&sb.solid, a, b, false, -1);
	std::map<std::pair<const GVertex *, const GVertex *>, int> edges;
	int flat = 0;
	float flat_area = 0.0f;
	for (GFace *f = sb.solid.faces.head; f; f = f->solid_next) {
		// The pieces of the square; the cutting face's pieces share the cut line.
		if (!f->vertices || std::fabs(f->plane.normal.z) < 0.99f)
			continue;
		flat++;
		flat_area += face_area(f);
		const GFaceVertex *fv = f->vertices;
		do {
			const std::pair<const GVertex *, const GVertex *> e{fv->vertex, fv->next->vertex};
			EXPECT_EQ(++edges[e], 1)
				<< fv->vertex->pos.x << " " << fv->vertex->pos.y << " to " << fv->next->vertex->pos.x << " "
				<< fv->next->vertex->pos.y;
			fv = fv->next;
		} while (fv != f->vertices);
	}
	EXPECT_EQ(flat, 2);
	EXPECT_NEAR(flat_area, 16.0f, 1e-3f);
}

// A face beside a crater whose edges the cuts split grows corners; past the
// limit it is split in two at the end of the intersection, on a level that
// earlier carves have already looked over as much as on a fresh one.
TEST(Carve, AFaceTheCutsGrowPastTheCornerLimitIsSplitAfterEarlierCarvesToo)
{
	for (const bool earlier : {false, true}) {
		SCOPED_TRACE(earlier ? "after an earlier carve" : "first carve");
		// A floor square and, sharing its edge x = 4, a half disc of 16
		// corners: the box's cuts across the square put two more corners
		// into that edge.
		SolidBuilder level;
		const Vector3 above{2, 1, 2};
		level.add_face(nullptr, {{{0, 0, 0}}, {{4, 0, 0}}, {{4, 0, 4}}, {{0, 0, 4}}}, above, 1);
		std::vector<BuildCorner> disc = {{{4, 0, 0}}, {{4, 0, 4}}};
		for (int i = 1; i <= 14; i++) {
			const float a = 3.14159265f * float(i) / 15.0f;
			disc.push_back({{4.0f + 2.0f * std::sin(a), 0.0f, 2.0f + 2.0f * std::cos(a)}});
		}
		GFace *half_disc = level.add_face(nullptr, disc, {5, 1, 2}, 1);
		level.finish();
		// As an earlier carve leaves the level: every face looked over.
		level.solid.carve_faces_settled = earlier;
		SolidBuilder shape;
		carve_box_shape(shape, {3.0f, -1.0f, 1.0f}, {3.9f, 1.0f, 3.0f});
		gbool_begin(&level.solid, &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
		for (int i = 0; i < 3; i++)
			ASSERT_TRUE(gbool_do_step());
		// Split: the half disc is out of the level (kept until the carve is sure to finish).
		EXPECT_EQ(face_num_vertices(half_disc), 0);
		while (gbool_do_step()) {
		}
		int most = 0;
		for (GFace *f = level.solid.faces.head; f; f = f->solid_next)
			most = std::max(most, face_num_vertices(f));
		EXPECT_LE(most, GBOOL_MAX_FACE_VERTICES);
		EXPECT_GE(most, 9) << "the half disc's halves";
	}
}
