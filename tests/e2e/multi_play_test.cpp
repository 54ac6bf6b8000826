// Multiplayer as players meet it, between processes on 127.0.0.1: a
// dedicated server (a game of this binary, whose frame can play a part of the
// level on the server's side) and headless games that join it with -connect.
// Each game reports its state changes, console lines and what its role saw on
// its standard output; the tests wait on those lines, never on fixed sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/multi/psnet.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/os/console.h"
#include "ksdk/sound/sound.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/weapon_keys.h"
#include "tests/support/dedicated_settings_writer.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_clutter.h"
#include "tools/demo_level.h"
#include "tools/demo_meshes.h"
#include "tools/demo_weapons_extra_a.h"

namespace {

using e2e::free_port;
using e2e::Proc;
using e2e::wait_for;

// ---- the games, each in a child of this test ----

int role = 0;
int last_state = -1;
int console_seen = 0;
int frames_in_game = 0;

Entity *own_body()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

Player *other_player()
{
	for (Player *p : player_list_snapshot())
		if (p != player_local)
			return p;
	return nullptr;
}

// A body with the fire button while there is none (the first click after
// joining may be taken by the game's start).
void ask_for_body()
{
	if (own_body())
		return;
	if (frames_in_game % 20 == 0)
		push_button(SDL_BUTTON_LEFT, true);
	else if (frames_in_game % 20 == 2)
		push_button(SDL_BUTTON_LEFT, false);
}

// Role 1, the shooter: once it owns the rail gun it selects it, as the
// weapon keys do; once the server has put it in its hand, it shoots the other
// player's body until that body is gone, then turns its view. All the while
// it tells whether its own view was switched to a fixed camera.
// Role 2, the target: tells its life as it changes.
struct Shooter {
	int held = -2, frames = 0, shots = 0, turn_frames = -1;
	uint32_t last_shot_ms = 0, turn_start_ms = 0;
	bool asked = false, target_seen = false, gone_told = false, fixed_told = false;
	Vector3 view_before = {0, 0, 0};
	float life = -1.0f;
};
Shooter shooter;

void shoot_with_the_new_weapon()
{
	Shooter &s = shooter;
	Entity *me = own_body();
	if (role == 2) {
		if (me && me->life != s.life) {
			s.life = me->life;
			printf("life %.1f\n", me->life);
		}
		// Once dead, where the view looks from.
		const int slot = player_local ? player_local->camera_slot : -1;
		if (s.life >= 0 && (!me || me->life <= 0) && !s.fixed_told && slot >= 0 &&
		    camera_get_mode(slot) == CAMERA_FIXED) {
			s.fixed_told = true;
			const Vector3 *at = camera_get_pos(slot);
			printf("dead view from %.2f %.2f %.2f\n", at->x, at->y, at->z);
		}
		return;
	}
	if (!me)
		return;
	const int slot = player_local->camera_slot;
	if (camera_get_mode(slot) == CAMERA_FIXED && !s.fixed_told) {
		s.fixed_told = true;
		printf("view fixed while alive\n");
	}
	if (me->current_weapon != s.held) {
		s.held = me->current_weapon;
		printf("holding %s\n", s.held >= 0 ? weapon_info[s.held].name.c_str() : "nothing");
	}
	const int rail = weapon_type_by_name("rail_gun");
	if (rail < 0 || !me->ai.has_weapon[rail])
		return;
	if (!s.asked) {
		s.asked = true;
		printf("selecting the rail gun\n");
		player_select_weapon(player_local, rail, 0, 0);
	}
	if (me->current_weapon != rail)
		return;
	Player *other = other_player();
	Entity *target = other ? entity_from_handle(other->entity_handle) : nullptr;
	if (target) {
		s.target_seen = true;
		Vector3 at = target->pos + Vector3{0, 0.3f, 0};
		e2e::aim_at(me, at);
		// One shot each 1.7 s: the rail gun waits 1.5 s between shots.
		const uint32_t now = plat_time_ms();
		if (s.frames == 0 && now - s.last_shot_ms >= 1700) {
			s.last_shot_ms = now;
			s.shots++;
			push_button(SDL_BUTTON_LEFT, true);
			s.frames = 1;
		} else if (s.frames > 0 && ++s.frames > 3) {
			push_button(SDL_BUTTON_LEFT, false);
			s.frames = 0;
		}
		return;
	}
	if (!s.target_seen)
		return;
	if (!s.gone_told) {
		s.gone_told = true;
		printf("target gone after %d shots\n", s.shots);
		s.turn_frames = 0;
		s.turn_start_ms = plat_time_ms();
		s.view_before = camera_get_orient(slot)->fvec;
		return;
	}
	// The other player is dead: this view still turns with its body. The
	// body turns at its own pace; the view is judged once it has turned half
	// a radian, or after five seconds.
	if (s.turn_frames >= 0) {
		if (s.turn_frames++ < 40) {
			me->wanted_angles.y += 0.03f;
			physics_matrix_from_angles(&me->physics.orient, me->wanted_angles);
			me->orient = me->physics.orient;
		}
		const Vector3 now = camera_get_orient(slot)->fvec;
		const float turned = std::acos(std::clamp(now.dot(s.view_before), -1.0f, 1.0f));
		if (turned >= 0.5f || plat_time_ms() - s.turn_start_ms >= 5000) {
			printf("view turned by %.2f\n", turned);
			s.turn_frames = -1;
		}
	}
}

// Roles 3 and 4 of capture the flag with a capture limit of 1: the red
// player walks onto the blue flag, holds it until the test leaves the file
// "go_home" in its folder (once a third player has seen the flag), then walks
// back onto its own base. Role 4 (the late joiner) tells who
// carries the blue flag once it is in the game. Every game tells its team
// and the level-end sound it hears.
struct Flags {
	int phase = 0, frames = 0;
	bool told = false, team_told = false;
};
Flags flags;

void carry_the_flag()
{
	Flags &f = flags;
	if (player_local && !f.team_told) {
		f.team_told = true;
		printf("team %d\n", player_local->team);
	}
	if (role == 4) {
		if (!f.told && ++f.frames >= 20) {
			f.told = true;
			Player *c = multi_ctf_blue_carrier();
			printf("blue flag %s%s\n", c ? "carried by " : (multi_ctf_blue_flag_home() ? "at home" : "away"),
			       c ? c->name.c_str() : "");
		}
		return;
	}
	Entity *me = own_body();
	if (!me || player_local->team != 0)
		return;
	f.frames++;
	if (f.phase == 0 && f.frames > 30) {
		f.phase = 1;
		push_key(SDL_SCANCODE_W, true);
		printf("walking to the flag\n");
	} else if (f.phase == 1 && !multi_ctf_blue_flag_home()) {
		f.phase = 2;
		push_key(SDL_SCANCODE_W, false);
		printf("took the flag\n");
	} else if (f.phase == 2 && access((e2e::game_folder + "/go_home").c_str(), F_OK) == 0) {
		f.phase = 3;
		push_key(SDL_SCANCODE_S, true);
		printf("walking home\n");
	}
}

// Role 5: tells when the crates go and how much debris flew, and the damage
// amplifier of its own body and of the other player's body as it shows.
// After 31 s with both bodies it tells its traffic of the last 29 whole
// seconds.
// The clutter of the uid (a mover of the demo level shares uid 700).
Clutter *crate(int uid)
{
	for (Clutter *c = clutter_first(); c; c = clutter_next(c))
		if (c->uid == uid && !(c->flags & OF_DELETE))
			return c;
	return nullptr;
}

struct Watch {
	bool gone[3] = {};
	bool own_amp = false, other_amp = false, traffic_told = false;
	uint32_t both_since = 0;
};
Watch watch;

void watch_crates_and_powerups()
{
	Watch &w = watch;
	for (int i = 0; i < 3; i++) {
		const int uid = demo_clutter::FIRST_UID + i;
		const bool gone = !crate(uid);
		if (gone && !w.gone[i]) {
			w.gone[i] = true;
			printf("crate %d gone, debris %d\n", uid, debris_count());
		}
	}
	Entity *me = own_body();
	Player *other = other_player();
	Entity *them = other ? entity_from_handle(other->entity_handle) : nullptr;
	if (me && (me->entity_flags2 & EF2_DAMAGE_AMP) && !w.own_amp) {
		w.own_amp = true;
		printf("own damage amplifier\n");
	}
	if (them && (them->entity_flags2 & EF2_DAMAGE_AMP) && !w.other_amp) {
		w.other_amp = true;
		printf("sees %s's damage amplifier\n", other->name.c_str());
	}
	if (me && them && !w.both_since)
		w.both_since = plat_time_ms();
	if (w.both_since && !w.traffic_told && plat_time_ms() - w.both_since >= 31000) {
		w.traffic_told = true;
		const PsnetStats &s = psnet_stats();
		long in = 0, out = 0;
		for (int b = 0; b < PSNET_STATS_SECONDS - 1; b++)
			for (int k = 0; k < 2; k++) {
				in += s.history[0][k][0][b];
				out += s.history[1][k][0][b];
			}
		printf("traffic over %d s: received %ld sent %ld bytes\n", PSNET_STATS_SECONDS - 1, in, out);
	}
}

// Role 6, on the capture-the-flag halls: once in the game, tells the items
// the world state made (the flags and bases among them), then how long the
// level's damage amplifier stays away once taken.
struct Amplifier {
	bool listed = false, gone = false, back = false;
	uint32_t gone_at = 0;
};
Amplifier amplifier;

// Then it looks from the start room's and the back room's fixed cameras,
// where the red and the blue flag and base lie, and takes a screenshot with
// the two items and one with them taken out of the room for a moment
// ("red_with.tga", "red_without.tga", the same for blue).
struct FlagPicture {
	int room = 0, frames = 0;
	std::vector<std::pair<Item *, Vector3>> moved;
};
FlagPicture flag_picture;

void look_at_the_flags()
{
	FlagPicture &f = flag_picture;
	const int slot = player_local->camera_slot;
	struct Room {
		int camera;
		const char *flag, *base, *team;
	};
	const Room rooms[2] = {{0, "flag_red", "base_red", "red"}, {4, "flag_blue", "base_blue", "blue"}};
	if (f.room >= 2)
		return;
	const Room &r = rooms[f.room];
	const demo_level::FixedCameraPlan &cam = demo_level::halls_fixed_cameras[r.camera];
	// One fixed camera a frame until the view is the room's.
	const bool there = camera_get_mode(slot) == CAMERA_FIXED &&
			   (*camera_get_pos(slot) - Vector3{cam.pos[0], cam.pos[1], cam.pos[2]}).length() < 0.01f;
	if (!there) {
		camera_next_fixed(slot);
		f.frames = 0;
		return;
	}
	f.frames++;
	const std::string team = r.team;
	if (f.frames == 20) {
		gr_screenshot((team + "_with").c_str(), false, 0);
		for (Item *i = item_first(); i; i = item_next(i)) {
			const char *name = item_classes[i->class_index].name.c_str();
			if (!strcmp(name, r.flag) || !strcmp(name, r.base)) {
				f.moved.push_back({i, i->pos});
				const Vector3 away = i->pos + Vector3{0, -100, 0};
				obj_set_position(i, &away);
			}
		}
	} else if (f.frames == 40) {
		gr_screenshot((team + "_without").c_str(), false, 0);
		printf("%s pictures taken, %zu items moved\n", r.team, f.moved.size());
		for (auto &[item, at] : f.moved)
			obj_set_position(item, &at);
		f.moved.clear();
		f.frames = 0;
		if (++f.room == 2)
			camera_set_first_person(slot);
	}
}

void watch_the_amplifier()
{
	Amplifier &a = amplifier;
	if (!own_body())
		return;
	if (a.listed)
		look_at_the_flags();
	Item *amp = nullptr;
	std::string names;
	for (Item *i = item_first(); i; i = item_next(i)) {
		const std::string name = item_classes[i->class_index].name.c_str();
		names += " " + name + ",";
		if (name == "Multi Damage Amplifier" && !(i->flags & OF_DELETE))
			amp = i;
	}
	if (!a.listed) {
		a.listed = true;
		printf("items:%s\n", names.c_str());
	}
	if (!amp)
		return;
	const bool hidden = obj_is_hidden(amp);
	if (hidden && !a.gone) {
		a.gone = true;
		a.gone_at = plat_time_ms();
		printf("amplifier gone\n");
	} else if (!hidden && a.gone && !a.back) {
		a.back = true;
		printf("amplifier back after %u ms\n", plat_time_ms() - a.gone_at);
	}
}

// Role 7: brings every weapon its body carries to hand by its key and by
// the wheel, each with a click a second later, and tells each as it goes
// ("key <weapon> 1" when it came to hand), then "walk done".
weapon_keys::Walk walk;
void walk_the_weapons()
{
	Entity *me = own_body();
	if (!me || frames_in_game < 60 || walk.done)
		return;
	// The preference order a new player has: the test's "players.cfg" was
	// written where no weapon table was read, and holds none.
	if (walk.weapons.empty())
		for (int i = 0; i < WEAPON_PREF_POSITIONS; i++)
			player_local->weapon_pref[i] = weapon_pref_table[i];
	weapon_keys::step(walk, player_local, me, stdout);
	if (walk.done)
		printf("walk done with %zu weapons\n", walk.weapons.size());
}

// A bot: one of the level's guards, a being that is no player's body, alive.
bool living_bot(Entity *e)
{
	return !obj_is_player(e) && entity_is_humanoid(e) && !entity_is_dying(e) && !(e->flags & OF_DELETE);
}

// The bots this machine has and where they stand, with the machine's clock
// (the same on every process here): "<what> <ms> <n>: x z, x z, ...".
void tell_bots(const char *what)
{
	std::string line;
	int n = 0;
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (living_bot(e)) {
			char at[64];
			snprintf(at, sizeof at, "%s%.2f %.2f", n++ ? ", " : "", e->pos.x, e->pos.z);
			line += at;
		}
	printf("%s %u %d: %s\n", what, plat_time_ms(), n, line.c_str());
}

// Whether the bot stands in the open before the body's eye: no wall between,
// within 20 degrees of where the eye looks.
bool bot_in_view(Entity *me, Entity *bot)
{
	const Vector3 at = bot->pos + Vector3{0, 0.3f, 0};
	Vector3 to = at - me->eye_pos;
	if (to.length() <= 0.0f)
		return false;
	to = to * (1.0f / to.length());
	CollideHit hit;
	return to.dot(me->eye_orient.fvec) > std::cos(20.0f * 3.14159265f / 180.0f) &&
	       !collide_ray(me->eye_pos, at, RAY_FIRST_HIT, &hit);
}

// Role 8, on the bots' level: tells the bots it has and where they stand
// every second, and the life of its body as it changes. It tells "a bot
// fired" the first time a bot's shot shows here (a shot it was told of, or
// the stream of a weapon that fires for as long as it is held). The first
// time a bot stands in the open between 1.5 and 6 units from its living body
// it turns its view onto the bot and keeps two pictures of one view: with the
// bot ("bot_with") and with the bot hidden for a frame ("bot_without"). Then
// it tells when that bot has gone 3 units from where it stood.
struct BotWatch {
	int life = -1, picture = -1, handle = -1;
	float last_fire = 0.0f;
	uint32_t next_tell = 0;
	Vector3 pictured_at = {0, 0, 0};
	// Where the bot stood when the view was turned to it.
	Vector3 aimed_at = {0, 0, 0};
	bool fought = false, walk_told = false;
};
BotWatch bot_watch;

void take_the_bot_pictures(Entity *me)
{
	BotWatch &b = bot_watch;
	// A dead body's view is not what a player meets the bot with: the death
	// turns it a dim red under the scores, where the bot hardly shows. Until
	// the server has placed the bot it kills a player who entered where no
	// bot can be met, and the walking bot may pass the corpse meanwhile.
	if (me && (me->life <= 0.0f || entity_is_dying(me)))
		me = nullptr;
	if (me && b.picture < 0)
		for (Entity *e = entity_first(); e; e = entity_next(e))
			if (living_bot(e) && vec_dist(e->pos, me->pos) < 6.0f && vec_dist(e->pos, me->pos) > 1.5f) {
				CollideHit hit;
				if (!collide_ray(me->eye_pos, e->pos + Vector3{0, 0.3f, 0}, RAY_FIRST_HIT, &hit)) {
					b.handle = e->handle;
					b.picture = 0;
				}
			}
	Entity *bot = entity_from_handle(b.handle);
	if (b.picture < 0 || b.picture >= 3)
		return;
	// The view is turned once, before the first picture: both show the
	// same view, and only the bot differs. A bot that has left the view or
	// its place meanwhile (a loaded machine may stall between frames; the
	// server may put it before the player just then), or a body that died
	// meanwhile, starts the search again.
	if (!me || !bot || !living_bot(bot) ||
	    (b.picture > 0 && (!bot_in_view(me, bot) || vec_dist(bot->pos, b.aimed_at) > 0.25f))) {
		if (bot && obj_is_hidden(bot))
			obj_unhide(bot);
		b.picture = -1;
		return;
	}
	if (b.picture == 0) {
		e2e::aim_at(me, bot->pos + Vector3{0, 0.3f, 0});
		b.aimed_at = bot->pos;
	} else if (b.picture == 1) {
		gr_screenshot("bot_with", false, 0);
		obj_hide(bot);
	} else {
		gr_screenshot("bot_without", false, 0);
		obj_unhide(bot);
		b.pictured_at = bot->pos;
		printf("bot pictures taken at %.2f\n", vec_dist(bot->pos, me->pos));
	}
	b.picture++;
}

void watch_bots()
{
	BotWatch &b = bot_watch;
	Entity *me = own_body();
	bool fired = false;
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (!obj_is_player(e) && entity_is_humanoid(e)) {
			if (e->ai.last_fire_time > b.last_fire) {
				b.last_fire = e->ai.last_fire_time;
				fired = true;
			}
			fired |= e->current_weapon >= 0 && entity_weapon_is_firing(e->handle, e->current_weapon);
		}
	if (me) {
		if ((int)me->life != b.life)
			printf("life %d\n", (int)me->life);
		b.life = (int)me->life;
	}
	if (fired && !b.fought) {
		b.fought = true;
		printf("a bot fired\n");
	}
	if ((int32_t)(plat_time_ms() - b.next_tell) >= 0) {
		b.next_tell = plat_time_ms() + 1000;
		tell_bots("bots");
	}
	take_the_bot_pictures(me);
	Entity *bot = entity_from_handle(b.handle);
	if (b.picture == 3 && bot && !b.walk_told && vec_dist(bot->pos, b.pictured_at) > 3.0f) {
		b.walk_told = true;
		printf("the bot walked 3 units\n");
	}
}

// Role 9, the pistol shooter: first, standing where it arrived, fires a
// round every 3 s at the bare side wall on its own side of the room (away
// from the other player) until its picture shows that wall carved, each
// round told with the point aimed at. Then it walks towards or away from the
// other player until 3 m (within 0.25) separate its body from where the other
// stood as those rounds ended, then, standing, fires a
// round every 0.6 s at the chest it sees: each time it looks at its own
// picture, finds the other body's uniform there, and aims at the middle
// of the torso as drawn, each round told with the distance and where the
// picture put the soles and the torso. Until the other player's body is gone.
// Role 10, its target, tells its life and, once told to, steps from side to
// side, so that the server must judge each round against where the shooter
// saw it.
// Role 11, the head shooter: takes in turn each weapon of head_weapons as it
// comes to its feet, walks to 3 m from the other player as role 9 does and,
// standing, tells "ready <k>"; once the test leaves "fire_<k>" in its folder
// it fires that weapon by click at the other body's head, above the drawn
// uniform's top, and tells "head shot <k>" once the round has left.
struct Pistol {
	int phase = 0, still = 0, shots = 0, frames = 0, faces_before = -1, head_shots = 0, ready_told = -1;
	bool forward = false, back = false, gone_told = false, weapon_told = false, wall_carved = false;
	// Role 9: where the target stood as the wall rounds ended, the place it
	// keeps 3 m from. Role 10: the way it steps, and for how long of the
	// game's clock it has.
	bool placed = false, left = true;
	Vector3 place = {0, 0, 0};
	float stepped = 0;
	uint32_t last_shot_ms = 0;
	float life = -1.0f, last_fire_time = -1.0f;
	// The drawn torso's middle and the head's above the body's position,
	// from the picture (the first aims, before any picture, from its figure).
	float torso = 0.4f, head = 1.1f;
};
// The fast weapons other than the pistol, their items and the weapon types.
struct HeadWeapon {
	const char *item, *weapon;
};
constexpr HeadWeapon head_weapons[] = {
	{demo_weapons_a::HANDGUN_ITEM, demo_weapons_a::HANDGUN}, {"Sniper Rifle", "Sniper Rifle"}, {"Rail Gun", "rail_gun"}};
constexpr int HEAD_WEAPONS = (int)std::size(head_weapons);
Pistol pistol;

// A team's uniform on the picture: the red team's red well above green and
// blue, the blue team's blue well above red and green.
bool team_uniform(int team, int r, int g, int b)
{
	if (team == 1)
		std::swap(r, b);
	return r >= 90 && g * 2 < r && b * 2 < r;
}

// In the shooter's picture, the rows the target's uniform (of its team's
// colour) covers about the
// column where the target stands (a band as wide as its legs): the run of
// rows holding red that includes or lies nearest the row where its middle
// projects. The top of the run is its shoulders, the bottom its soles.
bool drawn_uniform(const e2e::Shot &shot, const Entity *target, int team, int *top, int *bottom, float *column)
{
	float cx, cy, sx, sy;
	if (!gr_project_point(target->pos, &cx, &cy) ||
	    !gr_project_point(target->pos + target->orient.rvec * 0.15f, &sx, &sy))
		return false;
	const int half = std::max(2, (int)std::lround(std::fabs(sx - cx)));
	std::vector<bool> red(shot.h, false);
	for (int y = 0; y < shot.h; y++)
		for (int x = (int)cx - half; x <= (int)cx + half; x++) {
			int r, g, b;
			if (x >= 0 && x < shot.w && (shot.at(x, y, &r, &g, &b), team_uniform(team, r, g, b)))
				red[y] = true;
		}
	int best_top = -1, best_bottom = -1, best_gap = 1 << 30;
	for (int y = 0; y < shot.h; y++) {
		if (!red[y] || (y > 0 && red[y - 1]))
			continue;
		int end = y;
		while (end + 1 < shot.h && red[end + 1])
			end++;
		const int gap = cy < y ? y - (int)cy : cy > end ? (int)cy - end : 0;
		if (gap < best_gap)
			best_gap = gap, best_top = y, best_bottom = end;
	}
	*top = best_top, *bottom = best_bottom, *column = cx;
	return best_top >= 0 && best_bottom - best_top > 10;
}

// Looks at this frame's picture: where the target's soles and the floor
// under it are drawn, and the height above its position of its drawn
// torso's middle, which the next rounds aim at. The uniform reaches from the
// soles to the shoulders; the torso is its top 0.55 of 1.4.
void look_for_the_chest(const Entity *target, int team)
{
	// A falling body keeps the aim of its last look.
	if (entity_is_dying(target))
		return;
	gr_screenshot("chest_view", false, 0);
	e2e::Shot shot;
	int top = -1, bottom = -1;
	float column = 0, fx = 0, floor_row = 0;
	std::ifstream file(e2e::game_folder + "/chest_view.tga", std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	if (!e2e::read_shot(bytes, &shot) || !drawn_uniform(shot, target, team, &top, &bottom, &column) ||
	    !gr_project_point(target->pos - Vector3{0, demo_meshes::PERSON_FOOT, 0}, &fx, &floor_row)) {
		printf("no uniform seen\n");
		return;
	}
	const float row = top + (bottom - top) * (0.275f / 1.4f);
	// Where that row's line of sight meets the upright plane through the
	// target's position, square to the view.
	GrRay ray;
	gr_screen_ray(&ray, column, row);
	const Vector3 across = Vector3{target->pos.x - ray.origin.x, 0, target->pos.z - ray.origin.z};
	const float along = ray.direction.x * across.x + ray.direction.z * across.z;
	if (along <= 0)
		return;
	const float t = across.dot(across) / along;
	pistol.torso = ray.origin.y + ray.direction.y * t - target->pos.y;
	// The head stands on the shoulders, the uniform's top: its middle is
	// 0.15 higher (the figure's head is 0.31 tall).
	GrRay top_ray;
	gr_screen_ray(&top_ray, column, (float)top);
	const float top_along = top_ray.direction.x * across.x + top_ray.direction.z * across.z;
	if (top_along > 0)
		pistol.head = top_ray.origin.y + top_ray.direction.y * across.dot(across) / top_along - target->pos.y + 0.15f;
	printf("soles drawn at row %d, floor under them at row %.0f; torso %.2f, head %.2f above the position\n", bottom,
	       floor_row, pistol.torso, pistol.head);
}

// The level's faces as this game's picture has them, told once they have
// stayed put for a second after a change (a carve runs over several frames).
struct Faces {
	int told = -1, seen = -1;
	uint32_t since = 0;
};
Faces faces;

void tell_faces()
{
	const int n = level_globals.solid ? level_globals.solid->faces.count : -1;
	const uint32_t now = plat_time_ms();
	if (n != faces.seen)
		faces.seen = n, faces.since = now;
	if (n != faces.told && (faces.told < 0 || now - faces.since >= 1000)) {
		faces.told = n;
		printf("faces %d\n", n);
	}
}

// The bare side wall's rounds: true while they go on (see role 9).
bool shoot_at_the_wall(Entity *me)
{
	Pistol &s = pistol;
	if (s.faces_before < 0)
		s.faces_before = faces.told;
	if (s.wall_carved || faces.told != s.faces_before) {
		if (!s.wall_carved)
			printf("wall carved\n");
		s.wall_carved = true;
		return false;
	}
	const float west = demo_level::DUEL_ROOM[0][0], east = demo_level::DUEL_ROOM[1][0];
	const Vector3 wall = {me->pos.x < (west + east) / 2 ? west : east, me->eye_pos.y - 0.3f, me->pos.z};
	e2e::aim_at(me, wall);
	s.frames++;
	const uint32_t now = plat_time_ms();
	if (s.frames % 4 == 2) {
		push_button(SDL_BUTTON_LEFT, false);
	} else if (s.frames % 4 == 0 && now - s.last_shot_ms >= 3000) {
		s.last_shot_ms = now;
		printf("wall round at %.2f %.2f %.2f\n", wall.x, wall.y, wall.z);
		push_button(SDL_BUTTON_LEFT, true);
	}
	return true;
}

// Role 12, the onlooker: looks at the other player's body and tells
// "watching" once it has for a second. Once the body falls, it looks where
// it stood and, when the fall is over, tells the corpse nearest that place.
struct Onlooker {
	int frames = 0;
	bool watching = false, corpse_told = false;
	Vector3 last_pos = {0, 0, 0};
	uint32_t gone_ms = 0;
};
Onlooker onlooker;

void look_at_the_other()
{
	Onlooker &o = onlooker;
	Entity *me = own_body();
	Player *other = other_player();
	Entity *body = other ? entity_from_handle(other->entity_handle) : nullptr;
	if (!me || !other || o.corpse_told)
		return;
	o.frames++;
	// Once fallen, the body watched is the corpse: the player may have a
	// new body by then.
	if (body && !entity_is_dying(body) && !o.gone_ms) {
		o.last_pos = body->pos;
		e2e::aim_at(me, body->pos + Vector3{0, 0.7f, 0});
		if (!o.watching && o.frames >= 60) {
			o.watching = true;
			printf("watching\n");
		}
		return;
	}
	if (!o.watching)
		return;
	if (!o.gone_ms)
		o.gone_ms = plat_time_ms();
	// Looks down at where the body stood; the fall takes 3.6 s.
	e2e::aim_at(me, o.last_pos - Vector3{0, demo_meshes::PERSON_FOOT, 0});
	if (plat_time_ms() - o.gone_ms < 5000)
		return;
	const Corpse *nearest = nullptr;
	for (const Corpse *c = corpse_first(); c; c = corpse_next(c))
		if (!nearest || (c->pos - o.last_pos).length() < (nearest->pos - o.last_pos).length())
			nearest = c;
	o.corpse_told = true;
	if (nearest)
		printf("corpse %.2f m from where the body stood\n", (nearest->pos - o.last_pos).length());
	else
		printf("no corpse\n");
}

// The pistol's 18 a round take a player's 100 in six; three spare, since on a
// loaded machine a look may catch the dodging body mid-step (5 of 7 hit in
// such runs; the fault this guards against hit 1 in 18).
constexpr int CHEST_SHOTS = 9;
constexpr float CHEST_RANGE = 3.0f;

void hold(bool &held, SDL_Scancode key, bool on)
{
	if (held != on)
		push_key(key, on);
	held = on;
}

void shoot_at_the_chest()
{
	Pistol &s = pistol;
	Entity *me = own_body();
	if (role == 10) {
		if (me && me->life != s.life) {
			s.life = me->life;
			printf("life %.1f\n", me->life);
		}
		// Steps from side to side, half a second of the game's clock each way.
		if (me && access((e2e::game_folder + "/dodge").c_str(), F_OK) == 0) {
			s.stepped += frame_time;
			if (s.stepped >= 0.5f)
				s.stepped -= 0.5f, s.left = !s.left;
			hold(s.forward, SDL_SCANCODE_A, s.left);
			hold(s.back, SDL_SCANCODE_D, !s.left);
		}
		return;
	}
	Player *other = other_player();
	Entity *target = other ? entity_from_handle(other->entity_handle) : nullptr;
	if (target)
		s.phase = std::max(s.phase, 1);
	if (!target && s.phase == 1 && s.shots > 0 && !s.gone_told) {
		s.gone_told = true;
		printf("target gone after %d rounds\n", s.shots);
	}
	// The chest rounds stop once the body is dying: a round at the falling
	// body hits it without taking life, and the crater count below would
	// take it for a miss.
	const bool dying = role == 9 && target && entity_is_dying(target);
	if (!me || !target || s.gone_told || s.shots == CHEST_SHOTS || dying) {
		hold(s.forward, SDL_SCANCODE_W, false);
		hold(s.back, SDL_SCANCODE_S, false);
		return;
	}
	if (!s.weapon_told) {
		s.weapon_told = true;
		printf("holding %s\n", me->current_weapon >= 0 ? weapon_info[me->current_weapon].name.c_str() : "nothing");
	}
	if (role == 9 && shoot_at_the_wall(me))
		return;
	int head_weapon = -1;
	if (role == 11) {
		if (s.head_shots == HEAD_WEAPONS) {
			hold(s.forward, SDL_SCANCODE_W, false);
			hold(s.back, SDL_SCANCODE_S, false);
			return;
		}
		head_weapon = weapon_type_by_name(head_weapons[s.head_shots].weapon);
		if (head_weapon < 0 || !me->ai.has_weapon[head_weapon])
			return;
		if (me->current_weapon != head_weapon) {
			if (s.frames++ % 30 == 0)
				player_select_weapon(player_local, head_weapon, 0, 0);
			return;
		}
	}
	// The chest (or the head) as this player's picture shows it, led by the
	// frame it moves on before the click is taken (a frame is long on a busy
	// machine).
	auto chest = [&] {
		return target->pos + target->physics.vel * frame_time + Vector3{0, role == 11 ? s.head : s.torso, 0};
	};
	// The pistol's stand is 3 m from where the target stood as it began to
	// dodge, walked to facing that place: it stays on the line from where
	// this player came and stays put while the target steps about. Kept
	// from the stepping body, it wandered with it, until this player's own
	// flag at home (two units ahead of the target's arrival) stood between
	// them and its cloth hid the chest.
	if (role == 9 && !s.placed)
		s.placed = true, s.place = target->pos;
	Vector3 apart = (s.placed ? s.place : target->pos) - me->pos;
	apart.y = 0;
	const float d = apart.length();
	const bool walk = std::fabs(d - CHEST_RANGE) > 0.25f;
	e2e::aim_at(me, s.placed && walk ? s.place + Vector3{0, s.torso, 0} : chest());
	hold(s.forward, SDL_SCANCODE_W, walk && d > CHEST_RANGE);
	hold(s.back, SDL_SCANCODE_S, walk && d < CHEST_RANGE);
	Vector3 v = me->physics.vel;
	v.y = 0;
	s.still = !s.forward && !s.back && v.length() < 0.05f ? s.still + 1 : 0;

	s.frames++;
	const uint32_t now = plat_time_ms();
	if (role == 11) {
		// A click the weapon took is a round gone: its fire time moved.
		if (s.last_fire_time >= 0 && me->ai.last_fire_time != s.last_fire_time) {
			printf("head shot %d with %s from %.2f m\n", s.head_shots, weapon_info[head_weapon].name.c_str(), d);
			s.head_shots++;
			s.last_fire_time = -1;
			return;
		}
		if (s.still <= 10)
			return;
		if (s.ready_told != s.head_shots) {
			s.ready_told = s.head_shots;
			printf("ready %d\n", s.head_shots);
		}
		if (access((e2e::game_folder + "/fire_" + std::to_string(s.head_shots)).c_str(), F_OK) != 0)
			return;
	}
	if (s.frames % 4 == 2) {
		push_button(SDL_BUTTON_LEFT, false);
	} else if (role == 11 && s.frames % 4 == 0 && now - s.last_shot_ms >= 600) {
		look_for_the_chest(target, other->team);
		e2e::aim_at(me, chest());
		s.last_shot_ms = now;
		s.last_fire_time = me->ai.last_fire_time;
		push_button(SDL_BUTTON_LEFT, true);
	} else if (role == 9 && s.frames % 4 == 0 && s.still > 10 && now - s.last_shot_ms >= 600) {
		// The click goes with the aim at the chest this picture shows.
		look_for_the_chest(target, other->team);
		e2e::aim_at(me, chest());
		s.last_shot_ms = now;
		printf("chest shot %d from %.2f m\n", ++s.shots, d);
		push_button(SDL_BUTTON_LEFT, true);
	}
}

void play_role()
{
	frames_in_game++;
	ask_for_body();
	if (role == 1 || role == 2)
		shoot_with_the_new_weapon();
	else if (role == 3 || role == 4)
		carry_the_flag();
	else if (role == 5)
		watch_crates_and_powerups();
	else if (role == 6)
		watch_the_amplifier();
	else if (role == 7)
		walk_the_weapons();
	else if (role == 8)
		watch_bots();
	else if (role == 12)
		look_at_the_other();
	else if (role == 9 || role == 10 || role == 11) {
		tell_faces();
		shoot_at_the_chest();
	}
}

// The level-end sound is traced before it plays.
void trace_sounds(const char *step, const char *detail)
{
	e2e::legal_screen_seen(step, detail);
	if (!strcmp(step, "snd_play") && detail)
		printf("sound %s\n", detail);
}

// The frames the window has presented: what a person sees change.
uint64_t presented()
{
	return plat_gl_device_stats(gr_d3d.device.get()).presents;
}

// The frames of the level's end a game presents before it says it has shown
// that end as a run of pictures, not one.
constexpr uint64_t LEVEL_END_SHOWN_FRAMES = 10;

// The level's end as it is seen: the lines of the message list it draws as
// it begins, and the frames presented while it lasts.
struct LevelEnd {
	bool in = false, view_told = false, shown_told = false;
	uint64_t presents_before = 0;
};
LevelEnd level_end;

void watch_the_level_end(int now)
{
	LevelEnd &e = level_end;
	if (now == GS_MULTI_LEVEL_END && !e.in) {
		e.in = true;
		e.view_told = false;
		e.shown_told = false;
		e.presents_before = presented();
		for (int i = 0; i < MULTI_HUD_LINES; i++) {
			const MultiMessageLine &l = multi_hud_message(i);
			if (!l.name.is_empty() || !l.text.is_empty())
				printf("level end message: %s%s\n", l.name.c_str(), l.text.c_str());
		}
	} else if (now == GS_MULTI_LEVEL_END && !e.view_told && presented() > e.presents_before) {
		// Where the presented picture is looked at from.
		e.view_told = true;
		const int slot = player_local ? player_local->camera_slot : -1;
		const Vector3 *at = slot >= 0 ? camera_get_pos(slot) : nullptr;
		if (at)
			printf("level end view %s from %.2f %.2f %.2f\n",
			       camera_get_mode(slot) == CAMERA_FIXED ? "fixed" : "not fixed", at->x, at->y, at->z);
	} else if (now == GS_MULTI_LEVEL_END && !e.shown_told &&
		   presented() - e.presents_before >= LEVEL_END_SHOWN_FRAMES) {
		e.shown_told = true;
		printf("level end shown in %llu frames\n", (unsigned long long)LEVEL_END_SHOWN_FRAMES);
	} else if (now != GS_MULTI_LEVEL_END && e.in) {
		e.in = false;
		printf("level end presented %llu frames\n", (unsigned long long)(presented() - e.presents_before));
	}
}

// Role 9: each time the game is back in a level it tells how many it has
// entered, the heap bytes in use, the bitmaps, mesh instances and sounds it
// holds, and its resident size.
int levels_entered = 0;
void tell_memory_on_entry(int before, int now)
{
	if (role != 9 || now != GS_IN_GAME || before == GS_IN_GAME)
		return;
	long rss = 0;
	std::ifstream status("/proc/self/status");
	for (std::string line; std::getline(status, line);)
		if (line.rfind("VmRSS:", 0) == 0)
			rss = atol(line.c_str() + 6);
	// The heap in use counts the large blocks the allocator maps apart too.
	const struct mallinfo2 m = mallinfo2();
	printf("entered %d heap %zu bitmaps %d meshes %d sounds %d rss %ld\n", ++levels_entered, m.uordblks + m.hblkhd,
	       bm_used_count(), kmesh_pool_count(), snd_lib_sound_count(), rss);
}

int report_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != last_state) {
		tell_memory_on_entry(last_state, now);
		printf("state %d\n", now);
		last_state = now;
	}
	watch_the_level_end(now);
	if (role && now == GS_IN_GAME)
		play_role();
	const int lines = console_current_line();
	if (lines < console_seen)
		console_seen = 0;
	for (; console_seen < lines; console_seen++)
		printf("console: %s\n", console_line(console_seen).text);
	fflush(stdout);
	return ran;
}

