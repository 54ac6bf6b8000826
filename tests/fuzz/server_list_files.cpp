// Both address files of the server list: read, kept sorted and bounded,
// written back and read again to the same list.
//
// The input is "svrlist.adr" and "favlist.adr", split at the first "|#|".
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/server_list.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

std::string records(int n, int type, bool favourite)
{
	std::string out;
	for (int i = 0; i < n; i++) {
		ServerAddressRecord r;
		r.ip = 0x0A000000u + (uint32_t)(favourite ? 100 + i : i);
		r.port = 7755;
		snprintf(r.name, sizeof r.name, "server %d", i);
		snprintf(r.level, sizeof r.level, "dm_bramble.bcl");
		r.game_type = type;
		uint8_t raw[SERVER_RECORD_SIZE];
		server_record_write(r, raw);
		out.append((const char *)raw, sizeof raw);
	}
	return out;
}

// "shared" puts the same two addresses in both files, as favourite is false for each half.
// "bad-size" adds two stray bytes after a whole record, so that length is no multiple of the
// record size.
std::vector<FuzzSeed> seeds()
{
	return {
		{"both", records(3, 0, false) + "|#|" + records(2, 1, true)},
		{"shared", records(2, 2, false) + "|#|" + records(2, 2, false)},
		{"bad-size", records(1, 0, false) + "xy|#|" + std::string(250, 'f')},
	};
}

void check_list()
{
	const ServerListState &s = server_list;
	FUZZ_CHECK(s.count >= 0 && s.count <= s.capacity);
	FUZZ_CHECK(s.favourite_count >= 0 && s.favourite_count <= SERVER_LIST_MAX_FAVOURITES);
	for (int i = 0; i < s.count; i++) {
		const ServerListEntry &e = s.entries[i];
		FUZZ_CHECK(memchr(e.name, 0, sizeof e.name) && memchr(e.level, 0, sizeof e.level) &&
			   memchr(e.mod, 0, sizeof e.mod));
		FUZZ_CHECK(e.game_type >= 0 && e.game_type <= 2 && e.address.port != 0);
		// Strictly ascending by ip, then port: an equal pair fails too, so this also proves that
		// no address is listed twice.
		if (i > 0) {
			const NetAddress &p = s.entries[i - 1].address;
			FUZZ_CHECK(p.ip < e.address.ip || (p.ip == e.address.ip && p.port < e.address.port));
		}
	}
	for (int k = 0; k < s.view_count; k++)
		FUZZ_CHECK(s.view[k] >= 0 && s.view[k] < s.count);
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
		const std::string input((const char *)data, size);
		const size_t cut = input.find("|#|");
		const std::string svr = input.substr(0, cut);
		// Without a separator the whole input is the server file. The npos test is needed because
		// npos + 3 wraps to 2, which would give the favourites everything from the third byte on.
		const std::string fav = cut == std::string::npos ? std::string() : input.substr(cut + 3);
		const std::string dir = fuzz_scratch_dir();
		server_list_set_paths(dir + "/svrlist.adr", dir + "/favlist.adr");
		fuzz_write_file(dir + "/svrlist.adr", svr);
		fuzz_write_file(dir + "/favlist.adr", fav);
		server_list_open(false);
		check_list();
		// Copied before the close, because the second open fills the same global list.
		const int count = server_list.count, favourites = server_list.favourite_count;
		server_list_close();
		server_list_open(false);
		check_list();
		FUZZ_CHECK(server_list.count == count && server_list.favourite_count == favourites);
		server_list_close();
	} catch (const FuzzExit &) {
	}
	return 0;
}
