// Collision pairs: the rules that decide which objects can touch and how, the
// node pool, the per-iteration pass with its reach test for straight-flying
// shots, and the object-object contacts the pass runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gamesrc/clutter/clutter.h"
#include "g_solid/bbox_tree.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/weapon/weapon.h"
#include "tests/object/obj_fixture.h"

namespace {

class Pairs : public ObjTest {
protected:
	void SetUp() override
	{
		ObjTest::SetUp();
		straight = WeaponInfo();
		straight.flags2 = WEAPON_FLAG2_UNDEVIATING;
		straight.velocity = 100.0f;
		curving = WeaponInfo();
		curving.velocity = 20.0f;
	}

	// An object with one sphere of the radius that collides with objects.
	Object *body(int type, const Vector3 &pos, float radius, uint32_t flags = 0, int parent = -1)
	{
		Object *o = make(type, pos, flags, parent);
		if (!o)
			return nullptr;
		PhysicsInfo &p = o->physics;
		p.spheres.set_size(0);
		p.spheres.push({{0, 0, 0}, radius, -1.0f, 0.0f});
		p.flags |= PF_COLLIDE_OBJECTS;
		p.pos = p.next_pos = pos;
		p.mass = 1.0f;
		physics_update_radius(&p);
		return o;
	}

	Object *player(const Vector3 &pos, float radius = 1.0f)
	{
		Object *o = body(OBJ_TYPE_ENTITY, pos, radius);
		o->flags |= OF_PLAYER;
		return o;
	}

