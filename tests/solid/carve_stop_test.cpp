// A carve stopped after its cuts (the pools running short) leaves the level
// exactly as it was before the carve, and the same carve run afterwards gives
// what it gives on a level that was never stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/delvex.h"
#include "g_solid/gpool.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "ksdk/bmpman/bmpman.h"
#include "g_solid/render_cache.h"
#include "ksdk/os/console.h"
#include "tests/support/carve_check.h"
#include "tests/support/test_level.h"
#include "tests/support/tree_check.h"

namespace {

// Each face of the solid by its place in the list.
std::map<const GFace *, int> stop_face_ids(const GSolid *solid)
{
	std::map<const GFace *, int> ids;
	int n = 0;
	for (const GFace *f = solid->faces.head; f; f = f->solid_next)
		ids[f] = n++;
	return ids;
}

// Two rooms sharing a wall, the second holding liquid; every face lit, as a
// loaded level's are; a scorch mark on the shared wall where the crater opens.
struct StopLevel {
	struct Bitmaps {
		// The bitmap manager as the program starts it: the scorch's made-up
		// bitmap number names no bitmap, and the pages the level and its
		// carves make get the same numbers in every level made here, whatever
		// an earlier test left loaded.
		Bitmaps()
		{
			bm_close();
			bm_init();
		}
		~Bitmaps() { lightmap_free_all(); }
	} pages;
	std::unique_ptr<TestLevel> lv = make_test_level();
	// Stand-in batch records: what the carve says about each room's batch.
	std::vector<RoomRenderCache> caches;
	// Each face of the level before the carve by its place in the list.
	std::map<const GFace *, int> ids;
	Decal *scorch = nullptr;

