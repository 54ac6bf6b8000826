#pragma once
// Message boxes: an SDL box when a display exists, and always the text on stderr.
// The box returns when a person closes it, or at once when the program is
// asked to quit (a signal, before or while it shows) or its display is gone.

void plat_message_box(const char *caption, const char *text);
