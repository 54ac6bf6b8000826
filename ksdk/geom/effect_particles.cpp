/*
 * Plays particle emitters and the warps that push their particles, one update per drawn frame, and
 * supplies the gradient noise used for turbulence. An update reads the emitter's keys, refreshes
 * the warps, ages every particle, tests the emitter against the view, moves the living particles
 * and then makes the new births. While an emitter is culled its particles still age and are still
 * born, but their motion is put off in pending_time and replayed when it comes back into view. The
 * instance's last_frame ties the stages together: moving and spawning both measure their span from
 * it, so it is advanced only at the very end. An instance must be initialised before its first
 * update and freed afterwards, since it owns its particle slots and warp instances.
 */
#include "ksdk/geom/effect_particles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/rand.h"

namespace {

constexpr float TICKS_PER_SECOND = 4800.0f;
// 4800 ticks a second over 15 frames a second; birth rates are per tick, so a rate of 0.01 owes
// 3.2 particles in a frame.
constexpr float TICKS_PER_FRAME = 320.0f;
constexpr float FRAMES_PER_SECOND = 15.0f;
constexpr float MAX_STEP = 1.0f / 30.0f;
constexpr float MAX_CATCH_UP = 30.0f;

// Scales the draw by 1/32768 across the span: from -2 to 2, a draw of 16384 gives 0. Equal bounds
// give exactly that bound.
float rand_range(float a, float b)
{
	return a + float(os_rand()) * (1.0f / 32768.0f) * (b - a);
}

// Goes through a matrix and unrotated, the same call that applies an instance's orientation, so
// local and world rotations chain in one convention.
Vector3 rotate_by(const Vector3 &v, const Quaternion &q)
{
	Matrix3 m;
	q.to_matrix(&m);
	return v.unrotated(m);
}

Vector3 lerp(const Vector3 &a, const Vector3 &b, float u)
{
	return a * (1.0f - u) + b * u;
}

float lerp(float a, float b, float u)
{
	return (1.0f - u) * a + u * b;
}

// Frame index i of a track of k keys, wrapped into 0..k-1.
int wrap(long long i, int k)
{
	// The remainder takes the sign of i, so negative frames need k added: i = -1 with k = 15 gives
	// -1, then 14. k must not be 0.
	const long long r = i % k;
	return int(r < 0 ? r + k : r);
}

// Birth rate of the key at frame i (negative frames use key 0).
float rate_at(const EffectEmitter *e, double i)
{
	// Rates are stepped, not blended: the key of the frame holds until the next one. Frames past
	// the end use the last key, so the caller must have at least one.
	long long k = (long long)std::floor(i);
	if (k < 0)
		k = 0;
	if (k >= e->key_count)
		k = e->key_count - 1;
	return e->keys[k].birth_rate;
}

int warp_count(const EffectEmitterInstance *inst)
{
	int n = 0;
	for (EffectWarpInstance *w : inst->warps)
		n += w ? 1 : 0;
	return n;
}

// The warps' states at frame y, placed in the world with the orientation at
// the given point.
int placed_states(const EffectEmitterInstance *inst, float y, const Vector3 &at, EffectWarpState *out)
{
	// States are packed without gaps, so out needs room for three and only the returned count is
	// filled.
	int n = 0;
	for (EffectWarpInstance *w : inst->warps) {
		if (!w)
			continue;
		EffectWarpState s = effect_warp_state(w, y);
		s.position = s.position.unrotated(inst->orientation) + at;
		// The spherical push is worked out from the particle's own offset and never reads
		// direction, so only the other types have it turned.
		if (s.type != EFFECT_WARP_SPHERICAL)
			s.direction = s.direction.unrotated(inst->orientation);
		out[n++] = s;
	}
	return n;
}

void integrate_all(EffectEmitterInstance *inst, const EffectWarpState *states, int count, float h)
{
	// Walks every slot rather than live_count of them, because living particles lie scattered
	// among free ones; the integrator skips the free.
	for (int i = 0; i < inst->emitter->max_particles; i++)
		effect_particle_integrate(inst, i, states, count, h);
}

// A stretch of T seconds with the warps of one whole frame, in sub-steps.
void piece(EffectEmitterInstance *inst, float frame, float T)
{
	EffectWarpState states[3];
	// The warps are sampled once and held for the whole stretch, while the particles advance in
	// steps of at most 1/30 s, about two for a full frame.
	const int n = placed_states(inst, frame, inst->position, states);
	for (float t = 0.0f; t < T;) {
		const float step = std::min(MAX_STEP, T - t);
		integrate_all(inst, states, n, step);
		t += step;
	}
}

// Takes a pose given relative to a node into the space the node's transform is in: the position is
// turned and shifted, the rotation multiplied on the left. It works in place, so running it twice
// on one pose would apply the node twice.
void carry_through_node(KMesh *mesh, int node, Vector3 *position, Quaternion *rotation)
{
	Vector3 p{0.0f, 0.0f, 0.0f};
	Matrix3 m = mat_identity;
	kmesh_get_node_transform_pub(mesh, &p, &m, node);
	*position = position->unrotated(m) + p;
	Quaternion q;
	q.set_from_matrix(m);
	*rotation = q * *rotation;
}

} // namespace

