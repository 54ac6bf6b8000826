#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/entity/entity_fixture.h"
#include "ksdk/os/timer.h"
#include "tests/support/test_level.h"
#include "tests/support/burn_mesh.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"

namespace damage_test {

using entity_tbl::Class;

const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// What the least forms and traced steps were asked, in order.
std::vector<std::string> calls;
void record(const char *step, const char *detail)
{
	calls.push_back(detail ? std::string(step) + " " + detail : std::string(step));
}
bool called(const std::string &what)
{
	for (const std::string &c : calls)
		if (c == what)
			return true;
	return false;
}

enum Mode { SINGLE, SERVER, CLIENT };
const char *const mode_names[] = {"single player", "server", "client"};

class Damage : public EntityTest {
public:
	std::unique_ptr<TestLevel> level;

	void SetUp() override
	{
		// Guards and suits burn: a skeleton with the four burn bones.
		dir.write("burner.k3c", burn_mesh::burnable().bytes());
		EntityTest::SetUp();
		file_register_path_type("", ".k3c", 0);
		bm_init(true);
		character_system_init(-1);
		read({Class("guard")
			      .set("$K3D Filename:", "\"burner.kcm\"")
			      .set("$Flags:", "(\"walk\" \"humanoid\" \"holds_weapons\")")
			      .add("+Action:", "+Action: \"death_generic\" \"gd.mvf\" \"\"")
			      .add("+Action:", "+Action: \"death_blast_forward\" \"gbf.mvf\" \"\""),
		      Class("fireproof").add("$Damage Type Factor:", "$Damage Type Factor: \"fire\" 0"),
		      Class("suited").set("$K3D Filename:", "\"burner.kcm\"").set("$Envirosuit:", "50"),
		      Class("hero").set("$Flags:", "(\"walk\" \"humanoid\")"),
		      Class("crusher").set("$Flags:", "(\"walk\" \"crusher\")"),
		      Class("car").add("$Use:", "$Use: \"vehicle\"").add("$Use:", "+radius: 2"),
		      Class("shielded").set("$Flags:", "(\"walk\" \"nano_shield\")").set("$Envirosuit:", "50")});
		use_item_classes();
		calls.clear();
		gameplay_set_trace(record);
		player_reset_dead_entity_ring();
		fire_level_reset();
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		item_classes_clear();
		level_globals.solid = nullptr;
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		game_set_difficulty(0);
		fire_level_reset();
		EntityTest::TearDown();
		kmesh_shutdown();
	}

	static inline Mode mode = SINGLE;
	// The amount that arrives as the same damage in single player (difficulty 1)
	// and in multiplayer (from a player).
	static float set_for_mode(float single, float multi) { return mode == SINGLE ? single : multi; }

	// A fresh world on the machine of that mode (the classes stay).
	void fresh(Mode m)
	{
		level_globals.solid = nullptr;
		level.reset();
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		player_reset_dead_entity_ring();
		fire_level_reset();
		set_mode(m);
		calls.clear();
	}
	static void set_mode(Mode m)
	{
		mode = m;
		multi_state = MultiState{};
		multi_state.active = m != SINGLE;
		multi_state.server = m == SERVER;
		// Multiplayer runs at difficulty 0.
		game_set_difficulty(m == SINGLE ? 1 : 0);
	}
	void use_level(int rooms = 3)
	{
		TestLevelSpec spec;
		spec.rooms = rooms;
		spec.liquid = false;
		spec.sky = false;
		level = make_test_level(spec);
		level_globals.solid = level->solid();
	}
	static Entity *make(const char *cls, const Vector3 &pos = {0, 1, 0}, uint32_t flags = 0)
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, pos, kIdentity, flags, -1);
		EXPECT_NE(e, nullptr) << cls;
		return e;
	}
	// A player with its entity; its spawn protection has run out.
	static Entity *make_player(const char *cls, int team = 0, bool local = false, const Vector3 &pos = {0, 1, 0})
	{
		Player *p = player_create(local);
		p->team = uint8_t(team);
		p->spawn_protection_timer.set(0);
		p->net->id = uint8_t(p == player_list ? 1 : 2 + team);
		Entity *e = make(cls, pos, ECREATE_PLAYER);
		p->entity_handle = e->handle;
		return e;
	}
	static Object *make_object(int type, const Vector3 &pos = {0, 1, 0})
	{
		ObjCreateInfo info;
		info.pos = pos;
		return obj_create(type, -1, -1, &info, 0, nullptr);
	}
	static float hit(Object *victim, float amount, int type, const Object *by)
	{
		return obj_apply_damage(victim->handle, amount, by ? by->handle : -1, 0, type, nullptr, -1, false);
	}
};

