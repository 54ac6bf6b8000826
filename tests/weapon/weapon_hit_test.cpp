#include <cmath>
#include <cstring>

#include "g_solid/decal.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/mover.h"

#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity_fire.h"
#include "tests/weapon/weapon_obj_fixture.h"

namespace {

class WeaponHitTest : public WeaponObjTest {
protected:
	// A level contact at the point with the normal and material.
	static int hit_level(Weapon *w, const Vector3 &point, const Vector3 &normal, int material = 0)
	{
		CollideHit &c = w->physics.contact;
		c = CollideHit{};
		c.point = point;
		c.normal = normal;
		c.material = material;
		c.fraction = 0.5f;
		return weapon_hit(w);
	}

	// An object contact with o.
	static int hit_object(Weapon *w, Object *o)
	{
		CollideHit &c = w->physics.contact;
		c = CollideHit{};
		c.point = o->pos + Vector3{0, 0.5f, 0};
		c.normal = (w->pos - o->pos).normalized_safe();
		c.material = o->material;
		c.inv_mass = 1.0f / o->physics.mass;
		c.mover_handle = o->handle;
		c.fraction = 0.5f;
		return weapon_hit(w);
	}
};

TEST_F(WeaponHitTest, LiquidSurfacesAreCrossedOnce)
{
	Weapon *w = fire(BULLET, {5, 5, 5}, {0, -1, 0});
	CollideHit &c = w->physics.contact;
	c = CollideHit{};
	c.point = {5, 2, 5};
	c.normal = {0, 1, 0};
	c.liquid = 1;
	EXPECT_EQ(weapon_hit(w), 1);
	EXPECT_EQ(w->water_state, WATER_ENTERED | WATER_CROSSED);
	EXPECT_FLOAT_EQ(w->impact_pos.y, 2);
	EXPECT_FLOAT_EQ(w->last_pos.y, 2);
	EXPECT_EQ(c.liquid, 0);
	EXPECT_EQ(w->physics.collide_flags & WEAPON_COLLIDE_LIQUID, 0u) << "no further surface";

	// Coming up from under water marks the surface as the impact point.
	Weapon *up = fire(BULLET, {5, 1, 5}, {0, 1, 0});
	up->water_state = WATER_UNDER | WATER_ENTERED;
	up->physics.contact = c;
	up->physics.contact.liquid = 1;
	EXPECT_EQ(weapon_hit(up), 1);
	EXPECT_EQ(up->water_state, WATER_UNDER | WATER_CROSSED | WATER_IMPACT);
	EXPECT_FALSE(up->flags & OF_DELETE);

	// Through the surface a grenade without an impact fuse keeps bouncing (2);
	// a fused one and a sticky charge go on (1).
	const struct {
		int type;
		uint32_t flags;
		int result;
	} crossings[] = {{GRENADE, 0, 2}, {GRENADE, WF_IMPACT_FUSE, 1}, {CHARGE, 0, 1}};
	for (const auto &x : crossings) {
		Weapon *w = fire(x.type, {5, 5, 5}, {0, -1, 0}, -1, x.flags);
		ASSERT_NE(w, nullptr);
		w->physics.contact = c;
		w->physics.contact.liquid = 1;
		EXPECT_EQ(weapon_hit(w), x.result) << x.type << " " << x.flags;
		EXPECT_EQ(w->physics.collide_flags & WEAPON_COLLIDE_LIQUID, 0u);
	}
}

TEST_F(WeaponHitTest, LevelHitsStopBounceOrStick)
{
	// A plain bullet is spent.
	Weapon *bullet = fire(BULLET, {5, 5, 5}, {0, 0, -1});
	EXPECT_EQ(hit_level(bullet, {5, 5, 0}, {0, 0, 1}), 0);
	EXPECT_TRUE(bullet->flags & OF_DELETE);
	EXPECT_TRUE(bullet->water_state & WATER_IMPACT);

	// A grenade bounces; a fused one goes off in its next move.
	Weapon *grenade = fire(GRENADE, {5, 5, 5}, {0, 0, -1});
	EXPECT_EQ(hit_level(grenade, {5, 5, 0}, {0, 0, 1}), 2);
	EXPECT_FALSE(grenade->flags & OF_DELETE);
	EXPECT_GT(grenade->life, 0);
	Weapon *fused = fire(GRENADE, {5, 5, 5}, {0, 0, -1}, -1, WF_IMPACT_FUSE);
	EXPECT_EQ(hit_level(fused, {5, 5, 0}, {0, 0, 1}), 1);
	EXPECT_LE(fused->life, 0);
	weapon_move(fused);
	EXPECT_TRUE(fused->flags & OF_DELETE);

	// A sticky charge stops on the wall, 0.05 out along its normal, facing into it.
	Weapon *charge = fire(CHARGE, {5, 5, 5}, {0, 0, -1});
	EXPECT_EQ(hit_level(charge, {5, 5, 0}, {0, 0, 2}), 0);
	EXPECT_FALSE(charge->flags & OF_DELETE);
	EXPECT_NEAR(charge->pos.z, 0.05f, 1e-5f);
	EXPECT_NEAR(charge->orient.fvec.z, -1, 1e-5f);
	EXPECT_EQ(charge->physics.vel.length(), 0);
	EXPECT_FALSE(charge->physics.flags & PF_AWAKE);
}

TEST_F(WeaponHitTest, PiercingByMaterialAngleAndThickness)
{
	struct {
		const char *what;
		Vector3 from, dir, point, normal;
		int material;
		int result;
		bool ricochet;
	} cases[] = {
		// Concrete (any material but metal) stops a rifle round.
		{"concrete", {19, 5, 5}, {1, 0, 0}, {20, 5, 5}, {-1, 0, 0}, 0, 0, false},
		// Metal at 70 degrees from its normal: the round bounces off.
		{"metal, grazing", {19, 5, 5}, {0.34202f, 0, 0.93969f}, {20, 5, 5}, {-1, 0, 0}, 2, 1, true},
		// Metal head on, a wall of 0.2: it comes out the far side.
		{"metal, thin wall", {19, 5, 5}, {1, 0, 0}, {20, 5, 5}, {-1, 0, 0}, 2, 1, false},
		// Metal head on, nothing beyond the wall: no exit within its power.
		{"metal, thick wall", {5, 5, 1}, {0, 0, -1}, {5, 5, 0}, {0, 0, 1}, 2, 0, false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Weapon *w = fire(RIFLE, c.from, c.dir);
		ASSERT_NE(w, nullptr);
		const Vector3 v = w->physics.vel;
		EXPECT_EQ(hit_level(w, c.point, c.normal, c.material), c.result);
		EXPECT_EQ((w->flags & OF_DELETE) != 0, c.result == 0);
		const bool turned = w->physics.vel.dot(v) < 0.99f * v.length_squared();
		EXPECT_EQ(turned, c.ricochet);
		if (c.ricochet) {
			EXPECT_NEAR(w->physics.vel.length(), 300, 1e-2f);
		}
	}
	// The thin wall cost the round its thickness (plus the exit's margin).
	Weapon *w = fire(RIFLE, {19, 5, 5}, {1, 0, 0});
	hit_level(w, {20, 5, 5}, {-1, 0, 0}, 2);
	EXPECT_NEAR(w->pierce_power_left, 1 - 0.22f, 1e-3f);
	EXPECT_NEAR(w->pos.x, 20.22f, 1e-3f);
}

TEST_F(WeaponHitTest, OwnShotsAndStuckWeaponsPassThrough)
{
	Entity *g = guard({10, 1, 5});
	Weapon *w = fire(BULLET, {10, 2, 4}, {0, 0, 1}, g->handle);
	EXPECT_EQ(hit_object(w, g), 1);
	EXPECT_FALSE(g->flags & OF_DAMAGED);
	EXPECT_FALSE(w->flags & OF_DELETE);
}

TEST_F(WeaponHitTest, ABulletHurtsAGuardAndIsSpent)
{
	Entity *g = guard({10, 1, 5});
	Weapon *w = fire(BULLET, {10, 2, 3}, {0, 0, 1});
	EXPECT_EQ(hit_object(w, g), 0);
	EXPECT_TRUE(w->flags & OF_DELETE);
	EXPECT_TRUE(g->flags & OF_DAMAGED);
}

TEST_F(WeaponHitTest, ARocketOnANanoShieldDrainsArmourOnly)
{
	Entity *g = guard({10, 1, 5});
	g->nano_shield = true;
	g->armor = 150;
	Weapon *w = fire(ROCKET, {10, 2, 3}, {0, 0, 1});
	EXPECT_EQ(hit_object(w, g), 0);
	EXPECT_FLOAT_EQ(g->armor, 50);
	EXPECT_FALSE(g->flags & OF_DAMAGED);
	EXPECT_TRUE(w->flags & OF_DELETE);
	// A sticky charge does the shield nothing.
	Weapon *charge = fire(CHARGE, {10, 2, 3}, {0, 0, 1});
	hit_object(charge, g);
	EXPECT_FLOAT_EQ(g->armor, 50);
}

TEST_F(WeaponHitTest, APiercingRoundGoesThroughAndLosesPower)
{
	Entity *g = guard({10, 1, 5});
	Weapon *w = fire(RIFLE, {10, 2, 3}, {0, 0, 1});
	const float r = g->physics.radius;
	EXPECT_EQ(hit_object(w, g), 1);
	EXPECT_NEAR(w->pierce_power_left, 1 - 0.2f * r, 1e-5f);
	EXPECT_TRUE(g->flags & OF_DAMAGED);
}

TEST_F(WeaponHitTest, AStickyChargeRidesWhatItHits)
{
	Entity *g = guard({10, 1, 5});
	Weapon *w = fire(CHARGE, {10, 2, 3}, {0, 0, 1});
	static int reactions;
	reactions = 0;
	gameplay_set_trace([](const char *step, const char *) { reactions += strcmp(step, "ai_react_to_hit") == 0; });
	EXPECT_EQ(hit_object(w, g), 0);
	EXPECT_EQ(reactions, 1) << "the guard feels the charge stick";
	hit_object(w, g);
	gameplay_set_trace(nullptr);
	EXPECT_EQ(reactions, 1) << "once";
	EXPECT_EQ(w->stuck_handle, g->handle);
	EXPECT_TRUE(w->weapon_flags & WF_STUCK);
	Vector3 p = {12, 1, 5};
	obj_set_position(g, &p);
	weapon_update_stuck();
	EXPECT_NEAR(w->pos.x, 12, 1e-4f);
	EXPECT_NEAR(w->pos.y, 1.5f, 1e-4f);
}

// A mark on a mover brush lies in the brush's own frame, so that it travels
// with it, and the level gets none.
TEST_F(WeaponHitTest, AnImpactOnAMoverBrushMarksTheBrush)
{
	decal_free_list_init();
	weapon_info[BULLET].scorch_bitmap = 1;
	weapon_info[BULLET].scorch_size = {0.2f, 0.2f, 0.2f};
	SolidBuilder door;
	door.add_box_room({-1, -1, -0.1f}, {1, 1, 0.1f});
	door.finish();
	Matrix3 quarter_turn;
	quarter_turn.set_from_forward({1, 0, 0});
	MoverBrush *b = mover_brush_create(77, &door.solid, {10, 5, 5}, quarter_turn);
	ASSERT_NE(b, nullptr);
	const int before = decal_num_live();
	weapon_impact_decal(BULLET, {9.9f, 5, 5}, {1, 0, 0}, {-1, 0, 0}, b->handle, false, false);
	EXPECT_EQ(decal_num_live(), before + 1);
	ASSERT_EQ(door.solid.decal_list.count, 1);
	const Decal *d = static_cast<const Decal *>(door.solid.decal_list.slots[0]);
	// The point 0.1 before the brush's centre along world -x lies 0.1 behind
	// it along the brush's own forward axis (world +x).
	EXPECT_NEAR(d->pos.x, 0, 1e-4f);
	EXPECT_NEAR(d->pos.z, -0.101f, 1e-4f);
	EXPECT_NEAR(d->orient.fvec.z, -1, 1e-4f) << "the normal in the brush's frame";
	EXPECT_EQ(d->room, nullptr);
	// Anything else marks the level.
	weapon_impact_decal(BULLET, {0.1f, 5, 5}, {-1, 0, 0}, {1, 0, 0}, -1, false, false);
	EXPECT_EQ(door.solid.decal_list.count, 1);
	EXPECT_EQ(decal_num_live(), before + 2);
	decal_free_list_init();
	// The builder owns the solid.
	b->solid = nullptr;
}

TEST_F(WeaponHitTest, AiShotsAtThePlayerMostlyMissOnEasy)
{
	struct {
		int difficulty;
		int min_misses, max_misses;
	} cases[] = {{0, 99, 100}, {3, 25, 55}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.difficulty);
		game_set_difficulty(c.difficulty);
		int misses = 0;
		for (int i = 0; i < 100; i++) {
			obj_delete_all_but_persistent();
			weapon_list_init();
			Entity *shooter = guard({2, 1, 5});
			Entity *player = guard({15, 1, 5});
			player->flags |= OF_PLAYER;
			player->life = 1000;
			// The AI has just turned to the player's new position.
			shooter->ai.target_pos = {2, 1, 2};
			Weapon *w = fire(BULLET, {3, 2, 5}, {1, 0, 0}, shooter->handle);
			hit_object(w, player);
			misses += !(player->flags & OF_DAMAGED);
		}
		EXPECT_GE(misses, c.min_misses);
		EXPECT_LE(misses, c.max_misses);
	}
}

TEST_F(WeaponHitTest, DamageOfOneHit)
{
	Entity *g = guard({2, 1, 5});
	Entity *p = guard({4, 1, 5});
	p->flags |= OF_PLAYER;
	weapon_info[BULLET].ai_damage_scale = 0.5f;
	weapon_info[BULLET].alt_damage = 30;
	weapon_info[BULLET].damage_multi = 25;
	Weapon *by_ai = fire(BULLET, {5, 5, 5}, {1, 0, 0}, g->handle);
	Weapon *by_player = fire(BULLET, {5, 5, 5}, {1, 0, 0}, p->handle);
	EXPECT_FLOAT_EQ(weapon_obj_damage(by_ai, false), 10);
	EXPECT_FLOAT_EQ(weapon_obj_damage(by_ai, true), 15);
	EXPECT_FLOAT_EQ(weapon_obj_damage(by_player, false), 20);
	multi_state.active = true;
	EXPECT_FLOAT_EQ(weapon_obj_damage(by_player, false), 25);
}

// The road of one shot at 1/60 s: a guard fires, the first shot hits a wall,
// the next flies on, hits a second guard and hurts it by the rules.
// A round that digs opens its crater where it struck the wall, not where its
// last frame began (five metres back at 300 m/s).
TEST_F(WeaponHitTest, ACraterOpensWhereTheRoundStruck)
{
	delvex_shapes_init();
	delvex_level_init();
	delvex_crater_init();
	weapon_info[BULLET].crater_radius = 1.5f;
	Weapon *shot = fire(BULLET, {10, 2, 8}, {0, 0, -1});
	ASSERT_NE(shot, nullptr);
	const int handle = shot->handle;
	for (int i = 0; i < 10 && obj_from_handle(handle); i++)
		frame();
	EXPECT_EQ(obj_from_handle(handle), nullptr) << "spent on the wall";
	ASSERT_EQ(delvex_crater_count(), 1);
	const Vector3 at = delvex_crater_placement(0)->position;
	EXPECT_NEAR(at.z, 0.0f, 0.2f) << "the south wall is at z = 0";
	EXPECT_NEAR(at.x, 10.0f, 0.01f);
	delvex_level_init();
	delvex_crater_init();
}

TEST_F(WeaponHitTest, TheRoadOfOneShot)
{
	Entity *shooter = guard({2, 1, 5}, {1, 0, 0});
	Entity *target = guard({12, 1, 5}, {-1, 0, 0});
	ASSERT_TRUE(shooter && target);
	Weapon *wall_shot = fire(BULLET, {3, 2, 5}, {0, 0, -1}, shooter->handle);
	ASSERT_NE(wall_shot, nullptr);
	const int wall_handle = wall_shot->handle;
	for (int i = 0; i < 10 && obj_from_handle(wall_handle); i++)
		frame();
	EXPECT_EQ(obj_from_handle(wall_handle), nullptr) << "spent on the wall";

	// The guard fires its weapon in hand from its eye, at the height of the
	// guards' spheres once they stand on the floor, straight (no spread) so
	// the one round cannot stray; the shot costs a round of its clip.
	frame();
	weapon_info[BULLET].clip_size = 10;
	shooter->ai.has_weapon[BULLET] = 1;
	shooter->current_weapon = BULLET;
	shooter->ai.clip[BULLET] = 10;
	shooter->eye_pos = {2.7f, target->pos.y, 5};
	shooter->eye_orient = facing({1, 0, 0});
	shooter->entity_flags2 |= EF2_NO_SPREAD;
	Weapon *shot = nullptr;
	entity_fire_primary(shooter, false, false, &shot, nullptr, nullptr);
	ASSERT_NE(shot, nullptr);
	EXPECT_EQ(shooter->ai.clip[BULLET], 9);
	EXPECT_NEAR(shot->pos.x, 3.0f, 1e-4f);
	const int handle = shot->handle;
	// The damage mark lasts until the next pass: look after every frame.
	bool hurt = false, shooter_hurt = false;
	for (int i = 0; i < 20 && obj_from_handle(handle); i++) {
		frame();
		hurt |= (target->flags & OF_DAMAGED) != 0;
		shooter_hurt |= (shooter->flags & OF_DAMAGED) != 0;
	}
	EXPECT_EQ(obj_from_handle(handle), nullptr);
	EXPECT_TRUE(hurt);
	EXPECT_FALSE(shooter_hurt);
	// The rules' damage: 20 for the round, the guard's spheres and class
	// change nothing, so 100 becomes 80, and the next round makes it 60.
	EXPECT_FLOAT_EQ(target->life, 80);
	auto shoot_and_fly = [&] {
		shooter->ai.fire_wait.invalidate();
		Weapon *next = nullptr;
		entity_fire_primary(shooter, false, false, &next, nullptr, nullptr);
		ASSERT_NE(next, nullptr);
		for (int i = 0; i < 20 && obj_from_handle(next->handle); i++)
			frame();
	};
	shoot_and_fly();
	EXPECT_FLOAT_EQ(target->life, 60);
	EXPECT_EQ(shooter->ai.clip[BULLET], 8);

	// A guard with little life left dies at its next move and drops its item.
	item_classes_clear();
	item_classes[0].name = "Clip";
	item_classes[0].count = 12;
	num_item_classes = 1;
	target->drop_item_class = 0;
	target->ai.has_weapon[BULLET] = 1;
	target->ai.height = 1.8f;
	target->life = 15;
	shoot_and_fly();
	EXPECT_LE(target->life, 0);
	EXPECT_FALSE(target->entity_flags & EF_DYING) << "the hit only takes life";
	// Its move starts the dying (these guards have no mesh, whose move stops
	// early; the death road on a character mesh goes through the move).
	entity_die(target);
	EXPECT_TRUE(target->entity_flags & EF_DYING);
	EXPECT_EQ(obj_type_count(OBJ_TYPE_ITEM), 1);
	item_classes_clear();
}

} // namespace

