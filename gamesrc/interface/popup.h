#pragma once
// The modal popup: the one message box of the whole game, shown over any state.
// It has a title, up to three lines of text, and either one to four buttons or
// a one-line masked text entry with an OK button. Buttons run plain callbacks;
// a button's press closes the popup first, so a callback may open the next one.
//
// Every open operation is dropped while a popup is open (the first one stays,
// with its callbacks) and on a dedicated server; it then returns false and the
// console gets one line naming the dropped popup.

using PopupCallback = void (*)();

constexpr int POPUP_MAX_BUTTONS = 4;
// The selection index of the entry (after the four buttons).
constexpr int POPUP_ENTRY_INDEX = 4;

// Builds the popup's gadgets (once, at start-up).
void popup_init();
// True while the modal popup is open.
bool popup_is_active();
// Closes it without running a callback.
void popup_close();
// Runs the popup's input, highlight and drawing after the states' frames.
void popup_frame();

// One OK button (on_ok runs on it, null for none); with_entry shows an empty
// text entry instead of the text, selected.
bool popup_open(const char *title, const char *text, PopupCallback on_ok, bool with_entry);
// No (hotkey N) and Yes (hotkey Y); selected 0 is No, 1 is Yes.
bool popup_open_yes_no(const char *title, const char *text, PopupCallback on_yes, PopupCallback on_no,
		       int selected);
// count buttons (0..4), button 0 lowest on screen; callbacks and hotkeys may be
// null (no callbacks, no hotkeys).
bool popup_open_custom(const char *title, const char *text, int count, const char *const *texts,
		       const PopupCallback *callbacks, int selected, const int *hotkeys);

// Copies at most size - 1 characters of the entry's text, always terminated;
// the length of the copy.
int popup_get_entry_text(char *buffer, int size);

// For tests: the title, a text line (0..2, "" when not shown), a button's caption
// and whether it is shown, the selection and a key as the popup's frame takes it.
const char *popup_title_text();
const char *popup_line_text(int line);
bool popup_button_enabled(int button);
int popup_button_hotkey(int button);
int popup_selection();
void popup_key(int key);
// Tests: the next open builds the gadgets again.
void popup_forget_gadgets();
