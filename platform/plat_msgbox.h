#pragma once
// Message boxes: an SDL box when a display exists, and always the text on stderr.

void plat_message_box(const char *caption, const char *text);
