#include "ksdk/parse/parse.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/kfile/textfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"

namespace {

// The source name that fatal parse errors report.
const char *const PARSE_SOURCE = "parse";
// What an empty parser reads: the end of the text at once.
const char empty_text[1] = {0};

// Preload mode (process-wide).
struct Preload {
	char *buffer = nullptr;
	int capacity = 0;
	int path_type = 0;
	char name[PARSE_FILE_NAME_SIZE] = "";
} preload;

bool in_preload_buffer(const char *text)
{
	return preload.buffer && text >= preload.buffer && text < preload.buffer + preload.capacity;
}

void copy_name(char *out, const char *name)
{
	snprintf(out, PARSE_FILE_NAME_SIZE, "%s", name ? name : "");
}

inline char lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

// True when text begins with keyword, ignoring case; the text's zero stops the
// comparison, so nothing is read past the end.
bool begins_with_nocase(const char *text, const char *keyword, size_t *length)
{
	size_t i = 0;
	for (; keyword[i]; i++)
		if (lower(text[i]) != lower(keyword[i]))
			return false;
	*length = i;
	return true;
}

bool equal_nocase(const char *a, const char *b)
{
	for (; *a && *b; a++, b++)
		if (lower(*a) != lower(*b))
			return false;
	return *a == *b;
}

inline bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

inline int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// A line ends at a CR, and at an LF that does not complete a CR LF pair, so
// CR LF, CR and LF files all count their lines.
inline bool ends_line(const TableParser &tp, const char *p)
{
	return *p == '\r' || (*p == '\n' && (p == tp.start || p[-1] != '\r'));
}

int lines_in(const TableParser &tp, const char *from, const char *to)
{
	int n = 0;
	for (const char *p = from; p < to; p++)
		n += ends_line(tp, p);
	return n;
}

// Moves the cursor to p, counting the lines passed.
void advance_to(TableParser &tp, const char *p)
{
	tp.line += lines_in(tp, tp.cursor, p);
	tp.cursor = p;
}

inline bool line_end_char(char c)
{
	return c == 0 || c == '\r' || c == '\n';
}

[[noreturn]] void error_quoted(const TableParser &tp, const char *text)
{
	char expected[512];
	snprintf(expected, sizeof expected, "\"%s\"", text);
	parse_error(tp, expected);
}

// The digits at p, hexadecimal after "0x" or "0X", else decimal (wrapping at
// 32 bits); the end of the number, or null when it has no digits.
const char *unsigned_at(const char *p, uint32_t *value)
{
	*value = 0;
	int digits = 0;
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
		p += 2;
		for (int d; (d = hex_value(*p)) >= 0; p++, digits++)
			*value = *value * 16 + (uint32_t)d;
	} else {
		for (; is_digit(*p); p++, digits++)
			*value = *value * 10 + (uint32_t)(*p - '0');
	}
	return digits ? p : nullptr;
}

// An integer at the cursor (no white space skipped); a failure is reported
// with the cursor at report_at.
int read_int_here(TableParser &tp, const char *report_at)
{
	const char *p = tp.cursor;
	bool negative = false;
	if (*p == '-') {
		negative = true;
		p++;
	}
	uint32_t value;
	p = unsigned_at(p, &value);
	if (!p) {
		tp.cursor = report_at;
		parse_error(tp, "an integer");
	}
	tp.cursor = p;
	return (int)(negative ? 0u - value : value);
}

// After white space and comments the character c is consumed; anything else
// stops the program expecting what.
void required_char(TableParser &tp, char c, const char *what)
{
	parse_skip_space(tp);
	if (*tp.cursor != c)
		parse_error(tp, what);
	tp.cursor++;
}

// A list in parentheses: element(count) reads each element until the ')'.
// Running out of text, or past capacity (-1: no bound) elements, is reported
// as a missing terminator.
template <class Element>
int read_list(TableParser &tp, int capacity, const char *what, Element element)
{
	required_char(tp, '(', what);
	int count = 0;
	for (;;) {
		parse_skip_space(tp);
		if (*tp.cursor == ')')
			break;
		if (parse_at_end(tp) || (capacity >= 0 && count >= capacity)) {
			char expected[64];
			snprintf(expected, sizeof expected, "%s terminator", what);
			parse_error(tp, expected);
		}
		element(count++);
	}
	tp.cursor++;
	return count;
}

