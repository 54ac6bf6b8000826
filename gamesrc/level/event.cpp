#include "gamesrc/level/event.h"

namespace {
bool record_deleted = true;
} // namespace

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
void event_set_record_deleted(bool on)
{
	record_deleted = on;
}

bool event_record_deleted()
{
	return record_deleted;
}

void event_free_all() {}
void event_preload_custom_anims() {}
void event_resolve_links() {}
void event_page_in_explode_kclips() {}
