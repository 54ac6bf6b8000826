// The demo's weapons in the running program on the demo level, as a person
// meets them: every weapon he carries comes to hand by its category key and
// by the mouse wheel, a click a second after the key taking the weapon the
// display shows, and the weapon in hand chosen again is named on the HUD;
// each weapon sounds its own shot, its empty click and, under water, its
// failure, by the sound files the game starts (the sound front end's trace of
// each sound that starts playing); one run hears the pistol's shot on OpenAL
// Soft's loopback device, the mix rising with it; and the rifle's scope held
// shows the hall guard far larger wherever the mouse aims it on him
// (demo_scope_wide.png, demo_scope_held.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "platform/plat_sound.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/mouse_aim.h"
#include "tests/e2e/weapon_keys.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

int wk_frame = 0;
FILE *wk_trace = nullptr;

std::map<std::string, std::string> read_lines(const std::string &text)
{
	std::map<std::string, std::string> v;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		const size_t space = line.rfind(' ');
		if (space != std::string::npos)
			v[line.substr(0, space)] = line.substr(space + 1);
	}
	return v;
}

// One frame of a run in which the body carries every weapon: start at the
// second frame, then the step each frame from the eleventh until it says it
// is done (or the run gives up), when the game quits.
int with_every_weapon(void (*start)(), bool (*step)(Player *, Entity *))
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int f = e2e::count_frame(&wk_frame);
	Entity *me = e2e::local_body();
	if (!me)
		return ran;
	if (f == 2) {
		start();
		weapon_give_all(nullptr);
	}
	if ((f > 10 && step(player_local, me)) || f > 30000)
		e2e::close_trace_and_quit(&wk_trace);
	return ran;
}

// ---- every weapon by key and by wheel ----

weapon_keys::Walk walk;
int after_walk = 0;

int walk_the_weapons()
{
	return with_every_weapon([] {}, [](Player *p, Entity *me) {
		weapon_keys::step(walk, p, me, wk_trace);
		// Then the weapon in hand (the last, the riot stick) chosen again on
		// the display: the HUD says it is in hand already.
		if (walk.done) {
			after_walk++;
			if (after_walk == 30)
				push_key(SDL_SCANCODE_1, true);
			else if (after_walk == 31)
				push_key(SDL_SCANCODE_1, false);
			else if (after_walk == 90)
				push_button(SDL_BUTTON_LEFT, true);
			else if (after_walk == 92)
				push_button(SDL_BUTTON_LEFT, false);
			else if (after_walk == 96) {
				const HudMessage *m = hud_msg_shown();
				fprintf(wk_trace, "message %s\n", m ? m->text : "-");
				// The player's controls, which Options -> Controls lists:
				// one per weapon of the cycle after the built-in ones.
				const ControlBindings &b = p->controls;
				for (int i = CONTROL_FIRST_WEAPON; i < b.count; i++)
					fprintf(wk_trace, "control %s\n", b.controls[i].name.c_str());
			}
		}
		return after_walk > 96;
	});
}

// The weapons of the demo's cycle, each of which a player can carry.
const std::vector<std::string> DEMO_WEAPONS = {"Pistol",	"grenade",    "Rocket Launcher", "flamethrower",
					       "Sniper Rifle", "rail_gun",   "12mm handgun",	 "shoulder_cannon",
					       "remote charge", "Riot Stick"};

// (Pins a changed behaviour: the charges and the riot stick had cycle places
// past empty ones, and the stick no category, so no key nor the wheel
// reached them; and a click a second after a key fired the gun in hand.)
TEST(DemoWeaponKeys, EveryWeaponComesToHandByItsKeyAndByTheWheelAndALateClickTakesIt)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, walk_the_weapons, {"-level", "demo01"}, 240000,
				     [] { wk_trace = e2e::open_trace("keys.txt"); }));
	const std::string text = folder.read("keys.txt");
	const std::map<std::string, std::string> v = read_lines(text);
	for (const char *how : {"key", "wheel"})
		for (const std::string &w : DEMO_WEAPONS) {
			const auto it = v.find(std::string(how) + " " + w);
			ASSERT_NE(it, v.end()) << how << " " << w << " was not tried:\n" << text;
			EXPECT_EQ(it->second, "1") << "the " << how << " did not bring " << w << " to hand";
		}
	// (Changed: the text after the name was missing from the demo's strings
	// and showed as "(null)".)
	EXPECT_NE(text.find("message Riot Stick is already in hand\n"), std::string::npos) << text;
	// A control of its own for each weapon, the charges and the stick too.
	for (const std::string &w : DEMO_WEAPONS)
		EXPECT_NE(text.find("control " + w + "\n"), std::string::npos) << w << " has no control:\n" << text;
}

