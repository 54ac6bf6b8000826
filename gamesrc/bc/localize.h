#pragma once
// Localised strings: every text a player reads comes from "strings.tbl" by
// its number. Only the chosen language's texts are kept, in one fixed pool.
// Code keeps pointers to slots, not to texts, so a reference taken before the
// table is read resolves once it is.
class TableParser;

constexpr int XSTR_MAX_STRINGS = 1000;
constexpr int XSTR_MAX_RUNTIME = 1000;
constexpr int XSTR_POOL_SIZE = 51200;
// Longest text of one table entry.
constexpr int XSTR_MAX_TEXT = 1024;

enum XstrLanguage { XSTR_ENGLISH = 0, XSTR_GERMAN = 1, XSTR_FRENCH = 2 };

// Empties every slot and the pool, sets the language and reads the table.
void xstr_init(int language);
int xstr_get_language();
// The slot of a string number (0..999). A negative number adds text as a
// run-time string and gives its slot. A number past the slots, or a run-time
// string when all are taken, gives a shared slot holding an empty text.
const char **xstr_get(const char *text, int number);
// Stores text as the next run-time string; its index, or -1 when all the
// run-time slots are taken. A text the pool cannot hold is recorded empty.
int xstr_add_runtime(const char *text);
// Copies text into the pool, turning the escapes \n and \vDDD into their
// characters, and records it in slot number when that is 0 or more. Null,
// storing nothing, when the pool lacks room or the number is past the slots.
const char *xstr_store(const char *text, int number);
const char *xstr_store_unindexed(const char *text);

// Reads "strings.tbl" (fatal when it cannot be opened).
void xstr_load_table();
// Reads an opened table: everything up to "#Strings" is skipped, then entries
// until "#End".
void xstr_read_table(TableParser &tp);
// One entry: "#", its number, then "En:", "Gr:" and "Fr:" with a quoted text each.
void xstr_parse_entry(TableParser &tp);
