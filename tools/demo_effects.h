#pragma once
// The demo's visual effects: the particle bitmaps (drawn here as soft round
// sprites), the emitter, kclip and explosion tables with the hall's "blast"
// (fire, smoke, sparks and trails), the splash clips and "bloodsplat".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/effects_tbl_writer.h"

namespace demo_effects {

using Bytes = std::vector<uint8_t>;

// A round sprite of size x size BGRA pixels: the colour at the centre fades
// to the edge colour, and the alpha falls off as (1 - d^2)^sharpness.
inline Bytes round_sprite(int size, const int centre[3], const int edge[3], float sharpness, int noise)
{
	Bytes out;
	uint32_t seed = 12345;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float dx = (float(x) + 0.5f) / float(size) - 0.5f;
			const float dy = (float(y) + 0.5f) / float(size) - 0.5f;
			const float d = std::sqrt(dx * dx + dy * dy) / 0.5f;
			seed = seed * 1103515245u + 12345u;
			const int jitter = noise ? int((seed >> 16) % (unsigned)(2 * noise + 1)) - noise : 0;
			const float a = d >= 1.0f ? 0.0f : std::pow(1.0f - d * d, sharpness);
			int c[3];
			for (int k = 0; k < 3; k++) {
				const float v = float(centre[k]) + (float(edge[k]) - float(centre[k])) * std::fmin(1.0f, d);
				c[k] = std::max(0, std::min(255, int(v) + jitter));
			}
			out.push_back(uint8_t(c[2]));
			out.push_back(uint8_t(c[1]));
			out.push_back(uint8_t(c[0]));
			out.push_back(uint8_t(std::max(0, std::min(255, int(a * 255.0f) + (a > 0 ? jitter : 0)))));
		}
	return out;
}

struct Sprite {
	const char *name;
	int centre[3], edge[3];
	float sharpness;
	int noise;
};

// The particle bitmaps, 32 x 32, 32-bit.
inline std::vector<Sprite> sprites()
{
	return {
		{"smoke01.tga", {200, 200, 200}, {120, 120, 120}, 1.5f, 18},
		{"fire01.tga", {255, 250, 200}, {255, 120, 20}, 1.2f, 10},
		{"spark01.tga", {255, 255, 255}, {255, 220, 120}, 3.0f, 0},
		{"blood01.tga", {150, 10, 10}, {90, 0, 0}, 1.0f, 12},
		{"splash01.tga", {230, 240, 255}, {150, 180, 220}, 1.5f, 8},
		// The eye lights of turrets and cameras: red when alert, else green.
		{"Light_lilredflare01.tga", {255, 200, 200}, {220, 20, 20}, 2.0f, 0},
		{"Light_lilgreenflare01.tga", {200, 255, 200}, {20, 200, 40}, 2.0f, 0},
	};
}

// A blood mark of size x size BGRA pixels: a dark red blot of uneven edge
// (its radius wobbles with the angle) and a few drops thrown off it; `stretch`
// draws it out along x, as a smear. Each seed gives a blot of its own.
inline Bytes blood_blot(int size, uint32_t seed, float stretch, float spread)
{
	float wobble[5], drops[6][3];
	auto next = [&seed]() {
		seed = seed * 1664525u + 1013904223u;
		return float(seed >> 8) / float(1u << 24);
	};
	for (float &w : wobble)
		w = next() * 6.2831853f;
	for (auto &d : drops) {
		const float a = next() * 6.2831853f, r = 0.3f + 0.15f * next();
		d[0] = std::cos(a) * r * stretch, d[1] = std::sin(a) * r, d[2] = 0.02f + 0.04f * next();
	}
	Bytes out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			const float dx = ((float(x) + 0.5f) / float(size) - 0.5f) * 2.0f / stretch;
			const float dy = ((float(y) + 0.5f) / float(size) - 0.5f) * 2.0f;
			const float angle = std::atan2(dy, dx);
			float edge = spread;
			for (int k = 0; k < 5; k++)
				edge += 0.04f * std::sin(float(k + 2) * angle + wobble[k]);
			const float d = std::sqrt(dx * dx + dy * dy) / edge;
			float a = d >= 1.0f ? 0.0f : std::fmin(1.0f, (1.0f - d) * 4.0f);
			for (const auto &drop : drops) {
				const float ex = dx * stretch * 0.5f - drop[0] * 0.5f, ey = dy * 0.5f - drop[1] * 0.5f;
				if (ex * ex + ey * ey < drop[2] * drop[2])
					a = 1.0f;
			}
			const int shade = int(20.0f * (1.0f - std::fmin(d, 1.0f)));
			out.push_back(uint8_t(4));
			out.push_back(uint8_t(6));
			out.push_back(uint8_t(110 + shade));
			out.push_back(uint8_t(a * 230.0f));
		}
	return out;
}

