// The console's tokenizer, argument reader and line execution, reached the
// ways outside text reaches them: typed or pasted lines, console scripts (mods
// bring their own) and the history file.
//
// The input is text. Each of its lines is pasted into the input line and
// submitted, then executed directly; the whole text is then run as a script,
// read as the history file, and walked by the bare tokenizer. Commands of
// this target read their arguments with different accepted kinds.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ksdk/os/console.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

// What console_get_arg promised for the argument it returned.
void check_arg(int accepted)
{
	int k = console_arg_kind;
	FUZZ_CHECK(k & accepted);
	FUZZ_CHECK(!(k & CONARG_QUOTED));
	FUZZ_CHECK(!strchr(console_arg_text, '%') && !strchr(console_arg_typed, '%'));
	FUZZ_CHECK(strlen(console_arg_typed) <= (size_t)CONSOLE_MAX_TOKEN + 2);
	if (k & CONARG_END) {
		FUZZ_CHECK(k == CONARG_END && !console_arg_text[0]);
		return;
	}
	FUZZ_CHECK(k & CONARG_WORD);
	if (k & CONARG_HEX)
		FUZZ_CHECK(k & CONARG_INT);
	if (k & CONARG_INT) {
		FUZZ_CHECK(((k & CONARG_TRUE) != 0) == (console_arg_int != 0));
		FUZZ_CHECK(((k & CONARG_FALSE) != 0) == (console_arg_int == 0));
	}
}

void arg(int accepted, bool keep_case = false)
{
	console_get_arg(accepted, keep_case);
	check_arg(accepted);
}

void any_cmd()
{
	if (console_mode_run) {
		for (int i = 0; i < CONSOLE_MAX_LINE; i++) {
			arg(CONARG_ANY, i & 1);
			if (console_arg_kind & CONARG_END)
				break;
		}
	}
	if (console_mode_help)
		console_print("Usage: fz_any [anything]\n");
}

void num_cmd()
{
	if (console_mode_run) {
		arg(CONARG_INT);
		arg(CONARG_FLOAT | CONARG_HEX);
		arg(CONARG_TRUE | CONARG_FALSE | CONARG_END);
	}
	if (console_mode_status)
		console_printf("%d %g\n", console_arg_int, console_arg_float);
}

void word_cmd()
{
	if (console_mode_run) {
		arg(CONARG_WORD, true);
		arg(CONARG_PLUS | CONARG_MINUS | CONARG_COMMA | CONARG_END);
	}
}

// Runs its argument as a line of its own, then reads on in the outer line.
void nest_cmd()
{
	if (!console_mode_run)
		return;
	arg(CONARG_WORD, true);
	char inner[CONSOLE_MAX_LINE + 1];
	strcpy(inner, console_arg_text);
	console_execute(inner);
	arg(CONARG_ANY);
}

void secret_cmd()
{
	if (console_mode_run)
		arg(CONARG_WORD, true);
}

ConsoleCommand any_command("fz_any", "Reads anything", any_cmd);
ConsoleCommand num_command("fz_num", "Reads numbers", num_cmd);
ConsoleCommand word_command("fz_word", "Reads a word and a sign", word_cmd);
ConsoleCommand nest_command("fz_nest", "", nest_cmd);
ConsoleCommand secret_command("fz_secret", "Takes a password", secret_cmd, true);

std::vector<FuzzSeed> seeds()
{
	return {
		{"lines", "fz_any a \"B c\" 0x1F -1.5 on , + -\nFZ_NUM 12 0x10 off\nfz_word MyName -\n? fz_num\nhelp fz_any\n?\n"},
		{"errors", "fz_num abc\nfz_num\nfz_word \"unclosed\nnothere 1\n  \t\n%s%n fz_any\nfz_word a b c\n"},
		{"nested", "fz_nest \"fz_num 1 2 true\" tail\nfz_nest fz_nest\nfz_secret hunter2\nman fz_word\n"},
		{"script", "// comment\r\n/* block\r\n comment */ fz_any 1\r\n\r\nfz_num 0x 1.2.3 1\r\nfz_any after the error\r\n"},
		{"history", std::string("\x01\x00\x00\x00\x06\x00" "fz_any\x08\x00" "fz_num 1", 18)},
	};
}

// The keys, clipboard and files the console sees.
std::deque<int> key_queue;
std::string clipboard, script, history_in, history_out;

int inkey()
{
	if (key_queue.empty())
		return 0;
	int k = key_queue.front();
	key_queue.pop_front();
	return k;
}
bool pending()
{
	return !key_queue.empty();
}
const char *clipboard_text()
{
	return clipboard.c_str();
}
const ConsoleKeyInput key_input = {inkey, pending, nullptr, nullptr, nullptr, clipboard_text};

bool read_file(const char *name, bool for_script, std::string *out)
{
	if (for_script && strcmp(name, "fuzz.txt") == 0) {
		*out = script;
		return true;
	}
	if (!for_script && strcmp(name, "console_history") == 0) {
		*out = history_in;
		return true;
	}
	return false;
}
bool write_file(const char *name, const std::string &data)
{
	if (strcmp(name, "console_history") == 0)
		history_out = data;
	return true;
}
const ConsoleFileAccess file_access = {read_file, write_file};

std::vector<std::string> history_now()
{
	std::vector<std::string> h;
	for (int i = 0; i <= console_history_newest(); i++)
		h.push_back(console_history_entry(i));
	return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	console_set_key_input(&key_input);
	console_set_file_access(&file_access);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text((const char *)data, size);
	try {
		FuzzReader lines(data, size);
		while (!lines.empty()) {
			std::string line = lines.part('\n');
			// Paste, then Enter.
			clipboard = line;
			console_set_input_line("");
			key_queue = {0x402F, 28};
			console_process_key();
			console_process_key();
			FUZZ_CHECK(strlen(console_input_line()) <= (size_t)CONSOLE_INPUT_MAX);
			int r = console_execute(line.c_str());
			FUZZ_CHECK(r == 0 || r == -1);
		}

		script = text;
		console_run_script("fuzz.kcs");

		// The history file: what was read is written back in a form that reads
		// back the same.
		history_in = text;
		console_history_load();
		std::vector<std::string> loaded = history_now();
		FUZZ_CHECK(loaded.size() <= (size_t)CONSOLE_HISTORY);
		for (const std::string &h : loaded)
			FUZZ_CHECK(h.size() < (size_t)CONSOLE_LINE_LENGTH);
		history_out.clear();
		console_history_save();
		history_in = history_out;
		console_history_load();
		FUZZ_CHECK(history_now() == loaded);

		// The bare tokenizer over the whole text: every token moves on.
		char typed[CONSOLE_MAX_LINE + 1], token[CONSOLE_MAX_LINE + 1];
		std::string c = text.c_str();
		console_lexer_start(c.c_str());
		size_t tokens = 0;
		while (!(console_read_token(typed, token) & CONARG_END)) {
			FUZZ_CHECK(++tokens <= c.size());
			FUZZ_CHECK(strlen(typed) <= (size_t)CONSOLE_MAX_TOKEN + 2);
		}
	} catch (const FuzzExit &) {
	}
	return 0;
}