// The rules of the kind of game, one row per behaviour and one column per
// machine: the single player, a multiplayer server and its client.
TEST_F(Damage, RulesBySingleServerAndClient)
{
	struct Row {
		const char *name;
		std::function<float(Damage &)> run;
		float expected[3];
	};
	const Row rows[] = {
		{"a rocket at one's own feet",
		 [](Damage &) {
			 Entity *p = make_player("hero");
			 p->life = 1000.0f;
			 return hit(p, 40.0f, DAMAGE_TYPE_EXPLOSIVE, p);
		 },
		 {10.0f, 30.0f, 40.0f}},
		{"a team mate without team damage",
		 [](Damage &) {
			 multi_state.game_type = MULTI_GAME_TEAM_DEATHMATCH;
			 Entity *a = make_player("hero", 1), *b = make_player("hero", 1);
			 return hit(a, 40.0f, DAMAGE_TYPE_BULLET, b);
		 },
		 {10.0f, 0.0f, 40.0f}},
		{"the same team in deathmatch",
		 [](Damage &) {
			 Entity *a = make_player("hero", 1), *b = make_player("hero", 1);
			 return hit(a, 40.0f, DAMAGE_TYPE_BULLET, b);
		 },
		 {10.0f, 40.0f, 40.0f}},
		{"a guard shoots a player for 100",
		 [](Damage &) {
			 Entity *p = make_player("hero");
			 p->life = 1000.0f;
			 return hit(p, 100.0f, DAMAGE_TYPE_BULLET, make("guard"));
		 },
		 {25.0f, 50.0f, 50.0f}},
		{"a player left with 0.3 is dead",
		 [](Damage &) {
			 Entity *p = make_player("hero"), *q = make_player("hero");
			 p->life = 10.3f;
			 hit(p, set_for_mode(40.0f, 10.0f), DAMAGE_TYPE_BULLET, q);
			 return p->life;
		 },
		 {-0.1f, -0.1f, -0.1f}},
		{"a thing carrying the player left with 0.3",
		 [](Damage &) {
			 Object *seat = Damage::make_object(OBJ_TYPE_CLUTTER);
			 seat->life = 10.3f;
			 Entity *p = make_player("hero", 0, true);
			 p->host_handle = seat->handle;
			 hit(seat, set_for_mode(40.0f, 10.0f), DAMAGE_TYPE_BULLET, make_player("hero"));
			 return seat->life;
		 },
		 {0.0f, 0.0f, 0.0f}},
		{"debris hit for 100",
		 [](Damage &) {
			 Object *d = Damage::make_object(OBJ_TYPE_DEBRIS);
			 d->life = 1000.0f;
			 hit(d, 100.0f, DAMAGE_TYPE_BULLET, make_player("hero"));
			 return d->life;
		 },
		 {1000.0f, 1000.0f, 1000.0f}},
		{"debris hit for 100.5",
		 [](Damage &) {
			 Object *d = Damage::make_object(OBJ_TYPE_DEBRIS);
			 d->life = 1000.0f;
			 hit(d, 100.5f, DAMAGE_TYPE_BULLET, make_player("hero"));
			 return d->life;
		 },
		 {899.5f, 899.5f, 899.5f}},
		{"armour 10 against a bullet of 30 (life)",
		 [](Damage &) {
			 Entity *g = make("guard");
			 g->armor = 10.0f;
			 hit(g, 30.0f, DAMAGE_TYPE_BULLET, make_player("hero"));
			 EXPECT_EQ(g->armor, 0.0f);
			 return g->life;
		 },
		 {80.0f, 90.0f, 80.0f}},
		{"energy passes armour",
		 [](Damage &) {
			 Entity *g = make("guard");
			 g->armor = 10.0f;
			 hit(g, 30.0f, DAMAGE_TYPE_ENERGY, make_player("hero"));
			 return g->armor;
		 },
		 {10.0f, 0.0f, 10.0f}},
		{"a hit leaving 0.5 kills",
		 [](Damage &) {
			 Entity *g = make("guard");
			 g->life = 10.5f;
			 hit(g, 10.0f, DAMAGE_TYPE_BULLET, make_player("hero"));
			 return g->life;
		 },
		 {-0.1f, -0.1f, -0.1f}},
		{"a hit leaving 0.51 does not",
		 [](Damage &) {
			 Entity *g = make("guard");
			 g->life = 10.51f;
			 hit(g, 10.0f, DAMAGE_TYPE_BULLET, make_player("hero"));
			 return g->life;
		 },
		 {0.51f, 0.51f, 0.51f}},
		{"fire on a class with fire factor 0",
		 [](Damage &) {
			 Entity *g = make("fireproof");
			 hit(g, 30.0f, DAMAGE_TYPE_FIRE, make_player("hero"));
			 return g->life;
		 },
		 {100.0f, 70.0f, 100.0f}},
		{"a blast behind a wall",
		 [](Damage &t) {
			 t.use_level();
			 Entity *g = make("guard", {18, 1, 1});
			 const Vector3 centre = {14, 1, 1};
			 obj_apply_radius_damage(&centre, 90.0f, 6.0f, -1, DAMAGE_TYPE_EXPLOSIVE);
			 return g->life;
		 },
		 {100.0f, 100.0f, 100.0f}},
		{"the same blast in the open",
		 [](Damage &t) {
			 t.use_level();
			 Entity *g = make("guard", {18, 1, 1});
			 const Vector3 centre = g->physics.pos + Vector3{0, 0, 4};
			 obj_apply_radius_damage(&centre, 90.0f, 6.0f, make_player("hero", 0, false, {40, 1, 6})->handle,
						 DAMAGE_TYPE_EXPLOSIVE);
			 return g->life;
		 },
		 // 90 x (1 - 4 / 6) = 30; a client leaves blasts to its server.
		 {70.0f, 70.0f, 100.0f}},
		{"a fall on a server without fall damage",
		 [](Damage &) {
			 Entity *p = make_player("hero");
			 return hit(p, 20.0f, DAMAGE_TYPE_IMPACT, nullptr);
		 },
		 {20.0f, 0.0f, 20.0f}},
	};
	for (int m = SINGLE; m <= CLIENT; m++) {
		for (const Row &row : rows) {
			fresh(Mode(m));
			EXPECT_NEAR(row.run(*this), row.expected[m], 1e-4f) << row.name << " (" << mode_names[m] << ")";
		}
	}
}

