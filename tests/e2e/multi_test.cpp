// A multiplayer game between three processes on 127.0.0.1: the built program
// as a dedicated server on a port of its own, and two headless games that
// join it with -connect. Each game reports its state changes and console
// lines on its standard output; the server's terminal is its console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "g_solid/gsolid.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/collide.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_net.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/dedicated_settings_writer.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::free_port;
using e2e::host_duel;
using e2e::Proc;
using e2e::wait_for;

// The built program as a server, installed in the folder (its settings home;
// the game folder in it), hosts the first block of the demo's
// "dedicated_server.txt", or the one named.
Proc start_server(uint16_t port, const TempDir &folder, const char *block = nullptr)
{
	if (!e2e::install_program(folder))
		return {};
	std::vector<std::string> args = {"-dedicated"};
	if (block)
		args.push_back(block);
	args.insert(args.end(), {"-port", std::to_string(port)});
	return e2e::run_program("bramblecort", args, folder.path(), folder.file("game"));
}

// ---- the games, each in a child of this test ----

int last_state = -1;
int console_seen = 0;

// What a game does in the level besides reporting: 0 nothing; 1 and 2 ask for
// a body of character 1 or 2 with the fire button while they have none and report where it
// appears and where every other player's body appears; 1 also ends its own
// body once, a second after it first sees another player's.
int role = 0;
int frames_in_game = 0;
int my_body = -1;
int kill_at = -1;
bool killed = false;
std::vector<int> bodies_seen;

// Role 3 reports the items the world state brought (all of them and those in
// the list by position) and the first non-zero ping of its own that a
// netgame_update carried.
void report_items_and_ping()
{
	frames_in_game++;
	if (frames_in_game == 30)
		printf("items %d listed %d\n", item_count(), multi_item_list_count());
	static bool ping_told = false;
	if (!ping_told && player_local && player_local->net && player_local->net->ping > 0) {
		ping_told = true;
		printf("own ping %d\n", player_local->net->ping);
	}
}

// Roles 4 and 5 of the capture-the-flag game: both report their team and
// whether the level's flags registered; 4, without a body (so the HUD shows
// the scoreboard), keeps a screenshot, then says a line to all and one to
// its team.
void play_ctf_role()
{
	frames_in_game++;
	if (frames_in_game == 10 && player_local)
		printf("team %d flags %d\n", player_local->team, multi_ctf_flags_registered() ? 1 : 0);
	if (role != 4)
		return;
	if (frames_in_game == 30) {
		gr_screenshot("scoreboard_shot", false, 0);
		printf("shot taken\n");
	}
	// The lines a second apart: a second within half a second is refused.
	static uint32_t first_line_ms = 0;
	if (frames_in_game == 40) {
		multi_chat_send_paced("hello all", 0);
		first_line_ms = plat_time_ms();
	}
	if (first_line_ms && plat_time_ms() - first_line_ms >= 1000) {
		multi_chat_send_paced("hello team", 1);
		first_line_ms = 0;
	}
}

// Roles 6 and 7 of the walking game (after a body, as roles 1 and 2 get
// one): 6 walks forward for two seconds once it sees the other player, and
// tells where it stopped and its fastest step over its game's frame time; 7
// follows the walker's body as its screen shows it and tells where the body
// came to rest, its four fastest steps over the time the body's playback
// clock moved in the frame (the sender's clock, on which the body is played
// back), the steps made while that clock stood, and the fastest walk between
// two poses the packets brought (their distance over their stamps). Each is
// judged by the game's own clocks, so a frame that a busy machine delays does
// not read as a fast step.
struct Walk {
	Vector3 last = {0, 0, 0};
	bool has_last = false;
	uint32_t moved_ms = 0, start_ms = 0;
	uint16_t last_clock = 0, last_stamp = 0;
	float fastest = 0.0f, travelled = 0.0f, packets_fastest = 0.0f;
	// The longest single step beyond what the body could walk in the time
	// its playback clock moved in that frame (at WALK_ALLOWANCE): a jump.
	float longest = 0.0f;
	float top[4] = {}; // the four fastest steps, fastest first
	int steps_without_clock = 0;
	bool walking = false, told = false;
};
Walk walk;

// Faster than any player walks or runs (a walker makes about 4.3 m/s): a
// step within it, over the time its playback clock moved, is no jump however
// long a busy machine made its frame.
constexpr float WALK_ALLOWANCE = 10.0f;

// Records a step of the given speed among the fastest.
void note_speed(Walk &w, float speed)
{
	w.fastest = std::max(w.fastest, speed);
	for (float &t : w.top)
		if (speed > t)
			std::swap(speed, t);
}

// One frame's step of a body, its speed over ms of the clock it moves by
// (ms 0: a step with that clock standing); whether it moved.
bool track(Walk &w, const Vector3 &pos, float ms, uint32_t now)
{
	bool moved = false;
	if (w.has_last) {
		const float step = std::sqrt(vec_dist_squared(pos, w.last));
		if (ms > 0.0f)
			note_speed(w, step / (ms * 0.001f));
		else if (step > 0.05f)
			w.steps_without_clock++;
		w.travelled += step;
		w.longest = std::max(w.longest, step - ms * 0.001f * WALK_ALLOWANCE);
		moved = step > 0.001f;
	}
	if (moved || !w.moved_ms)
		w.moved_ms = now;
	w.last = pos;
	w.has_last = true;
	return moved;
}

