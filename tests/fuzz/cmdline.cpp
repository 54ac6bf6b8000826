// The command-line text tokenizer and the option marks, over the game's own
// declared options, and the start position and direction read from theirs.
//
// The input is the command-line text. It is parsed as a reparse (every option
// cleared first) and then once more with the unknown-option check, which may
// end the program: through the exit seam, a pass.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/cmdline.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

CmdlineOption *const options[] = {
	&cmdline_lanonly, &cmdline_trackerip, &cmdline_dedicated, &cmdline_port,     &cmdline_level,    &cmdline_mod,
	&cmdline_timedemo, &cmdline_frameratetest, &cmdline_startpos, &cmdline_startdir, &cmdline_voodoo, &cmdline_voodoo3,
};

std::vector<FuzzSeed> seeds()
{
	return {
		{"plain", "bramblecort.exe -level L1.bcl"},
		{"dedicated", "game -dedicated -port 27000 -LANONLY"},
		{"quoted", "game -mod \"my mod\" -startdir \" a b \" extra"},
		{"tabs", "x\t-timedemo\tdemo\t\t-frameratetest -voodoo3 -trackerip 10.0.0.1"},
		{"open-quote", "x -startpos \"1 2 3 -voodoo"},
		{"start", "x -startpos 1,2.5;0,-3;1,0.25 -startdir 1,0;1,1;0,1"},
		{"unknown", "x -bogus 1 -level"},
	};
}

bool iequal(const char *a, const char *b)
{
	for (; *a && *b; a++, b++) {
		char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
		char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
		if (x != y)
			return false;
	}
	return *a == *b;
}

void check_parse()
{
	for (const CmdlineOption *o : options) {
		if (!o->found())
			FUZZ_CHECK(!o->arg());
		if (const char *a = o->arg()) {
			FUZZ_CHECK(o->takes_argument());
			FUZZ_CHECK(a[0] && a[0] != '-');
			FUZZ_CHECK(strlen(a) <= (size_t)CMDLINE_MAX_TOKEN_LEN);
			o->arg_int();
			o->arg_float();
		}
	}
	int n = 0;
	for (const char *p; (p = cmdline_get_plain_arg(n)); n++) {
		size_t len = strlen(p);
		// Words are split at blanks and tabs and joined with single blanks.
		FUZZ_CHECK(len > 0 && len <= (size_t)CMDLINE_MAX_TOKEN_LEN);
		FUZZ_CHECK(p[0] != ' ' && p[len - 1] != ' ' && !strchr(p, '\t'));
		for (const CmdlineOption *o : options)
			FUZZ_CHECK(!iequal(p, o->name()));
	}
	FUZZ_CHECK(n <= CMDLINE_MAX_TOKENS);
	FUZZ_CHECK(!cmdline_get_plain_arg(-1));
	// Start-up reads the start position and direction through the table parser;
	// a malformed one ends the program (a pass).
	for (const CmdlineOption *o : {&cmdline_startpos, &cmdline_startdir}) {
		if (o->arg() && o->arg()[0])
			game_read_start_vector(o->arg());
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text((const char *)data, size); // a zero ends the text, as in the C string it arrives as
	try {
		cmdline_reparse(text.c_str(), false);
		check_parse();
	} catch (const FuzzExit &) {
	}
	try {
		cmdline_parse_text(text.c_str(), true, true);
		check_parse();
	} catch (const FuzzExit &) {
	}
	cmdline_cleanup();
	return 0;
}
