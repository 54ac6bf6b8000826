/*
 * Keeps a fixed table of message lines, each a text and a sound handle, filled from a table file
 * whose name is derived from the level's. Loading opens that file first, then clears the slots and
 * reads entries until the end; lookups afterwards copy out of the slots by number.
 */
#include "gamesrc/level/level_text.h"

#include <cstdio>
#include <cstring>

#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"

namespace {

struct Slot {
	String text;
	int sound = -1;
};

Slot slots[LEVEL_TEXT_SLOTS];

// The longest text an entry may hold (longer ones are cut).
constexpr int TEXT_BUFFER = 1024;
// Sound names shorter than this mean no sound ("", "none").
constexpr int SOUND_NAME_MIN = 5;
// The voice's minimum distance, volume and rolloff.
constexpr float VOICE_MIN_DISTANCE = 7.0f;
constexpr float VOICE_VOLUME = 0.9f;
constexpr float VOICE_ROLLOFF = 1.0f;

void read_quoted(TableParser &tp, char *buffer)
{
	parse_read_delimited_string(tp, buffer, TEXT_BUFFER, '"', '"');
}

// One entry; a slot outside the table reads the entry and drops it.
void read_entry(TableParser &tp)
{
	const int index = parse_read_int(tp);
	const bool valid = index >= 0 && index < LEVEL_TEXT_SLOTS;
	if (!valid)
		console_printf("%s line %d: invalid index %d in level text tbl; the entry is skipped\n", tp.file_name,
			       tp.line, index);
	char sound_name[TEXT_BUFFER];
	read_quoted(tp, sound_name);
	char text[TEXT_BUFFER] = "";
	// The label decides the form of the entry: with "En:" the German and French texts must follow
	// in that order, without it a single text serves every language.
	if (parse_optional_string(tp, "En:")) {
		char texts[3][TEXT_BUFFER];
		read_quoted(tp, texts[0]);
		parse_required_string(tp, "Gr:");
		read_quoted(tp, texts[1]);
		parse_required_string(tp, "Fr:");
		read_quoted(tp, texts[2]);
		const int language = xstr_get_language();
		// A language number outside 0..2 falls back to the first text.
		memcpy(text, texts[language >= 0 && language < 3 ? language : 0], TEXT_BUFFER);
	} else {
		read_quoted(tp, text);
	}
	if (!valid)
		return;
	Slot &s = slots[index];
	// "none" has 4 characters and gives -1; a five-character name such as "a.wav" is loaded.
	s.sound = strlen(sound_name) >= (size_t)SOUND_NAME_MIN
			  ? snd_load(sound_name, VOICE_MIN_DISTANCE, VOICE_VOLUME, VOICE_ROLLOFF)
			  : -1;
	s.text = text;
}

} // namespace

void level_text_init()
{
	for (Slot &s : slots)
		s.sound = -1;
}

void level_text_clear()
{
	for (Slot &s : slots) {
		s.text = "";
		s.sound = -1;
	}
}

void level_text_file_name(const char *level_filename, char *out, int size)
{
	const char *name = level_filename ? level_filename : "";
	const char *dot = strrchr(name, '.');
	const char *slash = strrchr(name, '/');
	const char *back = strrchr(name, '\\');
	if (slash && (!back || slash > back))
		back = slash;
	// A dot counts only after the last separator: "a.b/c.d" gives "a.b/c_text.tbl", and "a.b/c"
	// gives the same.
	const int stem = dot && (!back || dot > back) ? (int)(dot - name) : (int)strlen(name);
	snprintf(out, (size_t)size, "%.*s_text.tbl", stem, name);
}

bool level_text_load(const char *level_filename)
{
	char name[300];
	level_text_file_name(level_filename, name, (int)sizeof name);
	TableParser tp;
	if (parse_open(tp, name, PATH_TYPE_SEARCH_ALL) != 0)
		return false;
	// Comes after the open so that a missing file leaves the old lines in place.
	level_text_clear();
	for (;;) {
		parse_skip_space(tp);
		if (parse_at_end(tp))
			break;
		read_entry(tp);
	}
	return true;
}

// Either output may be null. An unfilled slot within range still answers true, with no sound.
bool level_text_get(int slot, String *text, int *sound)
{
	if (slot < 0 || slot >= LEVEL_TEXT_SLOTS) {
		if (text)
			*text = "";
		if (sound)
			*sound = -1;
		return false;
	}
	if (text)
		*text = slots[slot].text;
	if (sound)
		*sound = slots[slot].sound;
	return true;
}
