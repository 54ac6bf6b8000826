/*
 * Builds each table as one string: a heading line, then one entry per record, then an end line,
 * with CR LF after each line. The three table functions share num() for numbers, and
 * Emitter::properties() serves both the emitter table and the particle burst inside a kclip.
 * Optional keys have no separate switch: a negative number or an empty string in the record leaves
 * the key out, while zero is written. Names and flags are pasted in as given, without quoting
 * characters inside them, so the caller supplies text that is valid between the quotes or
 * brackets.
 */
#pragma once
// Writes "emitters.tbl", "kclip.tbl" and "explosion.tbl" text for tests, fuzz
// seeds and the demo data, from records with the tables' own fields.
#include <string>
#include <vector>

namespace effects_tbl {

// "%g" keeps six significant digits and drops trailing zeros, so 0.1f gives "0.1" and 1.0f gives
// "1". Large values switch to exponent form: 1234567 becomes "1.23457e+06".
inline std::string num(float v)
{
	char b[48];
	snprintf(b, sizeof b, "%g", (double)v);
	return b;
}

// vec(0, 1, 0) gives "<0, 1, 0>".
inline std::string vec(float x, float y, float z)
{
	return "<" + num(x) + ", " + num(y) + ", " + num(z) + ">";
}

// One emitter property block (also the one after a kclip's "$particle count:").
struct Emitter {
	// Written by write_emitters() only; properties() leaves it out, so the name of a kclip's burst
	// never reaches the text.
	std::string name = "emitter";
	float pos[3] = {0, 0, 0};
	float dir[3] = {0, 1, 0};
	float dir_rand = 1.0f;
	float min_vel = 1.0f, max_vel = 1.0f;
	float spawn_radius = 0.0f;
	// Negative: "$min_spawn_delay:" left out.
	float min_delay = -1.0f, max_delay = 0.0f;
	std::string emitter_flags;
	bool initially_on = false;
	bool alternate = false;
	// These four reach the text only when alternate is true.
	float on_time = 1, on_var = 0, off_time = 1, off_var = 0;
	float min_life = 1, max_life = 1;
	float min_radius = 0.1f, max_radius = 0.1f;
	float growth = 0, acceleration = 0, gravity = 0;
	std::string bitmap = "spark.tga";
	int color[4] = {255, 255, 255, 255};
	// Alpha below 0: "$particle color dest:" left out.
	int color_dest[4] = {0, 0, 0, -1};
	std::string particle_flags;
	// Each is left out on its own when negative; 0 is a real value and is written.
	int bounciness = -1, stickiness = -1, swirliness = -1, damage_factor = -1;
	// Negative: left out.
	float finish = -1.0f;

