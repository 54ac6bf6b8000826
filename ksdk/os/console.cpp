/*
 * Keeps a ring of coloured text lines, an editable input line and a command history, and shows
 * them either as a sliding overlay or on a terminal. Printed text is split into ring lines; a
 * submitted line goes into the ring through the prompt, is executed, and enters the history if it
 * succeeds. console_do_frame drives both forms: it handles a key, then either draws the overlay or
 * reads a typed terminal line and writes out waiting output. Keyboard, files, drawing and terminal
 * are reached through replaceable tables of function pointers. The prompt is a copy of the input
 * line, so it has to be rebuilt before a line is submitted or drawn.
 */
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ksdk/os/kstring.h"
#include "ksdk/os/os.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "platform/plat_fs.h"
#include "platform/plat_msgbox.h"
#include "platform/plat_terminal.h"
#include "platform/plat_time.h"

namespace {

constexpr const char *HISTORY_FILE = "console_history";
constexpr int BLINK_MS = 300;
constexpr int LINE_HEIGHT = 10;
constexpr int PROMPT_MAX_LINES = 5;

// ---- State ----

ConsoleLine ring[CONSOLE_LINES];
// The slot the next line will be written to, so the newest line sits one slot before it. It always
// equals lines_added modulo CONSOLE_LINES, because both start at 0 and advance together;
// console_draw_terminal relies on that.
int current_line = 0;
char input_line[CONSOLE_INPUT_MAX + 1];
ConsoleLine prompt;
char history[CONSOLE_HISTORY][CONSOLE_LINE_LENGTH];
// Entries 0 to history_newest are valid, oldest first; -1 means the history is empty.
int history_newest = -1;
int history_cursor = 0;
// -1 follows the newest output; any other value is the ring index of the lowest output line drawn.
int scroll_position = -1;
bool open_flag = false;
bool sliding = false;
int slide_position = CONSOLE_SLIDE_CLOSED;
uint32_t blink_deadline = 0;
bool cursor_visible = true;
int redraw_counter = 0;
bool history_enabled = false;
bool initialised = false;
// Stays set across console_shutdown, so starting the console again does not register the exit
// handler a second time.
bool shutdown_registered = false;

// The terminal: lines added to the ring in total, and how many were written.
uint64_t lines_added = 0;
uint64_t lines_written = 0;
// Set by the first dedicated frame: from then on each line is written as it is added.
bool terminal_live = false;
bool terminal_input_closed = false;

std::string last_fatal;

// ---- Hooks ----

const char *(*text_source)(int) = nullptr;
// Any hook may be null, so each one is tested before it is called.
ConsoleKeyInput keys = {};

bool default_read(const char *name, bool, std::string *out)
{
	// Loose files only: no pack (of a user map or otherwise) can supply them.
	FILE *f = plat_fs_open(name, "rb");
	if (!f)
		return false;
	out->clear();
	char buf[4096];
	size_t got;
	// fread returns 0 both at the end of the file and on an error, so ferror decides afterwards.
	// After a failure, out can still hold the part that was read.
	while ((got = fread(buf, 1, sizeof buf, f)) > 0)
		out->append(buf, got);
	bool ok = !ferror(f);
	fclose(f);
	return ok;
}

bool default_write(const char *name, const std::string &data)
{
	FILE *f = plat_fs_open(name, "wb");
	if (!f)
		return false;
	bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
	// fclose flushes buffered data and can fail even when fwrite succeeded. It stands before the
	// && so that the file is closed after a failed write too.
	ok = fclose(f) == 0 && ok;
	return ok;
}

const ConsoleFileAccess default_files = {default_read, default_write};
ConsoleFileAccess files = default_files;

ConsoleDrawing drawing = {};

const ConsoleTerminal default_terminal = {plat_terminal_stdout_is_tty, plat_terminal_write, plat_terminal_read_line};
ConsoleTerminal terminal = default_terminal;

// ---- Helpers ----

void copy_text(char *out, size_t size, const char *text)
{
	// Longer text is cut to size - 1 characters and always terminated. The size must be at least
	// 1, because size - 1 would wrap around for 0.
	size_t n = strnlen(text, size - 1);
	memcpy(out, text, n);
	out[n] = 0;
}

// "] " and the input line. Built by copying, not formatting: a dedicated
// server rebuilds it every frame.
void rebuild_prompt()
{
	static_assert(sizeof prompt.text >= 2 + sizeof input_line, "the prompt holds any input line");
	prompt.text[0] = ']';
	prompt.text[1] = ' ';
	copy_text(prompt.text + 2, sizeof prompt.text - 2, input_line);
	prompt.color = CONSOLE_DEFAULT_COLOR;
}

// Terminal form of one ring line: colour tags become ANSI colours (or vanish),
// and control characters are shown as '?' so that text from other players
// (names, chat) cannot drive the terminal.
std::string terminal_form(const char *text, bool ansi)
{
	static const struct {
		const char *tag;
		const char *code;
	} tags[] = {{"[$Red]", "\x1b[31m"}, {"[$Blue]", "\x1b[34m"}, {"[$White]", "\x1b[37m"}};
	// For example, "[$Red]Hi" becomes ESC[31m, "Hi", ESC[0m and a line break with ansi set, and
	// just "Hi" and a line break without it. An unknown tag such as "[$Green]" is copied as
	// ordinary text.
	std::string out;
	bool coloured = false;
	for (const char *p = text; *p;) {
		bool tagged = false;
		if (*p == '[') {
			for (const auto &t : tags) {
				size_t n = strlen(t.tag);
				if (strncmp(p, t.tag, n) == 0) {
					if (ansi) {
						out += t.code;
						coloured = true;
					}
					p += n;
					tagged = true;
					break;
				}
			}
		}
		if (tagged)
			continue;
		// The unsigned type matters: with a signed char, bytes from 128 up would be negative,
		// count as below 32 and turn into '?'.
		unsigned char c = (unsigned char)*p++;
		out.push_back((c < 32 && c != '\t') || c == 127 ? '?' : (char)c);
	}
	if (coloured)
		out += "\x1b[0m";
	out.push_back('\n');
	return out;
}

// Text printed before the console starts, or in a fatal message: line breaks
// and tabs stay, CR LF becomes a line break, and every other control character
// is shown as '?' (a settings file or a name could hold an escape sequence).
std::string plain_text(const char *text)
{
	std::string out;
	for (const char *p = text; *p; p++) {
		unsigned char c = (unsigned char)*p;
		// Only a CR directly before LF is dropped; a lone CR falls through and becomes '?'.
		if (c == '\r' && p[1] == '\n')
			continue;
		out.push_back((c < 32 && c != '\t' && c != '\n') || c == 127 ? '?' : (char)c);
	}
	return out;
}

void write_line_to_terminal(const ConsoleLine &line)
{
	if (!terminal.write)
		return;
	std::string t = terminal_form(line.text, terminal.output_is_tty && terminal.output_is_tty());
	terminal.write(t.data(), t.size());
}

// Every line enters the ring here.
void add_ring_line(const char *text, size_t length, Color color)
{
	// The text need not be terminated, since callers pass pieces of a longer string with their
	// length. Once the ring is full, this overwrites the oldest line.
	ConsoleLine &line = ring[current_line];
	if (length > (size_t)CONSOLE_LINE_LENGTH)
		length = CONSOLE_LINE_LENGTH;
	memcpy(line.text, text, length);
	line.text[length] = 0;
	line.color = color;
	current_line = (current_line + 1) % CONSOLE_LINES;
	lines_added++;
	// The backlog was written when terminal_live was switched on, so only this line is outstanding
	// and the two counters can be made equal.
	if (terminal_live) {
		write_line_to_terminal(line);
		lines_written = lines_added;
	}
}

void set_input(const char *text)
{
	copy_text(input_line, sizeof input_line, text ? text : "");
}

void clear_ring_and_prompt()
{
	for (ConsoleLine &l : ring) {
		l.text[0] = 0;
		l.color = CONSOLE_DEFAULT_COLOR;
	}
	// These three go back to zero together; resetting only some of them would break the link
	// between line numbers and ring slots.
	current_line = 0;
	lines_added = 0;
	lines_written = 0;
	input_line[0] = 0;
	prompt.text[0] = 0;
	prompt.color = CONSOLE_DEFAULT_COLOR;
}

bool is_console_printable(unsigned char c)
{
	return c >= 32 && c < 127;
}

void append_input_char(char c)
{
	size_t n = strlen(input_line);
	if (n < (size_t)CONSOLE_INPUT_MAX) {
		input_line[n] = c;
		input_line[n + 1] = 0;
	}
}

void paste_clipboard()
{
	const char *clip = keys.clipboard_text ? keys.clipboard_text() : nullptr;
	if (!clip)
		return;
	// Looks at no more than 127 clipboard characters, counting the ones it skips. Line breaks are
	// dropped, so pasted text never submits itself.
	for (int i = 0; i < 127 && clip[i]; i++) {
		unsigned char c = (unsigned char)clip[i];
		if (c == '\r' || c == '\n' || !is_console_printable(c))
			continue;
		if (strlen(input_line) >= (size_t)CONSOLE_INPUT_MAX)
			break;
		append_input_char((char)c);
	}
}

void history_push(const char *text)
{
	// While there is room the entry is appended. When full, every entry moves down one place, the
	// oldest is lost and the new text takes the last slot. Repeated lines are stored again.
	if (history_newest < CONSOLE_HISTORY - 1) {
		history_newest++;
	} else {
		for (int i = 1; i < CONSOLE_HISTORY; i++)
			memcpy(history[i - 1], history[i], sizeof history[i]);
	}
	copy_text(history[history_newest], sizeof history[history_newest], text);
}

void clear_history()
{
	for (auto &h : history)
		h[0] = 0;
	history_newest = -1;
	history_cursor = 0;
}

// One typed terminal line per frame, executed as if typed and entered.
void take_terminal_line()
{
	if (terminal_input_closed || !terminal.read_line)
		return;
	char line[1024];
	// A result of 1 is a complete line, -1 the end of input, after which no more reads are made
	// until shutdown, and -2 a line too long for the buffer. Anything else means there is nothing
	// to run this frame.
	int r = terminal.read_line(line, sizeof line);
	if (r == -1) {
		terminal_input_closed = true;
		return;
	}
	if (r == -2) {
		console_printf("Input line too long (at most %d characters); ignored\n", CONSOLE_INPUT_MAX);
		return;
	}
	if (r != 1)
		return;
	size_t n = strlen(line);
	// A line that is too long or holds control characters is rejected whole; running a shortened
	// command could do something other than what was typed.
	bool clean = n <= (size_t)CONSOLE_INPUT_MAX;
	for (size_t i = 0; clean && i < n; i++)
		clean = is_console_printable((unsigned char)line[i]) || line[i] == '\t';
	if (!clean) {
		console_printf("Input line too long (at most %d characters) or not plain text; ignored\n",
			       CONSOLE_INPUT_MAX);
		return;
	}
	redraw_counter++;
	// The prompt is rebuilt first because submitting copies the prompt, not the input line, into
	// the ring. It is rebuilt again afterwards because submitting empties it and may clear or
	// change the input.
	set_input(line);
	rebuild_prompt();
	console_submit_input();
	rebuild_prompt();
}

// Number of conversions other than "%%" in a format.
int conversion_count(const char *t)
{
	// "%s" adds 1, "%%" adds 0 and anything else, such as "%d" or "%5s", adds 101. So "'%s' is
	// 5%%" gives 1 and "%d" gives 101.
	int n = 0;
	for (; *t; t++) {
		if (*t != '%')
			continue;
		if (t[1] == '%') {
			t++;
			continue;
		}
		n++;
		if (t[1] != 's')
			n += 100; // anything but %s never matches an English text
	}
	return n;
}

const char *english_text(int id)
{
	switch (id) {
	case CONSOLE_TEXT_AVAILABLE_FUNCTIONS:
		return "Available functions:\n";
	case CONSOLE_TEXT_INVALID_KEYWORD:
		return "Invalid keyword '%s'\n";
	case CONSOLE_TEXT_UNKNOWN_COMMAND:
		return "Unknown command '%s'\n";
	case CONSOLE_TEXT_SCROLL_MODE:
		return "[in scroll mode - press END to leave scroll mode]";
	case CONSOLE_TEXT_NOT_ENOUGH_PARAMETERS:
		return "Error: Not enough parameters.\n";
	case CONSOLE_TEXT_INVALID_PARAMETER:
		return "Error: '%s' is an invalid parameter\n";
	case CONSOLE_TEXT_HIT_A_KEY:
		return "\nHit a key to exit...\n";
	default:
		return "";
	}
}

// Little-endian fields of the history file.
void put_u32(std::string &s, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		s.push_back((char)(v >> (8 * i) & 0xFF));
}

void put_u16(std::string &s, uint16_t v)
{
	s.push_back((char)(v & 0xFF));
	s.push_back((char)(v >> 8));
}

// The caller must have checked that at + bytes lies within the string. The cast to unsigned char
// keeps bytes from 128 up from being sign-extended over the higher bits.
uint32_t get_le(const std::string &s, size_t at, int bytes)
{
	uint32_t v = 0;
	for (int i = 0; i < bytes; i++)
		v |= (uint32_t)(unsigned char)s[at + (size_t)i] << (8 * i);
	return v;
}

} // namespace