// What a fire hit sets off: ignition by a player or an enemy, a suit that
// holds, the panic of a burning entity and the fleeing of a suited one.
TEST_F(Damage, FireIgnitesByWhoSetIt)
{
	struct Case {
		const char *name;
		const char *victim;
		bool by_player, same_side, spread;
		bool ignites, panics, flees;
	} cases[] = {
		{"a player's flame", "guard", true, true, false, true, true, false},
		{"a friend's flame", "guard", false, true, false, false, false, false},
		{"an enemy's flame", "guard", false, false, false, true, true, false},
		{"a player's spreading fire on a friend", "guard", true, true, true, false, false, false},
		{"a suit at half charge", "suited", true, false, false, false, false, false},
		{"a suit against a spreading fire", "suited", true, false, true, false, false, true},
	};
	for (const Case &c : cases) {
		fresh(SINGLE);
		Entity *v = make(c.victim);
		Entity *by = c.by_player ? make_player("hero") : make("guard");
		by->friendliness = c.same_side ? v->friendliness : v->friendliness + 1;
		if (c.spread)
			v->entity_flags2 |= EF2_SPREAD_FIRE;
		hit(v, 5.0f, DAMAGE_TYPE_FIRE, by);
		EXPECT_EQ(v->burn != nullptr, c.ignites) << c.name;
		EXPECT_EQ(called("ai_panic"), c.panics) << c.name;
		EXPECT_EQ(called("ai_flee_from_target"), c.flees) << c.name;
		EXPECT_EQ(v->entity_flags2 & (EF2_SPREAD_FIRE | EF2_FLAME_ALT_HIT), 0u) << c.name;
	}
	// The flamethrower's alternate fire gets through a charged suit.
	fresh(SINGLE);
	Entity *v = make("suited");
	v->entity_flags2 |= EF2_FLAME_ALT_HIT;
	hit(v, 5.0f, DAMAGE_TYPE_FIRE, make_player("hero"));
	EXPECT_NE(v->burn, nullptr);
}

// The kill goes to the responsible object; a fire with none is credited to
// whoever set it, or to the burning neighbour it spread from.
TEST_F(Damage, KillerCredit)
{
	fresh(SINGLE);
	Entity *neighbour = make("guard");
	Entity *v = make("guard");
	v->life = 3.0f;
	obj_apply_damage(v->handle, 10.0f, -1, 0, DAMAGE_TYPE_FIRE, nullptr, neighbour->uid, false);
	EXPECT_EQ(v->killer_handle, neighbour->handle) << "spreading fire";

	Entity *arsonist = make("guard");
	Entity *w = make("guard");
	fire_ignite(w->handle, arsonist->handle);
	w->life = 3.0f;
	obj_apply_damage(w->handle, 10.0f, -1, 0, DAMAGE_TYPE_FIRE, nullptr, neighbour->uid, false);
	EXPECT_EQ(w->killer_handle, arsonist->handle) << "its own fire's attacker first";

	// On a server the killer's player id is kept; a killer whose body is
	// already gone is still found through the dead-entity ring.
	fresh(SERVER);
	Entity *shooter = make_player("hero");
	Player *sp = player_from_entity_handle(shooter->handle);
	sp->net->id = 7;
	Entity *victim = make("guard");
	hit(victim, 500.0f, DAMAGE_TYPE_BULLET, shooter);
	EXPECT_EQ(victim->killer_handle, shooter->handle);
	EXPECT_EQ(victim->killer_id, 7);
	multi_state.active = true;
	player_on_entity_died(sp);
	Entity *late = make("guard");
	hit(late, 500.0f, DAMAGE_TYPE_BULLET, shooter);
	EXPECT_EQ(late->killer_id, 7) << "from the ring";
}