// Whether a view looks from one of the duel room's fixed cameras.
bool a_duel_camera(float x, float y, float z)
{
	for (const demo_level::FixedCameraPlan &c : demo_level::duel_fixed_cameras)
		if (std::fabs(x - c.pos[0]) < 0.01f && std::fabs(y - c.pos[1]) < 0.01f && std::fabs(z - c.pos[2]) < 0.01f)
			return true;
	return false;
}

Proc start_game(const TempDir &folder, const std::string &connect, uint16_t port, int game_role)
{
	return e2e::run_game_child(folder.path(), report_frame, {"-connect", connect, "-port", std::to_string(port)},
				   [game_role] {
					   role = game_role;
					   gameplay_set_trace(trace_sounds);
				   });
}

// Most games here never look at the picture and take a small screen; a game
// whose picture or message list is read takes the menus' 640 by 480, where
// the list's box is wide enough for a whole line.
void make_game_folder(const TempDir &folder, const char *name, bool full_size = false, int character = 0)
{
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	ASSERT_EQ(mkdir(folder.file("data").c_str(), 0755), 0);
	folder.write("data/players.cfg", e2e::players_cfg(name, character));
	if (!full_size)
		e2e::small_screen(folder);
	else
		folder.write("bramblecort/settings.ini", "[Software\\Kestrine\\Bramblecort]\nResolution Width = "
							 "dword:640\nResolution Height = dword:480\n");
}