	StopLevel()
	{
		decal_free_list_init();
		const Vector3 at{16.0f, 1.5f, 2.0f}, size{2.0f, 2.0f, 1.0f};
		// Facing the wall at x = 16 from room 0.
		Matrix3 facing = mat_identity;
		facing.rvec = {0, 0, -1};
		facing.fvec = {1, 0, 0};
		scorch = decal_add(solid(), lv->rooms[0], nullptr, &at, &facing, &size, 7, 255, DECAL_ORIENTED, 1.0f);
		const int surface = lv->sb.add_lightmap(-1);
		for (GFace *f = solid()->faces.head; f; f = f->solid_next)
			f->attributes.lightmap_surface = int16_t(surface);
		caches.resize(size_t(solid()->rooms.count));
		for (int i = 0; i < solid()->rooms.count; i++) {
			caches[size_t(i)] = RoomRenderCache{};
			caches[size_t(i)].state = RENDER_CACHE_BUILT;
			room(i)->render_cache = &caches[size_t(i)];
		}
		ids = stop_face_ids(solid());
	}
	~StopLevel()
	{
		for (int i = 0; i < solid()->rooms.count; i++)
			room(i)->render_cache = nullptr;
		if (decal_is_live(scorch))
			decal_free(scorch);
	}
	GSolid *solid() { return lv->solid(); }
	Room *room(int i) { return static_cast<Room *>(solid()->rooms.data[i]); }
};

// The whole level as text: its box, the pools, every vertex with its faces in
// order, every face in list order (which face it is, room, tree node, every
// attribute, plane, box, batch slot and corners with all their coordinates),
// and every room's box, faces in order and tree, node by node.
std::string stop_dump(const GSolid *solid, const std::map<const GFace *, int> &ids, const Decal *scorch)
{
	std::ostringstream o;
	o.precision(9);
	auto vec = [&o](const Vector3 &v) { o << ' ' << v.x << ' ' << v.y << ' ' << v.z; };
	auto face = [&](const GFace *f) {
		auto it = ids.find(f);
		o << ' ' << (it == ids.end() ? std::string("new") : std::to_string(it->second));
	};
	std::map<const GBBoxNode *, int> node_ids;
	std::vector<const GBBoxNode *> nodes;
	for (int i = 0; i < solid->rooms.count; i++) {
		std::vector<const GBBoxNode *> stack;
		if (const GBBoxNode *root = static_cast<const Room *>(solid->rooms.data[i])->face_tree)
			stack.push_back(root);
		while (!stack.empty()) {
			const GBBoxNode *n = stack.back();
			stack.pop_back();
			node_ids[n] = int(nodes.size());
			nodes.push_back(n);
			for (const GBBoxNode *c : {n->lower, n->upper})
				if (c)
					stack.push_back(c);
		}
	}
	o << "box";
	vec(solid->box_min);
	vec(solid->box_max);
	o << "\npools " << face_pool_num_free() << ' ' << face_vertex_pool_num_free() << ' ' << vertex_pool_num_free()
	  << ' ' << bbox_pool_num_free() << "\n";
	std::map<const GVertex *, int> vertex_ids;
	for (int i = 0; i < solid->vertices.count; i++) {
		const GVertex *v = static_cast<const GVertex *>(solid->vertices.data[i]);
		vertex_ids[v] = i;
		o << "v" << i;
		vec(v->pos);
		o << " faces";
		for (int k = 0; k < v->faces.count; k++)
			face(static_cast<const GFace *>(v->faces.data[k]));
		o << "\n";
	}
	int listed = 0;
	for (const GFace *f = solid->faces.head; f; f = f->solid_next, listed++) {
		const GFaceAttributes &a = f->attributes;
		o << "f";
		face(f);
		o << " room " << (f->room ? f->room->index : -1) << " node "
		  << (node_ids.count(f->node) ? node_ids[f->node] : -1) << " flags " << std::hex << a.flags << std::dec
		  << " label " << a.scratch_label << " texture " << a.texture << " portal " << a.portal << " lightmap "
		  << a.lightmap_surface << " group " << a.face_group << " smoothing " << a.smoothing << " slot "
		  << f->render_slot << " plane";
		vec(f->plane.normal);
		o << ' ' << f->plane.d << " box";
		vec(f->box_min);
		vec(f->box_max);
		if (const GFaceVertex *fv = f->vertices) {
			do {
				o << " | " << vertex_ids[fv->vertex] << ' ' << fv->u << ' ' << fv->v << ' ' << fv->lightmap_u << ' '
				  << fv->lightmap_v;
				fv = fv->next;
			} while (fv != f->vertices);
		}
		for (const DecalPoly *p = f->decals; p; p = p->face_next) {
			o << " decal" << (p->decal == scorch ? " scorch" : " other");
			for (int i = 0; i < p->point_count; i++)
				vec(p->points[i].pos);
		}
		o << "\n";
	}
	o << listed << " faces listed, count " << solid->faces.count << "\n";
	for (int i = 0; i < solid->rooms.count; i++) {
		const Room *r = static_cast<const Room *>(solid->rooms.data[i]);
		o << "room " << i << " count " << r->faces.count << " liquid depth " << r->liquid_depth << " box";
		vec(r->box_min);
		vec(r->box_max);
		o << " faces";
		for (const GFace *f = r->faces.head; f; f = f->room_next)
			face(f);
		o << " portals " << r->portals.count << " tree " << bbox_tree_check(r) << "\n";
	}
	for (const GBBoxNode *n : nodes) {
		o << "node " << node_ids[n] << " box";
		vec(n->box_min);
		vec(n->box_max);
		o << " faces";
		for (const GFace *f = n->faces.head; f; f = f->node_next)
			face(f);
		o << "\n";
	}
	o << "portals " << solid->portals.count << " scorch " << (decal_is_live(scorch) ? scorch->poly_count : -1)
	  << "\n";
	return o.str();
}

std::string stop_level_dump(StopLevel &s)
{
	return stop_dump(s.solid(), s.ids, s.scorch);
}

// The crater: a lump across the shared wall, near the floor, into the liquid.
struct StopCrater {
	SolidBuilder shape;
	Vector3 at{16.0f, 1.0f, 2.5f};
	StopCrater() { carve_lump_shape(shape); }
	void begin(GSolid *level)
	{
		gbool_begin(level, &shape.solid, 3, &at, nullptr, nullptr, 0, 2.5f, nullptr, nullptr, nullptr);
	}
};

// Faces taken from the pool, so that the carve finds it short.
std::vector<GFace *> stop_taken;
int stop_at_pair = -1;
int stop_pairs_seen = 0;
// The level's vertex count when the pools were taken.
GSolid *stop_solid = nullptr;
int stop_vertices = 0;

void take_faces_leaving(int left)
{
	while (face_pool_num_free() > left) {
		GFaceAttributes a;
		stop_taken.push_back(face_new(&a));
	}
}

void give_faces_back()
{
	for (GFace *f : stop_taken)
		face_delete(f);
	stop_taken.clear();
}

void stop_hook(int pairs_cut)
{
	stop_pairs_seen = std::max(stop_pairs_seen, pairs_cut + 1);
	if (pairs_cut == stop_at_pair) {
		stop_vertices = stop_solid ? stop_solid->vertices.count : 0;
		take_faces_leaving(3);
	}
}

std::string last_console_line()
{
	return console_line((console_current_line() + CONSOLE_LINES - 1) % CONSOLE_LINES).text;
}

// The carve run whole on a level that was never stopped.
std::string carved_once()
{
	StopLevel s;
	StopCrater c;
	c.begin(s.solid());
	while (gbool_do_step()) {
	}
	return stop_level_dump(s);
}

} // namespace

