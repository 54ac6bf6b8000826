/*
 * Plays and blends the animations of character instances and turns them into bone matrices. An
 * instance lists its playing animations as indices into its base character, which maps them to
 * pool slots. charinst_update moves the times on, chooses the leading action and the state that
 * fires triggers, drops finished slots and changes the stamp. Poses are worked out on demand:
 * pose_bone recomputes a bone whose stamp is old, and both node queries and charinst_update_skin
 * go through it. Since playing slots close up when one is removed, the stored slot indices have to
 * be shifted along.
 */
#include "ksdk/ca/charinst.h"

#include <cmath>
#include <cstring>

#include "ksdk/ca/anim.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/math/quaternion.h"

namespace {

// The list is circular, so list_head->prev is its tail.
CharacterInstance *list_head = nullptr;
int list_count = 0;
// One buffer shared by all callers, so its contents last until the next use. skin_fits refuses
// batches that would not fit.
Vector3 morph_scratch[CHARACTER_MAX_BATCH_VERTICES];

int pool_slot(const CharacterInstance *inst, const CharPlaying &p)
{
	return inst->base->anims[p.anim];
}

bool is_state(const CharacterInstance *inst, const CharPlaying &p)
{
	return inst->base->anim_kinds[p.anim] == CHARACTER_ANIM_STATE;
}

// The slot found is unique, because charinst_start returns the existing slot instead of adding a
// second one.
int find_slot(const CharacterInstance *inst, int anim)
{
	for (int i = 0; i < inst->playing_count; i++)
		if (inst->playing[i].anim == anim)
			return i;
	return -1;
}

bool valid_anim(const CharacterInstance *inst, int anim)
{
	return inst && inst->base && anim >= 0 && anim < inst->base->anim_count;
}

// An index into the playing slots after slot removed goes away.
void shift_index(int *index, int removed)
{
	// With slot 2 removed, an index of 2 becomes -1, 5 becomes 4, and 1 or -1 stays.
	if (*index == removed)
		*index = -1;
	else if (*index > removed)
		(*index)--;
}

void stop_slot(CharacterInstance *inst, int i)
{
	// The reference is dropped first, while playing[i] still names the animation; the loop below
	// overwrites it.
	anim_unref(pool_slot(inst, inst->playing[i]));
	for (int k = i + 1; k < inst->playing_count; k++)
		inst->playing[k - 1] = inst->playing[k];
	inst->playing_count--;
	shift_index(&inst->held_action, i);
	shift_index(&inst->lead_action, i);
	shift_index(&inst->trigger_anim, i);
}

int root_of(const CharacterInstance *inst)
{
	return inst->base->root_bone >= 0 ? inst->base->root_bone : 0;
}

void orient_from(Matrix3 *m, const Quaternion &q)
{
	q.to_matrix(m);
}

// Poses bone b (its parents first) unless its pose is current.
void pose_bone(CharacterInstance *inst, int b)
{
	CharBoneOverride &o = inst->overrides[b];
	if (o.pose_stamp == inst->stamp)
		return;
	const CharacterBone &bone = inst->base->bones[b];
	// The recursion ends because read_skeleton refuses parents that form a cycle.
	if (bone.parent >= 0)
		pose_bone(inst, bone.parent);

	// The leading action pushes states aside bone by bone: its bone weight of 10 leaves them
	// nothing, 4 leaves them 0.6 of their weight, 0 leaves them whole. Actions are not scaled.
	float scale = 1.0f;
	if (inst->lead_action >= 0) {
		const CharPlaying &lead = inst->playing[inst->lead_action];
		if (lead.weight != 0.0f)
			scale = (10.0f - anim_bone_weight(pool_slot(inst, lead), b, lead.time, false)) * 0.1f;
	}
	Quaternion q[CHARINST_MAX_PLAYING];
	Vector3 t[CHARINST_MAX_PLAYING];
	float w[CHARINST_MAX_PLAYING];
	int n = 0;
	float total = 0.0f;
	for (int i = 0; i < inst->playing_count; i++) {
		const CharPlaying &p = inst->playing[i];
		if (p.weight == 0.0f)
			continue;
		const bool state = is_state(inst, p);
		float bw;
		if (!anim_eval_bone(pool_slot(inst, p), b, p.time, state, &bw, &q[n], &t[n]))
			continue;
		// A contribution without positive weight does not advance n, so the next animation
		// overwrites its rotation and position.
		const float h = bw * p.weight * (state ? scale : 1.0f);
		if (h > 0.0f) {
			w[n++] = h;
			total += h;
		}
	}
	Matrix43 local;
	if (n == 0) {
		// When no animation moves the bone it sits exactly on its parent; the skeleton's base
		// matrix is not used here.
		local = mat43_identity;
	} else {
		// Weights of 3 and 1 become 0.75 and 0.25, and two rotations are then blended a quarter of
		// the way from the first to the second.
		for (int i = 0; i < n; i++)
			w[i] /= total;
		Quaternion r;
		Vector3 pos = t[0] * w[0];
		for (int i = 1; i < n; i++)
			pos += t[i] * w[i];
		if (n == 1) {
			r = q[0];
			pos = t[0];
		} else if (n == 2) {
			quat_slerp(&r, q[0], q[1], w[1]);
		} else {
			r = quat_identity;
			float sum = 0.0f;
			// Each rotation enters by its share of the weight so far. Weights 0.5, 0.25 and 0.25
			// give the factors 1, 1/3 and 1/4; the first factor is 1, so the identity it starts
			// from leaves no trace.
			for (int i = 0; i < n; i++) {
				sum += w[i];
				quat_slerp(&r, r, q[i], w[i] / sum);
			}
		}
		local.set_from_quat(r, pos);
		if (n >= 3 && local.orient.rvec.x == 0.0f)
			local.orient.rvec.x = 0.000001f;
	}
	Matrix43 &model = inst->current[b];
	if (bone.parent < 0)
		model = local;
	else
		model.set_product(local, inst->current[bone.parent]);
	// The override turns the bone in model space and leaves its position alone. Children follow,
	// because they are multiplied by this matrix afterwards.
	if (o.active) {
		Quaternion from, to, r;
		from.set_from_matrix(model.orient);
		to.set_from_matrix(o.orient);
		quat_slerp(&r, from, to, o.factor);
		orient_from(&model.orient, r);
	}
	o.pose_stamp = inst->stamp;
}

const MeshDetailLevel *skin_level0(const BaseCharacter *c)
{
	const Submesh *s = c->skin_submesh;
	if (!s || !s->detail || s->detail->level_count <= 0)
		return nullptr;
	return s->detail->levels[0];
}

// depth bounds the walk up through tags and dummies, whose parents come from
// the file.
void node_pose(CharacterInstance *inst, int node, Matrix43 *out, int depth)
{
	const BaseCharacter *c = inst->base;
	// The limit is needed even for plain tags: without bones, tag 0 is node 0 and so its own
	// parent. A parent of -1 gives the identity, which leaves the node in model space.
	if (!c || node < 0 || depth > CHARACTER_MAX_BONES + CHARACTER_MAX_TAGS + 1) {
		*out = mat43_identity;
		return;
	}
	if (node < c->bone_count) {
		pose_bone(inst, node);
		*out = inst->current[node];
		return;
	}
	// From here node counts from 0 within the tags, and below within the dummies.
	node -= c->bone_count;
	Matrix43 local, parent;
	int parent_node;
	if (node < c->tag_count) {
		local = c->tags[node].transform;
		parent_node = c->tags[node].parent;
	} else {
		node -= c->tag_count;
		const MeshDetailLevel *l = skin_level0(c);
		if (!l || node >= l->dummy_count) {
			*out = mat43_identity;
			return;
		}
		local.set_from_quat(l->dummies[node].orient, l->dummies[node].pos);
		parent_node = l->dummies[node].parent;
	}
	node_pose(inst, parent_node, &parent, depth + 1);
	out->set_product(local, parent);
}

} // namespace

