#pragma once
// The list of saved games that the load and save screens show: the valid
// saves of the save folder, newest first, and the scrolling and selection
// rules both screens share. Also the rule for the characters of a save's name.
#include <cstddef>
#include <vector>

#include "ksdk/math/timestamp.h"

constexpr int SAVELIST_NAME_SIZE = 260;
// A save's typed name holds at most this many characters.
constexpr int SAVE_NAME_MAX = 30;
// A second click on the selected row within this many real milliseconds acts.
constexpr int SAVELIST_DOUBLE_CLICK_MS = 400;

struct SaveListEntry {
	char name[SAVELIST_NAME_SIZE]; // the file name with its ".svl"
	int file_time;                 // last write, seconds since 1970
	float play_time;               // seconds, from the save's summary
};

// The "*.svl" files of the folder (ending with '/') that are saves the
// summary reader accepts, newest first (names breaking ties). Folders,
// other files and names that do not fit an entry are left out.
void savelist_build_in(const char *folder, std::vector<SaveListEntry> &out);
// The same for the game's save folder.
void savelist_build(std::vector<SaveListEntry> &out);

// Whether c may be typed after the name typed so far: a printable character
// that a file name in the save folder can hold (none of / \ : * ? " < > |),
// neither a space nor a '.' first, and at most SAVE_NAME_MAX characters.
bool save_name_accepts(const char *typed, int c);
// Whether a whole name keeps its file in the save folder: not empty, no
// character save_name_accepts would refuse (length aside), no leading '.'.
bool save_name_is_safe(const char *name);
// The file name a typed name saves to: its extension replaced by ".svl".
void save_name_file(const char *name, char *out, int out_size);

// What a list on screen keeps: the entries, the first row shown, the
// selected entry, how many rows fit, the double-click timer and the value of
// the list's slider (0..1).
struct SaveListView {
	std::vector<SaveListEntry> entries;
	int top = 0;
	int selected = 0;
	int visible = 1;
	float slider = 0.0f;
	RealTimestamp click_timer;

	int count() const { return (int)entries.size(); }
	const SaveListEntry *selected_entry() const
	{
		return selected >= 0 && selected < count() ? &entries[(size_t)selected] : nullptr;
	}
	// Back to the first entry with the double-click timer expired.
	void reset();
	// Scrolls so that the selected entry shows; the slider follows the top row.
	void keep_visible();
	void scroll_up();
	void scroll_down();
	// The top row from a slider value.
	void scroll_to(float value);
	// The selection moved one entry (keep_visible follows).
	void select_previous();
	void select_next();
	// A click on the list: row is the row under the mouse (-1 for the
	// keyboard, which means the selected row). A click on another row, or on
	// the selected one after the double-click time, selects the entry under it
	// and returns false; a second click within the time, or the keyboard,
	// returns true: the screen acts on the selected entry.
	bool click(int row, bool keyboard);
};