// The end of the line that p is on: its CR, LF or the end of the text.
const char *line_end_from(const char *p)
{
	while (!line_end_char(*p))
		p++;
	return p;
}

// The quoted name at the cursor, looked up by find (a value, or false to
// refuse it); a refused name stops the program expecting what, reported at
// the name.
template <class Find>
int read_name_as(TableParser &tp, const char *what, Find find)
{
	parse_skip_space(tp);
	ParseMark at;
	parse_mark(tp, at);
	char name[PARSE_NAME_SIZE];
	parse_read_delimited_string(tp, name, PARSE_NAME_SIZE, '"', '"');
	int value;
	if (!find(name, &value)) {
		parse_reset_to_mark(tp, at);
		parse_error(tp, what);
	}
	return value;
}

// The index of the entry of names equal to name (case ignored); false when none is.
bool index_in(const char *const *names, int count, const char *name, int *index)
{
	for (int i = 0; i < count; i++)
		if (equal_nocase(name, names[i])) {
			*index = i;
			return true;
		}
	return false;
}

} // namespace

TableParser::TableParser()
	: cursor(empty_text)
{
}

TableParser::TableParser(const char *name, int path_type)
	: cursor(empty_text)
{
	if (parse_open(*this, name, path_type) != 0) {
		char text[PARSE_FILE_NAME_SIZE + 32];
		snprintf(text, sizeof text, "Unable to open parse file %s", name ? name : "");
		console_fatal_error(PARSE_SOURCE, __LINE__, text);
	}
}

int parse_open(TableParser &tp, const char *name, int path_type)
{
	FileHandle file;
	int result = file_open(&file, name, FILE_MODE_READ, path_type);
	if (result != 0)
		return result;
	int size = file_size(&file, nullptr, path_type);
	if (size < 0) {
		file_close(&file);
		return size;
	}
	char *text = new char[(size_t)size + 1];
	int got = file_read(&file, text, size);
	result = file_close(&file);
	if (got != size || result != 0) {
		delete[] text;
		return result != 0 ? result : FILE_ERR_SHORT_READ;
	}
	text[size] = 0;
	parse_close(tp);
	tp.start = text;
	tp.size = size;
	copy_name(tp.file_name, name);
	parse_rewind(tp);
	return 0;
}

TableParser::~TableParser()
{
	parse_close(*this);
}

void parse_open_text(TableParser &tp, const char *text)
{
	parse_close(tp);
	if (!text)
		text = "";
	size_t n = strlen(text);
	tp.start = new char[n + 1];
	memcpy(tp.start, text, n + 1);
	tp.size = (int)n;
	tp.file_name[0] = 0;
	parse_rewind(tp);
}

void parse_close(TableParser &tp)
{
	if (!in_preload_buffer(tp.start))
		delete[] tp.start;
	tp.start = nullptr;
	tp.cursor = empty_text;
	tp.size = 0;
	tp.line = 0;
}

void parse_rewind(TableParser &tp)
{
	tp.cursor = tp.start ? tp.start : empty_text;
	tp.line = 1;
}

void parse_mark(const TableParser &tp, ParseMark &mark)
{
	mark.line = tp.line;
	mark.cursor = tp.cursor;
}

void parse_reset_to_mark(TableParser &tp, const ParseMark &mark)
{
	tp.line = mark.line;
	tp.cursor = mark.cursor;
}

bool parse_at_end(const TableParser &tp)
{
	return *tp.cursor == 0;
}

uint32_t parse_checksum(const TableParser &tp)
{
	Crc32 crc;
	return crc32_update(crc, tp.start, tp.start ? (size_t)tp.size : 0);
}

