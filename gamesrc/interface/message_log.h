#pragma once
// The message log screen (state 20): over the live game view, the last 80
// persona messages the HUD logged (the log the saved games carry), newest
// first with their speakers, in a window that scrolls by whole entries with
// buttons, a scroll bar, the arrow keys and the movement controls.

constexpr int MSGLOG_REPEAT_MS = 200;
// The message-log control (default M) and the forward and back controls
// that scroll it.
constexpr int MSGLOG_CONTROL = 21;
constexpr int MSGLOG_CONTROL_UP = 11;
constexpr int MSGLOG_CONTROL_DOWN = 12;

void menu_msglog_enter();
void menu_msglog_frame(bool under_popup);
// The screen without the game behind it: the darkening, the window, its
// gadgets, the title and the entries.
void menu_msglog_draw();
// Scrolling by one entry towards the older (down) or newer (up) ones.
void menu_msglog_scroll_down();
void menu_msglog_scroll_up();
// The scroll bar at value v (0 the newest at the top, 1 the oldest at the end).
void menu_msglog_scroll_to(float v);

// The speakers' names by persona index (null or a count of 0: none); an
// entry whose index has no name shows no speaker.
void menu_msglog_set_speakers(const char *const *names, int count);

// A log entry as the screen shows it: the text cut to the record, the
// speaker's index (-1 none) and a height that the text can have.
struct MsgLogShown {
	char text[260];
	int speaker;
	int height;
};
// The i-th newest entry (i within the count).
MsgLogShown menu_msglog_entry(int i);
int menu_msglog_count();

// The scroll state and the layout (tests).
int menu_msglog_offset();
int menu_msglog_scroll_range();
float menu_msglog_scroll_value();
bool menu_msglog_dragging();
// -1 none, 0 the scroll group, 1 the close button.
int menu_msglog_selection();
void menu_msglog_text_area(int *x, int *y, int *w, int *h);
// Tests: the gadgets and the window are made again on the next enter.
void menu_msglog_forget();