// Overwrites the instance without releasing anything, so one already in use must go through
// effect_emitter_instance_free first.
void effect_emitter_instance_init(EffectEmitterInstance *inst, const EffectEmitter *emitter)
{
	*inst = EffectEmitterInstance{};
	inst->emitter = emitter;
	if (emitter->max_particles > 0) {
		inst->particles = new EffectParticle[size_t(emitter->max_particles)];
		for (int i = 0; i < emitter->max_particles; i++)
			inst->particles[i] = EffectParticle{};
	}
	// A negative emission_start sets the clock back, so the first update also covers the frames
	// before 0. With -30 and a first x of 0 it spans 30 frames, or 2 seconds, of emission.
	inst->last_frame = emitter->emission_start < 0 ? float(emitter->emission_start) : 0.0f;
	for (int i = 0; i < 3; i++)
		if (emitter->warps[i]) {
			inst->warps[i] = new EffectWarpInstance;
			inst->warps[i]->warp = emitter->warps[i];
		}
}

void effect_emitter_instance_free(EffectEmitterInstance *inst)
{
	// The pointers are nulled after deletion, so freeing twice does nothing more. live_count stays
	// as it was, so initialise again before updating.
	delete[] inst->particles;
	inst->particles = nullptr;
	for (EffectWarpInstance *&w : inst->warps) {
		delete w;
		w = nullptr;
	}
}

// Sets the emitter's pose, sizes, speeds and opacity for frame x of its track. Between two keys
// they are blended: x = 2.25 takes keys 2 and 3 with weight 0.25. Outside the track the first or
// last key is held.
void effect_emitter_eval_keys(EffectEmitterInstance *inst, float x)
{
	const EffectEmitter *e = inst->emitter;
	const bool placed = (inst->flags & EFFECT_EMITTER_STATE_PLACED) != 0;
	if (e->key_count > 0) {
		const float g = std::floor(x);
		const float u = x - g;
		const EffectEmitterKey *a, *b;
		float w = u;
		if (g >= 0.0f && g + 1.0f < float(e->key_count)) {
			a = &e->keys[int(g)];
			b = &e->keys[int(g) + 1];
		} else {
			a = b = g < 0.0f ? &e->keys[0] : &e->keys[e->key_count - 1];
			w = 0.0f;
		}
		// A placed instance keeps the local pose it was given; only its sizes and speeds follow
		// the keys.
		if (!placed) {
			inst->local_position = lerp(a->position, b->position, w);
			quat_slerp(&inst->local_rotation, a->rotation, b->rotation, w);
		}
		inst->width = lerp(a->width, b->width, w);
		inst->length = lerp(a->length, b->length, w);
		inst->size = lerp(a->size, b->size, w);
		inst->speed = lerp(a->speed, b->speed, w);
		inst->speed_variation = lerp(a->speed_variation, b->speed_variation, w);
	}
	const EffectMesh *owner = e->owner;
	if (owner && e->material >= 0 && e->material < owner->material_count && owner->materials)
		inst->opacity = mesh_material_opacity(&owner->materials[e->material], x);
	// Runs after the key lookup because it transforms the pose just read. The low 28 bits of flags
	// are the node number.
	if ((inst->flags & EFFECT_EMITTER_STATE_ATTACHED) && !placed && inst->attach_mesh)
		carry_through_node(inst->attach_mesh, int(inst->flags & 0x0fffffffu), &inst->local_position,
				   &inst->local_rotation);
}

