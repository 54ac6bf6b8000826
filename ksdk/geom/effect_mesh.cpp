#include "ksdk/geom/effect_mesh.h"

#include "ksdk/geom/mesh_material.h"

const MeshMaterial *EffectObject::material(int i) const
{
	if (i < 0 || i >= material_count || !material_list || !owner)
		return nullptr;
	const int m = material_list[i];
	if (m < 0 || m >= owner->material_count || !owner->materials)
		return nullptr;
	return &owner->materials[m];
}

void effect_particles_reset() {}