TEST(CarveStop, StoppedAfterCutsTheLevelIsAsBeforeAndCarvesAsIfNeverStopped)
{
	if (!console_is_initialised())
		console_init(false);
	const std::string reference = carved_once();
	// How many pairs the carve cuts, to stop it at the first, the middle and the last.
	stop_pairs_seen = 0;
	stop_at_pair = -1;
	gbool_set_pair_hook(stop_hook);
	{
		StopLevel s;
		StopCrater c;
		c.begin(s.solid());
		while (gbool_do_step()) {
		}
	}
	gbool_set_pair_hook(nullptr);
	const int pairs = stop_pairs_seen;
	ASSERT_GT(pairs, 4);

	struct Case {
		const char *name;
		int steps_first; // steps run before the one that stops
		int at_pair;     // -1: the pools are short when the step begins
		bool cut;        // the carve had made vertices when it stopped
		const char *said;
	} cases[] = {
		// Refused before the first cut: the shape's placed faces are all the
		// carve made, and they go without a walk of the level's faces.
		{"before the cuts", 2, -1, false, "Carve stopped: the pools ran short while intersecting"},
		{"first pair", 2, 0, false, "Carve stopped: the pools ran short while intersecting"},
		{"middle pair", 2, pairs / 2, true, "Carve stopped: the pools ran short while intersecting"},
		{"last pair", 2, pairs - 1, true, "Carve stopped: the pools ran short while intersecting"},
		{"room update", 5, -1, true, "Carve stopped: the pools cannot hold the room update"},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		StopLevel s;
		StopCrater c;
		ASSERT_TRUE(decal_is_live(s.scorch));
		ASSERT_GT(s.scorch->poly_count, 0);
		const std::string before = stop_level_dump(s);
		c.begin(s.solid());
		for (int i = 0; i < k.steps_first; i++)
			ASSERT_TRUE(gbool_do_step());
		const int placed = s.solid()->vertices.count;
		stop_at_pair = k.at_pair;
		stop_solid = s.solid();
		stop_vertices = placed;
		if (k.at_pair < 0)
			take_faces_leaving(3);
		else
			gbool_set_pair_hook(stop_hook);
		EXPECT_FALSE(gbool_do_step());
		gbool_set_pair_hook(nullptr);
		EXPECT_FALSE(gbool_in_progress());
		EXPECT_EQ(gbool_pending_pairs(), 0);
		EXPECT_EQ(last_console_line(), k.said);
		if (k.at_pair >= 0) {
			EXPECT_EQ(stop_vertices > placed, k.cut);
		}
		give_faces_back();
		EXPECT_EQ(stop_level_dump(s), before);
		// A batch the renderer may have built mid-carve is rebuilt; batches of
		// rooms the cuts did not reach stay.
		for (Room *r : s.lv->rooms)
			EXPECT_EQ(r->render_cache->state, k.cut ? RENDER_CACHE_STALE : RENDER_CACHE_BUILT) << r->index;
		EXPECT_EQ(s.lv->sky->render_cache->state, RENDER_CACHE_BUILT);
		for (int i = 0; i < s.solid()->rooms.count; i++)
			s.room(i)->render_cache->state = RENDER_CACHE_BUILT;

		c.begin(s.solid());
		while (gbool_do_step()) {
		}
		EXPECT_EQ(stop_level_dump(s), reference);
	}
	stop_solid = nullptr;
}

