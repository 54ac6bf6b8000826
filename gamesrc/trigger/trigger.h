#pragma once
// Triggers. (Least form until levels land: there are no triggers.)

#include "gamesrc/object/obj.h"

struct Trigger;

// Empties the trigger list.
void trigger_init();
void trigger_process_all();
// Fires the triggers that fire by themselves at level start.
void trigger_fire_auto();
// Debug drawing of the trigger outlines when their debug flag is on.
void trigger_render_icons_all();
// The trigger of that uid, or null.
Trigger *trigger_find_by_uid(int uid);
// Sets the trigger's disabled flag.
void trigger_disable(Trigger *trigger);
// Stop every trigger from firing, and let them fire again.
void trigger_suspend_all();
void trigger_resume_all();

// A trigger object, made on the heap. (Least form: the common part.)
struct Trigger : Object {
};

// Who may set a trigger off (its activation kind).
constexpr int TRIGGER_BY_PLAYER = 0;
constexpr int TRIGGER_BY_ANY = 1;
constexpr int TRIGGER_BY_LINKED = 2;
constexpr int TRIGGER_BY_NON_PLAYER = 3;
constexpr int TRIGGER_BY_VEHICLE = 4;
constexpr int TRIGGER_BY_WEAPON = 5;
int trigger_activation_kind(const Trigger *t);
// Fired by player weapons (its weapon-activated flag).
bool trigger_weapon_activated(const Trigger *t);
// Fired by using one of its linked objects.
bool trigger_is_use_linked(const Trigger *t);
// The object is one of its links.
bool trigger_links_object(const Trigger *t, const Object *obj);
// The touch test and firing, for the object touching it (by the use key or
// not); true when it fired. (Least form: it never fires.)
bool trigger_check_touch(Trigger *t, Object *obj, bool by_use);

// Its own part of deletion: releases what its record holds on the heap.
void trigger_delete(Trigger *t);
// Debug icon drawn through obj_render.
void trigger_render_icon(Trigger *t);
// After a level load: each trigger's links, attach uid and key-object uid
// become the handles of the objects (or movers) they name. (Least form: there
// are no triggers.)
void trigger_resolve_links();
