#include "gamesrc/interface/popup.h"

bool popup_is_active() { return false; }
void popup_frame() {}