void parse_set_preload_buffer(void *buffer, int capacity, int path_type, const char *name)
{
	preload = Preload{};
	if (!buffer || capacity <= 0)
		return;
	if (!packfile_read_whole(buffer, (size_t)capacity, name))
		return;
	preload.buffer = static_cast<char *>(buffer);
	preload.capacity = capacity;
	preload.path_type = path_type;
	copy_name(preload.name, name);
}

bool parse_preload_active()
{
	return preload.buffer != nullptr;
}

void parse_error(const TableParser &tp, const char *expected)
{
	// Control and non-ASCII bytes are shown as character 22 so the report
	// stays one readable block.
	auto shown = [](char c) { return ((unsigned char)c < 32 || (unsigned char)c > 127) ? (char)22 : c; };
	const char *cursor = tp.cursor;
	char after[41];
	int n = 0;
	for (; n < 40 && cursor[n]; n++)
		after[n] = shown(cursor[n]);
	after[n] = 0;

	const char *base = tp.start ? tp.start : cursor;
	const char *from = cursor - base > 40 ? cursor - 40 : base;
	char before[41];
	n = 0;
	for (const char *p = from; p < cursor; p++)
		before[n++] = shown(*p);
	before[n] = 0;

	char message[2048];
	snprintf(message, sizeof message,
		 "Parsing file \"%s\", at line #%d\nExpected %s but found this text:\n\n[%s]\n\nPrior text was "
		 "this:\n\n[%s]\n",
		 tp.file_name, tp.line, expected ? expected : "", after, before);
	console_fatal_error(PARSE_SOURCE, __LINE__, message);
}

void parse_skip_space(TableParser &tp)
{
	const char *p = tp.cursor;
	int line = tp.line;
	for (;;) {
		char c = *p;
		if (c == ' ' || (c >= 9 && c <= 12)) {
			if (c == '\n' && (p == tp.start || p[-1] != '\r'))
				line++;
			p++;
		} else if (c == '\r') {
			line++;
			p++;
		} else if (c == '/' && p[1] == '/') {
			// To the line end, which is left for the rules above. Stopping at
			// an LF too keeps a comment in an LF file from eating the rest.
			p += 2;
			while (!line_end_char(*p))
				p++;
		} else if (c == '/' && p[1] == '*') {
			p += 2;
			while (*p && !(p[0] == '*' && p[1] == '/')) {
				if (*p == '\r' || (*p == '\n' && p[-1] != '\r'))
					line++;
				p++;
			}
			if (*p)
				p += 2;
		} else {
			break;
		}
	}
	tp.cursor = p;
	tp.line = line;
}

bool parse_peek_string(TableParser &tp, const char *keyword)
{
	parse_skip_space(tp);
	size_t n;
	return !parse_at_end(tp) && begins_with_nocase(tp.cursor, keyword, &n);
}

bool parse_optional_string(TableParser &tp, const char *keyword)
{
	parse_skip_space(tp);
	size_t n;
	if (parse_at_end(tp) || !begins_with_nocase(tp.cursor, keyword, &n))
		return false;
	advance_to(tp, tp.cursor + n);
	return true;
}

void parse_required_string(TableParser &tp, const char *keyword)
{
	if (!parse_optional_string(tp, keyword))
		error_quoted(tp, keyword);
}

bool parse_optional_quoted_string(TableParser &tp, const char *keyword)
{
	parse_skip_space(tp);
	size_t n;
	const char *p = tp.cursor;
	if (p[0] != '"' || !begins_with_nocase(p + 1, keyword, &n) || p[1 + n] != '"')
		return false;
	advance_to(tp, p + n + 2);
	return true;
}

bool parse_find_string(TableParser &tp, const char *text, const char *stop)
{
	parse_skip_space(tp);
	const char *found = strstr(tp.cursor, text);
	if (!found)
		return false;
	if (stop && stop[0]) {
		const char *s = strstr(tp.cursor, stop);
		if (s && s < found)
			return false;
	}
	advance_to(tp, found);
	return true;
}

