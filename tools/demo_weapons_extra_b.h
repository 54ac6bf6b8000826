#pragma once
// Two more of the demo's hand weapons, made by our own writers: the remote
// charge with its detonator, and the riot stick.
//
// The remote charge is a yellow block with a red lamp. The arm that holds it
// carries the point "weapon" in the palm, where the gun draws the charge
// while one is ready to throw; thrown, it sticks where it lands, the use key
// takes it back while it lies still, and the detonator (a small box with an
// aerial, the arm's other pose) sets off every charge out at once.
//
// The riot stick is a baton with a battery: held fire buzzes it (drawing on
// its battery), alternate fire strikes with one cell of it, and now and then
// its tip crackles with a blue-white spark ("riot_spark.kfx", drawn at its
// point "thruster_1"). Its battery is counted in hundreds.
//
// Header only: the data writer uses it, and the tests that look at these
// weapons in the running game agree with it on names, points and colours.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/items_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/kfx_writer.h"
#include "tests/support/weapons_tbl_writer.h"
#include "tools/demo_fpgun.h"
#include "tools/demo_items.h"

namespace demo_weapons_b {

namespace fp = demo_fpgun;

// Weapon, item and file names.
constexpr const char *CHARGE = "remote charge";
constexpr const char *DETONATOR = "remote charge detonator";
constexpr const char *STICK = "Riot Stick";
// The foley groups of the stick's held buzz and of its strike (its spark's is
// the gun's own "Riot Spark").
constexpr const char *STICK_LAUNCH = "riot_buzz";
constexpr const char *STICK_ALT_LAUNCH = "riot_strike";
// The foley group of a charge thrown or set.
constexpr const char *CHARGE_LAUNCH = "charge_throw";
constexpr const char *CHARGE_ITEM = "Remote Charge";
constexpr const char *STICK_ITEM = "Riot Stick";
constexpr const char *CHARGE_MESH = "remote_charge.k3m";
constexpr const char *SPARK_FX = "riot_spark.kfx";
constexpr const char *CHARGE_AMMO = "remote charges";
constexpr const char *STICK_AMMO = "riot stick battery";

// Their places in the weapon cycle and the preference order: right after the
// places the other weapons of the demo take (0 to 7), since the weapon keys
// and the wheel walk the cycle only up to its first empty place.
constexpr int CHARGE_CYCLE = 8, STICK_CYCLE = 9;

// What an item gives: two charges; a full battery (one clip of a hundred).
constexpr int CHARGE_COUNT = 2, STICK_CLIP = 100, STICK_COUNT = 100;

// The charge's colours: a yellow block and its red lamp.
constexpr uint8_t CHARGE_R = 225, CHARGE_G = 190, CHARGE_B = 20;
// The spark's colour, drawn additively.
constexpr uint8_t SPARK_R = 120, SPARK_G = 190, SPARK_B = 255;

// Points of the arms, in the eye's frame: the palm the charge sits in, and
// the riot stick's tip.
constexpr k3m::V3 CHARGE_IN_HAND = fp::at_view({0.12f, -0.105f, 0.265f});
constexpr k3m::V3 STICK_TIP = fp::at_view({0.12f, -0.10f, 0.60f});

// The charge: a block of 0.1 x 0.05 x 0.07 about its centre, its lamp out of
// the top. (The lamp's box runs through the block's centre, so that both
// parts share their centre: each part of a mesh is drawn about its own.)
inline demo_items::Plan charge_plan()
{
	return {"", CHARGE_MESH,
		{{"remote_charge_body.tga", CHARGE_R, CHARGE_G, CHARGE_B}, {"remote_charge_lamp.tga", 230, 30, 30}},
		{{{{-0.05f, -0.025f, -0.035f}, {0.05f, 0.025f, 0.035f}}, 0},
		 {{{-0.012f, -0.037f, -0.012f}, {0.012f, 0.037f, 0.012f}}, 1}},
		"", "", ""};
}

// The arm with the weapon's metal replaced by the boxes given (in the eye's
// frame, on the grip bone).
inline k3m::K3mWriter arm_with(const std::vector<demo_meshes::Box> &metal_boxes)
{
	k3m::K3mWriter w = fp::mesh(fp::GRENADE);
	k3m::Batch &metal = w.submeshes[0].levels[0].batches[fp::METAL];
	metal = k3m::Batch{};
	metal.texture = fp::METAL;
	for (const demo_meshes::Box &b : metal_boxes)
		fp::add_box(metal, b.min, b.max, 1);
	return w;
}

// The open hand that holds a charge: a strap across the palm, the point
// "weapon" above it.
inline k3m::K3mWriter charge_arm()
{
	k3m::K3mWriter w = arm_with({{fp::at_view({0.10f, -0.125f, 0.24f}), fp::at_view({0.14f, -0.118f, 0.29f})}});
	w.prop_points.push_back({"weapon", 1, fp::sub(CHARGE_IN_HAND, fp::GRIP), 0.01f});
	return w;
}

// The detonator: a small box in the hand with an aerial.
inline k3m::K3mWriter detonator_arm()
{
	return arm_with({{fp::at_view({0.10f, -0.16f, 0.23f}), fp::at_view({0.145f, -0.09f, 0.29f})},
			 {fp::at_view({0.135f, -0.09f, 0.275f}), fp::at_view({0.141f, -0.02f, 0.281f})}});
}

// The riot stick: a baton from the fist forward, a battery box under it, and
// the tip's point "thruster_1" (also the muzzle).
inline k3m::K3mWriter stick_arm()
{
	k3m::K3mWriter w = arm_with({{fp::at_view({0.11f, -0.11f, 0.20f}), fp::at_view({0.13f, -0.09f, 0.59f})},
				     {fp::at_view({0.105f, -0.14f, 0.28f}), fp::at_view({0.135f, -0.11f, 0.34f})},
				     {fp::at_view({0.108f, -0.19f, 0.22f}), fp::at_view({0.132f, -0.11f, 0.262f})}});
	w.prop_points = {{"Muzzle_1", 1, fp::sub(STICK_TIP, fp::GRIP), 0.01f},
			 {"pivot_1", 0, {0, 0, 0}, 0.01f},
			 {"thruster_1", 1, fp::sub(STICK_TIP, fp::GRIP), 0.01f}};
	return w;
}

// The spark: six blue-white slivers round the tip that flash, flicker and
// die out over SPARK_FRAMES frames at 15 a second.
constexpr int SPARK_FRAMES = 9, SPARK_SLIVERS = 6;
inline kfx::KfxWriter spark()
{
	kfx::KfxWriter fx;
	fx.length = SPARK_FRAMES;
	kfx::Material m;
	m.r = SPARK_R, m.g = SPARK_G, m.b = SPARK_B;
	m.option = true;
	fx.materials = {m};
	for (int i = 0; i < SPARK_SLIVERS; i++) {
		kfx::Object o;
		o.name = "sliver" + std::to_string(i);
		o.flags = 0x10; // fully lit
		o.vertex_count = 3;
		// Both windings: seen from either side.
		o.faces = {{0, 1, 2}, {0, 2, 1}};
		o.frame_count = SPARK_FRAMES;
		o.frames.resize(SPARK_FRAMES);
		// In millimetres: a thin blade from the tip outward, longer every other one.
		const int16_t len = int16_t(i % 2 ? 40 : 65);
		o.frames[0].scale = {0.001f, 0.001f, 0.001f};
		o.frames[0].vertices = {0, -5, 0, 0, 5, 0, len, 0, 0};
		const float angle = 6.2831855f * float(i) / float(SPARK_SLIVERS) + 0.2f;
		for (int f = 0; f < SPARK_FRAMES; f++) {
			kfx::Frame &k = o.frames[size_t(f)];
			// Bright at once, flickering, gone by the last frame.
			const float life = 1.0f - float(f) / float(SPARK_FRAMES - 1);
			const float s = life * ((f + i) % 2 ? 0.7f : 1.0f);
			k.scale_t = {s, s, s};
			k.rotation[2] = std::sin(angle * 0.5f);
			k.rotation[3] = std::cos(angle * 0.5f);
		}
		fx.objects.push_back(o);
	}
	return fx;
}

// The weapon display's icons (BGRA, fp::ICON_W x fp::ICON_H): light green
// shapes on clear, as the other guns'.
struct Rect {
	int x0, y0, x1, y1;
};
inline std::vector<uint8_t> icon(const std::vector<Rect> &shape)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < fp::ICON_H; y++)
		for (int x = 0; x < fp::ICON_W; x++) {
			bool in = false;
			for (const Rect &r : shape)
				in |= x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
			out.insert(out.end(), {uint8_t(in ? 90 : 0), uint8_t(in ? 230 : 0), uint8_t(in ? 120 : 0),
					       uint8_t(in ? 255 : 0)});
		}
	return out;
}

