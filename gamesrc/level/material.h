#pragma once
// Surface materials ("materials.tbl"). (Least form until levels land.)

// Reads "materials.tbl" and the material sections of "foley.tbl".
void material_init();