// ---- Life ----

void console_init(bool history_on)
{
	// A second call does nothing until console_shutdown has run. The history file is read whatever
	// history_on says; the flag only controls saving.
	if (initialised)
		return;
	clear_ring_and_prompt();
	scroll_position = -1;
	cursor_visible = true;
	blink_deadline = plat_time_ms() + BLINK_MS;
	history_enabled = history_on;
	clear_history();
	console_history_load();
	initialised = true;
	if (!shutdown_registered) {
		shutdown_registered = true;
		plat_atexit(console_shutdown);
	}
}

void console_shutdown()
{
	if (!initialised)
		return;
	if (history_enabled)
		console_history_save();
	clear_ring_and_prompt();
	initialised = false;
	open_flag = false;
	sliding = false;
	slide_position = CONSOLE_SLIDE_CLOSED;
	terminal_live = false;
	terminal_input_closed = false;
}

bool console_is_initialised()
{
	return initialised;
}

// ---- Output ----

void console_print(const char *text, Color color)
{
	if (!text || !text[0])
		return;
	// Without an initialised console the ring is not in use, so the text goes straight to stderr
	// and its colour is dropped.
	if (!initialised) {
		fputs(plain_text(text).c_str(), stderr);
		return;
	}
	redraw_counter++;
	const char *p = text;
	// "a\n\nb" adds the lines "a", "" and "b", while "a\n" adds only "a". The inner loop runs at
	// least once so that an empty line still takes a ring slot.
	for (;;) {
		const char *nl = strchr(p, '\n');
		size_t n = nl ? (size_t)(nl - p) : strlen(p);
		if (!nl && n == 0)
			break; // the text ended with '\n'
		// A piece longer than a line continues on the next lines.
		do {
			size_t part = n > (size_t)CONSOLE_LINE_LENGTH ? (size_t)CONSOLE_LINE_LENGTH : n;
			add_ring_line(p, part, color);
			p += part;
			n -= part;
		} while (n > 0);
		if (!nl)
			break;
		p = nl + 1;
	}
}

