#pragma once
// The first-person guns of the demo data, made by our own code through the
// mesh and animation writers of tests/support: a right arm (bicep, sleeved
// forearm, hand) holding a weapon, as a character of two bones in the eye's
// frame (x right, y up, z forward; the eye at the origin). The shoulder bone
// carries the arm and sways, bobs, reloads, holsters and draws; the grip bone
// carries the hand and the weapon and kicks when it fires. Their textures are
// drawn by code, and "fpgun.tbl" names the arm skins with their team colours.
// Header only, so the data writer and the tests that look at the demo's gun
// agree on the figures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/kfx_writer.h"
#include "tools/demo_clutter.h"
#include "tools/imagefix.h"

namespace demo_fpgun {

// The two bones' places in the eye's frame.
// Every figure below is drawn about a hand at (0.12, -0.15, 0.25) and moved
// by SHIFT, which places the whole arm in the view.
constexpr k3m::V3 SHIFT = {-0.015f, 0.045f, 0.06f};
constexpr k3m::V3 at_view(k3m::V3 v)
{
	return {v.x + SHIFT.x, v.y + SHIFT.y, v.z + SHIFT.z};
}
constexpr k3m::V3 SHOULDER = at_view({0.20f, -0.30f, -0.05f});
constexpr k3m::V3 GRIP = at_view({0.12f, -0.15f, 0.25f});
// The pistol's muzzle, in the eye's frame.
constexpr k3m::V3 PISTOL_MUZZLE = at_view({0.12f, -0.10f, 0.43f});

// Materials: the weapon's metal, then the arm skins "fpgun.tbl" swaps.
enum Material { METAL, HAND, FOREARM, BICEP, MATERIALS };
inline const char *texture_name(int m)
{
	static const char *const names[MATERIALS] = {"fpgun_metal.tga", "hand1st.tga", "envirohand.tga",
						     "armnew1.tga"};
	return names[m];
}

enum Kind { PISTOL, GRENADE, LAUNCHER, RIFLE };

inline k3m::V3 sub(k3m::V3 a, k3m::V3 b)
{
	return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Six faces of a box of eight corners (bit 0 x, bit 1 y, bit 2 z: the high
// side), each flat-lit and written in both windings, weighted wholly to a bone.
inline void add_block(k3m::Batch &b, const k3m::V3 (&c)[8], int bone)
{
	static const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
					{0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
	for (const auto &f : faces) {
		const k3m::V3 u = sub(c[f[1]], c[f[0]]), v = sub(c[f[2]], c[f[0]]);
		k3m::V3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
		const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
		if (len > 0.0f)
			n = {n.x / len, n.y / len, n.z / len};
		const int base = int(b.positions.size());
		const float uv[8] = {0, 1, 0, 0, 1, 0, 1, 1};
		for (int i = 0; i < 4; i++) {
			b.positions.push_back(c[f[i]]);
			b.normals.push_back(n);
			b.uvs.push_back(uv[i * 2]);
			b.uvs.push_back(uv[i * 2 + 1]);
			b.duplicates.push_back(0);
			for (int x : {255, 0, 0, 0, bone, bone, 0, 0})
				b.weights.push_back(uint8_t(x));
		}
		for (const auto &t : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 2, 3}}) {
			b.triangles.push_back({base + t[0], base + t[1], base + t[2], 0});
			b.triangles.push_back({base + t[0], base + t[2], base + t[1], 0});
		}
	}
}

inline void add_box(k3m::Batch &b, k3m::V3 lo, k3m::V3 hi, int bone)
{
	k3m::V3 c[8];
	for (int i = 0; i < 8; i++)
		c[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
	add_block(b, c, bone);
}

// A beam of square section (side w) from a to b: a limb.
inline void add_limb(k3m::Batch &b, k3m::V3 from, k3m::V3 to, float w, int bone)
{
	k3m::V3 d = sub(to, from);
	const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
	d = {d.x / len, d.y / len, d.z / len};
	// Two axes across the beam.
	k3m::V3 up = {0, 1, 0};
	k3m::V3 r = {up.y * d.z - up.z * d.y, up.z * d.x - up.x * d.z, up.x * d.y - up.y * d.x};
	float rl = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
	r = {r.x / rl * w / 2, r.y / rl * w / 2, r.z / rl * w / 2};
	k3m::V3 s = {d.y * r.z - d.z * r.y, d.z * r.x - d.x * r.z, d.x * r.y - d.y * r.x};
	k3m::V3 c[8];
	for (int i = 0; i < 8; i++) {
		const k3m::V3 end = (i & 4) ? to : from;
		const float a = (i & 1) ? 1.0f : -1.0f, e = (i & 2) ? 1.0f : -1.0f;
		c[i] = {end.x + a * r.x + e * s.x, end.y + a * r.y + e * s.y, end.z + a * r.z + e * s.z};
	}
	add_block(b, c, bone);
}

// The character file of the arm holding one kind of weapon.
inline k3m::K3mWriter mesh(Kind kind)
{
	k3m::Batch parts[MATERIALS];
	const int grip = 1, shoulder = 0;
	switch (kind) {
	case PISTOL:
		add_box(parts[METAL], at_view({0.105f, -0.115f, 0.22f}), at_view({0.135f, -0.085f, 0.42f}), grip);  // slide
		add_box(parts[METAL], at_view({0.108f, -0.19f, 0.22f}), at_view({0.132f, -0.115f, 0.262f}), grip);  // grip
		add_box(parts[METAL], at_view({0.115f, -0.109f, 0.42f}), at_view({0.125f, -0.095f, 0.43f}), grip);  // muzzle
		break;
	case GRENADE:
		add_box(parts[METAL], at_view({0.10f, -0.16f, 0.24f}), at_view({0.15f, -0.10f, 0.30f}), grip);
		add_box(parts[METAL], at_view({0.118f, -0.10f, 0.26f}), at_view({0.132f, -0.08f, 0.28f}), grip); // fuse
		break;
	case LAUNCHER:
		add_box(parts[METAL], at_view({0.10f, -0.13f, -0.05f}), at_view({0.17f, -0.06f, 0.55f}), grip);  // tube
		add_box(parts[METAL], at_view({0.118f, -0.19f, 0.22f}), at_view({0.14f, -0.13f, 0.262f}), grip); // grip
		add_box(parts[METAL], at_view({0.11f, -0.06f, 0.20f}), at_view({0.15f, -0.03f, 0.30f}), grip);   // sight
		break;
	case RIFLE:
		add_box(parts[METAL], at_view({0.105f, -0.125f, 0.10f}), at_view({0.14f, -0.085f, 0.40f}), grip); // body
		add_box(parts[METAL], at_view({0.114f, -0.11f, 0.40f}), at_view({0.13f, -0.095f, 0.62f}), grip);  // barrel
		add_box(parts[METAL], at_view({0.11f, -0.085f, 0.18f}), at_view({0.135f, -0.06f, 0.36f}), grip);  // scope
		add_box(parts[METAL], at_view({0.108f, -0.19f, 0.22f}), at_view({0.132f, -0.125f, 0.262f}), grip);
		break;
	}
	// The hand round the grip, the sleeved forearm back to the elbow, the bicep.
	add_box(parts[HAND], at_view({0.095f, -0.175f, 0.20f}), at_view({0.145f, -0.12f, 0.275f}), grip);
	const k3m::V3 wrist = at_view({0.125f, -0.16f, 0.205f}), elbow = at_view({0.21f, -0.29f, 0.02f});
	add_limb(parts[FOREARM], wrist, elbow, 0.065f, shoulder);
	add_limb(parts[BICEP], elbow, at_view({0.26f, -0.42f, -0.12f}), 0.08f, shoulder);

	k3m::Level level;
	k3m::Submesh s;
	for (int m = 0; m < MATERIALS; m++) {
		parts[m].texture = m;
		level.batches.push_back(parts[m]);
		level.textures.push_back({m, texture_name(m)});
		k3m::Material material;
		material.texture = texture_name(m);
		s.materials.push_back(material);
	}
	s.levels.push_back(level);
	s.switch_distances = {1000.0f};
	// (The sphere is about the eye: the mesh drawer places a skin by its centre.)
	s.sphere_centre = {0.0f, 0.0f, 0.0f};
	s.sphere_radius = 0.8f;
	s.box_min = {0.0f, -0.5f, -0.2f};
	s.box_max = {0.3f, 0.0f, 0.7f};

	k3m::K3mWriter w;
	w.magic = k3m::MAGIC_CHARACTER;
	w.submeshes.push_back(s);
	// A bone's record in the file is the inverse of its place in the mesh.
	w.bones.push_back({"shoulder", {0, 0, 0, 1}, sub({0, 0, 0}, SHOULDER), -1});
	w.bones.push_back({"grip", {0, 0, 0, 1}, sub({0, 0, 0}, GRIP), 0});
	// Points on the grip bone are kept in the bone's own frame.
	const k3m::V3 muzzle = kind == RIFLE      ? at_view({0.122f, -0.1025f, 0.63f})
			       : kind == LAUNCHER ? at_view({0.135f, -0.095f, 0.56f})
						  : PISTOL_MUZZLE;
	w.prop_points = {{"Muzzle_1", grip, sub(muzzle, GRIP), 0.01f},
			 {"pivot_1", shoulder, {0, 0, 0}, 0.01f},
			 {"shell_eject_1", grip, sub(at_view({0.14f, -0.09f, 0.30f}), GRIP), 0.01f}};
	if (kind == PISTOL)
		// The rounds left show on the back of the slide.
		w.prop_points.push_back({"ammo_digit_1", grip, sub(at_view({0.113f, -0.10f, 0.216f}), GRIP), 0.005f}),
			w.prop_points.push_back({"ammo_digit_2", grip, sub(at_view({0.127f, -0.10f, 0.216f}), GRIP), 0.005f});
	return w;
}

// The animations every demo gun shares, by name: "idle", "run", "fire",
// "reload", "holster", "draw". Both bones are keyed in every one (a bone
// without keys would drop to the mesh origin). Ticks: 4800 a second.
inline bca::BcaWriter anim(const std::string &name)
{
	bca::BcaWriter a;
	a.tracks.resize(2);
	const k3m::V3 arm = SHOULDER, hand = sub(GRIP, SHOULDER);
	// The curve's handles sit on the key: eased in and out at every key.
	auto at = [](int t, k3m::V3 p, float dx = 0, float dy = 0, float dz = 0) {
		const bca::V3 v = {p.x + dx, p.y + dy, p.z + dz};
		return bca::TranslationKey{t, v, v, v};
	};
	a.tracks[1].translations = {at(0, hand)};
	if (name == "idle") {
		// A slow sway over two seconds.
		a.end = 9600;
		a.tracks[0].translations = {at(0, arm), at(4800, arm, 0.004f, -0.006f), at(9600, arm)};
		a.tracks[0].rotations = {bca::turn(0, 0, 0, 1, 0.0f), bca::turn(4800, 0, 0, 1, 0.02f),
					 bca::turn(9600, 0, 0, 1, 0.0f)};
	} else if (name == "run") {
		// A bob at each step, 0.6 s a stride.
		a.end = 2880;
		a.tracks[0].translations = {at(0, arm), at(720, arm, 0.012f, -0.025f), at(1440, arm),
					    at(2160, arm, -0.012f, -0.025f), at(2880, arm)};
	} else if (name == "fire") {
		// The kick: the muzzle flies up and the gun back, then settles.
		a.end = 1440;
		for (bca::Track &t : a.tracks)
			t.weight = 10.0f;
		a.tracks[0].translations = {at(0, arm), at(1440, arm)};
		a.tracks[1].translations = {at(0, hand), at(160, hand, 0, 0.01f, -0.05f), at(1440, hand)};
		a.tracks[1].rotations = {bca::turn(0, 1, 0, 0, 0.0f), bca::turn(160, 1, 0, 0, 0.35f),
					 bca::turn(1440, 1, 0, 0, 0.0f)};
	} else if (name == "reload") {
		// Down and turned, a pause, and up again over 1.2 s.
		a.end = 5760;
		for (bca::Track &t : a.tracks)
			t.weight = 10.0f;
		a.tracks[0].translations = {at(0, arm), at(1920, arm, -0.02f, -0.14f), at(3840, arm, -0.02f, -0.14f),
					    at(5760, arm)};
		a.tracks[0].rotations = {bca::turn(0, 0, 0, 1, 0.0f), bca::turn(1920, 0, 0, 1, 0.5f),
					 bca::turn(3840, 0, 0, 1, 0.5f), bca::turn(5760, 0, 0, 1, 0.0f)};
	} else if (name == "holster" || name == "draw") {
		// Out of view below over 0.35 s, or back up.
		a.end = 1680;
		for (bca::Track &t : a.tracks)
			t.weight = 10.0f;
		const bool down = name == "holster";
		a.tracks[0].translations = {at(0, arm, 0, down ? 0.0f : -0.4f, down ? 0.0f : -0.1f),
					    at(1680, arm, 0, down ? -0.4f : 0.0f, down ? -0.1f : 0.0f)};
	}
	return a;
}

inline const std::vector<std::string> &anim_names()
{
	static const std::vector<std::string> names = {"idle", "run", "fire", "reload", "holster", "draw"};
	return names;
}

// ---- textures (BGR or BGRA, top row first) ----

inline uint32_t hash(int x, int y, uint32_t seed)
{
	uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
	h = (h ^ (h >> 13)) * 1274126177u;
	return h ^ (h >> 16);
}

// Brushed dark metal.
inline std::vector<uint8_t> metal(int size)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const int v = 58 + int(hash(0, y, 3) % 14u) + int(hash(x, y, 4) % 6u);
			out.insert(out.end(), {uint8_t(v + 6), uint8_t(v + 2), uint8_t(v)});
		}
	return out;
}

// Skin, or a sleeve in the colour (r, g, b) with a woven grain.
inline std::vector<uint8_t> cloth(int size, int r, int g, int b, int grain)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const int d = int(hash(x, y, 7) % uint32_t(2 * grain + 1)) - grain + ((x + y) % 4 == 0 ? -grain : 0);
			auto c = [&](int v) { return uint8_t(v + d < 0 ? 0 : v + d > 255 ? 255 : v + d); };
			out.insert(out.end(), {c(b), c(g), c(r)});
		}
	return out;
}