bool parse_find_string_wrap(TableParser &tp, const char *text)
{
	ParseMark mark;
	parse_mark(tp, mark);
	if (parse_find_string(tp, text, nullptr))
		return true;
	parse_rewind(tp);
	if (parse_find_string(tp, text, nullptr))
		return true;
	parse_reset_to_mark(tp, mark);
	return false;
}

bool parse_skip_to(TableParser &tp, const char *text, const char *stop)
{
	if (!parse_find_string(tp, text, stop))
		return false;
	advance_to(tp, tp.cursor + strlen(text));
	return true;
}

void parse_required_after_search(TableParser &tp, const char *text)
{
	if (!parse_find_string_wrap(tp, text))
		error_quoted(tp, text);
	advance_to(tp, tp.cursor + strlen(text));
}

int parse_copy_until(TableParser &tp, char *buffer, int size, const char *text, const char *stop)
{
	parse_skip_space(tp);
	const char *from = tp.cursor;
	if (!parse_find_string(tp, text, stop)) {
		if (!parse_read_line(tp, buffer, size))
			return 0;
		return (int)strlen(buffer);
	}
	if (size <= 0)
		return 0;
	size_t n = (size_t)(tp.cursor - from);
	if (n > (size_t)size - 1)
		n = (size_t)size - 1;
	memcpy(buffer, from, n);
	buffer[n] = 0;
	return (int)n;
}

bool parse_read_bool(TableParser &tp)
{
	parse_skip_space(tp);
	size_t n;
	bool value;
	if (begins_with_nocase(tp.cursor, "true", &n) || begins_with_nocase(tp.cursor, "yes", &n))
		value = true;
	else if (begins_with_nocase(tp.cursor, "false", &n) || begins_with_nocase(tp.cursor, "no", &n))
		value = false;
	else
		parse_error(tp, "a boolean value");
	// The rest of the word goes with it.
	const char *p = tp.cursor + n;
	while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || is_digit(*p) || *p == '_')
		p++;
	tp.cursor = p;
	return value;
}

int parse_read_int(TableParser &tp)
{
	parse_skip_space(tp);
	return read_int_here(tp, tp.cursor);
}

uint32_t parse_read_uint(TableParser &tp)
{
	parse_skip_space(tp);
	uint32_t value;
	const char *p = unsigned_at(tp.cursor, &value);
	if (!p)
		parse_error(tp, "a uint");
	tp.cursor = p;
	return value;
}

float parse_read_float(TableParser &tp)
{
	parse_skip_space(tp);
	const char *begin = tp.cursor;
	bool negative = false;
	if (*tp.cursor == '-') {
		negative = true;
		tp.cursor++;
	}
	long double whole = 0;
	if (*tp.cursor != '.')
		whole = read_int_here(tp, begin);
	long double fraction = 0;
	if (*tp.cursor == '.') {
		const char *p = tp.cursor + 1;
		long double weight = 0.1L;
		for (; is_digit(*p); p++) {
			fraction += (*p - '0') * weight;
			weight *= 0.1L;
		}
		tp.cursor = p;
	}
	long double value = whole + fraction;
	return (float)(negative ? -value : value);
}

Vector3 parse_read_vector(TableParser &tp)
{
	required_char(tp, '<', "a vector");
	Vector3 v;
	v.x = parse_read_float(tp);
	parse_optional_string(tp, ",");
	v.y = parse_read_float(tp);
	parse_optional_string(tp, ",");
	v.z = parse_read_float(tp);
	required_char(tp, '>', "a vector terminator");
	return v;
}

Matrix3 parse_read_matrix(TableParser &tp)
{
	required_char(tp, '[', "a matrix");
	Matrix3 m;
	m.rvec = parse_read_vector(tp);
	parse_optional_string(tp, ",");
	m.uvec = parse_read_vector(tp);
	parse_optional_string(tp, ",");
	m.fvec = parse_read_vector(tp);
	required_char(tp, ']', "a matrix terminator");
	return m;
}

