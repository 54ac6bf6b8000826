#pragma once
// The demo's props: the clutter table, the meshes and textures of a crate of
// six boards that falls apart, an explosive barrel, a glass cabinet that
// shatters and a wall switch, and where the level places them. Header only:
// the demo data writer, the level writer and the tests that play the demo
// agree on the names and places from here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/clutter_tbl_writer.h"
#include "ksdk/gr/grmode.h"
#include "tests/support/k3m_writer.h"
#include "tools/demo_meshes.h"

namespace demo_clutter {

// Mesh files and their textures.
constexpr const char *CRATE_MESH = "dl_crate.k3m";
constexpr const char *BARREL_MESH = "dl_barrel.k3m";
constexpr const char *CABINET_MESH = "dl_cabinet.k3m";
constexpr const char *SWITCH_MESH = "dl_switch.k3m";
constexpr const char *LAMP_MESH = "dl_lamp.k3m";
constexpr const char *CRATE_TEXTURE = "dl_crate.tga";
constexpr const char *BARREL_TEXTURE = "dl_barrel.tga";
constexpr const char *CABINET_TEXTURE = "dl_cabinet.tga";
constexpr const char *SWITCH_OFF_TEXTURE = "dl_switch_off.tga";
constexpr const char *SWITCH_ON_TEXTURE = "dl_switch_on.tga";
constexpr const char *SHARD_TEXTURE = "glasshard_A.tga";
constexpr const char *LAMP_TEXTURE = "dl_lamp.tga";

// The classes. "switch" has the skins "off" and "on" and the use type
// "switch": a trigger that lists it is worked by the use key.
constexpr const char *CRATE_CLASS = "crate";
constexpr const char *BARREL_CLASS = "explosive barrel";
constexpr const char *CABINET_CLASS = "glass cabinet";
constexpr const char *SWITCH_CLASS = "switch";
// A standing lamp whose bulb carries the "lamp corona" glare.
constexpr const char *LAMP_CLASS = "standing lamp";

// A prop on the floor of the level (y is the floor it stands on).
struct Placement {
	const char *class_name;
	float pos[3];
};
// Crates along the hall's west wall just north of the lift in its south-west
// corner (clear of the lift's shaft) and a barrel in its south-east corner,
// away from the way from the corridor to the guard and the passage; the
// cabinet in the back room's north-west corner, out of the guard's line to the
// door.
constexpr Placement placements[] = {
	{CRATE_CLASS, {-7.2f, 0, 24.4f}},
	{CRATE_CLASS, {-5.9f, 0, 24.4f}},
	{CRATE_CLASS, {-7.2f, 0, 25.7f}},
	{BARREL_CLASS, {14.6f, 0, 21.4f}},
	{CABINET_CLASS, {-1.2f, 0, 61.4f}},
};
constexpr int FIRST_UID = 700;
// The lamp stands in the start room's south-east corner.
constexpr Placement lamp_placement = {LAMP_CLASS, {7.2f, 0, 0.8f}};
constexpr int LAMP_UID = 1260;

// The props' classes, then any more the caller adds (the security screen).
inline std::string table(const std::vector<clutter_tbl::Clutter> &more = {})
{
	using clutter_tbl::Clutter;
	Clutter crate(CRATE_CLASS);
	crate.set("$K3D Filename:", std::string("\"") + CRATE_MESH + "\"")
		.opt("$Debris Filename:", std::string("\"") + CRATE_MESH + "\"")
		.set("$Material:", "\"Solid\"")
		.set("$Life:", "40")
		.set("$Flags:", "(\"collide_object\")")
		.opt("$Debris Velocity:", "4");
	Clutter barrel(BARREL_CLASS);
	barrel.set("$K3D Filename:", std::string("\"") + BARREL_MESH + "\"")
		.set("$Material:", "\"Metal\"")
		.set("$Life:", "20")
		.opt("$Damage Type Factor:", "\"explosive\" 2")
		.opt("$Explode Anim:", "\"blast\"")
		.opt("$Explode Anim Radius:", "3")
		.opt("$Explode Damage:", "30")
		.opt("$Explode Offset:", "<0, 0.45, 0>")
		.set("$Flags:", "(\"collide_object\")");
	Clutter cabinet(CABINET_CLASS);
	cabinet.set("$K3D Filename:", std::string("\"") + CABINET_MESH + "\"")
		.set("$Material:", "\"Glass\"")
		.set("$Life:", "10")
		.set("$Flags:", "(\"collide_object\" \"shatters\" \"has_alpha\")");
	Clutter button(SWITCH_CLASS);
	button.set("$K3D Filename:", std::string("\"") + SWITCH_MESH + "\"")
		.set("$Material:", "\"Metal\"")
		.set("$Life:", "-1")
		.set("$Flags:", "(\"is_switch\")")
		.opt("$Use:", "\"switch\"\r\n+radius: 1.5")
		.opt("$Skin:", std::string("\"off\" (\"") + SWITCH_OFF_TEXTURE + "\")")
		.opt("$Skin:", std::string("\"on\" (\"") + SWITCH_ON_TEXTURE + "\")");
	Clutter lamp(LAMP_CLASS);
	lamp.set("$K3D Filename:", std::string("\"") + LAMP_MESH + "\"")
		.set("$Material:", "\"Metal\"")
		.set("$Life:", "-1")
		.set("$Flags:", "(\"collide_object\")")
		.opt("$Glare:", "\"lamp corona\"");
	std::vector<clutter_tbl::Clutter> classes = {crate, barrel, cabinet, button, lamp};
	classes.insert(classes.end(), more.begin(), more.end());
	return clutter_tbl::write(classes);
}

// The submesh's box and sphere around its positions lo..hi. The game draws a
// submesh's positions about its sphere's centre, so the sphere stays centred
// on the mesh's origin: the positions are written in the mesh's own frame,
// and a centre elsewhere would draw each part of a mesh off by its centre (a
// crate's boards apart, a switch above its place).
inline void bound(k3m::Submesh &s, const k3m::V3 &lo, const k3m::V3 &hi)
{
	s.box_min = lo;
	s.box_max = hi;
	s.sphere_centre = {0, 0, 0};
	float r = 0.0f;
	for (int i = 0; i < 8; i++) {
		const float x = i & 1 ? hi.x : lo.x, y = i & 2 ? hi.y : lo.y, z = i & 4 ? hi.z : lo.z;
		r = std::max(r, std::sqrt(x * x + y * y + z * z));
	}
	s.sphere_radius = r;
}

// A static submesh of boxes, drawn with one texture; its sphere and box
// bound the boxes.
inline k3m::Submesh submesh(const std::string &name, const std::vector<demo_meshes::Box> &boxes,
			    const std::string &texture)
{
	k3m::Batch batch;
	for (const demo_meshes::Box &b : boxes)
		demo_meshes::add_box(batch, b);
	// A static mesh carries no bone weights.
	batch.weights.clear();
	// Textured, lit, depth-tested (mode 0 would draw it untextured and
	// without the depth test).
	batch.render_mode = GrMode::make(1, 2, 3, 3, 4, 0).word;
	k3m::Level level;
	level.batches.push_back(batch);
	level.textures.push_back({0, texture});
	k3m::Submesh s;
	s.name = name;
	s.levels.push_back(level);
	s.switch_distances = {1000.0f};
	k3m::Material m;
	m.texture = texture;
	s.materials.push_back(m);
	k3m::V3 lo = boxes[0].min, hi = boxes[0].max;
	for (const demo_meshes::Box &b : boxes) {
		lo = {std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z)};
		hi = {std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z)};
	}
	bound(s, lo, hi);
	return s;
}

