/*
 * Holds the project's sound records and folder names in fixed tables filled from a parsed text
 * file, and answers lookups and folder walks from them. Reading clears everything, appends records
 * in file order and finally sorts them by base name, which switches lookup from a linear search on
 * full names to a binary search on base names. The folder walk keeps its place in shared state, so
 * one walk runs at a time. Separately, the preload reader goes through a list of names and has the
 * sound library load those that are registered.
 */
#include "ksdk/sound/sound_project.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ksdk/kfile/kfile.h"
#include "ksdk/parse/parse.h"
#include "ksdk/sound/sound.h"
#include "platform/plat_fs.h"
#include "ksdk/os/kstring.h"

namespace {

ProjectSound sounds[SND_PROJECT_MAX];
// One past the last slot ever filled: the slots above it are empty, so a
// search of the unsorted table (a dedicated server never reads the project)
// does not walk the whole of it for every sound name.
int sounds_end = 0;
char folders[SND_PROJECT_FOLDERS][SND_PROJECT_FOLDER_SIZE];
int folder_count = 0;
char sound_root[SND_PROJECT_ROOT_SIZE];
char ps2_root[SND_PROJECT_ROOT_SIZE];
bool flat_layout = false;
bool sorted = false;
// Negative selects all folders. next_record is -1 while no walk is under way.
int current_folder = -1;
int next_record = -1;

// The low bits of the second flag word hold a key-off time of 1000, beside the in-use bit.
const ProjectSound fallback = {"bad_sound.wav", "none", 0, 0, 0, 1000u | SND_PROJECT_IN_USE, 0};

// Only a backslash separates folders here; a forward slash stays part of the name.
const char *base_name(const char *name)
{
	const char *slash = strrchr(name, '\\');
	return slash ? slash + 1 : name;
}

// Used by both the sort and the binary search, which must agree on the order.
int compare(const void *a, const void *b)
{
	return cstr_compare_nocase(base_name(static_cast<const ProjectSound *>(a)->name),
			  base_name(static_cast<const ProjectSound *>(b)->name));
}

bool in_use(const ProjectSound &s)
{
	return (s.flags2 & SND_PROJECT_IN_USE) != 0;
}

// Refuses a full list, a name of 39 characters or more, and a name present in
// any letter case.
bool add_folder(const char *name)
{
	if (folder_count >= SND_PROJECT_FOLDERS || strlen(name) >= SND_PROJECT_FOLDER_SIZE - 1)
		return false;
	for (int i = 0; i < folder_count; i++)
		if (cstr_compare_nocase(folders[i], name) == 0)
			return false;
	strcpy(folders[folder_count++], name);
	return true;
}

void read_root(TableParser &tp, const char *keyword, char *out)
{
	parse_required_string(tp, keyword);
	// The size passed is one less than the buffer, which leaves a byte for the backslash added
	// below. An empty root becomes a lone backslash.
	parse_read_delimited_string(tp, out, SND_PROJECT_ROOT_SIZE - 1, '"', '"');
	size_t n = strlen(out);
	if (n == 0 || out[n - 1] != '\\') {
		out[n] = '\\';
		out[n + 1] = 0;
	}
}

bool folder_matches(const ProjectSound &s)
{
	// A folder number past the end of the list matches nothing.
	return in_use(s) && (current_folder < 0 ||
			     (current_folder < folder_count && cstr_compare_nocase(s.folder, folders[current_folder]) == 0));
}

} // namespace

void snd_project_clear()
{
	memset(sounds, 0, sizeof sounds);
	sounds_end = 0;
	memset(folders, 0, sizeof folders);
	folder_count = 0;
	sound_root[0] = ps2_root[0] = 0;
	flat_layout = false;
	sorted = false;
	current_folder = -1;
	next_record = -1;
}

