#pragma once
// Two weapons of the demo that lie in the training room:
// - the "12mm handgun", whose alternate fire screws a silencer on its muzzle
//   (and off again); silenced, it fires with a muffled sound and no flash;
// - the "shoulder_cannon", whose screen beside the tube shows red while it
//   has charges and green when it is spent, and whose shot leaves a blast
//   ("boom01.kbm", tools/demo_fpgun.h) at the muzzle.
// Their table entries, first-person arms, silencer, animations, pictures,
// sounds and item classes, all made here by our own writers. Header only, so
// the data writer, the level writer and the tests agree on the figures.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ksdk/bmpman/targautils.h"
#include "ksdk/kfile/packfile_writer.h"
#include "tests/support/bca_writer.h"
#include "tests/support/items_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/weapons_tbl_writer.h"
#include "tools/demo_clutter.h"
#include "tools/demo_fpgun.h"
#include "tools/demo_items.h"
#include "tools/demo_level.h"
#include "tools/wavefix.h"

namespace demo_weapons_a {

constexpr const char *HANDGUN = "12mm handgun";
constexpr const char *CANNON = "shoulder_cannon";
constexpr const char *HANDGUN_ITEM = "12mm Handgun";
constexpr const char *CANNON_ITEM = "Shoulder Cannon";
// The item class the weapon effects take the shared silencer mesh from; it
// never lies in a level.
constexpr const char *SILENCER_ITEM = "silenced 12mm handgun";
constexpr const char *HANDGUN_AMMO = "12mm rounds";
constexpr const char *CANNON_AMMO = "cannon charges";
// The foley groups of the silenced shot and the cannon's.
constexpr const char *SILENT_LAUNCH = "handgun_silenced";
constexpr const char *CANNON_LAUNCH = "cannon_fire";
constexpr int HANDGUN_ROUNDS = 20, CANNON_CHARGES = 2;

// ---- the handgun and its silencer ----

// Where the silencer screws on: the muzzle of the pistol's arm, in the eye's
// frame. The silencer runs forward from there.
constexpr k3m::V3 SILENCER_POINT = demo_fpgun::at_view({0.12f, -0.102f, 0.43f});
constexpr float SILENCER_HALF = 0.012f, SILENCER_LENGTH = 0.1f, BAND = 0.014f;
// The silencer's dark tube and its two brass bands (the one about its point
// shows first).
constexpr uint8_t TUBE_R = 52, TUBE_G = 54, TUBE_B = 58;
constexpr uint8_t BAND_R = 230, BAND_G = 178, BAND_B = 50;

// The pistol's arm with the point "silencer" at the muzzle.
inline k3m::K3mWriter handgun_mesh()
{
	k3m::K3mWriter w = demo_fpgun::mesh(demo_fpgun::PISTOL);
	w.prop_points.push_back({"silencer", 1, demo_fpgun::sub(SILENCER_POINT, demo_fpgun::GRIP), 0.005f});
	return w;
}

// The silencer: a static mesh about its point, along the gun's forward axis.
inline k3m::K3mWriter silencer_mesh()
{
	const float h = SILENCER_HALF, b = h + 0.003f;
	k3m::K3mWriter w;
	w.submeshes.push_back(
		demo_clutter::submesh("tube", {{{-h, -h, BAND}, {h, h, SILENCER_LENGTH - BAND}}}, "fp_silencer_tube.tga"));
	w.submeshes.push_back(demo_clutter::submesh(
		"bands", {{{-b, -b, 0.0f}, {b, b, BAND}}, {{-b, -b, SILENCER_LENGTH - BAND}, {b, b, SILENCER_LENGTH}}},
		"fp_silencer_band.tga"));
	return w;
}

// The arm's two custom actions: "custom_start" turns the gun out to the left
// while the silencer goes on and back (1.3 s, about the 1350 ms the mode
// change holds the trigger); "custom_leave" a shorter turn as it comes off
// (0.5 s). Ticks: 4800 a second.
inline bca::BcaWriter silencer_anim(bool on)
{
	bca::BcaWriter a;
	a.tracks.resize(2);
	for (bca::Track &t : a.tracks)
		t.weight = 10.0f;
	const k3m::V3 arm = demo_fpgun::SHOULDER, hand = demo_fpgun::sub(demo_fpgun::GRIP, demo_fpgun::SHOULDER);
	auto at = [](int t, k3m::V3 p, float dx = 0, float dy = 0) {
		const bca::V3 v = {p.x + dx, p.y + dy, p.z};
		return bca::TranslationKey{t, v, v, v};
	};
	const int end = on ? 6240 : 2400, out = on ? 1440 : 800, back = on ? 4800 : 1600;
	a.end = end;
	a.tracks[0].translations = {at(0, arm), at(out, arm, -0.02f, 0.01f), at(back, arm, -0.02f, 0.01f), at(end, arm)};
	a.tracks[1].translations = {at(0, hand)};
	a.tracks[1].rotations = {bca::turn(0, 0, 1, 0, 0.0f), bca::turn(out, 0, 1, 0, -0.5f),
				 bca::turn(back, 0, 1, 0, -0.5f), bca::turn(end, 0, 1, 0, 0.0f)};
	return a;
}

// ---- the shoulder cannon ----

// The launcher's arm with a wider muzzle ring and, left of the tube, the
// screen whose texture ("screen2.tga") the gun swaps for the armed or safe
// picture. The muzzle is the launcher's.
constexpr k3m::V3 CANNON_MUZZLE = demo_fpgun::at_view({0.135f, -0.095f, 0.56f});
constexpr k3m::V3 SCREEN_LO = demo_fpgun::at_view({0.052f, -0.125f, 0.19f});
constexpr k3m::V3 SCREEN_HI = demo_fpgun::at_view({0.098f, -0.075f, 0.20f});
constexpr const char *SCREEN_TEXTURE = "screen2.tga";
inline k3m::K3mWriter cannon_mesh()
{
	k3m::K3mWriter w = demo_fpgun::mesh(demo_fpgun::LAUNCHER);
	const int grip = 1;
	k3m::Submesh &s = w.submeshes[0];
	k3m::Level &level = s.levels[0];
	demo_fpgun::add_box(level.batches[demo_fpgun::METAL], demo_fpgun::at_view({0.09f, -0.14f, 0.50f}),
			    demo_fpgun::at_view({0.18f, -0.05f, 0.555f}), grip);
	// The screen's bracket to the tube, then the screen.
	demo_fpgun::add_box(level.batches[demo_fpgun::METAL], demo_fpgun::at_view({0.095f, -0.105f, 0.195f}),
			    demo_fpgun::at_view({0.10f, -0.095f, 0.205f}), grip);
	k3m::Batch screen;
	demo_fpgun::add_box(screen, SCREEN_LO, SCREEN_HI, grip);
	const int material = int(s.materials.size());
	screen.texture = material;
	level.batches.push_back(screen);
	level.textures.push_back({material, SCREEN_TEXTURE});
	k3m::Material m;
	m.texture = SCREEN_TEXTURE;
	s.materials.push_back(m);
	return w;
}

// The screen's own picture, shown until the gun first says armed or safe:
// dark glass in a grey frame (BGR).
inline std::vector<uint8_t> blank_screen(int size)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const bool frame = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
			const uint8_t v = frame ? 90 : 28;
			out.insert(out.end(), {uint8_t(v + 6), v, v});
		}
	return out;
}

