#include "ksdk/os/os.h"

#include "platform/plat_signal.h"

void os_init(const char *, const char *, bool, bool)
{
	plat_signal_init();
}

bool os_quit_requested()
{
	return plat_signal_quit_requested();
}

bool os_active()
{
	return true;
}

OsWindow *os_get_hwnd()
{
	return nullptr;
}

void os_poll()
{
}

void os_busy_tick()
{
}
