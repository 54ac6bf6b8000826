#include "gamesrc/entity/persona.h"

void persona_open_table() {}

int persona_find(const char *)
{
	return -1;
}
