// Bots: AI humanoids that are not players' bodies in a multiplayer or
// split-screen game. They always fight, take weapons by a preference row, roam
// along the level's item waypoint lists, run to random spots, jump and dodge.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

// Steers bots through flags in their AiInfo: one function raises AIF_BOT_TO_SPOT, AIF_BOT_JUMP or
// AIF_BOT_CLOSE, and another acts on it in a later call. Weapon choice walks one row of this table
// from left to right and stops at the first owned weapon with ammo. Spot runs collect random
// points from nearby navigation nodes into one shared array and take the point whose straight line
// passes farthest from the target. A single shared record holds a dropped pickup until its
// killer's ai_bot_frame_end reads and clears it.
const uint8_t BOT_WEAPON_PREFS[BOT_PREF_ROWS][BOT_PREF_COLUMNS] = {
	{5, 9, 6, 8, 12, 7, 14, 3},  {5, 9, 6, 8, 12, 7, 14, 3},  {6, 14, 8, 9, 5, 7, 12, 3},
	{8, 9, 12, 5, 7, 6, 14, 3},  {9, 8, 5, 14, 7, 12, 6, 3},  {5, 8, 12, 7, 9, 6, 14, 3},
	{8, 6, 14, 7, 5, 12, 9, 3},  {8, 12, 7, 5, 14, 6, 9, 3},  {12, 14, 7, 8, 6, 5, 9, 3},
	{14, 7, 12, 8, 6, 5, 9, 3},  {14, 7, 12, 8, 6, 5, 9, 3},  {14, 5, 7, 12, 8, 6, 9, 3},
	{7, 14, 12, 8, 6, 5, 9, 3},  {7, 14, 5, 12, 8, 6, 9, 3},  {7, 14, 5, 12, 8, 6, 9, 3},
	{7, 14, 5, 12, 8, 6, 9, 3},
};

namespace {

constexpr int MAX_SPOTS = 100;
constexpr int MAX_SEEK_LISTS = 32;

// One array serves all bots, and ai_collect_spots restarts it on each call, so a result must be
// used before anyone collects again.
Vector3 spots[MAX_SPOTS];
int spot_count = 0;

// The pending pickup: whose AI, the item class (kept, not read), where.
struct PendingPickup {
	// An entity handle; -1 means that nothing is pending.
	int killer = -1;
	int item_class = -1;
	Vector3 pos = {0, 0, 0};
} pending;

bool bot_games()
{
	return multi_is_active() || multi_splitscreen_active();
}

bool owns(const AiInfo *ai, int w)
{
	// The index is checked before has_weapon is read, so bytes from a preference row or a weapon
	// of -1 can be passed in directly.
	return w >= 0 && w < AI_WEAPON_SLOTS && w < num_weapon_types && ai->has_weapon[w];
}

// Takes the weapon in hand: what fired stops and its animations apply.
void take(AiInfo *ai, int w)
{
	Entity *e = ai->entity;
	// This must come before ai->weapon changes, because the stop is addressed to the old weapon
	// index.
	if (e && ai->weapon >= 0 && entity_weapon_is_firing(e->handle, ai->weapon))
		entity_stop_firing(e->handle, ai->weapon);
	ai->weapon = w;
	if (e) {
		e->current_weapon = w;
		entity_apply_weapon_animations(e, w);
	}
}

// A random point of a node: 2 units above its floor, within its radius less 0.5.
Vector3 random_point_in(const NavNode *n)
{
	const float angle = math_rand_range(0.0f, 6.2831855f);
	// A radius of 3 gives a reach of 0 to 2.5; a radius of 0.5 or less puts the point on the
	// node's axis.
	const float reach = math_rand_range(0.0f, std::max(n->radius - 0.5f, 0.0f));
	// The node's position lies at half its height, so a node at y 10 with height 6 has its floor
	// at 7 and the point at 9.
	return {n->pos.x + std::cos(angle) * reach, n->pos.y - n->height * 0.5f + 2.0f,
		n->pos.z + std::sin(angle) * reach};
}

void add_spot(const NavNode *n)
{
	if (n && spot_count < MAX_SPOTS)
		spots[spot_count++] = random_point_in(n);
}

// The squared distance from p to the segment from a to b.
float segment_distance_sq(const Vector3 &a, const Vector3 &b, const Vector3 &p)
{
	const Vector3 ab = b - a;
	const float len2 = ab.length_squared();
	// When a and b coincide, t stays 0 and the result is the plain squared distance to a, with no
	// division by zero.
	float t = len2 > 0.0f ? (p - a).dot(ab) / len2 : 0.0f;
	t = std::clamp(t, 0.0f, 1.0f);
	return (a + ab * t - p).length_squared();
}

bool chance(int numerator)
{
	// Compares against the raw os_rand() value, so the odds are numerator out of that function's
	// range, not a percentage.
	return os_rand() < numerator;
}

} // namespace

