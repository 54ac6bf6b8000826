#include "gamesrc/level/waypoint.h"

#include <strings.h>

void waypoint_list_init() {}
void waypoint_list_reset() {}

int waypoint_list_find(const char *)
{
	return -1;
}

int waypoint_list_count(int)
{
	return 0;
}

NavNode *waypoint_list_node(int, int)
{
	return nullptr;
}

int waypoint_mode_parse(const char *name)
{
	if (!name)
		return 0;
	if (strcasecmp(name, "Loop") == 0)
		return 1;
	if (strcasecmp(name, "Ping Pong") == 0)
		return 2;
	return 0;
}