CharacterInstance *charinst_create(BaseCharacter *base)
{
	CharacterInstance *inst = new CharacterInstance();
	inst->base = base;
	// These are indices into playing, where 0 is a valid slot, so none is -1.
	inst->held_action = inst->lead_action = inst->trigger_anim = -1;
	inst->stamp = 1;
	for (int i = 0; i < CHARACTER_MAX_BONES; i++) {
		inst->current[i] = mat43_identity;
		inst->skin[i] = mat43_identity;
		inst->overrides[i].orient = mat_identity;
	}
	if (!list_head) {
		list_head = inst->next = inst->prev = inst;
	} else {
		// Inserting before the head of a circular list appends at the tail.
		inst->next = list_head;
		inst->prev = list_head->prev;
		list_head->prev->next = inst;
		list_head->prev = inst;
	}
	list_count++;
	return inst;
}

void charinst_destroy(CharacterInstance *inst)
{
	if (!inst)
		return;
	inst->held_action = inst->lead_action = inst->trigger_anim = -1;
	// Stopping from the end moves no other slot. It reads the pool slots from the base character,
	// which must still be loaded.
	while (inst->playing_count)
		stop_slot(inst, inst->playing_count - 1);
	// An instance that is its own neighbour is the last one, so the list becomes empty.
	if (inst->next == inst) {
		list_head = nullptr;
	} else {
		inst->prev->next = inst->next;
		inst->next->prev = inst->prev;
		if (list_head == inst)
			list_head = inst->next;
	}
	list_count--;
	delete inst;
}

