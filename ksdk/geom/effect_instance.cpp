/*
 * Keeps a pool of loaded effect meshes and plays instances of them. An update turns elapsed
 * seconds into an effect frame, decides on looping, stopping or ending, and then evaluates lights,
 * objects, emitters, dummies and cameras at that frame. The results stay in the per-instance
 * records, from which effect_render_sub draws single pieces by a flat index. Instances hold plain
 * pointers into the mesh's arrays, so an effect has to outlive its instances. One camera view is
 * shared by the whole program: the instance that holds it keeps it until it stops, is destroyed or
 * has no camera covering its frame.
 */
#include "ksdk/geom/effect_instance.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/geom/effect_particles.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"

namespace {

// Rate of the instance's frame. An object converts this frame back to seconds and applies its own
// fps, so the two rates may differ.
constexpr float FRAMES_PER_SECOND = 15.0f;
constexpr float TICKS_PER_SECOND = 4800.0f; // 30 x 160

// Owns the loaded effects. Entries 0 to pool_count - 1 are in use without gaps, so a removal has
// to close the hole it leaves.
EffectMesh *pool[EFFECT_POOL_SIZE];
int pool_count = 0;

// The instance whose camera drives the view, and that camera's pose.
EffectInstance *camera_instance = nullptr;
// Has a meaning only while camera_instance is set.
EffectPoseKey camera_pose;

Vector3 lerp(const Vector3 &a, const Vector3 &b, float u)
{
	return a * (1.0f - u) + b * u;
}

Vector3 mul(const Vector3 &a, const Vector3 &b)
{
	return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// The same unrotated direction carries vertices through placements and attach nodes below, so
// these places must agree.
Vector3 rotate_by(const Vector3 &v, const Quaternion &q)
{
	Matrix3 m;
	q.to_matrix(&m);
	return v.unrotated(m);
}

// Seconds as whole ticks, truncated, held to an int's range.
long long ticks(float seconds)
{
	// In double the product is exact, which a float could not hold for long times; 1.5 seconds
	// give 7200 ticks.
	const double t = double(seconds) * TICKS_PER_SECOND;
	// The negated test also catches NaN, which becomes 0.
	if (!(t > -2147483647.0))
		return t != t ? 0 : -2147483647;
	return t < 2147483647.0 ? (long long)t : 2147483647;
}

// Subtracts in 64 bits, because two held tick values can lie almost 2^32 apart, and then limits
// the result to an int.
int tick_time(long long a, long long b)
{
	const long long d = a - b;
	return int(d < -2147483647 ? -2147483647 : d > 2147483647 ? 2147483647 : d);
}

// Expands a packed vertex: the frame's offset plus each 16-bit component times the frame's scale.
// An offset of 10, a scale of 0.5 and a stored 4 give 12. The frame must have a vertex block that
// reaches k.
Vector3 decode(const EffectObject *o, int frame, int k)
{
	const EffectFrame &f = o->frames[frame];
	const int16_t *v = f.vertices + k * 3;
	return {f.offset.x + v[0] * f.scale.x, f.offset.y + v[1] * f.scale.y, f.offset.z + v[2] * f.scale.z};
}

void destroy(EffectMesh *effect)
{
	delete effect;
}

// Evaluates a piecewise cubic Bezier track. At or beyond either end the end key's value holds. The
// in and out values are control points in the same space as the values, not tangents.
Vector3 eval_vector(const VectorKey *keys, int count, int T)
{
	if (count <= 0 || !keys)
		return {0.0f, 0.0f, 0.0f};
	if (T <= keys[0].time)
		return keys[0].value;
	if (T >= keys[count - 1].time)
		return keys[count - 1].value;
	int i = 1;
	while (i < count - 1 && keys[i].time <= T)
		i++;
	// The loop leaves a.time <= T < b.time, so the divisor below is positive even where two keys
	// share a time.
	const VectorKey &a = keys[i - 1], &b = keys[i];
	const float s = float(T - a.time) / float(b.time - a.time);
	const float r = 1.0f - s;
	// Halfway between the keys, with s at 0.5, the four weights are 1/8, 3/8, 3/8 and 1/8.
	return a.value * (r * r * r) + a.out * (3.0f * s * r * r) + b.in * (3.0f * s * s * r) + b.value * (s * s * s);
}

// A keyed node's transform at T, with the first node transform standing in
// for a track without keys.
void keyed_transform(const EffectObject *o, int T, Vector3 *P, Quaternion *R, Vector3 *S)
{
	const EffectKeySet *ks = o->key_set;
	// transforms may be null for a keyed object, since newer files give it a key set and no node
	// transform.
	const EffectNodeTransform fallback = o->transforms ? o->transforms[0] : EffectNodeTransform{};
	*P = ks && ks->position_count ? keyset_eval_position(ks, T) : fallback.position;
	*R = ks && ks->rotation_count ? keyset_eval_rotation(ks, T) : fallback.rotation;
	*S = ks && ks->scale_count ? keyset_eval_scale(ks, T) : fallback.scale;
}

// Places frame 0's vertices in two stages: first the object's fixed base scale, rotation and
// position, then the animated ones at tick T. The vertex block itself does not change with time.
void apply_keyed(EffectObjectInstance *inst, int T)
{
	const EffectObject *o = inst->object;
	Vector3 P, S;
	Quaternion R;
	keyed_transform(o, T, &P, &R, &S);
	auto place = [&](const Vector3 &v) {
		const Vector3 b = rotate_by(mul(v, o->base_scale), o->base_rotation) + o->base_position;
		return rotate_by(mul(b, S), R) + P;
	};
	for (int k = 0; k < o->vertex_count; k++)
		inst->vertices[k] = place(decode(o, 0, k));
	inst->centre = place(o->frames[0].offset);
	const EffectFrame &f0 = o->frames[0];
	// A negative stored width means that the file gave no size, and the instance then keeps the
	// width and height it has. Otherwise width follows the x scales and height the z scales,
	// without sign, so a mirrored object has no negative size.
	if ((o->flags & (EFFECT_OBJECT_SPRITE | EFFECT_OBJECT_BEAM)) && f0.width >= 0.0f) {
		inst->width = std::fabs(S.x * o->base_scale.x * f0.width);
		inst->height = std::fabs(S.z * f0.height * o->base_scale.z);
	}
}

// Transforms each vertex by both samples and blends the two results, so a vertex moves on a
// straight line between samples and the rotations are not interpolated. Passing one index twice
// with u at 0 gives that sample's pose.
void apply_sampled(EffectObjectInstance *inst, int g, int h, float u)
{
	const EffectObject *o = inst->object;
	const EffectNodeTransform &a = o->transforms[g], &b = o->transforms[h];
	auto place = [&](const Vector3 &v) {
		const Vector3 pa = rotate_by(mul(v, a.scale), a.rotation) + a.position;
		const Vector3 pb = rotate_by(mul(v, b.scale), b.rotation) + b.position;
		return lerp(pa, pb, u);
	};
	for (int k = 0; k < o->vertex_count; k++)
		inst->vertices[k] = place(decode(o, 0, k));
	inst->centre = place(o->frames[0].offset);
	const EffectFrame &f0 = o->frames[0];
	if ((o->flags & (EFFECT_OBJECT_SPRITE | EFFECT_OBJECT_BEAM)) && f0.width >= 0.0f) {
		const Vector3 s = lerp(a.scale, b.scale, u);
		inst->width = std::fabs(s.x * f0.width);
		inst->height = std::fabs(s.z * f0.height);
	}
}

void update_cameras(EffectInstance *inst)
{
	// While another instance holds the view, this one does not compete for it. The holder is
	// cleared and searches again at each update, so it loses the view once none of its cameras
	// covers the frame. The first camera that matches wins.
	if (camera_instance && camera_instance != inst)
		return;
	camera_instance = nullptr;
	const EffectMesh *e = inst->effect;
	for (int i = 0; i < e->camera_count; i++) {
		EffectPoseKey pose;
		if (effect_camera_eval(&e->cameras[i], &pose, inst->frame)) {
			camera_instance = inst;
			camera_pose = pose;
			return;
		}
	}
}

} // namespace

// ---- pool ----

EffectMesh *effect_load(const char *filename, int path_type)
{
	// The path type is not part of the comparison: asking for a pooled name with another path type
	// returns the effect already loaded.
	for (int i = 0; i < pool_count; i++)
		if (cstr_compare_nocase(pool[i]->name, filename) == 0)
			return pool[i];
	char msg[320];
	if (pool_count >= EFFECT_POOL_SIZE) {
		snprintf(msg, sizeof msg, "Too many animated effects loaded (at most %d); cannot load %s.",
			 EFFECT_POOL_SIZE, filename);
		console_fatal_error(__FILE__, __LINE__, msg);
	}
	console_load_begin(4, filename);
	EffectMesh *effect = new EffectMesh;
	if (!effect_read_file(effect, filename, path_type)) {
		delete effect;
		snprintf(msg, sizeof msg, "Unable to load animated effect %s.  File doesn't exist or is corrupt.",
			 filename);
		// The lines below rely on this call not returning, because effect has been deleted by now.
		console_fatal_error(__FILE__, __LINE__, msg);
	}
	pool[pool_count++] = effect;
	console_load_end();
	return effect;
}

void effect_unload_all()
{
	// Frees resident effects as well. No instance of these meshes may be updated or drawn
	// afterwards.
	for (int i = 0; i < pool_count; i++)
		destroy(pool[i]);
	pool_count = 0;
}

void effect_mark_all_resident()
{
	// Bit 0 is the resident mark that effect_free_nonresident tests; the two unload functions
	// ignore it.
	for (int i = 0; i < pool_count; i++)
		pool[i]->flags |= 1;
}

void effect_mark_resident(EffectMesh *effect)
{
	if (effect)
		effect->flags |= 1;
}

void effect_free_nonresident()
{
	// Compacts in place: kept does not run ahead of i, so an entry is written only to a slot
	// already read. If A and C of A, B, C are resident, the pool becomes A, C.
	int kept = 0;
	for (int i = 0; i < pool_count; i++) {
		if (pool[i]->flags & 1)
			pool[kept++] = pool[i];
		else
			destroy(pool[i]);
	}
	pool_count = kept;
}

void effect_unload(EffectMesh *effect)
{
	// An effect that is not in the pool, null included, is neither freed nor reported.
	for (int i = 0; i < pool_count; i++)
		if (pool[i] == effect) {
			destroy(effect);
			for (int k = i + 1; k < pool_count; k++)
				pool[k - 1] = pool[k];
			pool_count--;
			return;
		}
}

int effect_loaded_count()
{
	return pool_count;
}

// ---- instances ----

EffectInstance::EffectInstance(EffectMesh *mesh) : effect(mesh)
{
	// Each mesh entry gets one record at the same position, so an index names the same piece in
	// the mesh and in the instance; effect_render_sub depends on this.
	objects.resize(size_t(mesh->object_count));
	for (int i = 0; i < mesh->object_count; i++)
		effect_object_instance_init(&objects[size_t(i)], &mesh->objects[i]);
	lights.resize(size_t(mesh->light_count));
	for (int i = 0; i < mesh->light_count; i++)
		EffectLight::init_instance(&lights[size_t(i)], &mesh->lights[i]);
	emitters.resize(size_t(mesh->emitter_count));
	for (int i = 0; i < mesh->emitter_count; i++)
		effect_emitter_instance_init(&emitters[size_t(i)], &mesh->emitters[i]);
	dummies.resize(size_t(mesh->dummy_count));
	for (int i = 0; i < mesh->dummy_count; i++)
		dummies[size_t(i)].dummy = &mesh->dummies[i];
	// With EFFECT_DONE set from the start, updates return false until a caller clears the flag and
	// sets the time. A length of 30 frames gives a time of 2 seconds.
	time = float(mesh->length) / FRAMES_PER_SECOND;
	frame = float(mesh->length);
}

EffectInstance::~EffectInstance()
{
	// If the view kept a destroyed holder, update_cameras would turn away the other instances from
	// then on.
	if (camera_instance == this)
		camera_instance = nullptr;
	// These arrays come from new[] in effect_object_instance_init, and the instance is their one
	// owner.
	for (EffectObjectInstance &o : objects) {
		delete[] o.vertices;
		delete[] o.uvs;
	}
	for (EffectLightInstance &l : lights)
		EffectLight::remove(&l);
	for (EffectEmitterInstance &e : emitters)
		effect_emitter_instance_free(&e);
}

void effect_instance_stop(EffectInstance *inst)
{
	// Emitters are told to stop emitting while their live particles go on. A repeated call leaves
	// the emitters alone.
	if (inst->flags & EFFECT_STOPPING)
		return;
	inst->flags |= EFFECT_STOPPING;
	for (EffectEmitterInstance &e : inst->emitters)
		e.stop_emitting |= 1;
}

void effect_instance_set_stopping(EffectInstance *inst, bool stopping)
{
	// Changes the flag alone; unlike effect_instance_stop it leaves the emitters' stop_emitting
	// bits as they are.
	if (stopping)
		inst->flags |= EFFECT_STOPPING;
	else
		inst->flags &= ~EFFECT_STOPPING;
}

bool effect_instance_is_stopping(const EffectInstance *inst)
{
	return (inst->flags & EFFECT_STOPPING) != 0;
}

bool effect_instance_update(EffectInstance *inst, float dt, const Vector3 *position, const Matrix3 *orientation)
{
	if (inst->flags & EFFECT_DONE)
		return false;
	const EffectMesh *e = inst->effect;
	// The time runs on even with EFFECT_FIXED_TIME, which replaces it only in the frame
	// calculation.
	inst->time += dt;
	inst->frame = ((inst->flags & EFFECT_FIXED_TIME) ? inst->fixed_time : inst->time) * FRAMES_PER_SECOND;
	bool wrapped = false;
	if (inst->frame >= float(e->length)) {
		if (inst->flags & EFFECT_LOOP) {
			const float length = float(e->length) / FRAMES_PER_SECOND;
			if (length > 0.0f) {
				// The remainder is exact; subtracting one length at a time
				// would spin on a large time.
				if (inst->time >= length)
					inst->time = std::fmod(inst->time, length);
			} else {
				// An effect of no length has nothing to wrap: it stays at 0.
				inst->time = 0.0f;
			}
			// For a length of 30 frames, a time of 2.5 s has been reduced to 0.5 s, and the frame
			// becomes 7.5.
			inst->frame = inst->time * FRAMES_PER_SECOND;
			wrapped = length > 0.0f;
		} else {
			// This sets EFFECT_STOPPING, so the stopping branch below already runs in this same
			// update and the objects are not evaluated at the end frame.
			effect_instance_stop(inst);
		}
	}
	const bool never_cull = (inst->flags & EFFECT_NEVER_CULL) != 0;
	if (inst->flags & EFFECT_STOPPING) {
		if (camera_instance == inst)
			camera_instance = nullptr;
		// The particles are counted before the emitters are updated, so the update in which the
		// last one dies still returns true and the next one ends the effect.
		bool live = false;
		for (const EffectEmitterInstance &m : inst->emitters)
			live = live || m.live_count > 0;
		if (live) {
			for (EffectEmitterInstance &m : inst->emitters)
				effect_emitter_update(&m, inst->frame, position, orientation, wrapped, never_cull);
			return true;
		}
		inst->flags |= EFFECT_DONE;
		inst->frame = float(e->length);
		return false;
	}
	for (EffectLightInstance &l : inst->lights)
		EffectLight::update(&l, inst->frame, position, orientation);
	for (EffectObjectInstance &o : inst->objects)
		effect_object_update(&o, inst->frame);
	for (EffectEmitterInstance &m : inst->emitters)
		effect_emitter_update(&m, inst->frame, position, orientation, wrapped, never_cull);
	for (EffectDummyInstance &d : inst->dummies)
		effect_dummy_update(&d, inst->frame);
	update_cameras(inst);
	return true;
}

int effect_sub_count(const EffectMesh *e)
{
	// Slots are counted by max_particles rather than by live particles, so an index keeps its
	// meaning while particles come and go.
	long long n = (long long)e->object_count + e->emitter_count + e->light_count + e->dummy_count;
	for (int i = 0; i < e->emitter_count; i++)
		n += e->emitters[i].max_particles;
	return int(n);
}

EffectSub effect_sub_lookup(const EffectMesh *e, int index)
{
	// Each range passed is subtracted, which leaves the index relative to the next range. With 2
	// objects and emitters of 10 and 5 slots, index 13 becomes 11, then 1: emitter 1, slot 1. An
	// index outside the ranges gives EFFECT_SUB_NONE.
	EffectSub s;
	if (index < 0)
		return s;
	if (index < e->object_count)
		return {EFFECT_SUB_OBJECT, index, 0};
	index -= e->object_count;
	for (int i = 0; i < e->emitter_count; i++) {
		if (index < e->emitters[i].max_particles)
			return {EFFECT_SUB_PARTICLE, i, index};
		index -= e->emitters[i].max_particles;
	}
	if (index < e->light_count)
		return {EFFECT_SUB_LIGHT, index, 0};
	index -= e->light_count;
	if (index < e->dummy_count)
		return {EFFECT_SUB_DUMMY, index, 0};
	return s;
}

void effect_render_sub(EffectInstance *inst, int index, const Vector3 *position, const Matrix3 *orientation)
{
	// EFFECT_HOLD lifts both tests below. Without it, a stopping effect still draws its particles
	// but no longer its objects.
	const bool hold = (inst->flags & EFFECT_HOLD) != 0;
	if ((inst->flags & EFFECT_DONE) && !hold)
		return;
	const EffectSub s = effect_sub_lookup(inst->effect, index);
	if (s.kind == EFFECT_SUB_PARTICLE) {
		gr_3d_effect_particle(&inst->emitters[size_t(s.index)], s.slot, inst->frame);
	} else if (s.kind == EFFECT_SUB_OBJECT) {
		if ((inst->flags & EFFECT_STOPPING) && !hold)
			return;
		effect_object_render(&inst->objects[size_t(s.index)], inst->frame, position, orientation);
	}
}

int effect_page_in(EffectMesh *effect)
{
	for (int i = 0; i < effect->material_count; i++)
		for (const MaterialLayer &l : effect->materials[i].layers)
			if (l.bitmap >= 0)
				gr_page_in_bitmap(l.bitmap);
	return effect->material_count;
}

void effect_get_camera(Vector3 *position, Quaternion *rotation)
{
	if (camera_instance) {
		*position = camera_pose.position;
		*rotation = camera_pose.rotation;
	} else {
		*position = {0.0f, 0.0f, 0.0f};
		*rotation = quat_identity;
	}
}

// ---- evaluation ----

void effect_object_instance_init(EffectObjectInstance *inst, EffectObject *o)
{
	inst->object = o;
	inst->centre = o->centre;
	if (o->vertex_count > 0)
		inst->vertices = new Vector3[size_t(o->vertex_count)]();
	// Three corners with two coordinates each make six floats a face.
	if (o->face_count > 0)
		inst->uvs = new float[size_t(o->face_count) * 6]();
}

// Rebuilds vertices, centre and size from vertex blocks, key tracks or sampled transforms,
// whichever applies first, then sets visibility and UVs, and applies a placement or attachment
// last.
void effect_object_update(EffectObjectInstance *inst, float frame)
{
	const EffectObject *o = inst->object;
	const float t = frame / FRAMES_PER_SECOND;
	// Effect frame 30 is 2 seconds; for an object that starts at 1 second and runs at 30 fps, f is
	// 30.
	const float f = (t - o->start_time) * float(o->fps());
	const int count = o->frame_count;
	// The negated test hides the object for NaN too. f equal to count still passes and shows the
	// last frame.
	if (!(f >= 0.0f) || f > float(count) || count <= 0 || !o->frames) {
		inst->visible = 0;
		return;
	}
	// With 10 frames, f = 10 gives g = 9 and h = 10, which leads to the last-frame branch.
	const int g = std::min(int(std::floor(f)), count - 1);
	const int h = g + 1;
	const float u = (o->flags & EFFECT_OBJECT_NO_INTERPOLATION) ? 0.0f : f - std::floor(f);
	const bool animated = (o->flags & EFFECT_OBJECT_VERTEX_ANIMATED) != 0;
	// The loader gives a vertex block to each frame or to none, so frame 0 answers for them all.
	const bool has_vertices = o->frames[0].vertices || o->vertex_count == 0;
	if (h < count) {
		if (animated) {
			inst->centre = lerp(o->frames[g].offset, o->frames[h].offset, u);
			for (int k = 0; k < o->vertex_count && has_vertices; k++)
				inst->vertices[k] = lerp(decode(o, g, k), decode(o, h, k), u);
			inst->width = (1.0f - u) * o->frames[g].width + u * o->frames[h].width;
			inst->height = (1.0f - u) * o->frames[g].height + u * o->frames[h].height;
		} else if (o->keyed()) {
			// Key times count from the object's start: 1.5 s with a start of 0.5 s gives 7200 -
			// 2400 = 4800 ticks.
			apply_keyed(inst, tick_time(ticks(t), ticks(o->start_time)));
		} else if (o->transforms) {
			apply_sampled(inst, g, h, u);
		}
	} else {
		const int last = count - 1;
		if (animated) {
			inst->centre = o->frames[last].offset;
			for (int k = 0; k < o->vertex_count && has_vertices; k++)
				inst->vertices[k] = decode(o, last, k);
			inst->width = o->frames[last].width;
			inst->height = o->frames[last].height;
		} else if (o->keyed()) {
			// A keyed object rests at the end of its last frame: 30 frames at 15 fps from time 0
			// give tick 9600.
			const float end = float(count) / float(o->fps()) + o->start_time;
			apply_keyed(inst, tick_time(ticks(end), ticks(o->start_time)));
		} else if (o->transforms) {
			apply_sampled(inst, last, last, 0.0f);
		}
	}
	// Bit 31 of the later frame of the pair decides, so a frame's flag governs the interval that
	// leads up to it.
	inst->visible = (o->frames[h < count ? h : count - 1].flags >> 31) ? 1 : 0;
	if (o->uv_sets && o->uv_set_count > 0 && inst->uvs) {
		const size_t n = size_t(o->face_count) * 6;
		if (o->flags & EFFECT_OBJECT_UV_PER_FRAME) {
			if (h < o->uv_set_count)
				for (size_t i = 0; i < n; i++)
					inst->uvs[i] = (1.0f - u) * o->uv_sets[g][i] + u * o->uv_sets[h][i];
			else
				std::memcpy(inst->uvs, o->uv_sets[o->uv_set_count - 1], n * sizeof(float));
		} else {
			std::memcpy(inst->uvs, o->uv_sets[0], n * sizeof(float));
		}
	}
	// Must stay after the code that rebuilds the vertices; applied to the previous update's
	// result, the placement would add up.
	if (inst->flags & EFFECT_INSTANCE_PLACED) {
		for (int k = 0; k < o->vertex_count; k++)
			inst->vertices[k] = inst->vertices[k].unrotated(inst->orientation) + inst->position;
		inst->centre = inst->centre.unrotated(inst->orientation) + inst->position;
	} else if ((inst->flags & EFFECT_INSTANCE_ATTACHED) && inst->attach_mesh) {
		Vector3 p{0.0f, 0.0f, 0.0f};
		Matrix3 m = mat_identity;
		kmesh_get_node_transform_pub(inst->attach_mesh, &p, &m, int(inst->flags & 0x1fffffffu));
		for (int k = 0; k < o->vertex_count; k++)
			inst->vertices[k] = inst->vertices[k].unrotated(m) + p;
		inst->centre = inst->centre.unrotated(m) + p;
	}
}

void effect_object_render(EffectObjectInstance *inst, float frame, const Vector3 *position,
			  const Matrix3 *orientation)
{
	if (!inst->visible || (inst->flags & EFFECT_INSTANCE_HIDDEN))
		return;
	// A null argument keeps the position or orientation of the previous draw.
	if (position)
		inst->draw_position = *position;
	if (orientation)
		inst->draw_orientation = *orientation;
	const EffectObject *o = inst->object;
	if (o->kind == EFFECT_OBJECT_MESH) {
		if (o->flags & (EFFECT_OBJECT_SPRITE | EFFECT_OBJECT_BEAM))
			gr_3d_effect_particles(inst, frame);
		else
			gr_3d_effect_mesh_object(inst, frame);
		return;
	}
	const Vector3 &p = inst->draw_position;
	// Remembers whether a transform was really pushed, so that the pop below stays paired with it.
	const bool pushed = (p.x != 0.0f || p.y != 0.0f || p.z != 0.0f) &&
			    gr_push_transform(inst->draw_position, inst->draw_orientation);
	// The strip holds at most EFFECT_STRIP_MAX_POINTS; longer chains are cut.
	EffectStrip strip;
	strip.count = std::min(o->vertex_count, EFFECT_STRIP_MAX_POINTS);
	for (int i = 0; i < strip.count; i++)
		strip.points[i] = inst->vertices[i];
	strip.bitmap = o->chain_bitmap;
	strip.width = o->chain_width;
	gr_3d_render_effect_strip(strip, gr_mode_glow);
	if (pushed)
		gr_pop_transform();
}

void effect_dummy_update(EffectDummyInstance *inst, float frame)
{
	const EffectDummy *d = inst->dummy;
	const int K = d->key_count();
	const float g = std::floor(frame);
	const bool placed = (inst->flags & EFFECT_DUMMY_PLACED) != 0;
	// With 10 keys, frames from 0 up to but not including 9 are evaluated, which keeps the later
	// key inside the array. Elsewhere the pose stays as it was.
	if (g >= 0.0f && g + 1.0f < float(K) && !placed && d->keys) {
		const float u = frame - g;
		const EffectPoseKey &a = d->keys[int(g)], &b = d->keys[int(g) + 1];
		inst->position = lerp(a.position, b.position, u);
		quat_slerp(&inst->rotation, a.rotation, b.rotation, u);
	}
	if ((inst->flags & EFFECT_DUMMY_ATTACHED) && !placed && inst->attach_mesh) {
		Vector3 p{0.0f, 0.0f, 0.0f};
		Matrix3 m = mat_identity;
		kmesh_get_node_transform_pub(inst->attach_mesh, &p, &m, int(inst->flags & 0x1fffffffu));
		inst->position = inst->position.unrotated(m) + p;
		Quaternion q;
		q.set_from_matrix(m);
		inst->rotation = q * inst->rotation;
	}
}

// Keys count from first_frame. With a range of 10 to 20, frames from 10 up to but not including 19
// qualify, and frame 12.5 blends keys 2 and 3 evenly. On false the pose is untouched.
bool effect_camera_eval(const EffectCamera *c, EffectPoseKey *pose, float frame)
{
	const float g = std::floor(frame);
	if (!(float(c->first_frame) <= g && g + 1.0f < float(c->last_frame)))
		return false;
	const long long i = (long long)g - c->first_frame;
	if (i < 0 || i + 1 >= c->key_count || !c->keys)
		return false;
	const float u = frame - g;
	pose->position = lerp(c->keys[i].position, c->keys[i + 1].position, u);
	quat_slerp(&pose->rotation, c->keys[i].rotation, c->keys[i + 1].rotation, u);
	return true;
}

Vector3 keyset_eval_position(const EffectKeySet *keys, int T)
{
	return eval_vector(keys->positions, keys->position_count, T);
}

Vector3 keyset_eval_scale(const EffectKeySet *keys, int T)
{
	return eval_vector(keys->scales, keys->scale_count, T);
}

// Searches like eval_vector, but slerps between compressed rotations by an eased fraction and
// unpacks the result at the end. Without keys it returns the identity.
Quaternion keyset_eval_rotation(const EffectKeySet *keys, int T)
{
	const int n = keys->rotation_count;
	const RotationKey *k = keys->rotations;
	Quaternion out = quat_identity;
	if (n <= 0 || !k)
		return out;
	CompressedQuaternion c;
	if (T <= k[0].time) {
		c = k[0].rotation;
	} else if (T >= k[n - 1].time) {
		c = k[n - 1].rotation;
	} else {
		int i = 1;
		while (i < n - 1 && k[i].time <= T)
			i++;
		const RotationKey &a = k[i - 1], &b = k[i];
		const float s = float(T - a.time) / float(b.time - a.time);
		// The easing bytes stand for fractions of 127. The earlier key supplies the ease out of it
		// and the later key the ease into it.
		const float eased = key_ease(s, a.ease_from / 127.0f, b.ease_to / 127.0f);
		cquat_slerp(&c, a.rotation, b.rotation, eased);
	}
	out.set_from_compressed(c);
	return out;
}

// Integrates a speed that ramps up, holds and ramps down, scaled so that the whole way is 1. With
// a and b at 0.25, k is 2/3, t = 0.25 gives 1/6 and t = 0.5 gives 0.5.
float key_ease(float t, float a, float b)
{
	if (t == 0.0f || t == 1.0f)
		return t;
	const float sum = a + b;
	if (sum == 0.0f)
		return t;
	// Ramps that would overlap are shrunk to fill the whole time: 1 and 1 become 0.5 and 0.5.
	if (sum > 1.0f) {
		a /= sum;
		b /= sum;
	}
	const float k = 1.0f / (2.0f - a - b);
	// With t strictly between 0 and 1, a zero a or b never reaches the division by it.
	if (t < a)
		return (k / a) * t * t;
	if (t < 1.0f - b)
		return k * (2.0f * t - a);
	return 1.0f - (k / b) * (1.0f - t) * (1.0f - t);
}

void keyset_time_range(const EffectKeySet *keys, int *first, int *last)
{
	*first = *last = 0;
	if (keys && keys->position_count > 0 && keys->positions) {
		*first = keys->positions[0].time;
		*last = keys->positions[keys->position_count - 1].time;
	}
}
