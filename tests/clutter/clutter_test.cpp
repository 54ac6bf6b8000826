// Clutter: the class table, creation, damage and how a prop breaks (the
// explosion each class may set off, glass shards, the replacing corpse class,
// debris), the level clutter bits, the use type and which clutter_kill
// packets travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/glare_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

using TableClutter = clutter_tbl::Clutter;

std::vector<std::string> traced;

// A mesh of six sub-objects with the named prop points.
k3m::K3mWriter six_pieces(const std::vector<std::string> &points)
{
	k3m::K3mWriter w = k3m::simple_mesh();
	k3m::Submesh s = w.submeshes[0];
	w.submeshes.clear();
	for (int i = 0; i < 6; i++) {
		s.name = "piece" + std::to_string(i);
		s.sphere_centre = {float(i % 3) - 1.0f, 0.5f, float(i / 3)};
		s.sphere_radius = 0.5f;
		w.submeshes.push_back(s);
	}
	for (size_t i = 0; i < points.size(); i++)
		w.prop_points.push_back({points[i], -1, {0, 1.0f + float(i), 0}, 0.1f});
	return w;
}

class ClutterTest : public ObjTest {
protected:
	TempDir dir;

	void SetUp() override
	{
		ObjTest::SetUp();
		dir.write("crate.k3m",
			  six_pieces({"corona_1", "corona_2", "corona_3", "corona_4", "corona_5"}).bytes());
		dir.write("rod.k3m", six_pieces({"corona_rod1"}).bytes());
		dir.write("tube.k3m", six_pieces({"corona_rod1", "corona_rod2"}).bytes());
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
		particle_init();
		particle_level_init(nullptr);
		debris_init();
		clutter_classes_clear();
		clutter_level_reset();
		// One kclip type, "blast", with no picture.
		num_kclip_types = 1;
		kclip_types[0] = KclipType{};
		kclip_types[0].name = "blast";
		traced.clear();
		gameplay_set_trace([](const char *step, const char *) { traced.push_back(step); });
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		ObjTest::TearDown();
		clutter_classes_clear();
		kclip_types[0] = KclipType{};
		num_kclip_types = 0;
		kmesh_shutdown();
		plat_run_exit_handlers();
		file_system_shutdown();
	}

	static void read(const std::vector<TableClutter> &classes)
	{
		TableParser tp;
		const std::string text = clutter_tbl::write(classes);
		parse_open_text(tp, text.c_str());
		clutter_read_table(tp);
	}
	// Reading ends the program; the fatal text.
	static std::string read_fatal(const std::vector<TableClutter> &classes)
	{
		clutter_classes_clear();
		EXPECT_EXIT_CODE(read(classes), 1);
		return console_last_fatal_text() ? console_last_fatal_text() : "";
	}
	static ::Clutter *make(const char *cls, bool level = false, const Vector3 &at = {5, 1, 5})
	{
		return clutter_create(clutter_class_by_name(cls), "", -1, at, mat_identity, level);
	}
	static int count(const char *step)
	{
		int n = 0;
		for (const std::string &s : traced)
			n += s == step;
		return n;
	}
	// One object pass step of the clutter and a frame of ms on the clock.
	static void frame(::Clutter *c, int ms = 10)
	{
		clutter_move(c);
		timestamp_advance(ms);
	}
};