// The first-person keys of these weapons: the name on the weapon display, the
// category and icon, the arm with the shared animations, and the actions
// given (each from the shared animation named after it, unless paired).
inline void first_person(weapons_tbl::Weapon &w, const std::string &display, const std::string &category,
			 const std::string &mesh, const std::vector<std::pair<std::string, std::string>> &states,
			 const std::vector<std::pair<std::string, std::string>> &actions)
{
	w.add("$Display Name:", "$Display Name: XSTR(-1, \"" + display + "\")")
		.add("$Weapon Type:", "$Weapon Type: \"" + category + "\"")
		.add("$Weapon Icon:", "$Weapon Icon: \"icon_" + mesh + ".tga\"")
		.add("$1st Person Mesh:", "$1st Person Mesh: \"" + mesh + ".kcm\"")
		.add("$1st person FOV:", "$1st person FOV: 90")
		.add("$1st Person offset:", "$1st Person offset: <0, 0, 0>")
		.add("$1st Person offset SS:", "$1st Person offset SS: <0, 0.02, 0>");
	for (const auto &[name, anim] : states)
		w.add("+State:", "+State: \"" + name + "\" \"fp_" + anim + ".kaf\"");
	for (const auto &[name, anim] : actions)
		w.add("+Action:", "+Action: \"" + name + "\" \"fp_" + anim + ".kaf\" \"\"");
}

