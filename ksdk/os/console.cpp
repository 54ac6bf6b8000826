#include "ksdk/os/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/plat_exit.h"
#include "platform/plat_msgbox.h"

namespace {
std::string last_fatal;
}

void console_print(const char *text)
{
	if (!text || !text[0])
		return;
	fputs(text, stdout);
	fflush(stdout);
}

void console_printf(const char *format, ...)
{
	char buf[2048];
	va_list ap;
	va_start(ap, format);
	vsnprintf(buf, sizeof buf, format, ap);
	va_end(ap);
	console_print(buf);
}

void console_fatal_error(const char *source_file, int line, const char *text)
{
	char buf[4096];
	snprintf(buf, sizeof buf,
		 "Error: %s\nFile: %s - Line: %d\n\n"
		 "A critical error has occurred and the program cannot continue.\nPress OK to exit the program\n",
		 text ? text : "", source_file ? source_file : "", line);
	last_fatal = buf;
	plat_message_box("Error!", buf);
	plat_exit(1);
}

const char *console_last_fatal_text()
{
	return last_fatal.c_str();
}

void console_do_frame(bool)
{
}