TEST_F(ClutterTest, ReadsEveryKeyAndLeavesTheDefaultsOfAbsentOnes)
{
	TableClutter full("Barrel");
	full.set("$K3D Filename:", "\"barrel.KFX\"")
		.opt("$Debris Filename:", "\"barrel_bits.k3m\"")
		.opt("$Debris Sound Set:", "\"metal bits\"")
		.opt("$Corpse Class Name:", "\"barrel_husk\"")
		.opt("$Emitter:", "\"no such emitter\"")
		.opt("$Emitter Life:", "2.5")
		.set("$Material:", "\"Metal\"")
		.opt("$Radius:", "0.8")
		.set("$Life:", "30")
		.opt("$Damage Type Factor:", "\"bullet\" 0")
		.opt("$Damage Type Factor:", "\"FIRE\" 2.5")
		.opt("$Explode Anim:", "\"Blast\"")
		.opt("$Explode Anim Radius:", "3")
		.opt("$Explode Damage:", "40")
		.opt("$Explode Offset:", "<0, 0.5, 0>")
		.set("$Flags:", "(\"collide_object\" \"shatters\" \"is_switch\")")
		.opt("$Screen Width:", "128")
		.add("$Use:", "$Use: \"switch\"\r\n+radius: 2")
		.opt("$Debris Velocity:", "12")
		.opt("$Skin:", "\"on\" (\"lit.tga\") +Glare: \"none\"")
		.opt("$Skin:", "\"off\" (\"dark.tga\")");
	read({full, TableClutter("plain")});
	ASSERT_EQ(num_clutter_classes, 2);

	const ClutterClass &b = clutter_classes[0];
	EXPECT_STREQ(b.mesh_name.c_str(), "barrel.KFX");
	EXPECT_EQ(b.mesh_kind, CLUTTER_MESH_EFFECT) << "the extension is compared ignoring case";
	EXPECT_STREQ(b.debris_file.c_str(), "barrel_bits.k3m");
	EXPECT_STREQ(b.debris_sound_set.c_str(), "metal bits");
	EXPECT_STREQ(b.corpse_class_name.c_str(), "barrel_husk");
	ASSERT_EQ(b.emitters.size(), 1);
	EXPECT_EQ(b.emitters.data[0], -1);
	EXPECT_FLOAT_EQ(b.emitter_life, 2.5f);
	EXPECT_EQ(b.material, 2);
	EXPECT_FLOAT_EQ(b.radius, 0.8f);
	EXPECT_FLOAT_EQ(b.life, 30.0f);
	EXPECT_FLOAT_EQ(b.damage_factors[1], 0.0f);
	EXPECT_FLOAT_EQ(b.damage_factors[4], 2.5f);
	EXPECT_FLOAT_EQ(b.damage_factors[3], 1.0f);
	EXPECT_EQ(b.explode_clip, 0);
	EXPECT_FLOAT_EQ(b.explode_radius, 3.0f);
	EXPECT_FLOAT_EQ(b.explode_damage, 40.0f);
	EXPECT_FLOAT_EQ(b.explode_offset.y, 0.5f);
	EXPECT_EQ(b.flags, CCF_COLLIDE_OBJECT | CCF_SHATTERS | CCF_IS_SWITCH);
	EXPECT_EQ(b.screen_width, 128);
	EXPECT_EQ(b.screen_height, 64);
	EXPECT_EQ(b.use_type, 2);
	EXPECT_FLOAT_EQ(b.use_radius, 2.0f);
	EXPECT_FLOAT_EQ(b.debris_speed, 12.0f);
	ASSERT_EQ(b.num_skins, 2);
	EXPECT_STREQ(b.skins[1].name.c_str(), "off");

	const ClutterClass &p = clutter_classes[1];
	EXPECT_EQ(p.mesh_kind, CLUTTER_MESH_STATIC);
	EXPECT_EQ(p.explode_clip, -1);
	EXPECT_FLOAT_EQ(p.explode_radius, 1.0f);
	EXPECT_FLOAT_EQ(p.radius, -1.0f);
	EXPECT_FLOAT_EQ(p.emitter_life, -1.0f);
	EXPECT_FLOAT_EQ(p.debris_speed, 8.0f);
	EXPECT_EQ(p.num_skins, 0) << "a later class's skins are not this one's";
	EXPECT_EQ(clutter_class_by_name("BARREL"), 0);
	EXPECT_EQ(clutter_class_field_by_name("Barrel.kfx"), CLUTTER_MESH_EFFECT);
	EXPECT_EQ(clutter_class_field_by_name("none.k3m"), 0);
}

