#include "gamesrc/object/mover.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "gamesrc/object/obj_helpers.h"

namespace {

MoverBrush *brush_head = nullptr;
MoverBrush *brush_tail = nullptr;

} // namespace

MoverBrush *mover_brush_first()
{
	return brush_head;
}

MoverBrush *mover_brush_next(const MoverBrush *b)
{
	return b->next_brush;
}

void mover_init()
{
	brush_head = brush_tail = nullptr;
}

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
	// The queries cull a brush by its box: the solid's box turned to its pose.
	gsolid_calc_bbox(solid);
	PhysicsInfo &p = b->physics;
	p.box_min = p.box_max = pos;
	float radius = 0.0f;
	for (int i = 0; i < 8; i++) {
		const Vector3 local = {i & 1 ? solid->box_max.x : solid->box_min.x, i & 2 ? solid->box_max.y : solid->box_min.y,
				       i & 4 ? solid->box_max.z : solid->box_min.z};
		const Vector3 w = local.unrotated(orient) + pos;
		for (int k = 0; k < 3; k++) {
			p.box_min[k] = std::fmin(p.box_min[k], w[k]);
			p.box_max[k] = std::fmax(p.box_max[k], w[k]);
		}
		radius = std::fmax(radius, local.length());
	}
	p.radius = radius;
	b->prev_brush = brush_tail;
	if (brush_tail)
		brush_tail->next_brush = b;
	else
		brush_head = b;
	brush_tail = b;
	return b;
}

Mover *mover_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_MOVER ? static_cast<Mover *>(obj) : nullptr;
}

Mover *mover_find_by_keyframe_uid(int uid)
{
	for (Object *obj = obj_first(); obj; obj = obj_next(obj)) {
		if (obj->type != OBJ_TYPE_MOVER)
			continue;
		for (const MoverKeyframe *k : static_cast<Mover *>(obj)->desc.keyframes)
			if (k->uid == uid)
				return static_cast<Mover *>(obj);
	}
	return nullptr;
}

void mover_activate(int mover_handle, int, int)
{
	Mover *m = mover_from_handle(mover_handle);
	if (!m || m->desc.keyframes.empty())
		return;
	m->target_keyframe = (m->target_keyframe + 1) % (int)m->desc.keyframes.size();
}

void mover_stop(int mover_handle)
{
	if (Mover *m = mover_from_handle(mover_handle))
		m->target_keyframe = -1;
}

bool mover_is_idle(const Mover *m)
{
	return m->target_keyframe < 0;
}

bool mover_is_rotating(const Mover *m)
{
	return m->desc.flags[1];
}

void mover_delete(Mover *m)
{
	for (MoverKeyframe *k : m->desc.keyframes)
		delete k;
	m->desc.keyframes.clear();
}

void mover_brush_delete(MoverBrush *b)
{
	if (b->prev_brush)
		b->prev_brush->next_brush = b->next_brush;
	else if (brush_head == b)
		brush_head = b->next_brush;
	if (b->next_brush)
		b->next_brush->prev_brush = b->prev_brush;
	else if (brush_tail == b)
		brush_tail = b->prev_brush;
	b->next_brush = b->prev_brush = nullptr;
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