void effect_emitter_update(EffectEmitterInstance *inst, float frame, const Vector3 *position,
			   const Matrix3 *orientation, bool wrapped, bool never_cull)
{
	const EffectEmitter *e = inst->emitter;
	const float x = frame - float(e->first_frame);
	// Before its first frame the emitter is left untouched, last_frame included.
	if (x < 0.0f)
		return;
	if (inst->age > 0.0f)
		inst->previous_position = inst->position;
	if (position)
		inst->position = *position;
	if (orientation)
		inst->orientation = *orientation;
	// Until the emitter has aged there is no earlier position; copying the current one keeps the
	// first births from being smeared along a path from the origin.
	if (inst->age == 0.0f)
		inst->previous_position = inst->position;
	effect_emitter_eval_keys(inst, x);
	for (EffectWarpInstance *w : inst->warps)
		if (w)
			effect_warp_update(w, x);

	// After a loop the span is the rest of the track plus the new part: 30 keys, last_frame 28 and
	// x = 1 give 3 frames, or 0.2 s.
	const float elapsed = wrapped ? float(e->key_count) - inst->last_frame + x : x - inst->last_frame;
	const float dt = elapsed / FRAMES_PER_SECOND;
	// Time before frame 0 is left out of the emitter's own age, though particles and births do get
	// the full dt.
	inst->age += inst->last_frame < 0.0f ? x / FRAMES_PER_SECOND : dt;
	for (int i = 0; i < e->max_particles; i++) {
		EffectParticle &p = inst->particles[i];
		if (p.age < 0.0f)
			continue;
		p.age += dt;
		if (p.age >= p.life) {
			// Free slots must hold exactly -1, since spawning tests for equality. The count drops
			// here and rises only in effect_particle_spawn.
			p.age = -1.0f;
			inst->live_count--;
		}
	}
	// A frame that does not advance gives the emitter no velocity.
	const Vector3 velocity =
		dt > 0.0f ? (inst->position - inst->previous_position) * (1.0f / dt) : Vector3{0.0f, 0.0f, 0.0f};
	// Grows on every update and is cleared only when the particles are moved, so it holds the
	// motion owed since the emitter was last in view.
	inst->pending_time += dt;

	bool culled = false;
	if (!never_cull && !(e->flags & EFFECT_EMITTER_NEVER_CULLED)) {
		const Vector3 centre = inst->local_position.unrotated(inst->orientation) + inst->position;
		// The longest life in seconds: 9600 ticks with a variation of 0.5 give 1.5 x 9600 / 4800 =
		// 3 s. Multiplied by the top speeds it says how far the sphere must reach beyond the
		// emitting shape.
		const float travel = (e->life_variation + 1.0f) * float(e->life) / TICKS_PER_SECOND;
		const Vector3 T = Vector3{e->max_speed_variation, e->max_speed + e->max_speed_variation,
					  e->max_speed_variation} *
				  travel;
		float radius = 0.0f;
		if (e->shape == 0)
			radius = (Vector3{inst->width * 0.5f, 0.0f, inst->length * 0.5f} + T).length();
		else if (e->shape == 1)
			radius = T.length() + inst->width;
		if (gr_sphere_culled(centre, radius)) {
			inst->flags |= EFFECT_EMITTER_STATE_CULLED;
			culled = true;
		}
	}
	if (!culled) {
		// The first update back in view replays all of pending_time, which already includes this
		// dt, so the ordinary step must not run as well.
		if (inst->flags & EFFECT_EMITTER_STATE_CULLED) {
			inst->flags &= ~EFFECT_EMITTER_STATE_CULLED;
			effect_emitter_catch_up(inst, x, velocity);
		} else {
			effect_emitter_step(inst, x, dt);
		}
		inst->pending_time = 0.0f;
	}
	// Births follow the move because each newborn is already placed for its age within this frame;
	// moving it again would count that time twice.
	effect_emitter_spawn(inst, x, dt, velocity);
	inst->last_frame = x;
}

