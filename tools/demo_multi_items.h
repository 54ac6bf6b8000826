#pragma once
// The demo data's multiplayer items: the two flags and bases of capture the
// flag and the power-ups, each a small static mesh of boxes with a flat
// texture, their item classes, and the HUD pictures of the flags and the
// power-ups, all drawn here.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/items_tbl_writer.h"
#include "tests/support/k3m_writer.h"
#include "tools/demo_clutter.h"

namespace demo_multi_items {

using Pixels = std::vector<uint8_t>;

struct File {
	std::string name;
	std::string data;
};
struct Picture {
	std::string name;
	Pixels pixels; // BGRA
	int w, h;
};

struct MeshPlan {
	const char *item_class;
	const char *mesh;
	const char *texture;
	uint8_t r, g, b;
};
constexpr MeshPlan plans[] = {
	{"flag_red", "mp_flag_red.k3m", "mp_flag_red.tga", 220, 40, 40},
	{"flag_blue", "mp_flag_blue.k3m", "mp_flag_blue.tga", 40, 70, 220},
	{"base_red", "mp_base_red.k3m", "mp_base_red.tga", 150, 30, 30},
	{"base_blue", "mp_base_blue.k3m", "mp_base_blue.tga", 30, 50, 150},
	{"Multi Invulnerability", "mp_pow_invuln.k3m", "mp_pow_invuln.tga", 240, 210, 60},
	{"Multi Damage Amplifier", "mp_pow_damage.k3m", "mp_pow_damage.tga", 230, 90, 30},
	{"Multi Super Armor", "mp_pow_armor.k3m", "mp_pow_armor.tga", 90, 200, 90},
	{"Multi Super Health", "mp_pow_health.k3m", "mp_pow_health.tga", 240, 240, 240},
};

// A flag: a pole 1.6 m tall and its cloth; its "$prop_flag" point sits on the
// pole where a carrier's hand meets it.
inline k3m::K3mWriter flag(const char *texture)
{
	k3m::K3mWriter w;
	w.submeshes.push_back(demo_clutter::submesh(
		"flag", {{{-0.03f, 0, -0.03f}, {0.03f, 1.6f, 0.03f}}, {{0.03f, 1.1f, -0.01f}, {0.7f, 1.55f, 0.01f}}},
		texture));
	w.prop_points.push_back({"$prop_flag", -1, {0, 0.6f, 0}, 0.05f});
	return w;
}

// A base: a flat pad of 1.2 m a side.
inline k3m::K3mWriter base(const char *texture)
{
	k3m::K3mWriter w;
	w.submeshes.push_back(demo_clutter::submesh("base", {{{-0.6f, 0, -0.6f}, {0.6f, 0.08f, 0.6f}}}, texture));
	return w;
}

// A power-up: a cube of 40 cm on a thin stand.
inline k3m::K3mWriter powerup(const char *texture)
{
	k3m::K3mWriter w;
	w.submeshes.push_back(demo_clutter::submesh(
		"powerup", {{{-0.2f, 0.2f, -0.2f}, {0.2f, 0.6f, 0.2f}}, {{-0.05f, 0, -0.05f}, {0.05f, 0.2f, 0.05f}}},
		texture));
	return w;
}

inline std::vector<File> meshes()
{
	auto str = [](const k3m::Bytes &b) { return std::string(b.begin(), b.end()); };
	std::vector<File> out;
	for (const MeshPlan &p : plans) {
		const std::string cls = p.item_class;
		const k3m::K3mWriter w = cls.rfind("flag_", 0) == 0   ? flag(p.texture)
					 : cls.rfind("base_", 0) == 0 ? base(p.texture)
								      : powerup(p.texture);
		out.push_back({p.mesh, str(w.bytes())});
	}
	return out;
}

// 32 x 32 textures of the meshes.
inline std::vector<Picture> textures()
{
	std::vector<Picture> out;
	for (const MeshPlan &p : plans)
		out.push_back({p.texture, demo_clutter::texture(p.r, p.g, p.b, 255, false), 32, 32});
	return out;
}

// The item classes: flags and bases stay where they are (the game moves
// the flags); power-ups come back after 30 s and last 30 s.
inline std::vector<items_tbl::Item> classes()
{
	std::vector<items_tbl::Item> out;
	for (const MeshPlan &p : plans) {
		items_tbl::Item i(p.item_class);
		const std::string cls = p.item_class;
		i.set("$K3D Filename:", std::string("\"") + p.mesh + "\"");
		if (cls.rfind("Multi", 0) == 0)
			i.set("$Count:", cls.find("Super") != std::string::npos ? "1" : "30").set("$Respawn Time:", "30");
		else
			i.set("$Respawn Time:", "0");
		out.push_back(i);
	}
	return out;
}

// A picture of w x h, every pixel from the function (BGRA).
template <class F> Picture draw(const char *name, int w, int h, F pixel)
{
	Picture p{name, {}, w, h};
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			const std::array<uint8_t, 4> c = pixel(x, y);
			p.pixels.insert(p.pixels.end(), {c[2], c[1], c[0], c[3]});
		}
	return p;
}