// The animated splat "bloodsplat.kbm": frames of a blot spreading out, 32 x
// 32, 4444 pixels (blue in the low nibble, alpha in the high one).
inline Bytes blood_splat_pixels(int size, int frames)
{
	Bytes out;
	for (int f = 0; f < frames; f++) {
		const Bytes blot = blood_blot(size, 77u, 1.0f, 0.35f + 0.55f * float(f) / float(frames - 1));
		for (size_t i = 0; i < blot.size(); i += 4) {
			const unsigned px = unsigned(blot[i] >> 4) | unsigned(blot[i + 1] >> 4) << 4 |
					    unsigned(blot[i + 2] >> 4) << 8 | unsigned(blot[i + 3] >> 4) << 12;
			out.push_back(uint8_t(px & 0xFF));
			out.push_back(uint8_t(px >> 8));
		}
	}
	return out;
}

// The decal bitmaps of blood: five smears (the first three drawn on walls
// and floors), and the pool that spreads under a body.
struct BloodBitmap {
	const char *name;
	uint32_t seed;
	float stretch, spread;
};
inline std::vector<BloodBitmap> blood_bitmaps()
{
	return {{"bloodsmear05_A.tga", 5u, 1.6f, 0.5f}, {"bloodsmear03_A.tga", 3u, 1.3f, 0.55f},
		{"bloodsmear07_A.tga", 7u, 1.8f, 0.45f}, {"bloodsmear04_A.tga", 4u, 1.2f, 0.6f},
		{"bloodsmear06_A.tga", 6u, 1.5f, 0.5f},	 {"somenewblood_A.tga", 11u, 1.0f, 0.85f}};
}

inline effects_tbl::Emitter emitter(const char *name, const char *bitmap)
{
	effects_tbl::Emitter e;
	e.name = name;
	e.bitmap = bitmap;
	return e;
}

// A flame of fire01.tga: rising, widening and going from yellow-white to a
// dark transparent red.
inline effects_tbl::Emitter flame(const char *name, float radius, float life)
{
	effects_tbl::Emitter f = emitter(name, "fire01.tga");
	f.dir_rand = 0.3f;
	f.min_vel = 0.4f, f.max_vel = 0.9f;
	f.spawn_radius = radius * 0.5f;
	f.min_delay = 0.03f, f.max_delay = 0.06f;
	f.initially_on = true;
	f.min_life = life * 0.6f, f.max_life = life;
	f.min_radius = radius * 0.7f, f.max_radius = radius;
	f.growth = 0.3f;
	f.gravity = -0.3f;
	f.color[0] = 255, f.color[1] = 220, f.color[2] = 120, f.color[3] = 230;
	f.color_dest[0] = 180, f.color_dest[1] = 40, f.color_dest[2] = 0, f.color_dest[3] = 0;
	f.particle_flags = "glow clr_change gravity random_orient";
	return f;
}

