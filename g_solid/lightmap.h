#pragma once
// Lightmap surfaces and their relighting. (Least form until lighting lands: no
// surface exists to relight.)

struct GSolid;
struct LightmapSurface;

// Sets the lighting and lightmap options (the second flag matters only with the
// quality flag set).
void lightmap_set_options(bool quality, bool second);
// Relights one lightmap surface of the solid now, adding the time taken to a debug total.
void lightmap_relight_timed(GSolid *solid, LightmapSurface *surface);