TEST_F(ClutterTest, BadTablesStopWithAMessageNamingTheTable)
{
	std::vector<TableClutter> many;
	for (int i = 0; i < CLUTTER_MAX_CLASSES; i++)
		many.push_back(TableClutter("c" + std::to_string(i)));
	read(many);
	EXPECT_EQ(num_clutter_classes, CLUTTER_MAX_CLASSES) << "450 classes fit";
	clutter_classes_clear();

	many.push_back(TableClutter("one too many"));
	const std::string too_many = read_fatal(many);
	EXPECT_NE(too_many.find("clutter.tbl"), std::string::npos) << too_many;
	EXPECT_EQ(num_clutter_classes, CLUTTER_MAX_CLASSES) << "nothing written past the table";

	TableClutter bad("bad");
	bad.opt("$Damage Type Factor:", "\"undefined\" 2");
	EXPECT_NE(read_fatal({bad}).find("Cannot set damage factor for damage type 'undefined'"), std::string::npos);

	EXPECT_EXIT_CODE(clutter_init(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Unable to open clutter.tbl"), std::string::npos);
}

TEST_F(ClutterTest, CreationTakesTheClassLifeAndFlags)
{
	TableClutter rock("rock");
	rock.set("$Life:", "-1").set("$Flags:", "(\"collectable\" \"collide_weapon\" \"has_alpha\")");
	TableClutter box("box");
	box.set("$Life:", "30").opt("$Use:", "\"switch\"\r\n+radius: 1.5");
	read({rock, box});

	::Clutter *r = make("rock");
	ASSERT_NE(r, nullptr);
	EXPECT_FLOAT_EQ(r->life, 100.0f) << "a negative class life makes it unbreakable at 100";
	EXPECT_TRUE(r->flags & OF_INVULNERABLE);
	EXPECT_EQ(r->flags & (OF_COLLECTABLE | OF_WEAPONS_ONLY | OF_ALPHA),
		  OF_COLLECTABLE | OF_WEAPONS_ONLY | OF_ALPHA);
	EXPECT_TRUE(r->physics.flags & 0x20);
	EXPECT_STREQ(r->name.c_str(), "rock") << "no script name: the class name";
	obj_apply_damage(r->handle, 500.0f, -1, -1, 3, nullptr, -1, false);
	EXPECT_FLOAT_EQ(r->life, 100.0f);

	::Clutter *b = clutter_create(clutter_class_by_name("box"), "lid", -1, {1, 1, 1}, mat_identity, false);
	ASSERT_NE(b, nullptr);
	EXPECT_STREQ(b->name.c_str(), "lid");
	EXPECT_FLOAT_EQ(b->life, 30.0f);
	EXPECT_EQ(obj_get_use_type(b), 2);
	EXPECT_EQ(obj_get_use_type(r), 0);
	EXPECT_FALSE(b->physics.flags & 0x20);
	EXPECT_EQ(clutter_count(), 2);
	EXPECT_EQ(clutter_create(7, "", -1, {0, 0, 0}, mat_identity, false), nullptr) << "class outside the table";
	EXPECT_EQ(clutter_create(-1, "", -1, {0, 0, 0}, mat_identity, false), nullptr);
	obj_delete(b);
	EXPECT_EQ(clutter_count(), 1);
}

// The class damage factors: a crate that bullets cannot hurt breaks under
// 40 points of explosion against its 30 of life and is gone after its step.
TEST_F(ClutterTest, DamageFactorsDecideWhatBreaksIt)
{
	TableClutter crate("armoured crate");
	crate.set("$Life:", "30").opt("$Damage Type Factor:", "\"bullet\" 0");
	read({crate});
	::Clutter *c = make("armoured crate");
	ASSERT_NE(c, nullptr);
	for (int i = 0; i < 5; i++)
		obj_apply_damage(c->handle, 40.0f, -1, -1, 1, nullptr, -1, true);
	EXPECT_FLOAT_EQ(c->life, 30.0f);
	frame(c);
	EXPECT_FALSE(c->flags & OF_DELETE);

	obj_apply_damage(c->handle, 40.0f, -1, -1, 3, nullptr, -1, true);
	EXPECT_FLOAT_EQ(c->life, -10.0f);
	EXPECT_EQ(c->killing_damage_type, 3);
	frame(c);
	EXPECT_TRUE(c->flags & OF_DELETE);
}

// Glass: a bullet or a blow shatters it into 16 shards; an explosion or fire
// removes it without shards, throwing its debris instead.
TEST_F(ClutterTest, GlassShattersOnlyUnderBlowsAndBullets)
{
	TableClutter cabinet("cabinet");
	cabinet.set("$K3D Filename:", "\"crate.k3m\"")
		.opt("$Debris Filename:", "\"crate.k3m\"")
		.set("$Life:", "10")
		.set("$Flags:", "(\"shatters\")");
	read({cabinet});
	struct Case {
		int damage_type;
		int shards;
		int debris;
	};
	const Case cases[] = {{0, 16, 0}, {1, 16, 0}, {2, 16, 0}, {3, 0, 1}, {4, 0, 1}};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.damage_type);
		particle_level_init(nullptr);
		traced.clear();
		::Clutter *c = make("cabinet");
		ASSERT_NE(c, nullptr);
		obj_apply_damage(c->handle, 50.0f, -1, -1, k.damage_type, nullptr, -1, true);
		frame(c);
		EXPECT_TRUE(c->flags & OF_DELETE);
		EXPECT_EQ(particle_pool_used(PARTICLE_POOL_FREE), k.shards);
		EXPECT_EQ(count("debris_spawn_set"), k.debris);
		obj_delete(c);
		for (Object *o = obj_first(); o;) {
			Object *n = obj_next(o);
			obj_delete(o);
			o = n;
		}
	}
}

