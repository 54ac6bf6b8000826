#pragma once
// Corpses. (Least form until entities land: there are no corpses.)

// Empties the corpse list.
void corpse_init();
void corpse_level_reset();
// Marks the corpses that were not rendered this frame.
void corpse_mark_unseen();