inline std::vector<uint8_t> hand(int size)
{
	return cloth(size, 214, 164, 128, 6);
}

// The sleeve of each side: grey-green plain, blue and red teams.
inline std::vector<uint8_t> sleeve(int size, int team)
{
	if (team == 1)
		return cloth(size, 50, 70, 150, 10);
	if (team == 0)
		return cloth(size, 150, 45, 40, 10);
	return cloth(size, 80, 92, 70, 10);
}

// The muzzle flash: a hot white core in a yellow star, clear outside (BGRA).
inline std::vector<uint8_t> muzzle_flash(int size)
{
	std::vector<uint8_t> out;
	const float half = float(size) / 2.0f;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
			const float r = std::sqrt(dx * dx + dy * dy);
			const float angle = std::atan2(dy, dx);
			const float star = 0.55f + 0.45f * std::pow(std::fabs(std::cos(angle * 3.0f)), 6.0f);
			float a = 1.0f - r / star;
			a = a < 0.0f ? 0.0f : a;
			const float core = r < 0.25f ? 1.0f - r / 0.25f : 0.0f;
			const int red = 255, green = int(200 + 55 * core), blue = int(90 + 165 * core);
			out.insert(out.end(), {uint8_t(blue), uint8_t(green), uint8_t(red), uint8_t(std::fmin(1.0f, a * 1.5f) * 255.0f)});
		}
	return out;
}

