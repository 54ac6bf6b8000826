// Pack files from other players (user maps, mods): the header and directory
// reader, then every lookup and read of what it accepted.
//
// The input is the pack's bytes. It is mounted twice over one file: as a mod
// pack and then as a user-map pack (its tables and scripts hidden), above a
// game pack of our own, so lookups cross both kinds and the user map's files
// win names the mod also has.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

std::string pack_of(const std::vector<PackSource> &files, uint32_t version = 1)
{
	std::string out, error;
	if (!packfile_build(files, out, &error, version)) {
		fprintf(stderr, "seed pack: %s\n", error.c_str());
		abort();
	}
	return out;
}

std::vector<FuzzSeed> seeds()
{
	std::vector<PackSource> many;
	for (int i = 0; i < 33; i++) {
		char name[16];
		snprintf(name, sizeof name, "f%02d.%s", i, i % 3 == 0 ? "tbl" : i % 3 == 1 ? "bcl" : "dat");
		// Empty files take no data block, which keeps the seed small.
		many.push_back({name, i % 8 == 0 ? std::string(i + 1, (char)('a' + i)) : std::string()});
	}
	return {
		{"one", pack_of({{"level1.bcl", "level"}})},
		{"tables", pack_of({{"game.tbl", "#General\n$Gravity: 9.8\n#End\n"}, {"GAMESTART.txt", "say hi\n"}, {"a.bcl", ""}})},
		{"two-blocks", pack_of({{"big.dat", std::string(2049, 'b')}, {"after.dat", "after"}}, 7)},
		{"shared-names", pack_of({{"game.tbl", "mine"}, {"strings.tbl", ""}, {"level1.bcl", "x"}})},
		{"33-entries", pack_of(many)},
	};
}

// Our own game pack under the fuzzed ones: the names the fuzzed packs override.
std::string game_pack_bytes()
{
	return pack_of({{"game.tbl", "game"}, {"strings.tbl", "strings"}, {"level1.bcl", "l1"}, {"gamestart.txt", ""}});
}

bool iequal(const char *a, const char *b)
{
	for (; *a && *b; a++, b++) {
		char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
		char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
		if (x != y)
			return false;
	}
	return *a == *b;
}

// A name a loader could ask for: no folder in it, nothing the file layer refuses.
bool plain_name(const char *name)
{
	return !strpbrk(name, "\\/") && file_name_is_safe(name);
}

// What the reader accepted must lie inside the file, in directory order.
void check_layout(const PackFile *p, const std::string &bytes)
{
	FUZZ_CHECK(p->file_count > 0);
	int64_t dir_blocks = (p->file_count + PACK_ENTRIES_PER_BLOCK - 1) / PACK_ENTRIES_PER_BLOCK;
	int64_t next = 1 + dir_blocks;
	for (int k = 0; k < p->file_count; k++) {
		const PackEntry &e = p->entries[k];
		FUZZ_CHECK(e.pack == p && e.name && e.size >= 0 && !e.stream);
		FUZZ_CHECK(e.first_block == next);
		FUZZ_CHECK((int64_t)e.first_block * PACK_BLOCK_SIZE + e.size <= (int64_t)bytes.size());
		next += ((int64_t)e.size + PACK_BLOCK_SIZE - 1) / PACK_BLOCK_SIZE;
	}
}

std::string slice(const std::string &bytes, const PackEntry &e, int64_t from, int64_t count)
{
	int64_t start = (int64_t)e.first_block * PACK_BLOCK_SIZE + from;
	return bytes.substr((size_t)start, (size_t)count);
}

// Reads the entry through the file layer, as every loader does.
void read_by_name(const PackEntry &e, const std::string &bytes, unsigned flags)
{
	FileHandle h;
	int r = file_open(&h, e.name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL, flags);
	FUZZ_CHECK(r == FILE_OK);
	FUZZ_CHECK(h.pack_entry == &e);
	FUZZ_CHECK(file_size(&h, nullptr, 0) == e.size);
	std::string all(e.size, '\0');
	int got = e.size ? file_read(&h, all.data(), e.size) : 0;
	FUZZ_CHECK(got == e.size);
	FUZZ_CHECK(all == slice(bytes, e, 0, e.size));
	FUZZ_CHECK(file_eof(&h));
	// A seek back reads the same bytes again; past the end nothing more comes
	// (and the short read stays recorded until the file is closed).
	char more[8];
	if (e.size > 0) {
		int at = e.size / 2;
		FUZZ_CHECK(file_seek(&h, at, 0) == FILE_OK);
		int n = e.size - at < 5 ? e.size - at : 5;
		FUZZ_CHECK(file_read(&h, more, n) == n);
		FUZZ_CHECK(memcmp(more, all.data() + at, (size_t)n) == 0);
	}
	FUZZ_CHECK(file_seek(&h, -1, 0) != FILE_OK);
	FUZZ_CHECK(file_seek(&h, 0, 2) == FILE_OK);
	FUZZ_CHECK(file_read(&h, more, sizeof more) == 0);
	FUZZ_CHECK(file_close(&h) == FILE_ERR_SHORT_READ);
}

