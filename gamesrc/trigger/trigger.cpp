#include "gamesrc/trigger/trigger.h"

void trigger_init() {}
void trigger_process_all() {}
void trigger_fire_auto() {}
void trigger_render_icons_all() {}

Trigger *trigger_find_by_uid(int)
{
	return nullptr;
}

void trigger_disable(Trigger *) {}
void trigger_suspend_all() {}
void trigger_resume_all() {}

void trigger_delete(Trigger *) {}
void trigger_render_icon(Trigger *) {}
void trigger_resolve_links() {}

int trigger_activation_kind(const Trigger *)
{
	return TRIGGER_BY_PLAYER;
}

bool trigger_weapon_activated(const Trigger *)
{
	return false;
}

bool trigger_is_use_linked(const Trigger *)
{
	return false;
}

bool trigger_links_object(const Trigger *, const Object *)
{
	return false;
}

bool trigger_check_touch(Trigger *, Object *, bool)
{
	return false;
}
