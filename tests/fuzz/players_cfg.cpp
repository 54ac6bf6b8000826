// The player's settings file: its reader, and the promise that a record it
// took gives the same settings again once written back.
//
// The input is the whole file.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/ui/ui.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	std::string good(PLAYERS_CFG_FILE_SIZE, '\0');
	good[0] = char(PLAYERS_CFG_VERSION);
	std::memcpy(good.data() + 1, "Ada", 3);
	std::memcpy(good.data() + PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_NAME_AGAIN, "Ada", 3);
	good[PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_MESH_DETAIL] = 2;
	good[PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_OPTIONS + 1] = char(0x80);
	std::string unterminated = good;
	std::memset(unterminated.data() + PLAYERS_CFG_HEADER_SIZE, 'x', 100);
	std::string old = good;
	old[0] = 26;
	return {{"good", good},
		{"unterminated names", unterminated},
		{"old version", old},
		{"short", good.substr(0, 40)}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	try {
		PlayersCfgRecord record;
		bool bad_version = false;
		const bool ok = players_cfg_parse(data, size, &record, &bad_version);
		FUZZ_CHECK(!(ok && bad_version));
		FUZZ_CHECK(!ok || size >= size_t(PLAYERS_CFG_FILE_SIZE));
		if (!ok)
			return 0;
		Player first;
		players_cfg_apply_record(&first, record);
		players_cfg_apply_video(record);
		FUZZ_CHECK(first.name.length() < 48);
		const uint8_t shadows = shadows_enabled;
		const int detail = mesh_detail_option;

		PlayersCfgRecord written = record;
		players_cfg_fill_record(&first, &written);
		Player second;
		players_cfg_apply_record(&second, written);
		players_cfg_apply_video(written);
		FUZZ_CHECK(std::strcmp(first.name.c_str(), second.name.c_str()) == 0);
		FUZZ_CHECK(std::memcmp(first.weapon_pref, second.weapon_pref, sizeof first.weapon_pref) == 0);
		FUZZ_CHECK(shadows_enabled == shadows && mesh_detail_option == detail);
	} catch (const FuzzExit &) {
	}
	return 0;
}