// The three weapon types, in table order: the charge, its detonator, the stick.
inline std::vector<weapons_tbl::Weapon> weapons()
{
	using weapons_tbl::Weapon;
	const std::vector<std::pair<std::string, std::string>> idle_run = {{"idle", "idle"}, {"run", "run"}};
	// Thrown ahead, or set on the wall a step ahead (the "alt_fire" pose);
	// it sticks where it lands and lies till it is set off.
	Weapon charge(CHARGE);
	charge.player(CHARGE_CYCLE, CHARGE_CYCLE, "\"remote_charge\" \"gravity\"");
	first_person(charge, "Remote Charge", "explosive", "fp_charge", idle_run,
		     {{"fire", "fire"}, {"alt_fire", "fire"}, {"holster", "holster"}, {"draw", "draw"}});
	// A player's throw is heard by the arm's throwing actions.
	charge.action_sound("fire", CHARGE_LAUNCH).action_sound("alt_fire", CHARGE_LAUNCH);
	charge.set("$K3D Filename:", std::string("\"") + CHARGE_MESH + "\"")
		.add("$3rd Person K3D:", std::string("$3rd Person K3D: \"") + CHARGE_MESH + "\"")
		.set("$Damage Type:", "\"explosive\"")
		.set("$Collision Radius:", "0.06")
		.set("$Max Ammo:", "5 5")
		.set("$Ammo Type:", std::string("\"") + CHARGE_AMMO + "\"")
		.set("$AI Attack Range:", "10 10")
		.set("$Mass:", "0.5")
		.set("$Velocity:", "8")
		.set("$Fire Wait:", "0.8")
		.set("$Damage:", "150")
		// Lies till set off (or taken back).
		.set("$Lifetime:", "3600")
		.set("$Launch:", std::string("\"") + CHARGE_LAUNCH + "\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_pistol.tga\"")
		// Leaves the hand a moment into the throw.
		.add("$Impact Delay:", "$Impact Delay: 0.15")
		.add("$Alt Impact Delay:", "$Alt Impact Delay: 0.15")
		.set("$Damage Radius:", "5")
		.set("$Impact Kclips:", "(\"blast\")")
		.set("$Impact Kclips Radius:", "(1.2)")
		.set("$Sticky:", "true")
		.add("+Crater Radius:", "+Crater Radius: 2");
	// Not a weapon of its own slot: it shares the charge's, its arm shown
	// while charges are out.
	Weapon detonator(DETONATOR);
	detonator.set("$Flags:", "(\"detonator\")");
	first_person(detonator, "Detonator", "explosive", "fp_detonator", idle_run,
		     {{"fire", "fire"}, {"holster", "holster"}, {"draw", "draw"}});
	detonator.set("$Max Ammo:", "0 0").set("$Fire Wait:", "0.5").set("$Lifetime:", "0.1");
	// Held fire buzzes the stick, draining a full battery in 5 s; alternate
	// fire strikes with one cell of it.
	Weapon stick(STICK);
	stick.player(STICK_CYCLE, STICK_CYCLE, "\"melee\" \"continuous_fire\" \"alt_fire\"");
	first_person(stick, "Riot Stick", "close combat", "fp_riot_stick",
		     {{"idle", "idle"}, {"run", "run"}, {"loop_fire", "run"}},
		     {{"fire", "fire"}, {"alt_fire", "fire"}, {"reload", "reload"}, {"holster", "holster"}, {"draw", "draw"}});
	stick.add("$1st person muzzle flash bitmap:", "$1st person muzzle flash bitmap: \"fp_muzzle_flash.tga\"")
		.add("$1st person muzzle flash radius:", "$1st person muzzle flash radius: 0.03")
		.add("$Spark KFX:", std::string("$Spark KFX: \"") + SPARK_FX + "\"")
		.set("$Launch:", std::string("\"") + STICK_LAUNCH + "\"")
		.add("$Alt Launch:", std::string("$Alt Launch: \"") + STICK_ALT_LAUNCH + "\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_pistol.tga\"")
		.set("$Damage Type:", "\"electrical\"")
		.set("$Collision Radius:", "0.1")
		.set("$Max Ammo:", "500 500")
		.set("$Ammo Type:", std::string("\"") + STICK_AMMO + "\"")
		.set("$AI Attack Range:", "1.5 1.5")
		.add("$Clip Size:", "$Clip Size: " + std::to_string(STICK_CLIP) + " " + std::to_string(STICK_CLIP))
		.add("$Clip Reload Time:", "$Clip Reload Time: 1.2")
		.add("$Clip Drain Time:", "$Clip Drain Time: 5")
		.set("$Mass:", "0.1")
		.set("$Velocity:", "30")
		.set("$Fire Wait:", "0.4")
		.set("$Damage:", "8")
		.add("$Alt Damage:", "$Alt Damage: 35")
		// Reaches an arm's length and a little more.
		.set("$Lifetime:", "0.05")
		// The strike lands a moment into the swing.
		.add("$Alt Impact Delay:", "$Alt Impact Delay: 0.15");
	return {charge, detonator, stick};
}