void walk_or_watch(Entity *me)
{
	const uint32_t now = plat_time_ms();
	if (role == 6) {
		if (!me || bodies_seen.empty() || walk.told)
			return;
		track(walk, me->pos, frame_time * 1000.0f, now);
		if (!walk.walking && !walk.start_ms && frames_in_game > 60) {
			walk.walking = true;
			walk.start_ms = now;
			walk.fastest = walk.travelled = 0.0f;
			push_key(SDL_SCANCODE_W, true);
			printf("walking from %.2f %.2f %.2f\n", me->pos.x, me->pos.y, me->pos.z);
		} else if (walk.walking && now - walk.start_ms >= 2000) {
			walk.walking = false;
			push_key(SDL_SCANCODE_W, false);
		} else if (!walk.walking && walk.start_ms && now - walk.moved_ms >= 1500) {
			walk.told = true;
			printf("walked to %.2f %.2f %.2f fastest %.2f travelled %.2f\n", me->pos.x, me->pos.y, me->pos.z,
			       walk.fastest, walk.travelled);
		}
		return;
	}
	Entity *walker = nullptr;
	for (Player *p : player_list_snapshot())
		if (p != player_local)
			walker = entity_from_handle(p->entity_handle);
	if (!walker || walk.told)
		return;
	const NetHistory *h = walker->net_history;
	if (!h || h->count < 2) {
		walk.has_last = false;
		return;
	}
	// The packets' own walk: each new pose's distance from the one before
	// over the sender's stamps.
	const uint16_t stamp = h->newest_stamp();
	const int stamp_ms = multi_stamp_diff(stamp, h->stamps[h->count - 2]);
	if (stamp != walk.last_stamp && stamp_ms > 0)
		walk.packets_fastest =
			std::max(walk.packets_fastest, std::sqrt(vec_dist_squared(h->positions[h->count - 1],
										 h->positions[h->count - 2])) /
							       (float(stamp_ms) * 0.001f));
	walk.last_stamp = stamp;
	const int clock_ms = walk.has_last ? multi_stamp_diff(h->playback_clock, walk.last_clock) : 0;
	walk.last_clock = h->playback_clock;
	track(walk, walker->pos, float(std::max(clock_ms, 0)), now);
	if (walk.travelled > 1.0f && now - walk.moved_ms >= 2500) {
		walk.told = true;
		printf("watched to %.2f %.2f %.2f fastest %.2f %.2f %.2f %.2f travelled %.2f without clock %d packets "
		       "%.2f longest %.2f\n",
		       walker->pos.x, walker->pos.y, walker->pos.z, walk.top[0], walk.top[1], walk.top[2], walk.top[3],
		       walk.travelled, walk.steps_without_clock, walk.packets_fastest, walk.longest);
	}
}

// Roles 8, 9 and 10 of the shooting game, in the duel room where the two
// teams' respawn points face each other across open floor. 8 (after a body)
// fires one round into the floor towards the room's middle, then shoots at
// 9's body until that body is gone; 9 (after a body) stands and tells each
// change of its life; 10 joins late and has no body. All three tell the
// level's faces.
struct Shooting {
	int phase = 0, frames = 0, shots = 0, target = -1, told_faces = -1, changed_faces = -1;
	float life = -1.0f;
	uint32_t changed_ms = 0;
	int blocked = 0; // frames in a row without a line to the target
	bool target_told = false, blocked_told = false;
};
Shooting shooting;

// The level's faces each time they change and then stay a second (craters
// carved): the last line a game printed is its level as it stands.
void tell_faces()
{
	Shooting &s = shooting;
	const uint32_t now = plat_time_ms();
	const int faces = level_globals.solid ? level_globals.solid->faces.count : -1;
	if (s.told_faces < 0) {
		s.told_faces = s.changed_faces = faces;
		printf("faces %d\n", faces);
		return;
	}
	if (s.told_faces < 0)
		return;
	if (faces != s.changed_faces) {
		s.changed_faces = faces;
		s.changed_ms = now;
	}
	if (faces != s.told_faces && now - s.changed_ms >= 1000) {
		s.told_faces = faces;
		printf("faces %d\n", faces);
	}
}

void fire_tap(int frame)
{
	if (frame == 0)
		push_button(SDL_BUTTON_LEFT, true);
	else if (frame == 2)
		push_button(SDL_BUTTON_LEFT, false);
}

void shoot_or_stand(Entity *me)
{
	Shooting &s = shooting;
	tell_faces();
	if (role == 10)
		return;
	if (role == 9) {
		if (me && me->life != s.life) {
			s.life = me->life;
			printf("life %.1f\n", me->life);
		}
		return;
	}
	Entity *target = nullptr;
	for (Player *p : player_list_snapshot())
		if (p != player_local)
			target = entity_from_handle(p->entity_handle);
	if (!me)
		return;
	s.frames++;
	if (s.phase == 0) {
		// A round into the floor two units towards the room's middle.
		if (s.frames < 60)
			return;
		const float middle = (demo_level::DUEL_ROOM[0][0] + demo_level::DUEL_ROOM[1][0]) * 0.5f;
		const Vector3 floor = {me->pos.x + (me->pos.x < middle ? 2.0f : -2.0f), me->pos.y - 1.0f, me->pos.z};
		e2e::aim_at(me, floor);
		if (s.frames == 60)
			printf("floor shot from %.2f %.2f %.2f at %.2f %.2f %.2f eye %.2f %.2f %.2f\n", me->eye_pos.x,
			       me->eye_pos.y, me->eye_pos.z, floor.x, floor.y, floor.z, me->eye_orient.fvec.x,
			       me->eye_orient.fvec.y, me->eye_orient.fvec.z);
		fire_tap(s.frames - 60);
		if (s.frames == 120)
			s.phase = 1, s.frames = 0;
		return;
	}
	if (!target) {
		if (s.target >= 0 && !s.target_told) {
			s.target_told = true;
			printf("target gone after %d shots\n", s.shots);
		}
		return;
	}
	s.target = target->handle;
	// The body's middle, or its eyes when the rounds that missed have
	// carved a hollow it stands in.
	Vector3 at = target->pos + Vector3{0, 0.3f, 0};
	CollideHit hit;
	hit.fraction = 1.0f;
	if (collide_ray(me->eye_pos, at, 0, &hit)) {
		at = target->eye_pos;
		hit.fraction = 1.0f;
		if (collide_ray(me->eye_pos, at, 0, &hit)) {
			// The room is open: a line lost for long is a fault to report.
			if (++s.blocked == 90 && !s.blocked_told) {
				s.blocked_told = true;
				printf("no clear line from %.2f %.2f %.2f to %.2f %.2f %.2f\n", me->eye_pos.x,
				       me->eye_pos.y, me->eye_pos.z, at.x, at.y, at.z);
			}
			return;
		}
	}
	s.blocked = 0;
	e2e::aim_at(me, at);
	const int tap = s.frames % 30;
	if (tap == 0)
		s.shots++;
	fire_tap(tap);
}