void end(Proc &p, int sig)
{
	if (p.pid > 0) {
		kill(p.pid, sig);
		e2e::wait_exit(p.pid, 15000);
		p.pid = -1;
	}
	if (p.out >= 0)
		close(p.out);
	if (p.in >= 0)
		close(p.in);
	p.out = p.in = -1;
}

void quit(Proc &server)
{
	if (server.in >= 0 && write(server.in, "quit\n", 5) == 5) {
		e2e::wait_exit(server.pid, 20000);
		server.pid = -1;
	}
	end(server, SIGKILL);
}

// ---- the server's part ----

// 1: the first player in the game finds a rail gun at its feet. 2: the first
// player's arrival breaks crate 700; once a second player has a body too, the
// first finds a damage amplifier at its feet and crate 701 breaks. 5: tells
// its bots four times a second, as role 8 does each second; it keeps one bot
// of the level, puts it in the first player's room facing him, holds it there
// until the test leaves "bot_seen" in its folder and kills it when the test
// leaves "kill_bot" there (keep_one_bot). 9: ends each level's end after
// a second of its clock, where its own timer waits ten, and loads the next.
// 10: ends the level's end once the test leaves "level_end_seen" in its
// folder (or its own timer's ten seconds are up), and loads the next.
int server_role = 0;
int server_step = 0;