// ---- the panel's late click ----

// Number keys pressed and released, then a click a while later: what the
// panel shows when the click comes, what is in hand after it, and whether a
// round left any gun.
struct PanelCase {
	const char *keys;  // the number keys, in order
	int gap;	   // frames from one key to the next
	int click_after;   // frames from the last key to the click
	const char *taken; // the weapon the click must bring to hand
};

const std::vector<PanelCase> PANEL_CASES = {
	{"3", 10, 9, "Rocket Launcher"},	    // at once
	{"443", 10, 60, "Rocket Launcher"},	    // a second later, after another category
	{"443", 4, 150, "Rocket Launcher"},	    // quicker keys, a later click
	{"22", 10, 60, "Sniper Rifle"},		    // the highlight moved within a category
	{"4", 10, 200, "grenade"},		    // well within the panel's four seconds
	{"3333", 8, 60, "shoulder_cannon"},	    // three steps on within the category
};

struct Panel {
	size_t next = 0;
	int phase = 0, since = 0;
	int pistol = -1, shown = -1;
	std::vector<int> rounds; // every weapon's rounds before the click
	bool done = false;
};
Panel panel;

std::vector<int> rounds_of(Entity *me)
{
	std::vector<int> out;
	for (int w = 0; w < num_weapon_types && w < AI_WEAPON_SLOTS; w++)
		out.push_back(entity_weapon_ammo(me, w) + me->ai.clip[w]);
	return out;
}

void panel_step(Player *p, Entity *me)
{
	Panel &s = panel;
	const PanelCase &c = PANEL_CASES[s.next];
	const int keys = (int)strlen(c.keys);
	s.since++;
	switch (s.phase) {
	case 0: // The pistol in hand, settled, before every case.
		if (s.since < 10 || fpgun_weapon_changing(p) || entity_is_reloading(me))
			return;
		if (me->current_weapon != s.pistol) {
			player_select_weapon(p, s.pistol, 0, 0);
			s.since = 0;
			return;
		}
		if (player_weapon_select_active)
			return;
		s.rounds = rounds_of(me);
		s.phase = 1, s.since = 0;
		return;
	case 1: { // The keys, each down a frame.
		const int k = (s.since - 1) / c.gap, at = (s.since - 1) % c.gap;
		if (k < keys) {
			const SDL_Scancode sc = SDL_Scancode(SDL_SCANCODE_1 + (c.keys[k] - '1'));
			if (at == 0)
				push_key(sc, true);
			else if (at == 1)
				push_key(sc, false);
			return;
		}
		const int after = s.since - 1 - (keys - 1) * c.gap - 1;
		if (after == c.click_after) {
			s.shown = player_weapon_select_highlighted(p);
			push_button(SDL_BUTTON_LEFT, true);
		} else if (after == c.click_after + 2) {
			push_button(SDL_BUTTON_LEFT, false);
			s.phase = 2, s.since = 0;
		}
		return;
	}
	case 2: // The change done (or never begun): what is in hand.
		if (s.since < 20 || (fpgun_weapon_changing(p) && s.since < 600))
			return;
		fprintf(wk_trace, "case %zu shown %s hand %s fired %d\n", s.next,
			s.shown >= 0 ? weapon_info[s.shown].name.c_str() : "-",
			me->current_weapon >= 0 ? weapon_info[me->current_weapon].name.c_str() : "-",
			rounds_of(me) != s.rounds ? 1 : 0);
		fflush(wk_trace);
		s.phase = 0, s.since = 0;
		if (++s.next == PANEL_CASES.size())
			s.done = true;
		return;
	}
}

