#pragma once
// Item classes ("items.tbl") and item objects. (Least form until objects land: no
// item class is known.)

#include "gamesrc/object/obj.h"

// Clears the item classes and reads "items.tbl".
void item_init();
// Index of the item class of that name (case ignored), -1 when unknown.
int item_info_by_name(const char *name);
// Item classes read from the table.
int item_class_count();
// True once item_init has read "items.tbl" (even when it holds no class).
bool item_table_read();
// The mesh file of the class at that index ("" for none).
const char *item_mesh_name(int index);
void item_level_reset();
// Pages in the level's item meshes.
void item_page_in();
// Respawns hidden items whose respawn time has come.
void item_update_respawns();
// Removes the oldest dropped items above the limit.
void item_limit_dropped();

// An item object (pickup), from the "Item pool". (Least form: the common part.)
struct Item : Object {
};

// Its own part of deletion: releases what its record holds on the heap.
void item_delete(Item *i);
// Its own move in the object pass.
void item_move(Item *i);
// Draws it (the render list calls back through obj_render).
void item_render(Item *i);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int item_on_collide(Item *i);