bool ai_is_bot(const AiInfo *ai)
{
	return ai && entity_is_mp_humanoid_ai(ai->entity);
}

int ai_bot_row(const AiInfo *ai)
{
	return ai ? std::clamp(ai->bot_row, 0, BOT_PREF_ROWS - 1) : 0;
}

void ai_bot_give_fallback_weapon(AiInfo *ai)
{
	if (!ai || BOT_FALLBACK_WEAPON >= num_weapon_types)
		return;
	// Only the clip is filled; the reserve pool of the ammo type keeps what it had.
	ai->has_weapon[BOT_FALLBACK_WEAPON] = 1;
	ai->clip[BOT_FALLBACK_WEAPON] = std::max(weapon_info[BOT_FALLBACK_WEAPON].clip_size, 0);
	take(ai, BOT_FALLBACK_WEAPON);
}

int ai_bot_pref_index(AiInfo *ai)
{
	// Returns the column of the weapon in hand, where 0 is the most preferred, -1 for an AI that
	// is not a bot and -2 for a weapon outside the row. It can arm the bot as a side effect.
	if (!ai_is_bot(ai))
		return -1;
	if (ai->weapon < 0)
		ai_bot_give_fallback_weapon(ai);
	const uint8_t *row = BOT_WEAPON_PREFS[ai_bot_row(ai)];
	for (int i = 0; i < BOT_PREF_COLUMNS; i++)
		if (row[i] == ai->weapon)
			return i;
	return -2;
}

bool ai_has_ammo_for(const AiInfo *ai, int w)
{
	if (!ai || !owns(ai, w))
		return false;
	// A weapon whose ammo type is out of range counts as having no ammo even with rounds in its
	// clip, so ai_bot_choose_weapon passes over it.
	const int type = weapon_info[w].ammo_type;
	if (type < 0 || type >= AI_AMMO_TYPES)
		return false;
	return ai->ammo[type] > 0 || ai->clip[w] > 0;
}

bool ai_bot_choose_weapon(AiInfo *ai, bool forced)
{
	if (!ai_is_bot(ai))
		return false;
	// 1.
	if (ai->weapon < 0)
		ai_bot_give_fallback_weapon(ai);
	// 2.
	if (!forced && os_rand() % 8 != 0)
		return false;
	// 3.
	const uint8_t *row = BOT_WEAPON_PREFS[ai_bot_row(ai)];
	int choice = -1;
	// With row 0 (5, 9, 6, ...), a bot holding 6 that has ammo for 9 and 6 but not for 5 ends with
	// 9 and switches. Had it held 9 already, the function would return false.
	for (int i = 0; i < BOT_PREF_COLUMNS && choice < 0; i++)
		if (ai_has_ammo_for(ai, row[i]))
			choice = row[i];
	if (choice < 0 || choice == ai->weapon)
		return false;
	// 4.
	take(ai, choice);
	return true;
}

bool ai_bot_seek_list(AiInfo *ai, const char *prefix)
{
	if (!ai || !ai->entity)
		return false;
	// Matches beyond the first MAX_SEEK_LISTS are not considered. The early return on n == 0 also
	// keeps the modulo below valid.
	int found[MAX_SEEK_LISTS];
	int n = 0;
	const size_t len = prefix ? std::strlen(prefix) : 0;
	for (int i = 0; i < waypoint_list_count() && n < MAX_SEEK_LISTS; i++)
		if (cstr_compare_nocase_n(waypoint_list_name(i), prefix ? prefix : "", len) == 0)
			found[n++] = i;
	if (n == 0)
		return false;
	const int list = found[os_rand() % n];
	if (!ai_follow_list(ai, list, 0))
		return false;
	ai_set_mode(ai, AI_MODE_WAYPOINTS);
	// While AIF_BOT_BUSY is set, ai_bot_seek_items returns at once, so the bot does not swap one
	// errand for another halfway.
	ai->flags |= AIF_RUN | AIF_BOT_BUSY;
	return true;
}

void ai_bot_seek_ammo(AiInfo *ai)
{
	ai_bot_seek_list(ai, "ammo");
}
bool ai_bot_seek_health(AiInfo *ai)
{
	return ai_bot_seek_list(ai, "health");
}
void ai_bot_seek_any(AiInfo *ai)
{
	ai_bot_seek_list(ai, "");
}
void ai_bot_seek_weapon(AiInfo *ai)
{
	ai_bot_seek_list(ai, "weapon");
}

