#pragma once
// Console commands: the table of named commands, the execution of one typed or
// scripted line, and the argument reader through which handlers take their words
// and numbers.
//
// A command is a static record declared by the code that owns it:
//
//     static void level_cmd()
//     {
//         if (console_mode_run) {
//             console_get_arg(CONARG_WORD, false);
//             ... use console_arg_text ...
//         }
//         if (console_mode_help)
//             console_print("Usage: level <name>\n");
//     }
//     static ConsoleCommand level_command("level", "Loads a new level", level_cmd);
//
// A handler reads its arguments and acts only in run mode, prints its current
// value in status mode ("? name") and its usage in help mode ("help name"). A
// wrong argument prints the error and abandons the line: the handler does not
// continue and console_execute returns -1.
#include <string>

constexpr int MAX_CONSOLE_COMMANDS = 30;
// Lines of this length or longer are refused.
constexpr int CONSOLE_MAX_LINE = 255;
// Longest word or quoted text read as one argument.
constexpr int CONSOLE_MAX_TOKEN = 198;

using ConsoleHandler = void (*)();

class ConsoleCommand {
public:
	// Registers the record. Safe from static initialisers (the table needs no
	// start-up). A full table or a name already registered (ignoring case)
	// leaves the record unfilled and not callable.
	// secret: the command's arguments hold a secret (a password), so lines
	// that call it are never stored in the history or its file.
	ConsoleCommand(const char *name, const char *help, ConsoleHandler handler, bool secret = false);
	ConsoleCommand(const ConsoleCommand &) = delete;
	ConsoleCommand &operator=(const ConsoleCommand &) = delete;

	const char *name = nullptr;
	// One-line help; commands with an empty help are not listed.
	const char *help = nullptr;
	ConsoleHandler handler = nullptr;
	bool secret = false;
};

// The command table, kept sorted by name (ignoring case).
struct ConsoleCommandTable {
	ConsoleCommand *commands[MAX_CONSOLE_COMMANDS];
	int count;
};
ConsoleCommandTable &console_command_table();
// The command of that name (ignoring case), or null.
ConsoleCommand *console_find_command(const char *name);

// Argument kinds (bit set).
constexpr int CONARG_END = 0x1;
constexpr int CONARG_WORD = 0x2;
constexpr int CONARG_QUOTED = 0x4;
constexpr int CONARG_INT = 0x8;
constexpr int CONARG_FLOAT = 0x10;
constexpr int CONARG_HEX = 0x20;
constexpr int CONARG_TRUE = 0x40;
constexpr int CONARG_FALSE = 0x80;
constexpr int CONARG_PLUS = 0x100;
constexpr int CONARG_MINUS = 0x200;
constexpr int CONARG_COMMA = 0x400;
constexpr int CONARG_ANY = -1;

// The last argument read (rewritten by every console_get_arg).
extern char console_arg_text[CONSOLE_MAX_LINE + 1];  // lower-cased unless case was kept; quotes removed
extern char console_arg_typed[CONSOLE_MAX_LINE + 1]; // exactly as typed, quotes included
extern int console_arg_int;
extern float console_arg_float;
extern int console_arg_kind;

// The mode of the handler being called.
extern bool console_mode_run;
extern bool console_mode_status;
extern bool console_mode_help;

// Executes one line: 0 when it ran (also when it only listed commands or printed
// help), -1 when it was empty, too long, not a command, or an argument was wrong.
int console_execute(const char *line);
// The last line executed called a command whose arguments are secret.
bool console_last_line_secret();
// Reads the next argument of the line being executed. Returns when its kind
// shares a bit with accepted; otherwise prints the error and abandons the line.
// keep_case leaves this argument's letters as typed.
void console_get_arg(int accepted, bool keep_case = false);
// "Available functions:" and every command with a help text, in table order.
void console_list_commands();

// The tokenizer beneath console_get_arg.
void console_lexer_start(const char *text);
int console_lexer_next_char();
void console_skip_blanks();
// The rest of the line as typed (commas and spacing kept), blanks around it
// dropped and one pair of quotes around it removed.
std::string console_rest_of_line();
// Reads the next token into typed (as typed) and text; returns its raw kind
// (CONARG_END, CONARG_WORD or CONARG_WORD | CONARG_QUOTED).
int console_read_token(char *typed, char *text);
void console_read_word(char *out);
void console_read_quoted(char *out);
void console_set_lowercase(char *text);