// A power-up's count is the seconds it lasts. The amplifier outlasts every
// wait that follows its pickup, so the clients are judged on a state the
// server still holds: a client that stalls for seconds on a loaded machine
// must still show it once it catches up. A one-second power-up could come
// and go within one of its frames.
constexpr int AMP_SECONDS = 600;

Player *in_game_player(int n)
{
	int k = 0;
	for (Player *p : player_list_snapshot())
		if (p->net && p->net->state == NETPLAYER_STATE_IN_GAME && entity_from_handle(p->entity_handle))
			if (k++ == n)
				return p;
	return nullptr;
}

// An item of the class over the body's head, made known to every player as
// the world state makes items known; the body touches it a second later
// (once the item has reached the players): the server's pickup road.
struct Pickup {
	Player *player = nullptr;
	int item = -1;
	uint32_t at = 0;
};
Pickup pickup;

void lay_at_feet(Player *p, const char *item_class, int count)
{
	Entity *e = entity_from_handle(p->entity_handle);
	Item *item = nullptr;
	// Over the head, or lower where the ceiling is near (a point outside
	// every room makes no item).
	for (float up : {2.5f, 1.0f})
		if (e && !item)
			item = item_spawn(item_info_by_name(item_class), "", count, -1, e->pos + Vector3{0, up, 0}, e->orient,
					  -1, false, true);
	printf("laid %s at %s's feet: %s\n", item_class, p->name.c_str(), item ? "yes" : "no");
	if (!item)
		return;
	for (Player *q : player_list_snapshot())
		if (q->net && q->net->state == NETPLAYER_STATE_IN_GAME)
			multi_send_item_create(q, item, -1);
	pickup = {p, item->handle, plat_time_ms() + 1000};
}

void pick_up_when_due()
{
	if (!pickup.player || (int32_t)(plat_time_ms() - pickup.at) < 0)
		return;
	Item *item = item_from_handle(pickup.item);
	Entity *e = entity_from_handle(pickup.player->entity_handle);
	if (item && e)
		item_touch(item, e, false, false);
	printf("%s found %s: %s\n", pickup.player->name.c_str(),
	       item ? item_classes[item->class_index].name.c_str() : "nothing", item && e ? "yes" : "no");
	pickup = {};
}

void break_crate(int uid)
{
	Clutter *o = crate(uid);
	if (o)
		obj_apply_damage(o->handle, 1000.0f, -1, 0, 0, nullptr, -1, true);
	printf("broke crate %d: %s\n", uid, o ? "yes" : "no");
}

// A point of the room the body stands in, 4 units from it towards the
// room's middle (north when it stands there), at least 1 unit from the walls.
Vector3 spot_in_the_room_of(const Vector3 &at)
{
	for (const demo_level::RoomPlan &r : demo_level::rooms) {
		const demo_level::Box &b = r.box;
		if (at.x < b.lo[0] || at.x > b.hi[0] || at.z < b.lo[2] || at.z > b.hi[2])
			continue;
		Vector3 to = {(b.lo[0] + b.hi[0]) / 2 - at.x, 0, (b.lo[2] + b.hi[2]) / 2 - at.z};
		to = to.length() > 1.0f ? to * (1.0f / to.length()) : Vector3{0, 0, 1};
		Vector3 spot = at + to * 4.0f;
		spot.x = std::clamp(spot.x, b.lo[0] + 1.0f, b.hi[0] - 1.0f);
		spot.z = std::clamp(spot.z, b.lo[2] + 1.0f, b.hi[2] - 1.0f);
		return spot;
	}
	return at;
}

// Whether a bot met there would fight rather than stumble: the point lies in
// a room that holds navigation points (the bots find their way only where
// those are; the garden holds none), 2 units or more from each of them (a
// bot runs through the points, and one that runs into a client's body on the
// server can be thrown through the floor).
bool a_place_to_meet_a_bot(const Vector3 &at)
{
	const auto inside = [](const demo_level::Box &b, float x, float z) {
		return x >= b.lo[0] && x <= b.hi[0] && z >= b.lo[2] && z <= b.hi[2];
	};
	bool room_of_the_bots = false;
	for (const demo_level::NavPlan &n : demo_level::nav_points) {
		if (std::hypot(n.pos[0] - at.x, n.pos[2] - at.z) < 2.0f)
			return false;
		for (const demo_level::RoomPlan &r : demo_level::rooms)
			room_of_the_bots |= inside(r.box, at.x, at.z) && inside(r.box, n.pos[0], n.pos[2]);
	}
	return room_of_the_bots;
}

// The bots fight each other as well as the players, and which of several
// lives to come near a player varies from run to run. So before anyone joins
// the server keeps one of the level's bots; once the first player has a body,
// it moves the bot into his room, facing him, as a level's teleport event
// moves a being (and the bot finds its navigation points there again), and
// holds it there until the player has seen it.
struct LoneBot {
	int handle = -1;
	bool placed = false, let_go = false, killed = false;
	Vector3 spot = {0, 0, 0};
};
LoneBot lone_bot;

void keep_one_bot()
{
	LoneBot &l = lone_bot;
	if (l.handle < 0) {
		int n = 0;
		for (Entity *e = entity_first(); e; e = entity_next(e)) {
			if (!living_bot(e))
				continue;
			if (n++ == 0)
				l.handle = e->handle;
			else
				obj_flag_for_deletion(e);
		}
		if (n)
			printf("server kept one bot of %d\n", n);
		return;
	}
	Entity *bot = entity_from_handle(l.handle);
	Player *p = in_game_player(0);
	Entity *body = p ? entity_from_handle(p->entity_handle) : nullptr;
	if (!l.placed && bot && body && !a_place_to_meet_a_bot(body->pos)) {
		// The body dies and the player enters again elsewhere.
		if (body->life > 0.0f) {
			obj_apply_damage(body->handle, 1000.0f, -1, 0, 0, nullptr, -1, true);
			printf("server sent %s elsewhere\n", p->name.c_str());
		}
	} else if (!l.placed && bot && body) {
		l.placed = true;
		const Vector3 spot = l.spot = spot_in_the_room_of(body->pos);
		Vector3 facing = body->pos - spot;
		facing.y = 0;
		Matrix3 orient;
		orient.set_from_forward(facing);
		obj_set_position(bot, &spot);
		bot->physics.vel = {0, 0, 0};
		bot->orient = bot->physics.orient = bot->physics.next_orient = bot->eye_orient = orient;
		float pitch, bank, heading;
		orient.get_angles(&pitch, &bank, &heading);
		bot->wanted_angles = {-pitch, heading, bank};
		ai_set_mode(&bot->ai, AI_MODE_IDLE);
		ai_path_reset(&bot->ai.path);
		ai_refind_path_node(bot);
		printf("server placed the bot %.2f from %s at %.1f %.1f\n", vec_dist(spot, body->pos), p->name.c_str(),
		       body->pos.x, body->pos.z);
	}
	// The bot keeps its place (it turns and fires there) until the test
	// leaves "bot_seen" in the folder: the player's game, which a loaded
	// machine may stall for seconds, has had the time to see it.
	if (l.placed && !l.let_go && bot) {
		if (access((e2e::game_folder + "/bot_seen").c_str(), F_OK) == 0) {
			l.let_go = true;
		} else {
			obj_set_position(bot, &l.spot);
			bot->physics.vel = {0, 0, 0};
		}
	}
	if (!l.killed && bot && access((e2e::game_folder + "/kill_bot").c_str(), F_OK) == 0) {
		l.killed = true;
		obj_apply_damage(bot->handle, 1000.0f, -1, 0, 0, nullptr, -1, true);
		printf("server killed the bot\n");
	}
}

