// The level's regions: the four chunk readers at the versions their layouts
// change, the geo-region classification a crater asks for, push-region shapes
// and queries, and the push regions' save section.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/kfile/fileio.h"
#include "tests/level/level_fixture.h"
#include "tests/support/level_writer.h"

namespace level_regions_test {

// Fixture for the region readers and queries. Region objects are owned through pointer arrays in
// level_globals, while gas regions live in the graphics list and are cleared separately.
class Regions : public ::testing::Test {
protected:
	void SetUp() override
	{
		clear();
		// Used wherever no region covers a point. The first row of the classification table relies
		// on 55 to expect a scale of 0.45.
		level_globals.default_hardness = 55;
		gr_3d_light_list_clear();
		level_regions_reset_counts();
	}
	void TearDown() override
	{
		clear();
		gr_3d_light_list_clear();
		level_load_services = level_load_services_default();
	}
	// Deletes the geo, climb and push regions and empties their arrays, objects first. Tests also
	// call it between rounds, so anything they put in these arrays must come from new.
	static void clear()
	{
		for (int i = 0; i < level_globals.geo_regions.count; i++)
			delete static_cast<GeoRegion *>(level_globals.geo_regions.at(i));
		level_globals.geo_regions.free();
		for (int i = 0; i < level_globals.climb_regions.count; i++)
			delete static_cast<ClimbRegion *>(level_globals.climb_regions.at(i));
		level_globals.climb_regions.free();
		for (int i = 0; i < level_globals.push_regions.count; i++)
			delete static_cast<PushRegion *>(level_globals.push_regions.at(i));
		level_globals.push_regions.free();
	}
	static bool read(LevelWriter &w, bool (*reader)(DataStream *)) { return read_last_chunk(w, reader); }
	static GeoRegion *geo(int i) { return static_cast<GeoRegion *>(level_globals.geo_regions.at(i)); }
	static PushRegion *push(int i) { return static_cast<PushRegion *>(level_globals.push_regions.at(i)); }
	// Stores a heap copy, because clear() deletes what the array holds; the address of a local or
	// of a table entry would not do.
	static void add(const GeoRegion &r) { level_globals.geo_regions.add(new GeoRegion(r)); }
};

// Builds a spherical region by hand, so that classification can be tested without going through a
// chunk.
GeoRegion sphere(Vector3 pos, float radius, int hardness)
{
	GeoRegion r;
	r.shape = GEO_REGION_SPHERE;
	r.pos = pos;
	r.radius = radius;
	r.hardness = hardness;
	return r;
}

// A sphere of radius 5 that also carries a plane. Its hardness of 0 leaves a crater's scale at 1,
// so the plane rows test the squash vectors alone. Only the up vector is set, as the plane's
// normal.
GeoRegion plane(Vector3 pos, Vector3 up, float offset)
{
	GeoRegion r = sphere(pos, 5.0f, 0);
	r.has_plane = true;
	r.plane_offset = offset;
	r.orient.uvec = up;
	return r;
}

TEST_F(Regions, GeoRecordsAtEveryLayoutGate)
{
	// Runs on both sides of the points where the layout changes, such as 163 and 158 or 96 and 95.
	// A field read at the wrong version would shift everything behind it, so the later records
	// check the earlier ones.
	for (uint32_t version : {200u, 163u, 158u, 151u, 137u, 136u, 119u, 103u, 101u, 99u, 96u, 95u, 67u, 66u}) {
		SCOPED_TRACE(version);
		clear();
		LevelWriter w;
		w.version = version;
		LevelWriter::GeoRegion s, b, discarded, hard;
		s.shape = 2;
		s.radius = 3.0f;
		s.pos[0] = 1;
		s.has_plane = true;
		s.plane_offset = 0.25f;
		s.hardness = 70;
		b.shape = 4;
		b.size[0] = 2, b.size[1] = 4, b.size[2] = 6;
		b.ice = true;
		// A shape the reader does not keep. It sits before the last record, so its bytes must
		// still be consumed for the hardness of the last one to come out right.
		discarded.shape = 3;
		hard.hardness = 150; // clamped
		w.geo_regions({s, b, discarded, hard});
		ASSERT_TRUE(read(w, level_read_geo_regions));
		// Four records are written and three are kept; the clamped one therefore moves up to index
		// 2.
		ASSERT_EQ(level_globals.geo_regions.count, 3);
		// Planes are taken from version 163 on. In older files the region must come out without
		// one and with an offset of 0, whatever the writer was given. The box's ice flag follows
		// the same line here.
		const bool planes = version >= 163;
		EXPECT_EQ(geo(0)->shape, 2);
		EXPECT_EQ(geo(0)->radius, 3.0f);
		EXPECT_EQ(geo(0)->pos.x, 1.0f);
		EXPECT_EQ(geo(0)->has_plane, planes);
		EXPECT_EQ(geo(0)->plane_offset, planes ? 0.25f : 0.0f);
		EXPECT_EQ(geo(0)->hardness, 70);
		EXPECT_EQ(geo(1)->shape, 4);
		EXPECT_EQ(geo(1)->size.z, 6.0f);
		// A box leaves the radius at 0.
		EXPECT_EQ(geo(1)->radius, 0.0f);
		EXPECT_EQ(geo(1)->ice, planes);
		EXPECT_EQ(geo(2)->hardness, 100);
	}
}

// A version 150 file takes a region's ice from its texture's material.
TEST_F(Regions, OldIceComesFromTheTexturesMaterial)
{
	LevelWriter w;
	w.version = 150;
	LevelWriter::GeoRegion icy, rocky;
	icy.ice_texture = "not_a_picture.xyz";
	rocky.ice_texture = "rock.tga";
	// The third region names no texture at all, so it covers the case where there is no material
	// to ask.
	w.geo_regions({icy, rocky, LevelWriter::GeoRegion()});
	// The fake bitmap loader names no bitmap: the material is the default.
	LevelLoadServices s = level_load_services_default();
	s.bm_load = [](const char *) { return -1; };
	level_load_services = s;
	ASSERT_TRUE(read(w, level_read_geo_regions));
	ASSERT_EQ(level_globals.geo_regions.count, 3);
	for (int i = 0; i < 3; i++)
		EXPECT_FALSE(geo(i)->ice) << i;
}

// What a crater asks before it is made: a table of region layouts.
TEST_F(Regions, ClassifyTable)
{
	const Vector3 p = {0, 0, 0};
	const Vector3 up = {0, 1, 0};
	// The dot product with up is 1 / sqrt(1.01), about 0.995.
	const Vector3 tilted = Vector3{0.1f, 1, 0}.normalized_safe(); // dot with up > 0.95
	const Vector3 down = {0, -1, 0};
	const Vector3 side = {1, 0, 0};
	// One row: the regions around the point, whether hardness applies, whether the crater may be
	// made, and the scale, squash vectors and ice flag expected. For a refused crater the values
	// after made are not compared.
	struct Case {
		const char *what;
		std::vector<GeoRegion> regions;
		bool apply;
		bool made;
		float scale;
		Vector3 squash1, squash2;
		bool ice;
	};
	GeoRegion iced = sphere({0, 0, 0}, 2, 20);
	iced.ice = true;
	// Applied hardness scales a crater by 1 - hardness / 100: 55 gives 0.45, 60 gives 0.4, 20
	// gives 0.8, and 100 refuses it. A plane yields its normal times minus its offset, so up with
	// 0.5 becomes (0, -0.5, 0). When two planes merge the first one's offset stays, not the 0.7 of
	// the second, and the second squash vector is zero.
	const std::vector<Case> cases = {
		{"no region: default hardness 55", {}, true, true, 0.45f, {}, {}, false},
		{"no region, hardness not applied", {}, false, true, 1.0f, {}, {}, false},
		{"hardness 100 refuses a weapon's crater", {sphere({0, 0, 0}, 2, 100)}, true, false, 1.0f, {}, {}, false},
		{"hardness 100 lets a replayed crater be", {sphere({0, 0, 0}, 2, 100)}, false, true, 1.0f, {}, {}, false},
		{"a region out of reach leaves the default", {sphere({5, 0, 0}, 2, 100)}, true, true, 0.45f, {}, {}, false},
		{"the hardest region counts", {sphere({0, 0, 0}, 2, 20), sphere({0, 0, 1}, 2, 60)}, true, true, 0.4f, {}, {}, false},
		{"ice sets the ice flag", {iced}, true, true, 0.8f, {}, {}, true},
		{"one plane", {plane(p, up, 0.5f)}, true, true, 1.0f, {0, -0.5f, 0}, {}, false},
		{"two near planes merge", {plane(p, up, 0.5f), plane(p, tilted, 0.7f)}, true, true, 1.0f, {0, -0.5f, 0}, {}, false},
		{"two planes at right angles", {plane(p, up, 0.5f), plane(p, side, 2.0f)}, true, true, 1.0f, {0, -0.5f, 0}, {-2, 0, 0}, false},
		{"opposed planes refuse", {plane(p, up, 0.5f), plane(p, down, 0.5f)}, true, false, 1.0f, {}, {}, false},
		{"a third plane refuses", {plane(p, up, 0), plane(p, side, 0), plane(p, {0, 0, 1}, 0)}, true, false, 1.0f, {}, {}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		clear();
		for (const GeoRegion &r : c.regions)
			add(r);
		DelvexEvent ev;
		ev.scale = 1.0f;
		// Filled with a value no row expects, so that rows expecting zero vectors show they were
		// really written and not just left alone.
		ev.squash1 = ev.squash2 = {9, 9, 9};
		// No earlier craters are passed, so the point must stay where it is; the x check at the
		// end of the loop relies on that.
		EXPECT_EQ(level_classify_geo_regions_among(p, &ev, c.apply, nullptr, 0), c.made);
		if (!c.made)
			continue;
		EXPECT_NEAR(ev.scale, c.scale, 1e-5f);
		EXPECT_NEAR(vec_dist(ev.squash1, c.squash1), 0.0f, 1e-5f);
		EXPECT_NEAR(vec_dist(ev.squash2, c.squash2), 0.0f, 1e-5f);
		EXPECT_EQ((ev.flags & DELVEX_ICE) != 0, c.ice);
		EXPECT_EQ(ev.position.x, p.x);
	}
}

// An earlier crater whose plane faces ours moves the point onto its plane.
TEST_F(Regions, StoredCratersMoveThePointOntoTheirPlane)
{
	// The shapes are shared by the whole program and may already have been set up by another test.
	if (!delvex_shape_get(0))
		delvex_shapes_init();
	ASSERT_NE(delvex_shape_get(0), nullptr);
	// A stored crater reaches as far as the shape's bounding radius times its own scale, so the
	// records below are sized from this value and do not depend on the shape data.
	const float reach = delvex_shape_get(0)->bsphere_radius;
	add(plane({0, 0, 0}, {0, 1, 0}, -1.0f)); // our plane vector (0, 1, 0)
	// A crater 0.3 below the point with the same plane, 2 long.
	GeoCraterRecord near{{0, -0.3f, 0}, {0, 2, 0}, {}, 0.5f / reach};
	GeoCraterRecord flat{{0, -0.3f, 0}, {}, {}, 1.0f};      // no plane: skipped
	GeoCraterRecord far{{0, -10 * reach, 0}, {0, 2, 0}, {}, 1.0f}; // out of reach
	// The usable record comes last, so the search has to go past the two that do not qualify.
	const GeoCraterRecord records[] = {flat, far, near};
	DelvexEvent ev;
	ev.scale = 1.0f;
	ASSERT_TRUE(level_classify_geo_regions_among({0, 0, 0}, &ev, false, records, 3));
	// The point drops straight along the plane's normal onto the plane through the stored crater,
	// from y = 0 to y = -0.3. Had the far crater been used, y would be -10 times the reach.
	EXPECT_NEAR(ev.position.y, -0.3f, 1e-5f) << "shape reach " << reach;
	// Facing away: the point stays.
	GeoCraterRecord against{{0, -0.3f, 0}, {0, -2, 0}, {}, 0.5f / reach};
	// A fresh event, so the position moved by the first call cannot carry over into this check.
	ev = DelvexEvent();
	ASSERT_TRUE(level_classify_geo_regions_among({0, 0, 0}, &ev, false, &against, 1));
	EXPECT_EQ(ev.position.y, 0.0f);
}

TEST_F(Regions, GasSphereAndBoxGoToTheGraphicsList)
{
	for (uint32_t version : {200u, 66u}) {
		SCOPED_TRACE(version);
		// Gas regions go to the graphics list, which clear() does not touch; without this the
		// second version would find four entries.
		gr_3d_light_list_clear();
		LevelWriter w;
		w.version = version;
		LevelWriter::GasRegion ball, box, odd, negative;
		ball.radius = 3.0f;
		box.shape = 2;
		// The file puts the second component first, so the reader has to swap the two back. Three
		// different sizes make a missed swap visible.
		box.size[0] = 4, box.size[1] = 2, box.size[2] = 6; // stored 2, 4, 6
		box.p.pos[1] = 5.0f;
		odd.shape = 7;
		negative.radius = -1.0f;
		w.gas_regions({ball, box, odd, negative});
		ASSERT_TRUE(read(w, level_read_gas_regions));
		// The unknown shape and the negative radius are dropped without failing the chunk, and the
		// two good regions keep their order.
		ASSERT_EQ(gr_3d_light_count(), 2);
		EXPECT_EQ(gr_3d_light_get(0)->radius, 3.0f);
		const GasRegion *g = gr_3d_light_get(1);
		EXPECT_EQ(g->extents.x, 4.0f);
		EXPECT_EQ(g->extents.y, 2.0f);
		EXPECT_EQ(g->extents.z, 6.0f);
		EXPECT_EQ(g->position.y, 5.0f);
		EXPECT_NEAR(g->density, 0.5f, 1e-6f);
	}
}

TEST_F(Regions, ClimbRegionsFindThePoint)
{
	for (uint32_t version : {200u, 95u}) {
		clear();
		LevelWriter w;
		w.version = version;
		LevelWriter::ClimbRegion ladder;
		ladder.type = 2;
		ladder.p.pos[0] = 10;
		w.climb_regions({ladder});
		ASSERT_TRUE(read(w, level_read_climb_regions));
		// The two points lie on either side of the region's upper face at y = 2, which follows
		// from the writer's default size as the test sets none.
		const Vector3 in = {10, 1.9f, 0}, out = {10, 2.1f, 0};
		ClimbRegion *r = level_find_climb_region(&in);
		ASSERT_NE(r, nullptr);
		// Files before version 96 are given type 1, so the 2 set above is lost at version 95.
		EXPECT_EQ(r->type, version >= 96 ? 2 : 1);
		EXPECT_EQ(level_find_climb_region(&out), nullptr);
	}
}

// Push shapes: a sphere holds points closer than its radius, a box its faces
// too, an oriented box turns with its orientation.
TEST_F(Regions, PushShapesAndQueries)
{
	LevelWriter w;
	LevelWriter::PushRegion ball, box, turned, empty;
	ball.p.uid = 1;
	ball.radius = 2.0f;
	box.p.uid = 2;
	box.shape = 2;
	box.p.pos[0] = 10;
	box.size[0] = 2, box.size[1] = 2, box.size[2] = 2;
	// Two things share this word: the no-fall-damage bit, and a number in the bits from 16 up,
	// here 0x80000 >> 16 = 8, which the factor check below uses.
	box.flags = PUSH_FLAG_NO_FALL_DAMAGE | 0x80000;
	turned.p.uid = 3;
	turned.shape = 3;
	turned.p.pos[0] = 20;
	turned.size[0] = 8, turned.size[1] = 1, turned.size[2] = 1;
	// The box's long side, 8, runs along its right vector, which now points along world z. It
	// therefore reaches 4 to either side in z but only 0.5 in x.
	const float r[3] = {0, 0, 1}, u[3] = {0, 1, 0}, f[3] = {-1, 0, 0}; // turned a quarter about y
	for (int k = 0; k < 3; k++)
		turned.p.right[k] = r[k], turned.p.up[k] = u[k], turned.p.forward[k] = f[k];
	empty.p.uid = 4;
	empty.radius = -3.0f;
	empty.p.pos[0] = 30;
	w.push_regions({ball, box, turned, empty});
	ASSERT_TRUE(read(w, level_read_push_regions));
	// The region with a negative radius stays in the list, unlike a gas region of that kind, but
	// it must hold no point, not even its own centre.
	ASSERT_EQ(level_globals.push_regions.count, 4);
	EXPECT_EQ(push(0)->extent_sq, 4.0f);
	// Sizes are full lengths: 2 around x = 10 gives 9 to 11. For a box extent_sq is the squared
	// half diagonal, 1 + 1 + 1 = 3; for the sphere it is the squared radius.
	EXPECT_EQ(push(1)->box_min.x, 9.0f);
	EXPECT_EQ(push(1)->box_max.x, 11.0f);
	EXPECT_EQ(push(1)->extent_sq, 3.0f);
	struct Probe {
		Vector3 at;
		int uid;
	};
	// The sphere leaves out a point exactly at its radius, while the box takes in its corner. At
	// the turned box, z = 3.5 is inside and x = 23.5 is not; without its orientation the answers
	// would be the other way round.
	for (const Probe &p : std::vector<Probe>{{{1.9f, 0, 0}, 1}, {{2.0f, 0, 0}, -1}, {{11, 1, 1}, 2},
						  {{11.01f, 0, 0}, -1}, {{20, 0, 3.5f}, 3}, {{23.5f, 0, 0}, -1},
						  {{30, 0, 0}, -1}}) {
		const PushRegion *found = level_find_push_region(&p.at);
		EXPECT_EQ(found ? found->uid : -1, p.uid) << p.at.x << " " << p.at.z;
	}
	EXPECT_TRUE(level_in_no_fall_damage_region({10, 0, 0}));
	EXPECT_FALSE(level_in_no_fall_damage_region({0, 0, 0}));
	EXPECT_EQ(level_push_region_factor(push(0)), 1.0f);
	// With 8 in the upper bits the factor is 1 - (8 / 64)^2 = 0.984375. With no flags, as for the
	// sphere, it is exactly 1.
	EXPECT_NEAR(level_push_region_factor(push(1)), 1.0f - (8.0f / 64) * (8.0f / 64), 1e-6f);
	EXPECT_EQ(level_find_push_region_by_uid(3), push(2));
	EXPECT_EQ(level_find_push_region_by_uid(-1), nullptr);
	// A disabled region pushes nothing and spares no fall.
	push(1)->enabled = false;
	const Vector3 in_box = {10, 0, 0};
	EXPECT_EQ(level_find_push_region(&in_box), nullptr);
	EXPECT_FALSE(level_in_no_fall_damage_region(in_box));
}

TEST_F(Regions, PushSphereRadiusBeforeVersion103IsOne)
{
	LevelWriter w;
	w.version = 102;
	LevelWriter::PushRegion ball;
	ball.radius = 5.0f; // not written
	w.push_regions({ball});
	ASSERT_TRUE(read(w, level_read_push_regions));
	// The 5 never reaches the file, so the radius becomes 1 and its square is 1 too.
	EXPECT_EQ(push(0)->extent_sq, 1.0f);
}

// The enabled bytes go into the save records and come back; a region whose
// uid is not among them keeps its state.
TEST_F(Regions, PushStatesRoundTripThroughTheSaveRecords)
{
	// Made with new and handed to the array, so clear() in TearDown deletes them.
	for (int uid : {5, 6, 7}) {
		PushRegion *r = new PushRegion;
		r->uid = uid;
		level_globals.push_regions.add(r);
	}
	push(1)->enabled = false;
	SavePushRecord records[SAVE_MAX_PUSH_REGIONS];
	uint8_t count = 0;
	level_save_push_regions(records, SAVE_MAX_PUSH_REGIONS, &count);
	ASSERT_EQ(count, 3);
	EXPECT_EQ(records[1].uid, 6);
	EXPECT_EQ(records[1].on, 0);
	EXPECT_EQ(records[2].on, 1);
	// Sets every region to something the restore can be told apart from: region 1 is on though its
	// record says off, and region 2 is off though its record says on.
	for (int i = 0; i < 3; i++)
		push(i)->enabled = i != 2;
	level_restore_push_regions(records, 2); // the third is not in the records
	EXPECT_TRUE(push(0)->enabled);
	EXPECT_FALSE(push(1)->enabled);
	// Still off: only two records were passed, so the third one, which says on, must not be looked
	// at.
	EXPECT_FALSE(push(2)->enabled);
	// More regions than the section holds: the first ones are kept.
	for (int i = 0; i < 40; i++)
		level_globals.push_regions.add(new PushRegion);
	// The array now holds 43 regions. The save must stop at the capacity it is given, or it would
	// write past the end of records.
	level_save_push_regions(records, SAVE_MAX_PUSH_REGIONS, &count);
	EXPECT_EQ(count, SAVE_MAX_PUSH_REGIONS);
}

TEST_F(Regions, CountsBeyondThePayloadAreRefused)
{
	bool (*readers[])(DataStream *) = {level_read_geo_regions, level_read_gas_regions, level_read_climb_regions,
					    level_read_push_regions};
	for (auto reader : readers) {
		for (int32_t count : {-1, 1000000}) {
			const std::string payload = LevelBytes().i32(count).i32(0).b;
			DataStream s;
			s.open_memory(payload.data(), (int)payload.size(), "chunk");
			s.set_version(200);
			EXPECT_FALSE(reader(&s)) << count;
		}
	}
	// A refused chunk must not leave regions behind from a partial read.
	EXPECT_EQ(level_globals.geo_regions.count + level_globals.push_regions.count, 0);
}

} // namespace level_regions_test