// ---- the table entries ----

// The weapons, appended after the demo's others. `first_person` gives the
// keys every demo gun's arm has (display name, category, icon, arm, shared
// animations, muzzle flash).
using FirstPerson = void (*)(weapons_tbl::Weapon &, const std::string &, const std::string &, const std::string &,
			     bool);
inline void add_weapons(std::vector<weapons_tbl::Weapon> &list, FirstPerson first_person)
{
	using weapons_tbl::Weapon;
	// Alternate fire puts the silencer on or takes it off.
	Weapon handgun(HANDGUN);
	handgun.player(6, 6, "\"semi_automatic\" \"alt_custom_mode\"");
	first_person(handgun, "12mm Handgun", "semi-auto", "fp_handgun", true);
	handgun.add("$Silencer K3D:", "$Silencer K3D: \"fp_silencer.k3d\"")
		.add("+Action:", "+Action: \"custom_start\" \"fp_silencer_on.kaf\" \"\"")
		.add("+Action:", "+Action: \"custom_leave\" \"fp_silencer_off.kaf\" \"\"")
		.set("$Collision Radius:", "0.05")
		.set("$Max Ammo:", "60 60")
		.set("$Ammo Type:", std::string("\"") + HANDGUN_AMMO + "\"")
		.set("$AI Attack Range:", "30 30")
		.add("$Clip Size:", "$Clip Size: 10 10")
		.set("$Mass:", "0.05")
		.set("$Velocity:", "300")
		.set("$Fire Wait:", "0.3")
		.set("$Damage:", "20")
		.set("$Lifetime:", "1")
		.set("$Launch:", "\"pistol_fire\"")
		.add("$Silent Launch:", std::string("$Silent Launch: \"") + SILENT_LAUNCH + "\"")
		.add("$Launch Fail:", "$Launch Fail: \"pistol_empty\"")
		.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_pistol.tga\"")
		.add("$Impact Sound:", "$Impact Sound: \"Default\" \"pistol_impact\"");
	// A heavy slow charge. Its blast is drawn with the muzzle flash's radius.
	Weapon cannon(CANNON);
	cannon.player(7, 7);
	first_person(cannon, "Shoulder Cannon", "heavy", "fp_cannon", true);
	cannon.add("$HUD Reticle Filename:", "$HUD Reticle Filename: \"reticle_heavy.tga\"");
	cannon.lines["$1st person muzzle flash radius:"] = {"$1st person muzzle flash radius: 0.25"};
	cannon.set("$Damage Type:", "\"explosive\"")
		.set("$Collision Radius:", "0.15")
		.set("$Max Ammo:", "6 6")
		.set("$Ammo Type:", std::string("\"") + CANNON_AMMO + "\"")
		.set("$AI Attack Range:", "60 60")
		.set("$Mass:", "3")
		.set("$Velocity:", "25")
		.set("$Fire Wait:", "1.5")
		.set("$Damage:", "150")
		.set("$Lifetime:", "4")
		.set("$Damage Radius:", "4")
		.set("$Launch:", std::string("\"") + CANNON_LAUNCH + "\"")
		.add("$Launch Fail:", "$Launch Fail: \"pistol_empty\"")
		.set("$Impact Kclips:", "(\"blast\")")
		.set("$Impact Kclips Radius:", "(1.5)")
		.add("+Crater Radius:", "+Crater Radius: 2");
	list.push_back(handgun);
	list.push_back(cannon);
}

