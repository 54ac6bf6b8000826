#pragma once
// Command-line options, declared where they are used as static objects.

class CmdlineOption {
public:
	CmdlineOption(const char *name, void *user_data, bool takes_argument);
	~CmdlineOption();
	CmdlineOption(const CmdlineOption &) = delete;
	CmdlineOption &operator=(const CmdlineOption &) = delete;

	bool found() const { return found_; }
	const char *arg() const { return argument_; }
	int arg_int() const;
	float arg_float() const;
	void free_argument();

	const char *name() const { return name_; }
	bool takes_argument() const { return takes_argument_; }

	// Internal: the list and the parse results.
	CmdlineOption *next_ = nullptr;
	CmdlineOption *prev_ = nullptr;
	const char *name_;
	void *user_data_;
	char *argument_ = nullptr;
	bool found_ = false;
	bool takes_argument_;
};

// Parses the process arguments (argv[0] dropped). Keep argc/argv from main.
void cmdline_set_process_args(int argc, char **argv);
void cmdline_parse(bool check_unknown);
// Parses a list of already-split tokens (argv form, nothing dropped).
void cmdline_parse_tokens(int count, const char *const *tokens, bool check_unknown);
void cmdline_cleanup();