// A crate of one metre from the floor up, made of six boards (one per
// sub-object, so it breaks into six pieces).
inline k3m::K3mWriter crate()
{
	const float t = 0.06f;
	const std::vector<std::pair<const char *, demo_meshes::Box>> boards = {
		{"floor", {{-0.5f, 0, -0.5f}, {0.5f, t, 0.5f}}},
		{"lid", {{-0.5f, 1 - t, -0.5f}, {0.5f, 1, 0.5f}}},
		{"west", {{-0.5f, t, -0.5f}, {-0.5f + t, 1 - t, 0.5f}}},
		{"east", {{0.5f - t, t, -0.5f}, {0.5f, 1 - t, 0.5f}}},
		{"south", {{-0.5f + t, t, -0.5f}, {0.5f - t, 1 - t, -0.5f + t}}},
		{"north", {{-0.5f + t, t, 0.5f - t}, {0.5f - t, 1 - t, 0.5f}}},
	};
	k3m::K3mWriter w;
	for (const auto &[name, box] : boards)
		w.submeshes.push_back(submesh(name, {box}, CRATE_TEXTURE));
	return w;
}

// A barrel of 0.9 m: a body and two rims.
inline k3m::K3mWriter barrel()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(submesh("barrel",
				      {{{-0.3f, 0.02f, -0.3f}, {0.3f, 0.88f, 0.3f}},
				       {{-0.32f, 0, -0.32f}, {0.32f, 0.06f, 0.32f}},
				       {{-0.32f, 0.84f, -0.32f}, {0.32f, 0.9f, 0.32f}}},
				      BARREL_TEXTURE));
	return w;
}

// A glass cabinet 1.8 m tall; the shards fly from its middle shelf.
inline k3m::K3mWriter cabinet()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(submesh("cabinet", {{{-0.5f, 0, -0.25f}, {0.5f, 1.8f, 0.25f}}}, CABINET_TEXTURE));
	w.prop_points.push_back({"light_prop", -1, {0, 0.9f, 0}, 0.0f});
	return w;
}