int click_the_panel()
{
	return with_every_weapon([] { panel.pistol = weapon_type_by_name("Pistol"); },
				 [](Player *p, Entity *me) {
					 if (!panel.done)
						 panel_step(p, me);
					 return panel.done;
				 });
}

// Keys 4, 4, 3 with a click a second later among the cases.
TEST(DemoWeaponPanel, AClickWhileThePanelShowsAWeaponTakesItAndFiresNothing)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, click_the_panel, {"-level", "demo01"}, 240000,
				     [] { wk_trace = e2e::open_trace("panel.txt"); }));
	const std::string text = folder.read("panel.txt");
	for (size_t i = 0; i < PANEL_CASES.size(); i++) {
		const PanelCase &c = PANEL_CASES[i];
		const std::string want = "case " + std::to_string(i) + " shown " + c.taken + " hand " + c.taken +
					 " fired 0\n";
		EXPECT_NE(text.find(want), std::string::npos)
			<< "keys " << c.keys << ", the click " << c.click_after << " frames later:\n" << text;
	}
}

// ---- the sounds ----

// Every sound file that started since the last report, comma-separated.
std::string heard;
void listen(const char *step, const char *detail)
{
	e2e::legal_screen_seen(step, detail);
	if (detail && !strcmp(step, "sound started"))
		heard += (heard.empty() ? "" : ",") + std::string(detail);
}

struct Sounds {
	std::vector<int> weapons;
	size_t next = 0;
	int pass = 0; // 0 in the air, 1 under water
	int phase = 0, since = 0;
	weapon_keys::Walk take;
	bool done = false;
};
Sounds sounds;

// The weapon, taken by its key, fired; then emptied and fired again. Under
// water, only fired. Each report "<fire|empty|under> <weapon> <files>".
void sound_step(Player *p, Entity *me)
{
	Sounds &s = sounds;
	if (s.weapons.empty())
		s.weapons = weapon_keys::carried(me);
	const int w = s.weapons[s.next];
	const std::string name = weapon_info[w].name.c_str();
	s.since++;
	auto press = [&](int at, int hold) {
		if (s.since == at) {
			heard.clear();
			push_button(SDL_BUTTON_LEFT, true);
		} else if (s.since == at + hold) {
			push_button(SDL_BUTTON_LEFT, false);
		}
	};
	auto report = [&](const char *what) {
		fprintf(wk_trace, "%s %s %s\n", what, name.c_str(), heard.empty() ? "-" : heard.c_str());
		fflush(wk_trace);
	};
	switch (s.phase) {
	case 0: // Bring it to hand.
		if (s.since == 1)
			s.take = weapon_keys::Walk{{w}, 0, false, true};
		weapon_keys::step(s.take, p, me, wk_trace);
		if (s.take.done)
			s.phase = s.pass == 0 ? 1 : 3, s.since = 0;
		break;
	case 1: // Its shot (the flamethrower's held a moment).
		press(30, weapon_is_continuous(w, false) ? 12 : 3);
		if (s.since == 70) {
			report("fire");
			// Nothing left in the clip or the pool.
			if (w < AI_WEAPON_SLOTS)
				me->ai.clip[w] = 0;
			entity_give_ammo(me, w, -entity_weapon_ammo(me, w));
			s.phase = 2, s.since = 0;
		}
		break;
	case 2: // Its empty click, once the gun would fire again.
		press(110, 3);
		if (s.since == 140) {
			report("empty");
			weapon_give_all(nullptr);
			s.phase = 4, s.since = 0;
		}
		break;
	case 3: // Under water.
		press(40, 3);
		if (s.since == 70) {
			report("under");
			s.phase = 4, s.since = 0;
		}
		break;
	case 4: // The next weapon; after the last, into the pool.
		s.phase = 0, s.since = 0;
		if (++s.next < s.weapons.size())
			break;
		s.next = 0;
		if (++s.pass == 2) {
			s.done = true;
			break;
		}
		// Into the pool. Its water is filled to 4 m for the test (the level's
		// is shallower than a person stands), so the eye is under.
		{
			const Vector3 at = {23.0f, 0.8f, 32.0f};
			me->physics.vel = {0, 0, 0};
			me->physics.pos = me->physics.next_pos = at;
			obj_set_position(me, &at);
		}
		s.phase = 5;
		break;
	case 5: // Wait till the eye is under the surface.
		if (me->room && me->room->has_liquid)
			me->room->liquid_depth = 4.0f;
		if (entity_is_underwater(me))
			s.phase = 0, s.since = 0;
		else if (s.since > 600) {
			fprintf(wk_trace, "never under water\n");
			s.done = true;
		}
		break;
	}
}