// The weapon display's icon of each kind: the weapon's side view in light
// green on a clear ground, 128 x 34 (BGRA).
constexpr int ICON_W = 128, ICON_H = 34;
inline std::vector<uint8_t> icon(Kind kind)
{
	struct Rect {
		int x0, y0, x1, y1;
	};
	std::vector<Rect> shape;
	switch (kind) {
	case PISTOL: shape = {{40, 8, 96, 16}, {44, 16, 56, 30}, {94, 10, 100, 14}}; break;
	case GRENADE: shape = {{52, 10, 76, 30}, {60, 5, 68, 10}, {68, 6, 80, 8}}; break;
	case LAUNCHER: shape = {{12, 9, 116, 21}, {50, 21, 58, 31}, {40, 4, 60, 9}}; break;
	case RIFLE: shape = {{20, 12, 84, 20}, {84, 14, 120, 17}, {40, 5, 76, 11}, {30, 20, 40, 30}, {8, 13, 20, 24}};
		break;
	}
	std::vector<uint8_t> out;
	for (int y = 0; y < ICON_H; y++)
		for (int x = 0; x < ICON_W; x++) {
			bool in = false;
			for (const Rect &r : shape)
				in |= x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
			out.insert(out.end(), {uint8_t(in ? 90 : 0), uint8_t(in ? 230 : 0), uint8_t(in ? 120 : 0),
					       uint8_t(in ? 255 : 0)});
		}
	return out;
}

