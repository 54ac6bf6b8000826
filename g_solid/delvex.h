#pragma once
// The staged carve, its events and its shapes. (Least form until carving lands:
// no carve is pending or applied.)

// Empties the queue of pending carve events (start-up).
void delvex_pending_list_init();
// Empties the list of applied carve events.
void delvex_applied_list_init();
// Runs the next stage of the running carve or starts the oldest pending one.
void delvex_do_frame(float frame_seconds);
// Builds the four compiled-in carve shape solids.
void delvex_shapes_init();
// Reset the carve event lists and crater records for a new level.
void delvex_applied_list_reset();
void delvex_level_init();
void delvex_crater_init();
