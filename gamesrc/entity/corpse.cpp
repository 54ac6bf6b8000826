#include "gamesrc/entity/corpse.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"

void corpse_init() {}
void corpse_level_reset() {}
void corpse_mark_unseen()
{
	for (Object *obj = obj_first(); obj; obj = obj_next(obj))
		if (obj->type == OBJ_TYPE_CORPSE && !(obj->flags & OF_RENDERED))
			static_cast<Corpse *>(obj)->corpse_flags |= CORPSE_UNSEEN;
}

void corpse_delete(Corpse *) {}
void corpse_frame(Corpse *) {}
void corpse_render(Corpse *c)
{
	if (!c->mesh)
		return;
	MeshRenderParams p;
	p.flags = MESH_RENDER_KEEP_TINT;
	for (int i = 0; i < 3; i++)
		p.color[i] = c->ambient[i];
	kmesh_render(c->mesh, &c->pos, &c->orient, &p);
	c->corpse_flags &= ~CORPSE_UNSEEN;
}
int corpse_on_collide(Corpse *)
{
	return 0;
}

Corpse *corpse_create(Entity *entity, const char *pose, const Vector3 &pos, const Matrix3 &orient, int, int)
{
	if (!entity)
		return nullptr;
	const EntityClass *cls = entity->info;
	// Without a corpse mesh of its own the corpse takes the entity's.
	const bool own_mesh = cls && cls->corpse_mesh_file.length() > 0;
	obj_flag_for_deletion(entity);

	ObjCreateInfo info;
	info.drag = entity->physics.drag;
	info.mass = entity->physics.mass;
	info.radius = entity->physics.radius;
	info.pos = pos;
	info.orient = orient;
	info.physics_flags = cls && (cls->flags & ECF_COLLIDE_CORPSE) ? 0x73 : 0x33;
	for (int i = 0; i < entity->physics.spheres.count; i++)
		info.spheres.push(*entity->physics.spheres.at(i));
	if (own_mesh) {
		info.mesh_name = cls->corpse_mesh_file.c_str();
		info.mesh_kind = OBJ_MESH_STATIC;
	}
	auto *corpse = static_cast<Corpse *>(obj_create(OBJ_TYPE_CORPSE, -1, entity->handle, &info, 0, nullptr));
	if (!corpse)
		return nullptr;
	// The mesh changes hands only once the corpse exists, so a full pool
	// leaves it with the entity, which frees it.
	if (!own_mesh) {
		corpse->mesh = entity->mesh;
		entity->flags |= OF_MESH_NOT_OWNED;
	}
	corpse->uid = entity->uid;
	corpse->team = entity->team;
	corpse->life = cls ? cls->life : 100.0f;
	corpse->class_index = entity->class_index;
	corpse->pose = pose ? pose : "";
	corpse->created = level_globals.level_time;
	if (cls && (cls->flags & ECF_HUMANOID))
		corpse->corpse_flags |= CORPSE_HUMANOID;
	// The shadow names the corpse's own mesh: a mesh of its own replaces the
	// entity's, which goes with the entity, and its nodes are not the entity's.
	if (!(entity->entity_flags2 & 0x2))
		shadow_get_caster(entity->radius, corpse->mesh, own_mesh ? -1 : entity->root_bone, pos, orient,
				  &corpse->shadow);
	return corpse;
}

void corpse_damage(Corpse *, float, int, int) {}
void corpse_start_fade(Corpse *) {}