// The scanner's frame ("128BlackCircle.tga"): the top-left quarter of a
// black square with a round hole, the hole's centre at the bitmap's
// bottom-right corner; blue, green, red, alpha, top row first. The edge is
// smoothed over a pixel.
inline std::vector<uint8_t> black_circle_corner(int size)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float d = std::hypot(float(size) - (float(x) + 0.5f), float(size) - (float(y) + 0.5f));
			const float a = d - float(size) + 1.0f;
			const int alpha = a <= 0.0f ? 0 : a >= 1.0f ? 255 : int(a * 255.0f);
			out.insert(out.end(), {0, 0, 0, uint8_t(alpha)});
		}
	return out;
}

// "fpgun.tbl": the arm skins of the demo's one player character.
inline std::string fpgun_tbl()
{
	return "// The first-person arms of the player characters.\r\n"
	       "$Name: \"warden_arms\"\r\n"
	       "$Model: \"fp_pistol.kcm\"\r\n"
	       "$Hand Texture: \"hand1st.tga\"\r\n"
	       "$Forearm Texture: \"envirohand.tga\"\r\n"
	       "$Bicep Texture: \"armnew1.tga\"\r\n"
	       "#End\r\n";
}

// The riot shield's burst in front of the gun ("RiotShieldBreak.KFX"): eight
// small shards fly out from the shield's middle, tumbling down as they go,
// over SHIELD_BREAK_FRAMES frames at 15 a second.
constexpr int SHIELD_BREAK_FRAMES = 12;
constexpr int SHIELD_BREAK_SHARDS = 8;
inline kfx::KfxWriter shield_break()
{
	kfx::KfxWriter fx;
	fx.length = SHIELD_BREAK_FRAMES;
	for (int i = 0; i < SHIELD_BREAK_SHARDS; i++) {
		kfx::Object shard;
		shard.name = "shard" + std::to_string(i);
		shard.flags = 0x10; // fully lit
		shard.vertex_count = 3;
		shard.faces = {{0, 1, 2}};
		shard.frame_count = SHIELD_BREAK_FRAMES;
		shard.frames.resize(SHIELD_BREAK_FRAMES);
		// Each shard a different sliver, in hundredths of a unit.
		const int16_t a = int16_t(3 + i % 3), b = int16_t(2 + (i * 5) % 4);
		shard.frames[0].scale = {0.01f, 0.01f, 0.01f};
		shard.frames[0].vertices = {int16_t(-a), int16_t(-b), 0, a, int16_t(-b / 2), 0, 0, b, 0};
		const float angle = 6.2831855f * float(i) / float(SHIELD_BREAK_SHARDS) + 0.3f;
		const float dx = std::cos(angle), dy = std::sin(angle);
		for (int f = 0; f < SHIELD_BREAK_FRAMES; f++) {
			const float t = float(f) / 15.0f;
			shard.frames[size_t(f)].position = {dx * 0.6f * t, dy * 0.6f * t - 1.5f * t * t, -0.2f * t};
			const float spin = t * (2.0f + float(i % 3));
			shard.frames[size_t(f)].rotation[0] = std::sin(spin * 0.5f);
			shard.frames[size_t(f)].rotation[3] = std::cos(spin * 0.5f);
		}
		fx.objects.push_back(shard);
	}
	return fx;
}