void effect_emitter_spawn(EffectEmitterInstance *inst, float x, float dt, const Vector3 &velocity)
{
	const EffectEmitter *e = inst->emitter;
	const int K = e->key_count;
	// Without keys, or of an unknown shape, an emitter has nothing to emit from.
	if (K <= 0 || !e->keys || (e->shape != 0 && e->shape != 1))
		return;
	// Emission runs only strictly after emission_start and before the end of the keys; particles
	// already alive go on regardless.
	if (!(x < float(K) && x > float(e->emission_start)))
		return;
	const double L = inst->last_frame;
	const double X = x;
	double owed = 0.0;
	// Within one frame a single key's rate covers the span. Otherwise it is cut at whole frames:
	// from 2.5 to 4.25 it owes half a frame of key 2, all of key 3 and a quarter of key 4.
	if (L < X && (std::ceil(L) > X || std::floor(X) < L)) {
		owed += rate_at(e, L) * (X - L) * TICKS_PER_FRAME;
	} else {
		if (L < std::ceil(L))
			owed += rate_at(e, L) * (std::ceil(L) - L) * TICKS_PER_FRAME;
		const long long target = (long long)std::floor(X) % K;
		for (long long i = (long long)std::ceil(L) % K; i < target; i = (i + 1) % K)
			owed += rate_at(e, double(i)) * TICKS_PER_FRAME;
		if (std::floor(X) < X)
			owed += rate_at(e, X) * (X - std::floor(X)) * TICKS_PER_FRAME;
	}
	inst->spawn_accumulator += float(owed);
	const float whole = std::floor(inst->spawn_accumulator);
	if (!(whole > 0.0f))
		return;
	// Only whole particles are born and the fraction waits: 2.7 gives 2 now and leaves 0.7. Births
	// that find no free slot are dropped, as they have already been deducted.
	inst->spawn_accumulator -= whole;
	const int n = whole < float(e->max_particles) ? int(whole) : e->max_particles;
	int m = int(std::min(whole, 2147483647.0f));
	int placed = 0;
	for (int i = 0; i < e->max_particles && placed < n; i++) {
		if (inst->particles[i].age != -1.0f)
			continue;
		// The fraction falls with each birth, so four births get 1, 0.75, 0.5 and 0.25 and are
		// spaced along the emitter's path.
		effect_particle_spawn(inst, i, float(m) / whole, dt, velocity);
		m--;
		placed++;
	}
}

void effect_particle_spawn(EffectEmitterInstance *inst, int slot, float q, float dt, const Vector3 &velocity)
{
	// The caller has already deducted this birth, so particles due while emission is stopped are
	// lost rather than released later.
	if (inst->stop_emitting & 1)
		return;
	const EffectEmitter *e = inst->emitter;
	EffectParticle &p = inst->particles[slot];
	const float var = inst->speed_variation;
	Vector3 v, start;
	// The rectangle lies in the local XZ plane and fires along local -Y; a speed variation jitters
	// all three axes, not only the speed.
	if (e->shape == 0) {
		if (var == 0.0f)
			v = {0.0f, -inst->speed, 0.0f};
		else
			v = {rand_range(-var, var), rand_range(-var, var) - inst->speed, rand_range(-var, var)};
		v = rotate_by(v, inst->local_rotation).unrotated(inst->orientation);
		start = Vector3{rand_range(-inst->width * 0.5f, inst->width * 0.5f), 0.0f,
				rand_range(-inst->length * 0.5f, inst->length * 0.5f)};
		start = (rotate_by(start, inst->local_rotation) + inst->local_position).unrotated(inst->orientation);
	} else if (e->shape == 1) {
		Vector3 d;
		// One direction serves for both start and velocity, so particles leave the sphere's
		// surface along its radius. width acts as the radius, and the local rotation is not
		// applied.
		d.set_random_dir();
		v = (d * (inst->speed + rand_range(-var, var))).unrotated(inst->orientation);
		start = (d * inst->width + inst->local_position).unrotated(inst->orientation);
	} else {
		return;
	}
	if (e->flags & EFFECT_EMITTER_INHERIT_VELOCITY)
		v += velocity;
	// Births spread along the emitter's path of this frame.
	start += inst->previous_position + (inst->position - inst->previous_position) * q;
	// Each newborn gets a random age within its share of the frame and is moved on by that much,
	// which breaks up the bands that births at equal moments would form.
	p.age = rand_range(0.0f, q * dt);
	p.position = start + v * p.age;
	p.velocity = v;
	const float life = float(e->life);
	// A life of 4800 ticks with a variation of 0.25 gives between 0.75 and 1.25 seconds.
	p.life = (life + rand_range(-life * e->life_variation, life * e->life_variation)) / TICKS_PER_SECOND;
	p.rotation = (e->flags & EFFECT_EMITTER_RANDOM_ROTATION) ? rand_range(0.0f, 6.2831855f) : 0.0f;
	inst->live_count++;
}

