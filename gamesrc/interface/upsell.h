#pragma once
// Two small states: the demo upsell (state 21), three full-screen pictures
// that a key, a click or their own time moves on, then the main menu; and the
// intro-movie state (4), which plays the intro and starts the first level.

constexpr int UPSELL_PAGES = 3;
// How long each page stays by itself, and the least time any page shows.
constexpr int UPSELL_PAGE_MS[UPSELL_PAGES] = {4000, 10000, 5000};
constexpr int UPSELL_MIN_MS = 1000;
constexpr const char *INTRO_MOVIE = "intro.bik";

void menu_upsell_enter();
void menu_upsell_frame(bool covered);
// The page shown (3 once the last has gone).
int menu_upsell_page();

void menu_newgame_enter();
void menu_newgame_leave();
bool menu_newgame_slide_in_done();
bool menu_newgame_slide_out_done();
void menu_newgame_frame(bool covered);
