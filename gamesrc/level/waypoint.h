#pragma once
// Named waypoint lists. (Least form until levels land: there are none.)

// Empties the named waypoint lists.
void waypoint_list_init();
void waypoint_list_reset();
