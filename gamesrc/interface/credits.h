#pragma once
// The credits (state 23): the text of "credits.tbl" in the current language
// rises over the darkened game-over picture, each line brightest at the
// middle of the screen, with a one-second fade in and out. Pushed by the
// extras menu (back there when it ends) and set after a won game (then the
// main menu).

class TableParser;

constexpr int CREDITS_TEXT_SIZE = 5696;
// Pixels per second the text rises by itself, and the Up and Down keys' speeds.
constexpr float CREDITS_SCROLL_SPEED = 40.0f;
constexpr float CREDITS_DOWN_SPEED = 80.0f;

// Start-up: reads the table (a missing one is fatal).
void credits_load();
// Reads the language's section (0 English, 1 German, 2 French) of an opened
// table into text, each line wrapped to width pixels in the default font; the
// text stops short of CREDITS_TEXT_SIZE characters.
void credits_read(TableParser &tp, int language, int width, char *text, int text_size);
void credits_enter(int prev_state);
void credits_leave(int next_state, bool unwinding);
void credits_frame(bool covered);

// What the screen shows (tests).
const char *credits_text();
float credits_scroll_y();
void credits_set_scroll_y(float y);
bool credits_fading_in();
bool credits_fading_out();
bool credits_finished();
// The grey level the background was last drawn in.
int credits_background_grey();
