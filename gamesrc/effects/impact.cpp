/*
 * Keeps lasting effects, each an emitter with an optional sound at one point, on a circular list
 * in order of age. impact_fx_add appends before the sentinel and evicts from the head when full;
 * impact_fx_update then runs once a frame over the nodes, and free_node undoes what adding set up.
 * The functions without a list argument work on level_impact_fx.
 */
#include "gamesrc/effects/impact.h"

#include "g_solid/gsolid.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/particle/emitter.h"

ImpactFxList level_impact_fx;

namespace {

// A null next means the sentinel was never linked, as in a fresh list; a linked empty list points
// at itself.
void ensure_init(ImpactFxList *list)
{
	if (!list->sentinel.next)
		impact_fx_list_init(list);
}

void free_node(ImpactFxList *list, ImpactFx *node)
{
	node->prev->next = node->next;
	node->next->prev = node->prev;
	list->count--;
	if (node->emitter)
		emitter_delete(node->emitter);
	if (node->sound >= 0)
		snd_stop(node->sound);
	delete node;
}

} // namespace

void impact_fx_list_init(ImpactFxList *list)
{
	list->sentinel = ImpactFx{};
	list->sentinel.next = list->sentinel.prev = &list->sentinel;
	list->count = 0;
}

void impact_fx_list_clear(ImpactFxList *list)
{
	ensure_init(list);
	while (list->sentinel.next != &list->sentinel)
		free_node(list, list->sentinel.next);
}

bool impact_fx_add(ImpactFxList *list, Room *room, const Vector3 &pos, const Vector3 &dir, const char *emitter_type,
		   const char *foley_group)
{
	ensure_init(list);
	// An unknown type makes nothing, so it must not push out a live effect.
	const int type = emitter_type_by_name(emitter_type);
	if (type < 0)
		return false;
	if (list->count >= IMPACT_FX_MAX)
		free_node(list, list->sentinel.next);
	const int sound = foley_get_random_sound(foley_find(foley_group));
	ImpactFx *node = new ImpactFx;
	node->prev = list->sentinel.prev;
	node->next = &list->sentinel;
	list->sentinel.prev->next = node;
	list->sentinel.prev = node;
	list->count++;
	// The node is already linked, so when this fails it keeps its place in the count until evicted
	// or cleared, with no sound started.
	node->emitter = emitter_create(0, type, room, nullptr, false);
	if (!node->emitter)
		return false;
	node->pos = pos;
	node->emitter->pos = pos;
	node->emitter->dir = dir;
	if (sound >= 0)
		node->sound = snd_play_3d(sound, pos, 1.0f, {0, 0, 0}, 0);
	node->room = room;
	emitter_turn_on(node->emitter);
	return true;
}

bool impact_fx_room_visible(const ImpactFx *node)
{
	// The renderer's mark stays until the next frame is drawn.
	return node->room && node->room->visited_this_render;
}

void impact_fx_update(ImpactFxList *list)
{
	ensure_init(list);
	for (ImpactFx *n = list->sentinel.next; n != &list->sentinel; n = n->next) {
		if (n->sound >= 0)
			snd_update_3d(n->sound, n->pos, {0, 0, 0}, 1.0f);
		// An emitter in an undrawn room stands still, while its sound above keeps being updated.
		if (n->emitter && impact_fx_room_visible(n))
			emitter_update(n->emitter);
	}
}

void impact_fx_update()
{
	impact_fx_update(&level_impact_fx);
}

void impact_fx_clear_all()
{
	impact_fx_list_clear(&level_impact_fx);
}
