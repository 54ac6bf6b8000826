#pragma once
// Named waypoint lists. (Least form until levels land: there are none.)

// Empties the named waypoint lists.
void waypoint_list_init();
void waypoint_list_reset();
// The first list of that name (case ignored), -1 when none.
int waypoint_list_find(const char *name);
// Waypoint modes by name (case ignored): "Loop" 1, "Ping Pong" 2; any other 0.
int waypoint_mode_parse(const char *name);