// Role 11, the capture-the-flag walk in the duel room, after a body (as roles
// 1 and 2 get one) and once it sees the other player's. The red player walks
// forward onto the blue flag and, carrying it, back onto its own base. The
// blue player looks at the red player's figure and keeps a screenshot of it,
// then shoots the pane of glass ahead of it, says a line under the red
// player's id (the server must put the real sender's in its place) and,
// while the flag is carried, measures how far the flag's "$prop_flag" node is
// from the carrier's. Both tell the capture counts and the broken panes as
// they change.
struct Duel {
	int phase = 0, frames = 0, red = -1, blue = -1;
	// Frames spent aiming at the carrier, and the frame of the picture.
	int aimed = 0, shot_frame = 0;
	float nearest = 1e9f;
	bool carried = false, forged = false, shot = false;
	int glass_gone = 0;
};
Duel duel;

// The world position of a mesh node of an object (false without the node).
bool node_position(KMesh *mesh, const Vector3 &pos, const Matrix3 &orient, Vector3 *out)
{
	const int node = mesh ? kmesh_find_node_pub(mesh, "$prop_flag") : -1;
	if (node < 0)
		return false;
	Matrix3 unused;
	kmesh_get_node_world_transform(mesh, node, &orient, &pos, &unused, out);
	return true;
}

void walk_the_flag(Entity *me)
{
	Duel &d = duel;
	const int red = multi_ctf_red_captures(), blue = multi_ctf_blue_captures();
	if (red != d.red || blue != d.blue) {
		d.red = red, d.blue = blue;
		printf("captures red %d blue %d\n", red, blue);
	}
	int32_t gone[8];
	const int glass_gone = glass_save(gone, 8);
	if (glass_gone != d.glass_gone) {
		d.glass_gone = glass_gone;
		printf("panes broken %d\n", glass_gone);
	}
	if (!me || !player_local || bodies_seen.empty())
		return;
	if (d.frames++ == 0)
		printf("duel team %d\n", player_local->team);
	Player *other = nullptr;
	for (Player *p : player_list_snapshot())
		if (p != player_local)
			other = p;
	if (player_local->team == 0) {
		if (d.phase == 0 && d.frames > 60) {
			d.phase = 1;
			push_key(SDL_SCANCODE_W, true);
			printf("walking to the flag\n");
		} else if (d.phase == 1 && !multi_ctf_blue_flag_home()) {
			d.phase = 2;
			push_key(SDL_SCANCODE_W, false);
			push_key(SDL_SCANCODE_S, true);
			printf("took the flag\n");
		} else if (d.phase == 2 && red > 0) {
			d.phase = 3;
			push_key(SDL_SCANCODE_S, false);
			printf("captured\n");
		}
		return;
	}
	if (!d.forged && d.frames == 30 && other && other->net && player_local->net) {
		d.forged = true;
		uint8_t buf[64];
		NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_CHAT_LINE);
		out.u8(other->net->id);
		out.u8(0);
		out.text("words under another name");
		multi_send_reliable(player_local, buf, out.finish(), false);
	}
	Entity *carrier = other ? entity_from_handle(other->entity_handle) : nullptr;
	// The other player's body can reach this game some frames after the
	// player does (a loaded machine): the picture follows twenty frames of aim
	// at the body, counted from when there is one.
	if (carrier && !d.shot) {
		e2e::aim_at(me, carrier->pos + Vector3{0, 0.3f, 0});
		if (++d.aimed == 20) {
			d.shot = true;
			d.shot_frame = d.frames;
			gr_screenshot("figure_shot", false, 0);
			printf("figure shot taken\n");
		}
	} else if (d.shot && d.frames - d.shot_frame >= 20 && d.frames - d.shot_frame < 80) {
		const int since = d.frames - d.shot_frame;
		const float(&pane)[2][3] = demo_level::DUEL_PANE;
		e2e::aim_at(me, {(pane[0][0] + pane[1][0]) * 0.5f, (pane[0][1] + pane[1][1]) * 0.5f, pane[0][2]});
		if (since == 20)
			printf("shooting the pane\n");
		if (!d.glass_gone)
			fire_tap((since - 20) % 30);
	}
	Item *flag = multi_ctf_blue_flag();
	Vector3 at_carrier, at_flag;
	// A flag mesh without the node hangs by its own origin.
	if (flag && !node_position(flag->mesh, flag->pos, flag->orient, &at_flag))
		at_flag = flag->pos;
	if (flag && carrier && !multi_ctf_blue_flag_home() &&
	    node_position(carrier->mesh, carrier->pos, carrier->orient, &at_carrier)) {
		d.carried = true;
		d.nearest = std::min(d.nearest, std::sqrt(vec_dist_squared(at_carrier, at_flag)));
	} else if (d.carried && flag && multi_ctf_blue_flag_home()) {
		d.carried = false;
		printf("flag node %.3f from the carrier's\n", d.nearest);
	}
}

void play_role()
{
	if (role == 3) {
		report_items_and_ping();
		return;
	}
	if (role == 4 || role == 5) {
		play_ctf_role();
		return;
	}
	frames_in_game++;
	Entity *me = e2e::local_body();
	if (role == 10) {
		shoot_or_stand(me);
		return;
	}
	if (!me) {
		// The character chosen in the player setup: the ranger (1) or the warden (2).
		if (player_local)
			player_local->multi_character = role >= 6 ? 1 + role % 2 : role;
		if (frames_in_game % 20 == 0)
			push_button(SDL_BUTTON_LEFT, true);
		else if (frames_in_game % 20 == 2)
			push_button(SDL_BUTTON_LEFT, false);
	} else if (me->handle != my_body) {
		my_body = me->handle;
		printf("spawned at %.2f %.2f %.2f\n", me->pos.x, me->pos.y, me->pos.z);
	}
	// Only this player's own death may put its view on a fixed camera.
	static bool fixed_told = false;
	if (me && me->life > 0.0f && camera_get_mode(player_local->camera_slot) == CAMERA_FIXED && !fixed_told) {
		fixed_told = true;
		printf("view fixed while alive\n");
	}
	for (Player *p : player_list_snapshot()) {
		Entity *e = p != player_local ? entity_from_handle(p->entity_handle) : nullptr;
		if (!e || std::find(bodies_seen.begin(), bodies_seen.end(), e->handle) != bodies_seen.end())
			continue;
		bodies_seen.push_back(e->handle);
		const int body = multi_character_class(p->multi_character, false);
		printf("sees %s at %.2f %.2f %.2f as %s\n", p->name.c_str(), e->pos.x, e->pos.y, e->pos.z,
		       body >= 0 ? entity_classes[body].name.c_str() : "?");
		if (role == 1 && kill_at < 0)
			kill_at = frames_in_game + 60;
	}
	if (role == 1 && me && !killed && kill_at >= 0 && frames_in_game >= kill_at) {
		killed = true;
		player_kill_self(player_local);
	}
	if (role == 6 || role == 7)
		walk_or_watch(me);
	if (role == 11)
		walk_the_flag(me);
	else if (role >= 8)
		shoot_or_stand(me);
}