namespace {

class WeaponHitReactionTest : public WeaponHitTest {
protected:
	void TearDown() override
	{
		rocket_launcher_weapon_type = shotgun_weapon_type = riot_stick_weapon_type = -1;
		WeaponHitTest::TearDown();
	}

	// An object contact with o at its position plus the offset.
	static int hit_at(Weapon *w, Object *o, const Vector3 &offset)
	{
		CollideHit &c = w->physics.contact;
		c = CollideHit{};
		c.point = o->pos + offset;
		c.normal = (w->pos - c.point).normalized_safe();
		c.material = o->material;
		c.inv_mass = 1.0f / o->physics.mass;
		c.mover_handle = o->handle;
		c.fraction = 0.5f;
		return weapon_hit(w);
	}
};

} // namespace

// What a hit leaves a humanoid to play: the death that would suit it and the
// flinch of the zone struck. Rockets and close shotgun blasts throw it
// forward or backward by the shot's direction; other rounds go by the sphere
// struck and the side of the body; a riot-stick swing by where it lands.
TEST_F(WeaponHitReactionTest, ReactionByWeaponSphereAndSide)
{
	// Legs, chest and head spheres, one above the other, in the guard's frame
	// (set once the class has made its first guard, which sets up its spheres).
	auto hit_spheres = [] {
		EntityClass &cls = entity_classes[entity_class_by_name("guard")];
		cls.spheres.count = 0;
		for (float y : {-0.6f, 0.1f, 0.8f}) {
			EntitySphere s;
			s.radius = 0.3f;
			s.centre = {0, y, 0};
			cls.spheres.add(s);
		}
	};
	enum Kind { ROUND, ROCKET_LAUNCHER, SHOTGUN, RIOT_STICK_SWING };
	struct Case {
		const char *what;
		Kind kind;
		Vector3 dir;	 // the shot's flight
		float shooter_z; // the shooter stands at this z (the guard at 2)
		Vector3 offset;	 // the contact, from the guard's position
		int death, flinch;
	} cases[] = {
		{"legs, right side", ROUND, {0, 0, -1}, 8, {0.2f, -0.6f, 0}, 15, 27},
		{"legs, left side", ROUND, {0, 0, -1}, 8, {-0.2f, -0.6f, 0}, 14, 26},
		{"chest, front", ROUND, {0, 0, -1}, 8, {0, 0.1f, 0.2f}, 12, 24},
		{"chest, back", ROUND, {0, 0, 1}, 1, {0, 0.1f, -0.2f}, 11, 25},
		{"head, front", ROUND, {0, 0, -1}, 8, {0, 0.8f, 0.2f}, 9, -1},
		{"head, back", ROUND, {0, 0, 1}, 1, {0, 0.8f, -0.2f}, 8, -1},
		{"rocket into the face", ROCKET_LAUNCHER, {0, 0, -1}, 8, {0, 0.1f, 0.2f}, 7, -1},
		{"rocket into the back", ROCKET_LAUNCHER, {0, 0, 1}, 1, {0, 0.1f, -0.2f}, 6, -1},
		{"shotgun from 3 m", SHOTGUN, {0, 0, -1}, 5, {0, -0.6f, 0.2f}, 7, -1},
		{"shotgun from 6 m", SHOTGUN, {0, 0, -1}, 8, {0.2f, -0.6f, 0}, 15, 27},
		{"riot stick, front", RIOT_STICK_SWING, {0, 0, -1}, 3, {0, 0.8f, 0.2f}, 7, -1},
		{"riot stick, back", RIOT_STICK_SWING, {0, 0, 1}, 1, {0, 0.8f, -0.2f}, 6, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		rocket_launcher_weapon_type = c.kind == ROCKET_LAUNCHER ? RIFLE : -1;
		shotgun_weapon_type = c.kind == SHOTGUN ? BULLET : -1;
		riot_stick_weapon_type = c.kind == RIOT_STICK_SWING ? KNIFE : -1;
		Entity *g = guard({10, 1, 2});
		Entity *shooter = guard({10, 1, c.shooter_z});
		ASSERT_TRUE(g && shooter);
		hit_spheres();
		g->life = 1e6f;
		const int type = c.kind == ROCKET_LAUNCHER ? RIFLE : c.kind == RIOT_STICK_SWING ? KNIFE : BULLET;
		const uint32_t flags = c.kind == RIOT_STICK_SWING ? WF_ALT_FIRE : 0;
		Weapon *w = fire(type, g->pos + c.offset - c.dir * 0.5f, c.dir, shooter->handle, flags);
		ASSERT_NE(w, nullptr);
		hit_at(w, g, c.offset);
		EXPECT_EQ(g->death_action, c.death);
		EXPECT_EQ(g->flinch_action, c.flinch);
		obj_delete(g);
		obj_delete(shooter);
	}
}

// A riot-stick strike by a player lights the striker's shot flash for 200 ms;
// a strike by anyone else lights nothing.
TEST_F(WeaponHitTest, ARiotStickStrikeFlashesThePlayersWeapon)
{
	for (bool player : {true, false}) {
		SCOPED_TRACE(player ? "player" : "guard");
		Entity *striker = guard({10, 1, 4});
		Entity *g = guard({10, 1, 5});
		ASSERT_TRUE(striker && g);
		if (player)
			striker->flags |= OF_PLAYER;
		Weapon *w = fire(KNIFE, {10, 1.5f, 4.4f}, {0, 0, 1}, striker->handle, WF_RIOT_STRIKE);
		ASSERT_NE(w, nullptr);
		hit_object(w, g);
		EXPECT_EQ(striker->muzzle_flash_timer.valid(), player);
		if (player) {
			timestamp_advance(199);
			EXPECT_FALSE(striker->muzzle_flash_timer.elapsed());
			timestamp_advance(1);
			EXPECT_TRUE(striker->muzzle_flash_timer.elapsed());
		}
		striker->flags &= ~OF_PLAYER;
		obj_delete(striker);
		obj_delete(g);
	}
}