int server_frame()
{
	const int ran = gamestate_process();
	static bool told[2];
	for (int i = 0; i < 2 && server_role == 2; i++)
		if (server_step > i && !told[i] && !crate(demo_clutter::FIRST_UID + i)) {
			told[i] = true;
			printf("crate %d gone on the server\n", demo_clutter::FIRST_UID + i);
		}
	if (server_role == 1 && server_step == 0) {
		if (Player *p = in_game_player(0)) {
			server_step = 1;
			lay_at_feet(p, "Rail Gun", 20);
		}
	} else if (server_role == 2) {
		Player *first = in_game_player(0);
		if (server_step == 0 && first) {
			server_step = 1;
			break_crate(demo_clutter::FIRST_UID);
		} else if (server_step == 1 && first && in_game_player(1)) {
			server_step = 2;
			lay_at_feet(first, "Multi Damage Amplifier", AMP_SECONDS);
			break_crate(demo_clutter::FIRST_UID + 1);
		}
	}
	// 8: kills Birch once the test leaves "kill" in its folder.
	if (server_role == 8 && server_step == 0 && access((e2e::game_folder + "/kill").c_str(), F_OK) == 0)
		for (int n = 0; Player *p = in_game_player(n); n++)
			if (!strcmp(p->name.c_str(), "Birch")) {
				server_step = 1;
				obj_apply_damage(p->entity_handle, 1000.0f, -1, 0, 0, nullptr, -1, true);
				printf("server killed Birch\n");
				break;
			}
	// 7: lays each weapon of head_weapons in turn at Ash's feet.
	if (server_role == 7 && server_step < HEAD_WEAPONS && !pickup.player)
		for (int n = 0; Player *p = in_game_player(n); n++)
			if (!strcmp(p->name.c_str(), "Ash")) {
				lay_at_feet(p, head_weapons[server_step++].item, 20);
				break;
			}
	// 6 and 7: tell each body's life as the server judges it; 6 each crater
	// it makes.
	static std::map<std::string, float> life;
	static int craters_told = 0;
	if (server_role == 6 || server_role == 7) {
		for (Player *p : player_list_snapshot())
			if (Entity *e = entity_from_handle(p->entity_handle); e && life[p->name.c_str()] != e->life) {
				life[p->name.c_str()] = e->life;
				printf("%s life %.1f on the server\n", p->name.c_str(), e->life);
			}
		for (; server_role == 6 && craters_told < delvex_crater_count(); craters_told++)
			if (const DelvexCraterPlacement *c = delvex_crater_placement(craters_told))
				printf("crater at %.2f %.2f %.2f on the server\n", c->position.x, c->position.y,
				       c->position.z);
	}
	// 4: tells each player's object update interval as it changes.
	static std::map<std::string, int> interval;
	if (server_role == 4)
		for (Player *p : player_list_snapshot())
			if (p->net && interval[p->name.c_str()] != p->net->obj_update_interval) {
				interval[p->name.c_str()] = p->net->obj_update_interval;
				printf("%s updated every %d ms with %d players\n", p->name.c_str(), p->net->obj_update_interval,
				       (int)player_list_snapshot().size());
			}
	if (server_role == 3 && server_step == 0)
		if (Player *p = in_game_player(0)) {
			// The level's own amplifier, taken once the player has had
			// time to see it.
			for (Item *i = item_first(); i; i = item_next(i))
				if (item_classes[i->class_index].name == "Multi Damage Amplifier")
					pickup = {p, i->handle, plat_time_ms() + 3000};
			server_step = 1;
		}
	pick_up_when_due();
	static Timestamp level_end_cut;
	if (server_role == 9 && gamestate_current() == GS_MULTI_LEVEL_END) {
		if (!level_end_cut.valid())
			level_end_cut.set(1000);
		else if (level_end_cut.elapsed())
			gamestate_set(GS_LOAD_LEVEL, false);
	} else {
		level_end_cut.invalidate();
	}
	if (server_role == 10 && gamestate_current() == GS_MULTI_LEVEL_END &&
	    access((e2e::game_folder + "/level_end_seen").c_str(), F_OK) == 0)
		gamestate_set(GS_LOAD_LEVEL, false);
	static uint32_t next_bots = 0;
	if (server_role == 5) {
		keep_one_bot();
		if ((int32_t)(plat_time_ms() - next_bots) >= 0) {
			next_bots = plat_time_ms() + 250;
			tell_bots("server bots");
		}
	}
	fflush(stdout);
	return ran;
}

// A dedicated server of this binary on its own folder and settings; the
// address to join it at, or empty (its output tells why).
std::string host(Proc &server, uint16_t port, const TempDir &folder, const dedicated_settings::Block &block,
		 int part, const std::vector<std::string> &more_args = {})
{
	if (!e2e::copy_demo_packs(folder))
		return "";
	folder.write("dedicated_server.txt", dedicated_settings::write({block}));
	std::vector<std::string> args = {"-dedicated", block.name, "-port", std::to_string(port)};
	args.insert(args.end(), more_args.begin(), more_args.end());
	server = e2e::run_game_child(folder.path(), server_frame, args, [part] { server_role = part; }, true);
	if (server.pid <= 0)
		return "";
	if (wait_for(server, "Hosting level " + block.maps[0], 60000) == std::string::npos)
		return "";
	return "127.0.0.1:" + std::to_string(port);
}

dedicated_settings::Block duel_block(const char *captures)
{
	dedicated_settings::Block b;
	b.name = "duel";
	b.server_name = "Duel";
	b.game_type = "CTF";
	b.max_captures = captures;
	b.maps = {demo_level::DUEL_LEVEL_FILE};
	return b;
}

// A game in the duel room: its server playing the part, Birch of the
// character in the game (role 10, telling his life), then Ash joining in the
// role (a picture the menus' size). All three are ended with the record.
struct Duel {
	TempDir server_folder, ash_folder, birch_folder;
	Proc server, ash, birch;
	// What the server printed, for a failure's message.
	std::string server_said()
	{
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	}
	~Duel()
	{
		end(ash, SIGTERM);
		end(birch, SIGTERM);
		quit(server);
	}
};

// Ports from first_port on: the server's, Ash's 100 later, Birch's 200 later.
void start_duel(Duel &d, int first_port, int part, int ash_role, int birch_character)
{
	const uint16_t port = free_port(first_port), ash_port = free_port(first_port + 100),
		       birch_port = free_port(first_port + 200);
	ASSERT_TRUE(port && ash_port && birch_port);
	make_game_folder(d.ash_folder, "Ash", true);
	make_game_folder(d.birch_folder, "Birch", false, birch_character);
	const std::string address = host(d.server, port, d.server_folder, duel_block("5"), part);
	ASSERT_FALSE(address.empty()) << d.server.seen;
	d.birch = start_game(d.birch_folder, address, birch_port, 10);
	ASSERT_GT(d.birch.pid, 0);
	ASSERT_NE(wait_for(d.birch, "life ", 120000), std::string::npos) << d.birch.seen << d.server_said();
	d.ash = start_game(d.ash_folder, address, ash_port, ash_role);
	ASSERT_GT(d.ash.pid, 0);
}

// The pixels that differ between two pictures of one view (by more than 30
// over their three colours), of those where counts (x, y).
int changed_pixels(const e2e::Shot &a, const e2e::Shot &b,
		   const std::function<bool(int, int)> &counts = [](int, int) { return true; })
{
	int changed = 0;
	for (int y = 0; y < std::min(a.h, b.h); y++)
		for (int x = 0; x < std::min(a.w, b.w); x++) {
			int r0, g0, b0, r1, g1, b1;
			a.at(x, y, &r0, &g0, &b0);
			b.at(x, y, &r1, &g1, &b1);
			changed += std::abs(r0 - r1) + std::abs(g0 - g1) + std::abs(b0 - b1) > 30 && counts(x, y);
		}
	return changed;
}

// How far p lies from the segment from a to b.
float distance_to_segment(const Vector3 &p, const Vector3 &a, const Vector3 &b)
{
	const Vector3 ab = b - a;
	const float len2 = ab.dot(ab);
	const float t = len2 > 0.0f ? std::clamp((p - a).dot(ab) / len2, 0.0f, 1.0f) : 0.0f;
	return (a + ab * t - p).length();
}

// The first number after the text's last appearance (or -1).
float number_after_last(const std::string &seen, const std::string &text)
{
	const size_t at = seen.rfind(text);
	return at == std::string::npos ? -1.0f : (float)atof(seen.c_str() + at + text.size());
}

// Ash picks up a rail gun and selects it: the choice reaches the server in
// Ash's updates, the server puts it in Ash's hand, and Ash's rail-gun shots
// hurt Birch until Birch dies, which both are told naming the rail gun.
// Birch's death leaves Ash's view alone: it is
// never switched to a fixed camera and still turns with Ash's body; Birch's
// own view goes to one of the room's fixed cameras.
TEST(MultiplayerPlay, AChosenWeaponReachesTheServerItsShotsHurtAndAnotherDeathLeavesTheViewAlone)
{
	const uint16_t port = free_port(2100), ash_port = free_port(2200), birch_port = free_port(2300);
	ASSERT_TRUE(port && ash_port && birch_port);
	TempDir server_folder, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash");
	make_game_folder(birch_folder, "Birch");
	Proc server;
	const std::string address = host(server, port, server_folder, duel_block("5"), 1);
	ASSERT_FALSE(address.empty()) << server.seen;
	auto server_said = [&server] {
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	};
	Proc ash = start_game(ash_folder, address, ash_port, 1);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(server, "Ash found Rail Gun: yes", 120000), std::string::npos) << server_said();
	ASSERT_NE(wait_for(ash, "holding rail_gun", 60000), std::string::npos) << ash.seen << server_said();
	ASSERT_NE(ash.seen.find("selecting the rail gun"), std::string::npos) << ash.seen;
	Proc birch = start_game(birch_folder, address, birch_port, 2);
	ASSERT_GT(birch.pid, 0);
	const size_t full = wait_for(birch, "life ", 120000);
	ASSERT_NE(full, std::string::npos) << birch.seen << server_said();
	ASSERT_NE(wait_for(ash, "target gone after", 180000), std::string::npos) << ash.seen << birch.seen << server_said();
	EXPECT_NE(wait_for(server, "Birch was killed by Ash", 10000), std::string::npos) << server_said();
	// The two players are told the weapon that killed.
	EXPECT_NE(wait_for(ash, "You killed Birch with the Rail Gun", 10000), std::string::npos) << ash.seen;
	EXPECT_NE(wait_for(birch, "You were killed by Ash with the Rail Gun", 10000), std::string::npos) << birch.seen;
	// Birch's life fell from full on Birch's own screen: the rail gun hurt.
	EXPECT_NE(wait_for(birch, "life ", 10000, full), std::string::npos) << birch.seen;
	// Birch's own death shows the room from one of its fixed cameras.
	const size_t dead_view = wait_for(birch, "dead view from ", 20000);
	ASSERT_NE(dead_view, std::string::npos) << birch.seen;
	float x = 0, y = 0, z = 0;
	ASSERT_EQ(sscanf(birch.seen.c_str() + dead_view, "%f %f %f", &x, &y, &z), 3) << birch.seen;
	EXPECT_TRUE(a_duel_camera(x, y, z)) << birch.seen;
	ASSERT_NE(wait_for(ash, "view turned by", 30000), std::string::npos) << ash.seen;
	EXPECT_GT(number_after_last(ash.seen, "view turned by "), 0.3f) << ash.seen;
	EXPECT_EQ(ash.seen.find("view fixed while alive"), std::string::npos) << ash.seen;
	end(ash, SIGTERM);
	end(birch, SIGTERM);
	quit(server);
}