	// A shot at pos flying along dir.
	Object *shot(const Vector3 &pos, const Vector3 &dir, WeaponInfo *info, int parent = -1)
	{
		Object *o = body(OBJ_TYPE_WEAPON, pos, 0.05f, 0, parent);
		static_cast<Weapon *>(o)->info = info;
		Matrix3 m;
		m.fvec = dir.normalized();
		m.uvec = std::fabs(m.fvec.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
		m.rvec = m.uvec.cross(m.fvec).normalized();
		m.uvec = m.fvec.cross(m.rvec);
		o->orient = o->physics.orient = o->physics.next_orient = m;
		return o;
	}

	// Readies the object for one sub-step from its pose to next.
	static void move(Object *o, const Vector3 &next)
	{
		PhysicsInfo &p = o->physics;
		p.next_pos = next;
		p.contact = CollideHit();
		p.flags |= PF_IN_PHYSICS | PF_INTEGRATED;
		const float r = p.radius;
		for (int k = 0; k < 3; k++) {
			p.box_min[k] = std::fmin(p.pos[k], next[k]) - r;
			p.box_max[k] = std::fmax(p.pos[k], next[k]) + r;
		}
	}

	static int kind_of(Object *a, Object *b)
	{
		int kind = -1;
		return obj_pair_check(a, b, &kind) ? -1 : kind;
	}

	WeaponInfo straight, curving;
};

TEST_F(Pairs, RulesBetweenEntities)
{
	// -1: refused.
	struct Case {
		const char *what;
		float player_radius, other_radius;
		uint32_t other_flags;
		int kind_player_first, kind_other_first;
	} cases[] = {
		{"a small entity beside a player", 1.0f, 0.4f, 0, -1, -1},
		{"exactly half the player's radius", 1.0f, 0.5f, 0, -1, -1},
		{"of a size to push", 1.0f, 0.8f, 0, PAIR_PUSH, PAIR_PUSH},
		{"more than twice the player: its mesh", 1.0f, 2.5f, 0, PAIR_MESH_OF_B, PAIR_MESH_OF_A},
		{"no player collisions", 1.0f, 0.8f, OF_NO_PLAYER_COLLIDE, -1, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Object *p = player({1, 1, 1}, c.player_radius);
		Object *e = body(OBJ_TYPE_ENTITY, {3, 1, 1}, c.other_radius, c.other_flags);
		EXPECT_EQ(kind_of(p, e), c.kind_player_first);
		EXPECT_EQ(kind_of(e, p), c.kind_other_first);
		obj_delete(p);
		obj_delete(e);
	}
	// Two characters that are not players push each other only when both are
	// shaped by spheres and one is large.
	Object *a = body(OBJ_TYPE_ENTITY, {1, 1, 1}, 1.0f);
	Object *b = body(OBJ_TYPE_ENTITY, {3, 1, 1}, 2.0f);
	EXPECT_EQ(kind_of(a, b), -1);
	a->physics.flags |= 0x40;
	b->physics.flags |= 0x40;
	EXPECT_EQ(kind_of(a, b), 0);
	b->physics.spheres.data[0].radius = 1.5f;
	physics_update_radius(&b->physics);
	EXPECT_EQ(kind_of(a, b), -1);
}

TEST_F(Pairs, RulesOfShotsAndOtherKinds)
{
	Object *shooter = player({0, 1, 0});
	Object *guard = body(OBJ_TYPE_ENTITY, {0, 1, 10}, 1.0f);
	Object *from_player = shot({0, 1, 1}, {0, 0, 1}, &straight, shooter->handle);
	Object *from_guard = shot({0, 1, 9}, {0, 0, -1}, &curving, guard->handle);
	Object *behind = body(OBJ_TYPE_ENTITY, {0, 1, -10}, 1.0f);
	Object *crate = body(OBJ_TYPE_CLUTTER, {3, 1, 20}, 1.0f);
	Object *piece = body(OBJ_TYPE_DEBRIS, {0, 1, 30}, 0.3f);
	Object *speck = body(OBJ_TYPE_DEBRIS, {0, 1, 30}, 0.04f);
	Object *item = body(OBJ_TYPE_ITEM, {5, 1, 5}, 0.5f);
	Object *shy = body(OBJ_TYPE_CLUTTER, {0, 1, 5}, 1.0f, OF_WEAPONS_ONLY);

	struct Case {
		const char *what;
		Object *a, *b;
		int kind;
	} cases[] = {
		{"a shot never pairs with its parent", from_player, shooter, -1},
		{"... in either order", shooter, from_player, -1},
		{"a straight shot of a player: its mesh test and reach", from_player, guard,
		 PAIR_UNDEVIATING | PAIR_MESH_OF_B},
		{"... with the entity first", guard, from_player, PAIR_UNDEVIATING | PAIR_MESH_OF_A},
		{"an entity behind the shot", from_player, behind, -1},
		{"a guard's curving shot at the player: spheres", from_guard, shooter, 0},
		{"a shot at clutter above 0.2: its mesh", from_player, crate, PAIR_UNDEVIATING | PAIR_MESH_OF_B},
		{"a shot at small debris: reach only", from_player, piece, PAIR_UNDEVIATING},
		{"a shot at a speck of debris", from_player, speck, -1},
		{"debris with clutter", piece, crate, 0},
		{"clutter with debris", crate, piece, -1},
		{"an item with a non-player in single player", guard, item, -1},
		{"an item with a player", shooter, item, 0},
		{"an item with anything but an entity", item, crate, -1},
		{"weapons-only clutter with an entity", shy, guard, -1},
		{"weapons-only clutter with a shot", from_player, shy, PAIR_UNDEVIATING | PAIR_MESH_OF_B},
		{"an object with itself", guard, guard, -1},
		{"two shots without a remote charge", from_player, from_guard, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(kind_of(c.a, c.b), c.kind);
	}

	// An item pairs with a non-player in multiplayer unless it is dying.
	multi_state.active = true;
	EXPECT_EQ(kind_of(guard, item), 0);
	static_cast<Entity *>(guard)->entity_flags |= EF_DYING;
	EXPECT_EQ(kind_of(guard, item), -1);
	multi_state.active = false;

	// Nothing pairs when neither collides with objects, nor with a hidden
	// object in single player.
	item->physics.flags &= ~PF_COLLIDE_OBJECTS;
	crate->physics.flags &= ~PF_COLLIDE_OBJECTS;
	EXPECT_EQ(kind_of(item, crate), -1);
	shooter->flags |= OF_HIDDEN;
	EXPECT_EQ(kind_of(shooter, item), -1);
}

TEST_F(Pairs, UnfriendlyShotsPassUnfriendlyEntitiesButTheirTarget)
{
	Entity *shooter = static_cast<Entity *>(body(OBJ_TYPE_ENTITY, {0, 1, 0}, 1.0f));
	Object *ally = body(OBJ_TYPE_ENTITY, {0, 1, 10}, 1.0f);
	Object *target = body(OBJ_TYPE_ENTITY, {0, 1, 20}, 1.0f);
	shooter->friendliness = ally->friendliness = target->friendliness = 0;
	shooter->ai.target = target->handle;
	Object *s = shot({0, 1, 1}, {0, 0, 1}, &curving, shooter->handle);
	EXPECT_EQ(kind_of(s, ally), -1);
	EXPECT_EQ(kind_of(s, target), 0);
	ally->friendliness = 1;
	EXPECT_EQ(kind_of(s, ally), 0);
}

TEST_F(Pairs, PoolOf8192NodesThenPairsAreMissing)
{
	Object *p = player({1, 1, 1});
	Object *e = body(OBJ_TYPE_ENTITY, {3, 1, 1}, 0.8f);
	for (int i = 0; i < OBJ_PAIRS_MAX; i++)
		ASSERT_TRUE(obj_pair_add(p, e)) << i;
	EXPECT_EQ(obj_pairs_active_count(), OBJ_PAIRS_MAX);
	EXPECT_FALSE(obj_pair_add(p, e));
	EXPECT_EQ(obj_pairs_active_count(), OBJ_PAIRS_MAX);
	// Deleting an object gives every node naming it back.
	obj_delete(e);
	EXPECT_EQ(obj_pairs_active_count(), 0);
	Object *f = body(OBJ_TYPE_ENTITY, {3, 1, 1}, 0.8f);
	EXPECT_TRUE(obj_pair_add(p, f));
}

TEST_F(Pairs, NewObjectsPairWithEveryObjectTheRulesAccept)
{
	Object *p = player({1, 1, 1});
	body(OBJ_TYPE_ENTITY, {3, 1, 1}, 0.8f);
	body(OBJ_TYPE_ENTITY, {5, 1, 1}, 0.4f);
	body(OBJ_TYPE_ITEM, {5, 1, 5}, 0.5f);
	obj_add_pairs(p);
	EXPECT_EQ(obj_pairs_active_count(), 2);
	for (ObjPair *n = obj_pairs_first(); n; n = n->next)
		EXPECT_EQ(n->a, p);
}

TEST_F(Pairs, ObjectsCreatedHiddenPairWhenFirstShown)
{
	Object *p = player({1, 1, 1});
	Object *e = body(OBJ_TYPE_ENTITY, {3, 1, 1}, 0.8f, OF_HIDDEN);
	ASSERT_TRUE(e->flags & OF_PAIRS_DEFERRED);
	EXPECT_EQ(kind_of(p, e), -1) << "hidden";
	obj_unhide(e);
	EXPECT_FALSE(e->flags & (OF_HIDDEN | OF_PAIRS_DEFERRED));
	ASSERT_EQ(obj_pairs_active_count(), 1);
	EXPECT_EQ(obj_pairs_first()->a, e);
	// Hidden again and shown again: no second pair.
	obj_hide(e);
	obj_unhide(e);
	EXPECT_EQ(obj_pairs_active_count(), 1);
}

TEST_F(Pairs, EachStraightShotKeepsItsOwnReach)
{
	Object *guard = body(OBJ_TYPE_ENTITY, {0, 1, 20}, 1.0f);
	Object *crate = body(OBJ_TYPE_CLUTTER, {20, 1, 0}, 1.0f);
	Object *first = shot({0, 1, 0}, {0, 0, 1}, &straight);
	obj_add_pairs(first);
	ASSERT_EQ(obj_pairs_active_count(), 1);
	// A second shot at right angles makes its own pairs; with one shared set
	// of reach planes the first shot's guard would now lie outside them.
	Object *second = shot({0, 1, 0}, {1, 0, 0}, &straight);
	obj_add_pairs(second);
	ASSERT_EQ(obj_pairs_active_count(), 2);
	first->physics.flags |= PF_IN_PHYSICS;
	obj_process_pairs();
	int first_pairs = 0;
	for (ObjPair *n = obj_pairs_first(); n; n = n->next)
		first_pairs += n->a == first && n->b == guard;
	EXPECT_EQ(first_pairs, 1) << "the first shot still reaches its guard";
	EXPECT_EQ(obj_pairs_active_count(), 2);

	// Once past what they flew at, the pairs go.
	first->physics.pos = {0, 1, 25};
	second->physics.pos = {25, 1, 0};
	obj_process_pairs();
	EXPECT_EQ(obj_pairs_active_count(), 0);
	(void)crate;
}

TEST_F(Pairs, PassRunsTheContactOfMovingPairsOnly)
{
	Object *p = player({0, 1, 0});
	Object *e = body(OBJ_TYPE_ENTITY, {3, 1, 0}, 1.0f);
	ASSERT_TRUE(obj_pair_add(p, e));
	move(p, {2, 1, 0});
	move(e, {3, 1, 0});
	p->physics.flags &= ~PF_IN_PHYSICS;
	e->physics.flags &= ~PF_IN_PHYSICS;
	obj_process_pairs();
	EXPECT_EQ(p->physics.contact.fraction, 1.0f) << "both at rest: skipped";
	p->physics.flags |= PF_IN_PHYSICS;
	// Attached to the other (a rider and its vehicle): never tested.
	p->host_handle = e->handle;
	obj_process_pairs();
	EXPECT_EQ(p->physics.contact.fraction, 1.0f);
	p->host_handle = -1;
	obj_process_pairs();
	// Radii 1 + 1 meet after 1 of the 2 units.
	EXPECT_NEAR(p->physics.contact.fraction, 0.5f, 1e-5f);
	EXPECT_EQ(p->physics.contact.mover_handle, e->handle);
	EXPECT_NEAR(p->physics.contact.normal.x, -1.0f, 1e-5f);
	EXPECT_NEAR(p->physics.contact.point.x, 2.0f, 1e-5f);
	EXPECT_EQ(e->physics.contact.mover_handle, p->handle) << "the mirrored contact";
	EXPECT_NEAR(e->physics.contact.normal.x, 1.0f, 1e-5f);
}

TEST_F(Pairs, SphereContactsAndTheirContention)
{
	// A body moving 4 units into a resting one 3 units away: radii 0.5 + 0.5.
	Object *a = body(OBJ_TYPE_DEBRIS, {0, 1, 0}, 0.5f);
	Object *b = body(OBJ_TYPE_CLUTTER, {3, 1, 0}, 0.5f);
	move(a, {4, 1, 0});
	move(b, {3, 1, 0});
	ASSERT_TRUE(collide_obj_obj(a, b));
	EXPECT_NEAR(a->physics.contact.fraction, 0.5f, 1e-5f);
	EXPECT_NEAR(a->physics.contact.point.x, 2.5f, 1e-5f);
	EXPECT_FLOAT_EQ(a->physics.contact.inv_mass, 1.0f / b->physics.mass);
	EXPECT_EQ(b->physics.contact.mover_handle, a->handle);

	// A third body heading for b arrives later: it stops where b stops,
	// without a contact hook of its own.
	Object *c = body(OBJ_TYPE_DEBRIS, {3, 1, 4}, 0.5f);
	move(c, {3, 1, 0.5f});
	EXPECT_FALSE(collide_obj_obj(c, b));
	EXPECT_NEAR(c->physics.contact.fraction, 0.5f, 1e-5f);
	EXPECT_TRUE(c->physics.flags & PF_NO_HOOK_ONCE);
	EXPECT_EQ(c->physics.contact.mover_handle, -1);

	// When b is not stepped in this sub-step (a parked vehicle, kept among
	// the pairs), the contact mirrored onto it in an earlier one holds
	// nothing back: c meets b where it touches it.
	c->physics.flags &= ~PF_NO_HOOK_ONCE;
	move(c, {3, 1, 0.5f});
	b->physics.flags &= ~PF_INTEGRATED;
	ASSERT_TRUE(collide_obj_obj(c, b));
	EXPECT_NEAR(c->physics.contact.fraction, 3.0f / 3.5f, 1e-5f);
	EXPECT_EQ(c->physics.contact.mover_handle, b->handle);
	EXPECT_FALSE(c->physics.flags & PF_NO_HOOK_ONCE);

	// Objects that touch at once whatever they meet.
	Object *d = body(OBJ_TYPE_DEBRIS, {10, 1, 0}, 0.5f);
	Object *f = body(OBJ_TYPE_CLUTTER, {11, 1, 0}, 0.6f);
	move(d, {10.5f, 1, 0});
	move(f, {11, 1, 0});
	d->physics.flags |= PF_IMMEDIATE_CONTACT;
	ASSERT_TRUE(collide_obj_obj(d, f));
	EXPECT_EQ(d->physics.contact.fraction, 0.0f);
	EXPECT_EQ(d->physics.contact.mover_handle, f->handle);

	// A shot takes its contact; what it hits takes no mirror.
	Object *s = shot({0, 1, 10}, {1, 0, 0}, &curving);
	Object *g = body(OBJ_TYPE_CLUTTER, {3, 1, 10}, 0.5f);
	move(s, {4, 1, 10});
	move(g, {3, 1, 10});
	ASSERT_TRUE(collide_obj_obj(s, g));
	EXPECT_NEAR(s->physics.contact.fraction, (3.0f - 0.55f) / 4.0f, 1e-5f);
	EXPECT_EQ(g->physics.contact.fraction, 1.0f);
}

TEST_F(Pairs, WalkingEntitiesMeetHeadOn)
{
	Object *a = body(OBJ_TYPE_ENTITY, {0, 1, 0}, 0.5f);
	Object *b = body(OBJ_TYPE_ENTITY, {4, 1, 0}, 0.5f);
	move(a, {2, 1, 0});
	move(b, {2, 1, 0});
	// 4 apart closing by 4: they touch (1 apart) at 0.75 of the step.
	ASSERT_TRUE(collide_obj_obj2(a, b));
	EXPECT_NEAR(a->physics.contact.fraction, 0.75f, 1e-5f);
	EXPECT_NEAR(a->physics.contact.normal.x, -1.0f, 1e-5f);
	EXPECT_NEAR(a->physics.contact.point.x, 2.0f, 1e-5f);
	EXPECT_NEAR(b->physics.contact.normal.x, 1.0f, 1e-5f);
	// Walking apart they never meet.
	move(a, {-1, 1, 0});
	move(b, {5, 1, 0});
	EXPECT_FALSE(collide_obj_obj2(a, b));
}

TEST_F(Pairs, ShotStopsOnTheNanoShieldBubble)
{
	Entity *e = static_cast<Entity *>(body(OBJ_TYPE_ENTITY, {0, 1, 10}, 0.8f));
	e->nano_shield = true;
	e->armor = 50.0f;
	Object *s = shot({0, 1, 0}, {0, 0, 1}, &curving);
	move(s, {0, 1, 20});
	move(e, {0, 1, 10});
	ASSERT_TRUE(collide_obj_mesh(s, e));
	EXPECT_NEAR(s->physics.contact.point.z, 9.0f, 1e-4f);
	EXPECT_NEAR(s->physics.contact.fraction, 9.0f / 20.0f, 1e-5f);
	EXPECT_NEAR(s->physics.contact.normal.z, -1.0f, 1e-5f);
	EXPECT_EQ(s->physics.contact.mover_handle, e->handle);
	// Without the shield (and without a mesh) nothing is hit.
	e->armor = 0.0f;
	move(s, {0, 1, 20});
	EXPECT_FALSE(collide_obj_mesh(s, e));
}

TEST_F(Pairs, SpheresAgainstADebrisSolid)
{
	// A debris piece made of a closed box of level geometry, faces outward.
	SolidBuilder piece;
	Room *r = piece.add_room();
	for (int axis = 0; axis < 3; axis++) {
		const int ax = (axis + 1) % 3, bx = (axis + 2) % 3;
		for (float at : {-1.0f, 1.0f}) {
			Vector3 outside = {0, 0, 0};
			outside[axis] = at * 3.0f;
			piece.add_quad(r, axis, at, -1, 1, -1, 1, outside, 0);
		}
		(void)ax;
		(void)bx;
	}
	piece.finish();
	room_rebuild_tree(r);
	Object *d = body(OBJ_TYPE_DEBRIS, {10, 5, 0}, 1.8f);
	static_cast<Debris *>(d)->solid = &piece.solid;
	Object *o = body(OBJ_TYPE_CLUTTER, {10, 5, 6}, 0.5f);
	move(o, {10, 5, 0});
	move(d, {10, 5, 0});
	ASSERT_TRUE(collide_obj_debris_solid(o, d));
	// The face at z 1 is met by the sphere's front after 4.5 of 6 units.
	EXPECT_NEAR(o->physics.contact.fraction, 0.75f, 1e-4f);
	EXPECT_NEAR(o->physics.contact.normal.z, 1.0f, 1e-4f);
	EXPECT_EQ(o->physics.contact.mover_handle, d->handle);
	EXPECT_NE(o->physics.contact.face, nullptr);
	EXPECT_EQ(d->physics.contact.mover_handle, o->handle);
	// A sweep against its pair partners meets the piece (by its sphere: the
	// pair of debris and clutter names no solid).
	ASSERT_TRUE(obj_pair_add(d, o));
	CollideHit hit;
	ASSERT_TRUE(collide_obj_pairs(o, {10, 5, 6}, {10, 5, 0}, &hit, nullptr));
	EXPECT_EQ(hit.mover_handle, d->handle);
	static_cast<Debris *>(d)->solid = nullptr;
}

TEST_F(Pairs, SweepAgainstPartnerSpheresCountsHeadOnMeetingsOnly)
{
	Object *p = player({0, 1, 0}, 0.5f);
	Object *c = body(OBJ_TYPE_CLUTTER, {3, 1, 0}, 1.0f);
	c->physics.spheres.data[0].radius = 1.0f;
	c->mesh = nullptr;
	// Clutter pairs a player only by its mesh; the sweep falls back to spheres
	// for clutter without one.
	ASSERT_TRUE(obj_pair_add(p, c));
	CollideHit hit;
	ASSERT_TRUE(collide_obj_pairs(p, {0, 1, 0}, {3, 1, 0}, &hit, nullptr));
	EXPECT_NEAR(hit.fraction, 0.5f, 1e-5f);
	EXPECT_EQ(hit.mover_handle, c->handle);
	// Skipped: nothing.
	CollideHit none;
	EXPECT_FALSE(collide_obj_pairs(p, {0, 1, 0}, {3, 1, 0}, &none, c));
	// A glancing pass: the sphere brushes the edge and moves on.
	CollideHit graze;
	EXPECT_FALSE(collide_obj_pairs(p, {3, 2.45f, -3}, {3, 2.45f, 3}, &graze, nullptr));
}

} // namespace
