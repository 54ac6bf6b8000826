#pragma once
// The demo jeep's cockpit: an effect mesh of a dashboard below the driver's
// eye whose instrument faces name the instrument textures (the armour and
// primary ammunition gauges and their digits), and the animations the
// instruments take their frames from (gauges of 11 frames, digits 0..9).
// Header only: the demo data writer and the tests share the names.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/kfx_writer.h"
#include "tools/imagefix.h"

namespace demo_cockpit {

constexpr const char *COCKPIT_FILE = "jeep_cockpit.kfx";
constexpr const char *DASH_TEXTURE = "dl_jeep_dash.tga";
// The instrument textures the cockpit names, in the order of its objects
// after the dashboard.
constexpr const char *INSTRUMENTS[] = {
	"cockpit_armor.tga",	     "cocpit_armor_digit1.tga",	  "cocpit_armor_digit2.tga",
	"cocpit_armor_digit3.tga",   "cockpit_primary.tga",	  "cocpit_primary_digit1.tga",
	"cocpit_primary_digit2.tga", "cocpit_primary_digit3.tga", "cocpit_primary_digit4.tga",
};
constexpr int GAUGE_FRAMES = 11;
constexpr int SIDE = 16; // pixels of a frame

// A quad in the eye's frame (x right, y up, z forward), x0..x1, y0..y1 at
// depth z, as an object of two faces with its material.
inline kfx::Object quad(const char *name, float x0, float y0, float x1, float y1, float z, int material)
{
	kfx::Object o;
	o.name = name;
	o.vertex_count = 4;
	o.faces = {{0, 1, 2}, {0, 2, 3}};
	o.face_uvs = {std::array<float, 6>{0, 1, 0, 0, 1, 0}, std::array<float, 6>{0, 1, 1, 0, 1, 1}};
	o.materials = {material};
	// Fully lit, and there for the whole of the effect (the driver's cockpit
	// is advanced a quarter second once).
	o.flags = 0x10;
	o.frame_count = kfx::KfxWriter{}.length;
	kfx::Frame f;
	f.scale = {0.001f, 0.001f, 0.001f}; // millimetres
	auto mm = [](float v) { return int16_t(v * 1000.0f); };
	f.vertices = {mm(x0), mm(y0), mm(z), mm(x0), mm(y1), mm(z), mm(x1), mm(y1), mm(z), mm(x1), mm(y0), mm(z)};
	o.frames = {f};
	return o;
}

inline std::string cockpit()
{
	kfx::KfxWriter w;
	kfx::Material dash;
	dash.textured = true;
	dash.texture = DASH_TEXTURE;
	w.materials.push_back(dash);
	for (const char *name : INSTRUMENTS) {
		kfx::Material m;
		m.textured = true;
		m.texture = name;
		// Lit from within: the instruments glow.
		m.option = true;
		w.materials.push_back(m);
	}
	w.objects.push_back(quad("dashboard", -0.45f, -0.5f, 0.45f, -0.22f, 0.62f, 0));
	// Armour: its gauge and three digits on the left; primary ammunition: its
	// gauge and four digits on the right.
	const float y0 = -0.40f, y1 = -0.30f, z = 0.6f;
	w.objects.push_back(quad("armour gauge", -0.40f, y0, -0.24f, y1, z, 1));
	for (int i = 0; i < 3; i++)
		w.objects.push_back(quad("armour digit", -0.22f + 0.045f * float(i), y0, -0.185f + 0.045f * float(i), y1,
					 z, 2 + i));
	w.objects.push_back(quad("primary gauge", 0.02f, y0, 0.18f, y1, z, 5));
	for (int i = 0; i < 4; i++)
		w.objects.push_back(
			quad("primary digit", 0.20f + 0.045f * float(i), y0, 0.235f + 0.045f * float(i), y1, z, 6 + i));
	const kfx::Bytes b = w.bytes();
	return std::string(b.begin(), b.end());
}

// 565 pixels, little-endian.
inline void put565(std::vector<uint8_t> &px, uint16_t v)
{
	px.push_back(uint8_t(v & 0xFF));
	px.push_back(uint8_t(v >> 8));
}

// A gauge: frame k (0-based) lights k tenths of a bar from the left, green on
// dark.
inline std::string gauge()
{
	imagefix::Kbm k;
	k.width = k.height = SIDE;
	k.format_code = 2;
	k.fps = 1;
	k.frames = GAUGE_FRAMES;
	for (int f = 0; f < k.frames; f++)
		for (int y = 0; y < SIDE; y++)
			for (int x = 0; x < SIDE; x++) {
				const bool rim = x == 0 || y == 0 || x == SIDE - 1 || y == SIDE - 1;
				const bool lit = !rim && y > 3 && y < SIDE - 4 && x * (GAUGE_FRAMES - 1) < f * SIDE;
				put565(k.pixels, rim ? 0x8410 : lit ? 0x07E0 : 0x0841);
			}
	const imagefix::Bytes b = imagefix::kbm(k);
	return std::string(b.begin(), b.end());
}

// The digits 0..9 as seven segments, amber on black.
inline std::string digits()
{
	// Segments a (top), b (top right), c (bottom right), d (bottom), e (bottom
	// left), f (top left), g (middle), bit 0 = a.
	constexpr uint8_t SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
	imagefix::Kbm k;
	k.width = k.height = SIDE;
	k.format_code = 2;
	k.fps = 1;
	k.frames = 10;
	for (int f = 0; f < 10; f++)
		for (int y = 0; y < SIDE; y++)
			for (int x = 0; x < SIDE; x++) {
				const uint8_t s = SEGMENTS[f];
				const bool left = x >= 3 && x <= 4, right = x >= 11 && x <= 12, across = x >= 3 && x <= 12;
				const bool upper = y >= 2 && y <= 7, lower = y >= 8 && y <= 13;
				const bool on = ((s & 0x01) && across && y >= 2 && y <= 3) || ((s & 0x02) && right && upper) ||
						((s & 0x04) && right && lower) || ((s & 0x08) && across && y >= 12 && y <= 13) ||
						((s & 0x10) && left && lower) || ((s & 0x20) && left && upper) ||
						((s & 0x40) && across && y >= 7 && y <= 8);
				put565(k.pixels, on ? 0xFD00 : 0x0000);
			}
	const imagefix::Bytes b = imagefix::kbm(k);
	return std::string(b.begin(), b.end());
}

struct File {
	std::string name;
	std::string data;
};

// The cockpit and the instrument animations (the APC's set, which a jeep's
// cockpit reads).
inline std::vector<File> files()
{
	return {{COCKPIT_FILE, cockpit()},
		{"apc_armor.kbm", gauge()},
		{"apc_primary.kbm", gauge()},
		{"apc_secondary.kbm", gauge()},
		{"apc_digits.kbm", digits()}};
}

} // namespace demo_cockpit