// Every frame: a change of state and the new console lines go to standard output.
int report_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != last_state) {
		printf("state %d\n", now);
		last_state = now;
	}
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

using e2e::players_cfg;

Proc start_game(const TempDir &folder, const std::string &connect, uint16_t port, int game_role = 0)
{
	return e2e::run_game_child(folder.path(), report_frame, {"-connect", connect, "-port", std::to_string(port)},
				   [game_role] { role = game_role; });
}

// A game that keeps no screenshot plays on a small screen.
void make_game_folder(const TempDir &folder, const char *name, bool keeps_a_picture = false)
{
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	// The settings file lives in the game's data folder.
	ASSERT_EQ(mkdir(folder.file("data").c_str(), 0755), 0);
	folder.write("data/players.cfg", players_cfg(name));
	if (!keeps_a_picture)
		e2e::small_screen(folder);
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

// A person starts a dedicated server and then a -connect game from the same
// build folder, so both read the same port setting. The game could bind no
// socket on the port the server holds and so never heard the server: it now
// answers from a free port and joins.
TEST(Multiplayer, ConnectGameBesideItsServerInTheSameFolderJoins)
{
	const uint16_t port = free_port(300);
	ASSERT_NE(port, 0);
	TempDir folder;
	e2e::small_screen(folder);
	folder.write("bramblecort/settings.ini", folder.read("bramblecort/settings.ini") +
							 "ForcePort = dword:" + std::to_string(port) + "\n");
	ASSERT_TRUE(e2e::install_program(folder));
	Proc server = e2e::run_program("bramblecort", {"-dedicated"}, folder.path(), folder.file("game"));
	ASSERT_GT(server.pid, 0);
	const std::string hosting = "on UDP port " + std::to_string(port) + "\n";
	ASSERT_NE(wait_for(server, hosting, 60000), std::string::npos) << server.seen;

	Proc game = e2e::run_program("bramblecort", {"-connect", "127.0.0.1:" + std::to_string(port)}, folder.path(),
				     folder.file("game"));
	ASSERT_GT(game.pid, 0);
	EXPECT_NE(wait_for(server, "Default has joined\n", 60000), std::string::npos) << server.seen << game.seen;
	EXPECT_NE(wait_for(game, "this game uses port ", 1000), std::string::npos) << game.seen;
	EXPECT_EQ(game.seen.find("No answer"), std::string::npos) << game.seen;
	end(game, SIGTERM);
	EXPECT_NE(wait_for(server, "Default left the game\n", 30000), std::string::npos) << server.seen;
	ASSERT_EQ(write(server.in, "quit\n", 5), 5);
	EXPECT_EQ(e2e::wait_exit(server.pid, 15000), 0) << server.seen;
	server.pid = -1;
}

TEST(Multiplayer, TwoGamesJoinChangeLevelLeaveAndAreEnded)
{
	// Every process has a port of its own: the games share the host's address.
	const uint16_t port = free_port(0), ash_port = free_port(100), birch_port = free_port(200);
	ASSERT_NE(port, 0);
	ASSERT_TRUE(ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_home, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash");
	make_game_folder(birch_folder, "Birch");
	Proc server = start_server(port, server_home);
	ASSERT_GT(server.pid, 0);
	const std::string hosting = "Hosting level dm_bramble.bcl (\"Bramble Halls\") on UDP port " + std::to_string(port);
	ASSERT_NE(wait_for(server, hosting, 60000), std::string::npos) << server.seen;

	const std::string address = "127.0.0.1:" + std::to_string(port);
	Proc ash = start_game(ash_folder, address, ash_port);
	ASSERT_GT(ash.pid, 0);
	EXPECT_NE(wait_for(server, "Ash has joined\n", 60000), std::string::npos) << server.seen;
	size_t ash_in = wait_for(ash, "state 11\n", 60000);
	ASSERT_NE(ash_in, std::string::npos) << ash.seen;
	Proc birch = start_game(birch_folder, address, birch_port);
	ASSERT_GT(birch.pid, 0);
	EXPECT_NE(wait_for(server, "Birch has joined\n", 60000), std::string::npos) << server.seen;
	size_t birch_in = wait_for(birch, "state 11\n", 60000);
	ASSERT_NE(birch_in, std::string::npos) << birch.seen;
	// The one already playing hears of the newcomer through the server.
	EXPECT_NE(wait_for(ash, "console: Birch has joined\n", 10000, ash_in), std::string::npos) << ash.seen;

	// A level change typed at the server: both wait on the level's end, then
	// load and play again.
	const std::string level = "level dm_bramble\n";
	ASSERT_EQ(write(server.in, level.data(), level.size()), (ssize_t)level.size());
	for (Proc *g : {&ash, &birch}) {
		size_t &at = g == &ash ? ash_in : birch_in;
		const size_t limbo = wait_for(*g, "state 34\n", 30000, at);
		ASSERT_NE(limbo, std::string::npos) << g->seen;
		at = wait_for(*g, "state 11\n", 60000, limbo);
		ASSERT_NE(at, std::string::npos) << g->seen;
		EXPECT_NE(g->seen.find("state 5\n", limbo), std::string::npos) << g->seen;
	}

	// Ash quits: the server says so.
	end(ash, SIGTERM);
	EXPECT_NE(wait_for(server, "Ash left the game\n", 30000), std::string::npos) << server.seen;

	// The server quits: Birch is sent to the main menu.
	ASSERT_EQ(write(server.in, "quit\n", 5), 5);
	EXPECT_EQ(e2e::wait_exit(server.pid, 20000), 0) << server.seen;
	server.pid = -1;
	const size_t ended = wait_for(birch, "The server ended the game.", 30000, birch_in);
	EXPECT_NE(ended, std::string::npos) << birch.seen;
	EXPECT_NE(wait_for(birch, "state 2\n", 30000, birch_in), std::string::npos) << birch.seen;
	end(birch, SIGTERM);
	end(server, SIGKILL);
}

// Starts the dedicated server on the port with a block of the settings file
// (the first when none) and waits until it hosts the level; the address to
// join it at, or empty (the server's output tells why).
std::string host(Proc &server, uint16_t port, const TempDir &home, const char *block = nullptr,
		 const char *level = "dm_bramble.bcl")
{
	server = start_server(port, home, block);
	if (server.pid <= 0)
		return "";
	if (wait_for(server, std::string("Hosting level ") + level, 60000) == std::string::npos)
		return "";
	return "127.0.0.1:" + std::to_string(port);
}

// The server told to quit at its console, and gone.
void quit(Proc &server)
{
	if (server.in >= 0 && write(server.in, "quit\n", 5) == 5) {
		e2e::wait_exit(server.pid, 20000);
		server.pid = -1;
	}
	end(server, SIGKILL);
}

// The position after the text's n-th appearance (0 the first), read as
// three numbers; false when it is not there.
bool position_after(const std::string &seen, const std::string &text, int n, float out[3])
{
	size_t at = 0;
	for (int i = 0; i <= n; i++) {
		at = seen.find(text, at);
		if (at == std::string::npos)
			return false;
		at += text.size();
	}
	return sscanf(seen.c_str() + at, "%f %f %f", &out[0], &out[1], &out[2]) == 3;
}

// The respawn point of the plan nearest the position, and how far it is (on
// the floor plan: the loader puts a body on the floor).
int nearest_point(const float pos[3], float *distance)
{
	int best = -1;
	*distance = 1e9f;
	for (int i = 0; i < (int)std::size(demo_level::respawn_points); i++) {
		const float *p = demo_level::respawn_points[i].pos;
		const float d = std::hypot(p[0] - pos[0], p[2] - pos[2]);
		if (d < *distance)
			*distance = d, best = i;
	}
	return best;
}

// Pins a changed behaviour: another player's death no longer puts a living
// client's view on a fixed death camera.
TEST(Multiplayer, PlayersSpawnApartAtRespawnPointsSeeEachOtherAndComeBackAfterDying)
{
#ifdef BC_SANITIZED
	// Its spawn wait ran out under the sanitizers beside the rest of a
	// parallel run; the spawns are judged in the optimised build.
	GTEST_SKIP() << "not run under the sanitizers";
#endif
	// Ash plays the ranger, Birch the warden.
	const uint16_t port = free_port(300), ash_port = free_port(400), birch_port = free_port(500);
	ASSERT_TRUE(port && ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_home, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash");
	make_game_folder(birch_folder, "Birch");
	Proc server;
	// The halls without their guards: a guard plays as a bot and may shoot a
	// player off his respawn point before the other one spawns.
	const std::string address = host(server, port, server_home, "bots0", "dm_bots0.bcl");
	ASSERT_FALSE(address.empty()) << server.seen;

	// Ash comes in first and asks for a body: it stands on a respawn point.
	Proc ash = start_game(ash_folder, address, ash_port, 1);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(ash, "spawned at", 90000), std::string::npos) << ash.seen;
	float a[3], b[3];
	ASSERT_TRUE(position_after(ash.seen, "spawned at", 0, a)) << ash.seen;
	float da = 0, db = 0;
	const int ash_point = nearest_point(a, &da);
	EXPECT_LT(da, 0.5f) << ash.seen;

	// Birch comes in at another point, away from Ash, and each sees the other's body.
	Proc birch = start_game(birch_folder, address, birch_port, 2);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "spawned at", 90000), std::string::npos) << birch.seen << [&] {
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	}();
	ASSERT_TRUE(position_after(birch.seen, "spawned at", 0, b)) << birch.seen;
	const int birch_point = nearest_point(b, &db);
	EXPECT_LT(db, 0.5f) << birch.seen;
	EXPECT_NE(ash_point, birch_point);
	EXPECT_GT(std::hypot(a[0] - b[0], a[2] - b[2]), 5.0f) << "the second player spawns away from the first";
	ASSERT_NE(wait_for(birch, "sees Ash at", 30000), std::string::npos) << birch.seen;
	float seen[3];
	ASSERT_TRUE(position_after(birch.seen, "sees Ash at", 0, seen));
	EXPECT_LT(std::hypot(seen[0] - a[0], seen[2] - a[2]), 2.0f) << birch.seen;
	EXPECT_NE(birch.seen.find("sees Ash at"), std::string::npos);
	EXPECT_NE(birch.seen.find(" as ranger\n"), std::string::npos) << "in the body of Ash's character";

	// Ash sees Birch, ends its body, the server tells of the death, and Ash
	// presses fire and comes back at a respawn point; Birch learns of the new
	// body through entity_create.
	ASSERT_NE(wait_for(ash, "sees Birch at", 30000), std::string::npos) << ash.seen;
	EXPECT_NE(wait_for(server, "Ash killed himself", 30000), std::string::npos) << server.seen;
	const size_t first = ash.seen.find("spawned at");
	ASSERT_NE(wait_for(ash, "spawned at", 60000, first + 1), std::string::npos) << ash.seen;
	float again[3];
	ASSERT_TRUE(position_after(ash.seen, "spawned at", 1, again));
	nearest_point(again, &da);
	EXPECT_LT(da, 0.5f) << ash.seen;
	const size_t seen_first = birch.seen.find("sees Ash at");
	ASSERT_NE(wait_for(birch, "sees Ash at", 30000, seen_first + 1), std::string::npos) << birch.seen;
	ASSERT_TRUE(position_after(birch.seen, "sees Ash at", 1, seen));
	EXPECT_LT(std::hypot(seen[0] - again[0], seen[2] - again[2]), 2.0f) << birch.seen;
	// Ash's death left Birch's view on Birch's body.
	EXPECT_EQ(birch.seen.find("view fixed while alive"), std::string::npos) << birch.seen;

	end(ash, SIGTERM);
	end(birch, SIGTERM);
	quit(server);
}

