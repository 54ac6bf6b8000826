/*
 * Turns one line of text into a call of a registered command handler and supplies that handler
 * with its arguments. Command records insert themselves into a sorted table; console_execute
 * copies the line into a work buffer, looks up its command word and calls the handler, which pulls
 * further words through console_get_arg. Each such read goes from the cursor through the tokenizer
 * to the classifier and leaves its result in globals, so a value must be used or copied before the
 * next read. A wrong argument leaves the handler by an exception that console_execute turns into
 * -1.
 */
#include "ksdk/os/console_cmd.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "ksdk/os/console.h"

char console_arg_text[CONSOLE_MAX_LINE + 1];
char console_arg_typed[CONSOLE_MAX_LINE + 1];
int console_arg_int;
float console_arg_float;
int console_arg_kind;

bool console_mode_run;
bool console_mode_status;
bool console_mode_help;

namespace {

// Zero-initialised before any static constructor runs, so commands declared as
// statics in any file can register in any order.
ConsoleCommandTable command_table;

// The class of a token's first character decides how it is read. CC_WORD and CC_NUMBER characters
// run together, so "map2" and "-1.5" are one token each, while a CC_SINGLE character such as ','
// or '?' is a token by itself.
enum CharClass : unsigned char { CC_SINGLE, CC_WORD, CC_NUMBER, CC_QUOTE, CC_END };

constexpr struct CharClasses {
	CharClass c[256];
	constexpr CharClasses() : c()
	{
		for (int i = 0; i < 256; i++)
			c[i] = CC_SINGLE;
		for (int i = 'A'; i <= 'Z'; i++)
			c[i] = CC_WORD;
		for (int i = 'a'; i <= 'z'; i++)
			c[i] = CC_WORD;
		for (unsigned char w : {'_', ':', '\\'})
			c[w] = CC_WORD;
		for (int i = '0'; i <= '9'; i++)
			c[i] = CC_NUMBER;
		for (unsigned char n : {'.', '-', '+'})
			c[n] = CC_NUMBER;
		c[(unsigned char)'"'] = CC_QUOTE;
		c[0] = CC_END;
	}
} char_classes;

inline CharClass class_of(char ch)
{
	// The cast keeps bytes above 127 from becoming negative indices where char is signed.
	return char_classes.c[(unsigned char)ch];
}

inline bool word_or_number(char ch)
{
	CharClass k = class_of(ch);
	return k == CC_WORD || k == CC_NUMBER;
}

// The line being executed: a work copy and the cursor in it.
char work_line[CONSOLE_MAX_LINE + 1];
const char *cursor = work_line;
// console_execute calls in progress; an argument error outside of one has no
// line to abandon.
int execute_depth = 0;
bool last_line_secret = false;

struct ArgumentError {};

// Folds A to Z to lower case before comparing. The table order rests on this: '_' (95) sorts
// before every letter, since letters compare as 97 to 122.
int compare_nocase(const char *a, const char *b)
{
	for (;; a++, b++) {
		int ca = (unsigned char)*a, cb = (unsigned char)*b;
		if (ca >= 'A' && ca <= 'Z')
			ca += 'a' - 'A';
		if (cb >= 'A' && cb <= 'Z')
			cb += 'a' - 'A';
		if (ca != cb || ca == 0)
			return ca - cb;
	}
}

bool all_number_chars(const char *t)
{
	for (; *t; t++)
		if (class_of(*t) != CC_NUMBER)
			return false;
	return true;
}

int clamp_to_int(long long v)
{
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return (int)v;
}

// Adds a bit for each kind the text fits, so one argument can satisfy different requests: "12"
// gets CONARG_FLOAT and CONARG_INT, "1.5" only CONARG_FLOAT.
void classify_word(int &kind)
{
	const char *t = console_arg_text;
	if (all_number_chars(t)) {
		kind |= CONARG_FLOAT;
		console_arg_float = (float)strtod(t, nullptr);
		if (!strchr(t, '.')) {
			kind |= CONARG_INT;
			// Saturates where the C library's atoi would overflow.
			console_arg_int = clamp_to_int(strtoll(t, nullptr, 10));
		}
	} else if (t[0] == '0' && t[1] == 'x') {
		char *end = nullptr;
		unsigned long long v = strtoull(t, &end, 0);
		// The whole word must parse: in "0xzz" the conversion stops at the 'x', so no number kind
		// is set.
		if (end && *end == 0) {
			kind |= CONARG_HEX | CONARG_INT;
			// Hexadecimal words are bit patterns: 0xFFFFFFFF is -1.
			if (v > 0xFFFFFFFFull)
				v = 0xFFFFFFFFull;
			console_arg_int = (int)(unsigned)v;
		}
	}
	if (compare_nocase(t, "on") == 0 || compare_nocase(t, "true") == 0)
		kind |= CONARG_TRUE;
	if (compare_nocase(t, "off") == 0 || compare_nocase(t, "false") == 0)
		kind |= CONARG_FALSE;
	if (strcmp(t, "+") == 0)
		kind |= CONARG_PLUS;
	if (strcmp(t, "-") == 0)
		kind |= CONARG_MINUS;
	if (strcmp(t, ",") == 0)
		kind |= CONARG_COMMA;
}

} // namespace