int hear_the_weapons()
{
	return with_every_weapon([] { gameplay_set_trace(listen); },
				 [](Player *p, Entity *me) {
					 if (!sounds.done)
						 sound_step(p, me);
					 return sounds.done;
				 });
}

// Whether the comma-separated list holds the file.
bool holds(const std::string &list, const std::string &file)
{
	return ("," + list + ",").find("," + file + ",") != std::string::npos;
}

// (Pins a changed behaviour: the launch and fail sounds are foley groups,
// and their group numbers were played as sounds of the table: the pistol's
// shot was "pickup.wav", its empty click "door_close.wav".)
TEST(DemoWeaponSounds, EachWeaponSoundsItsShotItsEmptyClickAndItsFailureUnderWater)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, hear_the_weapons, {"-level", "demo01"}, 300000,
				     [] { wk_trace = e2e::open_trace("sounds.txt"); }));
	const std::string text = folder.read("sounds.txt");
	printf("%s", text.c_str());
	std::map<std::string, std::string> v = read_lines(text);
	ASSERT_EQ(text.find("never under water"), std::string::npos) << text;
	// The weapon's shot, its empty click and its failure under water (no demo
	// weapon fires there). The failure click of a weapon without an empty
	// sound is the game's sound 2.
	struct Want {
		const char *weapon, *shot, *empty, *under;
	} wants[] = {
		{"Pistol", "pistol_fire.wav", "pistol_empty.wav", "pistol_empty.wav"},
		{"grenade", "grenade_throw.wav", "fail_click.wav", "-"},
		{"Rocket Launcher", "rocket_launch.wav", "pistol_empty.wav", "pistol_empty.wav"},
		{"flamethrower", "flame_burst.wav", "pistol_empty.wav", "pistol_empty.wav"},
		{"Sniper Rifle", "rifle_fire.wav", "pistol_empty.wav", "pistol_empty.wav"},
		{"rail_gun", "rail_fire.wav", "pistol_empty.wav", "pistol_empty.wav"},
		{"12mm handgun", "pistol_fire.wav", "pistol_empty.wav", "pistol_empty.wav"},
		{"shoulder_cannon", "cannon_fire.wav", "pistol_empty.wav", "pistol_empty.wav"},
		// (Emptied with a charge out, the detonator comes to hand.)
		{"remote charge", "charge_throw.wav", "-", "-"},
		{"Riot Stick", "riot_buzz.wav", "-", "-"},
	};
	for (const Want &want : wants) {
		SCOPED_TRACE(want.weapon);
		for (const auto &[what, file] : {std::pair<const char *, const char *>{"fire", want.shot},
						 {"empty", want.empty},
						 {"under", want.under}}) {
			const auto it = v.find(std::string(what) + " " + want.weapon);
			ASSERT_NE(it, v.end()) << what << " not reported:\n" << text;
			if (std::string(file) == "-")
				continue;
			EXPECT_TRUE(holds(it->second, file)) << what << " heard " << it->second << ", not " << file;
		}
	}
	// The pistol's empty click and its failure under water are no shot.
	EXPECT_FALSE(holds(v["empty Pistol"], "pistol_fire.wav")) << v["empty Pistol"];
	EXPECT_FALSE(holds(v["under Pistol"], "pistol_fire.wav")) << v["under Pistol"];
}

// ---- the pistol on the loopback device ----

// The mix is drawn a frame's worth at a time (44100 / 60 sample frames);
// each frame's loudness is kept.
constexpr int MIX_RATE = 44100, MIX_FRAME = MIX_RATE / 60;
std::vector<double> loudness;
int fired_at = -1;

