#pragma once
// The multiplayer HUD: the message list at the top of the screen, the time
// left with the last minute's countdown, the level intro, the name under the
// crosshair, the team status panel and the full-screen scoreboard.
// (multi_hud_add_message's two-argument form and multi_hud_clear_messages are
// declared in multi.h.)
#include "ksdk/os/kstring.h"

struct Player;

constexpr int MULTI_HUD_LINES = 8;
// Messages stay this long, then fade for MULTI_HUD_FADE_MS.
constexpr int MULTI_HUD_SHOW_MS = 8000;
constexpr int MULTI_HUD_FADE_MS = 750;
// Played instead of a message that cannot be laid out, and when the chat
// line is full.
constexpr int MULTI_SOUND_REFUSED = 2;

struct MultiMessageLine {
	String name;
	String text;
	int colour = 0;
};

// Loads the HUD's bitmaps and font.
void multi_hud_init();
// The per-level state; in a team game the local player's team notice.
void multi_hud_level_start();
// Once per rendered in-game frame.
void multi_hud_frame();
// A line from a sender (name may be empty) in colour 0..5.
void multi_hud_add_message(const char *text, int colour, const char *name);
const MultiMessageLine &multi_hud_message(int index);
// The HUD's show-scores path: the scoreboard (show) or only clearing its flag.
void multi_hud_render(bool show);
void multi_scoreboard_draw(bool show);
bool multi_scoreboard_shown();
// Clears the shown flag and forgets the scoreboard's bitmaps (level start).
void multi_scoreboard_reset();
// The time left as the display splits it (hours, minutes, seconds).
void multi_hud_time_left(int *hours, int *minutes, int *seconds);
// Rows drawn by the last scoreboard: x (relative to the centre) and y of each
// name, for checks of the layout.
int multi_scoreboard_rows(int *x, int *y, int max);
// The HUD font (falls back to the default font).
int multi_hud_font();