// The raw entry stream: seeks from each origin stay inside the pack's file.
void read_raw(PackEntry &e, const std::string &bytes)
{
	if (!packfile_entry_open(&e))
		return;
	FUZZ_CHECK(packfile_entry_open(&e) == 0); // one reader at a time
	char b[16];
	if (packfile_entry_seek(&e, -(long)(e.size < 16 ? e.size : 16), SEEK_END)) {
		size_t got = packfile_entry_read(b, 1, sizeof b, &e);
		size_t want = e.size < 16 ? (size_t)e.size : 16;
		FUZZ_CHECK(got >= want && memcmp(b, slice(bytes, e, e.size - want, want).data(), want) == 0);
	}
	FUZZ_CHECK(packfile_entry_seek(&e, -1, SEEK_SET) == 0);
	FUZZ_CHECK(packfile_entry_seek(&e, 0, SEEK_SET) == 1);
	packfile_entry_seek(&e, -(long)e.first_block * PACK_BLOCK_SIZE - 1, SEEK_CUR);
	packfile_entry_close(&e);
	FUZZ_CHECK(!e.stream);
}

void check_pack(PackFile *p, const std::string &bytes)
{
	check_layout(p, bytes);
	for (int k = 0; k < p->file_count; k++) {
		PackEntry &e = p->entries[k];
		bool hidden = p->user_map && strcmp(e.name, "DEADBEEF") == 0;
		if (plain_name(e.name) && !hidden) {
			PackEntry *found = packfile_find_entry(e.name);
			FUZZ_CHECK(found && iequal(found->name, e.name));
			// The mod pack holds the same names, so a lookup that passes over
			// user maps always lands in it (or in the game pack).
			PackEntry *safe = packfile_find_entry(e.name, true);
			FUZZ_CHECK(safe && !safe->pack->user_map && iequal(safe->name, e.name));
			if (found == &e)
				read_by_name(e, bytes, 0);
			if (safe == &e)
				read_by_name(e, bytes, FILE_NO_USER_PACKS);
		}
		read_raw(e, bytes);
	}
	char *block = nullptr;
	int count = -1;
	FUZZ_CHECK(packfile_list_entries("bcl,tbl,TXT,", &block, &count, p->name) == 1);
	FUZZ_CHECK(block && count >= 0 && count <= p->file_count);
	const char *n = block;
	for (int i = 0; i < count; n += strlen(n) + 1, i++)
		FUZZ_CHECK(*n);
	FUZZ_CHECK(*n == 0);
	free(block);
	std::string whole(bytes.size(), '\0');
	if (packfile_read_whole(whole.data(), whole.size(), p->name))
		FUZZ_CHECK(whole.compare(0, p->total_size, bytes, 0, p->total_size) == 0);
}

std::string mod_path, user_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	if (!fuzz_write_file(dir + "/tables.kpp", game_pack_bytes()))
		abort();
	mod_path = dir + "/mod.kpp";
	user_path = dir + "/user_maps/u.kpp";
	std::filesystem::create_directories(dir + "/user_maps");
	file_system_init(dir.c_str(), false);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string bytes((const char *)data, size);
	if (!fuzz_write_file(mod_path, bytes) || !fuzz_write_file(user_path, bytes))
		abort();
	try {
		packfile_init();
		FUZZ_CHECK(packfile_count() == 1); // the game pack
		int mod = packfile_add("mod.kpp", nullptr);
		packfile_set_hide_tables(true);
		int user = packfile_add("u.kpp", "user_maps\\");
		packfile_set_hide_tables(false);
		FUZZ_CHECK(mod == user);
		if (mod) {
			FUZZ_CHECK(packfile_count() == 3);
			check_pack(packfile_find("mod.kpp"), bytes);
			check_pack(packfile_find("U.KPP"), bytes);
		}
		// The game's own files are still found when a pack was refused.
		FUZZ_CHECK(packfile_find_entry("strings.tbl", true) != nullptr);
	} catch (const FuzzExit &) {
	}
	return 0;
}
