#include "gamesrc/entity/persona.h"

void persona_open_table() {}

int persona_find(const char *)
{
	return -1;
}

int persona_say(Entity *, const char *)
{
	return 0;
}

bool persona_has_line(const Entity *, const char *)
{
	return false;
}
