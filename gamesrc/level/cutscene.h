#pragma once
// Cutscenes. (Least form until cutscenes land: none runs.)

bool cutscene_is_running();
void cutscene_do_frame(bool background);