// ---- Command table ----

ConsoleCommand::ConsoleCommand(const char *name_, const char *help_, ConsoleHandler handler_, bool secret_)
{
	ConsoleCommandTable &t = command_table;
	// Returning here leaves the null defaults in the record and keeps it out of the table, so no
	// lookup can find it.
	if (!name_ || t.count >= MAX_CONSOLE_COMMANDS)
		return;
	// The slot is that of the first entry sorting after the new name, or the end. Adding "kick" to
	// "help", "level" gives at = 1, and "level" moves to slot 2.
	int at = t.count;
	for (int i = 0; i < t.count; i++) {
		int c = compare_nocase(t.commands[i]->name, name_);
		if (c == 0)
			return;
		if (c > 0) {
			at = i;
			break;
		}
	}
	name = name_;
	help = help_;
	handler = handler_;
	secret = secret_;
	// Runs downwards so that no entry is overwritten before it has been moved.
	for (int i = t.count; i > at; i--)
		t.commands[i] = t.commands[i - 1];
	t.commands[at] = this;
	t.count++;
}

ConsoleCommandTable &console_command_table()
{
	return command_table;
}

ConsoleCommand *console_find_command(const char *name)
{
	if (!name)
		return nullptr;
	for (int i = 0; i < command_table.count; i++)
		if (compare_nocase(command_table.commands[i]->name, name) == 0)
			return command_table.commands[i];
	return nullptr;
}

void console_list_commands()
{
	console_print(console_text(CONSOLE_TEXT_AVAILABLE_FUNCTIONS));
	for (int i = 0; i < command_table.count; i++) {
		const ConsoleCommand *c = command_table.commands[i];
		if (c->help && c->help[0])
			console_printf(" %s - %s\n", c->name, c->help);
	}
}

// ---- Tokenizer ----

void console_lexer_start(const char *text)
{
	// The text is not copied; it must stay alive and unchanged while tokens are read from it.
	cursor = text ? text : "";
}

// At the end of the text this returns 0 without advancing, so repeated calls stay on the
// terminator.
int console_lexer_next_char()
{
	char c = *cursor;
	if (c)
		cursor++;
	return (unsigned char)c;
}

void console_skip_blanks()
{
	while (*cursor == ' ' || *cursor == '\t')
		cursor++;
}

std::string console_rest_of_line()
{
	console_skip_blanks();
	std::string text;
	for (int c; (c = console_lexer_next_char()) != 0 && c != '\n' && c != '\r';)
		text += (char)c;
	while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
		text.pop_back();
	// The size test keeps a lone quote from counting as both the opening and the closing one.
	if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
		text = text.substr(1, text.size() - 2);
	return text;
}

void console_read_word(char *out)
{
	int n = 0;
	// A word longer than the limit is split: what remains is read as the next token.
	while (n < CONSOLE_MAX_TOKEN && word_or_number(*cursor))
		out[n++] = (char)console_lexer_next_char();
	out[n] = 0;
}

// Writes both quotes, adding the closing one even if the line lacks it, so console_get_arg can
// drop one character at each end. out needs up to 201 bytes: 198 characters, two quotes and the
// terminator.
void console_read_quoted(char *out)
{
	int n = 0;
	out[n++] = (char)console_lexer_next_char();
	int taken = 0;
	while (taken < CONSOLE_MAX_TOKEN && *cursor && *cursor != '"') {
		out[n++] = (char)console_lexer_next_char();
		taken++;
	}
	// Step over the closing quote only when there is one: an unclosed quote
	// must not carry the cursor past the end of the line.
	if (*cursor == '"')
		console_lexer_next_char();
	out[n++] = '"';
	out[n] = 0;
}

void console_set_lowercase(char *text)
{
	for (; *text; text++)
		if (*text >= 'A' && *text <= 'Z')
			*text = (char)(*text - 'A' + 'a');
}

int console_read_token(char *typed, char *text)
{
	console_skip_blanks();
	int kind = CONARG_WORD;
	switch (class_of(*cursor)) {
	case CC_WORD:
	case CC_NUMBER:
		console_read_word(typed);
		break;
	case CC_QUOTE:
		console_read_quoted(typed);
		kind |= CONARG_QUOTED;
		break;
	case CC_END:
		typed[0] = 0;
		kind = CONARG_END;
		break;
	default:
		typed[0] = (char)console_lexer_next_char();
		typed[1] = 0;
		break;
	}
	strcpy(text, typed);
	return kind;
}

// ---- Arguments ----

