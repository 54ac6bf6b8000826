// What a class learns from its mesh when its first entity is created: the
// eye, the standing and crouched spheres, the room standing up needs, the
// muzzle, hand, thruster and corona points, the seats and the spine bones.
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/ca/anim.h"
#include "g_solid/light.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/parse/parse.h"
#include "tests/entity/entity_fixture.h"
#include "gamesrc/clutter/clutter.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "ksdk/geom/effect_instance.h"
#include "tests/support/kfx_writer.h"

namespace entity_mesh_test {

using entity_tbl::Class;

k3m::Dummy dummy(const char *name, k3m::V3 pos = {0, 0, 0})
{
	k3m::Dummy d;
	d.name = name;
	d.pos = pos;
	return d;
}

// A static vehicle: an eye off the centre line, muzzles numbered 1, 2 and 4,
// two thrusters, one corona, two seats, and two prop points for spheres.
k3m::K3mWriter vehicle_mesh()
{
	k3m::K3mWriter w = k3m::simple_mesh();
	w.submeshes[0].levels[0].dummies = {
		dummy("eye", {0.1f, 1.5f, 0.2f}), dummy("primary_1"), dummy("primary_2", {0, 1, 3}), dummy("primary_4"),
		dummy("secondary_1"), dummy("thruster_1"), dummy("thruster_2"), dummy("corona_1"),
		dummy("interface_1"), dummy("interface_2"), dummy("muzzle_1"), dummy("hand_left")};
	w.prop_points = {{"body", -1, {0, 1, 0}, 1.0f}, {"nose", -1, {0.5f, 0.5f, 2}, 0.4f}};
	return w;
}

// A static guard with one hand point, and a held model with its grip ahead of
// its origin.
k3m::K3mWriter guard_mesh()
{
	k3m::K3mWriter w = k3m::simple_mesh();
	w.submeshes[0].levels[0].dummies = {dummy("primary_weapon_1", {0.5f, 1, 0})};
	return w;
}
k3m::K3mWriter shield_mesh()
{
	k3m::K3mWriter w = k3m::simple_mesh();
	w.prop_points = {{"grip_1", -1, {0, 0, 0.2f}, 0.1f}};
	return w;
}

// A jeep with its gun point 2 above its origin and two seats, and the shared
// mounted gun with its muzzle 1 ahead.
k3m::K3mWriter car_mesh()
{
	k3m::K3mWriter w = k3m::simple_mesh();
	w.submeshes[0].levels[0].dummies = {dummy("jeep_gun", {0, 2, 0}), dummy("interface_1"), dummy("interface_2")};
	return w;
}
k3m::K3mWriter mounted_gun_mesh()
{
	k3m::K3mWriter w = k3m::simple_mesh();
	w.submeshes[0].levels[0].dummies = {dummy("muzzle_1", {0, 0, 1})};
	return w;
}

// A humanoid character: pelvis, two spine bones (the upper one listed first)
// and a head; an eye dummy in the skin; a chest point on the pelvis and a
// foot point on nothing. Muzzles 1, 2 and 3.
k3m::K3mWriter miner_mesh()
{
	k3m::K3mWriter w = k3m::character({-1, 2, 0, 1});
	w.bones[0].name = "pelvis";
	w.bones[1].name = "spine_upper";
	w.bones[2].name = "spine_lower";
	w.bones[3].name = "head";
	w.submeshes[0].levels[0].dummies = {dummy("eye", {0.1f, 1.6f, 0.1f}), dummy("primary_1"), dummy("primary_2"),
					    dummy("primary_3")};
	w.prop_points = {{"chest", 0, {0.2f, 1.2f, 0.1f}, 0.4f}, {"feet", -1, {0, 0.3f, 0}, 0.3f}};
	return w;
}

// A pose of four bones whose root sits dy above its rest place.
std::string pose(float dy)
{
	bca::BcaWriter b;
	b.tracks.resize(4);
	b.tracks[0].translations = {{0, {0, dy, 0}, {}, {}}};
	return b.bytes();
}

class EntityMesh : public EntityTest {
protected:
	void SetUp() override
	{
		dir.write("jeep.k3m", vehicle_mesh().bytes());
		dir.write("miner.k3c", miner_mesh().bytes());
		dir.write("guard.k3m", guard_mesh().bytes());
		dir.write("shield.k3m", shield_mesh().bytes());
		dir.write("car.k3m", car_mesh().bytes());
		dir.write("jeep_gun.k3m", mounted_gun_mesh().bytes());
		dir.write("stand.bca", pose(0.0f));
		dir.write("crouch.bca", pose(-0.5f));
		dir.write("lift.bca", pose(0.25f));
		for (const char *fx : {"jet.kfx", "NanoShieldConstant.kfx", "respawn.kfx"})
			dir.write(fx, kfx::KfxWriter{}.bytes());
		EntityTest::SetUp();
		file_register_path_type("", ".k3m .k3c .bca .kfx .tga", 0);
		bm_init(true);
		character_system_init(-1);
	}
	void TearDown() override
	{
		EntityTest::TearDown();
		entity_free_jeep_gun_mesh();
		clutter_classes_clear();
		kmesh_shutdown();
	}
	static Entity *make(const char *cls)
	{
		return entity_new(entity_class_by_name(cls), "", -1, {1, 2, 3}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
				  0, -1);
	}
	static Class vehicle(const char *name)
	{
		return Class(name)
			.set("$K3D Filename:", "\"jeep.k3m\"")
			.add("$Thruster KFX", "$Thruster KFX 1: \"\"")
			.add("$Thruster KFX", "$Thruster KFX 2: \"\"")
			.add("$Corona (Glare)", "$Corona (Glare) 1: \"\" \"\"");
	}
};

void expect_near(const Vector3 &got, const Vector3 &want, const char *what)
{
	EXPECT_NEAR((got - want).length(), 0.0f, 1e-4f) << what << ": " << got.x << " " << got.y << " " << got.z;
}

TEST_F(EntityMesh, VehiclePointsSpheresAndSeats)
{
	read({vehicle("jeep")
		      .add("$Collision Sphere:", "$Collision Sphere: \"nose\" 0.5 2.0")
		      .add("$Collision Sphere:", "+radius: 0.6")
		      .add("$Collision Sphere:", "+spring constant: 30 +spring length: 0.4")});
	Entity *first = make("jeep");
	Entity *second = make("jeep");
	ASSERT_TRUE(first && second && first->mesh);
	const EntityClass &c = entity_classes[0];
	EXPECT_EQ(c.flags & (ECF_MESH_BUILT | ECF_PROPS_RESOLVED), ECF_MESH_BUILT | ECF_PROPS_RESOLVED);

	// Not a humanoid: the eye keeps its place off the centre line.
	EXPECT_GE(c.eye_prop, 0);
	expect_near(c.eye_offset, {0.1f, 1.5f, 0.2f}, "eye");

	// One sphere per prop point; the table changes only the one it names.
	ASSERT_EQ(c.spheres.count, 2);
	const EntitySphere &body = c.spheres.at(0), &nose = c.spheres.at(1);
	expect_near(body.centre, {0, 1, 0}, "body");
	EXPECT_FLOAT_EQ(body.radius, 1.0f);
	EXPECT_FLOAT_EQ(body.factor, 1.0f);
	EXPECT_LT(body.spring_constant, 0.0f);
	expect_near(nose.centre, {0.5f, 0.5f, 2}, "nose");
	EXPECT_EQ(nose.prop_point, 1);
	EXPECT_FLOAT_EQ(nose.radius, 0.6f);
	EXPECT_FLOAT_EQ(nose.sp_factor, 0.5f);
	EXPECT_FLOAT_EQ(nose.mp_factor, 2.0f);
	EXPECT_FLOAT_EQ(nose.factor, 0.5f);
	EXPECT_FLOAT_EQ(nose.spring_constant, 30.0f);
	EXPECT_FLOAT_EQ(nose.spring_length, 0.4f);
	// Every entity of the class gets the spheres and the spring bit, not just the first.
	for (Entity *e : {first, second}) {
		ASSERT_EQ(e->physics.spheres.count, 2);
		EXPECT_FLOAT_EQ(e->physics.spheres.at(1)->radius, 0.6f);
		EXPECT_TRUE(e->physics.flags & PF_SPRINGS);
		ASSERT_EQ(e->sphere_world.count, 2);
		expect_near(*e->sphere_world.at(1), {1.5f, 2.5f, 5}, "nose in the world");
	}

	// Numbering stops at the first gap (1, 2, 4 gives two muzzles).
	EXPECT_EQ(c.primary_muzzles.count, 2);
	EXPECT_EQ(c.secondary_muzzles.count, 1);
	EXPECT_EQ(c.primary_hands.count, 0);
	EXPECT_EQ(c.thruster_points.count, 2);
	EXPECT_EQ(c.corona_points.count, 1);
	EXPECT_GE(c.muzzle_point, 0);
	EXPECT_GE(c.hand_left, 0);
	EXPECT_EQ(c.hand_right, -1);
	EXPECT_EQ(c.helmet_point, -1);
	EXPECT_EQ(c.carry_point, c.eye_prop) << "no corpse_carry point: the eye";
	EXPECT_EQ(c.spine_lower, -1);
	EXPECT_EQ(first->num_seats, 2);
	EXPECT_EQ(c.crouch_spheres.count, 0) << "no crouch state";

	// The muzzle the entity fires from is the mesh's point.
	Vector3 muzzle;
	ASSERT_EQ(entity_primary_muzzle_position(first, 1, &muzzle), 0);
	expect_near(muzzle, {1, 3, 6}, "second muzzle");
}

TEST_F(EntityMesh, HumanoidEyeCrouchAndSpine)
{
	read({Class("miner")
		      .set("$K3D Filename:", "\"miner.kcm\"")
		      .set("$Flags:", "(\"walk\" \"humanoid\")")
		      .add("+State:", "+State: \"stand\" \"stand\"")
		      .add("+State:", "+State: \"crouch\" \"crouch\"")
		      .add("$Collision Sphere:", "$Collision Sphere: \"elbow\" 3.0 3.0")});
	Entity *e = make("miner");
	ASSERT_TRUE(e && e->mesh);
	const EntityClass &c = entity_classes[0];

	// A humanoid's eye and spheres sit straight above its root.
	expect_near(c.eye_offset, {0, 1.6f, 0}, "eye");
	ASSERT_EQ(c.spheres.count, 2);
	expect_near(c.spheres.at(0).centre, {0, 1.2f, 0}, "chest");
	expect_near(c.spheres.at(1).centre, {0, 0.3f, 0}, "feet");
	// A sphere named for a point the mesh lacks changes nothing.
	for (int i = 0; i < c.spheres.count; i++)
		EXPECT_FLOAT_EQ(c.spheres.at(i).factor, 1.0f);

	// Crouched, the chest drops with the pelvis and the feet stay.
	ASSERT_EQ(c.crouch_spheres.count, 2);
	expect_near(c.crouch_spheres.at(0).centre, {0, 0.7f, 0}, "crouched chest");
	expect_near(c.crouch_spheres.at(1).centre, {0, 0.3f, 0}, "crouched feet");
	EXPECT_NEAR(c.stand_up_height, 0.5f, 1e-4f);

	// 1, 2 and 3 still keep two muzzles.
	EXPECT_EQ(c.primary_muzzles.count, 2);
	EXPECT_EQ(c.thruster_points.count, 0);
	// The upper spine bone is the child of the lower whatever their order.
	EXPECT_EQ(c.spine_lower, 2);
	EXPECT_EQ(c.spine_upper, 1);
	EXPECT_EQ(c.head_bone, 3);
}

// Each character's spine blends toward its aim on its own clock: two that aim
// at once take 0.75 s as one alone does, and one that lowers its aim leaves
// the other's blend alone. (Before, one shared clock ran once per aiming
// character each frame, and a release reset it for all.)
TEST_F(EntityMesh, EachSpineBlendsOnItsOwnClock)
{
	read({Class("miner")
		      .set("$K3D Filename:", "\"miner.kcm\"")
		      .set("$Flags:", "(\"walk\" \"humanoid\" \"holds_weapons\")")
		      .add("+State:", "+State: \"stand\" \"stand\"")});
	const float saved_frame_time = frame_time;
	frame_time = 1.0f / 60.0f;
	Entity *target = make("miner");
	ASSERT_TRUE(target);
	target->pos.y -= 2.0f;
	auto aimer = [&]() {
		Entity *e = make("miner");
		e->ai.target = target->handle;
		e->current_weapon = 0;
		return e;
	};
	const int bone = entity_classes[0].spine_upper;
	auto weight = [bone](Entity *e) { return kmesh_get_character_instance(e->mesh)->overrides[bone].factor; };
	// Twenty frames of the entity pass over the aimers.
	auto frames = [](std::initializer_list<Entity *> list, int n) {
		for (int i = 0; i < n; i++)
			for (Entity *e : list)
				entity_frame(e);
	};
	Entity *alone = aimer();
	frames({alone}, 20);
	const float one = weight(alone);
	EXPECT_NEAR(one, 20.0f / 60.0f / 0.75f, 1e-3f);

	Entity *a = aimer(), *b = aimer();
	frames({a, b}, 20);
	EXPECT_NEAR(weight(a), one, 1e-4f);
	EXPECT_NEAR(weight(b), one, 1e-4f);
	// b loses its target and blends out; a keeps blending in on its own clock.
	b->ai.target = -1;
	frames({a, b}, 10);
	EXPECT_NEAR(weight(a), 30.0f / 60.0f / 0.75f, 1e-3f);
	EXPECT_NEAR(weight(b), 1.0f - 10.0f / 60.0f / 0.75f, 1e-3f);
	frame_time = saved_frame_time;
}

// A character stands from its first frame (not in its bind pose), and its
// states carry their footstep triggers into the animations.
TEST_F(EntityMesh, StandsAndStepsFromTheFirstFrame)
{
	read({Class("miner")
		      .set("$K3D Filename:", "\"miner.kcm\"")
		      .set("$Flags:", "(\"walk\" \"humanoid\")")
		      .add("+State:", "+State: \"stand\" \"lift\" +Footstep Trigger: 5 20")
		      .add("+State:", "+State: \"crouch\" \"crouch\"")});
	Entity *e = make("miner");
	ASSERT_TRUE(e && e->mesh && e->mesh->character);
	const int stand = e->states[ESTATE_STAND].anim;
	ASSERT_GE(stand, 0);
	const SkeletalAnim *anim = anim_get(e->mesh->character->anims[stand]);
	ASSERT_NE(anim, nullptr);
	EXPECT_STREQ(anim->triggers[0].name, "footstep_left");
	EXPECT_EQ(anim->triggers[0].time, 5 * 160);
	EXPECT_STREQ(anim->triggers[1].name, "footstep_right");
	EXPECT_EQ(anim->triggers[1].time, 20 * 160);
	// The crouch has no triggers.
	const SkeletalAnim *crouch = anim_get(e->mesh->character->anims[e->states[ESTATE_CROUCH].anim]);
	EXPECT_STREQ(crouch->triggers[0].name, "");

	// Posed by "stand" already: the chest on the lifted pelvis stands higher.
	// (The second entity: the first is also posed by the class's set-up.)
	Entity *second = make("miner");
	ASSERT_TRUE(second && second->mesh);
	Vector3 chest;
	float radius;
	kmesh_get_prop_point_pub(second->mesh, 0, &chest, &radius);
	EXPECT_NEAR(chest.y, 1.45f, 1e-4f);
}

TEST_F(EntityMesh, PointCountsTheTableDisagreesWith)
{
	const struct {
		Class cls;
		const char *fatal;
	} cases[] = {
		{vehicle("jet").add("$Thruster KFX", "$Thruster KFX 3: \"\""),
		 "Entity \"jet\" has too many thruster effects specified in entity.tbl.  Remove some, or add more "
		 "thruster_n points to the model."},
		{vehicle("lamp").add("$Corona (Glare)", "$Corona (Glare) 2: \"\" \"\""),
		 "Entity \"lamp\" has an incorrect number coronas specified in entity.tbl.  Make sure the number of "
		 "prop points matches the number of table entries."},
		{Class("dark").set("$K3D Filename:", "\"jeep.k3m\""),
		 "Entity \"dark\" has an incorrect number coronas specified in entity.tbl.  Make sure the number of "
		 "prop points matches the number of table entries."},
	};
	for (const auto &x : cases) {
		entity_shutdown();
		read({x.cls});
		EXPECT_EXIT_CODE(make(x.cls.values.at("$Name:").substr(1, x.cls.values.at("$Name:").size() - 2).c_str()),
				 1);
		ASSERT_NE(console_last_fatal_text(), nullptr);
		EXPECT_NE(std::string(console_last_fatal_text()).find(x.fatal), std::string::npos)
			<< console_last_fatal_text();
		obj_delete_all_but_persistent();
	}
}

// The effects an entity is born with: thruster slots in the table's order
// (an empty name leaves its slot empty), the shield's effect, the medic's
// syringe and, in a multiplayer game, the arrival effect.
TEST_F(EntityMesh, CreationEffects)
{
	clutter_classes[num_clutter_classes++].name = "syringe";
	read({Class("rocket")
		      .add("$Thruster KFX", "$Thruster KFX 1: \"jet.kfx\"")
		      .add("$Thruster KFX", "$Thruster KFX 2: \"\"")
		      .add("$Thruster KFX", "$Thruster KFX 3: \"jet.kfx\"")
		      .add("$Cockpit KFX:", "$Cockpit KFX: \"jet.kfx\""),
	      Class("shielded").set("$Flags:", "(\"walk\" \"nano_shield\")"), Class("medic1"), Class("grunt")});
	Entity *rocket = make("rocket");
	ASSERT_NE(rocket, nullptr);
	ASSERT_EQ(rocket->thruster_meshes.count, 3);
	EXPECT_NE(rocket->thruster_meshes.at(0), nullptr);
	EXPECT_EQ(rocket->thruster_meshes.at(1), nullptr);
	EXPECT_NE(rocket->thruster_meshes.at(2), nullptr);
	// The cockpit plays from its start: a new effect would stand at its end
	// and draw nothing.
	ASSERT_NE(rocket->cockpit_mesh, nullptr);
	ASSERT_NE(rocket->cockpit_mesh->effect_inst, nullptr);
	EXPECT_EQ(rocket->cockpit_mesh->effect_inst->time, 0.0f);
	EXPECT_FALSE(rocket->cockpit_mesh->effect_inst->flags & EFFECT_DONE);

	Entity *shielded = make("shielded");
	ASSERT_NE(shielded, nullptr);
	EXPECT_NE(shielded->nano_shield_mesh, nullptr);

	Entity *medic = make("medic1");
	ASSERT_NE(medic, nullptr);
	Clutter *syringe = clutter_from_handle(medic->attached_clutter[1]);
	ASSERT_NE(syringe, nullptr);
	EXPECT_EQ(syringe->pos, medic->pos);
	EXPECT_EQ(medic->attached_clutter[0], -1);

	// The level's ambient light is kept in bytes.
	light_set_ambient(0.5f, 1.0f, 0.0f);
	Entity *grunt = make("grunt");
	EXPECT_EQ(grunt->respawn_mesh, nullptr);
	EXPECT_EQ(grunt->net_history, nullptr);
	EXPECT_EQ(grunt->ambient[0], 127);
	EXPECT_EQ(grunt->ambient[1], 255);
	EXPECT_EQ(grunt->ambient[2], 0);
	light_set_ambient(0.0f, 0.0f, 0.0f);
	multi_state.active = true;
	Entity *arrival = make("grunt");
	ASSERT_NE(arrival, nullptr);
	EXPECT_NE(arrival->respawn_mesh, nullptr);
	// A multiplayer entity gets a fresh history that waits for its first sample.
	ASSERT_NE(arrival->net_history, nullptr);
	EXPECT_EQ(arrival->net_history->count, 0);
	EXPECT_EQ(arrival->net_history->flags, NET_HISTORY_CLOCK_STOPPED);

	// Deleting them gives every effect mesh back.
	obj_delete_all_but_persistent();
	EXPECT_EQ(entity_count(), 0);
}

TEST_F(EntityMesh, RiotShieldTakesTheHeldWeaponsPose)
{
	// A guard whose hand point stands off its origin, holding a shield model
	// whose grip lies ahead of the model's origin (guard_mesh, shield_mesh).
	read({Class("guard").set("$K3D Filename:", "\"guard.k3m\"")});
	WeaponInfo &w = weapon_info[0];
	w.name = "riot shield";
	w.mesh_3p_name = "shield.k3m";
	w.mesh_3p = kmesh_create_static("shield.k3m");
	ASSERT_NE(w.mesh_3p, nullptr);
	weapon_find_named_types();

	Entity *e = make("guard");
	Entity *shield = make("guard");
	ASSERT_TRUE(e && shield && e->mesh);
	e->riot_shield_handle = shield->handle;
	e->current_weapon = 1;
	entity_update_riot_shield(e);
	expect_near(shield->pos, {1, 2, 3}, "another weapon in hand leaves the shield");
	e->current_weapon = 0;
	entity_update_riot_shield(e);
	// The hand at (1.5, 3, 3); the model moved back so that its grip lies there.
	expect_near(shield->pos, {1.5f, 3, 2.8f}, "position");
	expect_near(shield->physics.pos, {1.5f, 3, 2.8f}, "physics position");
	kmesh_free(w.mesh_3p);
	w.mesh_3p = nullptr;
	weapon_find_named_types();
}

// A jeep's gun fires from the shared gun's muzzle, posed at the jeep's gun
// point and turned as its gunner looks, raised by 0.5.
TEST_F(EntityMesh, JeepGunFiresFromTheMountedGunsMuzzle)
{
	read({Class("jeep").set("$K3D Filename:", "\"car.k3m\"").set("$Flags:", "(\"jeep\")"),
	      Class("guard").set("$K3D Filename:", "\"guard.k3m\"")});
	Entity *guard = make("guard");
	Vector3 pos;
	Matrix3 orient;
	EXPECT_FALSE(entity_get_jeep_gun_muzzle(guard, &pos, &orient)) << "not a jeep";
	Entity *jeep = make("jeep");
	ASSERT_TRUE(jeep && jeep->mesh);
	ASSERT_EQ(jeep->num_seats, 2);
	ASSERT_TRUE(entity_get_jeep_gun_muzzle(jeep, &pos, &orient));
	// The jeep at (1, 2, 3): its gun point 2 up, the muzzle 1 ahead, 0.5 up.
	expect_near(pos, {1, 4.5f, 4}, "unmanned");
	// A gunner looking along +x turns the gun: the muzzle lies 1 along x.
	guard->orient = Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
	jeep->seats[1].rider = guard->handle;
	ASSERT_TRUE(entity_get_jeep_gun_muzzle(jeep, &pos, &orient));
	expect_near(pos, {2, 4.5f, 3}, "turned by the gunner");
	expect_near(orient.fvec, {1, 0, 0}, "the gunner's aim");
	entity_free_jeep_gun_mesh();
	EXPECT_FALSE(entity_get_jeep_gun_muzzle(jeep, &pos, &orient)) << "the gun model unloaded";
}

// A skin of the class paints the entity's own copy of the materials; another
// entity of the class and an unknown name change nothing.
TEST_F(EntityMesh, SkinsPaintTheEntitysOwnMaterials)
{
	read({Class("miner")
		      .set("$K3D Filename:", "\"miner.kcm\"")
		      .set("$Num Skins:", "2")
		      .add("$Num Skins:", "$Skin: \"plain\" (\"plain.tga\")\r\n$Skin: \"ranger_red\" (\"red.tga\")")});
	Entity *e = make("miner"), *other = make("miner");
	ASSERT_TRUE(e && e->mesh && other && other->mesh);
	const auto texture = [](Entity *x) {
		int count = 0;
		MeshMaterial *m = kmesh_get_materials(x->mesh, &count);
		return count > 0 ? m[0].layers[0].bitmap : -2;
	};
	const int own = texture(e);
	ASSERT_NE(own, -2) << "the test mesh must give its materials";
	entity_set_skin(e, "RANGER_RED");
	EXPECT_EQ(texture(e), bm_load("red.tga"));
	EXPECT_EQ(texture(other), own) << "each body has its own materials";
	entity_set_skin(e, "nobody");
	EXPECT_EQ(texture(e), bm_load("red.tga")) << "an unknown skin changes nothing";
	entity_set_skin(e, "plain");
	EXPECT_EQ(texture(e), bm_load("plain.tga"));
	entity_set_skin(nullptr, "plain");
	entity_set_skin(e, nullptr);
}

// A player's body wears its multiplayer character's skin; in a team game the
// red or blue variant the character table added by the texture rule.
TEST_F(EntityMesh, PlayersBodyWearsItsCharactersSkinInItsTeamsColour)
{
	for (const char *f : {"ranger_red.tga", "ranger_blue.tga"})
		dir.write(f, "x");
	file_register_path_type("", ".k3m .k3c .bca .kfx .tga", 0);
	read({Class("ranger")
		      .set("$K3D Filename:", "\"miner.kcm\"")
		      .set("$Num Skins:", "1")
		      .add("$Num Skins:", "$Skin: \"ranger\" (\"rangera.tga\")")});
	TableParser tp;
	parse_open_text(tp, "#Characters\r\n$Name: \"Ranger\"\r\n$ScreenName: En: \"Ranger\" Gr: \"g\" Fr: \"f\"\r\n"
			    "$ImageName: \"none.tga\"\r\n$EntityType: \"ranger\"\r\n$EntityAnimType: \"ranger\"\r\n"
			    "$SkinName: \"ranger\"\r\n#End\r\n");
	multi_read_characters(tp);
	parse_close(tp);
	ASSERT_EQ(entity_classes[0].num_skins, 3);
	Entity *e = make("ranger");
	ASSERT_TRUE(e && e->mesh);
	Player *p = player_create(false);
	const auto texture = [e] {
		int count = 0;
		MeshMaterial *m = kmesh_get_materials(e->mesh, &count);
		return count > 0 ? m[0].layers[0].bitmap : -2;
	};
	const Netgame saved = multi_state;
	multi_state.active = true;
	struct Case {
		int game_type, team;
		const char *texture;
	} cases[] = {
		{MULTI_GAME_DEATHMATCH, 1, "rangera.tga"},
		{MULTI_GAME_CTF, 0, "ranger_red.tga"},
		{MULTI_GAME_TEAM_DEATHMATCH, 1, "ranger_blue.tga"},
	};
	for (const Case &c : cases) {
		multi_state.game_type = c.game_type;
		p->team = (uint8_t)c.team;
		player_set_character_skin(p, e, 0);
		EXPECT_EQ(texture(), bm_load(c.texture)) << c.texture;
	}
	const int before = texture();
	player_set_character_skin(p, e, 5);
	EXPECT_EQ(texture(), before) << "no such character: nothing changes";
	multi_state = saved;
	player_delete(p);
	parse_open_text(tp, "#Characters\r\n#End\r\n");
	multi_read_characters(tp);
	parse_close(tp);
}

} // namespace entity_mesh_test
