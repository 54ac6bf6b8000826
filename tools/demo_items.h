#pragma once
// The single-player items of the demo data as they lie in the level: a first
// aid kit, a box of pistol rounds and the three sighted weapons, each a small
// static mesh of boxes with flat textures (the multiplayer items' way, see
// demo_multi_items.h), with the message and sound a pickup gives.
#include <string>
#include <vector>

#include "tests/support/items_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tools/demo_clutter.h"

namespace demo_items {

// The level places an item 0.3 above the floor: the meshes reach down to it.
constexpr float FLOOR = -0.3f;

struct Part {
	demo_meshes::Box box;
	int colour; // index into the plan's colours
};
struct Colour {
	const char *texture;
	uint8_t r, g, b;
};
struct Plan {
	const char *item_class;
	const char *mesh;
	std::vector<Colour> colours;
	std::vector<Part> parts;
	const char *message;	    // the pickup message for one
	const char *message_plural; // for more than one (with the count), or ""
	// For a weapon already held, whose item then gives its rounds (with the
	// count), or "".
	const char *message_rounds;
};

inline const std::vector<Plan> &plans()
{
	const float f = FLOOR;
	static const std::vector<Plan> p = {
		// A white case with a red cross on its lid.
		{"First Aid Kit",
		 "sp_first_aid.k3m",
		 {{"sp_kit_white.tga", 240, 240, 235}, {"sp_kit_red.tga", 220, 30, 30}},
		 {{{{-0.3f, f, -0.2f}, {0.3f, f + 0.22f, 0.2f}}, 0},
		  {{{-0.05f, f + 0.22f, -0.15f}, {0.05f, f + 0.24f, 0.15f}}, 1},
		  {{{-0.15f, f + 0.22f, -0.05f}, {0.15f, f + 0.24f, 0.05f}}, 1}},
		 "First aid kit: your wounds are dressed",
		 "", ""},
		// A brass-topped box of rounds.
		{"Pistol Rounds",
		 "sp_pistol_rounds.k3m",
		 {{"sp_rounds_box.tga", 110, 130, 70}, {"sp_rounds_brass.tga", 235, 190, 70}},
		 {{{{-0.18f, f, -0.12f}, {0.18f, f + 0.14f, 0.12f}}, 0},
		  {{{-0.15f, f + 0.14f, -0.09f}, {0.15f, f + 0.19f, 0.09f}}, 1}},
		 "A pistol round",
		 "%d pistol rounds", ""},
		// A long dark rifle with its scope and a wooden stock.
		{"Sniper Rifle",
		 "sp_sniper_rifle.k3m",
		 {{"sp_gun_dark.tga", 70, 75, 85}, {"sp_gun_wood.tga", 160, 100, 45}},
		 {{{{-0.04f, f, -0.4f}, {0.04f, f + 0.09f, 0.6f}}, 0},
		  {{{-0.05f, f + 0.09f, -0.1f}, {0.05f, f + 0.17f, 0.25f}}, 0},
		  {{{-0.06f, f, -0.75f}, {0.06f, f + 0.16f, -0.4f}}, 1}},
		 "Sniper rifle",
		 "", "%d rounds for the sniper rifle"},
		// A fat olive tube with a grip.
		{"Rocket Launcher",
		 "sp_rocket_launcher.k3m",
		 {{"sp_launcher.tga", 110, 140, 70}, {"sp_gun_dark2.tga", 70, 75, 85}},
		 {{{{-0.12f, f, -0.6f}, {0.12f, f + 0.24f, 0.6f}}, 0},
		  {{{-0.04f, f + 0.24f, -0.1f}, {0.04f, f + 0.32f, 0.06f}}, 1}},
		 "Rocket launcher",
		 "", "%d rockets for the launcher"},
		// A grey barrel ringed with blue coils.
		{"Rail Gun",
		 "sp_rail_gun.k3m",
		 {{"sp_rail_grey.tga", 170, 175, 185}, {"sp_rail_coil.tga", 40, 120, 240}},
		 {{{{-0.06f, f, -0.55f}, {0.06f, f + 0.12f, 0.55f}}, 0},
		  {{{-0.09f, f, -0.35f}, {0.09f, f + 0.16f, -0.25f}}, 1},
		  {{{-0.09f, f, -0.05f}, {0.09f, f + 0.16f, 0.05f}}, 1},
		  {{{-0.09f, f, 0.25f}, {0.09f, f + 0.16f, 0.35f}}, 1}},
		 "Rail gun",
		 "", "%d slugs for the rail gun"},
	};
	return p;
}

// One submesh for each colour of the plan.
inline k3m::K3mWriter mesh(const Plan &p)
{
	k3m::K3mWriter w;
	for (size_t c = 0; c < p.colours.size(); c++) {
		std::vector<demo_meshes::Box> boxes;
		for (const Part &part : p.parts)
			if (part.colour == int(c))
				boxes.push_back(part.box);
		w.submeshes.push_back(demo_clutter::submesh(std::string("part") + std::to_string(c), boxes,
							    p.colours[c].texture));
	}
	return w;
}

struct File {
	std::string name;
	std::string data;
};

inline std::vector<File> meshes()
{
	std::vector<File> out;
	for (const Plan &p : plans()) {
		const k3m::Bytes b = mesh(p).bytes();
		out.push_back({p.mesh, std::string(b.begin(), b.end())});
	}
	return out;
}

struct Texture {
	std::string name;
	std::vector<uint8_t> pixels; // 32 x 32 BGRA
};

inline std::vector<Texture> textures()
{
	std::vector<Texture> out;
	for (const Plan &p : plans())
		for (const Colour &c : p.colours)
			out.push_back({c.texture, demo_clutter::texture(c.r, c.g, c.b, 255, false)});
	return out;
}

// The sound every pickup of these items makes, from the sound set.
constexpr const char *PICKUP_SOUND = "pickup.wav";

// The plan's mesh, messages and sound added to the record of its item class
// (nothing for another class).
inline void dress_as(items_tbl::Item &i, const Plan &p)
{
	if (i.values.count("$Class Name:") == 0 || i.values.at("$Class Name:") != std::string("\"") + p.item_class + "\"")
		return;
	i.set("$K3D Filename:", std::string("\"") + p.mesh + "\"");
	i.add("$Pickup Msg Single:", std::string("$Pickup Msg Single: \"") + p.message + "\"");
	if (*p.message_plural)
		i.add("$Pickup Msg Multi:", std::string("$Pickup Msg Multi: \"") + p.message_plural + "\"");
	if (*p.message_rounds)
		i.add("$Pickup Msg W&A Multi:", std::string("$Pickup Msg W&A Multi: \"") + p.message_rounds + "\"");
	i.add("$Pickup Sound:", std::string("$Pickup Sound: \"") + PICKUP_SOUND + "\" 2.0 1.0");
}

// The item class's mesh, messages and sound added to its record, from the
// plan of its name among those given.
inline void dress(items_tbl::Item &i, const std::vector<Plan> &among)
{
	for (const Plan &p : among)
		dress_as(i, p);
}

inline void dress(items_tbl::Item &i)
{
	dress(i, plans());
}

} // namespace demo_items
