/*
 * Checks the small object helpers on hand-made objects, without starting the object system. A test
 * that needs a lookup puts a stack object straight into the shared obj_slots table, and the
 * fixture empties the table afterwards so that no pointer to a dead stack object outlives its
 * test. The array tests touch no shared table and so use no fixture.
 */
#include <gtest/gtest.h>

#include "gamesrc/object/obj_helpers.h"
#include "ksdk/os/ptrarray.h"

namespace {

class ObjHelpers : public ::testing::Test {
protected:
	void TearDown() override
	{
		for (Object *&slot : obj_slots)
			slot = nullptr;
	}
};

TEST_F(ObjHelpers, HandleLookup)
{
	Object obj;
	obj.handle = 0x00070005; // slot 5, signature 7
	obj_slots[5] = &obj;
	EXPECT_EQ(obj_from_handle(0x00070005), &obj);
	EXPECT_EQ(obj_from_handle(0x00080005), nullptr) << "a stale handle";
	// The number 6 is slot 6 with signature 0, so the lookup must cope with a null slot before it
	// compares signatures.
	EXPECT_EQ(obj_from_handle(6), nullptr) << "an empty slot";
	EXPECT_EQ(obj_from_handle(-1), nullptr);
	EXPECT_EQ(obj_from_handle(0x00010400), nullptr) << "slot 1024 is past the table";
	EXPECT_EQ(obj_from_handle(0x7FFFFFFF), nullptr);
}

TEST_F(ObjHelpers, EntityTests)
{
	EXPECT_FALSE(obj_is_hidden(nullptr));
	EXPECT_FALSE(entity_is_apc(nullptr));
	EXPECT_FALSE(entity_is_stationary(nullptr));

	EntityClass cls;
	Entity e;
	EXPECT_FALSE(entity_is_turret(&e)) << "no class";
	e.info = &cls;
	// Stationary means a top speed of exactly zero: even 0.0001 counts as able to move.
	cls.max_vel = 0.0001f;
	EXPECT_FALSE(entity_is_stationary(&e));
	cls.max_vel = 0.0f;
	EXPECT_TRUE(entity_is_stationary(&e));

	cls.flags = ECF_APC | ECF_TURRET | ECF_SLIPPERY;
	cls.flags2 = ECF2_DROOLS_SLIME;
	EXPECT_TRUE(entity_is_apc(&e));
	EXPECT_TRUE(entity_is_turret(&e));
	EXPECT_TRUE(entity_is_slippery(&e));
	EXPECT_FALSE(entity_is_sub(&e));
	EXPECT_FALSE(entity_is_humanoid(&e));
	EXPECT_TRUE(entity_drools_slime(&e));
	EXPECT_EQ(ECF_JEEP, 0x400000u);
	EXPECT_EQ(ECF_HUMANOID, 0x20000u);

	cls.mesh_kind = MESH_KIND_CHARACTER;
	EXPECT_FALSE(entity_has_character_mesh(&e)) << "no mesh";
	// Any non-null address will do here. It does not point to a real mesh, so the helper must not
	// read through it.
	e.mesh = reinterpret_cast<KMesh *>(&cls);
	EXPECT_TRUE(entity_has_character_mesh(&e));
	cls.use = ENTITY_USE_TURRET;
	EXPECT_TRUE(entity_is_usable_turret(&e));
	e.entity_flags = EF_CROUCHING;
	EXPECT_TRUE(entity_is_crouching(&e));
	e.flags = OF_HIDDEN;
	EXPECT_TRUE(obj_is_hidden(&e));
}

TEST_F(ObjHelpers, MotionHelpers)
{
	Object obj;
	// Every bit but the awake one starts set, so the check below shows that the helper adds it.
	obj.physics.flags = 0xFFFFFFFFu & ~PF_AWAKE;
	EXPECT_EQ(obj_mark_moved(&obj), &obj);
	EXPECT_EQ(obj.physics.flags & PF_AWAKE, PF_AWAKE);
	EXPECT_EQ(obj.flags, OF_NEW | OF_MOVED);

	obj.physics.flags = 0x80000001u;
	obj.physics.vel = {1, 2, 3};
	obj.physics.rot_vel = {4, 5, 6};
	obj.physics.ang_momentum = {7, 8, 9};
	physics_stop_motion(&obj.physics);
	// The top bit is cleared, 0x10000000 and 0x08000000 are set, and the unrelated low bit
	// survives.
	EXPECT_EQ(obj.physics.flags, 0x18000001u);
	EXPECT_EQ(obj.physics.vel.x + obj.physics.vel.y + obj.physics.vel.z, 0.0f);
	EXPECT_EQ(obj.physics.rot_vel.y, 0.0f);
	EXPECT_EQ(obj.physics.ang_momentum.z, 0.0f);
}

TEST(Arrays, SphereArray)
{
	Array<CollisionSphere> a;
	EXPECT_EQ(a.capacity, 0);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(a.push_sphere({{(float)i, 0, 0}, 1, -1, 0}), i);
	// The first push allocates room for 16 records, and the seventeenth raises the capacity to 32.
	EXPECT_EQ(a.capacity, 16);
	a.push_sphere({{16, 0, 0}, 1, -1, 0});
	EXPECT_EQ(a.capacity, 32);
	EXPECT_EQ(a.size(), 17);

	a.set_size_sphere(5);
	// Setting the size also trims the capacity to exactly that size, here from 32 to 5.
	EXPECT_EQ(a.capacity, 5);
	EXPECT_EQ(a.size(), 5);
	EXPECT_EQ(a.at_sphere(4)->centre.x, 4.0f) << "the first n records stay";
	a.set_size_sphere(7);
	EXPECT_EQ(a.size(), 7) << "growing sets the count; the new records are the caller's";
	EXPECT_EQ(a.at_sphere(4)->centre.x, 4.0f);
	a.clear();
	// Clearing keeps the block for reuse, while setting the size to 0 releases it.
	EXPECT_EQ(a.capacity, 7);
	a.set_size_sphere(0);
	EXPECT_EQ(a.capacity, 0);
	EXPECT_EQ(a.data, nullptr);
	a.push_sphere({{9, 0, 0}, 9, -1, 0});
	EXPECT_EQ(a.capacity, 16) << "a fresh block after the array was emptied";
}

TEST(Arrays, PointerAndFixedArrays)
{
	int x = 0, y = 0;
	PtrArray p;
	p.add_unique_2(&x);
	p.add_unique_2(&y);
	p.add_unique_2(&x);
	EXPECT_EQ(p.size(), 2);
	EXPECT_EQ(p.find(&y), 1);
	EXPECT_EQ(p.at(0), &x);

	FixedArray4 f;
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(f.add(&x), i);
	// A full array refuses the new pointer and keeps its four entries. It neither grows nor
	// overwrites.
	EXPECT_EQ(f.add(&y), -1);
	EXPECT_EQ(f.size(), 4);
	EXPECT_EQ(f.slots[3], &x);
}

} // namespace