double frame_rms()
{
	std::vector<float> lr(size_t(MIX_FRAME) * 2);
	if (!plat_snd_render(lr.data(), MIX_FRAME))
		return -1.0;
	double sum = 0;
	for (float x : lr)
		sum += double(x) * x;
	return std::sqrt(sum / double(lr.size()));
}

int hear_the_pistol()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int f = e2e::count_frame(&wk_frame);
	loudness.push_back(frame_rms());
	if (f == 2)
		gameplay_set_trace(listen);
	if (f == 90) {
		heard.clear();
		fired_at = int(loudness.size());
		push_button(SDL_BUTTON_LEFT, true);
	} else if (f == 93) {
		push_button(SDL_BUTTON_LEFT, false);
	} else if (f == 130) {
		fprintf(wk_trace, "heard %s\nrms", heard.empty() ? "-" : heard.c_str());
		for (size_t i = size_t(fired_at) - 20; i < loudness.size(); i++)
			fprintf(wk_trace, " %.5f", loudness[i]);
		fprintf(wk_trace, "\n");
		e2e::close_trace_and_quit(&wk_trace);
	}
	return ran;
}

TEST(DemoWeaponSounds, ThePistolShotIsHeardInTheMix)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, hear_the_pistol, {"-level", "demo01"}, 120000, [] {
		wk_trace = e2e::open_trace("mix.txt");
		plat_snd_use_loopback(true, MIX_RATE);
	}));
	const std::string text = folder.read("mix.txt");
	std::istringstream in(text);
	std::string line, word;
	ASSERT_TRUE(std::getline(in, line)) << text;
	EXPECT_TRUE(holds(line.substr(6), "pistol_fire.wav")) << line;
	ASSERT_TRUE(std::getline(in, line)) << text;
	std::istringstream rms(line);
	rms >> word;
	std::vector<double> r;
	for (double x; rms >> x;)
		r.push_back(x);
	ASSERT_GE(r.size(), 40u) << text;
	// Twenty frames before the click, then the click's.
	double before = 0, after = 0;
	for (size_t i = 0; i < 20; i++)
		before = std::max(before, r[i]);
	for (size_t i = 20; i < 40; i++)
		after = std::max(after, r[i]);
	printf("loudest frame before the shot %.5f, after %.5f\n", before, after);
	EXPECT_GT(after, before * 3 + 0.005) << "the shot rises out of the mix";
}

// ---- the rifle's scope ----

// The hall guard seen with the rifle in hand, then through the scope held by
// alternate fire (the zoom grows while it is held, to its most in 0.73 s),
// aimed by the mouse at several heights of his body: each aim is held till
// the crosshair rests there. Each look is a pair of pictures, the guard shown
// and hidden, whose difference is the guard.
const std::vector<float> SCOPE_AIMS = {-0.2f, 0.0f, 0.3f, 0.6f}; // above his place (his drawn hips)
// The crosshair rests within this angle (radians) for this many frames:
// about two centimetres at his distance through the scope; without it only
// near him.
constexpr float SCOPE_RESTS = 0.002f, WIDE_RESTS = 0.02f;
constexpr int SCOPE_STILL = 10;

struct Scope {
	int guard = -1, phase = 0, since = 0, still = 0, calm = 0;
	bool let_go = false; // the hand off the mouse till the view stops
	Vector3 last_view = {0, 0, 0}, last_eye = {0, 0, 0};
	size_t aim = 0;
	mouse_aim::Hand hand;
	weapon_keys::Walk take;
};
Scope scope;

