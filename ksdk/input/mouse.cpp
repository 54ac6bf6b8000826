#include "ksdk/input/mouse.h"

void mouse_init(int, int)
{
}

void mouse_set_cursor_visible(bool)
{
}
