#pragma once
// The sound project table "mossfield.mfy": every sound the game may play, with
// its folder and per-sound flags, sorted by base name (the part after the last
// backslash) and found without regard to case. The sound system reads only a
// sound's name, its in-use bit, its looping bit and its music-track bit; the
// rest is kept as read.
#include <cstdint>

constexpr int SND_PROJECT_MAX = 4096;
constexpr int SND_PROJECT_FOLDERS = 256;
constexpr int SND_PROJECT_NAME_SIZE = 120;
constexpr int SND_PROJECT_FOLDER_SIZE = 40;
constexpr int SND_PROJECT_ROOT_SIZE = 219;

// First flag word.
constexpr uint32_t SND_PROJECT_LOOP_START_MASK = 0x07ffffff;
constexpr int SND_PROJECT_PRESERVE_SHIFT = 27; // 3 bits: 0 none, 1 medium, 2 low
constexpr uint32_t SND_PROJECT_LOOPING = 1u << 30;
constexpr uint32_t SND_PROJECT_AMBIENT = 1u << 31;
// Second flag word.
constexpr uint32_t SND_PROJECT_KEYOFF_MASK = 0x0fffffff;
constexpr uint32_t SND_PROJECT_IN_USE = 1u << 28;
constexpr uint32_t SND_PROJECT_MUSIC = 1u << 29;
constexpr uint32_t SND_PROJECT_PRELOAD = 1u << 31;

struct ProjectSound {
	char name[SND_PROJECT_NAME_SIZE];
	char folder[SND_PROJECT_FOLDER_SIZE];
	uint32_t envelope;
	int time;
	uint32_t flags1;
	uint32_t flags2;
	int incidental;
};

// Reads "mossfield.mfy" through the table parser: 0, or -1 when the file does
// not open, a folder is refused or the records are full. Syntax errors and
// strings too long for their fields stop the program through the parser.
int snd_project_read();
// The record of a name (or of its base name when sorted), null for none.
const ProjectSound *snd_project_find(const char *name);
// The record that stands in for sounds the table does not know.
const ProjectSound *snd_project_fallback();
// Iteration over the records in use of the current folder (-1: all).
void snd_project_set_folder(int folder);
const ProjectSound *snd_project_first_in_folder();
const ProjectSound *snd_project_next_in_folder();
int snd_project_folder_count();
const char *snd_project_folder_name(int folder);
const char *snd_project_sound_root();
const char *snd_project_ps2_sound_root();
bool snd_project_flat_layout();
// Every record and folder cleared, the table unsorted.
void snd_project_clear();

// Reads the preload list "<root>\mossfield.mfz" (one sound name a line) and
// loads and keeps every registered sound it names. root: the game folder.
void snd_read_sound_list_from(const char *root);