// Where the shards start: a pane's own break scatters them up to a unit
// along each axis from just above its centre; a break the server tells a
// client of starts them on the centre's up line, at most 0.1 above it.
TEST_F(ClutterTest, ShardsOfABreakTheServerToldStartOnThePanesUpLine)
{
	TableClutter pane("pane");
	pane.set("$K3D Filename:", "\"crate.k3m\"").set("$Life:", "10").set("$Flags:", "(\"shatters\")");
	read({pane});
	const Vector3 centre = {5, 1, 5};
	for (bool told : {false, true}) {
		SCOPED_TRACE(told ? "told by the server" : "its own break");
		particle_level_init(nullptr);
		::Clutter *c = make("pane", false, centre);
		ASSERT_NE(c, nullptr);
		if (told) {
			clutter_break_from_server(c, 1);
		} else {
			obj_apply_damage(c->handle, 50.0f, -1, -1, 1, nullptr, -1, true);
			frame(c);
		}
		ASSERT_EQ(particle_pool_used(PARTICLE_POOL_FREE), 16);
		float farthest = 0.0f;
		for (ParticleLink *l = particle_live_list().next; l != &particle_live_list(); l = l->next) {
			const Vector3 d = static_cast<Particle *>(l)->pos - centre;
			farthest = std::max(farthest, d.length());
			if (told) {
				EXPECT_NEAR(d.x, 0.0f, 1e-5f);
				EXPECT_NEAR(d.z, 0.0f, 1e-5f);
				EXPECT_GE(d.y, 0.0f);
				EXPECT_LE(d.y, 0.1f);
			} else {
				for (float v : {d.x, d.y - 0.1f, d.z}) {
					EXPECT_GE(v, 0.0f);
					EXPECT_LT(v, 1.0f);
				}
			}
		}
		if (!told)
			EXPECT_GT(farthest, 0.5f) << "sixteen shards spread over the unit box";
		for (Object *o = obj_first(); o;) {
			Object *n = obj_next(o);
			obj_delete(o);
			o = n;
		}
	}
}

// The class's explosion goes off at most once each 50 ms: two barrels that
// break in one frame make one explosion.
TEST_F(ClutterTest, TwoOfAClassBreakingInOneFrameExplodeOnce)
{
	TableClutter barrel("barrel");
	barrel.set("$Life:", "10").opt("$Explode Anim:", "\"blast\"");
	read({barrel});
	::Clutter *a = make("barrel", false, {2, 1, 2});
	::Clutter *b = make("barrel", false, {8, 1, 8});
	ASSERT_TRUE(a && b);
	a->life = b->life = 0.0f;
	clutter_move(a);
	clutter_move(b);
	EXPECT_EQ(count("kclip_play"), 1);
	EXPECT_TRUE(a->flags & OF_DELETE);
	EXPECT_TRUE(b->flags & OF_DELETE);
}

