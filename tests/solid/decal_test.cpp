// Decals on level faces: the limits of decal_add in their order, the classes,
// a decal through a portal, the facing thresholds of gathering and projection,
// polygons that follow split and deleted faces, face-covering coordinates,
// aging, faces of too many corners, and carried decals in the next level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/face.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_level.h"

namespace {

class DecalTest : public ::testing::Test {
protected:
	void SetUp() override { decal_free_list_init(); }
	void TearDown() override
	{
		decal_shutdown();
		frame_time = 0.0f;
	}

	// A decal that touches nothing (no solid): only the limits act.
	static Decal *bare(uint32_t flags)
	{
		const Vector3 p{0, 0, 0}, e{1, 1, 1};
		return decal_add(nullptr, nullptr, nullptr, &p, &mat_identity, &e, 7, 255, flags | DECAL_ORIENTED, 1.0f);
	}
	static bool fading(const Decal *d) { return d->flags & DECAL_FADING; }
	static bool live(const Decal *d)
	{
		Decal *first;
		int n;
		decal_get_list(&first, &n);
		const Decal *x = first;
		for (int i = 0; i < n; i++, x = x->next)
			if (x == d)
				return true;
		return false;
	}
};

TEST_F(DecalTest, TheLevelWideLimits)
{
	std::vector<Decal *> d;
	d.push_back(bare(DECAL_PERMANENT));
	for (int i = 1; i < 96; i++)
		d.push_back(bare(0));
	EXPECT_FALSE(fading(d[1]));
	// The 97th fades the oldest that is not permanent.
	d.push_back(bare(0));
	EXPECT_FALSE(fading(d[0]));
	EXPECT_TRUE(fading(d[1]));
	EXPECT_FALSE(fading(d[2]));
	while (d.size() < 128)
		d.push_back(bare(0));
	EXPECT_EQ(decal_num_live(), 128);
	d[2]->flags |= DECAL_CARRIED;
	// The 129th frees the oldest that is neither permanent nor carried.
	Decal *d129 = bare(0);
	ASSERT_NE(d129, nullptr);
	EXPECT_EQ(decal_num_live(), 128);
	EXPECT_TRUE(live(d[0]));
	EXPECT_TRUE(live(d[2]));
	EXPECT_EQ(d129, d[1]) << "the freed record is taken again";
	EXPECT_FALSE(fading(d129));
}

TEST_F(DecalTest, ImpactAndBlastClasses)
{
	std::vector<Decal *> impacts;
	for (int i = 0; i < 14; i++)
		impacts.push_back(bare(DECAL_IMPACT));
	EXPECT_FALSE(fading(impacts[0]));
	impacts.push_back(bare(DECAL_IMPACT)); // the 15th
	EXPECT_TRUE(fading(impacts[0]));
	impacts.push_back(bare(DECAL_IMPACT));
	EXPECT_TRUE(fading(impacts[1]));
	EXPECT_EQ(decal_num_impacts(), 16);
	bare(DECAL_IMPACT); // the 17th
	EXPECT_EQ(decal_num_impacts(), 16);
	EXPECT_FALSE(live(impacts[0])) << "the oldest impact went";
	EXPECT_TRUE(live(impacts[1]));
	for (int i = 0; i < 40; i++)
		bare(DECAL_BLAST);
	EXPECT_EQ(decal_num_blasts(), 32);

	// 128 permanent decals leave no room for an impact.
	decal_free_list_init();
	for (int i = 0; i < 128; i++)
		ASSERT_NE(bare(DECAL_PERMANENT), nullptr);
	EXPECT_EQ(bare(DECAL_IMPACT), nullptr);
	EXPECT_EQ(decal_num_impacts(), 0);
	EXPECT_EQ(decal_num_live(), 128);
}

TEST_F(DecalTest, AgingFadesAndExpires)
{
	Decal *d = bare(0);
	d->flags |= DECAL_FADING;
	d->alpha = 3;
	Decal *slow = bare(0);
	slow->flags |= DECAL_FADING;
	slow->alpha = 10;
	frame_time = 1.0f / 60.0f; // 4 a frame
	decal_do_frame();
	EXPECT_FALSE(live(d));
	EXPECT_TRUE(live(slow));
	EXPECT_EQ(slow->alpha, 6);
	EXPECT_EQ(decal_num_live(), 1);
}

// One face in the plane z = 0 facing +z, 4 x 4 around the origin.
struct Floor {
	SolidBuilder sb;
	GFace *face;
	Floor() { face = sb.add_quad(nullptr, 2, 0.0f, -2, 2, -2, 2, Vector3{0, 0, 1}, -1); }
};

TEST_F(DecalTest, FacingThresholds)
{
	struct Case {
		float dot;
		bool oriented;
		bool polygon;
	} cases[] = {
		{-0.2f, true, false}, {-0.3f, true, true}, {-1.0f, true, true}, {0.5f, true, false},
		// Gathering takes the face above -0.5 and turns the decal onto it.
		{-0.2f, false, true}, {-0.6f, false, true},
	};
	for (const Case &c : cases) {
		Floor fl;
		Matrix3 m;
		m.set_from_forward(Vector3{std::sqrt(1.0f - c.dot * c.dot), 0.0f, c.dot});
		const Vector3 p{0, 0, 0}, e{1, 1, 1};
		Decal *d = decal_create_on_solid(&fl.sb.solid, &p, &m, &e, 3, c.oriented ? DECAL_ORIENTED : 0, 1.0f);
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->poly_count, c.polygon ? 1 : 0) << c.dot << " " << c.oriented;
		if (c.polygon) {
			EXPECT_NE(fl.face->decals, nullptr);
			EXPECT_TRUE(fl.face->attributes.flags & FACE_CLIPPED_DECALS);
		}
		decal_free(d);
		EXPECT_EQ(fl.face->decals, nullptr);
		EXPECT_EQ(decal_polys_in_use(), 0);
	}
}