// Optional fields are tried in one fixed order. A failure after the file has opened leaves the
// records read so far in place and unsorted, where the linear search still finds them.
int snd_project_read()
{
	snd_project_clear();
	TableParser tp;
	if (parse_open(tp, "mossfield.mfy", PATH_TYPE_SEARCH_ALL) != 0)
		return -1;
	read_root(tp, "$Sound Root:", sound_root);
	read_root(tp, "$PS2 Sound Root:", ps2_root);
	flat_layout = parse_optional_string(tp, "+Use Flat Directory Layout for PS2 Sounds");
	while (parse_optional_string(tp, "$Folder:")) {
		char name[256];
		parse_read_delimited_string(tp, name, sizeof name, '"', '"');
		if (!add_folder(name))
			return -1;
	}
	// Taken once, so all records without a time share the same one.
	int now = (int)time(nullptr);
	while (parse_optional_string(tp, "$Sound:")) {
		ProjectSound s = {};
		parse_read_delimited_string(tp, s.name, 80, '"', '"');
		parse_required_string(tp, "$Folder:");
		parse_read_delimited_string(tp, s.folder, SND_PROJECT_FOLDER_SIZE, '"', '"');
		s.time = parse_optional_string(tp, "+Time:") ? parse_read_int(tp) : now;
		if (parse_optional_string(tp, "+Music Track")) {
			s.flags2 |= SND_PROJECT_MUSIC;
		} else {
			if (parse_optional_string(tp, "+Ambient Sound"))
				s.flags1 |= SND_PROJECT_AMBIENT;
			parse_required_string(tp, "$Envelope:");
			s.envelope = parse_read_uint(tp);
			parse_required_string(tp, "$Keyoff Time:");
			// The mask keeps the value out of the flag bits above it: an unmasked -1 would also
			// set the music and preload bits.
			s.flags2 |= (uint32_t)parse_read_int(tp) & SND_PROJECT_KEYOFF_MASK;
		}
		if (parse_optional_string(tp, "+Looping Sound")) {
			s.flags1 |= SND_PROJECT_LOOPING;
			parse_required_string(tp, "+Loop Start:");
			s.flags1 |= (uint32_t)parse_read_int(tp) & SND_PROJECT_LOOP_START_MASK;
		}
		if (parse_optional_string(tp, "+Preload"))
			s.flags2 |= SND_PROJECT_PRELOAD;
		s.incidental = parse_optional_string(tp, "+Incidental") ? 1 : 0;
		if (parse_optional_string(tp, "+Preserve Low Frequencies"))
			s.flags1 |= 2u << SND_PROJECT_PRESERVE_SHIFT;
		else if (parse_optional_string(tp, "+Preserve Medium Frequencies"))
			s.flags1 |= 1u << SND_PROJECT_PRESERVE_SHIFT;
		s.flags2 |= SND_PROJECT_IN_USE;
		int slot = -1;
		for (int i = 0; i < SND_PROJECT_MAX && slot < 0; i++)
			if (!in_use(sounds[i]))
				slot = i;
		if (slot < 0)
			return -1;
		sounds[slot] = s;
		if (slot >= sounds_end)
			sounds_end = slot + 1;
	}
	qsort(sounds, SND_PROJECT_MAX, sizeof sounds[0], compare);
	// Sorting can move filled slots anywhere in the table, so the bound has to cover all of it.
	sounds_end = SND_PROJECT_MAX;
	sorted = true;
	return 0;
}

// Once sorted, folders are ignored: fx\boom.wav also finds a record named other\boom.wav, and of
// several records with one base name any may be returned. The pointer leads into the table, so a
// later clear or read changes what it shows.
const ProjectSound *snd_project_find(const char *name)
{
	if (!name)
		return nullptr;
	if (!sorted) {
		for (int i = 0; i < sounds_end; i++)
			if (in_use(sounds[i]) && cstr_compare_nocase(sounds[i].name, name) == 0)
				return &sounds[i];
		return nullptr;
	}
	ProjectSound key = {};
	snprintf(key.name, sizeof key.name, "%s", base_name(name));
	auto *s = static_cast<const ProjectSound *>(bsearch(&key, sounds, SND_PROJECT_MAX, sizeof key, compare));
	// An empty name can match an unused slot, which must not be returned.
	return (s && in_use(*s)) ? s : nullptr;
}

const ProjectSound *snd_project_fallback()
{
	return &fallback;
}

// Ends a walk under way; next gives null until first is called again.
void snd_project_set_folder(int folder)
{
	current_folder = folder;
	next_record = -1;
}

const ProjectSound *snd_project_first_in_folder()
{
	next_record = 0;
	return snd_project_next_in_folder();
}

const ProjectSound *snd_project_next_in_folder()
{
	if (next_record < 0)
		return nullptr;
	while (next_record < SND_PROJECT_MAX) {
		const ProjectSound &s = sounds[next_record++];
		if (folder_matches(s))
			return &s;
	}
	// Further calls keep giving null instead of searching again.
	next_record = -1;
	return nullptr;
}

int snd_project_folder_count()
{
	return folder_count;
}

const char *snd_project_folder_name(int folder)
{
	return (folder >= 0 && folder < folder_count) ? folders[folder] : nullptr;
}

const char *snd_project_sound_root()
{
	return sound_root;
}

const char *snd_project_ps2_sound_root()
{
	return ps2_root;
}

bool snd_project_flat_layout()
{
	return flat_layout;
}

void snd_read_sound_list_from(const char *root)
{
	if (!snd_lib_is_initialised() || !root)
		return;
	std::string path = std::string(root);
	// An empty root gets no slash, so the path stays relative.
	if (!path.empty() && path.back() != '/' && path.back() != '\\')
		path += '/';
	path += "mossfield.mfz";
	FILE *f = plat_fs_open(path.c_str(), "r");
	if (!f)
		return;
	char line[256];
	while (fgets(line, sizeof line, f)) {
		size_t n = strlen(line);
		while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
			line[--n] = 0;
		int i = snd_lib_find(line);
		SoundEntry *e = snd_lib_get_entry(i);
		// Names without an entry are passed over, and the paged_in test keeps a name listed twice
		// from loading twice.
		if (e && !e->paged_in && snd_lib_page_in(i, false, true) >= 0)
			e->paged_in = 1;
	}
	fclose(f);
}

void snd_read_sound_list()
{
	snd_read_sound_list_from(file_root());
}
