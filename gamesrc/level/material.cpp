#include "gamesrc/level/material.h"

void material_init() {}