TEST_F(DecalTest, ClippedPolygonCoordinates)
{
	Floor fl;
	Matrix3 m;
	m.set_from_forward(Vector3{0, 0, -1});
	const Vector3 p{1.5f, 0, 0}, e{2, 2, 2};
	Decal *d = decal_create_on_solid(&fl.sb.solid, &p, &m, &e, 3, DECAL_ORIENTED, 1.0f);
	ASSERT_EQ(d->poly_count, 1);
	const DecalPoly *poly = d->polys;
	// The decal's box reaches past the face's edge at x = 2: cut there.
	ASSERT_EQ(poly->point_count, 4);
	for (int i = 0; i < 4; i++) {
		const DecalPoint &q = poly->points[i];
		EXPECT_LE(q.pos.x, 2.0f + 1e-5f);
		EXPECT_GE(q.pos.x, 0.5f - 1e-5f);
		EXPECT_NEAR(q.u, 0.5f + m.rvec.dot(q.pos - p) / 2.0f, 1e-5f);
		EXPECT_GE(q.u, 0.0f);
		EXPECT_LE(q.u, 1.0f);
	}
	EXPECT_EQ(poly->lightmap_bitmap, -1);
}

TEST_F(DecalTest, FaceCoveringCoordinatesAndTiling)
{
	Floor fl;
	Matrix3 m;
	m.set_from_forward(Vector3{0, 0, -1});
	const Vector3 p{0, 0, 0}, e{2, 1, 1};
	Decal *d = decal_create_on_solid(&fl.sb.solid, &p, &m, &e, 3, DECAL_ORIENTED | DECAL_FACE_MAPPED | DECAL_TILE_U,
					 3.0f);
	ASSERT_EQ(d->poly_count, 1);
	EXPECT_TRUE(fl.face->attributes.flags & FACE_COVERING_DECALS);
	const DecalPoly *poly = d->polys;
	const GFaceVertex *fv = fl.face->vertices;
	float lo = 1e9f;
	for (int i = 0; i < 4; i++, fv = fv->next) {
		const float u = (0.5f + m.rvec.dot(fv->vertex->pos - p) / 2.0f) * 2.0f / 1.0f * 3.0f;
		lo = std::min(lo, u);
		EXPECT_NEAR(poly->face_uv[i][0] - u, poly->face_uv[0][0] - (0.5f + m.rvec.dot(fl.face->vertices->vertex->pos - p) / 2.0f) * 6.0f, 1e-4f);
		EXPECT_NEAR(poly->face_uv[i][1], 0.5f - m.uvec.dot(fv->vertex->pos - p), 1e-5f) << "v untiled, unclamped";
	}
	float got_lo = 1e9f;
	for (int i = 0; i < 4; i++)
		got_lo = std::min(got_lo, poly->face_uv[i][0]);
	EXPECT_NEAR(got_lo, lo - std::floor(lo), 1e-4f) << "the tiled axis is brought back by whole numbers";
}