void charinst_free_all()
{
	while (list_head)
		charinst_destroy(list_head);
}

int charinst_count()
{
	return list_count;
}

// Returns an index into the playing slots, not the animation index. A new slot has weight 0, and
// charinst_update removes such slots, so the caller has to set a weight before the next update.
int charinst_start(CharacterInstance *inst, int anim)
{
	if (!valid_anim(inst, anim))
		return -1;
	const int found = find_slot(inst, anim);
	if (found >= 0)
		return found;
	if (inst->playing_count >= CHARINST_MAX_PLAYING)
		return -1;
	const int i = inst->playing_count++;
	inst->playing[i] = {anim, 0, 0.0f};
	const int slot = inst->base->anims[anim];
	if (!anim_get_data(slot))
		return -1;
	// Paired with the anim_unref in stop_slot.
	anim_ref(slot);
	return i;
}

void charinst_stop(CharacterInstance *inst, int anim)
{
	if (!inst)
		return;
	const int i = find_slot(inst, anim);
	if (i >= 0)
		stop_slot(inst, i);
}

void charinst_set_weight(CharacterInstance *inst, int anim, float weight)
{
	const int i = charinst_start(inst, anim);
	if (i < 0)
		return;
	// While frozen is set, charinst_update returns at once, so the new weight would have no
	// effect.
	inst->frozen = 0;
	inst->playing[i].weight = weight;
}

void charinst_play_action(CharacterInstance *inst, int anim, float weight, bool hold)
{
	// Written as a negated comparison so that a NaN weight is refused too.
	if (!valid_anim(inst, anim) || inst->base->anim_kinds[anim] != CHARACTER_ANIM_ACTION || !(weight > 0.0f))
		return;
	const int i = charinst_start(inst, anim);
	if (i < 0)
		return;
	inst->frozen = 0;
	inst->playing[i].weight = weight;
	// An action that is already playing starts again from its beginning.
	inst->playing[i].time = anim_start_time(inst->base->anims[anim]);
	// A held action freezes the whole instance on its last frame instead of being removed.
	if (hold)
		inst->held_action = i;
	if (inst->lead_action < 0)
		inst->lead_action = i;
}

void charinst_fade_out(CharacterInstance *inst, int anim)
{
	if (!inst)
		return;
	const int i = find_slot(inst, anim);
	// The slot itself is removed by the next update that runs.
	if (i >= 0)
		inst->playing[i].weight = 0.0f;
	// Leaves the lead open, so that charinst_update can choose again among the actions.
	inst->lead_action = -1;
}

void charinst_stop_all_states(CharacterInstance *inst)
{
	// Only weights are zeroed here; clearing frozen below lets the next update remove the slots.
	for (int i = 0; i < inst->playing_count; i++)
		if (is_state(inst, inst->playing[i]))
			inst->playing[i].weight = 0.0f;
	inst->held_action = -1;
	inst->frozen = 0;
}

void charinst_stop_all_actions(CharacterInstance *inst)
{
	for (int i = 0; i < inst->playing_count; i++)
		if (!is_state(inst, inst->playing[i]))
			inst->playing[i].weight = 0.0f;
	inst->held_action = -1;
	inst->lead_action = -1;
	inst->frozen = 0;
}

// Gives the animation index of the held action, or -1 when nothing is held.
int CharacterInstance::current_state() const
{
	return held_action >= 0 && held_action < playing_count ? playing[held_action].anim : -1;
}

