/*
 * Moves whatever standard input has ready into one shared line buffer and hands back one line per
 * call. A call reads at most one chunk, then takes from the buffer even if nothing new came, so
 * lines that arrive together come out over successive calls.
 */
#include "platform/plat_terminal.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

PlatLineBuffer stdin_lines;

bool in_foreground()
{
	// A pipe or file has no foreground group, so it may be read at any time.
	if (!isatty(STDIN_FILENO))
		return true;
	return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

} // namespace

bool plat_terminal_stdout_is_tty()
{
	return isatty(STDOUT_FILENO) == 1;
}

void plat_terminal_write(const char *text, size_t length)
{
	fwrite(text, 1, length, stdout);
	fflush(stdout);
}

void PlatLineBuffer::feed(const char *bytes, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		char c = bytes[i];
		if (dropping_) {
			if (c == '\n')
				dropping_ = false;
			continue;
		}
		pending_.push_back(c);
		if (c != '\n' && pending_.size() > MAX_PENDING) {
			pending_.clear();
			dropping_ = true;
			dropped_ = true;
		}
	}
}

int PlatLineBuffer::take(char *out, int size)
{
	// Reported once, ahead of any lines still held.
	if (dropped_) {
		dropped_ = false;
		return -2;
	}
	size_t end = pending_.find('\n');
	bool last = false;
	if (end == std::string::npos) {
		if (!ended_)
			return 0;
		if (pending_.empty())
			return -1;
		end = pending_.size();
		last = true;
	}
	size_t n = end;
	if (n > 0 && pending_[n - 1] == '\r')
		n--;
	int result = 1;
	// The NUL needs a place too: with size 10, nine characters fit and ten do not.
	if (size <= 0 || n >= (size_t)size) {
		result = -2;
	} else {
		memcpy(out, pending_.data(), n);
		out[n] = 0;
	}
	// Removed even when it did not fit, so the next call moves on; an ended last line has no
	// newline to skip.
	pending_.erase(0, last ? end : end + 1);
	return result;
}

int plat_terminal_read_line(char *out, int size)
{
	if (!stdin_lines.ended() && in_foreground()) {
		pollfd p = {STDIN_FILENO, POLLIN, 0};
		if (poll(&p, 1, 0) > 0) {
			if (p.revents & (POLLIN | POLLHUP)) {
				char buf[1024];
				ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
				if (got > 0)
					stdin_lines.feed(buf, (size_t)got);
				else if (got == 0)
					stdin_lines.set_end();
			} else if (p.revents & (POLLERR | POLLNVAL)) {
				stdin_lines.set_end();
			}
		}
	}
	return stdin_lines.take(out, size);
}
