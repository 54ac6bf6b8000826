#pragma once
// Clutter classes ("clutter.tbl") and clutter objects. (Least form until objects
// land: no clutter class is known.)

struct Clutter;

// Empties the clutter list and reads "clutter.tbl".
void clutter_init();
// Index of the clutter class of that name, -1 when unknown.
int clutter_class_by_name(const char *name);
// The clutter object of that handle, or null.
Clutter *clutter_from_handle(int handle);
void clutter_level_reset();
// Level-start set-up of switch and clock clutter.
void clutter_level_start();
// Pages in the level's clutter meshes.
void clutter_page_in();
// Moves the hands of the clock clutter.
void clutter_update_clocks();
