// Debris objects: a mesh thrown piece by piece, the life timer, impact sounds
// at the first impact only when asked, and a carve piece's solid given back
// when no object can be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g_solid/gpool.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_shape.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_move.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> traced;

class DebrisTest : public ObjTest {
protected:
	TempDir dir;

	void SetUp() override
	{
		ObjTest::SetUp();
		debris_init();
		// Six sub-objects around the origin, one along each axis.
		k3m::K3mWriter w = k3m::simple_mesh();
		const k3m::V3 centres[6] = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}};
		k3m::Submesh s = w.submeshes[0];
		w.submeshes.clear();
		for (int i = 0; i < 6; i++) {
			s.name = "piece" + std::to_string(i);
			s.sphere_centre = centres[i];
			s.sphere_radius = 0.5f;
			w.submeshes.push_back(s);
		}
		dir.write("six.k3m", w.bytes());
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
		traced.clear();
		gameplay_set_trace([](const char *step, const char *) { traced.push_back(step); });
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		ObjTest::TearDown();
		kmesh_shutdown();
		plat_run_exit_handlers();
	}
	static int sounds()
	{
		int n = 0;
		for (const std::string &s : traced)
			n += s == "debris_impact_sound";
		return n;
	}
};

// A mesh of six sub-objects throws six pieces, each outward from the mesh's
// centre at the speed, placed at its sub-object's centre.
TEST_F(DebrisTest, AMeshOfSixSubObjectsThrowsSixPieces)
{
	Object *source = make(OBJ_TYPE_CLUTTER, {10, 5, 10});
	ASSERT_NE(source, nullptr);
	debris_spawn_set(source, "six.k3m", -1, 2000, 3.0f, nullptr);
	ASSERT_EQ(debris_count(), 6);
	int outward = 0;
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		if (o->type != OBJ_TYPE_DEBRIS)
			continue;
		const Debris *d = static_cast<const Debris *>(o);
		const Vector3 off = d->pos - source->pos;
		EXPECT_NEAR(off.length(), 2.0f, 1e-4f);
		EXPECT_NEAR(d->physics.vel.length(), 3.0f, 1e-4f);
		outward += off.dot(d->physics.vel) > 5.9f;
		EXPECT_EQ(d->debris_flags, DEBRIS_SPAWNED_SET | DEBRIS_ONE_SOUND);
		EXPECT_TRUE(d->flags & OF_NO_OBJECT_COLLIDE);
		EXPECT_EQ(d->parent_handle, source->handle);
		EXPECT_LE(d->life_timer.time_left(), 2000);
	}
	EXPECT_EQ(outward, 6);
}

// A piece with a negative life never runs out of time; one at zero life goes.
TEST_F(DebrisTest, ANegativeLifeNeverExpires)
{
	for (int life : {-1, 500}) {
		DebrisCreateInfo info;
		info.pos = {1, 1, 1};
		info.life = life;
		Debris *d = debris_create(-1, "six.k3m", 1.0f, info, 0, 0.5f);
		ASSERT_NE(d, nullptr);
		EXPECT_FLOAT_EQ(d->life, d->radius * 50.0f);
		timestamp_advance(100000);
		debris_move(d);
		EXPECT_EQ((d->flags & OF_DELETE) != 0, life >= 0) << life;
		d->life = 0.0f;
		debris_move(d);
		EXPECT_TRUE(d->flags & OF_DELETE);
	}
}

// An impact is touching now but not the frame before: with flag 0x8 only the
// first one sounds; without it every one that finds the last sound ended.
TEST_F(DebrisTest, FlagEightSoundsOnlyTheFirstImpact)
{
	for (uint32_t flags : {DEBRIS_ONE_SOUND, 0u}) {
		traced.clear();
		DebrisCreateInfo info;
		info.debris_flags = flags;
		Debris *d = debris_create(-1, "six.k3m", 1.0f, info, 0, 0.5f);
		ASSERT_NE(d, nullptr);
		for (int bounce = 0; bounce < 3; bounce++) {
			d->physics.flags = (d->physics.flags | PF_AWAKE | PF_TOUCHED) & ~PF_TOUCHED_PREV;
			debris_frame(d);
			// Still touching the next frame: no new impact.
			d->physics.flags |= PF_TOUCHED_PREV;
			debris_frame(d);
		}
		EXPECT_EQ(d->impact_count, 3);
		EXPECT_EQ(sounds(), flags ? 1 : 3) << flags;
	}
}

// Pieces sink in liquid with a splash sized by their radius.
TEST_F(DebrisTest, TheSplashFollowsTheRadius)
{
	struct Case {
		float radius;
		const char *clip;
	} cases[] = {{0.05f, "water_splash_small"},
		     {0.1f, "water_splash_medium"},
		     {1.49f, "water_splash_medium"},
		     {2.0f, "water_splash_large"},
		     {3.0f, "water_splash_huge"}};
	for (const Case &c : cases)
		EXPECT_STREQ(debris_splash_name(c.radius), c.clip) << c.radius;
	DebrisCreateInfo info;
	Debris *d = debris_create(-1, "six.k3m", 1.0f, info, 0, 0.5f);
	ASSERT_NE(d, nullptr);
	d->physics.contact.liquid = 1;
	EXPECT_EQ(debris_on_collide(d), 2) << "it sinks";
}

// A piece that came to rest at the water splashes once, in the pass where
// it stopped, not again in every pass while it lies there.
TEST_F(DebrisTest, APieceAtRestInWaterSplashesOnce)
{
	DebrisCreateInfo info;
	Debris *d = debris_create(-1, "six.k3m", 1.0f, info, 0, 0.5f);
	ASSERT_NE(d, nullptr);
	d->physics.flags &= ~PF_AWAKE;
	d->physics.contact.fraction = 0.5f;
	d->physics.contact.liquid = 1;
	static int splashes;
	splashes = 0;
	obj_set_trace([](const char *step, Object *) { splashes += std::string(step) == "debris_on_collide"; });
	for (int i = 0; i < 5; i++)
		obj_post_move_all();
	obj_set_trace(nullptr);
	EXPECT_EQ(splashes, 1);
}

// When the pool is full the carve piece's solid is deleted: its faces go back.
TEST_F(DebrisTest, AFailedCreationGivesTheSolidBack)
{
	std::vector<Object *> full;
	while (Object *o = make(OBJ_TYPE_DEBRIS))
		full.push_back(o);
	ASSERT_EQ(full.size(), 50u);
	const int free_before = face_pool_num_free();
	GSolid *piece = gsolid_make_box(1, 1, 1, 0, 0, 0);
	ASSERT_NE(piece, nullptr);
	EXPECT_LT(face_pool_num_free(), free_before);
	DebrisCreateInfo info;
	info.debris_flags = DEBRIS_OWNS_SOLID;
	EXPECT_EQ(debris_create_from_solid(-1, piece, info), nullptr);
	EXPECT_EQ(face_pool_num_free(), free_before);
}

} // namespace