void console_print(const char *text)
{
	console_print(text, CONSOLE_DEFAULT_COLOR);
}

void console_printf(const char *format, ...)
{
	char buf[2048];
	va_list ap;
	va_start(ap, format);
	// Output beyond 2047 characters is cut off.
	vsnprintf(buf, sizeof buf, format, ap);
	va_end(ap);
	console_print(buf);
}

const char *console_text(int id)
{
	const char *english = english_text(id);
	if (text_source) {
		const char *t = text_source(id);
		// The result may be used as a format string, so a replacement must take the same arguments
		// as the English text. One for "Unknown command '%s'" that lacks the %s counts 0 against
		// 1, and the English text is returned instead.
		if (t && t[0] && conversion_count(t) == conversion_count(english))
			return t;
	}
	return english;
}

void console_set_text_source(const char *(*lookup)(int))
{
	text_source = lookup;
}

// ---- The overlay state ----

void console_open()
{
	// Only sets the starting state; console_draw moves slide_position frame by frame and clears
	// sliding when it arrives.
	open_flag = true;
	sliding = true;
	slide_position = 0;
}

void console_close()
{
	open_flag = false;
	sliding = true;
	slide_position = CONSOLE_SLIDE_OPEN;
	if (keys.flush)
		keys.flush();
}

