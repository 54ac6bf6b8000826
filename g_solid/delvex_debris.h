#pragma once
// The chunks that a carve throws out. (Least form until carving lands: there are
// no chunks.)

struct DelvexDebrisChunk;

// Forgets the debris chunks for a new level.
void delvex_debris_level_init();
// Moves and bounces the chunks and applies their damage.
void delvex_debris_do_frame();
