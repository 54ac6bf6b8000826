#pragma once
// Mouse. (Least form until the mouse lands.)

void mouse_init(int screen_width, int screen_height);
void mouse_set_cursor_visible(bool visible);