TEST(CarveStop, AFinishedCarveMarksTheBatchesOfEveryRoomItsCutsChanged)
{
	StopLevel s;
	StopCrater c;
	const int faces_free = face_pool_num_free();
	c.begin(s.solid());
	while (gbool_do_step()) {
	}
	// The lump reaches the floor and shared wall of both rooms; the sky room
	// floats above and keeps its batch.
	for (Room *r : s.lv->rooms)
		EXPECT_NE(r->render_cache->state, RENDER_CACHE_BUILT) << r->index;
	EXPECT_EQ(s.lv->sky->render_cache->state, RENDER_CACHE_BUILT);
	// The faces the cuts replaced went back to the pool: only the level's new
	// faces hold entries.
	EXPECT_EQ(faces_free - face_pool_num_free(), s.solid()->faces.count - int(s.ids.size()));
}

namespace {

// Pairs cut while the room update rebuilds a liquid surface.
int stop_surface_pairs = 0;
bool stop_surface_short = false;

void surface_hook(int pairs_cut)
{
	if (gbool_step_index() != 6)
		return;
	stop_surface_pairs++;
	if (stop_surface_short && pairs_cut == 0)
		take_faces_leaving(3);
}

// Each face of the list once in its room's list, every room's list made of
// faces of the list, and every room's tree sound.
std::string stop_rooms_check(GSolid *solid)
{
	std::ostringstream why;
	std::map<const GFace *, int> in_list;
	for (const GFace *f = solid->faces.head; f; f = f->solid_next)
		in_list[f] = 0;
	for (int i = 0; i < solid->rooms.count; i++) {
		const Room *r = static_cast<const Room *>(solid->rooms.data[i]);
		int n = 0;
		for (const GFace *f = r->faces.head; f; f = f->room_next, n++) {
			if (!in_list.count(f) || f->room != r)
				why << "room " << i << " lists a face not its own; ";
			else
				in_list[f]++;
		}
		if (n != r->faces.count)
			why << "room " << i << " counts " << r->faces.count << " faces, lists " << n << "; ";
		const std::string tree = bbox_tree_check(r);
		if (!tree.empty())
			why << "room " << i << ": " << tree << "; ";
	}
	for (const auto &[f, times] : in_list)
		if (times != (f->room ? 1 : 0))
			why << "a face is in its room's list " << times << " times; ";
	return why.str();
}

int stop_liquid_faces(const Room *room)
{
	int n = 0;
	for (const GFace *f = room->faces.head; f; f = f->room_next)
		n += (f->attributes.flags & FACE_LIQUID) != 0;
	return n;
}

} // namespace

