#include "ksdk/ui/ui.h"

uint8_t decals_enabled = 1;

void ui_init() {}