inline std::vector<ammo_tbl::Ammo> ammo()
{
	return {{CHARGE_AMMO, ""}, {STICK_AMMO, ""}};
}

// ---- the items that give them, as they lie ----

// The item plans, dressed like the demo's other single-player items: the
// charges in a small yellow crate, the stick on its battery.
inline const std::vector<demo_items::Plan> &item_plans()
{
	const float f = demo_items::FLOOR;
	static const std::vector<demo_items::Plan> p = {
		{CHARGE_ITEM,
		 "sp_remote_charges.k3m",
		 {{"sp_charge_yellow.tga", CHARGE_R, CHARGE_G, CHARGE_B}, {"sp_charge_lamp.tga", 230, 30, 30}},
		 {{{{-0.12f, f, -0.08f}, {0.0f, f + 0.07f, 0.08f}}, 0},
		  {{{0.02f, f, -0.08f}, {0.14f, f + 0.07f, 0.08f}}, 0},
		  {{{-0.07f, f + 0.07f, -0.015f}, {-0.04f, f + 0.085f, 0.015f}}, 1},
		  {{{0.07f, f + 0.07f, -0.015f}, {0.1f, f + 0.085f, 0.015f}}, 1}},
		 "Remote charge",
		 "%d remote charges", "%d remote charges"},
		{STICK_ITEM,
		 "sp_riot_stick.k3m",
		 {{"sp_stick_black.tga", 40, 40, 45}, {"sp_stick_cell.tga", 60, 130, 230}},
		 {{{{-0.025f, f, -0.4f}, {0.025f, f + 0.05f, 0.4f}}, 0},
		  {{{-0.06f, f, -0.15f}, {0.06f, f + 0.09f, 0.0f}}, 1}},
		 "Riot stick",
		 "", "A battery for the riot stick"},
	};
	return p;
}