TEST_F(DecalTest, PolygonsFollowSplitAndDeletedFaces)
{
	Floor fl;
	Matrix3 m;
	m.set_from_forward(Vector3{0, 0, -1});
	const Vector3 p{0, 0, 0}, e{2, 2, 2};
	Decal *d = decal_create_on_solid(&fl.sb.solid, &p, &m, &e, 3, DECAL_ORIENTED, 1.0f);
	ASSERT_EQ(d->poly_count, 1);
	// The face is replaced by its two halves: the decal goes onto both.
	GFace *a = fl.sb.add_quad(nullptr, 2, 0.0f, -2, 0, -2, 2, Vector3{0, 0, 1}, -1);
	GFace *b = fl.sb.add_quad(nullptr, 2, 0.0f, 0, 2, -2, 2, Vector3{0, 0, 1}, -1);
	GFace *pieces[2] = {a, b};
	decal_move_to_faces(fl.face, pieces, 2);
	EXPECT_EQ(fl.face->decals, nullptr);
	EXPECT_TRUE(live(d));
	EXPECT_EQ(d->poly_count, 2);
	EXPECT_NE(a->decals, nullptr);
	EXPECT_NE(b->decals, nullptr);
	// Both halves deleted: the decal has nothing left and goes.
	decal_remove_face(a);
	EXPECT_TRUE(live(d));
	decal_remove_face(b);
	EXPECT_FALSE(live(d));
	EXPECT_EQ(decal_polys_in_use(), 0);
	EXPECT_FALSE(b->attributes.flags & FACE_CLIPPED_DECALS);
}

TEST_F(DecalTest, FacesOfMoreThan25CornersGetNoPolygon)
{
	SolidBuilder sb;
	std::vector<BuildCorner> ring;
	for (int i = 0; i < 30; i++) {
		BuildCorner c;
		const float a = float(i) * 6.2831853f / 30.0f;
		c.pos = Vector3{2.0f * std::cos(a), 2.0f * std::sin(a), 0.0f};
		ring.push_back(c);
	}
	sb.add_face(nullptr, ring, Vector3{0, 0, 1}, -1);
	Matrix3 m;
	m.set_from_forward(Vector3{0, 0, -1});
	const Vector3 p{0, 0, 0}, big{8, 8, 8};
	const int before = decal_polys_too_many_corners();
	EXPECT_EQ(decal_create_on_solid(&sb.solid, &p, &m, &big, 3, DECAL_ORIENTED | DECAL_FACE_MAPPED, 1.0f)->poly_count,
		  0);
	EXPECT_EQ(decal_create_on_solid(&sb.solid, &p, &m, &big, 3, DECAL_ORIENTED, 1.0f)->poly_count, 0);
	EXPECT_EQ(decal_polys_too_many_corners(), before + 2);
}

TEST_F(DecalTest, ADecalThroughAPortalIsListedInBothRooms)
{
	auto lv = make_test_level();
	Room *r0 = lv->rooms[0], *r1 = lv->rooms[1];
	// On the floor of room 0 right at the shared wall.
	DecalInfo info;
	info.solid = lv->solid();
	info.room = r0;
	info.pos = Vector3{15.5f, 0.0f, 6.0f};
	// Callers point forward out of the surface; gathering turns it onto the faces.
	info.orient.set_from_forward(Vector3{0, 1, 0});
	info.extents = Vector3{3, 3, 3};
	info.bitmap = 3;
	Decal *d = decal_create(&info);
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->second_room, r1);
	EXPECT_EQ(r0->decals.count, 1);
	EXPECT_EQ(r1->decals.count, 1);
	EXPECT_GE(d->poly_count, 2) << "on the floors of both rooms";
	decal_free(d);
	EXPECT_EQ(r0->decals.count, 0);
	EXPECT_EQ(r1->decals.count, 0);
}

TEST_F(DecalTest, CarriedDecalsArePlacedInTheNextLevel)
{
	TempDir dir;
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".tga", 0);
	bm_init();
	auto lv = make_test_level();
	Decal *keep = bare(DECAL_CARRIED);
	keep->bitmap = 40;
	Decal *lost = bare(DECAL_CARRIED);
	lost->bitmap = 41; // not in the table
	Decal *faded = bare(DECAL_CARRIED | DECAL_FADING);
	faded->bitmap = 40;
	Decal *plain = bare(0);
	decal_level_free();
	EXPECT_FALSE(live(plain));
	EXPECT_EQ(decal_num_live(), 3);
	decal_carried_bitmaps.count = 1;
	std::snprintf(decal_carried_bitmaps.entries[0].name, 32, "%s", "mark.tga");
	decal_carried_bitmaps.entries[0].handle = 40;
	const Vector3 offset = lv->centre(0);
	decal_place_restored(lv->solid(), &offset);
	ASSERT_EQ(decal_num_live(), 1);
	Decal *first;
	int n;
	decal_get_list(&first, &n);
	EXPECT_EQ(first->pos, offset);
	EXPECT_EQ(first->room, lv->rooms[0]);
	EXPECT_EQ(first->solid, lv->solid());
	EXPECT_EQ(first->flags & DECAL_CARRIED, 0u);
	EXPECT_EQ(first->bitmap, bm_find("mark.tga"));
	EXPECT_EQ(lv->rooms[0]->decals.count, 1);
	decal_shutdown();
	plat_run_exit_handlers();
	(void)keep;
	(void)lost;
	(void)faded;
}

} // namespace
