#include "g_solid/lightmap.h"

#include "g_solid/gsolid.h"

namespace {

const LightmapSurface *surface_of(const GSolid *solid, int index)
{
	if (!solid || index < 0 || index >= solid->lightmap_surfaces.count)
		return nullptr;
	return static_cast<const LightmapSurface *>(solid->lightmap_surfaces.data[index]);
}

} // namespace

int lightmap_surface_bitmap(const GSolid *solid, int surface_index)
{
	const LightmapSurface *s = surface_of(solid, surface_index);
	return s && s->page ? s->page->bitmap : -1;
}

int lightmap_surface_page_index(const GSolid *solid, int surface_index)
{
	const LightmapSurface *s = surface_of(solid, surface_index);
	return s && s->page ? s->page->index : 0;
}

void lightmap_set_options(bool, bool) {}
void lightmap_relight_timed(GSolid *, LightmapSurface *) {}
