#pragma once
// The staged carve. (Least form until carving lands: no carve is pending.)

void delvex_pending_list_init();
// Runs the next stage of the running carve or starts the oldest pending one.
void delvex_do_frame(float frame_seconds);