Color parse_read_color(TableParser &tp)
{
	required_char(tp, '{', "a color");
	int r = parse_read_int(tp);
	parse_required_string(tp, ",");
	int g = parse_read_int(tp);
	parse_required_string(tp, ",");
	int b = parse_read_int(tp);
	int a = 0;
	if (parse_optional_string(tp, ","))
		a = parse_read_int(tp);
	required_char(tp, '}', "a color terminator");
	return Color(r, g, b, a);
}

int parse_read_delimited_string(TableParser &tp, char *buffer, int size, char open, char close)
{
	parse_skip_space(tp);
	if (*tp.cursor != open)
		parse_error(tp, "a string");
	const char *begin = tp.cursor + 1;
	const char *p = begin;
	// The text ends with its line; an LF ends it as a CR does.
	while (*p != close && !line_end_char(*p))
		p++;
	if (*p != close)
		parse_error(tp, "a string terminator");
	int length = (int)(p - begin);
	if (length >= size) {
		char text[128];
		snprintf(text, sizeof text, "Not enough storage provided (%d) for parsed C string (len=%d)", size, length);
		console_fatal_error(PARSE_SOURCE, __LINE__, text);
	}
	memcpy(buffer, begin, (size_t)length);
	buffer[length] = 0;
	tp.cursor = p + 1;
	return length;
}

void parse_read_string(TableParser &tp, String *out, char open, char close)
{
	char text[255];
	parse_read_delimited_string(tp, text, sizeof text, open, close);
	out->set_text(text);
}

int parse_read_xstr(TableParser &tp, char *buffer, int size, char open, char close)
{
	parse_required_string(tp, "XSTR(");
	int number = parse_read_int(tp);
	parse_required_string(tp, ",");
	parse_read_delimited_string(tp, buffer, size, open, close);
	parse_required_string(tp, ")");
	return number;
}

bool parse_read_line(TableParser &tp, char *buffer, int size)
{
	if (parse_at_end(tp))
		return false;
	// The line ends at a CR or, in an LF file, at its LF.
	const char *end = line_end_from(tp.cursor);
	long length = end - tp.cursor;
	if (size <= 0 || length >= size)
		return false;
	memcpy(buffer, tp.cursor, (size_t)length);
	buffer[length] = 0;
	tp.cursor = end;
	return true;
}

bool parse_read_line_skip(TableParser &tp, char *buffer, int size)
{
	parse_skip_space(tp);
	return parse_read_line(tp, buffer, size);
}

bool parse_read_line_string(TableParser &tp, String *out)
{
	if (parse_at_end(tp)) {
		out->set_text(nullptr);
		return false;
	}
	const char *end = line_end_from(tp.cursor);
	out->set_text(tp.cursor, (int)(end - tp.cursor));
	tp.cursor = end;
	return true;
}

bool parse_read_line_string_skip(TableParser &tp, String *out)
{
	parse_skip_space(tp);
	return parse_read_line_string(tp, out);
}

namespace {

// The text up to terminator (trailing white space dropped) as [begin, end);
// the terminator is consumed.
void read_multiline(TableParser &tp, const char *terminator, const char **begin, const char **end)
{
	parse_skip_space(tp);
	*begin = tp.cursor;
	if (!parse_find_string(tp, terminator, nullptr)) {
		char expected[512];
		snprintf(expected, sizeof expected, "multiline terminator \"%s\"", terminator);
		parse_error(tp, expected);
	}
	const char *e = tp.cursor;
	while (e > *begin && (e[-1] == ' ' || (e[-1] >= 9 && e[-1] <= 13)))
		e--;
	*end = e;
	advance_to(tp, tp.cursor + strlen(terminator));
}

} // namespace

void parse_read_multiline(TableParser &tp, String *out, const char *terminator)
{
	const char *begin, *end;
	read_multiline(tp, terminator, &begin, &end);
	out->set_text(begin, (int)(end - begin));
}

void parse_read_multiline_flat(TableParser &tp, String *out, const char *terminator)
{
	const char *begin, *end;
	read_multiline(tp, terminator, &begin, &end);
	// A CR becomes a blank and the LF of a CR LF goes; a lone LF (an LF file)
	// becomes a blank too, so the words of two lines never run together.
	std::string flat;
	flat.reserve((size_t)(end - begin));
	for (const char *p = begin; p < end; p++) {
		if (*p == '\r')
			flat += ' ';
		else if (*p != '\n')
			flat += *p;
		else if (p == begin || p[-1] != '\r')
			flat += ' ';
	}
	out->set_text(flat.c_str());
}