// The AI reacts to hits on its entity; the red flash is only for the local
// player's entity that was alive.
TEST_F(Damage, HitReactions)
{
	fresh(SINGLE);
	Entity *g = make("guard");
	hit(g, 5.0f, DAMAGE_TYPE_BULLET, nullptr);
	EXPECT_TRUE(called("ai_react_to_hit"));

	calls.clear();
	Entity *p = make_player("hero", 0, true);
	hit(p, 40.0f, DAMAGE_TYPE_BULLET, g);
	EXPECT_TRUE(called("player_flash_red"));
	EXPECT_FALSE(called("ai_react_to_hit")) << "players have no AI to react";
	calls.clear();
	hit(p, 40.0f, DAMAGE_TYPE_SUFFOCATION, g);
	EXPECT_FALSE(called("player_flash_red")) << "no flash while suffocating";
	calls.clear();
	Entity *other = make_player("hero");
	hit(other, 40.0f, DAMAGE_TYPE_BULLET, g);
	EXPECT_FALSE(called("player_flash_red")) << "another player's hit is not on this screen";
}

// An entity whose physics step leaves it faster than 100 gets 10000 of impact
// damage past every rule: invulnerable, spawn-protected, on a server without
// fall damage.
TEST_F(Damage, TooFastEntityDiesPastEveryRule)
{
	fresh(SERVER);
	Entity *p = make_player("hero");
	player_from_entity_handle(p->handle)->spawn_protection_timer.set(60000);
	p->flags |= OF_INVULNERABLE;
	p->physics.vel = {0, -150, 0};
	p->physics.flags |= PF_AWAKE;
	Entity *slow = make_player("hero", 0, false, {5, 1, 0});
	slow->physics.vel = {0, -90, 0};
	slow->physics.flags |= PF_AWAKE;
	obj_move_all();
	EXPECT_LE(p->life, 0.0f);
	EXPECT_GT(slow->life, 0.0f);
}

// The environment: airless rooms and lava or acid, by the frame time.
TEST_F(Damage, AirAndLiquid)
{
	fresh(SINGLE);
	use_level(2);
	level->rooms[1]->airless = true;
	game_constants.lava_damage_per_second = 20.0f;
	game_constants.acid_damage_per_second = 30.0f;
	const float ft = frame_time;
	frame_time = 0.5f;
	Entity *g = make("guard", {24, 1, 6});
	Entity *hero = make_player("hero", 0, true, {24, 1, 8});
	hero->armor = 5.0f;
	entity_airless_damage(g);
	entity_airless_damage(hero);
	EXPECT_FLOAT_EQ(g->life, 95.0f);
	EXPECT_FLOAT_EQ(hero->life, 100.0f) << "a suit with charge keeps a player breathing";
	hero->armor = 0.0f;
	entity_airless_damage(hero);
	EXPECT_LT(hero->life, 100.0f);
	EXPECT_EQ(player_local->damage_direction_flags, 15u) << "all four sides light";

	Entity *swimmer = make("guard", {24, 1, 4});
	swimmer->material = 3;
	level->rooms[1]->liquid_kind = 2;
	entity_liquid_damage(swimmer);
	EXPECT_FLOAT_EQ(swimmer->life, 100.0f) << "not in the liquid";
	swimmer->entity_flags |= EF_BODY_IN_LIQUID;
	entity_liquid_damage(swimmer);
	EXPECT_FLOAT_EQ(swimmer->life, 90.0f) << "lava";
	level->rooms[1]->liquid_kind = 3;
	entity_liquid_damage(swimmer);
	EXPECT_FLOAT_EQ(swimmer->life, 75.0f) << "acid";
	frame_time = ft;
	game_constants = GameConstants{};
}