bool console_is_open()
{
	return open_flag;
}

bool console_is_sliding()
{
	return sliding;
}

int console_bottom_y()
{
	// The same height console_draw gives the background rectangle.
	return slide_position + 11;
}

int console_slide_position()
{
	return slide_position;
}

// ---- Input ----

void console_put_char(char c)
{
	if (c == '\n') {
		// A line break moves the prompt into the ring as it stands and leaves it empty; other
		// characters are appended until the prompt is full.
		add_ring_line(prompt.text, strlen(prompt.text), prompt.color);
		prompt.text[0] = 0;
		return;
	}
	size_t n = strlen(prompt.text);
	if (n < (size_t)CONSOLE_LINE_LENGTH - 1) {
		prompt.text[n] = c;
		prompt.text[n + 1] = 0;
	}
}

void console_complete_command()
{
	size_t n = strlen(input_line);
	const ConsoleCommandTable &t = console_command_table();
	const ConsoleCommand *match = nullptr;
	for (int i = 0; i < t.count; i++) {
		const char *name = t.commands[i]->name;
		// Only names longer than the input that begin with it count, ignoring case. With commands
		// "foo" and "food", typing "foo" skips the exact name and completes to "food ".
		if (strlen(name) <= n || cstr_find_nocase(name, input_line) != name)
			continue;
		if (match)
			return; // several candidates: leave the input alone
		match = t.commands[i];
	}
	if (match)
		snprintf(input_line, sizeof input_line, "%s ", match->name);
}