float charinst_time_left(const CharacterInstance *inst, int anim)
{
	if (!inst)
		return 0.0f;
	const int i = find_slot(inst, anim);
	if (i < 0)
		return 0.0f;
	// Subtracted in 64 bits so that extreme times from a file cannot overflow.
	const float left = float(int64_t(anim_end_time(pool_slot(inst, inst->playing[i]))) - inst->playing[i].time) /
			   float(ANIM_TICKS_PER_SECOND);
	return left > 0.0f ? left : 0.0f;
}

float charinst_anim_length(const CharacterInstance *inst, int anim)
{
	if (!valid_anim(inst, anim))
		return 0.0f;
	const int slot = inst->base->anims[anim];
	const float length = float(int64_t(anim_end_time(slot)) - anim_start_time(slot)) / float(ANIM_TICKS_PER_SECOND);
	return length > 0.0f ? length : 0.0f;
}

bool charinst_check_trigger(CharacterInstance *inst, const char *name)
{
	if (!inst || !name || inst->trigger_anim < 0)
		return false;
	const SkeletalAnim *a = anim_get(pool_slot(inst, inst->playing[inst->trigger_anim]));
	for (int i = 0; i < ANIM_MAX_TRIGGERS; i++) {
		// Asking clears the flag, so one crossing is reported once. The names are those of the
		// state chosen as trigger_anim by the last update.
		if (inst->trigger_flags[i] && a->triggers[i].name[0] && std::strcmp(a->triggers[i].name, name) == 0) {
			inst->trigger_flags[i] = 0;
			return true;
		}
	}
	return false;
}

void charinst_set_override(CharacterInstance *inst, int node, const Matrix3 &orient, int chain, float falloff)
{
	const BaseCharacter *c = inst ? inst->base : nullptr;
	if (!c || node < 0)
		return;
	// A tag or a dummy turns the bone it hangs from.
	for (int guard = 0; node >= c->bone_count; guard++) {
		const int k = node - c->bone_count;
		if (guard > CHARACTER_MAX_TAGS + 1)
			return;
		if (k < c->tag_count) {
			node = c->tags[k].parent;
		} else {
			const MeshDetailLevel *l = skin_level0(c);
			if (!l || k - c->tag_count >= l->dummy_count)
				return;
			node = l->dummies[k - c->tag_count].parent;
		}
		if (node < 0)
			return;
	}
	// Works up the parents and touches chain + 1 bones unless the root comes first: chain 2 with
	// falloff 0.5 gives the factors 1, 0.5 and 0.25. A bone already posed for the current stamp
	// shows the change after the stamp moves on.
	float factor = 1.0f;
	for (int step = 0; node >= 0; step++) {
		CharBoneOverride &o = inst->overrides[node];
		o.orient = orient;
		o.active = 1;
		o.factor = factor;
		if (step >= chain)
			break;
		factor *= falloff;
		node = c->bones[node].parent;
	}
}

