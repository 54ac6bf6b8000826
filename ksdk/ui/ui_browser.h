#pragma once
// A debug level browser on the toolkit: a 640 x 480 window with a sorted list
// of every level file (".bcl") the packs hold; typing jumps to a name, Enter
// queues the selected level through the game's hooks, Esc leaves. Nothing in
// the game opens it.

// Builds the window and fills the list; the first entry is selected and the
// list takes the focus.
void ui_level_browser_open();
// One frame: the game's input pump with the browser's key handling, the
// type-ahead step, and the drawing.
void ui_level_browser_frame();
void ui_level_browser_close();
bool ui_level_browser_is_open();
// The browser's list (null while closed), for its owner and for tests.
class UiListbox;
UiListbox *ui_level_browser_list();
// One key as the browser's key callback takes it.
void ui_level_browser_key(int key);
// The type-ahead step on its own (the frame runs it).
void ui_level_browser_type_ahead();
