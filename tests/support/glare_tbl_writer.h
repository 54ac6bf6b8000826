#pragma once
// Writers of the "#Glares" section of "effects.tbl" and of "personas.tbl",
// in the keys' reading order.
#include <string>
#include <vector>

namespace glare_tbl {

struct Glare {
	std::string name = "lamp";
	int colour[3] = {255, 255, 255};
	// Empty: no corona (and none of its keys).
	std::string corona = "corona.tga";
	float cone_angle = 60, intensity = 1, radius_distance = 0.2f, radius_scale = 1, diminish = 0;
	std::string volumetric;
	float volumetric_height = 0.5f, volumetric_length = 2;
	std::string reflection;
};

inline std::string num(float v)
{
	std::string s = std::to_string(v);
	return s;
}

inline std::string write(const std::vector<Glare> &glares)
{
	std::string o = "// Glares\r\n#Glares\r\n";
	for (const Glare &g : glares) {
		o += "$Name: \"" + g.name + "\"\r\n$Light Color: {" + std::to_string(g.colour[0]) + ", " +
		     std::to_string(g.colour[1]) + ", " + std::to_string(g.colour[2]) + ", 255}\r\n";
		if (!g.corona.empty())
			o += "$Corona Bitmap: \"" + g.corona + "\"\r\n$Cone Angle: " + num(g.cone_angle) +
			     "\r\n$Intensity: " + num(g.intensity) + "\r\n$Radius Distance Factor: " +
			     num(g.radius_distance) + "\r\n$Radius Scale Factor: " + num(g.radius_scale) +
			     "\r\n$Diminish Distance: " + num(g.diminish) + "\r\n";
		if (!g.volumetric.empty())
			o += "$Volumetric Bitmap: \"" + g.volumetric + "\"\r\n$Volumetric Height: " +
			     num(g.volumetric_height) + "\r\n$Volumetric Length: " + num(g.volumetric_length) + "\r\n";
		if (!g.reflection.empty())
			o += "$Reflection Bitmap: \"" + g.reflection + "\"\r\n";
	}
	return o + "#End\r\n";
}

// One persona: a foley group name per line (empty: the optional lines are
// left out, a required one is written empty).
struct Persona {
	std::string name = "guard";
	std::string lines[12] = {"alert", "under alert", "cower", "flee", "use", "", "", "timeout", "hum", "fight",
				 "fight many", "panic"};
};

inline std::string write_personas(const std::vector<Persona> &personas)
{
	static const char *const keys[12] = {"$Alert:",	 "$Under Alert:", "$Cower:",	"$Flee:",
					     "$Use Key:", "$Healing Gone:", "$Heal Ignore:", "$Timeout:",
					     "$Humming:", "$Fight Single:", "$Fight Mult:", "$Panic:"};
	std::string o = "// Voices\r\n#Personas\r\n";
	for (const Persona &p : personas) {
		o += "$Name: \"" + p.name + "\"\r\n";
		for (int i = 0; i < 12; i++) {
			if ((i == 5 || i == 6) && p.lines[i].empty())
				continue;
			o += std::string(keys[i]) + " \"" + p.lines[i] + "\"\r\n";
		}
	}
	return o + "#End\r\n";
}

} // namespace glare_tbl
