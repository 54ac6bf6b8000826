#pragma once
// Cutscenes. (Least form until cutscenes land: none runs.)

// No cutscene running.
void cutscene_init();
void cutscene_level_reset();
bool cutscene_is_running();
// The frame of state 11 while a cutscene plays; requests state 11 when it ends.
void cutscene_do_frame(bool background);
