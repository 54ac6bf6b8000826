#include "gamesrc/level/waypoint.h"

#include <strings.h>

#include <algorithm>

#include "g_solid/gsolid.h"
#include "gamesrc/level/level.h"
#include "ksdk/os/kstring.h"

namespace {

struct WaypointList {
	String name;
	int count = 0;
	int nodes[WAYPOINT_MAX_NODES] = {};
};

WaypointList lists[WAYPOINT_MAX_LISTS];
int list_count = 0;

} // namespace

void waypoint_list_init()
{
	waypoint_list_reset();
}

void waypoint_list_reset()
{
	for (WaypointList &l : lists)
		l = WaypointList{};
	list_count = 0;
}

int waypoint_list_find(const char *name)
{
	for (int i = 0; name && i < list_count; i++)
		if (strcasecmp(lists[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

int waypoint_list_count()
{
	return list_count;
}

int waypoint_list_count(int list)
{
	return list >= 0 && list < list_count ? lists[list].count : 0;
}

NavNode *waypoint_list_node(int list, int index)
{
	if (list < 0 || list >= list_count || index < 0 || index >= lists[list].count || !level_globals.solid)
		return nullptr;
	const int node = lists[list].nodes[index];
	PtrArray &nodes = level_globals.solid->nav_nodes;
	return node >= 0 && node < nodes.count ? static_cast<NavNode *>(nodes.data[node]) : nullptr;
}

const char *waypoint_list_name(int list)
{
	return list >= 0 && list < list_count ? lists[list].name.c_str() : "";
}

int waypoint_list_add(const char *name, const int *nodes, int count)
{
	if (list_count >= WAYPOINT_MAX_LISTS)
		return -1;
	WaypointList &l = lists[list_count];
	l.name = name ? name : "";
	l.count = std::clamp(count, 0, WAYPOINT_MAX_NODES);
	for (int i = 0; i < l.count; i++)
		l.nodes[i] = nodes[i];
	return list_count++;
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