void ai_bot_seek_items(AiInfo *ai)
{
	if (!ai_is_bot(ai) || (ai->flags & AIF_BOT_BUSY))
		return;
	const int w = ai->weapon;
	if (w >= 0 && w < num_weapon_types) {
		const int clip = weapon_info[w].clip_size;
		// Less than a third of a clip is left: with a clip size of 30, 9 rounds pass (27 < 30) and
		// 10 do not.
		if (clip > 0 && ai->clip[w] * 3 < clip && chance(511)) {
			ai_bot_seek_ammo(ai);
			if (ai->flags & AIF_BOT_BUSY)
				return;
		}
	}
	if (chance(8191)) {
		const int i = ai_bot_pref_index(ai);
		if (i == -2 || (i >= 0 && os_rand() % (i + 2) == 0)) {
			ai_bot_seek_weapon(ai);
			if (ai->flags & AIF_BOT_BUSY)
				return;
		}
	}
	if (chance(511))
		ai_bot_seek_any(ai);
}

int ai_collect_spots(int entity_handle, int n)
{
	// Fills spots and returns how many there are. With n at 0 or below it takes the start nodes
	// and their direct neighbours; with a positive n it walks the links breadth first until n
	// nodes are queued.
	spot_count = 0;
	Entity *e = entity_from_handle(entity_handle);
	GSolid *solid = level_globals.solid;
	if (!e || !solid)
		return 0;
	AiPath &p = e->ai.path;
	// The start nodes are searched for only when the path has none, and what is found stays in the
	// path after this call.
	if (!p.from_node) {
		NavNode *a = nullptr, *b = nullptr;
		const bool walker = !entity_is_flying(e) && !entity_is_swimming(e);
		ai_find_path_node(e->pos, e->ai.move_radius, e->ai.height, walker, &a, &b, false);
		p.from_node = a;
		p.from_node2 = a ? b : nullptr;
	}
	if (!p.from_node)
		return 0;
	PtrArray &nodes = solid->nav_nodes;
	// closed serves as the visited mark here; a mark left from an earlier walk would silently drop
	// that node.
	for (int i = 0; i < nodes.count; i++)
		static_cast<NavNode *>(nodes.data[i])->closed = 0;
	NavNode *start[2] = {p.from_node, p.from_node2};
	for (NavNode *s : start)
		if (s)
			s->closed = 1;
	if (n <= 0) {
		for (NavNode *s : start)
			add_spot(s);
		for (NavNode *s : start) {
			if (!s)
				continue;
			for (int i = 0; i < s->links.count; i++) {
				NavNode *l = static_cast<NavNode *>(s->links.data[i]);
				if (l && !l->closed) {
					l->closed = 1;
					add_spot(l);
				}
			}
		}
		return spot_count;
	}
	// The cap keeps tail within the fixed queue, since each push also checks tail < n.
	n = std::min(n, MAX_SPOTS);
	NavNode *queue[MAX_SPOTS];
	int head = 0, tail = 0;
	for (NavNode *s : start)
		if (s && tail < n)
			queue[tail++] = s;
	while (head < tail) {
		NavNode *node = queue[head++];
		add_spot(node);
		for (int i = 0; i < node->links.count && tail < n; i++) {
			NavNode *l = static_cast<NavNode *>(node->links.data[i]);
			if (l && !l->closed) {
				// Marked when queued rather than when taken out, so a node reached over two links
				// is queued once.
				l->closed = 1;
				queue[tail++] = l;
			}
		}
	}
	return spot_count;
}

const Vector3 &ai_spot(int i)
{
	// The clamp is to the array, not to the last count: indices at or past what ai_collect_spots
	// returned give old points.
	return spots[std::clamp(i, 0, MAX_SPOTS - 1)];
}

bool ai_bot_go_to_spot(AiInfo *ai, bool always)
{
	// Returns true only when a path to the best spot was laid; AIF_BOT_TO_SPOT is set in that case
	// alone. Unless always is set, one call in 64 gets past the dice.
	Entity *e = ai ? ai->entity : nullptr;
	if (!e || !bot_games() || entity_is_crouching(e))
		return false;
	if (!always && os_rand() % 64 != 0)
		return false;
	const Object *t = obj_from_handle(ai->target);
	if (!t)
		return false;
	ai_collect_spots(e->handle, 0);
	int best = -1;
	float best_d = 0.0f;
	for (int i = 0; i < spot_count; i++) {
		// Bot at x 0, target at x 10: a spot at x 5 comes within 5 of the target (25), while one
		// at x -5 is never nearer than the bot itself (100), so the second wins.
		const float d = segment_distance_sq(e->pos, spots[i], t->pos);
		if (d > best_d) {
			best_d = d;
			best = i;
		}
	}
	if (best < 0)
		return false;
	if (ai_path_to(e->handle, spots[best])) {
		ai->flags |= AIF_BOT_TO_SPOT | AIF_RUN;
		return true;
	}
	for (int i = 0; i < spot_count; i++)
		if (i != best && ai_path_to(e->handle, spots[i]))
			return false;
	return false;
}

