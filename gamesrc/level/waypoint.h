#pragma once
// Named waypoint lists: sequences of navigation points that a character walks
// (the AI's waypoint-following mode), read from the level file. At most 32
// lists of 128 points each; a level file with more has the excess read and
// dropped.
class DataStream;
struct NavNode;

constexpr int WAYPOINT_MAX_LISTS = 32;
constexpr int WAYPOINT_MAX_NODES = 128;
// From this file version on a list holds navigation-point indexes; before it
// the points are stored inline and become new navigation points.
constexpr int WAYPOINT_VERSION_INDEXES = 140;

// Start-up and level unload: no lists.
void waypoint_list_init();
void waypoint_list_reset();
// The chunk reader. false for a count the payload cannot hold.
bool level_read_waypoint_lists(DataStream *s);
// After the last chunk: list entries that name no point of the level's
// navigation list are dropped (the lists are read before the points).
void waypoint_lists_drop_unknown_nodes();
// The first list of that name (case ignored), -1 when none.
int waypoint_list_find(const char *name);
// The number of lists.
int waypoint_list_count();
// The number of waypoints of the list (0 for an unknown list), and its
// waypoint at the index (null outside the list or for an index that names no
// navigation point of the level).
int waypoint_list_count(int list);
NavNode *waypoint_list_node(int list, int index);
// A list of the navigation points with these indices (at most 128 kept), made
// at run time (tests; bots' lists come from the level); its index, -1 when all
// 32 are taken.
int waypoint_list_add(const char *name, const int *nodes, int count);
// The list's name ("" for an unknown list) and its navigation-point index at
// the position (-1 outside).
const char *waypoint_list_name(int list);
int waypoint_list_node_index(int list, int index);
// Waypoint modes by name (case ignored): "Loop" 1, "Ping Pong" 2; any other 0.
int waypoint_mode_parse(const char *name);