// Moves the living particles from last_frame to x. With warps the span is cut at whole frames so
// each part uses that frame's warp state: 2.5 to 4.25 becomes half a frame at 2, a full one at 3
// and a quarter at 4.
void effect_emitter_step(EffectEmitterInstance *inst, float x, float dt)
{
	const EffectEmitter *e = inst->emitter;
	const int K = e->key_count;
	// Free slots do not move; an emitter that has never emitted has nothing to step.
	if (inst->live_count <= 0)
		return;
	// Gravity alone is a constant acceleration, which the integrator solves exactly, so one step
	// of any length will do.
	if (warp_count(inst) == 0 || K <= 0) {
		integrate_all(inst, nullptr, 0, dt);
		return;
	}
	const float L = inst->last_frame;
	const bool wrapped_and_stopped = x < L && (inst->stop_emitting & 1);
	if (L < x && (std::ceil(L) > x || std::floor(x) < L)) {
		piece(inst, std::floor(L), (x - L) / FRAMES_PER_SECOND);
		return;
	}
	if (L < std::ceil(L))
		piece(inst, std::floor(L), (std::ceil(L) - L) / FRAMES_PER_SECOND);
	const long long target = (long long)std::floor(x) % K;
	for (long long i = (long long)std::ceil(L); i % K < target; i++) {
		if (wrapped_and_stopped && i >= K) {
			const float t = (std::floor(x) - float(i)) / FRAMES_PER_SECOND;
			if (t > 0.0f)
				integrate_all(inst, nullptr, 0, t);
			break;
		}
		piece(inst, float(i % K), 1.0f / FRAMES_PER_SECOND);
	}
	if (std::floor(x) < x) {
		if (wrapped_and_stopped && std::floor(x) >= float(K))
			integrate_all(inst, nullptr, 0, (x - std::floor(x)) / FRAMES_PER_SECOND);
		else
			piece(inst, std::floor(x), (x - std::floor(x)) / FRAMES_PER_SECOND);
	}
}

// Replays the motion missed while culled. Ages were kept up to date by the update, so only
// positions and velocities change here. Sorting moves particles between slots, so a slot number
// must not be kept across this call.
void effect_emitter_catch_up(EffectEmitterInstance *inst, float x, const Vector3 &velocity)
{
	const EffectEmitter *e = inst->emitter;
	// Oldest first; free slots last.
	std::sort(inst->particles, inst->particles + e->max_particles,
		  [](const EffectParticle &a, const EffectParticle &b) { return a.age > b.age; });
	// At most one particle life, and never more than MAX_CATCH_UP of motion so
	// a file's absurd life cannot stall the frame.
	inst->pending_time = std::min(inst->pending_time, (e->life_variation + 1.0f) * float(e->life) / TICKS_PER_SECOND);
	inst->pending_time = std::min(inst->pending_time, MAX_CATCH_UP);
	if (inst->live_count <= 0)
		inst->pending_time = 0.0f;
	Vector3 direction = velocity;
	const float speed = direction.length();
	if (speed > 0.0f)
		direction *= 1.0f / speed;
	// Held at 1 or more because wrap divides by it, and an emitter may have no keys.
	const int K = std::max(e->key_count, 1);
	while (inst->pending_time > 0.0f) {
		const int j = wrap((long long)(x - inst->pending_time), K);
		const Vector3 at = inst->position - direction * inst->pending_time;
		EffectWarpState states[3];
		const int n = placed_states(inst, float(j), at, states);
		const float step = std::min(MAX_STEP, inst->pending_time);
		integrate_all(inst, states, n, step);
		inst->pending_time = std::max(0.0f, inst->pending_time - step);
	}
}

