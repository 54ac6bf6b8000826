#include "gamesrc/interface/menu.h"

void menu_init() {}
void menu_shutdown() {}
void menu_music_fade_out() {}
void menu_music_stop() {}

void menu_main_enter(int) {}
void menu_main_leave(int, bool) {}
bool menu_main_slide_in_done() { return true; }
bool menu_main_slide_out_done() { return true; }
void menu_main_frame(bool) {}

void menu_extras_enter() {}
void menu_extras_leave() {}
bool menu_extras_slide_in_done() { return true; }
bool menu_extras_slide_out_done() { return true; }
void menu_extras_frame(bool) {}

void menu_newgame_enter() {}
void menu_newgame_leave() {}
bool menu_newgame_slide_in_done() { return true; }
bool menu_newgame_slide_out_done() { return true; }
void menu_newgame_frame(bool) {}

void menu_savegame_enter() {}
void menu_savegame_leave() {}
bool menu_savegame_slide_in_done() { return true; }
bool menu_savegame_slide_out_done() { return true; }
void menu_savegame_frame(bool) {}

void menu_loadgame_enter() {}
void menu_loadgame_leave() {}
bool menu_loadgame_slide_in_done() { return true; }
bool menu_loadgame_slide_out_done() { return true; }
void menu_loadgame_frame(bool) {}

void menu_options_enter(int) {}
void menu_options_leave(int, bool) {}
bool menu_options_slide_in_done() { return true; }
bool menu_options_slide_out_done() { return true; }
void menu_options_frame(bool) {}

void menu_help_frame(bool) {}
void menu_msglog_enter() {}
void menu_msglog_frame(bool) {}
void menu_upsell_enter() {}
void menu_upsell_frame(bool) {}

void endgame_start(const char *) {}
void endgame_enter() {}
void endgame_frame(bool) {}
void credits_load() {}
void credits_enter(int) {}
void credits_leave(int, bool) {}
void credits_frame(bool) {}
void bombdefuse_enter(int) {}
void bombdefuse_frame(bool) {}

void menu_music_set_restart() {}