bool ai_bot_target_tick(AiInfo *ai)
{
	Entity *e = ai->entity;
	int candidate;
	if (ai_should_scan(ai)) {
		candidate = ai_find_enemy(e, 25.0f);
		if (ai->target_visible) {
			ai->flags |= AIF_RUN;
			if (ai->mode == AI_MODE_INVESTIGATE && !(ai->flags & AIF_BOT_BUSY)) {
				ai_start_attack(ai);
				return true;
			}
		} else {
			ai->scan_time.set(AI_REACTION_DELAY[std::clamp(game_get_difficulty(), 0, 3)]);
		}
	} else {
		candidate = ai->target;
	}
	Object *c = obj_from_handle(candidate);
	if (!c)
		return false;
	ai_update_sight(ai, c);
	// Sight is refreshed before the target is set and fired on, because ai_combat_fire reads the
	// visibility fields.
	ai_set_target(ai, candidate);
	return ai_combat_fire(ai);
}

bool ai_bot_path_end(AiInfo *ai)
{
	if (!ai_is_bot(ai) || !(ai->flags & AIF_BOT_TO_SPOT))
		return false;
	// Both flags go before the new run is tried, and half of the time no new run follows. True
	// means that another spot run has begun.
	ai->flags &= ~(AIF_BOT_TO_SPOT | AIF_BOT_BUSY);
	return os_rand() % 2 == 0 && ai_bot_go_to_spot(ai, true);
}

void ai_bot_jump(AiInfo *ai)
{
	Entity *e = ai->entity;
	if (!e || !(ai->flags & AIF_BOT_JUMP))
		return;
	// Cleared before the checks below, so a bot that is crouching now loses the jump instead of
	// making it later.
	ai->flags &= ~AIF_BOT_JUMP;
	if (entity_is_crouching(e) || entity_is_dying(e) || entity_is_vehicle(e))
		return;
	entity_jump(e);
	if (!(ai->flags & (AIF_BOT_BUSY | AIF_BOT_TO_SPOT)))
		ai_bot_go_to_spot(ai, true);
}

void ai_notice_projectile(Object *target, Object *projectile)
{
	if (!target || target->type != OBJ_TYPE_ENTITY || obj_is_player(target) || !projectile)
		return;
	Entity *e = static_cast<Entity *>(target);
	if (!bot_games())
		return;
	const int difficulty = std::clamp(game_get_difficulty(), 0, 3);
	// The chance grows with difficulty, from one in 8 at 0 to one in 5 at 3.
	if (os_rand() % (8 - difficulty) != 0)
		return;
	if (projectile->parent_handle != e->ai.target)
		e->ai.flags |= AIF_BOT_JUMP;
}

void ai_bot_drop_pickup(int killer, int item_class, const Vector3 &pos)
{
	// There is one slot: a second drop before the killer's frame end replaces the first.
	pending.killer = killer;
	pending.item_class = item_class;
	pending.pos = pos;
}

void ai_clear_remote_charge_target()
{
	pending = PendingPickup{};
}

bool ai_not_going_to_spot(const Entity *e)
{
	return !(e && bot_games() && entity_is_mp_humanoid_ai(e) && (e->ai.flags & AIF_BOT_TO_SPOT));
}

void ai_bot_frame_end(AiInfo *ai)
{
	if (!ai_is_bot(ai))
		return;
	if (ai->flags & AIF_BOT_CLOSE) {
		ai->flags &= ~AIF_BOT_CLOSE;
		ai_bot_go_to_spot(ai, true);
	}
	Entity *e = ai->entity;
	if (pending.killer >= 0 && pending.killer == e->handle) {
		// 400 is 20 units squared. The record is cleared even when the pickup is too far away or
		// no path exists, so the trip is tried once.
		if ((pending.pos - e->pos).length_squared() <= 400.0f && ai_path_to(e->handle, pending.pos))
			ai_path_follow(&ai->path);
		pending = PendingPickup{};
	}
}
