#pragma once
// Writes "dedicated_server.txt": the header line, one block per server
// configuration with every key in the order the reader takes them, "#End".
// A block starts from the values a small server would use; a test changes
// what it needs (a value beyond its range, a missing level, a level of the
// wrong game type) or drops a key with `omit`.
#include <string>
#include <vector>

#include "tools/demo_level.h"

namespace dedicated_settings {

struct Block {
	std::string name = "demo";
	std::string server_name = "Bramble server";
	std::string game_type = "DM";
	std::string max_players = "8";
	std::string password;
	std::string rcon_password;
	std::string max_time = "30";
	std::string max_kills = "30";
	std::string max_captures = "5";
	std::string delvex_limit = "64";
	std::string team_damage = "false";
	std::string fall_damage = "true";
	std::string weapons_stay = "false";
	std::string force_respawn = "false";
	std::string balance_teams = "false";
	std::vector<std::string> maps = {"dm_bramble.bcl"};
	std::string omit; // a key left out ("$Max Kills:"), to see the reader refuse the block
};

inline std::string write(const std::vector<Block> &blocks)
{
	std::string t = "#Dedicated Server Options\n\n";
	for (const Block &b : blocks) {
		auto line = [&](const char *key, const std::string &value, bool quoted) {
			if (b.omit == key)
				return;
			t += key;
			t += quoted ? " \"" + value + "\"\n" : " " + value + "\n";
		};
		line("$Name:", b.name, true);
		line("$Server Name:", b.server_name, true);
		line("$Game Type:", b.game_type, true);
		line("$Max Players:", b.max_players, false);
		line("$Password:", b.password, true);
		line("$Rcon Password:", b.rcon_password, true);
		line("$Max Time:", b.max_time, false);
		line("$Max Kills:", b.max_kills, false);
		line("$Max Captures:", b.max_captures, false);
		line("$Delvex Limit:", b.delvex_limit, false);
		line("$Team Damage:", b.team_damage, false);
		line("$Fall Damage:", b.fall_damage, false);
		line("$Weapons Stay:", b.weapons_stay, false);
		line("$Force Respawn:", b.force_respawn, false);
		line("$Balance Teams:", b.balance_teams, false);
		for (const std::string &m : b.maps)
			line("$Map:", m, true);
		t += "\n";
	}
	t += "#End\n";
	return t;
}

// The demo's own file: a deathmatch server and a capture-the-flag one on the
// demo's halls, both without passwords (so the remote console stays closed
// until the operator sets one).
inline std::string demo()
{
	Block dm;
	dm.server_name = "Bramblecort on $ME";
	Block ctf;
	ctf.name = "ctf";
	ctf.server_name = "Bramblecort flags on $ME";
	ctf.game_type = "CTF";
	ctf.maps = {"ctf_bramble.bcl"};
	std::string text = "// The dedicated server's settings: -dedicated <block name> picks a block,\n"
			   "// -dedicated alone the first. Keep every key, in this order.\n"
			   "// $Rcon Password: (at most 16 characters) opens the remote console;\n"
			   "// keep this file readable by its owner only.\n";
	std::vector<Block> blocks = {dm, ctf};
	for (const demo_level::BotLevelPlan &b : demo_level::bot_levels) {
		Block bots;
		bots.name = b.block;
		bots.server_name = std::string("Bramblecort ") + b.block + " on $ME";
		bots.maps = {b.file};
		blocks.push_back(bots);
	}
	return text + write(blocks);
}

} // namespace dedicated_settings
