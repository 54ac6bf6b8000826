#pragma once
// The table parser: every data table, console script and server text file is
// read through it. The whole file sits in memory; a cursor walks it, skipping
// white space and comments. Every read either succeeds or stops the program
// with a message naming the file, the line, what was expected and the text
// around the cursor, so table readers never handle syntax errors themselves.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

class String;
struct FileHandle;

constexpr int PARSE_FILE_NAME_SIZE = 256;
// Longest name read by the flag, type and list readers (plus its zero).
constexpr int PARSE_NAME_SIZE = 256;

class TableParser {
public:
	// An empty parser: no text, no file.
	TableParser();
	// Opens the table, or stops the program with "Unable to open parse file %s".
	TableParser(const char *name, int path_type);
	~TableParser();
	TableParser(const TableParser &) = delete;
	TableParser &operator=(const TableParser &) = delete;

	char *start = nullptr;		// the whole text, zero-terminated (owned)
	const char *cursor = nullptr;	// next character to read
	char file_name[PARSE_FILE_NAME_SIZE] = "";
	int line = 0;			// 1 after opening
	int size = 0;			// bytes of text
};

// A saved place: resetting to it restores cursor and line.
struct ParseMark {
	int line = 0;
	const char *cursor = nullptr;
};

// Lifetime.
// Reads a whole file through the file system (PATH_TYPE_SEARCH_ALL searches
// every path type and the packs); 0, or the file system's negative error.
int parse_open(TableParser &tp, const char *name, int path_type);
// Parses a heap copy of a text held in memory.
void parse_open_text(TableParser &tp, const char *text);
void parse_close(TableParser &tp);
void parse_rewind(TableParser &tp);
void parse_mark(const TableParser &tp, ParseMark &mark);
void parse_reset_to_mark(TableParser &tp, const ParseMark &mark);
bool parse_at_end(const TableParser &tp);
// CRC-32 (initial 0) of the text.
uint32_t parse_checksum(const TableParser &tp);
// Preload mode: with a buffer, the named pack is read whole into it (capacity
// bytes) and the mode is set; when that read fails, or with no buffer, the mode
// is cleared. Texts that lie in the preload buffer are never freed by a parser.
void parse_set_preload_buffer(void *buffer, int capacity, int path_type, const char *name);
bool parse_preload_active();

// Stops the program with the parse error: file, line, what was expected, the
// 40 characters after the cursor and the 40 before it.
[[noreturn]] void parse_error(const TableParser &tp, const char *expected);

// Matching and searching; each skips white space and comments first.
void parse_skip_space(TableParser &tp);
bool parse_peek_string(TableParser &tp, const char *keyword);
bool parse_optional_string(TableParser &tp, const char *keyword);
void parse_required_string(TableParser &tp, const char *keyword);
bool parse_optional_quoted_string(TableParser &tp, const char *keyword);
// Moves the cursor to the next exact occurrence of text unless stop (may be
// null) comes first; the text itself is not consumed.
bool parse_find_string(TableParser &tp, const char *text, const char *stop);
bool parse_find_string_wrap(TableParser &tp, const char *text);
bool parse_skip_to(TableParser &tp, const char *text, const char *stop);
void parse_required_after_search(TableParser &tp, const char *text);
int parse_copy_until(TableParser &tp, char *buffer, int size, const char *text, const char *stop);

// Values.
bool parse_read_bool(TableParser &tp);
int parse_read_int(TableParser &tp);
uint32_t parse_read_uint(TableParser &tp);
float parse_read_float(TableParser &tp);
Vector3 parse_read_vector(TableParser &tp);
// Rows right, up, forward.
Matrix3 parse_read_matrix(TableParser &tp);
// {r, g, b[, a]}: alpha 0 when absent.
Color parse_read_color(TableParser &tp);
// Text between open and close on one line into buffer; returns its length.
int parse_read_delimited_string(TableParser &tp, char *buffer, int size, char open, char close);
// The same into a String, at most 254 characters.
void parse_read_string(TableParser &tp, String *out, char open, char close);
// XSTR(number, "text"): returns the number, the text goes to buffer.
int parse_read_xstr(TableParser &tp, char *buffer, int size, char open, char close);
// The rest of the line (line end not consumed). False, nothing consumed, at
// the end of the text or when the line does not fit.
bool parse_read_line(TableParser &tp, char *buffer, int size);
bool parse_read_line_skip(TableParser &tp, char *buffer, int size);
// The rest of the line into a String of any length; false and an empty String
// at the end of the text.
bool parse_read_line_string(TableParser &tp, String *out);
bool parse_read_line_string_skip(TableParser &tp, String *out);
// Everything up to the next occurrence of terminator, white space at its end
// dropped; the terminator is consumed.
void parse_read_multiline(TableParser &tp, String *out, const char *terminator);
// As above, then line ends become blanks (CR LF and lone CR or LF alike).
void parse_read_multiline_flat(TableParser &tp, String *out, const char *terminator);

// Quoted strings in parentheses into strings; the count stored (at most capacity).
int parse_read_string_list(TableParser &tp, String *strings, int capacity);
// Turns a quoted name of an integer list into its value; false refuses it.
using ParseNameToInt = bool (*)(const char *name, int *value);
// Lists in parentheses; each returns the count stored (at most capacity).
int parse_read_int_list(TableParser &tp, int *values, int capacity, ParseNameToInt lookup);
int parse_read_float_list(TableParser &tp, float *values, int capacity);
// Quoted names in parentheses: bit i for names[i] (the first 32 names count).
uint32_t parse_read_flags(TableParser &tp, const char *const *names, int count);
// One quoted name: the index of the equal entry of names.
int parse_read_type(TableParser &tp, const char *const *names, int count);

// Writers for table text.
void parse_format_bool(String *out, bool value);
// "< x, y, z >" with the given number of decimals.
void parse_format_vector(String *out, const Vector3 &v, int decimals);
void parse_format_vector(char *out, int size, const Vector3 &v, int decimals);
// The rows right, up and forward on three lines, in brackets.
void parse_format_matrix(String *out, const Matrix3 &m, int decimals);
void parse_format_matrix(char *out, int size, const Matrix3 &m, int decimals);
// Writes text in lines of at most 70 columns (broken after the last blank or
// CR within them, else at the first one after them), then a line "$end text".
void parse_write_long_text(FileHandle *file, const char *text);
