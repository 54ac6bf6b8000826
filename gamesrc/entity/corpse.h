#pragma once
// Corpses. (Least form until entities land: there are no corpses.)

#include "gamesrc/object/obj.h"

// Empties the corpse list.
void corpse_init();
void corpse_level_reset();
// Marks the corpses that were not rendered this frame.
void corpse_mark_unseen();

// A corpse object, from the "Corpse pool". (Least form: the common part.)
struct Corpse : Object {
};

// Its own part of deletion: releases what its record holds on the heap.
void corpse_delete(Corpse *c);
// Its frame work in the object pass.
void corpse_frame(Corpse *c);
// Draws it (the render list calls back through obj_render).
void corpse_render(Corpse *c);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int corpse_on_collide(Corpse *c);
