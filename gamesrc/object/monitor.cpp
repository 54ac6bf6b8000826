#include "gamesrc/object/monitor.h"

namespace {
bool rendering_view = false;
}

void monitor_init() {}
void monitor_level_reset()
{
	rendering_view = false;
}

bool monitor_rendering_view()
{
	return rendering_view;
}
void monitor_update_all() {}
void monitor_render_all(Player *) {}
void monitor_render_view(Monitor *) {}

int monitor_count()
{
	return 0;
}

Monitor *monitor_get(int)
{
	return nullptr;
}

void monitor_free_all() {}