// A multiplayer body carries its spawn weapon and the riot stick every body
// is given: each comes to hand by its category key and by the wheel, the
// choice going to the server, which puts it in the hand. (Pins a changed
// behaviour: the riot stick had a cycle place past empty ones and no
// category the keys know, and could not be brought to hand.)
TEST(MultiplayerPlay, EveryCarriedWeaponComesToHandByItsKeyAndByTheWheel)
{
	const uint16_t port = free_port(3700), ash_port = free_port(3800);
	ASSERT_TRUE(port && ash_port);
	TempDir server_folder, ash_folder;
	make_game_folder(ash_folder, "Ash");
	Proc server;
	const std::string address = host(server, port, server_folder, duel_block("5"), 0);
	ASSERT_FALSE(address.empty()) << server.seen;
	Proc ash = start_game(ash_folder, address, ash_port, 7);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(ash, "walk done", 180000), std::string::npos) << ash.seen;
	for (const char *how : {"key ", "wheel "})
		EXPECT_NE(ash.seen.find(std::string("\n") + how + "Riot Stick 1\n"), std::string::npos) << how << ash.seen;
	// Every weapon tried came to hand, the stick among at least two.
	int tried = 0;
	std::istringstream lines(ash.seen);
	for (std::string line; std::getline(lines, line);)
		if (line.rfind("key ", 0) == 0 || line.rfind("wheel ", 0) == 0) {
			printf("%s\n", line.c_str());
			tried++;
			EXPECT_EQ(line.back(), '1') << line;
		}
	EXPECT_GE(tried, 4) << ash.seen;
	end(ash, SIGTERM);
	quit(server);
}

// Capture the flag with a capture limit of 1 in the duel room: the red player
// takes the blue flag; a player joining then learns that it is carried. The
// capture ends the level: every game goes to the level's end, hears the
// sound of its team, the winners' for red and the losers' for blue, and shows
// the level's end with the capture line.
TEST(MultiplayerPlay, ACaptureAtTheLimitEndsTheLevelAndAJoinerSeesTheFlagCarried)
{
	const uint16_t port = free_port(2400), ash_port = free_port(2500), birch_port = free_port(2600),
		       cedar_port = free_port(2700);
	ASSERT_TRUE(port && ash_port && birch_port && cedar_port);
	TempDir server_folder, ash_folder, birch_folder, cedar_folder;
	make_game_folder(ash_folder, "Ash", true);
	make_game_folder(birch_folder, "Birch", true);
	make_game_folder(cedar_folder, "Cedar", true);
	Proc server;
	// The level's end lasts until every game has shown it (role 10), not the
	// ten seconds of the server's own timer, which nothing here measures.
	const std::string address = host(server, port, server_folder, duel_block("1"), 10);
	ASSERT_FALSE(address.empty()) << server.seen;
	auto server_said = [&server] {
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	};
	Proc ash = start_game(ash_folder, address, ash_port, 3);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(ash, "\nteam ", 120000), std::string::npos) << ash.seen << server_said();
	Proc birch = start_game(birch_folder, address, birch_port, 3);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "\nteam ", 120000), std::string::npos) << birch.seen << server_said();
	const bool ash_red = ash.seen[ash.seen.find("\nteam ") + 6] == '0';
	Proc &red = ash_red ? ash : birch, &blue = ash_red ? birch : ash;
	const std::string red_name = ash_red ? "Ash" : "Birch";
	ASSERT_NE(wait_for(red, "took the flag", 120000), std::string::npos) << red.seen << server_said();
	EXPECT_NE(wait_for(server, "Blue flag stolen by " + red_name, 10000), std::string::npos) << server_said();

	Proc cedar = start_game(cedar_folder, address, cedar_port, 4);
	ASSERT_GT(cedar.pid, 0);
	ASSERT_NE(wait_for(cedar, "blue flag ", 120000), std::string::npos) << cedar.seen << server_said();
	EXPECT_NE(cedar.seen.find("blue flag carried by " + red_name), std::string::npos) << cedar.seen;
	(ash_red ? ash_folder : birch_folder).write("go_home", "");

	ASSERT_NE(wait_for(red, "walking home", 30000), std::string::npos) << red.seen;
	EXPECT_NE(wait_for(server, red_name + " captured the blue flag!", 60000), std::string::npos) << server_said();
	for (Proc *g : {&red, &blue, &cedar}) {
		const size_t end_state = wait_for(*g, "state 34\n", 30000);
		ASSERT_NE(end_state, std::string::npos) << g->seen << server_said();
		const size_t t = g->seen.find("\nteam ");
		const bool g_red = t != std::string::npos && g->seen[t + 6] == '0';
		// The sound is chosen as the level's end begins.
		const std::string heard = g_red ? "sound 80\nstate 34\n" : "sound 78\nstate 34\n";
		EXPECT_EQ(g->seen.rfind(heard, end_state) + heard.size(), end_state)
			<< (g_red ? "red wins" : "blue loses") << "\n" << g->seen;
	}
	// The level's end is seen, not a frozen picture: each game presents its
	// frames while it lasts, and the capture line is among the messages it
	// draws from the start (the capturer reads it in the first person).
	for (Proc *g : {&red, &blue, &cedar}) {
		// The picture looks from one of the room's fixed cameras, not through
		// the player's own eyes (changed: it kept the player's view).
		const size_t view = wait_for(*g, "level end view ", 30000);
		ASSERT_NE(view, std::string::npos) << g->seen;
		float x = 0, y = 0, z = 0;
		ASSERT_EQ(sscanf(g->seen.c_str() + view, "fixed from %f %f %f", &x, &y, &z), 3) << g->seen;
		EXPECT_TRUE(a_duel_camera(x, y, z)) << g->seen;
		ASSERT_NE(wait_for(*g, "level end shown in ", 60000), std::string::npos) << g->seen;
		const std::string line = g == &red ? "level end message: You captured the blue flag!\n"
						   : "level end message: " + red_name + " captured the blue flag!\n";
		EXPECT_NE(g->seen.find(line), std::string::npos) << g->seen;
	}
	server_folder.write("level_end_seen", "");
	for (Proc *g : {&red, &blue, &cedar}) {
		const size_t told = wait_for(*g, "level end presented ", 60000);
		ASSERT_NE(told, std::string::npos) << g->seen << server_said();
		EXPECT_GE(atoi(g->seen.c_str() + told), (int)LEVEL_END_SHOWN_FRAMES) << g->seen;
	}
	end(ash, SIGTERM);
	end(birch, SIGTERM);
	end(cedar, SIGTERM);
	quit(server);
}

// On the demo halls: crate 700 breaks on the server while only Ash plays, and
// Birch, joining later, finds it broken; once both have bodies, Ash finds a
// damage amplifier and crate 701 breaks. Both games see the crate go with its
// debris, Ash sees its own power-up and Birch sees Ash's. Both tell their
// traffic over 29 s with two bodies in the game.
TEST(MultiplayerPlay, BrokenCratesAndPowerUpsReachEveryClient)
{
	const uint16_t port = free_port(2800), ash_port = free_port(2900), birch_port = free_port(3000);
	ASSERT_TRUE(port && ash_port && birch_port);
	TempDir server_folder, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash");
	make_game_folder(birch_folder, "Birch");
	dedicated_settings::Block block;
	block.name = "halls";
	Proc server;
	const std::string address = host(server, port, server_folder, block, 2);
	ASSERT_FALSE(address.empty()) << server.seen;
	auto server_said = [&server] {
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	};
	Proc ash = start_game(ash_folder, address, ash_port, 5);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(server, "broke crate 700: yes", 120000), std::string::npos) << server_said();
	ASSERT_NE(wait_for(ash, "crate 700 gone", 30000), std::string::npos) << ash.seen << server_said();
	Proc birch = start_game(birch_folder, address, birch_port, 5);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "crate 700 gone", 120000), std::string::npos) << birch.seen << server_said();
	ASSERT_NE(wait_for(server, "broke crate 701: yes", 120000), std::string::npos) << server_said();
	for (Proc *g : {&ash, &birch}) {
		const size_t gone = wait_for(*g, "crate 701 gone, debris ", 30000);
		ASSERT_NE(gone, std::string::npos) << g->seen;
		EXPECT_GT(atoi(g->seen.c_str() + gone), 0) << "the crate's boards fly\n" << g->seen;
		EXPECT_EQ(g->seen.find("crate 702 gone"), std::string::npos) << "only the broken ones go\n" << g->seen;
	}
	EXPECT_NE(wait_for(ash, "own damage amplifier", 30000), std::string::npos) << ash.seen << server_said();
	EXPECT_NE(wait_for(birch, "sees Ash's damage amplifier", 30000), std::string::npos) << birch.seen << server_said();
#ifndef BC_SANITIZED
	// The traffic is a figure for a person to read, and a sanitized game's
	// figure would mislead: only the optimised build waits the half minute
	// for it.
	for (Proc *g : {&ash, &birch}) {
		const size_t told = wait_for(*g, "traffic over ", 60000);
		if (told == std::string::npos)
			continue;
		int seconds = 0;
		long in = 0, out = 0;
		if (sscanf(g->seen.c_str() + told, "%d s: received %ld sent %ld", &seconds, &in, &out) == 3 && seconds > 0)
			printf("%s: %.2f kbit/s from the server, %.2f kbit/s to it (UDP payloads)\n",
			       g == &ash ? "Ash" : "Birch", in * 8.0 / 1000.0 / seconds, out * 8.0 / 1000.0 / seconds);
	}
#endif
	end(ash, SIGTERM);
	end(birch, SIGTERM);
	quit(server);
}

// The demo's capture-the-flag halls as a joiner meets them: both flags and
// both bases are among the items the world state makes (the level's guards
// and medic stand by them and leave them be) and in the picture from the
// start room's and the back room's cameras, and the level's damage
// amplifier, once taken, is back for everyone after its 30 s.
TEST(MultiplayerPlay, TheCaptureTheFlagHallsHaveTheirFlagsAndTheirPowerUpComesBack)
{
	const uint16_t port = free_port(3300), dale_port = free_port(3400);
	ASSERT_TRUE(port && dale_port);
	TempDir server_folder, dale_folder;
	make_game_folder(dale_folder, "Dale", true);
	dedicated_settings::Block block;
	block.name = "ctf";
	block.game_type = "CTF";
	block.maps = {"ctf_bramble.bcl"};
	Proc server;
	const std::string address = host(server, port, server_folder, block, 3);
	ASSERT_FALSE(address.empty()) << server.seen;
	Proc dale = start_game(dale_folder, address, dale_port, 6);
	ASSERT_GT(dale.pid, 0);
	const size_t listed = wait_for(dale, "items:", 120000);
	ASSERT_NE(listed, std::string::npos) << dale.seen << server.seen;
	const std::string items = dale.seen.substr(listed, dale.seen.find('\n', listed) - listed);
	for (const char *ctf : {" flag_red,", " base_red,", " flag_blue,", " base_blue,"})
		EXPECT_NE(items.find(ctf), std::string::npos) << ctf << " missing from" << items;
	// Both rooms' flag and base are in the player's picture: it changes where
	// they stand when they are taken away.
	for (const std::string team : {"red", "blue"}) {
		const size_t taken = wait_for(dale, team + " pictures taken, ", 60000);
		ASSERT_NE(taken, std::string::npos) << dale.seen;
		EXPECT_EQ(atoi(dale.seen.c_str() + taken), 2) << team;
		e2e::Shot with, without;
		ASSERT_TRUE(e2e::read_shot(dale_folder, team + "_with.tga", &with, "ctf_halls_" + team + ".png"));
		ASSERT_TRUE(e2e::read_shot(dale_folder, team + "_without.tga", &without));
		ASSERT_EQ(with.w, without.w);
		const int changed = changed_pixels(with, without);
		printf("%s flag and base: %d pixels\n", team.c_str(), changed);
		EXPECT_GT(changed, 100) << team;
	}
	ASSERT_NE(wait_for(server, "Dale found Multi Damage Amplifier: yes", 60000), std::string::npos) << server.seen;
	ASSERT_NE(wait_for(dale, "amplifier gone", 10000), std::string::npos) << dale.seen;
	const size_t back = wait_for(dale, "amplifier back after ", 60000);
	ASSERT_NE(back, std::string::npos) << dale.seen;
	// 30 s, the server's respawn check once a second and the item table
	// four times a second; what a client's late sight of the pickup takes off.
	const int ms = atoi(dale.seen.c_str() + back);
	EXPECT_GE(ms, 27000) << dale.seen;
	EXPECT_LE(ms, 40000) << dale.seen;
	end(dale, SIGTERM);
	quit(server);
}

