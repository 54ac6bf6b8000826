#pragma once
// The terminal of a dedicated server: standard output for the console's lines
// and standard input, polled without blocking, for typed console lines.
#include <cstddef>
#include <string>

bool plat_terminal_stdout_is_tty();
// Writes and flushes at once, so a server's output is never held back.
void plat_terminal_write(const char *text, size_t length);
// Polls standard input without blocking. 1: a line (without its line end) was
// put into out; 0: no complete line yet; -1: the input is closed; -2: a line
// that did not fit out was dropped. Nothing is read while the process is not in
// the terminal's foreground (reading would stop the process).
int plat_terminal_read_line(char *out, int size);

// Splits incoming bytes into lines (LF or CR LF ends a line).
class PlatLineBuffer {
public:
	// Bytes held while waiting for a line end; a longer line is dropped.
	static constexpr size_t MAX_PENDING = 4096;

	void feed(const char *bytes, size_t count);
	// The input has ended: what is held becomes the last line.
	void set_end() { ended_ = true; }
	bool ended() const { return ended_; }
	// The same results as plat_terminal_read_line.
	int take(char *out, int size);

private:
	std::string pending_;
	bool dropping_ = false; // inside an overlong line: bytes are dropped up to its end
	bool dropped_ = false;  // an overlong line was dropped and not yet reported
	bool ended_ = false;
};
