#include "gamesrc/interface/popup.h"

void popup_init() {}
bool popup_is_active() { return false; }
void popup_frame() {}
void popup_open(const char *, const char *, PopupCallback, int) {}
void popup_open_custom(const char *, const char *, int, const char *const *, const PopupCallback *, int, int) {}