// A lamp 1.6 m tall: a base, a post and a bulb with the corona point at its
// middle.
inline k3m::K3mWriter lamp()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(submesh("lamp",
				      {{{-0.2f, 0, -0.2f}, {0.2f, 0.05f, 0.2f}},
				       {{-0.03f, 0.05f, -0.03f}, {0.03f, 1.45f, 0.03f}},
				       {{-0.1f, 1.45f, -0.1f}, {0.1f, 1.6f, 0.1f}}},
				      LAMP_TEXTURE));
	w.prop_points.push_back({"corona_1", -1, {0, 1.53f, 0}, 0.0f});
	return w;
}

// A switch plate for a wall, 20 by 30 cm, about its middle (the use key's
// brackets frame a switch about its origin).
inline k3m::K3mWriter wall_switch()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(submesh("plate", {{{-0.1f, -0.15f, -0.03f}, {0.1f, 0.15f, 0.03f}}}, SWITCH_OFF_TEXTURE));
	return w;
}

// The jeep the entity table names: a body 1.8 wide, 3.6 long and 0.7 high on
// four wheels, its origin in the middle of the body, forward along +z. Its one
// seat (the use point) is at the driver's door, left of the middle. It has no
// gunner's seat: nobody drives the demo's jeep but the player, and a gunner
// may not leave a jeep that has no driver, so that seat would hold him.
constexpr const char *JEEP_MESH = "jeep.k3m";
constexpr const char *JEEP_TEXTURE = "dl_jeep.tga";
inline k3m::K3mWriter jeep()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(submesh("jeep",
				      {{{-0.9f, -0.3f, -1.8f}, {0.9f, 0.4f, 1.8f}},
				       {{-0.6f, 0.4f, -0.2f}, {0.6f, 0.6f, 0.1f}},
				       {{-1.0f, -0.7f, 0.9f}, {-0.8f, -0.3f, 1.5f}},
				       {{0.8f, -0.7f, 0.9f}, {1.0f, -0.3f, 1.5f}},
				       {{-1.0f, -0.7f, -1.5f}, {-0.8f, -0.3f, -0.9f}},
				       {{0.8f, -0.7f, -1.5f}, {1.0f, -0.3f, -0.9f}}},
				      JEEP_TEXTURE));
	k3m::Dummy driver;
	driver.name = "interface_1";
	driver.pos = {-0.45f, 0.5f, 0.2f};
	w.submeshes[0].levels[0].dummies = {driver};
	// Its collision spheres: the front and the back, down to the wheels.
	w.prop_points = {{"front", -1, {0, 0, 1.0f}, 0.7f}, {"back", -1, {0, 0, -1.0f}, 0.7f}};
	return w;
}

using Pixels = std::vector<uint8_t>;

// 32 x 32 pixels of a colour (BGRA), with planks or a frame drawn darker.
inline Pixels texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool planks)
{
	Pixels out;
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 32; x++) {
			const bool line = planks ? (y % 8 == 0 || x == 0 || x == 31) : (x < 2 || y < 2 || x > 29 || y > 29);
			const int k = line ? 2 : 1;
			const uint8_t alpha = line ? 255 : a;
			for (uint8_t c : {uint8_t(b / k), uint8_t(g / k), uint8_t(r / k), alpha})
				out.push_back(c);
		}
	return out;
}

// A sliver of glass: a white diagonal on clear.
inline Pixels shard()
{
	Pixels out;
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 32; x++) {
			const int d = x - y;
			const bool glass = d >= -3 && d <= 3 && x > 4 && x < 28;
			for (uint8_t c : {uint8_t(235), uint8_t(245), uint8_t(255), uint8_t(glass ? 200 : 0)})
				out.push_back(c);
		}
	return out;
}

struct File {
	std::string name;
	std::string data;
};

// The meshes and textures (textures as 32 x 32, 32-bit pixels for the caller
// to encode).
inline std::vector<File> meshes()
{
	auto str = [](const k3m::Bytes &b) { return std::string(b.begin(), b.end()); };
	return {{CRATE_MESH, str(crate().bytes())},
		{BARREL_MESH, str(barrel().bytes())},
		{CABINET_MESH, str(cabinet().bytes())},
		{SWITCH_MESH, str(wall_switch().bytes())},
		{LAMP_MESH, str(lamp().bytes())},
		{JEEP_MESH, str(jeep().bytes())}};
}
struct Texture {
	const char *name;
	Pixels pixels;
};
inline std::vector<Texture> textures()
{
	return {{CRATE_TEXTURE, texture(150, 105, 60, 255, true)},
		{BARREL_TEXTURE, texture(200, 40, 30, 255, false)},
		{CABINET_TEXTURE, texture(170, 210, 235, 90, false)},
		{SWITCH_OFF_TEXTURE, texture(90, 90, 90, 255, false)},
		{SWITCH_ON_TEXTURE, texture(60, 220, 80, 255, false)},
		{LAMP_TEXTURE, texture(220, 200, 150, 255, false)},
		{SHARD_TEXTURE, shard()},
		{JEEP_TEXTURE, texture(70, 100, 50, 255, false)}};
}

} // namespace demo_clutter
