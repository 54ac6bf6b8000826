#pragma once
// The end-game text (state 19): a named ending's text from "endgame.tbl" in
// the current language, scrolling up through a band across the middle of the
// screen over the game-over picture; then the level ends and the main menu
// follows. The ending "call_credits" goes to the credits (state 23) instead.

class TableParser;

constexpr int ENDGAME_NAME_SIZE = 128;
constexpr int ENDGAME_TEXT_SIZE = 2048;
// Pixels per second the text rises.
constexpr float ENDGAME_SCROLL_SPEED = 20.0f;
// Milliseconds after entering before a mouse button leaves.
constexpr int ENDGAME_INPUT_DELAY_MS = 1000;
// Seconds the player's view takes to fade out before the text.
constexpr float ENDGAME_FADE_SECONDS = 1.5f;

// Starts the named ending: "call_credits" (any case) requests the credits at
// once; any other name is kept and the local player's view fades out, after
// which state 19 is requested. Nothing happens in a multiplayer game.
void endgame_start(const char *name);
// Whether an ending has a text of its own to show (none has).
bool endgame_has_text();
void endgame_enter();
void endgame_frame(bool covered);

// Reads the text of the ending name for the language (0 English, 1 German,
// 2 French) from an opened table into text (text_size bytes, cut at
// ENDGAME_TEXT_SIZE), each table line wrapped to width pixels in font. An
// entry without a line of the language falls back to its English line; with
// neither it gives nothing, and one console line names the table. Returns
// whether any entry of that name gave text.
bool endgame_read(TableParser &tp, const char *name, int language, int width, int font, char *text, int text_size);

// What the screen shows (tests).
const char *endgame_name();
const char *endgame_text();
float endgame_scroll_y();
int endgame_text_height();
// The band the text is clipped to: its top and its height.
void endgame_band(int *top, int *height);
// The font the text is drawn in.
int endgame_font();