void console_get_arg(int accepted, bool keep_case)
{
	int kind = console_read_token(console_arg_typed, console_arg_text);
	if (!keep_case)
		console_set_lowercase(console_arg_text);
	console_arg_int = 0;
	console_arg_float = 0.0f;
	// For "ab" in quotes n is 4: two characters move down and the terminator lands at index 2.
	// console_arg_typed keeps its quotes.
	if (kind & CONARG_QUOTED) {
		size_t n = strlen(console_arg_text);
		memmove(console_arg_text, console_arg_text + 1, n - 2);
		console_arg_text[n - 2] = 0;
	}
	if (!(kind & CONARG_END)) {
		classify_word(kind);
		// An integer also answers a request for a truth value: 0 is false, any other number true.
		if (kind & CONARG_INT)
			kind |= console_arg_int != 0 ? CONARG_TRUE : CONARG_FALSE;
	}
	// Callers see quoted text as CONARG_WORD; the quoted bit never reaches the comparison with
	// accepted.
	kind &= ~CONARG_QUOTED;
	console_arg_kind = kind;
	if (kind & accepted)
		return;
	if (kind & CONARG_END)
		console_print(console_text(CONSOLE_TEXT_NOT_ENOUGH_PARAMETERS));
	else
		console_printf(console_text(CONSOLE_TEXT_INVALID_PARAMETER), console_arg_text);
	// Outside console_execute the function returns normally, and only console_arg_kind tells the
	// caller of the mismatch.
	if (execute_depth > 0)
		throw ArgumentError{};
}

// ---- Executing a line ----

bool console_last_line_secret()
{
	return last_line_secret;
}

int console_execute(const char *line)
{
	if (!line)
		return -1;
	// At most 255 bytes are examined, so a length of 255 means "too long" whatever follows.
	size_t len = strnlen(line, CONSOLE_MAX_LINE);
	last_line_secret = false;
	if (len == 0 || len >= (size_t)CONSOLE_MAX_LINE)
		return -1;

	// A handler that executes a line of its own gets the outer line back afterwards.
	char saved_line[CONSOLE_MAX_LINE + 1];
	memcpy(saved_line, work_line, sizeof saved_line);
	// The cursor may stand in a text of the caller's (console_lexer_start), not
	// in the work line: it is kept as it is, never as an offset into the line.
	const char *saved_cursor = cursor;
	bool saved_run = console_mode_run, saved_status = console_mode_status, saved_help = console_mode_help;
	// The destructor runs on each return below, including the one in the catch block, so the outer
	// line resumes where it stood.
	struct Restore {
		char *saved;
		const char *cursor_was;
		bool run, status, help;
		~Restore()
		{
			memcpy(work_line, saved, sizeof work_line);
			cursor = cursor_was;
			console_mode_run = run;
			console_mode_status = status;
			console_mode_help = help;
			execute_depth--;
		}
	} restore{saved_line, saved_cursor, saved_run, saved_status, saved_help};
	execute_depth++;

	// '%' is read as '_', so no argument can carry a format conversion.
	for (size_t i = 0; i <= len; i++)
		work_line[i] = line[i] == '%' ? '_' : line[i];
	console_lexer_start(work_line);

	try {
		enum { RUN, STATUS, HELP } mode = RUN;
		// CONARG_ANY has every bit set, so this read cannot raise ArgumentError, not even at the
		// end of the line.
		console_get_arg(CONARG_ANY);
		if (strcmp(console_arg_text, "?") == 0) {
			console_get_arg(CONARG_ANY);
			if (console_arg_kind & CONARG_END) {
				console_list_commands();
				return 0;
			}
			mode = STATUS;
		}
		// Also tested after a '?', so "? help level" ends in help mode.
		if (strcmp(console_arg_text, "help") == 0 || strcmp(console_arg_text, "man") == 0) {
			console_get_arg(CONARG_ANY);
			if (console_arg_kind & CONARG_END) {
				console_list_commands();
				return 0;
			}
			mode = HELP;
		}
		if (!(console_arg_kind & CONARG_WORD)) {
			console_printf(console_text(CONSOLE_TEXT_INVALID_KEYWORD), console_arg_text);
			return -1;
		}
		ConsoleCommand *cmd = console_find_command(console_arg_text);
		// Set before the handler runs, because an abandoned line never reaches the second
		// assignment.
		last_line_secret = cmd && cmd->secret;
		if (!cmd) {
			console_printf(console_text(CONSOLE_TEXT_UNKNOWN_COMMAND), console_arg_text);
			return -1;
		}
		console_mode_run = mode == RUN;
		// Run mode raises the status flag too, so a handler that tests it also does its status
		// part on an ordinary call.
		console_mode_status = mode == RUN || mode == STATUS;
		console_mode_help = mode == HELP;
		if (cmd->handler)
			cmd->handler();
		last_line_secret = cmd->secret; // a nested line may have changed it
		if (mode != RUN)
			return 0;
		// Words the handler left unread are reported but do not fail the line.
		console_get_arg(CONARG_ANY);
		if (!(console_arg_kind & CONARG_END)) {
			console_skip_blanks();
			console_printf("Ignoring the unused command line tail '%s %s'\n", console_arg_typed, cursor);
		}
		return 0;
	} catch (const ArgumentError &) {
		return -1;
	}
}