	// Returns the property lines without the "$name:" line, so that the same block can follow
	// either an emitter's name or a kclip's particle count. The order of the lines is fixed here,
	// not by the caller.
	std::string properties() const
	{
		std::string o;
		auto line = [&](const std::string &l) { o += l + "\r\n"; };
		auto colour = [](const int *c) {
			return "{" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
			       std::to_string(c[3]) + "}";
		};
		line("$pos: " + vec(pos[0], pos[1], pos[2]));
		line("$dir: " + vec(dir[0], dir[1], dir[2]));
		line("$dir_rand: " + num(dir_rand));
		line("$min_vel: " + num(min_vel));
		line("$max_vel: " + num(max_vel));
		line("$spawn_radius: " + num(spawn_radius));
		// min_delay decides for both lines: with min_delay at -1, max_delay is ignored whatever it
		// holds.
		if (min_delay >= 0) {
			line("$min_spawn_delay: " + num(min_delay));
			line("$max_spawn_delay: " + num(max_delay));
		}
		line("$emitter_flags: \"" + emitter_flags + "\"");
		line(std::string("$initially_on: ") + (initially_on ? "true" : "false"));
		line(std::string("$alternate_states: ") + (alternate ? "true" : "false"));
		if (alternate) {
			line("$on_time: " + num(on_time));
			line("$on_time_variance: " + num(on_var));
			line("$off_time: " + num(off_time));
			line("$off_time_variance: " + num(off_var));
		}
		line("$min_life_secs: " + num(min_life));
		line("$max_life_secs: " + num(max_life));
		line("$min_pradius: " + num(min_radius));
		line("$max_pradius: " + num(max_radius));
		line("$growth_rate: " + num(growth));
		line("$acceleration: " + num(acceleration));
		line("$gravity_scale: " + num(gravity));
		line("$bitmap: \"" + bitmap + "\"");
		line("$particle color: " + colour(color));
		if (color_dest[3] >= 0)
			line("$particle color dest: " + colour(color_dest));
		line("$particle flags: \"" + particle_flags + "\"");
		if (bounciness >= 0)
			line("$bounciness: " + std::to_string(bounciness));
		if (stickiness >= 0)
			line("$stickiness: " + std::to_string(stickiness));
		if (swirliness >= 0)
			line("$swirliness: " + std::to_string(swirliness));
		if (damage_factor >= 0)
			line("$damage_factor: " + std::to_string(damage_factor));
		if (finish >= 0)
			line("$age_pct_to_finish_kbm: " + num(finish));
		return o;
	}
};

// An empty list still gives a complete table, the heading and "#end", the same text as
// test_emitters_tbl.
inline std::string write_emitters(const std::vector<Emitter> &emitters)
{
	std::string o = "#particle emitter types\r\n";
	for (const Emitter &e : emitters)
		o += "$name: \"" + e.name + "\"\r\n" + e.properties();
	return o + "#end\r\n";
}

// With the defaults only the "$Name:" line is written; each other key appears once its field is
// set.
struct Kclip {
	std::string name = "clip";
	float damage = -1;
	std::string kbm, kfx, foley, flags;
	bool kbm_glow = false;
	// 0 is not the same as absent: it writes the count line and the whole burst block after it.
	int particle_count = -1;
	Emitter burst;
	float kfx_radius = -1;
	std::string explosion;
};

inline std::string write_kclips(const std::vector<Kclip> &clips)
{
	std::string o = "#Kclips\r\n";
	for (const Kclip &k : clips) {
		o += "$Name: \"" + k.name + "\"\r\n";
		if (k.damage >= 0)
			o += "$damage: " + num(k.damage) + "\r\n";
		// The glow line depends on the KBM line, so kbm_glow without a kbm name writes nothing.
		if (!k.kbm.empty()) {
			o += "$KBM Filename: \"" + k.kbm + "\"\r\n";
			if (k.kbm_glow)
				o += "$KBM Glow: true\r\n";
		}
		if (!k.kfx.empty())
			o += "$KFX Filename: \"" + k.kfx + "\"\r\n";
		if (!k.foley.empty())
			o += "$Foley Sound: \"" + k.foley + "\"\r\n";
		// The brackets are added here but no quotes, unlike an emitter's flags, so quoted flag
		// names must carry their own quotes in the string.
		if (!k.flags.empty())
			o += "$Flags: (" + k.flags + ")\r\n";
		if (k.particle_count >= 0)
			o += "$particle count: " + std::to_string(k.particle_count) + "\r\n" + k.burst.properties();
		if (k.kfx_radius >= 0)
			o += "$KFX Radius: " + num(k.kfx_radius) + "\r\n";
		if (!k.explosion.empty())
			o += "$Explosion Name: \"" + k.explosion + "\"\r\n";
	}
	return o + "#End\r\n";
}

struct Central {
	std::string emitter;
	bool per_frame = true;
	float min_size = -1, play_time_factor = -1, rand_pos = -1;
};

struct Explosion {
	std::string name = "blast";
	std::string flags;
	float play_time = 1.0f;
	std::vector<Central> centrals;
	std::string sparks;
	// Written only together with a non-empty sparks name.
	int sparks_number = 0;
	std::string trail_head;
	float head_time = 0.5f, trail_rand_pos = -1;
	std::string trail_tail;
};

// The "$Flags:" line is written even when flags is empty, as "()", whereas write_kclips() drops
// it. The "+" lines follow the "$" or "+Central_Emitter:" line they belong to and must stay
// directly under it.
inline std::string write_explosions(const std::vector<Explosion> &types)
{
	std::string o = "#explosion types\r\n";
	for (const Explosion &x : types) {
		o += "$Name: \"" + x.name + "\"\r\n$Flags: (" + x.flags + ")\r\n";
		o += "$Explosion_play_time: " + num(x.play_time) + "\r\n";
		for (const Central &c : x.centrals) {
			o += "+Central_Emitter: \"" + c.emitter + "\"\r\n";
			o += std::string("+process_per_frame: ") + (c.per_frame ? "true" : "false") + "\r\n";
			if (c.min_size >= 0)
				o += "+min_size_before_use: " + num(c.min_size) + "\r\n";
			if (c.play_time_factor >= 0)
				o += "+play_time_factor: " + num(c.play_time_factor) + "\r\n";
			if (c.rand_pos >= 0)
				o += "+rand_pos_factor: " + num(c.rand_pos) + "\r\n";
		}
		if (!x.sparks.empty())
			o += "$Sparks_Emitter: \"" + x.sparks + "\"\r\n+number: " + std::to_string(x.sparks_number) + "\r\n";
		// The trail head's "+rand_pos_factor:" has the same key as a central emitter's, so only
		// its place below "$Trail_Head_Emitter:" tells them apart. Without a head name, head_time
		// and trail_rand_pos are both dropped.
		if (!x.trail_head.empty()) {
			o += "$Trail_Head_Emitter: \"" + x.trail_head + "\"\r\n+time_to_emit_head_parts: " +
			     num(x.head_time) + "\r\n";
			if (x.trail_rand_pos >= 0)
				o += "+rand_pos_factor: " + num(x.trail_rand_pos) + "\r\n";
		}
		if (!x.trail_tail.empty())
			o += "$Trail_Tail_Emitter: \"" + x.trail_tail + "\"\r\n";
	}
	return o + "#End\r\n";
}

} // namespace effects_tbl
