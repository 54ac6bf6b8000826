/*
 * Reads the chosen language's texts from the string table into one character pool and hands out
 * pointers to the slots that point there. xstr_init clears all state and then loads the table,
 * where xstr_parse_entry passes the matching text of each entry to xstr_store. The pool only fills
 * up: space comes back with the next xstr_init, which zeroes it under any text pointer still held.
 */
#include "gamesrc/bc/localize.h"

#include <cstring>

#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"

namespace {

const char *slots[XSTR_MAX_STRINGS];
const char *runtime_slots[XSTR_MAX_RUNTIME];
int runtime_count = 0;
char pool[XSTR_POOL_SIZE];
int pool_fill = 0;
int language = XSTR_ENGLISH;

// What a refused number or a full run-time table gets instead of a slot.
const char *refused_slot = "";

} // namespace

void xstr_init(int lang)
{
	memset(slots, 0, sizeof slots);
	memset(runtime_slots, 0, sizeof runtime_slots);
	runtime_count = 0;
	memset(pool, 0, sizeof pool);
	pool_fill = 0;
	// Set before the table is read, since xstr_parse_entry compares each text's language with it.
	language = lang;
	xstr_load_table();
}

int xstr_get_language()
{
	return language;
}

const char **xstr_get(const char *text, int number)
{
	if (number >= XSTR_MAX_STRINGS) {
		// Written anew at each refusal, because the caller gets a writable pointer to this shared
		// slot and may have changed it.
		refused_slot = "";
		return &refused_slot;
	}
	if (number >= 0)
		return &slots[number];
	int index = xstr_add_runtime(text);
	if (index < 0) {
		refused_slot = "";
		return &refused_slot;
	}
	return &runtime_slots[index];
}

int xstr_add_runtime(const char *text)
{
	if (runtime_count >= XSTR_MAX_RUNTIME)
		return -1;
	if (!text)
		text = "";
	size_t n = strlen(text);
	const char *stored = "";
	// Strictly less, to leave a byte for the terminator: with 10 bytes left, 9 characters fit and
	// 10 do not.
	if (n < (size_t)(XSTR_POOL_SIZE - pool_fill)) {
		char *copy = pool + pool_fill;
		memcpy(copy, text, n + 1);
		pool_fill += (int)n + 1;
		stored = copy;
	}
	runtime_slots[runtime_count] = stored;
	return runtime_count++;
}

const char *xstr_store(const char *text, int number)
{
	if (!text || number >= XSTR_MAX_STRINGS)
		return nullptr;
	size_t n = strlen(text);
	if (n >= (size_t)(XSTR_POOL_SIZE - pool_fill))
		return nullptr;
	char *out = pool + pool_fill;
	size_t o = 0;
	for (size_t i = 0; i < n;) {
		if (text[i] == '\\' && text[i + 1] == 'n') {
			out[o++] = '\n';
			i += 2;
		} else if (text[i] == '\\' && text[i + 1] == 'v' && n - i >= 5) {
			// \v and three decimal digits: the character of that code.
			int code = 0;
			// The escape \v065 builds 0, 6, 65 and gives 'A'; a non-digit ends the number early,
			// yet all five characters are consumed.
			for (size_t k = i + 2; k < i + 5 && text[k] >= '0' && text[k] <= '9'; k++)
				code = code * 10 + (text[k] - '0');
			out[o++] = (char)code;
			i += 5;
		} else {
			out[o++] = text[i++];
		}
	}
	out[o] = 0;
	// The converted text is never longer; the pool advances by the original.
	pool_fill += (int)n + 1;
	// A number met twice ends up pointing to the later text.
	if (number >= 0)
		slots[number] = out;
	return out;
}

const char *xstr_store_unindexed(const char *text)
{
	return xstr_store(text, -1);
}

void xstr_parse_entry(TableParser &tp)
{
	parse_required_string(tp, "#");
	parse_skip_space(tp);
	ParseMark at;
	parse_mark(tp, at);
	int number = parse_read_int(tp);
	if (number < 0 || number >= XSTR_MAX_STRINGS) {
		// Past the slots: refused rather than written outside them.
		parse_reset_to_mark(tp, at);
		parse_error(tp, "a string number from 0 to 999");
	}
	static const char *const keys[3] = {"En:", "Gr:", "Fr:"};
	char text[XSTR_MAX_TEXT + 1];
	// All three texts are parsed to get past them, though just one is stored.
	for (int lang = 0; lang < 3; lang++) {
		parse_required_string(tp, keys[lang]);
		parse_read_delimited_string(tp, text, sizeof text, '"', '"');
		if (lang == language)
			xstr_store(text, number);
	}
}

void xstr_read_table(TableParser &tp)
{
	parse_required_after_search(tp, "#Strings");
	while (!parse_optional_string(tp, "#End"))
		xstr_parse_entry(tp);
}

void xstr_load_table()
{
	TableParser tp;
	if (parse_open(tp, "strings.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("localize", 377, "Unable to open strings.tbl");
	xstr_read_table(tp);
	parse_close(tp);
}
