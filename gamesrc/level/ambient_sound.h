#pragma once
// The level's ambient sounds. (Least form until levels land: there are none.)

// Empties the ambient sound list.
void ambient_sound_init();
void ambient_sound_clear();
void ambient_sound_start_all();