// What burns: the flames on a burning body's legs, spine and head and the
// glow about it; the flame thrower's jet (a wide outer flame and a hot core,
// the same in a multiplayer game) whose drops set flesh alight; the smoke
// that rises from a fresh crater (and from a drilled hole).
inline std::vector<effects_tbl::Emitter> burning_emitters()
{
	effects_tbl::Emitter limbs = flame("humanoid fire 1", 0.18f, 0.5f);
	effects_tbl::Emitter glow = flame("humanoid fire 2", 0.5f, 0.35f);
	glow.min_vel = 0.1f, glow.max_vel = 0.3f;
	glow.min_delay = 0.08f, glow.max_delay = 0.12f;
	glow.color[0] = 255, glow.color[1] = 140, glow.color[2] = 40, glow.color[3] = 90;
	glow.color_dest[3] = 0;

	auto jet = [](const char *name, float radius, int hot) {
		effects_tbl::Emitter j = emitter(name, "fire01.tga");
		j.dir_rand = 0.08f;
		j.min_vel = 7.0f, j.max_vel = 9.0f;
		j.min_delay = 0.015f, j.max_delay = 0.025f;
		// The firing code gives the muzzle in world space.
		j.emitter_flags = "dont_move_with_parent";
		j.initially_on = false;
		j.min_life = 0.45f, j.max_life = 0.6f;
		j.min_radius = radius * 0.6f, j.max_radius = radius;
		j.growth = 0.9f;
		j.gravity = -0.2f;
		j.color[0] = 255, j.color[1] = 200 + hot, j.color[2] = 80 + hot, j.color[3] = 230;
		j.color_dest[0] = 160, j.color_dest[1] = 30, j.color_dest[2] = 0, j.color_dest[3] = 0;
		j.particle_flags = "glow clr_change gravity random_orient damages fire_damage";
		j.damage_factor = 8;
		return j;
	};
	effects_tbl::Emitter smoke = emitter("delvex smoke", "smoke01.tga");
	smoke.dir_rand = 0.5f;
	smoke.min_vel = 0.5f, smoke.max_vel = 1.2f;
	smoke.min_delay = 0.05f, smoke.max_delay = 0.1f;
	smoke.emitter_flags = "immediate";
	smoke.min_life = 0.4f, smoke.max_life = 0.8f;
	smoke.growth = 0.4f;
	smoke.gravity = -0.05f;
	smoke.color_dest[0] = 90, smoke.color_dest[1] = 85, smoke.color_dest[2] = 80, smoke.color_dest[3] = 0;
	smoke.particle_flags = "clr_change gravity random_orient";
	effects_tbl::Emitter drilled = smoke;
	drilled.name = "delvex smoke in driller";
	drilled.min_vel = 0.2f, drilled.max_vel = 0.5f;
	return {limbs, glow, jet("youfired", 0.25f, 0), jet("youfiredtoo", 0.12f, 40),
		jet("youfired_multi", 0.25f, 0), jet("youfiredtoo_multi", 0.12f, 40), smoke, drilled};
}

// The emitter types. Explosions scale speed, radius and life by their size
// (the hall's blast is size 3), so the central ones are small here.
inline std::vector<effects_tbl::Emitter> emitters()
{
	effects_tbl::Emitter fire = emitter("blast fire", "fire01.tga");
	fire.dir_rand = -1.0f;
	fire.min_vel = 0.4f, fire.max_vel = 1.2f;
	fire.spawn_radius = 0.15f;
	fire.emitter_flags = "continuous immediate";
	fire.initially_on = true;
	fire.min_life = 0.2f, fire.max_life = 0.35f;
	fire.min_radius = 0.15f, fire.max_radius = 0.3f;
	fire.growth = 0.6f;
	fire.color[0] = 255, fire.color[1] = 230, fire.color[2] = 150, fire.color[3] = 255;
	fire.color_dest[0] = 200, fire.color_dest[1] = 60, fire.color_dest[2] = 10, fire.color_dest[3] = 0;
	fire.particle_flags = "glow clr_change random_orient";

	effects_tbl::Emitter smoke = emitter("blast smoke", "smoke01.tga");
	smoke.dir_rand = 0.2f;
	smoke.min_vel = 0.2f, smoke.max_vel = 0.5f;
	smoke.spawn_radius = 0.2f;
	smoke.min_delay = 0.02f, smoke.max_delay = 0.05f;
	smoke.emitter_flags = "immediate";
	smoke.initially_on = true;
	smoke.min_life = 0.5f, smoke.max_life = 0.9f;
	smoke.min_radius = 0.2f, smoke.max_radius = 0.35f;
	smoke.growth = 0.5f;
	smoke.gravity = -0.02f;
	smoke.color[0] = 110, smoke.color[1] = 105, smoke.color[2] = 100, smoke.color[3] = 210;
	smoke.color_dest[0] = 60, smoke.color_dest[1] = 60, smoke.color_dest[2] = 60, smoke.color_dest[3] = 0;
	smoke.particle_flags = "clr_change gravity random_orient";

	effects_tbl::Emitter sparks = emitter("blast sparks", "spark01.tga");
	sparks.dir_rand = 0.0f;
	sparks.min_vel = 2.0f, sparks.max_vel = 4.0f;
	sparks.emitter_flags = "";
	sparks.min_life = 0.4f, sparks.max_life = 0.9f;
	sparks.min_radius = 0.02f, sparks.max_radius = 0.03f;
	sparks.gravity = 1.0f;
	sparks.color[0] = 255, sparks.color[1] = 240, sparks.color[2] = 180, sparks.color[3] = 255;
	sparks.particle_flags = "glow gravity vel_stretch";

	effects_tbl::Emitter head = emitter("blast trail head", "fire01.tga");
	head.min_vel = 2.0f, head.max_vel = 3.0f;
	head.min_life = 0.5f, head.max_life = 0.7f;
	head.min_radius = 0.05f, head.max_radius = 0.08f;
	head.gravity = 0.8f;
	head.color[0] = 255, head.color[1] = 210, head.color[2] = 120, head.color[3] = 255;
	head.particle_flags = "glow gravity";

	effects_tbl::Emitter tail = emitter("blast trail tail", "smoke01.tga");
	tail.min_vel = 0.0f, tail.max_vel = 0.0f;
	tail.min_life = 0.6f, tail.max_life = 1.0f;
	tail.min_radius = 0.04f, tail.max_radius = 0.07f;
	tail.growth = 0.25f;
	tail.color[0] = 220, tail.color[1] = 130, tail.color[2] = 60, tail.color[3] = 230;
	tail.color_dest[0] = 70, tail.color_dest[1] = 70, tail.color_dest[2] = 70, tail.color_dest[3] = 0;
	tail.particle_flags = "clr_change";
	std::vector<effects_tbl::Emitter> all = {fire, smoke, sparks, head, tail};
	for (const effects_tbl::Emitter &e : burning_emitters())
		all.push_back(e);
	return all;
}