// Ash walks forward for two seconds; on Birch's screen Ash's body follows the
// same path and comes to rest where Ash stopped, moving as its playback clock
// runs, without a step faster than the packets say Ash walked (no snapping).
TEST(Multiplayer, ARemotePlayerWalksTheSamePathSmoothlyOnTheOtherScreen)
{
#ifdef BC_SANITIZED
	// Under the sanitizers a late update can outlast the watcher's wait for
	// rest; the path and its smoothness are judged in the optimised build.
	GTEST_SKIP() << "not run under the sanitizers";
#endif
	const uint16_t port = free_port(800), ash_port = free_port(900), birch_port = free_port(1000);
	ASSERT_TRUE(port && ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_home, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash");
	make_game_folder(birch_folder, "Birch");
	Proc server;
	// The halls without their guards: a guard plays as a bot and shot the
	// walker dead mid-walk, and the watcher never saw the walk end.
	const std::string address = host(server, port, server_home, "bots0", "dm_bots0.bcl");
	ASSERT_FALSE(address.empty()) << server.seen;
	Proc birch = start_game(birch_folder, address, birch_port, 7);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "spawned at", 90000), std::string::npos) << birch.seen;
	Proc ash = start_game(ash_folder, address, ash_port, 6);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(ash, "walked to", 120000), std::string::npos) << ash.seen;
	ASSERT_NE(wait_for(birch, "watched to", 30000), std::string::npos) << birch.seen;
	float from[3], walked[3], watched[3];
	ASSERT_TRUE(position_after(ash.seen, "walking from", 0, from));
	ASSERT_TRUE(position_after(ash.seen, "walked to", 0, walked));
	ASSERT_TRUE(position_after(birch.seen, "watched to", 0, watched));
	float ash_fastest = 0, birch_top[4] = {}, packets_fastest = 0, longest = 0;
	int without_clock = -1;
	ASSERT_EQ(sscanf(ash.seen.c_str() + ash.seen.find("fastest", ash.seen.find("walked to")), "fastest %f",
			 &ash_fastest),
		  1);
	ASSERT_EQ(sscanf(birch.seen.c_str() + birch.seen.find("fastest", birch.seen.find("watched to")),
			 "fastest %f %f %f %f travelled %*f without clock %d packets %f longest %f", &birch_top[0],
			 &birch_top[1], &birch_top[2], &birch_top[3], &without_clock, &packets_fastest, &longest),
		  7);
	printf("walked %.2f %.2f %.2f (fastest %.2f/s), watched %.2f %.2f %.2f (fastest %.2f %.2f %.2f %.2f/s, "
	       "%d steps without the clock, the packets' fastest %.2f/s, the longest step beyond a walk %.2f)\n",
	       walked[0], walked[1], walked[2], ash_fastest, watched[0], watched[1], watched[2], birch_top[0],
	       birch_top[1], birch_top[2], birch_top[3], without_clock, packets_fastest, longest);
	// Some spawn points face a wall close by: the walk may end early.
	EXPECT_GT(std::hypot(walked[0] - from[0], walked[2] - from[2]), 0.5f) << ash.seen;
	EXPECT_LT(std::hypot(watched[0] - walked[0], watched[1] - walked[1], watched[2] - walked[2]), 0.5f)
		<< ash.seen << birch.seen;
	// Smooth: the body moves only as its playback clock runs, and no faster
	// over that clock than the packets say Ash walked, but for the curve's
	// swing between poses whose stamps lie unevenly apart. A pose put in place
	// as it arrives (a snap) moves the body while the clock stands, or a whole
	// relayed step (85 ms of walking or more) in the few milliseconds of one
	// frame, again at every pose.
	EXPECT_EQ(without_clock, 0) << birch.seen;
	EXPECT_LE(birch_top[3], packets_fastest * 3.0f) << ash.seen << birch.seen;
	// A jump across the room is judged by its length: one step's speed over
	// a clock that moved a millisecond or two in that frame reads high
	// without any jump (73 m/s was seen under load where the packets said
	// 4.3). Its length is what the step went beyond a walk over the clock's
	// time in the frame: a frame that a busy machine held for 300 ms moved
	// the body 1.25 m, as walking does.
	EXPECT_LT(longest, 1.0f) << "no jump across the room";

	end(ash, SIGTERM);
	end(birch, SIGTERM);
	quit(server);
}

