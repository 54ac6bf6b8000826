// Weapon types: reading a full 64-type "weapons.tbl" text (32 player weapons
// in the primary section, 32 others in the secondary one, each with most of
// its optional keys), the derived values included.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gamesrc/weapon/weapon.h"
#include "ksdk/parse/parse.h"
#include "tests/support/weapons_tbl_writer.h"

namespace {

weapons_tbl::Weapon full_type(const std::string &name)
{
	weapons_tbl::Weapon w(name);
	w.add("$Display Name:", "$Display Name: XSTR(-1, \"" + name + "\")")
		.add("$Flags2:", "$Flags2: (\"cycle_alpha\")")
		.add("$Weapon Type:", "$Weapon Type: \"heavy\"")
		.add("$Weapon Icon:", "$Weapon Icon: \"icon\"")
		.add("$1st Person Mesh:", "$1st Person Mesh: \"fp.kcm\"")
		.add("$1st person FOV:", "$1st person FOV: 75")
		.add("$1st Person offset:", "$1st Person offset: <0.1, -0.2, 0.3>")
		.add("$1st Person offset SS:", "$1st Person offset SS: <0.1, -0.2, 0.3>")
		.add("+State:", "+State: \"idle\" \"idle.kaf\"")
		.add("+State:", "+State: \"run\" \"run.kaf\"")
		.add("+Action:", "+Action: \"fire\" \"fire.kaf\" \"shot\"")
		.add("+Action:", "+Action: \"reload\" \"reload.kaf\" \"\"")
		.add("$Clip Size:", "$Clip Size: 12 24")
		.add("$Velocity Multi:", "$Velocity Multi: 150")
		.add("$Spread Degrees:", "$Spread Degrees: 1.5")
		.add("$AI Spread Degrees:", "$AI Spread Degrees: 3 4")
		.add("$Alt Damage:", "$Alt Damage: 25")
		.add("$AI Damage Scale:", "$AI Damage Scale: 0.5 0.75")
		.set("$Homing:", "true")
		.add("$Homing:", "+Turn Time: 0.5")
		.add("$Homing:", "+View Cone: 60")
		.add("$Homing:", "+Scanning Range: 80")
		.add("$Impact Sound:", "$Impact Sound: \"Metal\" \"hit\"")
		.add("$Impact Sound:", "$Impact Sound: \"Rock underwater\" \"hit\"")
		.set("$Impact Kclips:", "(\"spark\" \"smoke\" \"dust\")")
		.set("$Impact Kclips Radius:", "(0.5 1 1.5)")
		.add("+Crater Radius:", "+Crater Radius: 1")
		.set("$Glow:", "true")
		.add("$Glow:", "+Inner Radius: 1")
		.add("$Glow:", "+Outer Radius: 4")
		.add("$Glow:", "+Color: {255, 128, 0}")
		.add("$Tracers:", "$Tracers: true")
		.add("$Tracers:", "+Tracer Frequency: 3")
		.add("$Piercing:", "$Piercing: true")
		.add("$Piercing:", "+Piercing Power: 1.5")
		.add("$Piercing:", "+Ricochet Angle: 60");
	return w;
}

std::string big_table()
{
	std::vector<weapons_tbl::Weapon> primary, secondary;
	for (int i = 0; i < 32; i++)
		primary.push_back(full_type("player weapon " + std::to_string(i)).player(i, 31 - i));
	for (int i = 0; i < 32; i++)
		secondary.push_back(full_type("weapon " + std::to_string(i)));
	return weapons_tbl::write(primary, secondary);
}

void BM_ReadWeaponsTable64Types(benchmark::State &state)
{
	const std::string text = big_table();
	for (auto _ : state) {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		num_weapon_types = 0;
		weapon_read_table(tp);
		weapon_compute_range();
		weapon_derive_flags2();
		weapon_find_named_types();
		benchmark::DoNotOptimize(num_weapon_types);
	}
	if (num_weapon_types != WEAPON_TYPES_MAX)
		state.SkipWithError("the table did not read whole");
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
	weapon_shutdown();
}
BENCHMARK(BM_ReadWeaponsTable64Types)->Unit(benchmark::kMillisecond);

} // namespace
