// The level's respawn points and the choice of where a player enters the
// level, the distance to the nearest other player, and what the scoreboard
// needs from here: its fonts, a score-ordered copy of the players and a text
// cut to a width.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/ai/ai.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/font.h"
#include "ksdk/math/rand.h"

namespace {

RespawnPoint respawn_points[MULTI_MAX_RESPAWN_POINTS];
int num_respawn_points = 0;
// The next point of the round-robin choice (kept for the level's reset).
int respawn_round_robin = 0;

// The head of the scoreboard's copy list and the 32 copies after it.
Player score_copies[NETGAME_MAX_PLAYERS + 1];

int scoreboard_fonts[3] = {-1, -1, -1};

void take_point(int index, Vector3 *pos, Matrix3 *orient)
{
	*pos = respawn_points[index].pos;
	*orient = respawn_points[index].orient;
}

} // namespace

void multi_respawn_level_init()
{
	num_respawn_points = 0;
	respawn_round_robin = 0;
	// A weapon a bot meant to fetch belongs to the level that ended.
	ai_clear_remote_charge_target();
}

int multi_respawn_point_add(const char *name, int team, const Vector3 &pos, const Matrix3 &orient, bool red,
			    bool blue, bool third)
{
	if (num_respawn_points >= MULTI_MAX_RESPAWN_POINTS)
		return -1;
	RespawnPoint &p = respawn_points[num_respawn_points++];
	p = RespawnPoint();
	snprintf(p.name, sizeof p.name, "%s", name ? name : "");
	p.team = team;
	p.pos = pos;
	p.orient = orient;
	p.red = red;
	p.blue = blue;
	p.third = third;
	p.distance = -1.0f;
	return 0;
}

int multi_respawn_point_count()
{
	return num_respawn_points;
}

const RespawnPoint *multi_respawn_point_get(int index)
{
	return index >= 0 && index < num_respawn_points ? &respawn_points[index] : nullptr;
}

float multi_nearest_player_distance(const Player *skip, const Vector3 &pos, Vector3 *nearest_pos)
{
	float best = MULTI_NO_PLAYER_DISTANCE;
	Player *p = player_list;
	if (!p)
		return best;
	do {
		const Object *e = p != skip ? obj_from_handle(p->entity_handle) : nullptr;
		if (e) {
			const float d = vec_dist_squared(pos, e->pos);
			if (d < best) {
				best = d;
				if (nearest_pos)
					*nearest_pos = e->pos;
			}
		}
		p = p->next;
	} while (p != player_list);
	return best;
}

int multi_respawn_point_choose(Vector3 *pos, Matrix3 *orient, Player *player)
{
	const int n = num_respawn_points;
	if (n == 0) {
		*pos = Vector3{0, 0, 0};
		*orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		return -1;
	}
	if (!player) {
		take_point(os_rand() % n, pos, orient);
		return 0;
	}
	const bool ctf = multi_get_game_type() == MULTI_GAME_CTF;
	int usable = 0;
	for (int i = 0; i < n; i++) {
		RespawnPoint &rp = respawn_points[i];
		if (ctf && ((player->team == 0 && !rp.red) || (player->team == 1 && !rp.blue))) {
			rp.distance = -1.0f;
			continue;
		}
		rp.distance = multi_nearest_player_distance(player, rp.pos, nullptr);
		usable++;
	}
	if (usable == 0) {
		take_point(os_rand() % n, pos, orient);
		return 1;
	}
	// A point with another player standing on it is left out too (distances
	// are squared).
	std::vector<int> far;
	for (int i = 0; i < n; i++)
		if (respawn_points[i].distance > MULTI_RESPAWN_TAKEN_DISTANCE * MULTI_RESPAWN_TAKEN_DISTANCE)
			far.push_back(i);
	if (far.empty()) {
		take_point(os_rand() % n, pos, orient);
		return 1;
	}
	std::sort(far.begin(), far.end(),
		  [](int a, int b) { return respawn_points[a].distance < respawn_points[b].distance; });
	// sqrt of a uniform draw leans towards the far end of the list.
	const float u = math_rand_range(0.0f, 1.0f);
	int pick = (int)(sqrtf(u) * (float)(far.size() - 1) + 0.5f);
	pick = std::clamp(pick, 0, (int)far.size() - 1);
	take_point(far[(size_t)pick], pos, orient);
	return 1;
}

int multi_respawn_point_choose_for(Player *player, Vector3 *pos, Matrix3 *orient)
{
	return multi_respawn_point_choose(pos, orient, player);
}

// ---- the scoreboard's share ----

void multi_scoreboard_init()
{
	multi_scoreboard_reset();
	scoreboard_fonts[0] = font_load_default("bigfont.kf");
	scoreboard_fonts[1] = font_load_default("bcpc-large.kf");
	scoreboard_fonts[2] = font_load_default("bcpc-medium.kf");
}

int multi_scoreboard_font(int which)
{
	return which >= 0 && which < 3 ? scoreboard_fonts[which] : -1;
}

Player *multi_players_by_score(Player *copies, Player *list, int count)
{
	Player *head = &copies[0];
	head->next = head->prev = head;
	if (!list || count <= 0)
		return nullptr;
	// However long the list is, the array holds 32 copies.
	count = std::min(count, NETGAME_MAX_PLAYERS);
	Player *local = nullptr;
	int used = 0;
	const auto insert_before = [](Player *copy, Player *at) {
		copy->next = at;
		copy->prev = at->prev;
		at->prev->next = copy;
		at->prev = copy;
	};
	const auto score_of = [](const Player *p) { return p->score ? p->score->score : (int16_t)0; };
	Player *p = list;
	do {
		Player *copy = &copies[1 + used];
		*copy = *p;
		Player *at = head->next;
		while (at != head && score_of(p) < score_of(at))
			at = at->next;
		insert_before(copy, at);
		if (p == player_local)
			local = copy;
		used++;
		p = p->next;
	} while (used < count && p != list);
	return local;
}

Player *multi_players_by_score(Player *list, int count)
{
	return multi_players_by_score(score_copies, list, count);
}

Player *multi_score_copies_head()
{
	return &score_copies[0];
}

String multi_fit_text_to_width(const char *text, int width)
{
	width = std::max(width, 0);
	const auto wide = [](const std::string &s) {
		int w = 0, h = 0;
		font_get_string_size(&w, &h, s.c_str(), -1, -1);
		return w;
	};
	std::string s = text ? text : "";
	if (wide(s) <= width)
		return String(s.c_str());
	s.resize(s.size() - 1);
	while (!s.empty() && wide(s) > width)
		s.pop_back();
	s += "...";
	return String(s.c_str());
}
