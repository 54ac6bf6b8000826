#pragma once
// The reading shared by the end-game text and the credits: whole lines of a
// table taken one at a time (blank lines kept), each wrapped to a width and
// appended to a bounded text buffer with a newline after every piece.

class TableParser;

// The longest table line either screen takes.
constexpr int SCROLL_TEXT_LINE_SIZE = 256;
// The most pieces one table line is wrapped into.
constexpr int SCROLL_TEXT_MAX_PIECES = 32;

// The line at the cursor without its line end, which is consumed. Returns its
// length; -1 at the end of the text; -2 for a line of size bytes or more (the
// cursor stays at its start).
int scroll_text_next_line(TableParser &tp, char *line, int size);

// Wraps line to width pixels in font (-1: the default) and appends each piece
// with a newline to text (a blank line appends a newline alone), counting
// pieces plus the line's length (1 for a blank line) into *count. False, with
// nothing appended, when *count would pass limit or a piece would not fit the
// buffer of text_size bytes.
bool scroll_text_append(char *text, int text_size, int *count, int limit, const char *line, int width, int font);

// The height of the text drawn in font: the font's height per newline.
int scroll_text_height(const char *text, int font);
