/*
 * Runs a ring of slots holding four emitters each, a pair for each game mode. youfired_create
 * tries to make all four whatever the mode, while switching on and updating pick the running
 * mode's pair through pair_base. youfired_set_pos only stores the pose, and youfired_update_all
 * hands it to the emitters before stepping them.
 */
#include "gamesrc/effects/youfired.h"

#include "gamesrc/multi/multi.h"
#include "gamesrc/particle/emitter.h"
#include "ksdk/math/vector.h"

namespace {

// The single-player pair, then the multiplayer pair.
constexpr const char *TYPE_NAMES[4] = {"youfired", "youfiredtoo", "youfired_multi", "youfiredtoo_multi"};

struct Slot {
	ParticleEmitter *emitters[4] = {};
	Vector3 pos = {0, 0, 0};
	Vector3 dir = {0, 0, 1};
};

Slot slots[YOUFIRED_SLOTS];
int next_slot = 0;

bool valid(int slot)
{
	return slot >= 0 && slot < YOUFIRED_SLOTS;
}

// The pair of the running mode: 0 single player, 2 multiplayer.
int pair_base()
{
	return multi_is_active() ? 2 : 0;
}

bool pair_complete(const Slot &s, int base)
{
	return s.emitters[base] && s.emitters[base + 1];
}

} // namespace

void youfired_init()
{
	// Pointers are dropped here without deleting the emitters; youfired_reset_all is the one that
	// deletes.
	for (Slot &s : slots)
		s = Slot();
	next_slot = 0;
}

void youfired_reset_all()
{
	for (int i = 0; i < YOUFIRED_SLOTS; i++)
		youfired_free(i);
}

// The index is the caller's only until the ring comes round: after sixteen more calls it belongs
// to another host.
int youfired_create(int host_handle, const Vector3 &pos, const Vector3 &dir)
{
	const int index = next_slot;
	youfired_free(index);
	Slot &s = slots[index];
	for (int i = 0; i < 4; i++) {
		const int type = emitter_type_by_name(TYPE_NAMES[i]);
		// The entry stays null after the free above, so pair_complete rejects this pair.
		if (type < 0)
			continue;
		// Odd entries, the second of each pair, start 0.2 ahead along dir; youfired_update_all
		// later places both at the slot's position.
		const Vector3 at = (i & 1) ? pos + dir * 0.2f : pos;
		ParticleEmitter *em = emitter_create(host_handle, type, nullptr, nullptr, true);
		if (em)
			emitter_set_pos_dir(em, at, dir);
		s.emitters[i] = em;
	}
	s.pos = pos;
	s.dir = dir;
	next_slot = (index + 1) % YOUFIRED_SLOTS;
	return index;
}

void youfired_set_on(int slot, bool on)
{
	if (!valid(slot))
		return;
	Slot &s = slots[slot];
	const int base = pair_base();
	if (!pair_complete(s, base))
		return;
	for (int i = base; i < base + 2; i++) {
		if (on)
			emitter_turn_on(s.emitters[i]);
		else
			s.emitters[i]->on = false;
	}
}

void youfired_set_pos(int slot, const Vector3 &pos, const Vector3 &dir)
{
	if (!valid(slot) || !pair_complete(slots[slot], 0))
		return;
	Vector3 d = dir;
	d.normalize_safe();
	slots[slot].pos = pos;
	slots[slot].dir = d;
}

void youfired_free(int slot)
{
	if (!valid(slot))
		return;
	for (ParticleEmitter *&em : slots[slot].emitters) {
		if (em) {
			em->on = false;
			emitter_delete(em);
		}
		em = nullptr;
	}
}

void youfired_update_all()
{
	const int base = pair_base();
	for (Slot &s : slots) {
		if (!pair_complete(s, base))
			continue;
		for (int i = base; i < base + 2; i++) {
			// Through the setter, so the jet keeps the room it is drawn in.
			emitter_set_pos_dir(s.emitters[i], s.pos, s.dir);
			emitter_update(s.emitters[i]);
		}
	}
}

ParticleEmitter *youfired_emitter(int slot, int i)
{
	return valid(slot) && i >= 0 && i < 4 ? slots[slot].emitters[i] : nullptr;
}
