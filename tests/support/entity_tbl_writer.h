#pragma once
// Writes "entity.tbl" text for tests, fuzz seeds and the demo data: one class
// is its keys in the table's fixed order, the required ones always written
// (with small defaults a test may override) and the optional ones only where a
// test gives their lines.
#include <map>
#include <string>
#include <vector>

#include "tests/support/keyed_tbl_writer.h"

namespace entity_tbl {

using Key = keyed_tbl::Key;

inline const std::vector<Key> &keys()
{
	static const std::vector<Key> k = {
		{"$Name:", true, "\"thing\""},
		{"$K3D Filename:", true, "\"\""},
		{"$Debris Filename:", false, ""},
		{"$LOD Distances:", false, ""},
		{"$Corpse K3D Filename:", false, ""},
		{"$Corpse Emitter:", false, ""},
		{"$Movemode:", true, "\"run\""},
		{"$Mass:", true, "80"},
		{"$Material:", true, "\"Flesh\""},
		{"$Flags:", true, "(\"walk\")"},
		{"$Flags2:", false, ""},
		{"$Collision Radius:", true, "0.5"},
		{"$Collision Damage Given:", true, "0"},
		{"$Movement Radius:", false, ""},
		{"$FOV:", true, "90"},
		{"$Envirosuit:", true, "0"},
		{"$Life:", true, "100"},
		{"$Damage Type Factor:", false, ""},
		{"$Min Relative Eye PHB:", false, ""},
		{"$Max Vel:", true, "5"},
		{"$Acceleration:", true, "20"},
		{"$Max Rot Vel:", true, "3"},
		{"$Rot Acceleration:", true, "10"},
		{"$Allowed Weapons:", true, "()"},
		{"$Default Primary:", true, "\"\""},
		{"$Default Secondary:", true, "\"\""},
		{"$Force Launch Sound:", false, ""},
		{"$Default Melee:", false, ""},
		{"$Primary Muzzle Glare Name:", false, ""},
		{"$Primary Warmup FX:", false, ""},
		{"$Thruster KFX", false, ""},
		{"$Corona (Glare)", false, ""},
		{"$Helmet K3D Filename:", false, ""},
		{"$Unholster Delay:", false, ""},
		{"$Attack Style:", true, "\"none\""},
		{"$Blind Pursuit Time:", true, "5"},
		{"$Persona:", false, ""},
		{"$FlySnd:", true, "\"\""},
		{"$Min FlySnd Volume:", true, "0"},
		{"$Move Sound:", false, ""},
		{"$Footstep Sound:", false, ""},
		{"$Climb Footstep Sounds:", false, ""},
		{"$Crawl Footstep Sound:", false, ""},
		{"$LandSnd:", false, ""},
		{"$Impact Death Sound:", false, ""},
		{"$Explode Anim:", false, ""},
		{"$emitter:", false, ""},
		{"+State:", false, ""},
		{"+Action:", false, ""},
		{"+Weapon Specific:", false, ""},
		{"$Use:", false, ""},
		{"$Collision Sphere:", false, ""},
		{"$Num Skins:", true, "0"},
		{"$Cockpit KFX:", false, ""},
		{"$Body Temperature(F):", false, ""},
	};
	return k;
}

// One class. `values` replaces a required key's value text; `lines` gives the
// whole lines written at a key's place (for an optional key, or after a
// required key's own line, such as "$Skin:" lines after "$Num Skins:" or
// "+slow factor:" after "$Max Vel:"). A required key listed in `omit` is left out.
struct Class : keyed_tbl::Record<Class> {
	using Record::Record;
};

inline std::string write_class(const Class &c)
{
	return keyed_tbl::write_record(keys(), c);
}

inline std::string write(const std::vector<Class> &classes)
{
	std::string out = "#Entity Classes\r\n\r\n";
	for (const Class &c : classes)
		out += write_class(c) + "\r\n";
	return out + "#End\r\n";
}

} // namespace entity_tbl
