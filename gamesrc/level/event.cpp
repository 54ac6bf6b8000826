#include "gamesrc/level/event.h"

void event_system_init() {}
void event_level_reset() {}
void event_goal_reset_flag() {}
void event_process_all() {}
void event_render_icons_all() {}

Event *event_find_by_name(const char *)
{
	return nullptr;
}

Event *event_find_by_uid_2(int)
{
	return nullptr;
}

Event *event_create(int event_type)
{
	return event_type >= 0 ? new Event : nullptr;
}

void event_destroy(Event *event)
{
	delete event;
}

void event_delete(Event *) {}
void event_render_icon(Event *) {}
