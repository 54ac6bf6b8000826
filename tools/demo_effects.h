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

inline effects_tbl::Emitter emitter(const char *name, const char *bitmap)
{
	effects_tbl::Emitter e;
	e.name = name;
	e.bitmap = bitmap;
	return e;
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
	return {fire, smoke, sparks, head, tail};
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