// ---- the gun's extras: scope frames and numbers, ammunition digits ----

// Digits 0 to 9 and an 'X', five by seven.
inline const char *const *glyph(char ch)
{
	static const char *const digits[11][7] = {
		{"01110", "10001", "10011", "10101", "11001", "10001", "01110"},
		{"00100", "01100", "00100", "00100", "00100", "00100", "01110"},
		{"01110", "10001", "00001", "00010", "00100", "01000", "11111"},
		{"11110", "00001", "00001", "01110", "00001", "00001", "11110"},
		{"00010", "00110", "01010", "10010", "11111", "00010", "00010"},
		{"11111", "10000", "11110", "00001", "00001", "10001", "01110"},
		{"00110", "01000", "10000", "11110", "10001", "10001", "01110"},
		{"11111", "00001", "00010", "00100", "01000", "01000", "01000"},
		{"01110", "10001", "10001", "01110", "10001", "10001", "01110"},
		{"01110", "10001", "10001", "01111", "00001", "00010", "01100"},
		{"10001", "10001", "01010", "00100", "01010", "10001", "10001"},
	};
	return digits[ch >= '0' && ch <= '9' ? ch - '0' : 10];
}

// BGRA pixels of the text, each glyph's dot a scale x scale square, a dot's
// width apart, in the colour given, clear elsewhere; w x h, the text at (x, y).
inline std::vector<uint8_t> text_picture(const std::string &text, int w, int h, int x, int y, int scale,
					 uint8_t r, uint8_t g, uint8_t b)
{
	std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0);
	for (size_t i = 0; i < text.size(); i++) {
		const char *const *rows = glyph(text[i]);
		for (int gy = 0; gy < 7; gy++)
			for (int gx = 0; gx < 5; gx++) {
				if (rows[gy][gx] != '1')
					continue;
				for (int dy = 0; dy < scale; dy++)
					for (int dx = 0; dx < scale; dx++) {
						const int px = x + (int(i) * 6 + gx) * scale + dx, py = y + gy * scale + dy;
						if (px < 0 || py < 0 || px >= w || py >= h)
							continue;
						uint8_t *p = &out[(size_t(py) * size_t(w) + size_t(px)) * 4];
						p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
					}
			}
	}
	return out;
}

// BGRA pixels as the 4444 frames of an animation file (blue in the low bits).
inline void append_4444(std::vector<uint8_t> &to, const std::vector<uint8_t> &bgra)
{
	for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
		const unsigned v = unsigned(bgra[i] >> 4) | unsigned(bgra[i + 1] >> 4) << 4 | unsigned(bgra[i + 2] >> 4) << 8 |
				   unsigned(bgra[i + 3] >> 4) << 12;
		to.push_back(uint8_t(v & 0xFF));
		to.push_back(uint8_t(v >> 8));
	}
}

inline std::string kbm_bytes(int w, int h, int fps, const std::vector<std::vector<uint8_t>> &frames)
{
	imagefix::Kbm k;
	k.width = w;
	k.height = h;
	k.format_code = 1; // 4444
	k.fps = fps;
	k.frames = int(frames.size());
	for (const std::vector<uint8_t> &f : frames)
		append_4444(k.pixels, f);
	const imagefix::Bytes b = imagefix::kbm(k);
	return std::string(b.begin(), b.end());
}

