// Entity operations from outside the frame: deletion, the headlamp of riders
// and hosts, the helmet a hit knocks off, the voice and the corpse carry.
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/object/debris.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/k3m_writer.h"

namespace entity_hooks_test {

using entity_tbl::Class;

const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class Hooks : public EntityTest {
protected:
	Player local;

	void SetUp() override
	{
		k3m::K3mWriter guard = k3m::simple_mesh();
		k3m::Dummy helmet;
		helmet.name = "helmet";
		helmet.pos = {0, 1.8f, 0};
		guard.submeshes[0].levels[0].dummies = {helmet};
		dir.write("guard.k3m", guard.bytes());
		dir.write("helmet.k3m", k3m::simple_mesh().bytes());
		EntityTest::SetUp();
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
		character_system_init(-1);
		read({Class("guard")
			      .set("$K3D Filename:", "\"guard.k3m\"")
			      .set("$Flags:", "(\"walk\" \"humanoid\")"),
		      Class("jeep").add("$Use:", "$Use: \"vehicle\"").add("$Use:", "+radius: 2")});
		debris_init();
	}
	void TearDown() override
	{
		player_local = nullptr;
		EntityTest::TearDown();
		kmesh_shutdown();
	}
	static Entity *make(const char *cls, const Vector3 &pos = {0, 1, 0}, const Matrix3 &orient = kIdentity)
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, pos, orient, 0, -1);
		EXPECT_NE(e, nullptr) << cls;
		return e;
	}
};

// Deleting the local player's body clears the player's pointer to it; other
// deletions leave it alone.
TEST_F(Hooks, DeletingTheLocalPlayersEntityClearsThePointer)
{
	Entity *mine = make("guard");
	Entity *other = make("guard", {5, 1, 0});
	local.entity_handle = mine->handle;
	player_local = &local;
	const int before = entity_count();
	obj_delete(other);
	EXPECT_EQ(local.entity_handle, mine->handle);
	EXPECT_EQ(entity_count(), before - 1);
	obj_delete(mine);
	EXPECT_EQ(local.entity_handle, -1);
	EXPECT_EQ(entity_count(), before - 2);
	EXPECT_EQ(entity_first(), nullptr);
}

// A gunner's headlamp lights the jeep it rides, and goes off with it.
TEST_F(Hooks, TheHeadlampReachesTheHost)
{
	Entity *jeep = make("jeep");
	Entity *gunner = make("guard", {0, 2, 0});
	Entity *walker = make("guard", {9, 1, 0});
	gunner->host_handle = jeep->handle;
	entity_headlamp_on(gunner);
	EXPECT_TRUE(entity_headlamp_is_on(gunner));
	EXPECT_TRUE(entity_headlamp_is_on(jeep));
	EXPECT_FALSE(entity_headlamp_is_on(walker));
	entity_headlamp_off(gunner);
	EXPECT_FALSE(entity_headlamp_is_on(jeep));
	entity_headlamp_on(jeep);
	EXPECT_FALSE(entity_headlamp_is_on(gunner)) << "a host does not light its riders";
}

// A hit from behind sends the helmet forward and up, at about 4 units a
// second, for 20 s; the helmet is off whatever became of the debris.
TEST_F(Hooks, AHelmetHitFromBehindFliesForward)
{
	Entity *e = make("guard");
	e->info->helmet_mesh_file = "helmet.k3m";
	e->helmet_mesh = kmesh_create_static("helmet.k3m");
	ASSERT_NE(e->helmet_mesh, nullptr);
	e->entity_flags |= EF_HELMET_ON;
	// The shot flies along the guard's own facing (+z): from behind.
	Entity *shooter = make("guard", {0, 1, -5});
	EXPECT_EQ(entity_knock_off_helmet(e, nullptr), nullptr) << "no hitter, nothing";
	EXPECT_TRUE(e->entity_flags & EF_HELMET_ON);
	Debris *helmet = entity_knock_off_helmet(e, shooter);
	ASSERT_NE(helmet, nullptr);
	EXPECT_FALSE(e->entity_flags & EF_HELMET_ON);
	const Vector3 v = helmet->physics.vel;
	EXPECT_GT(v.z, 2.0f);
	EXPECT_GT(v.y, 2.0f);
	EXPECT_NEAR(v.length(), 4.0f, 0.05f);
	EXPECT_NEAR(helmet->pos.y, 2.8f, 1e-3f) << "at the helmet point";
	EXPECT_TRUE(helmet->flags & OF_NO_OBJECT_COLLIDE);
	EXPECT_EQ(helmet->debris_flags & (DEBRIS_SCATTER | DEBRIS_ONE_SOUND), DEBRIS_SCATTER | DEBRIS_ONE_SOUND);

	// A class without a helmet point loses the bit and makes nothing.
	Entity *jeep = make("jeep", {20, 1, 0});
	jeep->entity_flags |= EF_HELMET_ON;
	EXPECT_EQ(entity_knock_off_helmet(jeep, shooter), nullptr);
	EXPECT_FALSE(jeep->entity_flags & EF_HELMET_ON);
}

// The voice: nothing for sound -1 or a dying speaker; stopping forgets it.
TEST_F(Hooks, TheVoiceRefusesTheDyingAndStops)
{
	Entity *e = make("guard");
	EXPECT_EQ(entity_speak(e, -1, false), -1);
	e->entity_flags |= EF_DYING;
	EXPECT_EQ(entity_speak(e, 0, false), -1);
	e->voice_sound = 7;
	entity_stop_speaking(e);
	EXPECT_EQ(e->voice_sound, -1);
	EXPECT_FALSE(entity_is_speaking(e));
}

// The end of a carry: the corpse goes, the carrier runs again.
TEST_F(Hooks, TheCarriedCorpseIsDeleted)
{
	Entity *carrier = make("guard");
	Entity *body = make("guard", {3, 1, 0});
	carrier->ai.carried_corpse = body->handle;
	entity_delete_carried_corpse(carrier);
	EXPECT_EQ(carrier->ai.carried_corpse, -1);
	EXPECT_TRUE(body->flags & OF_DELETE);
	EXPECT_EQ(carrier->speed_mode, 1);
}

} // namespace entity_hooks_test