// A typed line that calls a command holding a secret (a password) goes into
// the scroll-back, and so onto the terminal, with its arguments masked: the
// secret is not left on the screen for anyone who looks later.
namespace {
void mask_secret_in_prompt()
{
	const char *word = input_line;
	while (*word == ' ' || *word == '\t')
		word++;
	const char *end = word;
	while (*end && *end != ' ' && *end != '\t')
		end++;
	const char *rest = end;
	while (*rest == ' ' || *rest == '\t')
		rest++;
	// With no argument there is nothing to hide, and the prompt stays as typed.
	if (!*rest)
		return;
	const std::string name(word, end);
	const ConsoleCommand *cmd = console_find_command(name.c_str());
	// Only the prompt is rewritten; input_line keeps the real argument for execution. The mask has
	// a fixed length, so it does not show how long the argument was.
	if (cmd && cmd->secret)
		snprintf(prompt.text, sizeof prompt.text, "] %s ********", name.c_str());
}
} // namespace

void console_submit_input()
{
	// Masking must come before the line break, which copies the prompt into the ring and possibly
	// straight to the terminal.
	mask_secret_in_prompt();
	console_put_char('\n');
	// The line runs from a copy: a command may change the input line.
	char line[CONSOLE_INPUT_MAX + 1];
	copy_text(line, sizeof line, input_line);
	// After any non-zero result the line stays in the input for correction and is not added to the
	// history.
	if (console_execute(line) != 0)
		return;
	// Cleared after the command has run, so whatever a successful command put into the input line
	// is discarded.
	input_line[0] = 0;
	if (console_last_line_secret())
		return; // a password never reaches the history file
	history_push(line);
	// From 0 the next step back wraps to the newest entry.
	history_cursor = 0;
	if (history_enabled)
		console_history_save();
}

