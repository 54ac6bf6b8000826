/*
 * Cuts a table's text into lines and collects them, wrapped, in the caller's buffer. Reading
 * advances the parser's cursor one line per call; appending ends each piece with a newline, and
 * the height is found by counting those newlines.
 */
#include "gamesrc/interface/scroll_text.h"

#include <cstring>

#include "ksdk/gr/font.h"
#include "ksdk/parse/parse.h"

int scroll_text_next_line(TableParser &tp, char *line, int size)
{
	if (!tp.cursor || !*tp.cursor)
		return -1;
	const char *end = tp.cursor;
	while (*end && *end != '\r' && *end != '\n')
		end++;
	const long length = end - tp.cursor;
	if (size <= 0 || length >= size)
		return -2;
	memcpy(line, tp.cursor, (size_t)length);
	line[length] = 0;
	// "\r\n", a lone '\r' and a lone '\n' each end one line, so "\n\n" leaves a blank line for the
	// next call.
	if (*end == '\r')
		end++;
	if (*end == '\n')
		end++;
	tp.cursor = end;
	tp.line++;
	return (int)length;
}

bool scroll_text_append(char *text, int text_size, int *count, int limit, const char *line, int width, int font)
{
	const int used = (int)strnlen(text, (size_t)text_size);
	const int length = (int)strlen(line);
	if (length == 0) {
		if (*count + 1 > limit || used + 2 > text_size)
			return false;
		*count += 1;
		text[used] = '\n';
		text[used + 1] = 0;
		return true;
	}
	int lengths[SCROLL_TEXT_MAX_PIECES];
	const char *starts[SCROLL_TEXT_MAX_PIECES];
	const int pieces = font_wrap_text(lengths, starts, line, width > 0 ? width : 1, SCROLL_TEXT_MAX_PIECES, 0, font);
	// A 40 character line wrapped into 2 pieces costs 42.
	if (*count + pieces + length > limit)
		return false;
	int need = 0;
	// A negative length counts as 0 here and in the copy below, so need matches the bytes written
	// before the terminator.
	for (int i = 0; i < pieces; i++)
		need += (lengths[i] > 0 ? lengths[i] : 0) + 1;
	if (used + need + 1 > text_size)
		return false;
	*count += pieces + length;
	char *out = text + used;
	for (int i = 0; i < pieces; i++) {
		const int n = lengths[i] > 0 ? lengths[i] : 0;
		memcpy(out, starts[i], (size_t)n);
		out += n;
		*out++ = '\n';
	}
	*out = 0;
	return true;
}

int scroll_text_height(const char *text, int font)
{
	int lines = 0;
	for (const char *p = text; *p; p++)
		if (*p == '\n')
			lines++;
	return lines * font_get_height(font);
}