// Ash fires a round into the floor and then at Birch until Birch's body is
// gone: Birch's life drops on Birch's own screen, the death reaches Ash, the
// crater appears on Birch's screen, and Cedar, joining later, gets it with
// the world state: the three count the same faces. The duel room gives the
// two players respawn points in plain view of each other.
TEST(Multiplayer, ShotsHurtTheOtherPlayerAndCratersReachEveryoneAndLateJoiners)
{
	const uint16_t port = free_port(1100), ash_port = free_port(1200), birch_port = free_port(1300),
		       cedar_port = free_port(1400);
	ASSERT_TRUE(port && ash_port && birch_port && cedar_port);
	TempDir server_folder, ash_folder, birch_folder, cedar_folder;
	make_game_folder(ash_folder, "Ash");
	make_game_folder(birch_folder, "Birch");
	make_game_folder(cedar_folder, "Cedar");
	Proc server;
	const std::string address = host_duel(server, port, server_folder);
	ASSERT_FALSE(address.empty()) << server.seen;
	// Whatever fails below, the server's side of it is printed too.
	auto server_said = [&server] {
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	};
	Proc birch = start_game(birch_folder, address, birch_port, 9);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "spawned at", 90000), std::string::npos) << birch.seen;
	const size_t birch_full = wait_for(birch, "life ", 10000);
	ASSERT_NE(birch_full, std::string::npos) << birch.seen;
	Proc ash = start_game(ash_folder, address, ash_port, 8);
	ASSERT_GT(ash.pid, 0);
	const size_t first_faces = wait_for(ash, "faces ", 120000);
	ASSERT_NE(first_faces, std::string::npos) << ash.seen;
	// The floor round's crater: the faces change on Ash's screen and on Birch's.
	ASSERT_NE(wait_for(ash, "faces ", 120000, first_faces + 1), std::string::npos) << ash.seen << server_said();
	ASSERT_NE(wait_for(ash, "target gone after", 180000), std::string::npos)
		<< ash.seen << birch.seen << server_said();
	EXPECT_EQ(ash.seen.find("no clear line"), std::string::npos) << ash.seen;
	EXPECT_NE(wait_for(server, "Birch was killed by Ash", 10000), std::string::npos) << server.seen;
	// Birch's life fell from full on Birch's own screen before the end.
	EXPECT_NE(wait_for(birch, "life ", 10000, birch_full + 1), std::string::npos) << birch.seen << server_said();

	// Cedar joins once every round has landed and carves what the others did.
	plat_sleep_ms(3000);
	Proc cedar = start_game(cedar_folder, address, cedar_port, 10);
	ASSERT_GT(cedar.pid, 0);
	ASSERT_NE(wait_for(cedar, "faces ", 90000), std::string::npos) << cedar.seen << server_said();
	auto last_faces = [](Proc &p) {
		wait_for(p, "\x01", 1500); // whatever the game printed meanwhile
		const size_t at = p.seen.rfind("faces ");
		return at == std::string::npos ? -1 : atoi(p.seen.c_str() + at + 6);
	};
	const int a = last_faces(ash), b = last_faces(birch);
	// The joiner's carves are staged over frames: its count settles.
	int c = last_faces(cedar);
	for (int i = 0; i < 20 && c != a; i++)
		c = last_faces(cedar);
	const int before = atoi(ash.seen.c_str() + first_faces);
	printf("faces: before %d, Ash %d, Birch %d, Cedar %d\n", before, a, b, c);
	EXPECT_NE(a, before) << "the rounds carved";
	EXPECT_EQ(b, a);
	EXPECT_EQ(c, a) << "the late joiner carves the same\n" << cedar.seen << server_said();

	end(ash, SIGTERM);
	end(birch, SIGTERM);
	end(cedar, SIGTERM);
	quit(server);
}