void console_process_key()
{
	// Handles at most one key per call.
	int code = keys.inkey ? keys.inkey() : 0;
	if (code) {
		redraw_counter++;
		code &= ~0x8000;
		switch (code) {
		case 1:
		case CONSOLE_KEY:
			if (keys.down_count && keys.down_count(code) > 0 && !sliding)
				console_close();
			break;
		case 14: {
			size_t n = strlen(input_line);
			if (n > 0)
				input_line[n - 1] = 0;
			break;
		}
		case 15:
			console_complete_command();
			break;
		case 28:
			rebuild_prompt();
			console_submit_input();
			break;
		case 61:
			if (history_newest >= 0)
				set_input(history[history_newest]);
			break;
		case 199:
			break;
		case 200:
			// Stepping back from 0 wraps to the newest entry: with history_newest at 4, the cursor
			// goes 0, -1, then 4. With an empty history it ends at -1 and the input is left alone.
			if (--history_cursor < 0)
				history_cursor = history_newest;
			if (history_cursor != -1)
				set_input(history[history_cursor]);
			break;
		case 208:
			// Stepping past the newest entry wraps to 0; an empty history gives -1 instead, so no
			// entry is read.
			if (++history_cursor > history_newest)
				history_cursor = history_newest == -1 ? -1 : 0;
			if (history_cursor >= 0)
				set_input(history[history_cursor]);
			break;
		case 201:
			if (scroll_position == -1) {
				// The first step back starts 17 lines above the newest line. With 500 slots and
				// current_line at 10, 10 - 18 = -8 becomes slot 492.
				scroll_position = current_line - 18;
				if (scroll_position < 0)
					scroll_position += CONSOLE_LINES;
			} else if ((scroll_position -= 16) < 0) {
				scroll_position = CONSOLE_LINES - 1;
			}
			break;
		case 209:
			if (scroll_position != -1) {
				scroll_position += 16;
				if (scroll_position >= CONSOLE_LINES)
					scroll_position = 0;
				if (scroll_position == current_line)
					scroll_position = -1;
			}
			break;
		case 207:
			scroll_position = -1;
			break;
		case 0x10D2:
		case 0x402F:
			paste_clipboard();
			break;
		default: {
			// 255 stands for a key without a character, and is also the result when no hook is
			// set.
			int c = keys.to_ascii ? keys.to_ascii(code) : 255;
			if (c != 255 && c > 0 && c < 256)
				append_input_char((char)c);
			break;
		}
		}
	}
	// Runs even when no key was pressed, so the prompt also picks up changes made to the input
	// line elsewhere.
	rebuild_prompt();
}

// ---- History file ----

void console_history_save()
{
	if (!files.write)
		return;
	std::string data;
	// The file starts with the index of the newest entry in four bytes, then holds a two-byte
	// length and the unterminated text of each entry. A single entry "abc" takes 4 + 2 + 3 = 9
	// bytes. An empty history stores -1, which loading recognises.
	put_u32(data, (uint32_t)history_newest);
	for (int i = 0; i <= history_newest; i++) {
		size_t n = strlen(history[i]);
		put_u16(data, (uint16_t)n);
		data.append(history[i], n);
	}
	files.write(HISTORY_FILE, data);
}

void console_history_load()
{
	clear_history();
	std::string data;
	if (!files.read || !files.read(HISTORY_FILE, false, &data) || data.size() < 4)
		return;
	int newest = (int)get_le(data, 0, 4);
	if (newest < 0)
		return; // saved while empty
	// Entries are stored oldest first, so a file with too many of them gives up its newest ones
	// here.
	if (newest > CONSOLE_HISTORY - 1)
		newest = CONSOLE_HISTORY - 1;
	// Entries are gathered here and copied only once all have been read, so a file that is cut
	// short cannot leave a half-filled history.
	char loaded[CONSOLE_HISTORY][CONSOLE_LINE_LENGTH];
	size_t at = 4;
	for (int i = 0; i <= newest; i++) {
		if (at + 2 > data.size())
			return; // cut short: unreadable, the history stays empty
		size_t n = get_le(data, at, 2);
		at += 2;
		if (at + n > data.size())
			return;
		// An overlong entry is cut to fit, but the position still advances by its full length so
		// that the next length field is found.
		size_t keep = n < sizeof loaded[i] - 1 ? n : sizeof loaded[i] - 1;
		memcpy(loaded[i], data.data() + at, keep);
		loaded[i][keep] = 0;
		at += n;
	}
	memcpy(history, loaded, sizeof loaded[0] * (size_t)(newest + 1));
	history_newest = newest;
}

// ---- Drawing ----

void console_draw_line(int x, int y, const char *text, Color color)
{
	if (drawing.draw_text)
		drawing.draw_text(x, y, text, color, gr_mode_text);
}