// Adds up gravity and the warp forces at the particle's position, then advances it by h seconds.
// Age is left alone; the update handles that.
void effect_particle_integrate(EffectEmitterInstance *inst, int slot, const EffectWarpState *states, int count,
			       float h)
{
	EffectParticle &p = inst->particles[slot];
	if (p.age < 0.0f)
		return;
	Vector3 a{0.0f, (inst->emitter->flags & EFFECT_EMITTER_GRAVITY) ? -9.8f : 0.0f, 0.0f};
	for (int i = 0; i < count; i++) {
		const EffectWarpState &w = states[i];
		Vector3 force, q;
		float dist;
		if (w.type == EFFECT_WARP_SPHERICAL) {
			q = p.position - w.position;
			dist = q.length();
			Vector3 n = q;
			n.normalize_safe();
			// A positive strength pushes outward from the warp's centre, equally hard at any
			// distance until decay is applied.
			force = n * w.strength;
		} else if (w.type == EFFECT_WARP_PLANAR) {
			// A planar warp pushes the same way everywhere; dist is the signed distance along its
			// direction and matters only to decay and turbulence.
			dist = (p.position - w.position).dot(w.direction);
			force = w.direction * w.strength;
			q = w.direction * dist;
		} else {
			// An unknown type leaves the particle where it is for this step, dropping gravity and
			// any warps already added.
			return;
		}
		// Exponential falloff: a decay of 0.5 at distance 2 leaves exp(-1), about 0.37 of the
		// force.
		if (w.decay != 0.0f)
			force *= std::exp(-w.decay * dist);
		if (w.turbulence != 0.0f) {
			const Vector3 s = q * (1.0f / 0.0254f);
			const float phase = w.turbulence_rate * inst->age * 48.0f;
			const float f = w.turbulence_frequency;
			// Each component replaces a different coordinate with the phase, so the three differ
			// and the pattern drifts as the emitter ages.
			const Vector3 n{noise3(phase * f, s.y * f, s.z * f), noise3(s.x * f, phase * f, s.z * f),
					noise3(s.x * f, s.y * f, phase * f)};
			force += n * w.turbulence;
		}
		a += force * (0.0001f * 0.0625f);
	}
	// Position uses the mean of the old and new velocity: from rest under -9.8 for 1/30 s, the
	// velocity becomes -0.327 and the drop is 0.0054.
	const Vector3 v = p.velocity + a * h;
	p.position += (p.velocity + v) * (0.5f * h);
	p.velocity = v;
}

// Moves the warp to frame x and keeps the pose of the update before it, since effect_warp_state
// blends between the two. It must therefore run before the particles are moved.
void effect_warp_update(EffectWarpInstance *inst, float x)
{
	const EffectWarp *w = inst->warp;
	if (inst->last_frame > 0.0f) {
		inst->previous_position = inst->position;
		inst->previous_rotation = inst->rotation;
	}
	const int K = w->key_count;
	// A placed warp keeps the pose it was given, and one without keys keeps whatever it has.
	if (!(inst->flags & EFFECT_WARP_STATE_PLACED) && K > 0) {
		const float g = std::floor(x);
		const float u = x - g;
		if (g >= 0.0f && g + 1.0f < float(K)) {
			const EffectWarpKey &a = w->keys[int(g)], &b = w->keys[int(g) + 1];
			inst->position = lerp(a.position, b.position, u);
			quat_slerp(&inst->rotation, a.rotation, b.rotation, u);
		} else {
			const EffectWarpKey &k = g < 0.0f ? w->keys[0] : w->keys[K - 1];
			inst->position = k.position;
			inst->rotation = k.rotation;
		}
		if ((inst->flags & EFFECT_WARP_STATE_ATTACHED) && inst->attach_mesh)
			carry_through_node(inst->attach_mesh, int(inst->flags & 0x1fffffffu), &inst->position,
					   &inst->rotation);
	}
	// Until a frame above 0 has been stored there is no earlier pose to blend from, so the current
	// one stands in for it.
	if (inst->last_frame <= 0.0f) {
		inst->previous_position = inst->position;
		inst->previous_rotation = inst->rotation;
	}
	// Held at the last key: with 30 keys, x = 40 is stored as 29.
	inst->last_frame = x < float(K) ? x : float(K - 1);
}