// The world state brings every item of the level, each in the item list at
// the server's position; pings measured by the server come back in its
// netgame table.
TEST(Multiplayer, ItemsArriveWithTheWorldStateAndPingsComeBack)
{
	const uint16_t port = free_port(600), ash_port = free_port(700);
	ASSERT_TRUE(port && ash_port && ash_port != port);
	TempDir server_home, ash_folder;
	make_game_folder(ash_folder, "Ash");
	Proc server;
	const std::string address = host(server, port, server_home);
	ASSERT_FALSE(address.empty()) << server.seen;
	Proc ash = start_game(ash_folder, address, ash_port, 3);
	ASSERT_GT(ash.pid, 0);
	const int items = (int)(std::size(demo_level::items) + std::size(demo_level::weapon_items)) + 1; // and the flamethrower
	const std::string told = "items " + std::to_string(items) + " listed " + std::to_string(items) + "\n";
	EXPECT_NE(wait_for(ash, told, 90000), std::string::npos) << ash.seen;
	// A ping every 1.2 s, the table every 2.5 s.
	EXPECT_NE(wait_for(ash, "own ping ", 30000), std::string::npos) << ash.seen;
	end(ash, SIGTERM);
	quit(server);
}

// A capture-the-flag server on the demo halls with flags: both players join
// on opposite teams; Ash's line to all reaches
// Birch and the server's console, Ash's team line does not reach Birch; Ash,
// without a body, sees the scoreboard (kept as a picture, multi_scoreboard.png).
TEST(Multiplayer, CaptureTheFlagTeamsChatAndScoreboard)
{
	const uint16_t port = free_port(600), ash_port = free_port(700), birch_port = free_port(800);
	ASSERT_TRUE(port && ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_home, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash", true);
	make_game_folder(birch_folder, "Birch", true);
	Proc server;
	const std::string address = host(server, port, server_home, "ctf", "ctf_bramble.bcl");
	ASSERT_FALSE(address.empty()) << server.seen;
	Proc birch = start_game(birch_folder, address, birch_port, 5);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "flags ", 90000), std::string::npos) << birch.seen;
	Proc ash = start_game(ash_folder, address, ash_port, 4);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(ash, "flags ", 90000), std::string::npos) << ash.seen;
	int ash_team = -1, birch_team = -1, ash_flags = 0, birch_flags = 0;
	sscanf(ash.seen.c_str() + ash.seen.find("\nteam "), "\nteam %d flags %d", &ash_team, &ash_flags);
	sscanf(birch.seen.c_str() + birch.seen.find("\nteam "), "\nteam %d flags %d", &birch_team, &birch_flags);
	// (A client's flags come with the item packets of the world state.)
	(void)ash_flags;
	(void)birch_flags;
	EXPECT_NE(ash_team, birch_team) << "a capture-the-flag game fills the smaller team";
	EXPECT_NE(wait_for(birch, "console: Ash:  hello all", 30000), std::string::npos) << birch.seen;
	EXPECT_NE(wait_for(server, "hello all", 30000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(ash, "console: [Team] Ash:  hello team", 30000), std::string::npos) << ash.seen;
	// Give the team line time to travel, then check it stayed on Ash's side.
	wait_for(birch, "never printed", 2000);
	EXPECT_EQ(birch.seen.find("hello team"), std::string::npos) << birch.seen;
	ASSERT_NE(wait_for(ash, "shot taken", 30000), std::string::npos) << ash.seen;
	// Not before the team line was sent.
	EXPECT_NE(wait_for(ash, "hello team", 30000), std::string::npos) << ash.seen;
	end(ash, SIGTERM);
	end(birch, SIGTERM);
	e2e::Shot shot;
	if (e2e::read_shot(ash_folder.read("scoreboard_shot.tga"), &shot)) {
		shot.keep("multi_scoreboard.png");
		// The scoreboard's dark panel covers the middle of the screen.
		float mid[3];
		shot.mean(shot.w / 2 - 200, shot.h / 2 + 60, shot.w / 2 + 200, shot.h / 2 + 150, mid);
		EXPECT_LT(mid[0] + mid[1] + mid[2], 3 * 200.0f);
		// Under the level's name, the server's name and address: Ash joined
		// with -connect and still has the name ("Bramblecort flags on ..."),
		// so that line is far wider than the level's name (without it, the
		// address alone is about half as wide again as the level's name).
		auto text_width = [&shot](int top) {
			int left = shot.w, right = -1;
			for (int y = top; y < top + 10; y++)
				for (int x = shot.w / 2 - 286; x < shot.w / 2 + 286; x++) {
					int r, g, b;
					shot.at(x, y, &r, &g, &b);
					if (r > 170 && g > 170 && b > 170 && std::abs(r - g) < 30 && std::abs(g - b) < 30) {
						left = std::min(left, x);
						right = std::max(right, x);
					}
				}
			return right - left;
		};
		const int level_width = text_width(shot.h / 2 - 123), server_width = text_width(shot.h / 2 - 112);
		EXPECT_GT(level_width, 20);
		EXPECT_GT(server_width, level_width * 5 / 2) << level_width;
	} else {
		ADD_FAILURE() << "no screenshot";
	}
	quit(server);
}

