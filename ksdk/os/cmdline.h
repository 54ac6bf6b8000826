#pragma once
// Command-line options, declared where they are used as static objects.
//
// Each option is a global CmdlineOption with its name (with its '-') and whether
// the word after it is its argument. Start-up parses the command line once;
// afterwards code asks its own option whether it was given and with what.
//
// Rules:
// - Option names compare without regard to case; arguments keep their case.
// - An option that takes an argument takes the next word unless that word starts
//   with '-' (then it is found without an argument) or is empty. The word taken
//   is then no longer a plain argument.
// - An option given more than once takes what its last occurrence gives.
// - Words that match no option are ignored, unless a parse asks for the unknown
//   check: then a word starting with '-' ends the program.
// - At most CMDLINE_MAX_TOKENS words of at most CMDLINE_MAX_TOKEN_LEN characters
//   are kept; a longer command line ends the program with a clear message rather
//   than acting on part of it.
//
// The text form (cmdline_parse_text) splits at blanks and tabs; a word holding
// exactly one '"' opens or closes a quoted run, whose words join with single
// blanks into one token. The quote characters stay in the token's text.

constexpr int CMDLINE_MAX_TOKENS = 50;
constexpr int CMDLINE_MAX_TOKEN_LEN = 511;

class CmdlineOption {
public:
	// An option with no name is not linked and never found.
	CmdlineOption(const char *name, void *user_data, bool takes_argument);
	~CmdlineOption();
	CmdlineOption(const CmdlineOption &) = delete;
	CmdlineOption &operator=(const CmdlineOption &) = delete;

	bool found() const { return found_; }
	// The argument as typed, or null.
	const char *arg() const { return argument_; }
	// The argument as a decimal number; 0 for none or for text.
	int arg_int() const;
	float arg_float() const;
	void free_argument();

	const char *name() const { return name_; }
	void *user_data() const { return user_data_; }
	bool takes_argument() const { return takes_argument_; }

	// The list of declared options and the parse results (the parser's own).
	CmdlineOption *next_ = nullptr;
	CmdlineOption *prev_ = nullptr;
	const char *name_;
	void *user_data_;
	char *argument_ = nullptr;
	bool found_ = false;
	bool takes_argument_;
};

// An option the start-up code still asks about but that no command line can
// give: it has no name, is never linked and is never present.
class StubOption {
public:
	bool is_present() const { return false; }
};
static_assert(sizeof(StubOption) == 1);

// Keeps the process arguments from main (argv[0], the program, is never a token).
void cmdline_set_process_args(int argc, char **argv);
// Parses the process arguments afresh (earlier results are cleared) and registers
// cmdline_cleanup with the exit handlers.
void cmdline_parse(bool check_unknown);
// Splits text into tokens (quote rules above), marks the options and, when asked,
// checks for unknown options. The token table is emptied first; options keep what
// an earlier parse found unless this text gives them again.
void cmdline_parse_text(const char *text, bool check_unknown, bool drop_first_token);
// cmdline_cleanup, then cmdline_parse_text keeping the first token.
void cmdline_reparse(const char *text, bool check_unknown);
// Frees every argument, clears every found flag and empties the token table.
void cmdline_cleanup();
// The n-th token (from 0) that is neither an option nor an option's argument, or null.
const char *cmdline_get_plain_arg(int n);
