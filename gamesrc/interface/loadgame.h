#pragma once
// The load and save screens' operations beyond their state hooks (menu.h),
// for the screens' keys and for tests.
#include "gamesrc/interface/savelist.h"

// Load: the selected save's level and file queued and the level-loading state
// requested; nothing without a selection or when the save is refused.
void menu_loadgame_load();
void menu_loadgame_key(int key);
SaveListView &menu_loadgame_view();
int menu_loadgame_focus();
// Tests: the screens build their gadgets again on their next enter.
void menu_loadgame_forget();
void menu_savegame_forget();

// Save: the typed name checked, an existing file confirmed, then saved.
void menu_savegame_save();
void menu_savegame_key(int key);
SaveListView &menu_savegame_view();
// The name in the entry.
const char *menu_savegame_name();
void menu_savegame_set_name(const char *name);