inline void add_ammo(std::vector<ammo_tbl::Ammo> &types)
{
	types.push_back({HANDGUN_AMMO, ""});
	types.push_back({CANNON_AMMO, ""});
}

// ---- the items ----

// How the two weapons lie: the handgun dark with its grip, the cannon an
// olive tube with its screen.
inline const std::vector<demo_items::Plan> &item_plans()
{
	const float f = demo_items::FLOOR;
	static const std::vector<demo_items::Plan> p = {
		{HANDGUN_ITEM,
		 "sp_handgun.k3m",
		 {{"sp_handgun_dark.tga", 60, 62, 68}, {"sp_handgun_brass.tga", BAND_R, BAND_G, BAND_B}},
		 {{{{-0.03f, f, -0.12f}, {0.03f, f + 0.05f, 0.14f}}, 0},
		  {{{-0.025f, f, -0.12f}, {0.025f, f + 0.14f, -0.06f}}, 0},
		  {{{-0.032f, f + 0.01f, 0.14f}, {0.032f, f + 0.045f, 0.16f}}, 1}},
		 "12mm handgun: alternate fire fits its silencer",
		 "", "%d rounds for the 12mm handgun"},
		{CANNON_ITEM,
		 "sp_shoulder_cannon.k3m",
		 {{"sp_cannon_olive.tga", 95, 110, 60}, {"sp_cannon_screen.tga", 200, 40, 30}},
		 {{{{-0.14f, f, -0.7f}, {0.14f, f + 0.28f, 0.7f}}, 0},
		  {{{-0.19f, f + 0.08f, -0.1f}, {-0.14f, f + 0.2f, 0.05f}}, 1}},
		 "Shoulder cannon",
		 "", "%d charges for the shoulder cannon"},
	};
	return p;
}

// Adds the two weapons' item classes, each dressed like the demo's other
// lying items, and names the silencer's mesh in its class.
inline void add_items(std::vector<items_tbl::Item> &classes)
{
	items_tbl::Item handgun(HANDGUN_ITEM);
	handgun.set("$Count:", std::to_string(HANDGUN_ROUNDS))
		.add("$Gives Weapon:", std::string("$Gives Weapon: \"") + HANDGUN + "\"");
	items_tbl::Item cannon(CANNON_ITEM);
	cannon.set("$Count:", std::to_string(CANNON_CHARGES))
		.add("$Gives Weapon:", std::string("$Gives Weapon: \"") + CANNON + "\"");
	for (items_tbl::Item *i : {&handgun, &cannon})
		for (const demo_items::Plan &p : item_plans())
			demo_items::dress_as(*i, p);
	for (items_tbl::Item &c : classes)
		if (c.values["$Class Name:"] == std::string("\"") + SILENCER_ITEM + "\"")
			c.set("$K3D Filename:", "\"fp_silencer.k3d\"");
	classes.push_back(handgun);
	classes.push_back(cannon);
}

