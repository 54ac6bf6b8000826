#pragma once
// Blob shadows. (Least form until the level renderer lands: there are no shadows.)

// Resets the shadow records for a new level.
void shadow_init();
// Draws the blob shadows of the rooms drawn this frame.
void shadow_do_frame();