// Who a vehicle or a crusher squashes and who it simply bumps.
TEST_F(Damage, CrushCheck)
{
	fresh(SINGLE);
	Entity *car = make("car");
	ASSERT_TRUE(entity_is_vehicle(car));
	Entity *light = make("guard"), *heavy = make("guard"), *shielded = make("shielded");
	light->physics.mass = 20.0f;
	heavy->physics.mass = 80.0f;
	shielded->physics.mass = 20.0f;
	EXPECT_TRUE(entity_crush_check(car, shielded)) << "a nano shield is bumped";
	EXPECT_FALSE(entity_crush_check(car, light)) << "at rest it rolls past a light body";
	EXPECT_GT(light->life, 0.0f);
	car->physics.vel = {1, 0, 0};
	EXPECT_FALSE(entity_crush_check(car, light));
	EXPECT_LE(light->life, 0.0f) << "a moving vehicle squashes a light body";
	EXPECT_TRUE(entity_crush_check(car, heavy));
	EXPECT_GT(heavy->life, 0.0f);

	Entity *crusher = make("crusher");
	Entity *victim = make("guard"), *p = make_player("hero");
	EXPECT_TRUE(entity_crush_check(crusher, victim)) << "touching no flesh: a bump";
	EXPECT_FALSE(entity_crush_check(crusher, p)) << "a player's entity is not bumped";
	crusher->physics.contact.material = 3;
	crusher->physics.vel = {0.5f, 0, 0};
	EXPECT_FALSE(entity_crush_check(crusher, victim));
	EXPECT_GT(victim->life, 0.0f) << "too slow to squash";
	crusher->physics.rot_vel = {0, 0.8f, 0};
	EXPECT_FALSE(entity_crush_check(crusher, victim));
	EXPECT_LE(victim->life, 0.0f) << "turning on flesh squashes";
}

// A drop item needs a floor under the entity and a weapon in its hands.
TEST_F(Damage, DropItemNeedsFloorAndWeapon)
{
	struct Case {
		const char *name;
		Vector3 pos;
		bool armed;
		bool drops;
	} cases[] = {
		{"armed on the floor", {24, 0.6f, 6}, true, true},
		{"unarmed", {24, 0.6f, 6}, false, false},
		{"high above the floor", {24, 5.0f, 6}, true, false},
	};
	for (const Case &c : cases) {
		fresh(SINGLE);
		use_level();
		Entity *g = make("guard", c.pos);
		g->drop_item_class = 2;
		g->ai.height = 1.8f;
		g->ai.has_weapon[0] = c.armed;
		g->life = 0.0f;
		entity_die(g);
		EXPECT_EQ(obj_type_count(OBJ_TYPE_ITEM), c.drops ? 1 : 0) << c.name;
	}
}

// A forward death needs room to fall: facing a wall within three radii it
// becomes one of the generic deaths; a crouching body always dies crouched.
TEST_F(Damage, DeathChoiceNeedsRoomToFall)
{
	fresh(SINGLE);
	use_level();
	Entity *open = make("guard", {24, 0.6f, 6});
	// Facing +z, 0.5 from the wall at z 12.
	Entity *walled = make("guard", {24, 0.6f, 11.5f});
	for (Entity *e : {open, walled})
		for (int a = 0; a < ENTITY_NUM_ACTIONS; a++)
			e->actions[a].anim = a;
	open->death_action = EACTION_DEATH_BLAST_FORWARD;
	EXPECT_EQ(entity_choose_death_action(open), EACTION_DEATH_BLAST_FORWARD);
	EXPECT_TRUE(entity_death_fall_clear(open, true));
	EXPECT_FALSE(entity_death_fall_clear(walled, true));
	EXPECT_TRUE(entity_death_fall_clear(walled, false));
	for (int i = 0; i < 20; i++) {
		walled->death_action = EACTION_DEATH_BLAST_FORWARD;
		const int a = entity_choose_death_action(walled);
		EXPECT_TRUE(a == EACTION_DEATH_GENERIC || a == EACTION_DEATH_LEG_LEFT || a == EACTION_DEATH_LEG_RIGHT) << a;
	}
	// Without animations of its own a generic death falls back to the plain one.
	walled->actions[EACTION_DEATH_LEG_LEFT].anim = walled->actions[EACTION_DEATH_LEG_RIGHT].anim = -1;
	walled->death_action = EACTION_DEATH_BLAST_FORWARD;
	EXPECT_EQ(entity_choose_death_action(walled), EACTION_DEATH_GENERIC);
	walled->entity_flags |= EF_CROUCHING;
	EXPECT_EQ(entity_choose_death_action(walled), EACTION_DEATH_CROUCH);
	// A player in single player dies without a death action.
	Entity *hero = make_player("hero", 0, true, {24, 0.6f, 3});
	hero->actions[EACTION_DEATH_GENERIC].anim = 0;
	hero->life = 0.0f;
	entity_die(hero);
	EXPECT_EQ(hero->death_action, -1);
	entity_dying_update(hero);
	EXPECT_EQ(player_local->entity_handle, -1) << "the player has lost its entity";
	EXPECT_TRUE(hero->flags & OF_DELETE);
}

