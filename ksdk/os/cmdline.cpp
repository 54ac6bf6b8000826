#include "ksdk/os/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "platform/plat_exit.h"

namespace {

// Options are constructed during static initialisation in an order nobody
// controls. The list head is a plain pointer, zero before any constructor runs,
// so the first option constructed makes the list and nothing ever resets it.
CmdlineOption *list_head = nullptr;

std::vector<std::string> process_args;

struct Token {
	std::string text;
	bool used = false;
};
std::vector<Token> tokens;

char *copy_text(const std::string &s)
{
	char *p = (char *)malloc(s.size() + 1);
	memcpy(p, s.c_str(), s.size() + 1);
	return p;
}

template <typename Fn> void for_each_option(Fn fn)
{
	if (!list_head)
		return;
	CmdlineOption *o = list_head;
	do {
		CmdlineOption *next = o->next_;
		fn(o);
		o = next;
	} while (o != list_head);
}

// Appends one token, refusing a command line the fixed table cannot hold: acting
// on a cut-off line could start the game with half of what was asked.
void add_token(const std::string &text)
{
	char msg[128];
	if ((int)tokens.size() >= CMDLINE_MAX_TOKENS) {
		snprintf(msg, sizeof msg, "Command line has more than %d words", CMDLINE_MAX_TOKENS);
		console_fatal_error(__FILE__, __LINE__, msg);
	}
	if ((int)text.size() > CMDLINE_MAX_TOKEN_LEN) {
		snprintf(msg, sizeof msg, "Command line word longer than %d characters: %.40s...", CMDLINE_MAX_TOKEN_LEN,
			 text.c_str());
		console_fatal_error(__FILE__, __LINE__, msg);
	}
	tokens.push_back({text, false});
}

void cmdline_tokenize(const char *text, bool drop_first)
{
	tokens.clear();
	bool first = true;
	bool quoted = false;
	bool building = false;
	std::string token;
	auto finish = [&] {
		if (first && drop_first)
			first = false;
		else {
			first = false;
			add_token(token);
		}
		token.clear();
		building = false;
	};
	const char *p = text ? text : "";
	while (*p) {
		while (*p == ' ' || *p == '\t')
			p++;
		if (!*p)
			break;
		const char *start = p;
		int quotes = 0;
		while (*p && *p != ' ' && *p != '\t') {
			if (*p == '"')
				quotes++;
			p++;
		}
		std::string piece(start, (size_t)(p - start));
		if (building) {
			token += ' ';
			token += piece;
		} else {
			token = piece;
			building = true;
		}
		if (quotes == 1)
			quoted = !quoted;
		if (!quoted)
			finish();
	}
	// A quoted run still open at the end is kept as it stands rather than lost.
	if (building)
		finish();
}

void cmdline_mark_options()
{
	for_each_option([](CmdlineOption *o) {
		for (size_t i = 0; i < tokens.size(); i++) {
			if (!cstr_equal_nocase(tokens[i].text.c_str(), o->name_))
				continue;
			o->found_ = true;
			tokens[i].used = true;
			if (!o->takes_argument_)
				continue;
			// Each occurrence decides the argument, so the last one wins.
			o->free_argument();
			if (i + 1 >= tokens.size())
				continue;
			Token &next = tokens[i + 1];
			// "-dedicated -port 27000" is the normal way to start a server, so a
			// following option is not worth a warning.
			if (next.text[0] == '-' || next.text.empty())
				continue;
			o->argument_ = copy_text(next.text);
			next.used = true;
		}
	});
}

const CmdlineOption *find_option(const char *text)
{
	const CmdlineOption *hit = nullptr;
	for_each_option([&](CmdlineOption *o) {
		if (!hit && cstr_equal_nocase(text, o->name_))
			hit = o;
	});
	return hit;
}

void cmdline_check_unknown()
{
	for (size_t i = 0; i < tokens.size(); i++) {
		const char *t = tokens[i].text.c_str();
		if (const CmdlineOption *o = find_option(t)) {
			if (o->takes_argument_)
				i++;
			continue;
		}
		if (t[0] == '-') {
			char msg[600];
			snprintf(msg, sizeof msg, "Unrecognized command line parameter %s", t);
			console_fatal_error(__FILE__, __LINE__, msg);
		}
	}
}

} // namespace

CmdlineOption::CmdlineOption(const char *name, void *user_data, bool takes_argument)
	: name_(name), user_data_(user_data), takes_argument_(takes_argument)
{
	if (!name)
		return;
	if (!list_head) {
		list_head = this;
		next_ = prev_ = this;
	} else {
		CmdlineOption *tail = list_head->prev_;
		tail->next_ = this;
		prev_ = tail;
		next_ = list_head;
		list_head->prev_ = this;
	}
}

CmdlineOption::~CmdlineOption()
{
	free_argument();
	if (!next_)
		return;
	if (next_ == this) {
		list_head = nullptr;
	} else {
		prev_->next_ = next_;
		next_->prev_ = prev_;
		if (list_head == this)
			list_head = next_;
	}
	next_ = prev_ = nullptr;
}

int CmdlineOption::arg_int() const
{
	return argument_ ? atoi(argument_) : 0;
}

float CmdlineOption::arg_float() const
{
	return argument_ ? (float)atof(argument_) : 0.0f;
}

void CmdlineOption::free_argument()
{
	free(argument_);
	argument_ = nullptr;
}

void cmdline_set_process_args(int argc, char **argv)
{
	process_args.clear();
	for (int i = 0; i < argc; i++)
		process_args.push_back(argv[i] ? argv[i] : "");
}

void cmdline_cleanup()
{
	for_each_option([](CmdlineOption *o) {
		o->free_argument();
		o->found_ = false;
	});
	tokens.clear();
}

void cmdline_parse(bool check_unknown)
{
	cmdline_cleanup();
	// The shell has already split the words and removed their quotes.
	for (size_t i = 1; i < process_args.size(); i++)
		add_token(process_args[i]);
	cmdline_mark_options();
	if (check_unknown)
		cmdline_check_unknown();
	plat_atexit(cmdline_cleanup);
}

void cmdline_parse_text(const char *text, bool check_unknown, bool drop_first_token)
{
	cmdline_tokenize(text, drop_first_token);
	cmdline_mark_options();
	if (check_unknown)
		cmdline_check_unknown();
}

void cmdline_reparse(const char *text, bool check_unknown)
{
	cmdline_cleanup();
	cmdline_parse_text(text, check_unknown, false);
}

const char *cmdline_get_plain_arg(int n)
{
	if (n < 0)
		return nullptr;
	for (const Token &t : tokens) {
		if (t.used)
			continue;
		if (n-- == 0)
			return t.text.c_str();
	}
	return nullptr;
}