// A clutter with a corpse class is replaced 75 ms after it broke, at its pose;
// its class may explode again after 50 ms, yet each break explodes once.
TEST_F(ClutterTest, ACorpseClassReplacesItAfter75msWithOneExplosion)
{
	TableClutter lamp("lamp");
	lamp.set("$Life:", "10").opt("$Corpse Class Name:", "\"broken lamp\"").opt("$Explode Anim:", "\"blast\"");
	read({lamp, TableClutter("broken lamp")});
	::Clutter *c = clutter_create(0, "", -1, {3, 2, 1}, mat_identity, false);
	ASSERT_NE(c, nullptr);
	c->life = 0.0f;
	// Broken at 0 ms; steps each 10 ms up to 70 keep it.
	for (int ms = 0; ms <= 70; ms += 10) {
		frame(c);
		EXPECT_FALSE(c->flags & OF_DELETE) << ms;
	}
	EXPECT_EQ(clutter_count(), 1);
	frame(c);
	EXPECT_TRUE(c->flags & OF_DELETE);
	EXPECT_EQ(count("kclip_play"), 1) << "one explosion per break";
	ASSERT_EQ(clutter_count(), 2);
	::Clutter *corpse = nullptr;
	for (Object *o = obj_first(); o; o = obj_next(o))
		if (o->type == OBJ_TYPE_CLUTTER && o != c)
			corpse = static_cast<::Clutter *>(o);
	ASSERT_NE(corpse, nullptr);
	EXPECT_EQ(corpse->class_index, 1);
	EXPECT_EQ(corpse->parent_handle, c->handle);
	EXPECT_FLOAT_EQ(corpse->pos.x, 3.0f);
	EXPECT_FLOAT_EQ(corpse->pos.y, 2.0f);
	frame(c);
	EXPECT_EQ(clutter_count(), 2) << "the corpse is made once";
}

// Coronas: the numbered points are looked up once per class and only the first
// four get glares; a rod point without its pair stops the program.
TEST_F(ClutterTest, FiveCoronaPointsMakeFourGlaresAndAHalfRodIsFatal)
{
	TableClutter lamp("lamp");
	lamp.set("$K3D Filename:", "\"crate.k3m\"");
	TableClutter rod("rod");
	rod.set("$K3D Filename:", "\"rod.k3m\"");
	read({lamp, rod});
	// The glare code knows no types by name yet: give the class one.
	clutter_classes[0].glare = 0;
	ASSERT_NE(make("lamp"), nullptr);
	EXPECT_EQ(count("glare_create_on_object"), 4);
	EXPECT_EQ(clutter_classes[0].num_corona_points, 4);
	EXPECT_TRUE(clutter_classes[0].flags & CCF_CORONAS_FOUND);
	ASSERT_NE(make("lamp"), nullptr);
	EXPECT_EQ(count("glare_create_on_object"), 8);

	EXPECT_EXIT_CODE(make("rod"), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("corona_rod1 point but not a corona_rod2"),
		  std::string::npos);
}

// A class naming a rod glare lights a rod between its two rod points when the
// clutter is made; a class without one makes no rod over the same mesh.
TEST_F(ClutterTest, ARodGlareClassLightsItsRod)
{
	glare_types_clear();
	TableParser tp;
	glare_tbl::Glare strip;
	strip.name = "strip light";
	parse_open_text(tp, glare_tbl::write({strip}).c_str());
	glare_read_table(tp);
	TableClutter tube("tube");
	tube.set("$K3D Filename:", "\"tube.k3m\"").opt("$Rod Glare:", "\"strip light\"");
	TableClutter bare("bare tube");
	bare.set("$K3D Filename:", "\"tube.k3m\"");
	read({tube, bare});
	auto rods = [] {
		std::vector<const Glare *> out;
		for (const Glare *g = glare_first(); g; g = glare_next(g))
			if (g->rod)
				out.push_back(g);
		return out;
	};
	ASSERT_NE(make("bare tube"), nullptr);
	EXPECT_TRUE(rods().empty());
	::Clutter *c = make("tube", false, {5, 1, 5});
	ASSERT_NE(c, nullptr);
	const std::vector<const Glare *> made = rods();
	ASSERT_EQ(made.size(), 1u);
	EXPECT_EQ(made[0]->type, glare_type_by_name("strip light"));
	EXPECT_EQ(made[0]->parent_handle, c->handle);
	// The rod runs between the points 1 and 2 above the clutter.
	EXPECT_NEAR(made[0]->rod_ends[0].y, 2.0f, 1e-4f);
	EXPECT_NEAR(made[0]->rod_ends[1].y, 3.0f, 1e-4f);
	EXPECT_EQ(count("glare_create_rod"), 1);
	glare_types_clear();
}