// Where on a humanoid a shot lands: in single player the nearest sphere by
// distance over radius; in multiplayer by height alone, the third sphere's
// height counting 4.5 times, so a shot between head and chest is a head shot.
TEST_F(Damage, HitFactorBySphere)
{
	EntityClass &hero = entity_classes[entity_class_by_name("hero")];
	auto sphere = [](float y, float r, float sp, float mp) {
		EntitySphere s;
		s.centre = {0, y, 0};
		s.radius = r;
		s.factor = s.sp_factor = sp;
		s.mp_factor = mp;
		return s;
	};
	// Set after the class's first entity, which builds the spheres from the mesh.
	auto set_spheres = [&] {
		hero.spheres.clear();
		hero.spheres.add(sphere(0.5f, 0.5f, 0.5f, 0.6f)); // legs
		hero.spheres.add(sphere(1.7f, 0.25f, 4.0f, 3.0f)); // head
		hero.spheres.add(sphere(1.3f, 0.5f, 1.0f, 1.1f)); // chest
	};

	struct Case {
		const char *name;
		Mode mode;
		Vector3 hit;
		bool shooter_is_player;
		int sphere;
		float factor;
		bool mesh_collide = false;
	} cases[] = {
		{"single player, beside the neck", SINGLE, {0.3f, 1.6f, 0}, true, 2, 1.0f},
		{"multiplayer, 0.3 above the chest, 0.1 below the head", SERVER, {0.3f, 1.6f, 0}, true, 1, 3.0f},
		{"multiplayer at the knees", CLIENT, {0, 0.4f, 0.2f}, true, 0, 0.6f},
		{"a bot's shot on a player", SERVER, {0.3f, 1.6f, 0}, false, -1, 1.0f},
		{"multiplayer, a shot placed on the mesh", SERVER, {0.3f, 1.6f, 0}, true, 2, 1.1f, true},
	};
	for (const Case &c : cases) {
		fresh(c.mode);
		Entity *target = make_player("hero", 0, false, {0, 0, 0});
		set_spheres();
		if (c.mode == SINGLE)
			entity_classes_use_single_player_hit_factors();
		else
			entity_classes_use_multiplayer_hit_factors();
		Entity *shooter = c.shooter_is_player ? make_player("hero") : make("guard");
		Weapon shot;
		shot.parent_handle = shooter->handle;
		weapon_info[0].flags2 = c.mesh_collide ? WEAPON_FLAG2_MULTI_MESH_COLLIDE : 0;
		shot.info = &weapon_info[0];
		int index = -1;
		EXPECT_FLOAT_EQ(entity_hit_damage_factor(target, &shot, &c.hit, &index), c.factor) << c.name;
		EXPECT_EQ(index, c.sphere) << c.name;
	}
	// The switch goes both ways for every class.
	entity_classes_use_single_player_hit_factors();
	EXPECT_FLOAT_EQ(hero.spheres.at(1).factor, 4.0f);
	Entity *guard = make("guard");
	const Vector3 at = {0, 1, 0};
	EXPECT_FLOAT_EQ(entity_hit_damage_factor(make("crusher"), nullptr, &at, nullptr), 1.0f) << "not humanoid";
	EXPECT_FLOAT_EQ(entity_hit_damage_factor(guard, nullptr, &at, nullptr), 1.0f) << "humanoid without spheres";
	hero.spheres.clear();
}

// A nano shield takes no direct damage; blasts drain its armour without
// touching life, and when the armour is gone the class slows back down.
TEST_F(Damage, NanoShield)
{
	fresh(SINGLE);
	use_level();
	EntityClass &cls = entity_classes[entity_class_by_name("shielded")];
	Entity *e = make("shielded", {24, 1, 6});
	ASSERT_TRUE(entity_nano_shield_active(e));
	EXPECT_FLOAT_EQ(cls.max_vel, 8.0f);
	EXPECT_EQ(hit(e, 30.0f, DAMAGE_TYPE_BULLET, nullptr), 0.0f);
	EXPECT_FLOAT_EQ(e->life, 100.0f);

	const Vector3 far = {24, 1, 12.5f - 0.01f}, near = {24, 1, 7};
	obj_apply_radius_damage(&far, 100.0f, 5.0f, -1, DAMAGE_TYPE_EXPLOSIVE);
	EXPECT_FLOAT_EQ(e->armor, 50.0f) << "the blast sphere does not reach the shield";
	obj_apply_radius_damage(&near, 40.0f, 5.0f, -1, DAMAGE_TYPE_EXPLOSIVE);
	EXPECT_FLOAT_EQ(e->armor, 50.0f - 0.8f * 40.0f);
	EXPECT_FLOAT_EQ(e->life, 100.0f);
	obj_apply_radius_damage(&near, 40.0f, 5.0f, -1, DAMAGE_TYPE_EXPLOSIVE);
	EXPECT_FALSE(entity_nano_shield_active(e));
	EXPECT_FLOAT_EQ(e->life, 100.0f) << "the blast that breaks the shield does not hurt";
	EXPECT_FLOAT_EQ(cls.max_vel, 5.0f) << "the class gets its table speed back";
	EXPECT_STREQ(cls.movemode_name.c_str(), "run");

	Entity *f = make("shielded", {24, 1, 3});
	ASSERT_TRUE(entity_nano_shield_active(f));
	f->entity_flags2 |= EF2_SHIELD_OFF;
	EXPECT_FALSE(entity_nano_shield_active(f));
	EXPECT_FALSE(entity_nano_shield_active(nullptr));
}