// Ash first fires by mouse clicks at the bare wall beside it: the round digs
// a crater there, on the server and in both players' pictures. Then Ash walks
// up to Birch in the duel room and, by mouse clicks, fires pistol
// rounds from 3 m at Birch's chest where Ash's picture draws it, while Birch,
// a Ranger, steps from side to side: the server judges the rounds hits,
// Birch's life falls by a round's damage with each, and the sixth round
// kills. Ash's picture draws Birch standing on the floor. A round the
// server judged a hit digs nothing behind Birch: the walls behind are carved
// by no more rounds than missed, and both pictures count the same faces.
// (Birch was drawn 0.4 above the floor, so that the drawn chest lay where the
// server's box about the body ends; the chest was aimed at from the body's
// position alone before, never from the picture. The round that killed, and
// a round whose hit the server judged where Ash saw Birch while Birch had
// stepped on, flew on and carved the wall behind.)
TEST(MultiplayerPlay, PistolRoundsAtAPlayersChestFromThreeMetresHurtAndCarveNothingBehindHim)
{
	Duel d;
	ASSERT_NO_FATAL_FAILURE(start_duel(d, 4100, 6, 9, 1));
	Proc &server = d.server, &ash = d.ash, &birch = d.birch;
	auto server_said = [&d] { return d.server_said(); };
	ASSERT_NE(wait_for(ash, "holding Pistol", 120000), std::string::npos) << ash.seen << server_said();
	const size_t carved = wait_for(ash, "wall carved", 60000);
	ASSERT_NE(carved, std::string::npos) << ash.seen << server_said();
	d.birch_folder.write("dodge", "");
	const size_t gone = wait_for(ash, "target gone after ", 120000);
	ASSERT_NE(gone, std::string::npos) << ash.seen << server_said();
	EXPECT_NE(wait_for(server, "Birch was killed by Ash", 10000), std::string::npos) << server_said();
	// Each round the server judged a hit took a round's damage off.
	std::vector<float> lives;
	for (size_t at = server.seen.find("Birch life "); at != std::string::npos;
	     at = server.seen.find("Birch life ", at + 1))
		lives.push_back((float)atof(server.seen.c_str() + at + 11));
	int hits = 0;
	for (size_t i = 1; i < lives.size() && lives[i - 1] > 0; i++) {
		hits += lives[i] < lives[i - 1];
		EXPECT_FLOAT_EQ(lives[i - 1] - lives[i], 18.0f) << server_said();
	}
	const int rounds = atoi(ash.seen.c_str() + gone);
	printf("%d of %d rounds at the chest from 3 m hit\n", hits, rounds);
	// The looks at the standing Birch found the uniform, its soles on the
	// floor drawn under Birch and its torso's middle about a person's chest
	// height. Judged on the middle look: on a loaded machine a look may catch
	// Birch mid-step or the picture a frame behind the place, and a round may
	// go without a fresh look.
	std::vector<float> sole_offsets, torsos;
	for (size_t at = ash.seen.find("soles drawn at row "); at != std::string::npos;
	     at = ash.seen.find("soles drawn at row ", at + 1)) {
		float soles = 0, floor_row = 0, torso = 0;
		ASSERT_EQ(sscanf(ash.seen.c_str() + at, "soles drawn at row %f, floor under them at row %f; torso %f", &soles,
				 &floor_row, &torso),
			  3);
		sole_offsets.push_back(std::fabs(soles - floor_row));
		torsos.push_back(torso);
	}
	ASSERT_FALSE(torsos.empty()) << ash.seen;
	auto middle = [](std::vector<float> v) {
		std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
		return v[v.size() / 2];
	};
	// The soles' near edge lies up to 0.13 nearer than the position, a few
	// rows lower; they were some 45 rows higher while the body was drawn
	// lifted.
	EXPECT_LE(middle(sole_offsets), 20.0f) << ash.seen;
	EXPECT_NEAR(middle(torsos), 0.7f, 0.15f) << ash.seen;
	EXPECT_EQ(ash.seen.find("no uniform seen"), std::string::npos) << ash.seen;
	EXPECT_EQ(hits, 6) << ash.seen << server_said();
	EXPECT_LE(rounds, CHEST_SHOTS) << ash.seen;

	// The craters the server made, once every round has landed: those at a
	// point Ash aimed at on the bare wall, and the others.
	wait_for(server, "\x01", 3000);
	std::vector<Vector3> aims;
	for (size_t at = ash.seen.find("wall round at "); at != std::string::npos;
	     at = ash.seen.find("wall round at ", at + 1)) {
		Vector3 v;
		ASSERT_EQ(sscanf(ash.seen.c_str() + at, "wall round at %f %f %f", &v.x, &v.y, &v.z), 3);
		aims.push_back(v);
	}
	int wall_craters = 0, other_craters = 0;
	for (size_t at = server.seen.find("crater at "); at != std::string::npos;
	     at = server.seen.find("crater at ", at + 1)) {
		Vector3 c;
		ASSERT_EQ(sscanf(server.seen.c_str() + at, "crater at %f %f %f", &c.x, &c.y, &c.z), 3);
		const bool aimed = std::any_of(aims.begin(), aims.end(), [&](const Vector3 &a) { return (a - c).length() < 1.5f; });
		(aimed ? wall_craters : other_craters)++;
	}
	printf("%d craters at the bare wall, %d elsewhere\n", wall_craters, other_craters);
	EXPECT_GE(wall_craters, 1) << server_said();
	EXPECT_LE(other_craters, rounds - hits) << ash.seen << server_said();
	// Birch's picture took the bare wall's crater, and what the server
	// carved after it: Ash's counts the same faces.
	auto faces_of = [](Proc &p, bool last) {
		wait_for(p, "\x01", 1500);
		const size_t at = last ? p.seen.rfind("faces ") : p.seen.find("faces ");
		return at == std::string::npos ? -1 : atoi(p.seen.c_str() + at + 6);
	};
	const int birch_faces = faces_of(birch, true);
	EXPECT_NE(faces_of(birch, false), birch_faces) << birch.seen;
	EXPECT_EQ(faces_of(ash, true), birch_faces) << ash.seen << birch.seen;
}

// Ash takes each fast weapon of the demo besides the pistol in turn and, by a
// mouse click from 3 m, fires one round at Birch's head where Ash's picture
// draws it, above the uniform: the server judges each a hit and takes life
// off Birch. (These weapons were judged on the box about a body's middle,
// whose top stops below the drawn shoulders and head, and missed.)
TEST(MultiplayerPlay, ARoundOfEachFastWeaponAtAPlayersDrawnHeadHurts)
{
	Duel d;
	ASSERT_NO_FATAL_FAILURE(start_duel(d, 4900, 7, 11, 1));
	Proc &server = d.server, &ash = d.ash;
	auto server_said = [&d] { return d.server_said(); };
	// The first fall of Birch's life the server tells after a mark in its
	// output, from and to (none: 0 to 0), waited for up to 5 s. A new body's
	// full life is no fall.
	auto fall_after = [&server](size_t mark, float *from, float *to) {
		*from = *to = 0;
		for (const uint32_t until = plat_time_ms() + 5000;;) {
			float last = 100.0f;
			for (size_t at = server.seen.find("Birch life "); at != std::string::npos;
			     at = server.seen.find("Birch life ", at + 1)) {
				const float now = (float)atof(server.seen.c_str() + at + 11);
				if (at >= mark && now < last) {
					*from = last, *to = now;
					return true;
				}
				last = now;
			}
			if ((int32_t)(until - plat_time_ms()) <= 0)
				return false;
			wait_for(server, "\x01", 200);
		}
	};
	for (int k = 0; k < HEAD_WEAPONS; k++) {
		SCOPED_TRACE(head_weapons[k].weapon);
		const std::string n = std::to_string(k);
		ASSERT_NE(wait_for(ash, "ready " + n + "\n", 120000), std::string::npos) << ash.seen << server_said();
		wait_for(server, "\x01", 200);
		const size_t mark = server.seen.size();
		d.ash_folder.write("fire_" + n, "");
		ASSERT_NE(wait_for(ash, "head shot " + n + " ", 30000), std::string::npos) << ash.seen << server_said();
		float from, to;
		EXPECT_TRUE(fall_after(mark, &from, &to)) << ash.seen << server_said();
		printf("%s at the head: life %.1f to %.1f\n", head_weapons[k].weapon, from, to);
	}
}

// Ash and Birch play the Miner, the default character: when Birch dies, on
// Ash's screen his body falls and stays, a corpse where he stood. (The
// Miner's body vanished at his death.)
TEST(MultiplayerPlay, TheMinerLeavesHisCorpseWhereHeDied)
{
	Duel d;
	ASSERT_NO_FATAL_FAILURE(start_duel(d, 5200, 8, 12, 0));
	Proc &ash = d.ash;
	auto server_said = [&d] { return d.server_said(); };
	ASSERT_NE(wait_for(ash, "watching", 120000), std::string::npos) << ash.seen << server_said();
	d.server_folder.write("kill", "");
	const size_t told = wait_for(ash, "corpse ", 60000);
	ASSERT_NE(told, std::string::npos) << ash.seen << server_said();
	printf("corpse %.2f m from Birch's place\n", atof(ash.seen.c_str() + told));
	EXPECT_LT(atof(ash.seen.c_str() + told), 1.0f);
}

// A dedicated server listed with a tracker (ours, on 127.0.0.1, never
// answering) sends each client its updates no more often than its own rate
// allows shared among the players: at 1000 bytes a second with three
// players, each client's 72 bytes of updates go every 144 ms, though each
// client would take them every 85 ms at its own 2600.
TEST(MultiplayerPlay, ATrackerListedDedicatedServerSpreadsItsOwnRateOverThePlayers)
{
	const uint16_t port = free_port(3500), tracker_port = free_port(3600);
	ASSERT_TRUE(port && tracker_port);
	TempDir server_folder;
	dedicated_settings::Block block;
	block.name = "halls";
	Proc server;
	const std::string address =
		host(server, port, server_folder, block, 4, {"-trackerip", "127.0.0.1:" + std::to_string(tracker_port)});
	ASSERT_FALSE(address.empty()) << server.seen;
	ASSERT_EQ(server.seen.find("LAN-only"), std::string::npos) << server.seen;
	ASSERT_EQ(write(server.in, "rate 1000\n", 10), 10);
	TempDir folders[3];
	Proc games[3];
	const char *names[3] = {"Ash", "Birch", "Cedar"};
	for (int i = 0; i < 3; i++) {
		make_game_folder(folders[i], names[i]);
		games[i] = start_game(folders[i], address, free_port(3700 + 100 * i), 0);
		ASSERT_GT(games[i].pid, 0);
		ASSERT_NE(wait_for(games[i], "state 11\n", 120000), std::string::npos) << games[i].seen << server.seen;
	}
	for (const char *name : names)
		EXPECT_NE(wait_for(server, std::string(name) + " updated every 144 ms with 3 players", 20000),
			  std::string::npos)
			<< name << "\n" << server.seen;
	for (Proc &g : games)
		end(g, SIGTERM);
	quit(server);
}

