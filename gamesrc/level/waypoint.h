#pragma once
// Named waypoint lists. (Least form until levels land: there are none.)

// Empties the named waypoint lists.
void waypoint_list_init();
void waypoint_list_reset();
// The first list of that name (case ignored), -1 when none.
int waypoint_list_find(const char *name);
struct NavNode;
// The number of waypoints of the list (0 for an unknown list), and its
// waypoint at the index (null outside the list).
int waypoint_list_count(int list);
NavNode *waypoint_list_node(int list, int index);
// Waypoint modes by name (case ignored): "Loop" 1, "Ping Pong" 2; any other 0.
int waypoint_mode_parse(const char *name);