void console_draw()
{
	if (sliding) {
		// The slide covers frame_time * 1000 units per frame, fraction dropped: a frame_time of
		// 0.25 moves it by 250. The limits below stop it from overshooting.
		int step = (int)(frame_time * 1000.0f);
		if (open_flag) {
			slide_position += step;
			if (slide_position >= CONSOLE_SLIDE_OPEN) {
				slide_position = CONSOLE_SLIDE_OPEN;
				sliding = false;
			}
		} else {
			slide_position -= step;
			if (slide_position <= CONSOLE_SLIDE_CLOSED) {
				slide_position = CONSOLE_SLIDE_CLOSED;
				sliding = false;
			}
		}
	}
	if (!sliding && !open_flag)
		return;
	if (!sliding)
		slide_position = CONSOLE_SLIDE_OPEN;

	int width = drawing.screen_width ? drawing.screen_width() : 0;
	if (drawing.fill_rect)
		drawing.fill_rect(0, 0, width, slide_position + 11, CONSOLE_BACKGROUND_COLOR, gr_mode_flat_blend);

	char lines[PROMPT_MAX_LINES][CONSOLE_LINE_LENGTH + 1];
	int count = 0;
	if (drawing.wrap_text)
		count = drawing.wrap_text(prompt.text, width - 20, lines, PROMPT_MAX_LINES);
	// Covers a missing wrap hook as well as a result outside the array: the prompt is then drawn
	// as one unwrapped line.
	if (count <= 0 || count > PROMPT_MAX_LINES) {
		copy_text(lines[0], sizeof lines[0], prompt.text);
		count = 1;
	}
	// A wrapped prompt grows upwards and its last line stays at slide_position. With three lines
	// and a position of 200 they are drawn at 180, 190 and 200.
	int first_input_y = slide_position - LINE_HEIGHT * (count - 1);
	for (int i = 0; i < count; i++)
		console_draw_line(4, first_input_y + LINE_HEIGHT * i, lines[i], prompt.color);

	// One empty row between the input and the output.
	int y = first_input_y - 2 * LINE_HEIGHT;
	int index;
	if (scroll_position != -1) {
		console_draw_line(4, y, console_text(CONSOLE_TEXT_SCROLL_MODE), CONSOLE_DEFAULT_COLOR);
		y -= LINE_HEIGHT;
		index = scroll_position;
	} else {
		index = (current_line + CONSOLE_LINES - 1) % CONSOLE_LINES;
	}
	// Goes from the newest line upwards, stopping above the top of the screen or after one full
	// turn of the ring. Empty lines draw nothing but still take up a row.
	for (int n = 0; n < CONSOLE_LINES && y + LINE_HEIGHT > 0; n++) {
		const ConsoleLine &l = ring[index];
		if (l.text[0])
			console_draw_line(4, y, l.text, l.color);
		y -= LINE_HEIGHT;
		index = (index + CONSOLE_LINES - 1) % CONSOLE_LINES;
	}

	uint32_t now = plat_time_ms();
	// The signed difference keeps working when the 32-bit millisecond clock wraps. With a deadline
	// of 0x10 and a time of 0xFFFFFFF0 it is -32, so not yet due; a plain comparison would call it
	// due.
	if ((int32_t)(now - blink_deadline) >= 0) {
		blink_deadline = now + BLINK_MS;
		cursor_visible = !cursor_visible;
		if (!cursor_visible)
			return;
	}
	if (cursor_visible) {
		int x = (drawing.text_width ? drawing.text_width(lines[count - 1]) : 0) + 3;
		console_draw_line(x, slide_position, "_", prompt.color);
	}
}

void console_draw_terminal()
{
	terminal_live = true;
	redraw_counter = 0;
	uint64_t first = lines_written;
	if (lines_added - first > (uint64_t)CONSOLE_LINES)
		first = lines_added - CONSOLE_LINES;
	// The ring index of the k-th line added since console_init is k mod 500.
	for (uint64_t k = first; k < lines_added; k++)
		write_line_to_terminal(ring[k % CONSOLE_LINES]);
	lines_written = lines_added;
}

void console_do_frame(bool dedicated)
{
	if (!initialised)
		console_init(true);
	// The overlay costs nothing while closed, but a dedicated run carries on every frame because
	// its terminal is always in use.
	if (!dedicated && !open_flag && !sliding)
		return;
	console_process_key();
	if (dedicated) {
		take_terminal_line();
		console_draw_terminal();
	} else {
		console_draw();
	}
}

// ---- Scripts ----