int look_through_the_scope()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int f = e2e::count_frame(&wk_frame);
	Entity *me = e2e::local_body();
	Player *p = player_local;
	if (!me)
		return ran;
	Scope &s = scope;
	if (f == 2) {
		s.guard = entity_handle_by_name("hall guard");
		weapon_give_all(nullptr);
	}
	Entity *g = entity_from_handle(s.guard);
	if (!g || f < 10)
		return ran;
	if (f > 3000) {
		fprintf(wk_trace, "gave up in phase %d at aim %zu\n", s.phase, s.aim);
		e2e::close_trace_and_quit(&wk_trace);
		return ran;
	}
	s.since++;
	// The hand on the mouse while it aims; once the crosshair rests on the
	// spot it lets go, and the pictures wait till the view has stopped
	// turning. (The demo's person turns by the mouse's rate, not by mouse
	// look, so the zoom does not slow the mouse's turn.)
	const bool aiming = s.phase == 1 || s.phase == 3;
	if (aiming && !s.let_go) {
		float yaw, pitch;
		mouse_aim::turn_toward(s.hand, me, g->pos + Vector3{0, SCOPE_AIMS[s.aim], 0}, &yaw, &pitch);
		const bool rests = std::max(std::fabs(yaw), std::fabs(pitch)) < (s.phase == 3 ? SCOPE_RESTS : WIDE_RESTS);
		s.still = rests ? s.still + 1 : 0;
		s.let_go = s.still >= SCOPE_STILL && (s.phase == 1 || s.since >= 50);
		s.calm = 0;
	} else if (aiming) {
		const bool still = (me->eye_orient.fvec - s.last_view).length() < 1e-6f &&
				   (me->eye_pos - s.last_eye).length() < 1e-5f;
		s.calm = still ? s.calm + 1 : 0;
	}
	s.last_view = me->eye_orient.fvec;
	s.last_eye = me->eye_pos;
	const bool ready = s.let_go && s.calm >= 3;
	if (ready)
		s.let_go = false, s.still = 0;
	const std::string n = std::to_string(s.aim);
	p->fpgun_shown = s.phase >= 3 ? 1 : 0;
	switch (s.phase) {
	case 0: // The rifle to hand by its key.
		if (s.take.weapons.empty())
			s.take = weapon_keys::Walk{{sniper_rifle_weapon_type}, 0, false, true};
		weapon_keys::step(s.take, p, me, wk_trace);
		if (s.take.done)
			s.phase = 1, s.since = 0, s.hand.start(me);
		break;
	case 1: // Turned onto him; the first time, the unscoped pair without the
		// gun in hand (the option that hides it), whose sway from one
		// picture to the next is no part of the guard.
		if (!ready)
			break;
		if (s.aim > 0) {
			s.phase = 3, s.since = 0;
			push_button(SDL_BUTTON_RIGHT, true);
			break;
		}
		fprintf(wk_trace, "zoom wide %.2f\n", player_get_zoom(p));
		gr_screenshot("guard_wide", false, 0);
		obj_hide(g);
		s.phase = 2, s.since = 0;
		break;
	case 2:
		if (s.since == 3) {
			gr_screenshot("guard_wide_gone", false, 0);
			obj_unhide(g);
		} else if (s.since == 5) {
			push_button(SDL_BUTTON_RIGHT, true);
			s.phase = 3, s.since = 0, s.hand.start(me);
		}
		break;
	case 3: // Held, at the most zoom, the crosshair at rest.
		if (!ready)
			break;
		fprintf(wk_trace, "zoom %s %.2f\n", n.c_str(), player_get_zoom(p));
		gr_screenshot(("guard_scoped_" + n).c_str(), false, 0);
		obj_hide(g);
		s.phase = 4, s.since = 0;
		break;
	case 4: // Released; pressed again, the view zooms back out.
		if (s.since == 3) {
			gr_screenshot(("guard_scoped_gone_" + n).c_str(), false, 0);
			obj_unhide(g);
			push_button(SDL_BUTTON_RIGHT, false);
		} else if (s.since == 6) {
			push_button(SDL_BUTTON_RIGHT, true);
		} else if (s.since == 8) {
			push_button(SDL_BUTTON_RIGHT, false);
		} else if (s.since > 8 && player_get_zoom(p) <= 1.0f) {
			if (++s.aim == SCOPE_AIMS.size())
				e2e::close_trace_and_quit(&wk_trace);
			s.phase = 1, s.since = 0, s.hand.start(me);
		}
		break;
	}
	return ran;
}

