#pragma once
// Writes "weapons.tbl" and "ammo.tbl" text for tests, fuzz seeds and the demo
// data. A weapon is its keys in the table's fixed order: the required ones
// always written (with small defaults a test may override), the optional ones
// only where a test gives their lines.
#include <map>
#include <string>
#include <vector>

#include "tests/support/keyed_tbl_writer.h"

namespace weapons_tbl {

using Key = keyed_tbl::Key;

inline const std::vector<Key> &keys()
{
	static const std::vector<Key> k = {
		{"$Name:", true, "\"thing\""},
		{"$Display Name:", false, ""},
		{"$K3D Filename:", true, "\"\""},
		{"$Flags:", true, "()"},
		{"$Flags2:", false, ""},
		{"$Cycle Position:", false, ""},
		{"$Pref Position:", false, ""},
		{"$Fine Aim Region Size:", false, ""},
		{"$Fine Aim Region Size SS:", false, ""},
		{"$Weapon Type:", false, ""},
		{"$Weapon Icon:", false, ""},
		{"$Damage Type:", true, "\"bullet\""},
		{"$3rd Person K3D:", false, ""},
		{"$3rd Person Muzzle Flash Glare:", false, ""},
		{"$1st Person Mesh:", false, ""},
		{"$1st person FOV:", false, ""},
		{"$Splitscreen FOV:", false, ""},
		{"$1st Person offset:", false, ""},
		{"$1st Person offset SS:", false, ""},
		{"$1st person muzzle flash bitmap:", false, ""},
		{"$1st person muzzle flash radius:", false, ""},
		{"$1st person alt muzzle flash bitmap:", false, ""},
		{"$1st person alt muzzle flash radius:", false, ""},
		{"$Silencer K3D:", false, ""},
		{"$Spark KFX:", false, ""},
		{"+State:", false, ""},
		{"+Action:", false, ""},
		{"$Bitmap Filename:", true, "\"\""},
		{"$Head Radius:", false, ""},
		{"+Length:", false, ""},
		{"+Tail Radius:", false, ""},
		{"$HUD Icon Filename:", false, ""},
		{"$HUD Reticle Filename:", false, ""},
		{"$HUD Zoomed Reticle Filename:", false, ""},
		{"$HUD Locked Reticle Filename:", false, ""},
		{"$PS2 Selection Icon Filemame:", false, ""},
		{"$Collision Radius:", true, "0.1"},
		{"$Max Ammo:", true, "100 200"},
		{"$Ammo Type:", true, "\"\""},
		{"$AI Attack Range:", true, "20 30"},
		{"$Clip Size:", false, ""},
		{"$Clip Reload Time:", false, ""},
		{"$Clip Drain Time:", false, ""},
		{"$Mass:", true, "1"},
		{"$Velocity:", true, "100"},
		{"$Velocity Multi:", false, ""},
		{"$Fire Wait:", true, "0.5"},
		{"$Alt Fire Wait:", false, ""},
		{"$Num Projectiles:", false, ""},
		{"$Spread Degrees:", false, ""},
		{"$Spread Degrees Multi:", false, ""},
		{"$AI Spread Degrees:", false, ""},
		{"$Alt Spread Degrees:", false, ""},
		{"$Alt Spread Degrees Multi:", false, ""},
		{"$AI Alt Spread Degrees:", false, ""},
		{"$Start Sound:", false, ""},
		{"$Start Delay:", false, ""},
		{"$Stop Sound:", false, ""},
		{"$Burst Mode:", false, ""},
		{"$Damage:", true, "10"},
		{"$Damage Multi:", false, ""},
		{"$Alt Damage:", false, ""},
		{"$Alt Damage Multi:", false, ""},
		{"$AI Damage Scale:", false, ""},
		{"$Lifetime:", true, "2"},
		{"$Lifetime Multi:", false, ""},
		{"$Homing:", true, "false"},
		{"+Wakeup Time:", false, ""},
		{"$Launch:", true, "\"\""},
		{"$Alt Launch:", false, ""},
		{"$Silent Launch:", false, ""},
		{"$Underwater Launch:", false, ""},
		{"$Launch Fail:", false, ""},
		{"$Fly Sound:", true, "\"\""},
		{"$Zoom Sound:", false, ""},
		{"$Impact Delay:", false, ""},
		{"$Alt Impact Delay:", false, ""},
		{"$Impact Sound:", false, ""},
		{"$Near Miss Sound:", false, ""},
		{"$Near Miss Underwater:", false, ""},
		{"$Delvex Sound:", false, ""},
		{"$Impact Kclips:", true, "()"},
		{"$Impact Kclips Radius:", true, "()"},
		{"$Impact Decal:", false, ""},
		{"$Trail emitter:", false, ""},
		{"$Damage Radius:", true, "0"},
		{"$Damage Radius Multi:", false, ""},
		{"+Crater Radius:", false, ""},
		{"$Sticky:", true, "false"},
		{"$Glow:", true, "false"},
		{"$Muzzle Flash Light:", false, ""},
		{"$Drill Time:", false, ""},
		{"$Drill Range:", false, ""},
		{"$Drill Charge:", false, ""},
		{"$Scorch Bitmap:", false, ""},
		{"$Scorch Size:", false, ""},
		{"$Glass Decal Bitmap:", false, ""},
		{"$Glass Decal Size:", false, ""},
		{"$Shells Ejected:", false, ""},
		{"$Clips Ejected:", false, ""},
		{"$Camera Shake:", false, ""},
		{"$Tracers:", false, ""},
		{"$Piercing:", false, ""},
		{"$Thrust Lifetime:", false, ""},
		{"$Reload Zero Drain:", false, ""},
		{"$Multi BBox Size Factor:", false, ""},
	};
	return k;
}

// One weapon type. `values` replaces a required key's value text; `lines`
// gives whole lines written at a key's place (for an optional key, or after a
// required key's own line, such as "+Turn Time:" after "$Homing: true"). A
// required key listed in `omit` is left out.
struct Weapon : keyed_tbl::Record<Weapon> {
	using Record::Record;
	// A weapon players carry: the player flag and the four keys it requires.
	Weapon &player(int cycle, int pref, const std::string &more_flags = "")
	{
		set("$Flags:", "(\"player_wep\"" + (more_flags.empty() ? "" : " " + more_flags) + ")");
		add("$Cycle Position:", "$Cycle Position: " + std::to_string(cycle));
		add("$Pref Position:", "$Pref Position: " + std::to_string(pref));
		add("$Fine Aim Region Size:", "$Fine Aim Region Size: 0.5");
		add("$Fine Aim Region Size SS:", "$Fine Aim Region Size SS: 0.6");
		return *this;
	}
	// The foley group an "+Action:" line given earlier sounds (its last
	// field, written empty).
	Weapon &action_sound(const std::string &action, const std::string &group)
	{
		for (std::string &line : lines["+Action:"])
			if (line.rfind("+Action: \"" + action + "\" ", 0) == 0 && line.size() >= 2 &&
			    line.compare(line.size() - 2, 2, "\"\"") == 0)
				line = line.substr(0, line.size() - 2) + "\"" + group + "\"";
		return *this;
	}
};

inline std::string write_weapon(const Weapon &w)
{
	return keyed_tbl::write_record(keys(), w);
}

inline std::string write(const std::vector<Weapon> &primary, const std::vector<Weapon> &secondary = {})
{
	std::string out = "#Primary Weapons\r\n\r\n";
	for (const Weapon &w : primary)
		out += write_weapon(w) + "\r\n";
	out += "#End\r\n\r\n#Secondary Weapons\r\n\r\n";
	for (const Weapon &w : secondary)
		out += write_weapon(w) + "\r\n";
	return out + "#End\r\n";
}

} // namespace weapons_tbl

namespace ammo_tbl {

struct Ammo {
	std::string name;
	std::string hud_icon;
};

inline std::string write(const std::vector<Ammo> &types)
{
	std::string out = "#Ammo\r\n\r\n";
	for (const Ammo &a : types)
		out += "$Name: \"" + a.name + "\"\r\n$HUD Icon Filename: \"" + a.hud_icon + "\"\r\n\r\n";
	return out + "#End\r\n";
}

} // namespace ammo_tbl