// Each level clutter takes the next of 3200 bits, set while it exists; the
// 3201st gets none.
TEST_F(ClutterTest, LevelClutterTakesOneOf3200Bits)
{
	read({TableClutter("pebble")});
	::Clutter *first = make("pebble", true);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->level_index, 0);
	EXPECT_TRUE(clutter_level_bit(0));
	EXPECT_EQ(make("pebble", false)->level_index, -1) << "made by the game, not the level";
	for (int i = 1; i < CLUTTER_LEVEL_BITS; i++) {
		::Clutter *c = make("pebble", true);
		ASSERT_NE(c, nullptr);
		ASSERT_EQ(c->level_index, i);
		obj_delete(c);
		ASSERT_FALSE(clutter_level_bit(i)) << "cleared at deletion";
	}
	EXPECT_EQ(make("pebble", true)->level_index, -1);
	EXPECT_EQ(clutter_level_bits_used(), CLUTTER_LEVEL_BITS);
	obj_delete(first);
	EXPECT_FALSE(clutter_level_bit(0));
	clutter_level_reset();
	EXPECT_EQ(clutter_level_bits_used(), 0);
}

// Changed behaviour: a clutter's uid names the same clutter on every machine
// only when the level file gave it; run-time uids count down on each machine
// by itself. The server no longer tells the clients of its run-time clutter
// (a destroyed-state copy going), and a client no longer breaks its own
// run-time clutter for a uid that happens to match.
TEST_F(ClutterTest, OnlyTheLevelsUidsTravelInClutterKill)
{
	TableClutter crate("crate");
	crate.set("$Life:", "10");
	read({crate});
	struct Game {
		~Game()
		{
			while (player_list)
				player_delete(player_list);
			multi_state.active = multi_state.server = false;
		}
	} game;
	multi_state.active = true;

	// A client, and a kill for a run-time uid of the server's that its own
	// run-time clutter happens to carry too.
	::Clutter *placed = make("crate", true);
	ASSERT_NE(placed, nullptr);
	placed->uid = 700;
	::Clutter *own = make("crate");
	ASSERT_NE(own, nullptr);
	auto kill = [](int uid) {
		const uint8_t payload[8] = {(uint8_t)uid, (uint8_t)(uid >> 8), (uint8_t)(uid >> 16), (uint8_t)(uid >> 24), 1, 0, 0, 0};
		NetReader in(payload, 8);
		multi_handle_clutter_kill(in, NetAddress{}, nullptr);
	};
	kill(own->uid);
	EXPECT_FALSE(own->flags & OF_DELETE) << "the server's run-time uid is not this clutter's";
	kill(700);
	EXPECT_TRUE(placed->flags & OF_DELETE);
	obj_delete(own);
	obj_delete(placed);

	// The server: of a level crate and a run-time one breaking, only the
	// level's goes out.
	multi_state.server = true;
	Player *client = player_create(false);
	client->net->state = NETPLAYER_STATE_IN_GAME;
	client->net->reliable_socket = 0;
	::Clutter *level = make("crate", true), *copy = make("crate");
	ASSERT_TRUE(level && copy);
	level->uid = 701;
	for (::Clutter *c : {level, copy}) {
		c->life = 0.0f;
		frame(c);
		ASSERT_TRUE(c->flags & OF_DELETE);
		obj_delete(c);
	}
	EXPECT_EQ(client->net->stats.packets_out_by_type[MULTI_PACKET_CLUTTER_KILL], 1);
	ASSERT_EQ(client->net->unreliable_fill, MULTI_PACKET_HEADER + 8);
	int32_t sent_uid;
	memcpy(&sent_uid, client->net->unreliable_batch + MULTI_PACKET_HEADER, 4);
	EXPECT_EQ(sent_uid, 701);
	client->net->reliable_socket = -1;
}

} // namespace