// Where they lie in the training room ("train01.bcl"): on the floor along
// its west wall, clear of the walk from the start to the crates.
constexpr int FIRST_TRAINING_ITEM_UID = 1530;
constexpr demo_level::ItemPlan training_items[] = {
	{HANDGUN_ITEM, {1.0f, 0.3f, 3.0f}, HANDGUN_ROUNDS},
	{CANNON_ITEM, {1.0f, 0.3f, 5.0f}, CANNON_CHARGES},
};

// ---- the files ----

inline std::string tga_bytes(const std::vector<uint8_t> &pixels, int w, int h, int depth)
{
	std::vector<uint8_t> out;
	if (tga_encode(out, pixels.data(), w, h, depth, true) != 0)
		return std::string();
	return std::string(out.begin(), out.end());
}

// A shot of noise under a fast decay, low-passed `smooth` times: the
// silenced handgun's is a short soft cough, the cannon's a long deep thump.
inline std::string shot_wave(double seconds, double decay, int smooth, double gain)
{
	constexpr int rate = 22050;
	const int frames = int(seconds * rate);
	std::vector<int16_t> samples((size_t)frames);
	uint32_t noise = 0x1b873593u;
	double passes[8] = {};
	for (int i = 0; i < frames; i++) {
		noise = noise * 1664525u + 1013904223u;
		double v = double(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
		for (int k = 0; k < smooth && k < 8; k++)
			v = passes[k] = passes[k] * 0.8 + v * 0.2;
		const double env = std::exp(-double(i) / rate * decay);
		samples[(size_t)i] = int16_t(std::fmax(-32000.0, std::fmin(32000.0, v * env * gain)));
	}
	const wavefix::Bytes b = wavefix::pcm_wave(samples, 1, rate);
	return std::string(b.begin(), b.end());
}

// Everything the two weapons need in the packs: their arms, the silencer,
// the animations, the icons and textures (with the maps), the item meshes
// and sounds (with the tables), and their foley groups added to "foley.tbl".
inline void add_files(std::vector<PackSource> &tables, std::vector<PackSource> &maps)
{
	namespace fp = demo_fpgun;
	auto mesh_file = [](const k3m::K3mWriter &w) {
		const k3m::Bytes b = w.bytes();
		return std::string(b.begin(), b.end());
	};
	maps.push_back({"fp_handgun.k3c", mesh_file(handgun_mesh())});
	maps.push_back({"fp_cannon.k3c", mesh_file(cannon_mesh())});
	maps.push_back({"fp_silencer.k3m", mesh_file(silencer_mesh())});
	for (bool on : {true, false}) {
		const bca::Bytes b = silencer_anim(on).bytes();
		maps.push_back({on ? "fp_silencer_on.bca" : "fp_silencer_off.bca", std::string(b.begin(), b.end())});
	}
	maps.push_back({"icon_fp_handgun.tga", tga_bytes(fp::icon(fp::PISTOL), fp::ICON_W, fp::ICON_H, 32)});
	maps.push_back({"icon_fp_cannon.tga", tga_bytes(fp::icon(fp::LAUNCHER), fp::ICON_W, fp::ICON_H, 32)});
	maps.push_back({"fp_silencer_tube.tga",
			tga_bytes(demo_clutter::texture(TUBE_R, TUBE_G, TUBE_B, 255, false), 32, 32, 32)});
	maps.push_back({"fp_silencer_band.tga",
			tga_bytes(demo_clutter::texture(BAND_R, BAND_G, BAND_B, 255, false), 32, 32, 32)});
	maps.push_back({SCREEN_TEXTURE, tga_bytes(blank_screen(32), 32, 32, 24)});
	for (const demo_items::Plan &p : item_plans()) {
		tables.push_back({p.mesh, mesh_file(demo_items::mesh(p))});
		for (const demo_items::Colour &c : p.colours)
			maps.push_back({c.texture, tga_bytes(demo_clutter::texture(c.r, c.g, c.b, 255, false), 32, 32, 32)});
	}
	tables.push_back({"handgun_silenced.wav", shot_wave(0.18, 40.0, 4, 9000.0)});
	tables.push_back({"cannon_fire.wav", shot_wave(0.9, 5.0, 3, 26000.0)});
	for (PackSource &t : tables) {
		if (t.name != "foley.tbl")
			continue;
		const size_t end = t.data.rfind("#End");
		if (end != std::string::npos)
			t.data.insert(end, std::string("$Name: \"") + SILENT_LAUNCH +
						   "\"\r\n$Sound: \"handgun_silenced.wav\" 1.5 0.8\r\n"
						   "$Name: \"" +
						   CANNON_LAUNCH + "\"\r\n$Sound: \"cannon_fire.wav\" 8.0 1.0\r\n");
	}
}

} // namespace demo_weapons_a