// "assault_digits.kbm": frame k shows the digit k, white on clear; the gun
// tints it red where a pistol's slide carries its rounds left.
constexpr int DIGIT_SIDE = 16;
inline std::string ammo_digits_kbm()
{
	std::vector<std::vector<uint8_t>> frames;
	for (int d = 0; d < 10; d++)
		frames.push_back(text_picture(std::string(1, char('0' + d)), DIGIT_SIDE, DIGIT_SIDE, 3, 1, 2, 255, 255, 255));
	return kbm_bytes(DIGIT_SIDE, DIGIT_SIDE, 10, frames);
}

// A scope's frame as the top-left quarter of the whole (the mirrored
// quarters make the rest): the sight's round hole centred on the picture's
// bottom-right corner, clear; a ring of the colour (r, g, b) round it from
// RING_INNER to RING_OUTER of the side; opaque black beyond.
constexpr float RING_INNER = 0.88f, RING_OUTER = 0.96f;
inline std::vector<uint8_t> scope_corner(int size, uint8_t r, uint8_t g, uint8_t b)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float d = std::hypot(float(size) - (float(x) + 0.5f), float(size) - (float(y) + 0.5f)) / float(size);
			if (d < RING_INNER)
				out.insert(out.end(), {0, 0, 0, 0});
			else if (d < RING_OUTER) {
				// Brightest at the inner edge.
				const float t = 1.0f - 0.6f * (d - RING_INNER) / (RING_OUTER - RING_INNER);
				out.insert(out.end(), {uint8_t(float(b) * t), uint8_t(float(g) * t), uint8_t(float(r) * t), 255});
			} else
				out.insert(out.end(), {0, 0, 0, 255});
		}
	return out;
}

// "scope_numbers.kbm": the sniper scope's range scale, and "scope_light.kbm",
// its red ready light. The scale is a ruler of red ticks, every fourth one
// long, with no figure: the picture is fixed while the zoom grows from 1 to
// 12 as alternate fire is held (the ticks on the posts show how far).
constexpr int SCOPE_NUMBERS_W = 64, SCOPE_NUMBERS_H = 16;
inline std::string scope_numbers_kbm()
{
	std::vector<uint8_t> ruler;
	for (int y = 0; y < SCOPE_NUMBERS_H; y++)
		for (int x = 0; x < SCOPE_NUMBERS_W; x++) {
			const int tick = (x - 2) / 5;
			const bool on_tick = x >= 2 && (x - 2) % 5 == 0 && tick <= 12;
			const bool lit = (on_tick && y >= (tick % 4 == 0 ? 2 : 8) && y < 14) || (x >= 2 && x <= 62 && y == 13);
			ruler.insert(ruler.end(), {70, 90, 255, uint8_t(lit ? 255 : 0)});
		}
	return kbm_bytes(SCOPE_NUMBERS_W, SCOPE_NUMBERS_H, 0, {ruler});
}
inline std::string scope_light_kbm()
{
	std::vector<uint8_t> dot;
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++) {
			const float d = std::hypot(float(x) - 7.5f, float(y) - 7.5f) / 7.5f;
			const float a = d >= 1.0f ? 0.0f : 1.0f - d * d;
			dot.insert(dot.end(), {40, 40, 255, uint8_t(a * 255.0f)});
		}
	return kbm_bytes(16, 16, 0, {dot});
}

// The assault scope's scrolling range strip: 1 to 12 down a tall band.
constexpr int ASSAULT_NUMBERS_W = 32, ASSAULT_NUMBERS_H = 256;
inline std::vector<uint8_t> assault_numbers()
{
	std::vector<uint8_t> out(size_t(ASSAULT_NUMBERS_W) * ASSAULT_NUMBERS_H * 4, 0);
	for (int n = 1; n <= 12; n++) {
		const std::vector<uint8_t> row =
			text_picture(std::to_string(n), ASSAULT_NUMBERS_W, 20, 4, 3, 2, 255, 255, 255);
		const int top = (n - 1) * 21;
		for (int y = 0; y < 20 && top + y < ASSAULT_NUMBERS_H; y++)
			std::copy(row.begin() + y * ASSAULT_NUMBERS_W * 4, row.begin() + (y + 1) * ASSAULT_NUMBERS_W * 4,
				  out.begin() + (top + y) * ASSAULT_NUMBERS_W * 4);
	}
	return out;
}

// A round soft sprite of the colour, its alpha falling off to the edge.
inline std::vector<uint8_t> soft_round(int size, uint8_t r, uint8_t g, uint8_t b, float alpha)
{
	std::vector<uint8_t> out;
	const float half = float(size) / 2.0f;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float d = std::hypot(float(x) + 0.5f - half, float(y) + 0.5f - half) / half;
			const float a = d >= 1.0f ? 0.0f : (1.0f - d) * (1.0f - d) * alpha;
			out.insert(out.end(), {b, g, r, uint8_t(a * 255.0f)});
		}
	return out;
}

