/*
 * Gives the display switches their storage and their start values.
 */
#include "ksdk/ui/ui.h"

uint8_t decals_enabled = 1;
uint8_t shadows_enabled = 1;
int mesh_detail_option = 0;
