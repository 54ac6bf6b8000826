#pragma once
// Movers and mover brushes. (Least form until objects land: there are no movers.)

// Empties the mover lists.
void mover_init();
void mover_level_reset();
void mover_level_start();
