#pragma once
// The console: the ring of coloured output lines that every subsystem prints to,
// the input line with its editing keys and history, the overlay that slides down
// over the game, console scripts, and the fatal-error end of the program.
//
// On a dedicated server the console is the terminal (our layer in place of a
// console window): every line printed goes to standard output, with the colour
// tags "[$Red]", "[$Blue]" and "[$White]" as ANSI colours when standard output
// is a terminal and removed otherwise, and every line typed on standard input is
// executed as console input.
//
// What the console needs of the keyboard, the file system, the graphics and the
// terminal comes through small hook tables that their owners install; until
// then the console has no keys, reads and writes loose files in the current
// folder, and draws nothing.
#include <cstddef>
#include <string>

#include "ksdk/gr/grmode.h"
#include "ksdk/os/console_cmd.h"

constexpr int CONSOLE_LINES = 500;
constexpr int CONSOLE_LINE_LENGTH = 256;
constexpr int CONSOLE_HISTORY = 8;
// Characters that may be typed into the input line.
constexpr int CONSOLE_INPUT_MAX = 253;
constexpr Color CONSOLE_DEFAULT_COLOR{220, 220, 220, 255};
constexpr Color CONSOLE_BACKGROUND_COLOR{96, 92, 88, 224};
// Overlay text area bottom when closed and when open, in pixels.
constexpr int CONSOLE_SLIDE_CLOSED = -11;
constexpr int CONSOLE_SLIDE_OPEN = 192;
// The console key (opens and closes the overlay).
constexpr int CONSOLE_KEY = 41;

struct ConsoleLine {
	char text[CONSOLE_LINE_LENGTH + 1];
	Color color;
};

// Once only (until console_shutdown): character classes, an empty ring and
// prompt, the history loaded, console_shutdown registered with the exit handlers.
// history_enabled: the history file is written.
void console_init(bool history_enabled);
// Saves the history and empties the ring and the prompt.
void console_shutdown();
bool console_is_initialised();

// Appends text to the ring, one line per '\n' piece (a final '\n' adds no empty
// line; a piece longer than a line continues on the next). Ignored for a null
// or empty text and before console_init (the text then goes to standard error,
// so that early start-up messages are not lost).
void console_print(const char *text);
void console_print(const char *text, Color color);
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// One console step per main-loop frame: one key, on a dedicated server one
// typed terminal line, then the drawing (terminal or overlay). Does nothing in a
// game while the overlay is neither open nor sliding.
void console_do_frame(bool dedicated);

void console_open();
void console_close();
bool console_is_open();
bool console_is_sliding();
// The first pixel row below the overlay.
int console_bottom_y();
int console_slide_position();

// Handles one key from the keyboard queue.
void console_process_key();
// Appends a character to the prompt line; '\n' moves the prompt line into the ring.
void console_put_char(char c);
// Tab: completes the input line to the one command name that begins with it.
void console_complete_command();
// Enter: echoes the input line, executes it, and on success stores it in the
// history and empties it.
void console_submit_input();

void console_history_save();
void console_history_load();

void console_draw();
// The dedicated server's output: writes every ring line not yet written.
void console_draw_terminal();
void console_draw_line(int x, int y, const char *text, Color color);

// Runs a script: the name is cut at its first '.' and ".txt" appended
// ("levelstart.kcs" runs levelstart.txt). Scripts may run any command, so they
// are never taken from a pack of another player's map. A missing script is
// ignored; the first failing line stops the script with
// "Error processing script line %d: '%s'".
void console_run_script(const char *name);

// Ends the program after a fatal condition: a dedicated server first waits for a
// key (a line on the terminal), the quit flag, or the end of its input.
[[noreturn]] void console_wait_key_and_exit(bool dedicated);
// Shows "Error: %s\nFile: %s - Line: %d\n\n..." in a box titled "Error!" and ends
// the process with exit code 1. Never returns.
[[noreturn]] void console_fatal_error(const char *source_file, int line, const char *text);
// The full text of the last fatal error (for tests that catch the exit).
const char *console_last_fatal_text();
// Hooks around the fatal box and asset loads; they do nothing.
void console_error_prepare();
void console_load_begin(int kind, const char *name);
void console_load_end();

// ---- State, for the drawing code and for tests ----
const ConsoleLine &console_line(int index);
int console_current_line();
const ConsoleLine &console_prompt_line();
const char *console_input_line();
void console_set_input_line(const char *text);
// -1 = following the newest line; else the ring index shown at the bottom.
int console_scroll_position();
int console_history_newest();
const char *console_history_entry(int index);

// ---- Localised texts ----
enum ConsoleTextId {
	CONSOLE_TEXT_AVAILABLE_FUNCTIONS = 914,
	CONSOLE_TEXT_INVALID_KEYWORD = 915,
	CONSOLE_TEXT_UNKNOWN_COMMAND = 916,
	CONSOLE_TEXT_SCROLL_MODE = 917,
	CONSOLE_TEXT_NOT_ENOUGH_PARAMETERS = 925,
	CONSOLE_TEXT_INVALID_PARAMETER = 926,
	CONSOLE_TEXT_HIT_A_KEY = 966,
};
// The console's texts by their localised-string number: from the installed
// source when it has a usable text (same conversions as the English one), else English.
const char *console_text(int id);
// The game installs its localised-string lookup (null restores English only).
void console_set_text_source(const char *(*lookup)(int id));

// ---- Hooks ----

// The keyboard queue. Every entry may be null.
struct ConsoleKeyInput {
	int (*inkey)();             // next queued key code, 0 when none
	bool (*pending)();          // a key is queued (not taken)
	int (*down_count)(int key); // presses since the last query
	int (*to_ascii)(int key);   // the key's character, 255 when none
	void (*flush)();
	const char *(*clipboard_text)(); // the clipboard's text, or null
};
void console_set_key_input(const ConsoleKeyInput *keys);

// Files: the history file "console_history" and the scripts.
struct ConsoleFileAccess {
	// Reads a whole file. for_script: the file is a console script, which must
	// not come from a user-map pack (those arrive from other players); loose
	// files, the default packs and a chosen mod's packs may supply it.
	bool (*read)(const char *name, bool for_script, std::string *out);
	bool (*write)(const char *name, const std::string &data);
};
// Null restores the loose files of the current folder.
void console_set_file_access(const ConsoleFileAccess *files);

// The overlay's drawing through the graphics front end and the default font.
struct ConsoleDrawing {
	int (*screen_width)();
	int (*screen_height)();
	void (*fill_rect)(int x, int y, int w, int h, Color color, GrMode mode);
	void (*draw_text)(int x, int y, const char *text, Color color, GrMode mode);
	int (*text_width)(const char *text);
	// Wraps text to width into at most max_lines lines; returns the count.
	int (*wrap_text)(const char *text, int width, char (*lines)[CONSOLE_LINE_LENGTH + 1], int max_lines);
};
void console_set_drawing(const ConsoleDrawing *drawing);

// The dedicated server's terminal.
struct ConsoleTerminal {
	bool (*output_is_tty)();
	void (*write)(const char *text, size_t length);
	// 1 a line was read into out, 0 none yet, -1 input closed, -2 an overlong line was dropped.
	int (*read_line)(char *out, int size);
};
// Null restores standard input and output.
void console_set_terminal(const ConsoleTerminal *terminal);
