#include "ksdk/os/cmdline.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {
// Options are constructed during static initialisation in an order nobody
// controls; the list head is a plain pointer, zero before any constructor runs.
CmdlineOption *list_head = nullptr;
std::vector<std::string> process_args;

struct Token {
	std::string text;
	bool used;
};
std::vector<Token> tokens;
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
	for (int i = 1; i < argc; i++)
		process_args.push_back(argv[i]);
}

void cmdline_cleanup()
{
	if (list_head) {
		CmdlineOption *o = list_head;
		do {
			o->free_argument();
			o->found_ = false;
			o = o->next_;
		} while (o != list_head);
	}
	tokens.clear();
}

void cmdline_parse_tokens(int count, const char *const *toks, bool)
{
	cmdline_cleanup();
	for (int i = 0; i < count; i++)
		tokens.push_back({toks[i] ? toks[i] : "", false});
	if (!list_head)
		return;
	CmdlineOption *o = list_head;
	do {
		for (size_t i = 0; i < tokens.size(); i++) {
			if (strcasecmp(tokens[i].text.c_str(), o->name_) != 0)
				continue;
			o->found_ = true;
			tokens[i].used = true;
			if (o->takes_argument_ && i + 1 < tokens.size()) {
				const std::string &next = tokens[i + 1].text;
				if (next[0] == '-') {
					o->free_argument();
				} else if (!next.empty()) {
					o->free_argument();
					o->argument_ = strdup(next.c_str());
					tokens[i + 1].used = true;
				}
			}
		}
		o = o->next_;
	} while (o != list_head);
}

void cmdline_parse(bool check_unknown)
{
	std::vector<const char *> ptrs;
	for (const std::string &s : process_args)
		ptrs.push_back(s.c_str());
	cmdline_parse_tokens((int)ptrs.size(), ptrs.data(), check_unknown);
}