// The pose is blended between the last two updates, while strength, decay and turbulence come from
// the keys around y. A whole y has a blend of 0 and so gives the previous pose with that key's own
// values.
EffectWarpState effect_warp_state(const EffectWarpInstance *inst, float y)
{
	const EffectWarp *w = inst->warp;
	EffectWarpState s;
	s.type = w->type;
	const int K = w->key_count;
	if (K <= 0)
		return s;
	const float g = std::floor(y);
	const float u = y - g;
	Quaternion rotation;
	if (g >= 0.0f && g + 1.0f < float(K)) {
		const EffectWarpKey &a = w->keys[int(g)], &b = w->keys[int(g) + 1];
		s.position = lerp(inst->previous_position, inst->position, u);
		quat_slerp(&rotation, inst->previous_rotation, inst->rotation, u);
		s.strength = lerp(a.strength, b.strength, u);
		s.decay = lerp(a.decay, b.decay, u);
		s.turbulence = lerp(a.turbulence, b.turbulence, u);
		s.turbulence_rate = lerp(a.turbulence_rate, b.turbulence_rate, u);
		s.turbulence_frequency = lerp(a.turbulence_frequency, b.turbulence_frequency, u);
	} else {
		const EffectWarpKey &k = g < 0.0f ? w->keys[0] : w->keys[K - 1];
		s.position = k.position;
		rotation = k.rotation;
		s.strength = k.strength;
		s.decay = k.decay;
		s.turbulence = k.turbulence;
		s.turbulence_rate = k.turbulence_rate;
		s.turbulence_frequency = k.turbulence_frequency;
	}
	// A warp pushes along its local +Y axis.
	s.direction = rotate_by(Vector3{0.0f, 1.0f, 0.0f}, rotation);
	s.direction.normalize_safe();
	return s;
}

// ---- gradient noise ----

namespace {

constexpr int B = 0x100;
constexpr int BM = 0xff;
// Added before truncation so that negative coordinates still round down: -0.25 becomes 4095.75,
// cell 4095 with offset 0.75. As a multiple of 256 it does not change which cell is picked.
constexpr int N = 0x1000;

// The tables repeat after 256 entries so that a permuted value plus a cell index, at most 255 +
// 255 = 510, needs no further masking.
int p[B + B + 2];
float g1[B + B + 2];
float g2[B + B + 2][2];
float g3[B + B + 2][3];
bool tables_ready = false;

float random_gradient()
{
	// Gives steps of 1/256 from -1 to 255/256: a remainder of 0 gives -1 and 511 gives 0.996.
	return float((os_rand() % (B + B)) - B) / float(B);
}

void normalize2(float v[2])
{
	const float s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
	// A zero vector stays zero instead of being divided by its length.
	if (s > 0.0f) {
		v[0] /= s;
		v[1] /= s;
	}
}

void normalize3(float v[3])
{
	const float s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	if (s > 0.0f) {
		v[0] /= s;
		v[1] /= s;
		v[2] /= s;
	}
}

// Fills the tables on the first noise call, drawing from os_rand, so that call also advances the
// random sequence the particles use.
void init_tables()
{
	int i;
	for (i = 0; i < B; i++) {
		p[i] = i;
		g1[i] = random_gradient();
		for (float &v : g2[i])
			v = random_gradient();
		normalize2(g2[i]);
		for (float &v : g3[i])
			v = random_gradient();
		normalize3(g3[i]);
	}
	// i is 256 on entry, so this visits 255 down to 1. Swapping shuffles the entries while keeping
	// every value from 0 to 255 exactly once.
	while (--i) {
		const int j = os_rand() % B;
		std::swap(p[i], p[j]);
	}
	// Must run upwards: the last two passes copy entries 256 and 257, which the first two have
	// just written.
	for (i = 0; i < B + 2; i++) {
		p[B + i] = p[i];
		g1[B + i] = g1[i];
		g2[B + i][0] = g2[i][0];
		g2[B + i][1] = g2[i][1];
		for (int k = 0; k < 3; k++)
			g3[B + i][k] = g3[i][k];
	}
	tables_ready = true;
}

// Eases from 0 to 1 with zero slope at both ends, so noise joins smoothly across cells; 0.25 maps
// to about 0.156.
inline float s_curve(float t)
{
	return t * t * (3.0f - 2.0f * t);
}

// Takes the weight first, unlike lerp above.
inline float mix(float t, float a, float b)
{
	return a + t * (b - a);
}

// Lattice cell and offsets of one coordinate; a coordinate too large for the
// lattice's int folds to 0 rather than overflowing.
inline void setup(float v, int &b0, int &b1, float &r0, float &r1)
{
	float t = v + float(N);
	// Written as a negated less-than so that a NaN is folded too.
	if (!(std::fabs(t) < 1.0e9f))
		t = 0.0f;
	const int it = int(t);
	b0 = it & BM;
	b1 = (b0 + 1) & BM;
	r0 = t - float(it);
	// The offset from the next lattice point, so it is negative inside the cell.
	r1 = r0 - 1.0f;
}

} // namespace

