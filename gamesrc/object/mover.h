#pragma once
// Movers and mover brushes. (Least form until movers land: a mover carries
// nothing and no brush moves.)
#include "gamesrc/object/obj.h"

// Empties the mover lists.
void mover_init();
void mover_level_reset();
void mover_level_start();

// A mover: a keyframed group of brushes and objects, made on the heap.
// (Least form: the common part.)
struct Mover : Object {};
// One moving piece of level geometry, made on the heap. (Least form: the common part.)
struct MoverBrush : Object {};

// Their own parts of deletion: release what their records hold on the heap.
void mover_delete(Mover *m);
void mover_brush_delete(MoverBrush *b);
// The mover's move in the object pass, and its work after the physics.
void mover_move(Mover *m);
void mover_post_move(Mover *m);
// Clears the touched-this-frame physics bit of each member object and brush.
void mover_clear_members_touched(Mover *m);
// Carries every mover's member objects along (force: even those at rest).
void mover_move_members(int force);
// Draw them (the render list calls back through obj_render).
void mover_render(Mover *m);
void mover_brush_render(MoverBrush *b);
struct LightReceiver;
// The head of the mover brushes' list of level-light receivers.
LightReceiver **mover_brush_receivers();
