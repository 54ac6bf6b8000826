#pragma once
// Front-end screens. (Least form until the front end lands: each screen is
// empty, slides finish at once.)

// Sets the interface scale factors and loads the menu fonts and bitmaps.
void menu_init();
// Releases the main menu's text (at exit).
void menu_shutdown();
// Fade the menu music out over 1000 ms when it plays; stop it.
void menu_music_fade_out();
void menu_music_stop();

void menu_main_enter(int prev_state);
void menu_main_leave(int next_state, bool unwinding);
bool menu_main_slide_in_done();
bool menu_main_slide_out_done();
void menu_main_frame(bool background);

void menu_extras_enter();
void menu_extras_leave();
bool menu_extras_slide_in_done();
bool menu_extras_slide_out_done();
void menu_extras_frame(bool background);

void menu_newgame_enter();
void menu_newgame_leave();
bool menu_newgame_slide_in_done();
bool menu_newgame_slide_out_done();
void menu_newgame_frame(bool background);

void menu_savegame_enter();
void menu_savegame_leave();
bool menu_savegame_slide_in_done();
bool menu_savegame_slide_out_done();
void menu_savegame_frame(bool background);

void menu_loadgame_enter();
void menu_loadgame_leave();
bool menu_loadgame_slide_in_done();
bool menu_loadgame_slide_out_done();
void menu_loadgame_frame(bool background);

void menu_options_enter(int prev_state);
void menu_options_leave(int next_state, bool unwinding);
bool menu_options_slide_in_done();
bool menu_options_slide_out_done();
void menu_options_frame(bool background);

void menu_help_frame(bool background);
void menu_msglog_enter();
void menu_msglog_frame(bool background);
void menu_upsell_enter();
void menu_upsell_frame(bool background);

// Starts the named end-game text; "call_credits" requests the credits at once.
void endgame_start(const char *name);
void endgame_enter();
void endgame_frame(bool background);
// Reads "credits.tbl" for the current language.
void credits_load();
void credits_enter(int prev_state);
void credits_leave(int next_state, bool unwinding);
void credits_frame(bool background);
void bombdefuse_enter(int prev_state);
void bombdefuse_frame(bool background);

// Makes the main menu restart its music the next time it opens.
void menu_music_set_restart();
