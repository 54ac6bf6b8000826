/*
 * Replaces the console's files, keys and terminal with functions that work on the global fakes,
 * and gives each test a command table of its own. A test fills fakes, calls the console and reads
 * back what it wrote there. SetUp saves the program's commands and starts the console on the
 * fakes; TearDown stops it and puts the commands back.
 */
#include "tests/os/console_fixture.h"

ConsoleFakes fakes;

namespace {

bool fake_read(const char *name, bool for_script, std::string *out)
{
	fakes.reads.emplace_back(name, for_script);
	auto it = fakes.files.find(name);
	if (it == fakes.files.end())
		return false;
	*out = it->second;
	return true;
}

bool fake_write(const char *name, const std::string &data)
{
	fakes.files[name] = data;
	return true;
}

int fake_inkey()
{
	if (fakes.keys.empty())
		return 0;
	int k = fakes.keys.front();
	fakes.keys.pop_front();
	return k;
}

int fake_to_ascii(int key)
{
	// Letters a..z as their set-1 codes would be too long a table: tests queue
	// characters as 0x7000 + the character.
	return (key & 0x7000) == 0x7000 ? (key & 0xFF) : 255;
}

void fake_write_terminal(const char *text, size_t n)
{
	fakes.terminal_out.append(text, n);
}

// Gives 1 for a line, 0 when none is waiting, -1 once the input is closed and -2 for a line that
// does not fit size with its terminator; that line is used up too.
int fake_read_line(char *out, int size)
{
	if (fakes.terminal_in.empty())
		return fakes.terminal_closed ? -1 : 0;
	std::string l = fakes.terminal_in.front();
	fakes.terminal_in.pop_front();
	if ((int)l.size() >= size)
		return -2;
	snprintf(out, (size_t)size, "%s", l.c_str());
	return 1;
}

const ConsoleFileAccess file_access = {fake_read, fake_write};
const ConsoleKeyInput key_input = {
	fake_inkey, [] { return !fakes.keys.empty(); }, [](int) { return 1; }, fake_to_ascii,
	[] { fakes.keys.clear(); }, [] { return fakes.clipboard.c_str(); },
};
const ConsoleTerminal terminal = {[] { return fakes.tty; }, fake_write_terminal, fake_read_line};

} // namespace

void ConsoleTest::SetUp()
{
	fakes = ConsoleFakes{};
	// The copy has to be taken before count is cleared, and console_init comes last because it
	// reads the history through the file access set here.
	saved_table_ = console_command_table();
	console_command_table().count = 0;
	console_shutdown();
	console_set_file_access(&file_access);
	console_set_key_input(&key_input);
	console_set_terminal(&terminal);
	console_set_text_source(nullptr);
	console_init(true);
}

void ConsoleTest::TearDown()
{
	console_shutdown();
	console_set_file_access(nullptr);
	console_set_key_input(nullptr);
	console_set_terminal(nullptr);
	console_set_drawing(nullptr);
	console_set_text_source(nullptr);
	// The test's commands are freed after this, so the table must not point to them any longer.
	console_command_table() = saved_table_;
}

ConsoleCommand &ConsoleTest::add_command(const char *name, const char *help, ConsoleHandler handler, bool secret)
{
	commands_.push_back(std::make_unique<ConsoleCommand>(name, help, handler, secret));
	return *commands_.back();
}

std::vector<std::string> ConsoleTest::lines() const
{
	std::vector<std::string> out;
	for (int i = 0; i < console_current_line(); i++)
		out.push_back(console_line(i).text);
	return out;
}

std::string ConsoleTest::last_line() const
{
	// Needs at least one printed line; with none the index would be -1.
	return console_line(console_current_line() - 1).text;
}

void ConsoleTest::press(int code)
{
	fakes.keys.push_back(code);
	console_process_key();
}
