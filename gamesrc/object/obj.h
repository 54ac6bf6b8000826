#pragma once
// Objects. (Least form until objects land.)

void obj_system_shutdown();
