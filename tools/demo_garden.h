#pragma once
// The garden's guard post: an auto turret in the garden's south-west corner,
// looking north along the west wall, and a strip light on that wall whose rod
// glare lights the way. The turret is two entities: its base (the level places
// it) and the head the game seats on the base's first seat, which fires once
// the base stands ready. Header only: the demo data writer, the level writer
// and the tests that play the demo share the names and places.
#include <string>
#include <vector>

#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tools/demo_clutter.h"
#include "tools/demo_meshes.h"

namespace demo_garden {

// The entity classes (the game makes the head of the class named after the
// base's) and their meshes and texture.
constexpr const char *TURRET_CLASS = "auto turret";
constexpr const char *TURRET_HEAD_CLASS = "auto turret head";
constexpr const char *TURRET_MESH = "dl_turret_base.k3m";
constexpr const char *TURRET_HEAD_MESH = "dl_turret_head.k3m";
constexpr const char *TURRET_TEXTURE = "dl_turret.tga";
// Both see 30 degrees to either side of where they look.
constexpr int TURRET_FOV = 60;
// The seat on top of the base, where the head sits.
constexpr float TURRET_SEAT_HEIGHT = 1.1f;

constexpr int TURRET_UID = 1900;
constexpr const char *TURRET_NAME = "garden turret";
// On the floor, in the corner, looking north (+z): out of line with the window
// into the hall, which lies well off to its right.
constexpr float TURRET_POS[3] = {-19.5f, 0.0f, 27.5f};
constexpr float TURRET_FORWARD[3] = {0, 0, 1};

// The strip light: a tube 2 m long along the west wall, its rod glare between
// its ends ("lamp corona", the standing lamp's glare).
constexpr const char *STRIP_CLASS = "strip light";
constexpr const char *STRIP_MESH = "dl_strip_light.k3m";
constexpr const char *STRIP_TEXTURE = "dl_strip_light.tga";
constexpr const char *STRIP_GLARE = "lamp corona";
constexpr int STRIP_UID = 1901;
constexpr float STRIP_POS[3] = {-20.85f, 3.5f, 30.0f};

// The lines of the two turret classes, made from a plain class of the table
// (the writer's own class lines): the base stands still and only watches; the
// head carries the pistol.
inline std::vector<std::string> turret_class(std::vector<std::string> l, bool head)
{
	for (std::string &s : l) {
		if (s == "$FOV: 90")
			s = "$FOV: " + std::to_string(TURRET_FOV);
		if (head && s == "$Default Primary: \"\"")
			s = "$Default Primary: \"Pistol\"";
		if (s == "$Material: \"Flesh\"")
			s = "$Material: \"Metal\"";
	}
	return l;
}

inline clutter_tbl::Clutter strip_class()
{
	clutter_tbl::Clutter c(STRIP_CLASS);
	c.set("$K3D Filename:", std::string("\"") + STRIP_MESH + "\"")
		.set("$Material:", "\"Metal\"")
		.set("$Life:", "-1")
		.set("$Flags:", "(\"collide_object\")")
		.opt("$Rod Glare:", std::string("\"") + STRIP_GLARE + "\"");
	return c;
}

// The base: a post 1.1 m tall on a foot, the seat point on top.
inline k3m::K3mWriter turret_base()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(demo_clutter::submesh(
		"turret base",
		{{{-0.4f, 0, -0.4f}, {0.4f, 0.1f, 0.4f}}, {{-0.12f, 0.1f, -0.12f}, {0.12f, TURRET_SEAT_HEIGHT, 0.12f}}},
		TURRET_TEXTURE));
	k3m::Dummy seat;
	seat.name = "interface_1";
	seat.pos = {0, TURRET_SEAT_HEIGHT, 0};
	w.submeshes[0].levels[0].dummies = {seat};
	return w;
}

// The head: a block with a barrel 40 cm long along +z.
inline k3m::K3mWriter turret_head()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(demo_clutter::submesh(
		"turret head",
		{{{-0.2f, 0, -0.2f}, {0.2f, 0.25f, 0.2f}}, {{-0.04f, 0.09f, 0.2f}, {0.04f, 0.16f, 0.6f}}},
		TURRET_TEXTURE));
	return w;
}

// The strip light: a thin tube along z, its rod points at the ends.
inline k3m::K3mWriter strip_light()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(
		demo_clutter::submesh("strip light", {{{-0.05f, -0.05f, -1.0f}, {0.05f, 0.05f, 1.0f}}}, STRIP_TEXTURE));
	w.prop_points.push_back({"corona_rod1", -1, {0.08f, 0, -0.95f}, 0.0f});
	w.prop_points.push_back({"corona_rod2", -1, {0.08f, 0, 0.95f}, 0.0f});
	return w;
}

inline std::vector<demo_clutter::File> meshes()
{
	auto str = [](const k3m::Bytes &b) { return std::string(b.begin(), b.end()); };
	return {{TURRET_MESH, str(turret_base().bytes())},
		{TURRET_HEAD_MESH, str(turret_head().bytes())},
		{STRIP_MESH, str(strip_light().bytes())}};
}

inline std::vector<demo_clutter::Texture> textures()
{
	return {{TURRET_TEXTURE, demo_clutter::texture(90, 95, 100, 255, false)},
		{STRIP_TEXTURE, demo_clutter::texture(240, 240, 220, 255, false)}};
}

} // namespace demo_garden