// Forty connection requests from forty ports of 127.0.0.1 that never go on
// hold the address's pending places; a real game from the same address then
// joins at its first try, well before those requests would time out. The
// server's info then tells the level.
TEST(MultiplayerPlay, AJoinerGetsInRightAfterAStormOfHalfOpenRequests)
{
	const uint16_t port = free_port(3100), ash_port = free_port(3200);
	ASSERT_TRUE(port && ash_port);
	TempDir server_folder, ash_folder;
	make_game_folder(ash_folder, "Ash");
	dedicated_settings::Block block;
	block.name = "halls";
	Proc server;
	const std::string address = host(server, port, server_folder, block, 0);
	ASSERT_FALSE(address.empty()) << server.seen;

	// A connection request: channel 1, kind, sequence, length 0, time.
	uint8_t request[1 + NW_HEADER] = {PSNET_CHANNEL_RELIABLE, NW_REQUEST};
	request[3] = (uint8_t)NW_REQUEST_SEQUENCE;
	request[4] = (uint8_t)(NW_REQUEST_SEQUENCE >> 8);
	std::vector<int> storm;
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = htonl(0x7F000001);
	to.sin_port = htons(port);
	for (int i = 0; i < 40; i++) {
		const int s = socket(AF_INET, SOCK_DGRAM, 0);
		ASSERT_GE(s, 0);
		storm.push_back(s);
		ASSERT_EQ(sendto(s, request, sizeof request, 0, (sockaddr *)&to, sizeof to), (ssize_t)sizeof request);
	}
	// The server has taken them once it has answered the four it keeps.
	int answered = 0;
	const uint32_t until = plat_time_ms() + 20000;
	while (answered < NW_MAX_PENDING_PER_ADDRESS && (int32_t)(until - plat_time_ms()) > 0) {
		for (int s : storm) {
			uint8_t buf[64];
			while (recv(s, buf, sizeof buf, MSG_DONTWAIT) > 0)
				answered++;
		}
		plat_sleep_ms(20);
	}
	ASSERT_GE(answered, NW_MAX_PENDING_PER_ADDRESS) << server.seen;
	for (int s : storm)
		close(s);

	const uint32_t start = plat_time_ms();
	Proc ash = start_game(ash_folder, address, ash_port, 0);
	ASSERT_GT(ash.pid, 0);
	// Well within the minute the silent requests would hold their places.
	EXPECT_NE(wait_for(ash, "state 11\n", 45000), std::string::npos) << ash.seen << server.seen;
	EXPECT_EQ(server.seen.find("reliable connection could not be formed"), std::string::npos) << server.seen;
	printf("joined %u ms after the storm\n", plat_time_ms() - start);
	// The server's console word info names the level under the demo's text.
	ASSERT_EQ(write(server.in, "info\n", 5), 5);
	EXPECT_NE(wait_for(server, "Level name:  dm_bramble.bcl", 10000), std::string::npos) << server.seen;
	end(ash, SIGTERM);
	quit(server);
}

// One "<what> <ms> <n>: x z, ..." line of tell_bots, read back.
struct BotsLine {
	uint32_t ms = 0;
	std::vector<std::pair<float, float>> at;
};
std::vector<BotsLine> bots_lines(const std::string &seen, const std::string &what)
{
	std::vector<BotsLine> out;
	for (size_t i = seen.find(what + " "); i != std::string::npos; i = seen.find(what + " ", i + 1)) {
		if (i > 0 && seen[i - 1] != '\n')
			continue;
		const size_t eol = seen.find('\n', i);
		if (eol == std::string::npos)
			break;
		BotsLine l;
		int n = 0;
		const char *c = seen.c_str() + i + what.size();
		if (sscanf(c, " %u %d:", &l.ms, &n) != 2)
			continue;
		c = strchr(c, ':') + 1;
		for (int k = 0; k < n; k++) {
			float x, z;
			int used = 0;
			if (sscanf(c, " %f %f%n", &x, &z, &used) != 2)
				break;
			l.at.push_back({x, z});
			c += used;
			if (*c == ',')
				c++;
		}
		out.push_back(l);
	}
	return out;
}

// On the level of four guards each guard is a bot on the server. The server
// keeps one (the bots fight each other too, and which lives would vary),
// puts it in the joining player's room and holds it there until the game has
// pictured it (a stalled game could miss a bot running by). The bot reaches
// the game with the world state and moves on its screen as the server's
// object updates move it (where the game has the bot, the server's bot stood
// shortly before); it fights: its shots show on the game; its figure is in
// the game's picture (multi_bot.png); and its death reaches the game.
TEST(MultiplayerPlay, TheLevelsGuardsPlayAsBotsThatAJoiningGameSeesMovingAndFighting)
{
	const uint16_t port = free_port(4500), ash_port = free_port(4600);
	ASSERT_TRUE(port && ash_port);
	TempDir server_folder, ash_folder;
	make_game_folder(ash_folder, "Ash");
	dedicated_settings::Block block;
	block.name = "bots4";
	block.maps = {"dm_bots4.bcl"};
	Proc server;
	const std::string address = host(server, port, server_folder, block, 5);
	ASSERT_FALSE(address.empty()) << server.seen;
	ASSERT_NE(wait_for(server, "server kept one bot of 4\n", 30000), std::string::npos) << server.seen;
	Proc ash = start_game(ash_folder, address, ash_port, 8);
	ASSERT_GT(ash.pid, 0);
	auto said = [&] {
		wait_for(server, "\x01", 200);
		return ash.seen + "server:\n" + server.seen;
	};
	ASSERT_NE(wait_for(ash, "state 11\n", 60000), std::string::npos) << said();
	ASSERT_NE(wait_for(server, "server placed the bot", 60000), std::string::npos) << said();
	ASSERT_NE(wait_for(ash, "bot pictures taken", 60000), std::string::npos) << said();
	server_folder.write("bot_seen", "");
	EXPECT_NE(wait_for(ash, "a bot fired", 60000), std::string::npos) << said();
	EXPECT_NE(wait_for(ash, "the bot walked 3 units", 60000), std::string::npos) << said();
	// Everywhere the game had the bot, the server's bot had been within the
	// last 15 s: within 2 units of its way between two of its places told a
	// quarter of a second apart. The game shows the server's past, and
	// beyond its newest place it carries the bot on at its speed for one
	// interval between updates; a loaded machine may stall either process
	// for seconds. (The game plays the bot's move into the player's room back
	// along the line between its two places, as every step of its history.)
	wait_for(server, "\x01", 500);
	const std::vector<BotsLine> seen = bots_lines(ash.seen, "bots"), truth = bots_lines(server.seen, "server bots");
	ASSERT_GE(seen.size(), 2u) << said();
	for (const BotsLine &l : seen) {
		EXPECT_EQ(l.at.size(), 1u) << "at " << l.ms << "\n" << said();
		for (const auto &[x, z] : l.at) {
			float best = 1e9f;
			for (size_t i = 1; i < truth.size(); i++) {
				const BotsLine &a = truth[i - 1], &b = truth[i];
				if ((int32_t)(l.ms - b.ms) > 15000 || (int32_t)(a.ms - l.ms) > 1000 ||
				    a.at.size() != 1 || b.at.size() != 1)
					continue;
				const Vector3 p = {x, 0, z}, from = {a.at[0].first, 0, a.at[0].second},
					      to = {b.at[0].first, 0, b.at[0].second};
				best = std::min(best, distance_to_segment(p, from, to));
			}
			EXPECT_LT(best, 2.0f) << "the bot at " << x << " " << z << " at " << l.ms << "\n" << said();
		}
	}
	// The bot's death leaves the game too.
	server_folder.write("kill_bot", "");
	ASSERT_NE(wait_for(server, "server killed the bot", 30000), std::string::npos) << said();
	const size_t killed = ash.seen.size();
	EXPECT_NE(wait_for(ash, " 0: \n", 30000, killed), std::string::npos) << said();
	end(ash, SIGTERM);
	quit(server);
	// The bot's figure is what its hiding takes out of the view. The
	// hand's weapon in the lower right corner sways from frame to frame, so
	// that corner is not counted.
	e2e::Shot with, without;
	ASSERT_TRUE(e2e::read_shot(ash_folder, "bot_with.tga", &with, "multi_bot.png"));
	ASSERT_TRUE(e2e::read_shot(ash_folder, "bot_without.tga", &without));
	const int figure =
		changed_pixels(with, without, [&](int x, int y) { return x < with.w * 0.55f || y < with.h / 2; });
	printf("the bot's figure: %d pixels\n", figure);
	EXPECT_GT(figure, 150);
}

// Twenty level loads in one client, the server switching between two
// capture-the-flag levels by its console word: what the client holds after the last is what it held after
// the second (the first two loads have filled what the game keeps for good).
TEST(MultiplayerPlay, AClientsMemoryAfterTwentyLevelLoadsIsWhatItWasAfterTheSecond)
{
	const uint16_t port = free_port(4700), ash_port = free_port(4800);
	ASSERT_TRUE(port && ash_port);
	TempDir server_folder, ash_folder;
	make_game_folder(ash_folder, "Ash", true);
	Proc server;
	// The level's end, ten seconds of the server's clock each time, is not
	// what is measured here: the server cuts it to one (its role 9), so
	// nineteen changes of level take minutes less.
	const std::string address = host(server, port, server_folder, duel_block("5"), 9);
	ASSERT_FALSE(address.empty()) << server.seen;
	Proc ash = start_game(ash_folder, address, ash_port, 9);
	ASSERT_GT(ash.pid, 0);
	auto said = [&] {
		wait_for(server, "\x01", 200);
		return ash.seen + "server:\n" + server.seen;
	};
	struct Load {
		size_t heap;
		int bitmaps, meshes, sounds;
		long rss;
	};
	std::vector<Load> loads;
	// The halls and the duel room: their own rooms, textures and items.
	const char *levels[] = {"ctf_bramble.bcl", demo_level::DUEL_LEVEL_FILE};
	size_t from = 0;
	for (int n = 1; n <= 20; n++) {
		const std::string line = "entered " + std::to_string(n) + " heap ";
		const size_t at = wait_for(ash, line, 90000, from);
		ASSERT_NE(at, std::string::npos) << said();
		ASSERT_NE(wait_for(ash, "\n", 10000, at), std::string::npos) << said();
		Load l{};
		ASSERT_EQ(sscanf(ash.seen.c_str() + at, "%zu bitmaps %d meshes %d sounds %d rss %ld", &l.heap, &l.bitmaps,
				 &l.meshes, &l.sounds, &l.rss),
			  5);
		loads.push_back(l);
		printf("load %d: heap %.1f MB, %d bitmaps, %d meshes, %d sounds, resident %.1f MB\n", n,
		       l.heap / 1048576.0, l.bitmaps, l.meshes, l.sounds, l.rss / 1024.0);
		from = at;
		if (n < 20) {
			const std::string cmd = std::string("level ") + levels[(n - 1) % 2] + "\n";
			ASSERT_EQ(write(server.in, cmd.c_str(), cmd.size()), (ssize_t)cmd.size());
		}
	}
	end(ash, SIGTERM);
	quit(server);
	// Load 20 is the same level as load 2.
	EXPECT_EQ(loads[19].bitmaps, loads[1].bitmaps);
	EXPECT_EQ(loads[19].meshes, loads[1].meshes);
	EXPECT_EQ(loads[19].sounds, loads[1].sounds);
	EXPECT_LT((double)loads[19].heap - (double)loads[1].heap, 4.0 * 1048576) << said();
}

} // namespace