// The guard as the difference of two pictures, shown and hidden, in a band
// down the middle of the view: the pixels that differ by more than a little,
// and the rows from the first such to the last.
void guard_pixels(const e2e::Shot &a, const e2e::Shot &b, int *count, int *rows)
{
	*count = 0;
	int top = -1, bottom = -1;
	for (int y = 0; y < a.h && y < b.h; y++)
		for (int x = a.w / 2 - 120; x < a.w / 2 + 40 && x < b.w; x++) {
			int r1, g1, b1, r2, g2, b2;
			a.at(x, y, &r1, &g1, &b1);
			b.at(x, y, &r2, &g2, &b2);
			if (std::abs(r1 - r2) + std::abs(g1 - g2) + std::abs(b1 - b2) > 30) {
				++*count;
				top = top < 0 ? y : top;
				bottom = y;
			}
		}
	*rows = top < 0 ? 0 : bottom - top + 1;
}

// (The scope's picture showed a fixed "12X" whatever the zoom. Changed: aimed
// at his drawn hips, the zoomed view showed no guard: every triangle of the
// body reached past the screen's edges there and none was drawn.)
TEST(DemoScope, AlternateFireHeldBringsTheGuardCloserWhereverItIsAimedOnHim)
{
	TempDir folder;
	// In the hall, east of the guard's corner, looking toward it, the sparks that rise
	// in the hall's middle behind.
	ASSERT_TRUE(e2e::play_to_end(folder, look_through_the_scope,
				     {"-level", "demo01", "-startpos", "1,4;1,1;1,34.5", "-startdir", "1,-8;1,0;1,5.5"},
				     120000, [] {
					     wk_trace = e2e::open_trace("scope.txt");
					     e2e::seeded<1357>();
				     }));
	const std::string text = folder.read("scope.txt");
	const size_t z1 = text.find("zoom wide ");
	ASSERT_NE(z1, std::string::npos) << text;
	EXPECT_LE(std::stof(text.substr(z1 + 10)), 1.0f) << "not zoomed before";
	e2e::Shot wide, wide_gone;
	ASSERT_TRUE(e2e::read_shot(folder, "guard_wide.tga", &wide, "demo_scope_wide.png"));
	ASSERT_TRUE(e2e::read_shot(folder, "guard_wide_gone.tga", &wide_gone));
	int wide_count, wide_rows;
	guard_pixels(wide, wide_gone, &wide_count, &wide_rows);
	printf("the guard: %d pixels over %d rows without the scope\n", wide_count, wide_rows);
	ASSERT_GT(wide_count, 50) << "the guard is in view";
	for (size_t i = 0; i < SCOPE_AIMS.size(); i++) {
		const std::string n = std::to_string(i);
		const size_t z = text.find("zoom " + n + " ");
		ASSERT_NE(z, std::string::npos) << "aim " << SCOPE_AIMS[i] << " never rested:\n" << text;
		EXPECT_FLOAT_EQ(std::stof(text.substr(z + 6 + n.size())), 12.0f) << "held, the zoom reaches its most";
		e2e::Shot scoped, scoped_gone;
		ASSERT_TRUE(e2e::read_shot(folder, "guard_scoped_" + n + ".tga", &scoped,
					   SCOPE_AIMS[i] == 0.3f ? "demo_scope_held.png" : ""));
		ASSERT_TRUE(e2e::read_shot(folder, "guard_scoped_gone_" + n + ".tga", &scoped_gone));
		int count, rows;
		guard_pixels(scoped, scoped_gone, &count, &rows);
		printf("aimed %+.1f above his place: %d pixels over %d rows through the scope\n", SCOPE_AIMS[i],
		       count, rows);
		// Unscoped the guard stands an eighth of the view high (about 60
		// rows of 480, some 400 pixels of the band); in the scope he fills
		// its height and the band holds many times his pixels. (On a loaded
		// machine the guard may have stirred between the unscoped pictures,
		// which then hold him twice: the bounds allow for that.)
		EXPECT_GT(rows, scoped.h / 2) << "aimed " << SCOPE_AIMS[i] << ": the scope shows the guard taller";
		EXPECT_GT(count, wide_count * 3) << "aimed " << SCOPE_AIMS[i] << ": and larger";
	}
}

} // namespace