TEST(CarveStop, ALiquidSurfaceCutThePoolsCannotHoldLeavesTheCraterDry)
{
	if (!console_is_initialised())
		console_init(false);
	int liquid_faces[2] = {0, 0};
	for (bool short_pools : {false, true}) {
		SCOPED_TRACE(short_pools ? "short" : "whole");
		StopLevel s;
		StopCrater c;
		// On the floor of the liquid room alone: the new surface is cut in it.
		c.at = s.lv->centre(1);
		c.at.y = 0.5f;
		stop_surface_pairs = 0;
		stop_surface_short = short_pools;
		console_printf("carving\n");
		gbool_set_pair_hook(surface_hook);
		c.begin(s.solid());
		while (gbool_do_step()) {
		}
		gbool_set_pair_hook(nullptr);
		give_faces_back();
		EXPECT_GT(stop_surface_pairs, 0);
		EXPECT_EQ(last_console_line(), "carving");
		EXPECT_EQ(stop_rooms_check(s.solid()), "");
		liquid_faces[short_pools] = stop_liquid_faces(s.lv->liquid);
	}
	// The whole surface keeps its pieces inside the crater, two-sided.
	EXPECT_GT(liquid_faces[0], liquid_faces[1]);
}

TEST(CarveStop, AJoinStoppedMidwayLeavesTheLevelAsBefore)
{
	if (!console_is_initialised())
		console_init(false);
	StopLevel s;
	Room *room = s.lv->liquid;
	// A sheet across the liquid room at mid height, a little larger than the room.
	SolidBuilder body;
	const float y = 4.0f;
	const Vector3 lo = room->box_min - Vector3{1, 0, 1}, hi = room->box_max + Vector3{1, 0, 1};
	body.add_face(nullptr, {{{lo.x, y, hi.z}}, {{hi.x, y, hi.z}}, {{hi.x, y, lo.z}}, {{lo.x, y, lo.z}}},
		      {lo.x, y - 1.0f, lo.z}, 1);
	body.finish();
	const std::string before = stop_level_dump(s);
	stop_pairs_seen = 0;
	stop_at_pair = 1;
	stop_solid = nullptr;
	gbool_set_pair_hook(stop_hook);
	gbool_join(s.solid(), &body.solid, room);
	gbool_set_pair_hook(nullptr);
	EXPECT_GT(stop_pairs_seen, 1);
	EXPECT_FALSE(gbool_in_progress());
	EXPECT_EQ(last_console_line(), "Carve stopped: the pools ran short while intersecting");
	give_faces_back();
	EXPECT_EQ(stop_level_dump(s), before);
}

namespace {

// A carve of the table below: its shape, placement and operation, and how many
// of the same carves ran there first.
struct StopPlace {
	const char *name;
	// 0 the lump, 1 a box, 2 the game's standard crater shape.
	int kind;
	Vector3 at;
	float scale;
	int op;
	int before;
};

struct PlacedCarve {
	SolidBuilder shape;
	std::unique_ptr<GSolid> builtin;
	const StopPlace &p;
	explicit PlacedCarve(const StopPlace &place) : p(place)
	{
		if (p.kind == 1)
			carve_box_shape(shape, {-1, -1, -1}, {1, 1, 1});
		else if (p.kind == 0)
			carve_lump_shape(shape);
		else
			builtin.reset(gsolid_make_shape("Holey01.k3d"));
	}
	void begin(GSolid *level)
	{
		gbool_begin(level, builtin ? builtin.get() : &shape.solid, p.op, &p.at, nullptr, nullptr, 0, p.scale, nullptr, nullptr, nullptr);
	}
	void run(GSolid *level)
	{
		begin(level);
		while (gbool_do_step()) {
		}
	}
};

} // namespace

