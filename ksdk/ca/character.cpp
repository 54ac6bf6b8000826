#include "ksdk/ca/character.h"

void character_system_init(int) {}
