#include "gamesrc/object/mover.h"

#include "g_solid/gsolid.h"


void mover_init() {}
void mover_level_reset() {}
void mover_level_start() {}

Mover *mover_create(MovingGroupDesc *desc)
{
	if (desc->keyframes.empty())
		return nullptr;
	const MoverKeyframe *first = desc->keyframes[0];
	ObjCreateInfo info;
	info.pos = first->pos;
	info.mass = 1.0f;
	info.radius = 1.0f;
	Object *obj = obj_create(OBJ_TYPE_MOVER, -1, -1, &info, 0, nullptr);
	if (!obj)
		return nullptr;
	Mover *m = static_cast<Mover *>(obj);
	m->uid = first->uid;
	m->desc = *desc;
	return m;
}

MoverBrush *mover_brush_create(int uid, GSolid *solid, const Vector3 &pos, const Matrix3 &orient)
{
	ObjCreateInfo info;
	info.solid = solid;
	info.pos = pos;
	info.orient = orient;
	Object *obj = obj_create(OBJ_TYPE_MOVER_BRUSH, -1, -1, &info, 0, nullptr);
	if (!obj)
		return nullptr;
	MoverBrush *b = static_cast<MoverBrush *>(obj);
	b->uid = uid;
	b->solid = solid;
	return b;
}

void mover_delete(Mover *m)
{
	for (MoverKeyframe *k : m->desc.keyframes)
		delete k;
	m->desc.keyframes.clear();
}

void mover_brush_delete(MoverBrush *b)
{
	delete b->solid;
	b->solid = nullptr;
}
void mover_move(Mover *) {}
void mover_post_move(Mover *) {}
void mover_clear_members_touched(Mover *) {}
void mover_move_members(int) {}
void mover_render(Mover *) {}
void mover_brush_render(MoverBrush *) {}

LightReceiver **mover_brush_receivers()
{
	static LightReceiver *head = nullptr;
	return &head;
}