// The infrared view's scan lines: every other row darkened.
inline std::vector<uint8_t> interlace(int size)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++)
			out.insert(out.end(), {0, 0, 0, uint8_t(y % 2 ? 0 : 110)});
	return out;
}

// A crack in the riot shield: a star of dark lines on clear.
inline std::vector<uint8_t> shield_crack(int size)
{
	std::vector<uint8_t> out;
	const float half = float(size) / 2.0f;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float dx = float(x) + 0.5f - half, dy = float(y) + 0.5f - half;
			const float d = std::hypot(dx, dy) / half;
			const float ray = std::fabs(std::sin(std::atan2(dy, dx) * 3.0f));
			const bool on = d < 0.95f && (ray < 0.12f || d < 0.15f);
			out.insert(out.end(), {40, 45, 50, uint8_t(on ? 220 : 0)});
		}
	return out;
}

// The shoulder cannon's screen: armed red or safe green, with a bar.
inline std::vector<uint8_t> cannon_screen(int size, bool armed)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const bool bar = y > size / 3 && y < 2 * size / 3 && x > 3 && x < size - 4;
			const uint8_t v = bar ? 255 : 70;
			out.insert(out.end(), {0, uint8_t(armed ? 0 : v), uint8_t(armed ? v : 0)});
		}
	return out;
}

// "boom01.kbm": the shoulder cannon's blast, an orange ball that swells and
// thins over six frames at fifteen a second, solid in its middle and soft at
// its edge.
inline std::string boom_kbm()
{
	std::vector<std::vector<uint8_t>> frames;
	for (int f = 0; f < 6; f++) {
		std::vector<uint8_t> px;
		const float radius = 0.45f + 0.1f * float(f), fade = 1.0f - float(f) / 6.0f;
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 16.0f;
				const float a = d >= radius ? 0.0f : std::fmin(1.0f, 1.6f * (1.0f - d / radius)) * fade;
				px.insert(px.end(), {40, 150, 255, uint8_t(a * 255.0f)});
			}
		frames.push_back(px);
	}
	return kbm_bytes(32, 32, 15, frames);
}

// The pictures the gun loads at start-up, by file name: BGRA (or BGR for
// the cannon's screens) TGA pixels with their sizes, and the animation files.
struct Picture {
	std::string name;
	std::vector<uint8_t> pixels;
	int w, h, bits;
};
inline std::vector<Picture> extra_pictures()
{
	return {
		{"scope_zoom_corner256_red.tga", scope_corner(256, 200, 30, 25), 256, 256, 32},
		{"ass2_scope_circle.tga", scope_corner(256, 230, 230, 230), 256, 256, 32},
		{"ass2_scope_numbers.tga", assault_numbers(), ASSAULT_NUMBERS_W, ASSAULT_NUMBERS_H, 32},
		{"interlace64x64.tga", interlace(64), 64, 64, 32},
		{"railrifleGlowAlpha.tga", soft_round(32, 150, 200, 255, 1.0f), 32, 32, 32},
		{"smokedark.tga", soft_round(32, 40, 40, 40, 0.8f), 32, 32, 32},
		{"riotshield1.tga", soft_round(32, 120, 140, 160, 0.5f), 32, 32, 32},
		{"RiotShieldHit.tga", shield_crack(32), 32, 32, 32},
		{"fusion_rocket_armed.tga", cannon_screen(32, true), 32, 32, 24},
		{"fusion_rocket_safe.tga", cannon_screen(32, false), 32, 32, 24},
	};
}
inline std::vector<std::pair<std::string, std::string>> extra_animations()
{
	return {{"assault_digits.kbm", ammo_digits_kbm()},
		{"scope_numbers.kbm", scope_numbers_kbm()},
		{"scope_light.kbm", scope_light_kbm()},
		{"boom01.kbm", boom_kbm()}};
}

// ---- the rail gun: a forked barrel, the glow between the prongs and the
// housing its smoke rises from ----

// The points the gun draws its glow at ("fork_1", between the prongs) and
// lets its smoke rise from ("cart_1", over the slug housing), in the eye's
// frame. They ride on the shoulder bone: the character keeps every named
// point of its skin on its root bone.
constexpr k3m::V3 RAIL_FORK = at_view({0.122f, -0.1025f, 0.665f});
constexpr k3m::V3 RAIL_CART = at_view({0.1225f, -0.055f, 0.30f});
constexpr int RAIL_GLOW_FRAMES = 12;
// The glow's half width, in units; its colour, drawn additively.
constexpr float RAIL_GLOW_HALF = 0.018f;
constexpr uint8_t RAIL_GLOW_R = 60, RAIL_GLOW_G = 220, RAIL_GLOW_B = 255;

