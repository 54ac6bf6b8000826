// What a dedicated server reads from outside: its settings file
// ("dedicated_server.txt", through the table parser; a malformed one ends in
// the parser's or the reader's fatal end, a pass), its ban list file
// ("banlist.txt") and the remote-console packets (rcon_request and rcon) from
// a player.
//
// The input is the settings text, a 0xFF byte, the ban list text, a 0xFF
// byte, then the two packets' payloads separated by a 0xFF byte.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/dedicated.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_admin.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/dedicated_settings_writer.h"

namespace {

Player *operator_player = nullptr;
Player *other_player = nullptr;

std::vector<FuzzSeed> seeds()
{
	using dedicated_settings::Block;
	const std::string sep(1, '\xff');
	Block clamped;
	clamped.max_players = "40";
	clamped.max_time = "2";
	clamped.delvex_limit = "-5";
	clamped.rcon_password = "seventeen-chars!!";
	clamped.maps = {"dm_gone.bcl", "dm_hall.bcl"};
	Block flags;
	flags.name = "flags";
	flags.game_type = "CTF";
	flags.server_name = "$ME's keep";
	flags.rcon_password = "open";
	flags.maps = {"ctf_keep.bcl"};
	Block wrong;
	wrong.maps = {"ctf_keep.bcl"};
	const std::string bans = "10.1.*\r\n192.168.0.*\n" + std::string(24, '1') + "\n*.1.2.3\n1.2.3.4\n";
	return {
		{"demo", dedicated_settings::demo() + sep + bans + sep + std::string("open", 5) + sep + "kick Other"},
		{"clamped", dedicated_settings::write({clamped, flags}) + sep + "10.*" + sep + std::string(17, 'x') + sep +
				    "ban_ip 10.*"},
		{"wrong-prefix", dedicated_settings::write({wrong}) + sep + sep + sep + "level dm_hall"},
	};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	for (const char *level : {"dm_hall.bcl", "ctf_keep.bcl"})
		fuzz_write_file(dir + "/" + level, "level");
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".bcl .txt", 0);
	operator_player = player_create(false);
	operator_player->name = "Op";
	operator_player->net->addr = NetAddress{0x0A000001u, 7755};
	other_player = player_create(false);
	other_player->name = "Other";
	other_player->net->addr = NetAddress{0x0A000002u, 7755};
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzReader in(data, size);
	const std::string settings = in.part('\xff');
	const std::string bans = in.part('\xff');
	const std::string request = in.part('\xff');
	const std::string line = in.rest();

	multi_state = MultiState{};
	try {
		TableParser tp;
		parse_open_text(tp, settings.c_str());
		dedicated_server_read_settings_from(tp, nullptr, 1);
		const Netgame &g = multi_state;
		FUZZ_CHECK(!g.rotation.empty());
		FUZZ_CHECK(g.max_players >= 2 && g.max_players <= 32);
		FUZZ_CHECK(g.time_limit >= 300.0f && g.time_limit <= 3600.0f);
		FUZZ_CHECK(g.delvex_limit >= 0 && g.delvex_limit <= 128);
		FUZZ_CHECK(strlen(g.rcon_password) <= 16);
		for (const String &r : g.rotation)
			FUZZ_CHECK(multi_level_matches_game_type(r.c_str(), g.game_type));
	} catch (const FuzzExit &) {
	}

	fuzz_write_file(fuzz_scratch_dir() + "/banlist.txt", bans);
	banlist_load();
	for (int i = 0; i < banlist_count(); i++)
		FUZZ_CHECK(strlen(banlist_get(i)) <= 23 && banlist_is_valid(banlist_get(i)));
	multi_set_ban_check(nullptr);

	// The packets reach a dedicated server with a remote-console password.
	multi_state = MultiState{};
	multi_state.active = multi_state.server = multi_state.dedicated = true;
	snprintf(multi_state.rcon_password, sizeof multi_state.rcon_password, "open");
	multi_state.rotation = {String("dm_hall.bcl")};
	multi_rcon_reset_failures();
	NetReader r1((const uint8_t *)request.data(), (int)request.size());
	multi_handle_rcon_request(r1, operator_player->net->addr, operator_player);
	operator_player->net->flags |= NETPLAYER_FLAG_RCON;
	NetReader r2((const uint8_t *)line.data(), (int)line.size());
	try {
		multi_handle_rcon(r2, operator_player->net->addr, operator_player);
	} catch (const FuzzExit &) {
	}
	// A kick may have taken a player: put it back for the next input.
	if (!player_in_list(other_player)) {
		other_player = player_create(false);
		other_player->name = "Other";
		other_player->net->addr = NetAddress{0x0A000002u, 7755};
	}
	if (!player_in_list(operator_player)) {
		operator_player = player_create(false);
		operator_player->name = "Op";
		operator_player->net->addr = NetAddress{0x0A000001u, 7755};
	}
	banlist_clear();
	return 0;
}
