#pragma once
// Scripted events and the goal table. (Least form until levels land: there are
// no events.)

#include "gamesrc/object/obj.h"

// A scripted event: an object of type 6 placed in the level (its position is
// the object's). (Least form: no event kind exists.)
struct Event : Object {};

// Empties the event list and the goal table.
void event_system_init();
void event_level_reset();
void event_goal_reset_flag();
void event_process_all();
// Debug drawing of the event icons when their debug flag is on.
void event_render_icons_all();
// The event of that name (it holds its position), or null.
Event *event_find_by_name(const char *name);
// The event of that uid, or null.
Event *event_find_by_uid_2(int uid);

// The event factory: a new event record of the type (null when the type is
// unknown), and giving one back.
Event *event_create(int event_type);
void event_destroy(Event *event);
// Its own part of deletion, and its debug icon drawn through obj_render.
void event_delete(Event *event);
void event_render_icon(Event *event);
// Whether deleting an event records it in the level's deleted-event list (on
// by default; off while the level's objects are deleted at unload).
void event_set_record_deleted(bool on);
bool event_record_deleted();
// Frees the event list.
void event_free_all();
// After a level load: loads the custom animations that events will play.
void event_preload_custom_anims();
// After a level load: each event's links become the handles of the objects,
// movers or navigation points they name.
void event_resolve_links();
// Makes the clips of the level's explode events resident.
void event_page_in_explode_kclips();