TEST(CarveStop, StoppedAtAnyPairOfManyCarvesTheLevelIsAsBefore)
{
	if (!console_is_initialised())
		console_init(false);
	const StopPlace places[] = {
		{"lump across the portal wall", 0, {16.0f, 4.0f, 6.0f}, 2.0f, 3, 0},
		{"lump again where one was", 0, {16.0f, 1.0f, 2.5f}, 2.5f, 3, 1},
		{"box through the crate", 1, {3.0f, 1.0f, 3.5f}, 1.2f, 3, 0},
		{"box into a corner", 1, {0.5f, 7.5f, 0.5f}, 1.5f, 3, 0},
		{"box filling the floor", 1, {24.0f, 0.0f, 6.0f}, 1.0f, 1, 0},
		{"standard crater in the wall, three times", 2, {8.0f, 3.0f, 12.0f}, 3.0f, 3, 2},
	};
	for (const StopPlace &p : places) {
		SCOPED_TRACE(p.name);
		std::string reference;
		{
			StopLevel s;
			PlacedCarve c(p);
			for (int i = 0; i < p.before; i++)
				c.run(s.solid());
			s.ids = stop_face_ids(s.solid());
			stop_pairs_seen = 0;
			stop_at_pair = -1;
			gbool_set_pair_hook(stop_hook);
			c.run(s.solid());
			gbool_set_pair_hook(nullptr);
			reference = stop_level_dump(s);
		}
		const int pairs = stop_pairs_seen;
		ASSERT_GT(pairs, 2);
		for (int at = 1; at < pairs; at += std::max(1, pairs / 8)) {
			SCOPED_TRACE(at);
			StopLevel s;
			PlacedCarve c(p);
			for (int i = 0; i < p.before; i++)
				c.run(s.solid());
			// Faces the earlier carves made count as the level's own.
			s.ids = stop_face_ids(s.solid());
			const std::string before = stop_level_dump(s);
			stop_at_pair = at;
			gbool_set_pair_hook(stop_hook);
			c.run(s.solid());
			gbool_set_pair_hook(nullptr);
			ASSERT_FALSE(gbool_in_progress());
			give_faces_back();
			ASSERT_EQ(stop_level_dump(s), before);
			c.run(s.solid());
			ASSERT_EQ(stop_level_dump(s), reference);
		}
	}
}

TEST(CarveStop, AFaceSplitForItsCornersComesBackWhole)
{
	if (!console_is_initialised())
		console_init(false);
	// A floor square and, sharing its edge x = 4, a half disc of 16 corners:
	// the box's cuts across the square put two more corners into that edge,
	// and the half disc is split in two at the end of the intersection.
	SolidBuilder level;
	const Vector3 above{2, 1, 2};
	level.add_face(nullptr, {{{0, 0, 0}}, {{4, 0, 0}}, {{4, 0, 4}}, {{0, 0, 4}}}, above, 1);
	std::vector<BuildCorner> disc = {{{4, 0, 0}}, {{4, 0, 4}}};
	for (int i = 1; i <= 14; i++) {
		const float a = 3.14159265f * float(i) / 15.0f;
		disc.push_back({{4.0f + 2.0f * std::sin(a), 0.0f, 2.0f + 2.0f * std::cos(a)}});
	}
	GFace *half_disc = level.add_face(nullptr, disc, {5, 1, 2}, 1);
	ASSERT_EQ(face_num_vertices(half_disc), 16);
	level.finish();
	SolidBuilder shape;
	carve_box_shape(shape, {3.0f, -1.0f, 1.0f}, {3.9f, 1.0f, 3.0f});
	const std::map<const GFace *, int> ids = stop_face_ids(&level.solid);
	const std::string before = stop_dump(&level.solid, ids, nullptr);
	gbool_begin(&level.solid, &shape.solid, 3, nullptr, nullptr, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
	for (int i = 0; i < 5; i++)
		ASSERT_TRUE(gbool_do_step());
	// Split: the half disc is out of the level, kept for a stop.
	EXPECT_EQ(face_num_vertices(half_disc), 0);
	take_faces_leaving(3);
	EXPECT_FALSE(gbool_do_step());
	give_faces_back();
	EXPECT_EQ(last_console_line(), "Carve stopped: the pools cannot hold the room update");
	EXPECT_EQ(stop_dump(&level.solid, ids, nullptr), before);
}