void charinst_update(CharacterInstance *inst, float dt)
{
	if (!inst || inst->frozen || inst->playing_count == 0 || !inst->base || inst->base->anim_count == 0)
		return;
	// Makes every cached pose stale. The early return above keeps the stamp, so an idle or frozen
	// instance reuses its matrices.
	inst->stamp = int16_t(inst->stamp + 1);
	const int d = int(dt * float(ANIM_TICKS_PER_SECOND));
	inst->trigger_anim = -1;

	// All states share one phase from 0 to 1, which keeps loops of different lengths in step. Its
	// speed is the weighted mean of 1 / length: equal weights on lengths 100 and 200 give 0.0075
	// per tick, so 40 ticks add 0.3.
	double rate = 0.0, total = 0.0;
	float heaviest = 0.0f;
	for (int i = 0; i < inst->playing_count; i++) {
		const CharPlaying &p = inst->playing[i];
		if (!is_state(inst, p))
			continue;
		const int slot = pool_slot(inst, p);
		const int64_t length = int64_t(anim_end_time(slot)) - anim_start_time(slot);
		// A state over no time has no rate to add.
		if (length != 0)
			rate += double(p.weight) / double(length);
		total += p.weight;
		// The heaviest state fires the triggers; on equal weights the earlier slot keeps the role.
		if (inst->trigger_anim < 0 || p.weight > heaviest) {
			inst->trigger_anim = i;
			heaviest = p.weight;
		}
	}

	const int root = root_of(inst);
	if (total != 0.0) {
		double phase = double(inst->phase) + rate / total * d;
		bool wrapped = false;
		if (!std::isfinite(phase))
			phase = 0.0;
		if (phase >= 1.0) {
			phase -= std::floor(phase);
			wrapped = true;
		}
		inst->phase = float(phase);
		// A double just below 1 can round up to 1 as a float, which would put the states at their
		// end.
		if (inst->phase >= 1.0f)
			inst->phase = 0.0f;
		for (int i = 0; i < inst->playing_count; i++) {
			CharPlaying &p = inst->playing[i];
			if (p.weight == 0.0f)
				continue;
			const int slot = pool_slot(inst, p);
			if (is_state(inst, p)) {
				const int start = anim_start_time(slot), end = anim_end_time(slot);
				const int old = p.time;
				// With start 100, end 500 and phase 0.25 the time is 200.
				p.time = int(std::floor(double(int64_t(end) - start) * inst->phase)) + start;
				if (i == inst->trigger_anim) {
					const SkeletalAnim *a = anim_get(slot);
					for (int k = 0; k < ANIM_MAX_TRIGGERS; k++) {
						if (!a->triggers[k].name[0])
							continue;
						const int tt = a->triggers[k].time;
						// Normally a trigger fires when it lies after the old time and not after
						// the new one. After a wrap both ends count: going from 450 to 120 fires
						// triggers at 480 and at 110, but not at 300.
						if ((old < tt && tt <= p.time) || (wrapped && (old < tt || tt < p.time)))
							inst->trigger_flags[k] = 1;
					}
				}
			} else {
				// Actions run on real ticks and ignore the shared phase.
				p.time += d;
				if (inst->lead_action < 0) {
					inst->lead_action = i;
				} else if (inst->lead_action != i) {
					const CharPlaying &lead = inst->playing[inst->lead_action];
					// The action with the greater weight on the root bone takes the lead; a tie
					// keeps the present one.
					if (anim_bone_weight(pool_slot(inst, lead), root, lead.time, false) <
					    anim_bone_weight(slot, root, p.time, false))
						inst->lead_action = i;
				}
			}
		}
	} else {
		// With no weight on any state the phase restarts, so the next state begins at its start.
		inst->phase = 0.0f;
		for (int i = 0; i < inst->playing_count; i++) {
			CharPlaying &p = inst->playing[i];
			if (p.weight != 0.0f && !is_state(inst, p))
				p.time += d;
		}
	}

	for (int i = 0; i < inst->playing_count; i++) {
		CharPlaying &p = inst->playing[i];
		if (is_state(inst, p))
			continue;
		const int end = anim_end_time(pool_slot(inst, p));
		if (p.time < end)
			continue;
		p.time = end;
		// The stamp has already changed in this update, so the final frame is still posed once
		// before everything stands still.
		if (i == inst->held_action) {
			inst->frozen = 1;
		} else {
			p.weight = 0.0f;
			if (i == inst->lead_action)
				inst->lead_action = -1;
		}
	}
	// Backwards, because stop_slot moves only the later slots, which have been checked by then.
	for (int i = inst->playing_count - 1; i >= 0; i--)
		if (inst->playing[i].weight == 0.0f)
			stop_slot(inst, i);
}

void charinst_get_node_pose(CharacterInstance *inst, int node, Matrix43 *out)
{
	if (!inst) {
		*out = mat43_identity;
		return;
	}
	node_pose(inst, node, out, 0);
}

void charinst_update_skin(CharacterInstance *inst)
{
	const BaseCharacter *c = inst->base;
	for (int i = 0; i < c->bone_count; i++) {
		// In this order a parent is current before its children, so pose_bone never has to climb
		// far.
		const int b = c->bone_order[i];
		pose_bone(inst, b);
		CharBoneOverride &o = inst->overrides[b];
		// Kept apart from pose_stamp because a node query may have posed the bone without building
		// its skin matrix.
		if (o.skin_stamp != inst->stamp) {
			inst->skin[b].set_product(c->bones[b].base, inst->current[b]);
			o.skin_stamp = inst->stamp;
		}
	}
}

Matrix43 CharacterInstance::get_bone_pose(int bone)
{
	Matrix43 m;
	// Anything that is not a bone, tags and dummies included, becomes -1 and yields the identity.
	charinst_get_node_pose(this, bone >= 0 && base && bone < base->bone_count ? bone : -1, &m);
	return m;
}

Vector3 *charinst_morph_scratch()
{
	return morph_scratch;
}
