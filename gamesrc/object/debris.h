#pragma once
// Debris objects. (Least form until objects land: there is no debris.)

#include "gamesrc/object/obj.h"

// Empties the debris list.
void debris_init();
void debris_level_reset();

// A debris object, from the "Debris pool". (Least form: the common part.)
struct Debris : Object {
	// A piece of level geometry (null for mesh pieces).
	GSolid *solid = nullptr;
};

// Its own part of deletion: releases what its record holds on the heap.
void debris_delete(Debris *d);
// Its own move in the object pass.
void debris_move(Debris *d);
// Draws it (the render list calls back through obj_render).
void debris_render(Debris *d);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int debris_on_collide(Debris *d);
// Its frame work in the object pass.
void debris_frame(Debris *d);
