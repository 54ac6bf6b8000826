#pragma once
// A console with fake keys, files and terminal, and an empty command table of
// the test's own commands (the program's table is put back afterwards).
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/os/console.h"

struct ConsoleFakes {
	std::map<std::string, std::string> files;
	std::vector<std::pair<std::string, bool>> reads; // name, for_script
	std::deque<int> keys;
	std::string clipboard;
	std::string terminal_out;
	std::deque<std::string> terminal_in;
	bool terminal_closed = false;
	bool tty = false;
};
extern ConsoleFakes fakes;

class ConsoleTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Registers a command for this test only.
	ConsoleCommand &add_command(const char *name, const char *help, ConsoleHandler handler, bool secret = false);
	// The ring lines printed since console_init, oldest first.
	std::vector<std::string> lines() const;
	std::string last_line() const;
	void press(int code);

private:
	ConsoleCommandTable saved_table_{};
	std::vector<std::unique_ptr<ConsoleCommand>> commands_;
};
