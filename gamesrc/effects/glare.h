#pragma once
// Glares. (Least form until effects land: there are no glares.)

#include "gamesrc/object/obj.h"

// The glare type of "effects.tbl" of that name; -1 when none.
int glare_type_by_name(const char *name);
// Empties the glare list and reads the glares of "effects.tbl".
void glare_init();
// Tests and draws the glares (the level's glare flag).
void glare_render_all(bool level_glare);

// A glare object, made on the heap. (Least form: whether it is on and has a corona.)
struct Glare : Object {
	bool on = true;
	bool has_corona = true;
	// Set while its sphere is in view.
	bool visible = false;
	// One of an entity's headlamp glares.
	bool headlamp = false;
};

// A glare of the type at the host's prop point, following it; headlamp marks
// the glares a headlamp switches. Null when it cannot be made. (Least form:
// there are no glares to make, so always null.)
Glare *glare_create_on_object(int host_handle, int prop_point, int glare_type, bool beam_fixed);

// Its own part of deletion: releases what its record holds on the heap.
void glare_delete(Glare *g);
// Its own move in the object pass.
void glare_move(Glare *g);
// Draws it (the render list calls back through obj_render).
void glare_render(Glare *g);

struct MuzzleFlash;
// Draws the muzzle-flash glare of a queued entry (the render list's callback).
void glare_draw_at(const MuzzleFlash *flash);
