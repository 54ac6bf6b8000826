#pragma once
// Pack files (.kpp): whole files stored uncompressed, block-aligned, behind a
// flat directory. Every mounted pack's directory goes into one entry table and
// one name hash, so a bare name is found without touching the disc.
//
// Format (little-endian, in blocks of 2048 bytes):
//   block 0:    u32 magic 0x51890ACE, u32 version (not 0), u32 file count (not 0),
//               u32 total size of the pack; the rest of the block is padding.
//   blocks 1-D: the directory, D = ceil(count / 32): 32 entries of 64 bytes per
//               block, each a zero-terminated name in 60 bytes and a u32 size.
//   then:       each file's bytes in directory order, each starting on a block.
//
// Packs that came with user maps are other players' data: every count, size and
// offset of a pack is checked against the file before anything is kept, and a
// pack that does not hold together is skipped with a console line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint32_t PACK_MAGIC = 0x51890ACE;
constexpr int PACK_BLOCK_SIZE = 2048;
constexpr int PACK_HEADER_SIZE = 16;
constexpr int PACK_DIR_ENTRY_SIZE = 64;
constexpr int PACK_NAME_SIZE = 60;
constexpr int PACK_ENTRIES_PER_BLOCK = PACK_BLOCK_SIZE / PACK_DIR_ENTRY_SIZE;
constexpr int MAX_PACKFILES = 256;
constexpr int MAX_PACKFILE_ENTRIES = 13500;
constexpr int PACK_HASH_SIZE = 20713;
constexpr int PACK_NAME_POOL_SIZE = 0x40000;
constexpr int PACK_LIST_BLOCK_SIZE = 131072;
// Longest pack file name accepted (as given to packfile_add).
constexpr int PACK_MAX_NAME = 31;

struct PackEntry;

struct PackFile {
	char name[PACK_MAX_NAME + 1];
	std::string path; // the real path on disc
	int file_count;
	PackEntry *entries; // its run in the entry table
	uint32_t total_size;
	// Added while tables were hidden: the pack came with a user map.
	bool user_map;
};

struct PackEntry {
	int hash;
	// The name, or "DEADBEEF" for an entry hidden from lookups.
	const char *name;
	int first_block;
	int size;
	PackFile *pack;
	FILE *stream; // open while a handle reads the entry
};

// Empties the tables and mounts the default packs from the game folder:
// "audio.kpp" ... "tables.kpp" (17, later ones win). Missing packs are skipped.
void packfile_init();
// Closes entry streams and forgets every pack.
void packfile_shutdown();
// Mounts root + folder + name (folder null or ending with '\\'). 1 when the
// pack is listed, also when one of that name was listed before; 0 when it is
// missing, refused or malformed (a malformed one is reported on the console).
int packfile_add(const char *name, const char *folder);
// While on, packs added are treated as user-map packs: their tables (".tbl") and
// console scripts (".txt") cannot be found by name.
void packfile_set_hide_tables(bool on);
bool packfile_hide_tables();

int packfile_hash(const char *name);
PackFile *packfile_find(const char *pack_name);
int packfile_count();
// The entry of that name (only the part after the last separator counts);
// with skip_user_maps, an entry of a user-map pack is passed over for the one
// the game's own and mod packs provide.
PackEntry *packfile_find_entry(const char *name, bool skip_user_maps = false);

int packfile_entry_open(PackEntry *entry);
void packfile_entry_close(PackEntry *entry);
// origin as for fseek, relative to the entry's bytes; a target before the
// entry's start is refused (0).
int packfile_entry_seek(PackEntry *entry, long offset, int origin);
size_t packfile_entry_read(void *buffer, size_t item_size, size_t item_count, PackEntry *entry);
// The first total-size bytes of the named pack into buffer.
int packfile_read_whole(void *buffer, size_t capacity, const char *pack_name);
// Names of the entries (of one pack, or all when pack_name is null) whose
// extension is one of a comma-separated list ("bcl"), in one block of
// PACK_LIST_BLOCK_SIZE bytes that the caller releases with free(): names back to
// back, each with its zero, then one more zero. Returns 1.
int packfile_list_entries(const char *extensions, char **out_block, int *out_count, const char *pack_name);