inline std::vector<items_tbl::Item> item_classes()
{
	items_tbl::Item charges(CHARGE_ITEM);
	charges.set("$Count:", std::to_string(CHARGE_COUNT))
		.add("$Gives Weapon:", std::string("$Gives Weapon: \"") + CHARGE + "\"");
	items_tbl::Item stick(STICK_ITEM);
	stick.set("$Count:", std::to_string(STICK_COUNT))
		.add("$Gives Weapon:", std::string("$Gives Weapon: \"") + STICK + "\"");
	std::vector<items_tbl::Item> out = {charges, stick};
	for (items_tbl::Item &i : out)
		demo_items::dress(i, item_plans());
	return out;
}

// Where they lie in the training room: by the east wall (the handgun and the
// cannon lie by the west wall), off the walk from the start to the crates.
struct Placed {
	int uid;
	const char *item_class;
	float pos[3];
	int count;
};
constexpr Placed TRAINING_ITEMS[] = {{1532, CHARGE_ITEM, {7.0f, 0.3f, 5.0f}, CHARGE_COUNT},
				     {1533, STICK_ITEM, {7.0f, 0.3f, 3.0f}, STICK_COUNT}};

// ---- the files ----

struct File {
	std::string name, data;
};

// The arms, the charge, the spark and the items' meshes (the tables' pack).
inline std::vector<File> meshes()
{
	auto bytes = [](const auto &b) { return std::string(b.begin(), b.end()); };
	std::vector<File> out = {{"fp_charge.k3c", bytes(charge_arm().bytes())},
				 {"fp_detonator.k3c", bytes(detonator_arm().bytes())},
				 {"fp_riot_stick.k3c", bytes(stick_arm().bytes())},
				 {CHARGE_MESH, bytes(demo_items::mesh(charge_plan()).bytes())},
				 {SPARK_FX, bytes(spark().bytes())}};
	for (const demo_items::Plan &p : item_plans())
		out.push_back({p.mesh, bytes(demo_items::mesh(p).bytes())});
	return out;
}

// Their flat 32 x 32 textures (BGRA), and the weapon display's icons.
struct Picture {
	std::string name;
	std::vector<uint8_t> pixels;
	int w, h;
};
inline std::vector<Picture> pictures()
{
	std::vector<Picture> out;
	std::vector<demo_items::Plan> plans = item_plans();
	plans.push_back(charge_plan());
	for (const demo_items::Plan &p : plans)
		for (const demo_items::Colour &c : p.colours)
			out.push_back({c.texture, demo_clutter::texture(c.r, c.g, c.b, 255, false), 32, 32});
	out.push_back({"icon_fp_charge.tga", icon({{50, 12, 78, 28}, {60, 8, 68, 12}}), fp::ICON_W, fp::ICON_H});
	out.push_back({"icon_fp_detonator.tga", icon({{54, 12, 74, 30}, {68, 2, 71, 12}}), fp::ICON_W, fp::ICON_H});
	out.push_back({"icon_fp_riot_stick.tga", icon({{14, 14, 114, 19}, {40, 19, 56, 27}}), fp::ICON_W, fp::ICON_H});
	return out;
}

} // namespace demo_weapons_b