// The rifle's arm with two prongs past the barrel and the two points.
inline k3m::K3mWriter rail_mesh()
{
	k3m::K3mWriter w = mesh(RIFLE);
	k3m::Batch &metal = w.submeshes[0].levels[0].batches[METAL];
	const int grip = 1, shoulder = 0;
	add_box(metal, at_view({0.106f, -0.109f, 0.60f}), at_view({0.112f, -0.096f, 0.685f}), grip);
	add_box(metal, at_view({0.132f, -0.109f, 0.60f}), at_view({0.138f, -0.096f, 0.685f}), grip);
	w.prop_points.push_back({"fork_1", shoulder, sub(RAIL_FORK, SHOULDER), 0.01f});
	w.prop_points.push_back({"cart_1", shoulder, sub(RAIL_CART, SHOULDER), 0.01f});
	return w;
}

// "RailRifleGlow.KFX": a cyan diamond facing the eye that swells and shrinks
// over RAIL_GLOW_FRAMES frames at 15 a second; the gun restarts it whenever
// it ends.
inline kfx::KfxWriter rail_glow()
{
	kfx::KfxWriter fx;
	fx.length = RAIL_GLOW_FRAMES;
	kfx::Material m;
	m.r = RAIL_GLOW_R, m.g = RAIL_GLOW_G, m.b = RAIL_GLOW_B;
	m.option = true;
	fx.materials = {m};
	kfx::Object o;
	o.name = "glow";
	o.flags = 0x10; // fully lit
	o.vertex_count = 4;
	// Both windings: seen from either side.
	o.faces = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
	o.frame_count = RAIL_GLOW_FRAMES;
	o.frames.resize(RAIL_GLOW_FRAMES);
	const int16_t h = int16_t(RAIL_GLOW_HALF * 1000.0f);
	o.frames[0].scale = {0.001f, 0.001f, 0.001f};
	o.frames[0].vertices = {int16_t(-h), 0, 0, 0, h, 0, h, 0, 0, 0, int16_t(-h), 0};
	for (int f = 0; f < RAIL_GLOW_FRAMES; f++) {
		const float s = 1.0f + 0.25f * std::sin(6.2831855f * float(f) / float(RAIL_GLOW_FRAMES));
		o.frames[size_t(f)].scale_t = {s, s, s};
	}
	fx.objects.push_back(o);
	return fx;
}

// The rail gun's files: its arm ("fp_rail.k3c") and its glow.
inline std::vector<std::pair<std::string, std::string>> rail_files()
{
	const k3m::Bytes mesh_bytes = rail_mesh().bytes();
	const kfx::Bytes glow_bytes = rail_glow().bytes();
	return {{"fp_rail.k3c", std::string(mesh_bytes.begin(), mesh_bytes.end())},
		{"RailRifleGlow.KFX", std::string(glow_bytes.begin(), glow_bytes.end())}};
}

// ---- the flamethrower's pilot light ----

// Where the small flame burns under the muzzle, in the eye's frame.
constexpr k3m::V3 PILOT_LIGHT = at_view({0.122f, -0.121f, 0.60f});
constexpr uint8_t PILOT_R = 70, PILOT_G = 140, PILOT_B = 255;

// The flamethrower's arm: the rifle's, with the point "pilot_light_1".
inline k3m::K3mWriter flamer_mesh()
{
	k3m::K3mWriter w = mesh(RIFLE);
	w.prop_points.push_back({"pilot_light_1", 1, sub(PILOT_LIGHT, GRIP), 0.005f});
	return w;
}

// "flmthrow_pilot" (read by its static mesh name): a small blue flame of two
// crossed blades about its point.
inline k3m::K3mWriter pilot_light_mesh()
{
	k3m::K3mWriter w;
	w.submeshes.push_back(demo_clutter::submesh("pilot",
						    {{{-0.007f, -0.004f, -0.002f}, {0.007f, 0.010f, 0.002f}},
						     {{-0.002f, -0.004f, -0.007f}, {0.002f, 0.010f, 0.007f}}},
						    "flmthrow_pilot.tga"));
	return w;
}

// The flamethrower's files: its arm, the flame and the flame's texture
// (a flat blue; blue, green, red, alpha).
inline std::vector<std::pair<std::string, std::string>> pilot_files()
{
	const k3m::Bytes arm = flamer_mesh().bytes(), flame = pilot_light_mesh().bytes();
	return {{"fp_flamer.k3c", std::string(arm.begin(), arm.end())},
		{"flmthrow_pilot.k3m", std::string(flame.begin(), flame.end())}};
}
inline Picture pilot_texture()
{
	std::vector<uint8_t> pixels;
	for (int i = 0; i < 16 * 16; i++)
		pixels.insert(pixels.end(), {PILOT_B, PILOT_G, PILOT_R, 255});
	return {"flmthrow_pilot.tga", pixels, 16, 16, 32};
}

} // namespace demo_fpgun
