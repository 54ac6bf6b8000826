#include "gamesrc/level/cutscene.h"

bool cutscene_is_running() { return false; }
void cutscene_do_frame(bool) {}