// The power-up bits: invulnerability refuses damage on a server, the damage
// amplifier multiplies a blast by the multiplayer damage modifier.
TEST_F(Damage, PowerUps)
{
	fresh(SERVER);
	use_level();
	game_constants.multi_damage_modifier = 2.0f;
	Entity *a = make_player("hero", 0, false, {24, 1, 6});
	Entity *b = make_player("hero", 1, false, {24, 1, 8});
	entity_start_invulnerability(a);
	EXPECT_EQ(hit(a, 30.0f, DAMAGE_TYPE_BULLET, b), 0.0f);
	entity_end_invulnerability(a);
	EXPECT_EQ(hit(a, 30.0f, DAMAGE_TYPE_BULLET, b), 30.0f);

	entity_start_damage_amp(a);
	const Vector3 centre = b->physics.pos + Vector3{0, 0, 1};
	obj_apply_radius_damage(&centre, 50.0f, 5.0f, a->handle, DAMAGE_TYPE_EXPLOSIVE);
	EXPECT_FLOAT_EQ(b->life, 100.0f - 2.0f * 50.0f * 0.8f);
	entity_end_damage_amp(a);
	EXPECT_EQ(a->entity_flags2 & (EF2_DAMAGE_AMP | EF2_INVULNERABLE), 0u);
	entity_set_nano_powerup(a);
	EXPECT_TRUE(a->entity_flags2 & EF2_NANO_POWERUP);
	entity_clear_nano_powerup(a);
	EXPECT_FALSE(a->entity_flags2 & EF2_NANO_POWERUP);
	game_constants = GameConstants{};
}

// Multiplayer deaths: the kill message and the scores (a suicide costs one,
// a kill earns one except against one's own team in team games).
TEST_F(Damage, KillScores)
{
	struct Case {
		const char *name;
		int game_type;
		bool suicide, same_team, carrier;
		int killer_score, victim_score;
	} cases[] = {
		{"a kill", MULTI_GAME_DEATHMATCH, false, false, false, 1, 0},
		{"a suicide", MULTI_GAME_DEATHMATCH, true, false, false, 0, -1},
		{"a team kill", MULTI_GAME_TEAM_DEATHMATCH, false, true, false, 0, 0},
		{"an enemy kill in a team game", MULTI_GAME_TEAM_DEATHMATCH, false, false, false, 1, 0},
		{"the enemy's flag carrier", MULTI_GAME_CTF, false, false, true, 2, 0},
		{"a team mate carrying the flag", MULTI_GAME_CTF, false, true, true, 0, 0},
		{"a flag carrier's suicide", MULTI_GAME_CTF, true, false, true, -1, -1},
	};
	for (const Case &c : cases) {
		fresh(SERVER);
		multi_state.game_type = c.game_type;
		multi_state.team_damage = true;
		Entity *victim = make_player("hero", 0);
		player_from_entity_handle(victim->handle)->score->carries_flag = c.carrier;
		Entity *killer = c.suicide ? victim : make_player("hero", c.same_team ? 0 : 1);
		hit(victim, 1000.0f, DAMAGE_TYPE_BULLET, killer);
		entity_die(victim);
		EXPECT_EQ(player_from_entity_handle(killer->handle)->score->score, c.suicide ? c.victim_score : c.killer_score) << c.name;
		EXPECT_EQ(player_from_entity_handle(victim->handle)->score->score, c.victim_score) << c.name;
		EXPECT_TRUE(called("multi_send_obj_kill")) << c.name;
		EXPECT_EQ(multi_state.kill_count, 1) << c.name;
	}
}

// What a death does to its player's view: the goggles go off, the split-screen
// view value resets and, in multiplayer only, the local player's view holds
// on the body for a second. Another player's view is left alone.
TEST_F(Damage, DeathResetsThePlayersView)
{
	struct Case {
		const char *name;
		Mode mode;
		bool splitscreen, local;
		bool death_view;
	} cases[] = {
		{"single player", SINGLE, false, true, false},
		{"multiplayer, the local player", SERVER, false, true, true},
		{"multiplayer, a remote player", SERVER, false, false, false},
		{"split screen", SERVER, true, true, true},
	};
	for (const Case &c : cases) {
		fresh(c.mode);
		multi_state.splitscreen = c.splitscreen;
		Entity *e = make_player("hero", 0, c.local);
		Player *p = player_from_entity_handle(e->handle);
		p->goggles = 2;
		p->scope_active = 1;
		p->splitscreen_view = 3;
		e->life = 0.0f;
		entity_die(e);
		EXPECT_EQ(p->goggles, c.local ? 0 : 2) << c.name;
		EXPECT_EQ(p->scope_active, c.local ? 0 : 1) << c.name;
		EXPECT_EQ(p->splitscreen_view, c.splitscreen ? 0 : 3) << c.name;
		EXPECT_EQ(p->death_view, c.death_view) << c.name;
		if (c.death_view) {
			EXPECT_FALSE(p->death_view_timer.elapsed()) << c.name;
			timestamp_advance(1000);
			EXPECT_TRUE(p->death_view_timer.elapsed()) << c.name;
		}
	}
}