// A flag on a pole in the colour, w x h.
inline Picture flag_picture(const char *name, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
	return draw(name, w, h, [=](int x, int y) -> std::array<uint8_t, 4> {
		const int pole = std::max(w / 12, 1);
		if (x < pole)
			return {200, 200, 200, 255};
		if (y < h * 6 / 10 && x < w - 1)
			return {r, g, b, 255};
		return {0, 0, 0, 0};
	});
}

// The HUD's pictures: the flags of the status panel and the scoreboard, and
// the three power-up icons.
inline std::vector<Picture> hud_pictures()
{
	std::vector<Picture> out = {
		flag_picture("hud_miniflag_red.tga", 16, 16, 227, 48, 47),
		flag_picture("hud_miniflag_blue.tga", 16, 16, 117, 117, 254),
		flag_picture("hud_flag_red.tga", 32, 32, 227, 48, 47),
		flag_picture("hud_flag_blue.tga", 32, 32, 117, 117, 254),
		flag_picture("hud_microflag_red.tga", 8, 8, 227, 48, 47),
		flag_picture("hud_microflag_blue.tga", 8, 8, 117, 117, 254),
		draw("hud_miniflag_hilight.tga", 16, 16,
		     [](int x, int y) -> std::array<uint8_t, 4> {
			     const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
			     return {255, 255, 120, uint8_t(edge ? 255 : 60)};
		     }),
		// Damage: an orange burst of four points.
		draw("hud_pow_damage.tga", 32, 32,
		     [](int x, int y) -> std::array<uint8_t, 4> {
			     const int dx = std::abs(x - 16), dy = std::abs(y - 16);
			     const bool on = dx + dy < 8 || (dx < 2 && dy < 14) || (dy < 2 && dx < 14);
			     return {240, 110, 30, uint8_t(on ? 255 : 0)};
		     }),
		// Invulnerability: a golden shield.
		draw("hud_pow_invuln.tga", 32, 32,
		     [](int x, int y) -> std::array<uint8_t, 4> {
			     const int dx = std::abs(x - 16);
			     const bool on = y > 3 && y < 28 && dx < (y < 16 ? 12 : 12 - (y - 16));
			     return {245, 210, 60, uint8_t(on ? 255 : 0)};
		     }),
		// Nanoshield: a cyan ring.
		draw("hud_pow_nano.tga", 32, 32,
		     [](int x, int y) -> std::array<uint8_t, 4> {
			     const float d = std::hypot((float)x - 15.5f, (float)y - 15.5f);
			     return {60, 230, 240, uint8_t(d > 9 && d < 14 ? 255 : 0)};
		     }),
	};
	return out;
}

} // namespace demo_multi_items
