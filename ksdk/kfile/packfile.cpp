/*
 * Mounts pack files and serves the entries inside them by bare name. packfile_init must come
 * first, since adding and finding do nothing before it. packfile_add checks a pack's whole
 * directory, copies it into fixed tables and links each visible name into one shared hash, where
 * later packs win. Lookups return a PackEntry, which carries its own stream for opening, seeking
 * and reading. packfile_shutdown closes those streams and empties the tables, so no entry pointer
 * may be kept across it.
 */
#include "ksdk/kfile/packfile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/textfile.h"
#include "ksdk/os/console.h"
#include "platform/plat_fs.h"

namespace {

// Mounted in this order, so when two packs hold the same file name the one further down the list
// wins.
const char *const default_packs[] = {
	"audio.kpp",   "maps_en.kpp", "levels1.kpp", "levels2.kpp", "levels3.kpp", "levelsm.kpp",
	"levelseb.kpp", "levelsbg.kpp", "maps1.kpp",  "maps2.kpp",   "maps3.kpp",   "maps4.kpp",
	"meshes.kpp",  "motions.kpp", "music.kpp",   "ui.kpp",      "tables.kpp",
};

// Shared by all hidden entries. It holds no '.', so packfile_list_entries passes over it.
const char hidden_name[] = "DEADBEEF";
// Cannot clash with a stored hash, because packfile_hash gives 0 or more for any real name.
constexpr int EMPTY_SLOT = -1;

struct HashSlot {
	int hash;
	PackEntry *entry;
};

bool initialized = false;
// Copied into PackFile::user_map when a pack is added; changing it later does not affect packs
// already mounted.
bool hide_tables = false;
// Fixed arrays, never moved: the hash slots, PackEntry::pack and PackFile::entries all point
// straight into them.
PackFile packs[MAX_PACKFILES];
int pack_count = 0;
PackEntry entries[MAX_PACKFILE_ENTRIES];
int entry_count = 0;
HashSlot name_hash[PACK_HASH_SIZE];
StringPool name_pool;

char lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

// ASCII case only. The final test makes "ab" and "abc" differ, as one text has ended and the other
// has not.
bool iequal(const char *a, const char *b)
{
	for (; *a && *b; a++, b++) {
		if (lower(*a) != lower(*b))
			return false;
	}
	return *a == *b;
}

// Little-endian whatever the host order or alignment: bytes 10 01 00 00 (hex) give 272.
uint32_t get_u32(const unsigned char *p)
{
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

const char *base_name(const char *name)
{
	const char *p = name;
	for (const char *c = name; *c; c++) {
		if (*c == '\\' || *c == '/')
			p = c + 1;
	}
	return p;
}

// Tables and console scripts of user-map packs are never found by name.
bool hidden_extension(const char *name)
{
	const char *dot = strrchr(name, '.');
	return dot && (iequal(dot, ".tbl") || iequal(dot, ".txt"));
}

// Open addressing with linear probing. Slots are never emptied one by one, so a lookup may stop at
// the first empty slot it meets.
void hash_insert(PackEntry *e)
{
	int i = e->hash % PACK_HASH_SIZE;
	for (int n = 0; n < PACK_HASH_SIZE; n++) {
		HashSlot &s = name_hash[i];
		if (s.hash == EMPTY_SLOT) {
			s.hash = e->hash;
			s.entry = e;
			return;
		}
		// A pack added later replaces an earlier pack's file of the same name.
		if (s.hash == e->hash && s.entry->name && iequal(s.entry->name, e->name)) {
			s.entry = e;
			return;
		}
		i = (i + 1) % PACK_HASH_SIZE;
	}
}

struct RawEntry {
	char name[PACK_NAME_SIZE];
	int size;
	int first_block;
};

// Reads and checks a pack's directory against the file. On success the pack's
// entries are in `out`; otherwise `why` says what is wrong.
bool read_directory(FILE *f, uint32_t *total_size, std::vector<RawEntry> &out, const char **why)
{
	if (fseek(f, 0, SEEK_END) != 0) {
		*why = "cannot be read";
		return false;
	}
	long file_size = ftell(f);
	unsigned char header[PACK_HEADER_SIZE];
	if (file_size < PACK_HEADER_SIZE || fseek(f, 0, SEEK_SET) != 0 || fread(header, 1, sizeof header, f) != sizeof header) {
		*why = "too short for a pack header";
		return false;
	}
	uint32_t magic = get_u32(header), version = get_u32(header + 4), count = get_u32(header + 8);
	*total_size = get_u32(header + 12);
	if (magic != PACK_MAGIC) {
		*why = "not a pack file";
		return false;
	}
	if (version == 0) {
		*why = "its version is 0";
		return false;
	}
	if (count == 0) {
		*why = "it holds no files";
		return false;
	}
	// Block 0 holds the header, the directory starts at block 1 and file data follows in whole
	// blocks. One entry more than PACK_ENTRIES_PER_BLOCK needs two directory blocks, so data then
	// starts at block 3.
	int64_t dir_blocks = ((int64_t)count + PACK_ENTRIES_PER_BLOCK - 1) / PACK_ENTRIES_PER_BLOCK;
	int64_t last = (int64_t)count - 1;
	// The byte just past the last used record, as the final directory block need not be full.
	// Checking it before the resize keeps a false count from asking for more memory than the file
	// could justify.
	int64_t dir_end = (int64_t)PACK_BLOCK_SIZE * (1 + last / PACK_ENTRIES_PER_BLOCK) +
			  (last % PACK_ENTRIES_PER_BLOCK + 1) * PACK_DIR_ENTRY_SIZE;
	if (dir_end > file_size) {
		*why = "its directory runs past the end of the file";
		return false;
	}
	out.resize(count);
	unsigned char block[PACK_BLOCK_SIZE];
	int64_t next_block = 1 + dir_blocks;
	for (uint32_t i = 0; i < count; i++) {
		uint32_t in_block = i % PACK_ENTRIES_PER_BLOCK;
		if (in_block == 0) {
			// Only the records in use are read, so a short last directory block is still accepted.
			uint32_t n = std::min<uint32_t>(count - i, PACK_ENTRIES_PER_BLOCK) * PACK_DIR_ENTRY_SIZE;
			long at = (long)(PACK_BLOCK_SIZE * (1 + (int64_t)i / PACK_ENTRIES_PER_BLOCK));
			if (fseek(f, at, SEEK_SET) != 0 || fread(block, 1, n, f) != n) {
				*why = "its directory cannot be read";
				return false;
			}
		}
		const unsigned char *raw = block + in_block * PACK_DIR_ENTRY_SIZE;
		// The name must end inside its field, because packfile_add later runs strlen and hashing
		// over the copy.
		if (!memchr(raw, 0, PACK_NAME_SIZE) || raw[0] == 0) {
			*why = "an entry name is empty or has no end";
			return false;
		}
		uint32_t size = get_u32(raw + PACK_NAME_SIZE);
		// The directory stores no positions: each one is the sum of the block-rounded sizes before
		// it. Entry order therefore matters, and an empty entry takes up no block.
		int64_t end = next_block * PACK_BLOCK_SIZE + size;
		if (size > (uint32_t)INT_MAX || next_block > INT_MAX || end > file_size) {
			*why = "an entry lies past the end of the file";
			return false;
		}
		RawEntry &e = out[i];
		memcpy(e.name, raw, PACK_NAME_SIZE);
		e.size = (int)size;
		e.first_block = (int)next_block;
		next_block += ((int64_t)size + PACK_BLOCK_SIZE - 1) / PACK_BLOCK_SIZE;
	}
	return true;
}

void skip_pack(const char *path, const char *why)
{
	console_printf("Skipping pack file %s: %s\n", path, why);
}

} // namespace

void packfile_init()
{
	// Makes a repeated init start from empty tables, and clears hide_tables so the default packs
	// are not treated as user-map packs.
	packfile_shutdown();
	for (HashSlot &s : name_hash)
		s = HashSlot{EMPTY_SLOT, nullptr};
	name_pool.init_alloc(PACK_NAME_POOL_SIZE);
	// Must be set before the loop, since packfile_add refuses to work without it.
	initialized = true;
	for (const char *name : default_packs)
		packfile_add(name, nullptr);
}

void packfile_shutdown()
{
	// Runs while entry_count still tells how many entries may hold an open stream.
	for (int i = 0; i < entry_count; i++)
		packfile_entry_close(&entries[i]);
	for (int i = 0; i < pack_count; i++)
		packs[i] = PackFile{};
	pack_count = 0;
	entry_count = 0;
	for (HashSlot &s : name_hash)
		s = HashSlot{EMPTY_SLOT, nullptr};
	name_pool.destroy();
	hide_tables = false;
	initialized = false;
}

// Returns 1 when the pack is mounted, also if it already was, and 0 otherwise. The repeat check
// compares name alone, so the same name in another folder counts as already mounted.
int packfile_add(const char *name, const char *folder)
{
	if (!initialized || !name || !name[0])
		return 0;
	for (int i = 0; i < pack_count; i++) {
		if (iequal(packs[i].name, name))
			return 1;
	}
	// No separator is put in between, so folder has to end with its own.
	std::string rel = std::string(folder ? folder : "") + name;
	if (!file_name_is_safe(rel.c_str()))
		return 0;
	std::string path = std::string(file_root()) + rel;
	std::string real;
	if (!plat_fs_resolve(path.c_str(), real, false))
		return 0;
	FILE *f = plat_fs_open(real.c_str(), "rb");
	if (!f) {
		// A pipe or device in a pack's place is never read (it could block for ever).
		if (!plat_fs_is_dir(real.c_str()) && !plat_fs_is_file(real.c_str()))
			skip_pack(real.c_str(), "not a regular file");
		return 0;
	}
	if (pack_count >= MAX_PACKFILES || strlen(name) > (size_t)PACK_MAX_NAME || real.size() >= (size_t)FILE_MAX_PATH) {
		fclose(f);
		return 0;
	}

	uint32_t total_size = 0;
	std::vector<RawEntry> raw;
	const char *why = nullptr;
	bool ok = read_directory(f, &total_size, raw, &why);
	fclose(f);
	if (!ok) {
		skip_pack(real.c_str(), why);
		return 0;
	}
	bool user = hide_tables;
	if (raw.size() > (size_t)(MAX_PACKFILE_ENTRIES - entry_count)) {
		// Another player's pack must not end the game; the game's own packs must fit.
		if (user) {
			skip_pack(real.c_str(), "no room left for its files");
			return 0;
		}
		console_fatal_error("ksdk/kfile/file_packfile", 486, "Out of packfile space!\n");
	}
	// Counts each visible name with its closing zero; hidden ones take no pool space. This and the
	// entry check come before any table is changed, so a skipped pack leaves nothing behind.
	size_t name_bytes = 0;
	for (const RawEntry &e : raw) {
		if (!(user && hidden_extension(e.name)))
			name_bytes += strlen(e.name) + 1;
	}
	if (name_bytes > name_pool.free_bytes()) {
		skip_pack(real.c_str(), "no room left for its file names");
		return 0;
	}

	PackFile &p = packs[pack_count++];
	snprintf(p.name, sizeof p.name, "%s", name);
	p.path = real;
	p.file_count = (int)raw.size();
	p.entries = &entries[entry_count];
	p.total_size = total_size;
	p.user_map = user;
	for (const RawEntry &r : raw) {
		PackEntry &e = entries[entry_count++];
		bool hidden = user && hidden_extension(r.name);
		e.hash = packfile_hash(r.name);
		e.name = hidden ? hidden_name : name_pool.add(r.name);
		e.first_block = r.first_block;
		e.size = r.size;
		e.pack = &p;
		e.stream = nullptr;
		// A hidden entry is kept but never offered to a lookup.
		if (!hidden)
			hash_insert(&e);
	}
	return 1;
}

void packfile_set_hide_tables(bool on)
{
	hide_tables = on;
}

bool packfile_hide_tables()
{
	return hide_tables;
}

// Rotates left by 5 bits and XORs in each lower-cased byte. For "ab": 97, then 97 * 32 = 3104, XOR
// 98 = 3138.
int packfile_hash(const char *name)
{
	if (!name)
		return -1;
	uint32_t h = 0;
	for (const char *c = name; *c; c++) {
		// The int8_t cast sign-extends bytes above 127 the same way whether plain char is signed
		// or not.
		int32_t v = (int8_t)lower(*c);
		h = ((h << 5) | (h >> 27)) ^ (uint32_t)v;
	}
	int32_t s = (int32_t)h;
	// The absolute value; the one value without one maps to the largest.
	return s == INT_MIN ? INT_MAX : (s < 0 ? -s : s);
}

PackFile *packfile_find(const char *pack_name)
{
	if (!pack_name)
		return nullptr;
	for (int i = 0; i < pack_count; i++) {
		if (iequal(packs[i].name, pack_name))
			return &packs[i];
	}
	return nullptr;
}

int packfile_count()
{
	return pack_count;
}

// Folders in name are dropped before the search, so only the last part has to match.
PackEntry *packfile_find_entry(const char *name, bool skip_user_maps)
{
	if (!initialized || !name)
		return nullptr;
	const char *base = base_name(name);
	if (strlen(base) > (size_t)FILE_MAX_NAME)
		return nullptr;
	int h = packfile_hash(base);
	int i = h % PACK_HASH_SIZE;
	PackEntry *found = nullptr;
	for (int n = 0; n < PACK_HASH_SIZE && name_hash[i].hash != EMPTY_SLOT; n++) {
		const HashSlot &s = name_hash[i];
		if (s.hash == h) {
			if (!s.entry->name)
				break;
			if (iequal(s.entry->name, base)) {
				found = s.entry;
				break;
			}
		}
		i = (i + 1) % PACK_HASH_SIZE;
	}
	// The hash keeps one entry per name, so a user-map pack may have displaced the game's own
	// entry. Only a scan of the pack tables can still find that one.
	if (!found || !skip_user_maps || !found->pack->user_map)
		return found;
	// The entry the game's own and mod packs give: the last one added.
	for (int p = pack_count - 1; p >= 0; p--) {
		if (packs[p].user_map)
			continue;
		// Backwards, so that among equal names in one pack the last wins, as it does in
		// hash_insert.
		for (int k = packs[p].file_count - 1; k >= 0; k--) {
			PackEntry &e = packs[p].entries[k];
			if (e.name && iequal(e.name, base))
				return &e;
		}
	}
	return nullptr;
}

// An entry has a single stream, so opening it again before packfile_entry_close returns 0.
int packfile_entry_open(PackEntry *entry)
{
	if (!entry || !entry->pack || entry->stream)
		return 0;
	FILE *f = plat_fs_open(entry->pack->path.c_str(), "rb");
	if (!f)
		return 0;
	setvbuf(f, nullptr, _IONBF, 0);
	if (fseek(f, (long)entry->first_block * PACK_BLOCK_SIZE, SEEK_SET) != 0) {
		fclose(f);
		return 0;
	}
	entry->stream = f;
	return 1;
}

void packfile_entry_close(PackEntry *entry)
{
	if (entry && entry->stream) {
		fclose(entry->stream);
		entry->stream = nullptr;
	}
}

// Offsets count from the entry's start, not the pack's. With size 100, SEEK_END and -20 give
// target 80, then base is added. Returns 1 on success, unlike fseek, and a negative target leaves
// the position alone.
int packfile_entry_seek(PackEntry *entry, long offset, int origin)
{
	if (!entry || !entry->stream)
		return 0;
	long base = (long)entry->first_block * PACK_BLOCK_SIZE;
	long target;
	if (origin == SEEK_SET)
		target = offset;
	else if (origin == SEEK_CUR)
		target = ftell(entry->stream) - base + offset;
	else if (origin == SEEK_END)
		target = entry->size + offset;
	else
		return 0;
	if (target < 0)
		return 0;
	return fseek(entry->stream, base + target, SEEK_SET) == 0 ? 1 : 0;
}

// Returns whole items read. The stream covers the whole pack, so the caller must keep the count
// within the entry's size.
size_t packfile_entry_read(void *buffer, size_t item_size, size_t item_count, PackEntry *entry)
{
	if (!entry || !entry->stream || !buffer)
		return 0;
	return fread(buffer, item_size, item_count, entry->stream);
}

int packfile_read_whole(void *buffer, size_t capacity, const char *pack_name)
{
	PackFile *p = packfile_find(pack_name);
	// total_size comes from the pack's header, and anything short of that many bytes returns 0,
	// even though buffer may already be partly filled.
	if (!p || !buffer || capacity < p->total_size)
		return 0;
	FILE *f = plat_fs_open(p->path.c_str(), "rb");
	if (!f)
		return 0;
	size_t got = fread(buffer, 1, p->total_size, f);
	fclose(f);
	return got == p->total_size ? 1 : 0;
}

// Builds a run of zero-ended names closed by one more zero: "a.tbl" and "b.tbl" fill 12 bytes,
// with the closing zero at offset 12. The caller owns *out_block and releases it with free. The
// result is 1 even when the allocation fails, so check the block for null.
int packfile_list_entries(const char *extensions, char **out_block, int *out_count, const char *pack_name)
{
	std::vector<std::string> items;
	const char *s = extensions ? extensions : "";
	while (true) {
		const char *comma = strchr(s, ',');
		size_t n = comma ? (size_t)(comma - s) : strlen(s);
		// Extensions are given without a dot, and only their first three characters are kept.
		items.emplace_back(s, n < 3 ? n : 3);
		if (!comma)
			break;
		s = comma + 1;
	}
	char *block = (char *)malloc(PACK_LIST_BLOCK_SIZE);
	size_t used = 0;
	int count = 0;
	PackFile *only = pack_name ? packfile_find(pack_name) : nullptr;
	// A pack_name that is not mounted gives an empty list rather than the names of all packs.
	for (int p = 0; block && p < pack_count && !(pack_name && !only); p++) {
		if (only && &packs[p] != only)
			continue;
		for (int k = 0; k < packs[p].file_count; k++) {
			const char *name = packs[p].entries[k].name;
			const char *dot = name ? strrchr(name, '.') : nullptr;
			if (!dot)
				continue;
			for (const std::string &item : items) {
				if (!iequal(dot + 1, item.c_str()))
					continue;
				size_t len = strlen(name) + 1;
				// Room for the name and the closing zero of the list.
				if (used + len + 1 <= (size_t)PACK_LIST_BLOCK_SIZE) {
					memcpy(block + used, name, len);
					used += len;
					count++;
				}
				// A name is listed once per entry even if several items match it. One that does
				// not fit is left out and not counted, while a shorter one after it may still go
				// in.
				break;
			}
		}
	}
	if (block)
		block[used] = 0;
	if (out_block)
		*out_block = block;
	else
		free(block);
	if (out_count)
		*out_count = count;
	return 1;
}
