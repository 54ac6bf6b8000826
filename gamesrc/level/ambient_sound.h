#pragma once
// The level's ambient sounds. (Least form until levels land: there are none.)

// Empties the ambient sound list.
void ambient_sound_init();
void ambient_sound_clear();
void ambient_sound_start_all();

// Stops and frees every ambient sound of the level.
void ambient_sound_free_all();
