#pragma once
// Named waypoint lists: a name and the indices of its navigation points in the
// level solid's list. (Least form until the level's list chunk is read: lists
// come only from waypoint_list_add.)

constexpr int WAYPOINT_MAX_LISTS = 32;
constexpr int WAYPOINT_MAX_NODES = 128;

// Empties the named waypoint lists.
void waypoint_list_init();
void waypoint_list_reset();
// The first list of that name (case ignored), -1 when none.
int waypoint_list_find(const char *name);
struct NavNode;
// The number of lists of the level.
int waypoint_list_count();
// The number of waypoints of the list (0 for an unknown list), and its
// waypoint at the index (null outside the list).
int waypoint_list_count(int list);
NavNode *waypoint_list_node(int list, int index);
// The list's name ("" for an unknown list).
const char *waypoint_list_name(int list);
// A list of the navigation points with these indices (at most 128 kept); its
// index, -1 when all 32 are taken.
int waypoint_list_add(const char *name, const int *nodes, int count);
// Waypoint modes by name (case ignored): "Loop" 1, "Ping Pong" 2; any other 0.
int waypoint_mode_parse(const char *name);