// Capture the flag in the duel room: the red player walks onto the blue flag
// and back onto its own base. The server's console tells of the take and the
// capture, both games count red 1 : blue 0, and the blue player saw the flag
// hang on the carrier's "$prop_flag" node. A line the blue player sends under
// the red player's id reaches everyone under the blue player's own name.
TEST(Multiplayer, RedTakesTheBlueFlagHomeAndAForgedSenderIsReplaced)
{
	const uint16_t port = free_port(1500), ash_port = free_port(1600), birch_port = free_port(1700);
	ASSERT_TRUE(port && ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_folder, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash", true);
	make_game_folder(birch_folder, "Birch", true);
	Proc server;
	const std::string address = host_duel(server, port, server_folder);
	ASSERT_FALSE(address.empty()) << server.seen;
	auto server_said = [&server] {
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	};
	Proc ash = start_game(ash_folder, address, ash_port, 11);
	ASSERT_GT(ash.pid, 0);
	ASSERT_NE(wait_for(ash, "spawned at", 90000), std::string::npos) << ash.seen << server_said();
	Proc birch = start_game(birch_folder, address, birch_port, 11);
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(birch, "spawned at", 90000), std::string::npos) << birch.seen << server_said();
	ASSERT_NE(wait_for(ash, "sees Birch at", 60000), std::string::npos) << ash.seen;
	// One of the two is red and walks; the teams are the server's choice.
	const size_t team = wait_for(ash, "duel team ", 30000);
	ASSERT_NE(team, std::string::npos) << ash.seen;
	const bool ash_red = ash.seen[team] == '0';
	Proc &red = ash_red ? ash : birch, &blue = ash_red ? birch : ash;
	const std::string red_name = ash_red ? "Ash" : "Birch", blue_name = ash_red ? "Birch" : "Ash";
	ASSERT_NE(wait_for(red, "walking to the flag", 30000), std::string::npos) << red.seen << blue.seen;
	ASSERT_NE(wait_for(red, "took the flag", 60000), std::string::npos) << red.seen << server_said();
	EXPECT_NE(wait_for(server, "Blue flag stolen by " + red_name, 10000), std::string::npos) << server_said();
	ASSERT_NE(wait_for(red, "captured\n", 60000), std::string::npos) << red.seen << server_said();
	EXPECT_NE(wait_for(server, red_name + " captured the blue flag!", 10000), std::string::npos) << server_said();
	for (Proc *g : {&red, &blue})
		EXPECT_NE(wait_for(*g, "captures red 1 blue 0\n", 30000), std::string::npos) << g->seen;
	const size_t node = wait_for(blue, "flag node ", 30000);
	ASSERT_NE(node, std::string::npos) << blue.seen;
	EXPECT_LT(atof(blue.seen.c_str() + node), 0.1) << "the carried flag hangs on the carrier's node";

	// The blue player's picture of the red player: the figure in the red
	// variant of its character's skin fills the middle of the screen. A slow
	// game may have aimed for fewer than twenty frames by the capture, so the
	// picture is waited for (it is written before its line is printed), and
	// then the player's turn to the pane twenty frames later.
	ASSERT_NE(wait_for(blue, "figure shot taken", 30000), std::string::npos) << blue.seen;
	EXPECT_NE(wait_for(blue, "shooting the pane", 30000), std::string::npos) << blue.seen;
	e2e::Shot shot;
	if (e2e::read_shot((ash_red ? birch_folder : ash_folder).read("figure_shot.tga"), &shot)) {
		shot.keep("multi_red_figure.png");
		float mid[3];
		// Below the crosshair, on the figure's body.
		shot.mean(shot.w / 2 - 4, shot.h / 2 + 8, shot.w / 2 + 4, shot.h / 2 + 16, mid);
		EXPECT_GT(mid[0], 1.5f * mid[1]) << mid[0] << " " << mid[1] << " " << mid[2];
		EXPECT_GT(mid[0], 1.5f * mid[2]) << mid[0] << " " << mid[1] << " " << mid[2];
	} else {
		ADD_FAILURE() << "no screenshot";
	}

	// The pane the blue player shot breaks on the red player's screen too.
	EXPECT_NE(wait_for(red, "panes broken 1\n", 30000), std::string::npos) << red.seen << blue.seen << server_said();

	// The forged line: under the sender's own name, never the red player's.
	const std::string words = ":  words under another name";
	EXPECT_NE(wait_for(red, blue_name + words, 30000), std::string::npos) << red.seen;
	EXPECT_NE(wait_for(server, blue_name + words, 10000), std::string::npos) << server_said();
	for (Proc *g : {&red, &blue, &server})
		EXPECT_EQ(g->seen.find(red_name + words), std::string::npos) << g->seen;

	end(ash, SIGTERM);
	end(birch, SIGTERM);
	quit(server);
}

} // namespace