// A splash burst of n drops at a size.
inline effects_tbl::Kclip splash(const char *name, int drops, float speed)
{
	effects_tbl::Kclip k;
	k.name = name;
	k.foley = "splash";
	k.flags = "\"radius_in_multiples\"";
	k.particle_count = drops;
	k.burst = emitter("", "splash01.tga");
	k.burst.dir_rand = 0.6f;
	k.burst.min_vel = speed * 0.6f, k.burst.max_vel = speed;
	k.burst.min_life = 0.4f, k.burst.max_life = 0.7f;
	k.burst.min_radius = 0.03f, k.burst.max_radius = 0.06f;
	k.burst.gravity = 1.0f;
	k.burst.color[3] = 200;
	k.burst.particle_flags = "gravity";
	return k;
}

inline std::vector<effects_tbl::Kclip> kclips()
{
	effects_tbl::Kclip blast;
	blast.name = "blast";
	blast.damage = 1.0f;
	blast.foley = "blast";
	blast.flags = "\"code_explode\"";
	blast.explosion = "blast";
	effects_tbl::Kclip blood;
	blood.name = "bloodsplat";
	blood.particle_count = 24;
	blood.burst = emitter("", "blood01.tga");
	blood.burst.dir_rand = 0.3f;
	blood.burst.min_vel = 1.0f, blood.burst.max_vel = 3.0f;
	blood.burst.min_life = 0.3f, blood.burst.max_life = 0.6f;
	blood.burst.min_radius = 0.03f, blood.burst.max_radius = 0.06f;
	blood.burst.gravity = 1.0f;
	blood.burst.particle_flags = "gravity";
	return {blast,
		splash("water_splash_small", 4, 2.0f),
		splash("water_splash_medium", 4, 3.0f),
		splash("water_splash_large", 4, 4.0f),
		splash("water_splash_huge", 4, 5.0f),
		splash("bullet_splash", 6, 2.5f),
		blood};
}

inline std::vector<effects_tbl::Explosion> explosions()
{
	effects_tbl::Explosion blast;
	blast.name = "blast";
	blast.play_time = 2.0f;
	blast.centrals = {{"blast fire", true, -1, 0.2f, -1}, {"blast smoke", true, -1, 0.4f, 0.25f}};
	blast.sparks = "blast sparks";
	blast.sparks_number = 40;
	blast.trail_head = "blast trail head";
	blast.head_time = 0.5f;
	blast.trail_rand_pos = 0.2f;
	blast.trail_tail = "blast trail tail";
	return {blast};
}

inline std::string emitters_tbl()
{
	return effects_tbl::write_emitters(emitters());
}
inline std::string kclip_tbl()
{
	return effects_tbl::write_kclips(kclips());
}
inline std::string explosion_tbl()
{
	return effects_tbl::write_explosions(explosions());
}

} // namespace demo_effects
