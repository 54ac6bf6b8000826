#pragma once
// The modal popup. (Least form until the front end lands: never open.)

using PopupCallback = void (*)();

// Builds the popup gadgets.
void popup_init();
// True while the modal popup is open.
bool popup_is_active();
// Runs the popup's input, highlight and drawing after the states' frames.
void popup_frame();
// Opens the modal popup with one OK button.
void popup_open(const char *title, const char *text, PopupCallback callback, int options);
// Opens the modal popup with count buttons; ignored while a popup is open or on a
// dedicated server.
void popup_open_custom(const char *text, const char *second_text, int count, const char *const *button_texts,
		       const PopupCallback *button_callbacks, int option_a, int option_b);