int parse_read_string_list(TableParser &tp, String *strings, int capacity)
{
	return read_list(tp, capacity, "a string list",
			 [&](int i) { parse_read_string(tp, &strings[i], '"', '"'); });
}

int parse_read_int_list(TableParser &tp, int *values, int capacity, ParseNameToInt lookup)
{
	// More elements than the caller has room for are refused, like a missing
	// terminator.
	return read_list(tp, capacity, "an integer list", [&](int i) {
		if (*tp.cursor == '"')
			values[i] = read_name_as(tp, "an integer list element",
						 [&](const char *name, int *value) { return lookup && lookup(name, value); });
		else
			values[i] = parse_read_int(tp);
	});
}

int parse_read_float_list(TableParser &tp, float *values, int capacity)
{
	return read_list(tp, capacity, "a float list", [&](int i) { values[i] = parse_read_float(tp); });
}

uint32_t parse_read_flags(TableParser &tp, const char *const *names, int count)
{
	if (count > 32)
		count = 32;
	uint32_t mask = 0;
	read_list(tp, -1, "a flags list", [&](int) {
		mask |= 1u << read_name_as(tp, "a valid flag name", [&](const char *name, int *index) {
			return index_in(names, count, name, index);
		});
	});
	return mask;
}

int parse_read_type(TableParser &tp, const char *const *names, int count)
{
	return read_name_as(tp, "a valid type string",
			    [&](const char *name, int *index) { return index_in(names, count, name, index); });
}

void parse_format_bool(String *out, bool value)
{
	out->set_text(value ? "true" : "false");
}

void parse_format_vector(String *out, const Vector3 &v, int decimals)
{
	char text[256];
	parse_format_vector(text, sizeof text, v, decimals);
	out->set_text(text);
}

void parse_format_matrix(String *out, const Matrix3 &m, int decimals)
{
	char text[1024];
	parse_format_matrix(text, sizeof text, m, decimals);
	out->set_text(text);
}

void parse_format_matrix(char *out, int size, const Matrix3 &m, int d)
{
	if (size <= 0)
		return;
	snprintf(out, (size_t)size,
		 "\n\t[ < %.*f, %.*f, %.*f >\n\t  < %.*f, %.*f, %.*f >\n\t  < %.*f, %.*f, %.*f > ]", d,
		 (double)m.rvec.x, d, (double)m.rvec.y, d, (double)m.rvec.z, d, (double)m.uvec.x, d, (double)m.uvec.y, d,
		 (double)m.uvec.z, d, (double)m.fvec.x, d, (double)m.fvec.y, d, (double)m.fvec.z);
}

void parse_write_long_text(FileHandle *file, const char *text)
{
	const int COLUMNS = 70;
	const char *rest = text ? text : "";
	while (*rest) {
		int length = (int)strlen(rest);
		int line = length;
		if (length > COLUMNS) {
			// After the last blank or CR within the first 70 characters, else
			// after the first one past them, else the rest is one line.
			int at = -1;
			for (int i = COLUMNS - 1; i >= 0 && at < 0; i--)
				if (rest[i] == ' ' || rest[i] == '\r')
					at = i;
			for (int i = COLUMNS; i < length && at < 0; i++)
				if (rest[i] == ' ' || rest[i] == '\r')
					at = i;
			if (at >= 0)
				line = at + 1;
		}
		file_write_text(file, rest, line);
		rest += line;
	}
	file_write_text(file, "$end text", -1);
}

void parse_format_vector(char *out, int size, const Vector3 &v, int decimals)
{
	if (size <= 0)
		return;
	snprintf(out, (size_t)size, "< %.*f, %.*f, %.*f >", decimals, (double)v.x, decimals, (double)v.y, decimals,
		 (double)v.z);
}