void console_run_script(const char *name)
{
	if (!name || !files.read)
		return;
	char file_name[1024 + 4];
	// At most 1023 characters are kept, which leaves room for the four of ".txt" and the
	// terminator.
	copy_text(file_name, 1024, name);
	// Cuts at the first dot, so "a.b.cfg" becomes "a.txt".
	if (char *dot = strchr(file_name, '.'))
		*dot = 0;
	strcat(file_name, ".txt");

	std::string data;
	if (!files.read(file_name, true, &data))
		return;
	console_printf("Executing script file '%s'...\n", file_name);

	// White space and comments by the table parser's rules; a line too long
	// for 255 characters ends the script.
	TableParser tp;
	parse_open_text(tp, data.c_str());
	int lines_read = 0;
	char raw[256], line[256];
	while (parse_read_line_skip(tp, raw, sizeof raw)) {
		lines_read++;
		cstr_copy_trimmed(line, sizeof line, raw);
		if (!line[0])
			continue;
		// Only -1 ends the script; other results let it continue, unlike console_submit_input,
		// which treats any non-zero result as failure.
		if (console_execute(line) == -1) {
			console_printf("Error processing script line %d: '%s'\n", lines_read, line);
			return;
		}
	}
}

// ---- Ends ----

void console_wait_key_and_exit(bool dedicated)
{
	if (dedicated) {
		if (!initialised)
			console_init(true);
		if (keys.flush)
			keys.flush();
		console_print(console_text(CONSOLE_TEXT_HIT_A_KEY));
		bool key = keys.pending && keys.pending();
		while (!key) {
			console_process_key();
			console_draw_terminal();
			// On the terminal a typed line is the key.
			if (!terminal_input_closed && terminal.read_line) {
				char line[1024];
				int r = terminal.read_line(line, sizeof line);
				// A line too long for the buffer (-2) was still typed, so it counts as the key
				// too.
				if (r == 1 || r == -2)
					break;
				if (r == -1)
					terminal_input_closed = true;
			}
			if (os_quit_requested() || (keys.pending && keys.pending()))
				break;
			// The terminal is the server's only keyboard: once its input has
			// ended nobody can press a key, so do not wait for ever.
			if (terminal_input_closed)
				break;
			// Gives up the processor between checks instead of spinning.
			plat_sleep_ms(10);
		}
	}
	plat_exit(1);
}

void console_fatal_error(const char *source_file, int line, const char *text)
{
	char buf[4096];
	snprintf(buf, sizeof buf,
		 "Error: %s\nFile: %s - Line: %d\n\n"
		 "A critical error has occurred and the program cannot continue.\nPress OK to exit the program\n",
		 text ? text : "", source_file ? source_file : "", line);
	// Stored before the message box and the exit so that it can already be read while they run. It
	// keeps the raw text; only the box gets the filtered form.
	last_fatal = buf;
	console_error_prepare();
	plat_message_box("Error!", plain_text(buf).c_str());
	plat_exit(1);
}

const char *console_last_fatal_text()
{
	return last_fatal.c_str();
}

void console_error_prepare() {}
void console_load_begin(int, const char *) {}
void console_load_end() {}

// ---- State access ----

const ConsoleLine &console_line(int index)
{
	// The second modulo brings negative indexes into range: with 500 slots, -1 gives (-1 + 500) %
	// 500 = 499.
	return ring[((index % CONSOLE_LINES) + CONSOLE_LINES) % CONSOLE_LINES];
}

int console_current_line()
{
	return current_line;
}

const ConsoleLine &console_prompt_line()
{
	return prompt;
}

const char *console_input_line()
{
	return input_line;
}

void console_set_input_line(const char *text)
{
	set_input(text);
	rebuild_prompt();
}

int console_scroll_position()
{
	return scroll_position;
}

int console_history_newest()
{
	return history_newest;
}

const char *console_history_entry(int index)
{
	if (index < 0 || index > history_newest)
		return nullptr;
	// Points into the history array itself, so the text behind it changes when a push shifts the
	// entries or the history is cleared.
	return history[index];
}

// ---- Hook installation ----

void console_set_key_input(const ConsoleKeyInput *k)
{
	// The table is copied, so the caller's need not outlive the call. Null removes all key hooks,
	// and likewise for drawing, whereas for files and the terminal it restores the defaults.
	keys = k ? *k : ConsoleKeyInput{};
}

void console_set_file_access(const ConsoleFileAccess *f)
{
	files = f ? *f : default_files;
}

void console_set_drawing(const ConsoleDrawing *d)
{
	drawing = d ? *d : ConsoleDrawing{};
}

void console_set_terminal(const ConsoleTerminal *t)
{
	terminal = t ? *t : default_terminal;
}