// The second body of the last fight, once it has died, enables the way on and
// sets off its event; any other body does neither.
TEST_F(Damage, EndgameBodyReleasesTriggerAndEvent)
{
	for (const char *name : {"renata_endgame", "renata"}) {
		fresh(SINGLE);
		event_system_init();
		trigger_init();
		TriggerCreateInfo info;
		info.flags = TF_DISABLED;
		Trigger *t = trigger_create(info);
		t->uid = 4490;
		Event *ev = event_create_at({0, 0, 0}, 0);
		ev->uid = 18371;
		ev->delay = 5.0f; // an activation arms the delay, which shows it came
		Entity *e = entity_new(entity_class_by_name("hero"), name, -1, {0, 1, 0}, kIdentity, 0, -1);
		e->life = 0.0f;
		entity_die(e);
		entity_dying_update(e);
		const bool endgame = std::string(name) == "renata_endgame";
		EXPECT_TRUE(e->flags & OF_DELETE) << name;
		EXPECT_EQ(!(t->trigger_flags & TF_DISABLED), endgame) << name;
		EXPECT_EQ(ev->delay_timer.valid(), endgame) << name;
	}
}

// A carve wakes the bodies in the boxes it cut loose (or removes the rest there
// with destroy), and removes small loose things near its centre.
TEST_F(Damage, CraterReactions)
{
	fresh(SINGLE);
	auto body = [](int type, const Vector3 &pos, uint32_t physics_flags, uint32_t flags = 0) {
		Object *o = Damage::make_object(type, pos);
		o->flags |= OF_PHYSICS | flags;
		o->physics.flags = physics_flags;
		o->physics.radius = 0.5f;
		o->physics.box_min = pos - Vector3{0.5f, 0.5f, 0.5f};
		o->physics.box_max = pos + Vector3{0.5f, 0.5f, 0.5f};
		return o;
	};
	Object *in_box_body = body(OBJ_TYPE_DEBRIS, {1, 1, 1}, 0x10);
	Object *in_box_crate = body(OBJ_TYPE_CLUTTER, {1, 1, 2}, 0x10);
	Object *in_box_fixed = body(OBJ_TYPE_CLUTTER, {1, 1, 3}, 0x10, OF_INVULNERABLE);
	Object *near_item = body(OBJ_TYPE_ITEM, {10, 1, 0}, 0);
	Object *near_kept = body(OBJ_TYPE_ITEM, {10, 1, 1}, 0);
	static_cast<Item *>(near_kept)->item_flags |= ITEM_FLAG_NO_PICKUP;
	Object *near_corpse = body(OBJ_TYPE_CORPSE, {10, 1, -1}, 0);
	Object *near_hidden = body(OBJ_TYPE_CORPSE, {10, 1, -2}, 0, OF_HIDDEN);
	Object *far_item = body(OBJ_TYPE_ITEM, {30, 1, 0}, 0);
	Object *wet_item = body(OBJ_TYPE_ITEM, {10, 1, 2}, 0, OF_IN_LIQUID);

	const Vector3 boxes[1][2] = {{{0, 0, 0}, {2, 2, 4}}};
	obj_react_to_crater({10, 1, 0}, 3.0f, boxes, 1, true);
	EXPECT_TRUE(in_box_body->physics.flags & PF_AWAKE) << "woken";
	EXPECT_FALSE(in_box_body->flags & OF_DELETE);
	EXPECT_TRUE(in_box_crate->flags & OF_DELETE) << "clutter goes with its ground";
	EXPECT_FALSE(in_box_fixed->flags & OF_DELETE);
	EXPECT_TRUE(near_item->flags & OF_DELETE);
	EXPECT_FALSE(near_kept->flags & OF_DELETE) << "a no-pickup item stays";
	EXPECT_TRUE(near_corpse->flags & OF_DELETE);
	EXPECT_FALSE(near_hidden->flags & OF_DELETE);
	EXPECT_FALSE(far_item->flags & OF_DELETE);
	EXPECT_FALSE(wet_item->flags & OF_DELETE) << "things in liquid are left alone";

	// In multiplayer items stay.
	fresh(SERVER);
	Object *mp_item = body(OBJ_TYPE_ITEM, {10, 1, 0}, 0);
	obj_react_to_crater({10, 1, 0}, 3.0f, boxes, 0, true);
	EXPECT_FALSE(mp_item->flags & OF_DELETE);
}

} // namespace damage_test