// At whole coordinates the result is 0, because the offset and the blend weight are both 0 there.
float noise1(float x)
{
	if (!tables_ready)
		init_tables();
	int bx0, bx1;
	float rx0, rx1;
	setup(x, bx0, bx1, rx0, rx1);
	const float sx = s_curve(rx0);
	return mix(sx, rx0 * g1[p[bx0]], rx1 * g1[p[bx1]]);
}

float noise2(float x, float y)
{
	if (!tables_ready)
		init_tables();
	int bx0, bx1, by0, by1;
	float rx0, rx1, ry0, ry1;
	setup(x, bx0, bx1, rx0, rx1);
	setup(y, by0, by1, ry0, ry1);
	const int i = p[bx0], j = p[bx1];
	// Chains the permutation, x first and then y, to pick a gradient for each corner; the first
	// digit is the corner's x side, the second its y side.
	const int b00 = p[i + by0], b10 = p[j + by0], b01 = p[i + by1], b11 = p[j + by1];
	const float sx = s_curve(rx0), sy = s_curve(ry0);
	auto at = [](const float *q, float rx, float ry) { return rx * q[0] + ry * q[1]; };
	const float a = mix(sx, at(g2[b00], rx0, ry0), at(g2[b10], rx1, ry0));
	const float b = mix(sx, at(g2[b01], rx0, ry1), at(g2[b11], rx1, ry1));
	return mix(sy, a, b);
}

float noise3(float x, float y, float z)
{
	if (!tables_ready)
		init_tables();
	int bx0, bx1, by0, by1, bz0, bz1;
	float rx0, rx1, ry0, ry1, rz0, rz1;
	setup(x, bx0, bx1, rx0, rx1);
	setup(y, by0, by1, ry0, ry1);
	setup(z, bz0, bz1, rz0, rz1);
	const int i = p[bx0], j = p[bx1];
	const int b00 = p[i + by0], b10 = p[j + by0], b01 = p[i + by1], b11 = p[j + by1];
	const float sx = s_curve(rx0), sy = s_curve(ry0), sz = s_curve(rz0);
	auto at = [](const float *q, float rx, float ry, float rz) { return rx * q[0] + ry * q[1] + rz * q[2]; };
	// The z cell is added straight to the gradient index. The eight corners are blended along x,
	// then y, giving c for the near z plane and d for the far one, and last along z.
	float u = at(g3[b00 + bz0], rx0, ry0, rz0), v = at(g3[b10 + bz0], rx1, ry0, rz0);
	float a = mix(sx, u, v);
	u = at(g3[b01 + bz0], rx0, ry1, rz0);
	v = at(g3[b11 + bz0], rx1, ry1, rz0);
	float b = mix(sx, u, v);
	const float c = mix(sy, a, b);
	u = at(g3[b00 + bz1], rx0, ry0, rz1);
	v = at(g3[b10 + bz1], rx1, ry0, rz1);
	a = mix(sx, u, v);
	u = at(g3[b01 + bz1], rx0, ry1, rz1);
	v = at(g3[b11 + bz1], rx1, ry1, rz1);
	b = mix(sx, u, v);
	const float d = mix(sy, a, b);
	return mix(sz, c, d);
}
