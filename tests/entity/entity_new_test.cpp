/*
 * Creates entities from small class tables written inside each test and checks the state that
 * entity_new leaves in them. A test first passes its classes to read, because make looks a class
 * up by name and hands the resulting index to entity_new. The checks then look at the entity, at
 * the class entry it came from and at the global list of entities. The tests also change globals
 * such as multi_state and weapon_info, and entities made before such a change keep the values they
 * were given.
 */
#include <cmath>

#include "tests/entity/entity_fixture.h"

namespace {

using entity_tbl::Class;

class EntityNew : public EntityTest {
protected:
	// The position is fixed at (1, 2, 3), which the world sphere check in ListSpheresAndEyeLimits
	// relies on. The result may be null, so a test that goes on to use the entity should assert it
	// first.
	static Entity *make(const char *cls, uint32_t flags = 0, const Matrix3 &orient = Matrix3({1, 0, 0}, {0, 1, 0},
											    {0, 0, 1}))
	{
		return entity_new(entity_class_by_name(cls), "", -1, {1, 2, 3}, orient, flags, -1);
	}
};

TEST_F(EntityNew, LifeDragAndArmourFromTheClass)
{
	// Drag is mass * acceleration / top speed: the walker gets 80 * 20 / 5 = 320. The statue's top
	// speed of 0 cannot be a divisor, so a fixed 100 is expected. The swimming fish has the
	// walker's mass and top speed, yet is divided by 10, giving 160. A life of -1 becomes 100 plus
	// the invulnerable flag.
	read({Class("immortal").set("$Life:", "-1").set("$Envirosuit:", "25"),
	      Class("statue").set("$Max Vel:", "0"),
	      Class("walker").set("$Mass:", "80").set("$Acceleration:", "20").set("$Max Vel:", "5"),
	      Class("fish").set("$Flags:", "(\"water_only\" \"swim\")").set("$Mass:", "80").set("$Max Vel:", "5")});
	Entity *immortal = make("immortal");
	ASSERT_NE(immortal, nullptr);
	EXPECT_FLOAT_EQ(immortal->life, 100.0f);
	EXPECT_TRUE(immortal->flags & OF_INVULNERABLE);
	EXPECT_FLOAT_EQ(immortal->armor, 25.0f);
	EXPECT_FLOAT_EQ(make("statue")->physics.drag, 100.0f);
	Entity *walker = make("walker");
	EXPECT_FLOAT_EQ(walker->physics.drag, 80.0f * 20.0f / 5.0f);
	EXPECT_FLOAT_EQ(walker->life, 100.0f);
	EXPECT_FALSE(walker->flags & OF_INVULNERABLE);
	EXPECT_FLOAT_EQ(make("fish")->physics.drag, 80.0f * 20.0f / 10.0f);
	// Armour starts at 0 in a multiplayer game.
	multi_state.active = true;
	// The same class gave 25 armour above, so the multiplayer rule is applied when the entity is
	// created, not when the table is read.
	Entity *mp = make("immortal");
	EXPECT_FLOAT_EQ(mp->armor, 0.0f);
	EXPECT_NE(mp->physics.flags & 0x70, 0u);
}

TEST_F(EntityNew, UprightUnlessItFlies)
{
	read({Class("runner"), Class("plane").set("$Movemode:", "\"fighter\"")});
	// The third angle is the heading: the runner is expected to end with wanted_angles.y at 1.0.
	const Matrix3 tilted(0.4f, 0.3f, 1.0f);
	Entity *runner = make("runner", 0, tilted);
	Entity *plane = make("plane", 0, tilted);
	ASSERT_TRUE(runner && plane);
	EXPECT_NEAR(runner->orient.uvec.y, 1.0f, 1e-6f);
	EXPECT_NEAR(runner->orient.fvec.y, 0.0f, 1e-6f);
	EXPECT_NEAR(runner->orient.rvec.dot(runner->orient.fvec), 0.0f, 1e-6f);
	// The heading survives the straightening.
	EXPECT_NEAR(std::atan2(runner->orient.fvec.x, runner->orient.fvec.z),
		    std::atan2(tilted.fvec.x, tilted.fvec.z), 1e-5f);
	EXPECT_NEAR(runner->wanted_angles.y, 1.0f, 1e-5f);
	EXPECT_NEAR(plane->orient.uvec.y, tilted.uvec.y, 1e-6f);
	EXPECT_NEAR(plane->orient.fvec.y, tilted.fvec.y, 1e-6f);
	// Looking straight up still gives a proper frame.
	Entity *up = make("runner", 0, Matrix3({1, 0, 0}, {0, 0, -1}, {0, 1, 0}));
	// The forward vector here is (0, 1, 0), with no horizontal part to take a heading from. A
	// determinant of 1 rules out a frame with a zero or duplicated axis.
	EXPECT_NEAR(up->orient.determinant(), 1.0f, 1e-4f);
	EXPECT_NEAR(up->orient.uvec.y, 1.0f, 1e-6f);
}

TEST_F(EntityNew, WeaponsAndClips)
{
	read({Class("soldier").set("$Default Primary:", "\"Rifle\"").set("$Default Secondary:", "\"Grenade\"")});
	// An AI's starting clip is random within a range, so one entity would prove little. Deleting
	// each one keeps them from piling up over the 40 rounds.
	for (int i = 0; i < 40; i++) {
		Entity *ai = make("soldier");
		ASSERT_NE(ai, nullptr);
		EXPECT_GE(ai->ai.clip[0], 2);
		EXPECT_LE(ai->ai.clip[0], 11);
		EXPECT_GE(ai->ai.clip[1], 2);
		EXPECT_LE(ai->ai.clip[1], 29);
		// A clip of one starts full.
		EXPECT_EQ(ai->ai.clip[2], 1);
		obj_delete(ai);
	}
	// An AI repositions slowly by chance, except with a melee weapon in hand.
	weapon_info[0].flags |= WEAPON_FLAG_MELEE;
	entity_shutdown();
	read({Class("soldier").set("$Default Primary:", "\"Rifle\"").set("$Default Secondary:", "\"Grenade\""),
	      Class("brawler").set("$Default Primary:", "\"Pistol\"")});
	// These count how many of 20 tries got the slow flag. The soldier needs only one hit, since
	// the flag is a matter of chance, while the brawler, whose weapon has the melee flag, must
	// have none.
	int slow_soldiers = 0, slow_brawlers = 0;
	for (int i = 0; i < 20; i++) {
		slow_soldiers += make("soldier")->ai.slow_reposition;
		slow_brawlers += make("brawler")->ai.slow_reposition;
	}
	EXPECT_GT(slow_soldiers, 0);
	EXPECT_EQ(slow_brawlers, 0);
	obj_delete_all_but_persistent();

	// The player takes no random clip: the rifle holds 30, where an AI gets 29 at most. Only the
	// class's two default weapons are owned, at indices 1 and 2, with their ammo pools full.
	Entity *player = make("soldier", ECREATE_PLAYER);
	EXPECT_EQ(player->ai.clip[1], 30);
	EXPECT_EQ(player->ai.has_weapon[1], 1);
	EXPECT_EQ(player->ai.has_weapon[2], 1);
	EXPECT_EQ(player->ai.has_weapon[0], 0);
	EXPECT_EQ(player->current_weapon, 1);
	EXPECT_EQ(player->ai.weapon, 1);
	EXPECT_EQ(player->ai.secondary_weapon, 2);
	EXPECT_EQ(player->ai.ammo[1], weapon_info[1].max_ammo);
	EXPECT_EQ(player->ai.ammo[2], weapon_info[2].max_ammo);
	EXPECT_TRUE(player->flags & OF_PLAYER);
}

TEST_F(EntityNew, FlagsFromClassAndCreateFlags)
{
	// The second argument of set is just the value, while add takes the whole table line, key
	// included.
	read({Class("ghost").set("$Flags:", "(\"fly\" \"no_collide\")"),
	      Class("pal").add("$Flags2:", "$Flags2: (\"collide_player\")").set("$Flags:", "(\"walk\" \"mouselook\")"),
	      Class("jeep").set("$Flags:", "(\"jeep\")").add("$Use:", "$Use: \"turret\" +radius: 1")});
	Entity *ghost = make("ghost", ECREATE_HIDDEN);
	EXPECT_EQ(ghost->physics.flags & 0x70, 0u);
	EXPECT_TRUE(ghost->flags & OF_HIDDEN);
	EXPECT_TRUE(ghost->flags & OF_NO_PLAYER_COLLIDE);
	EXPECT_TRUE(ghost->physics.flags & PF_PUSHABLE);
	Entity *pal = make("pal", ECREATE_PLAYER);
	EXPECT_FALSE(pal->flags & OF_NO_PLAYER_COLLIDE);
	EXPECT_EQ(pal->physics.flags & 0x80, 0x80u);
	EXPECT_EQ(pal->ai.direct_turn, 1);
	// The same class without ECREATE_PLAYER does not turn directly, so the mouselook flag alone is
	// not enough.
	EXPECT_EQ(make("pal")->ai.direct_turn, 0);
	Entity *jeep = make("jeep", ECREATE_NO_PLAYER_COLLIDE);
	// PF_PUSHABLE is in the mask but not in the expected value, so this also proves that the jeep
	// is not pushable, unlike the ghost.
	EXPECT_EQ(jeep->physics.flags & (0x4000 | 0x1000 | PF_PUSHABLE), 0x4000u | 0x1000u);
	EXPECT_TRUE(jeep->flags & OF_NO_PLAYER_COLLIDE);
	EXPECT_FLOAT_EQ(jeep->physics.elasticity, 0.2f);
	EXPECT_FLOAT_EQ(jeep->physics.friction, 0.1f);
	EXPECT_EQ(jeep->physics.collide_flags, 0x3000u);
	// Three classes were read, so valid indices are 0 to 2; -1 and 3 are the nearest values
	// outside on either side.
	EXPECT_EQ(entity_new(-1, "", -1, {0, 0, 0}, jeep->orient, 0, -1), nullptr);
	EXPECT_EQ(entity_new(3, "", -1, {0, 0, 0}, jeep->orient, 0, -1), nullptr);
}

TEST_F(EntityNew, ListSpheresAndEyeLimits)
{
	read({Class("blob").set("$Collision Radius:", "0.75")
		      .add("$Min Relative Eye PHB:", "$Min Relative Eye PHB: <-10, 0, 0>")
		      .add("$Min Relative Eye PHB:", "$Max Relative Eye PHB: <20, 0, 0>")});
	EXPECT_EQ(entity_first(), nullptr);
	Entity *a = make("blob");
	Entity *b = make("blob");
	Entity *c = make("blob");
	ASSERT_TRUE(a && b && c);
	EXPECT_EQ(entity_count(), 3);
	EXPECT_EQ(entity_first(), a);
	EXPECT_EQ(entity_next(a), b);
	EXPECT_EQ(entity_next(c), nullptr);
	// Removing the middle entity tests the relinking: a must now lead straight to c.
	obj_delete(b);
	EXPECT_EQ(entity_count(), 2);
	EXPECT_EQ(entity_next(a), c);
	// A class without a mesh: one sphere of its collision radius at the origin.
	const EntityClass &cls = entity_classes[0];
	EXPECT_TRUE(cls.flags & ECF_MESH_BUILT);
	ASSERT_EQ(cls.spheres.count, 1);
	EXPECT_FLOAT_EQ(cls.spheres.at(0).radius, 0.75f);
	ASSERT_EQ(a->physics.spheres.count, 1);
	EXPECT_FLOAT_EQ(a->physics.spheres.at(0)->radius, 0.75f);
	ASSERT_EQ(a->sphere_world.count, 1);
	// The sphere sits at the entity's origin, so its world position is the spawn point set in
	// make.
	EXPECT_EQ(*a->sphere_world.at(0), (Vector3{1, 2, 3}));
	// The table gives eye limits in degrees and the entity holds radians: -10 becomes about
	// -0.1745.
	EXPECT_NEAR(a->eye_min.x, -10.0f * 3.14159265f / 180.0f, 1e-6f);
	EXPECT_NEAR(a->eye_max.x, 20.0f * 3.14159265f / 180.0f, 1e-6f);
	EXPECT_NEAR(a->fov_cos, 0.70710678f, 1e-5f);
	obj_delete(a);
	obj_delete(c);
	EXPECT_EQ(entity_first(), nullptr);
	EXPECT_EQ(entity_count(), 0);
}

// Every shielded entity keeps the table's speed and move mode, though the
// first one leaves 8 and "hover" in the class.
TEST_F(EntityNew, NanoShieldKeepsTheTableValues)
{
	read({Class("shielded").set("$Flags:", "(\"walk\" \"nano_shield\")").set("$Max Vel:", "6")});
	Entity *first = make("shielded");
	Entity *second = make("shielded");
	ASSERT_TRUE(first && second);
	// The second entity is the telling one: had it saved the class's current values, it would hold
	// 8 and "hover" instead of 6 and "run".
	for (Entity *e : {first, second}) {
		EXPECT_TRUE(e->nano_shield);
		EXPECT_FLOAT_EQ(e->nano_saved_max_vel, 6.0f);
		EXPECT_STREQ(e->nano_saved_movemode.c_str(), "run");
		EXPECT_FLOAT_EQ(e->max_speed, 8.0f);
	}
	EXPECT_FLOAT_EQ(entity_classes[0].max_vel, 8.0f);
	EXPECT_STREQ(entity_classes[0].movemode_name.c_str(), "hover");
}

} // namespace
