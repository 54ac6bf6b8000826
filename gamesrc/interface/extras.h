#pragma once
// The extras menu (state 3), pushed by the main menu outside a game: the
// credits, the trailer movie, the bonus level and Back, in a column that
// slides in from the left under a title bar that slides in from the right.

enum ExtrasButton { EXTRAS_CREDITS, EXTRAS_TRAILER, EXTRAS_BONUS, EXTRAS_BACK, EXTRAS_BUTTON_COUNT };

constexpr const char *EXTRAS_TRAILER_MOVIE = "ashtrailer.bik";
constexpr const char *EXTRAS_BONUS_LEVEL = "glass_house.bcl";

void menu_extras_enter();
void menu_extras_leave();
bool menu_extras_slide_in_done();
bool menu_extras_slide_out_done();
void menu_extras_frame(bool covered);
// The key handler the frame gives the input pump.
void menu_extras_key(int key);
// The current button (tests).
int menu_extras_current();
// Tests: the gadgets are built again on the next enter.
void menu_extras_forget();
// The movie player the trailer button uses (tests put a recorder here; null:
// the real one).
void menu_extras_set_movie_player(void (*play)(const char *name));
