// The demo jeep driven with the keys into the hall's north-east corner while
// grenades burst under its back: it stays on its wheels over the hollows they
// carve, and drives away afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/weapon/weapon.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/jeep_place.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

constexpr float JC_DEG = 3.14159265f / 180.0f;
// The player gets in at JC_USE_AT, holds W from JC_DRIVE_FROM for
// JC_FORWARD frames, then holds S for JC_BACK frames.
constexpr int JC_USE_AT = 12, JC_DRIVE_FROM = 30, JC_FORWARD = 420, JC_BACK = 180;

// A grenade bursting on the floor at a point in the jeep's own frame (x to
// its right, z ahead), at the first frame of the drive from `frame` on when
// no carve is under way, so each hollow is whole before the next blast.
struct Burst {
	int frame;
	float x, z;
};

std::vector<Burst> jc_bursts;
size_t jc_next_burst = 0;
int jc_frames = 0;
FILE *jc_trace = nullptr;

void jc_throw(const Entity *v, const Burst &b)
{
	Vector3 at = v->pos + Vector3{b.x, 0.0f, b.z}.unrotated(v->orient);
	at.y = 0.15f;
	Matrix3 down;
	physics_matrix_from_angles(&down, {1.5707964f, 0.0f, 0.0f});
	// At the end of its fuse: it bursts there in the next frame.
	if (Weapon *w = weapon_create(weapon_type_by_name("grenade"), -1, at, down, false, 0))
		w->lifetime_left = 0.001f;
}

int jc_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&jc_frames);
	Entity *body = e2e::local_body();
	Entity *v = jeep_place::the_jeep();
	if (!body || !v)
		return ran;
	// The guards stay out of it: the bursts are the test's own.
	if (frame == 1)
		for (const demo_level::GuardPlan &g : demo_level::guards)
			if (Entity *guard = entity_from_handle(entity_handle_by_name(g.script_name)))
				obj_flag_for_deletion(guard);
	// In the hall, heading north-east at its north-east corner.
	const Vector3 start = {10.0f, 1.0f, 38.0f};
	if (frame <= 10) {
		const Matrix3 m = jeep_place::place_jeep(v, start, 45.0f * JC_DEG);
		jeep_place::place_facing(body, start + Vector3{-2.2f, 0.2f, 0.2f}.unrotated(m),
					 start + Vector3{-0.45f, 0.5f, 0.2f}.unrotated(m));
		return ran;
	}
	if (frame == JC_USE_AT || frame == JC_USE_AT + 2)
		push_key(SDL_SCANCODE_RETURN, frame == JC_USE_AT);
	const int drive = frame - JC_DRIVE_FROM;
	if (drive == 0)
		push_key(SDL_SCANCODE_W, true);
	if (drive == JC_FORWARD) {
		push_key(SDL_SCANCODE_W, false);
		push_key(SDL_SCANCODE_S, true);
	}
	const bool carving = delvex_stage() != -1 || delvex_pending_count() > 0;
	if (jc_next_burst < jc_bursts.size() && drive >= jc_bursts[jc_next_burst].frame && !carving)
		jc_throw(v, jc_bursts[jc_next_burst++]);
	if (drive >= 0 && jc_trace)
		fprintf(jc_trace, "%d %d %f %f %f %f %f %f %f %d\n", drive, body->host_handle == v->handle, v->pos.x,
			v->pos.y, v->pos.z, v->orient.uvec.y, std::asin(v->orient.fvec.y) / JC_DEG,
			std::asin(v->orient.rvec.y) / JC_DEG, v->life, delvex_crater_count());
	if (drive == JC_FORWARD + JC_BACK)
		e2e::close_trace_and_quit(&jc_trace);
	return ran;
}

struct JcRow {
	int drive, seated;
	Vector3 pos;
	float up, pitch, bank, life;
	int craters;
};

std::vector<JcRow> jc_read(const std::string &text)
{
	std::vector<JcRow> rows;
	for (size_t at = 0; at < text.size();) {
		const size_t end = text.find('\n', at);
		JcRow r;
		if (sscanf(text.c_str() + at, "%d %d %f %f %f %f %f %f %f %d", &r.drive, &r.seated, &r.pos.x, &r.pos.y,
			   &r.pos.z, &r.up, &r.pitch, &r.bank, &r.life, &r.craters) == 10)
			rows.push_back(r);
		at = end == std::string::npos ? text.size() : end + 1;
	}
	return rows;
}

TEST(JeepCrater, StaysOnItsWheelsOverFreshHollowsAndDrivesAway)
{
	// Grenades under its back and its side, as the back room's guard threw
	// them at a jeep driven into the corner.
	const std::vector<std::vector<Burst>> sets = {
		{{100, 0.0f, -1.2f}, {200, 0.0f, 1.2f}},
		{{100, -0.6f, -1.2f}, {160, 0.6f, -1.2f}, {220, 0.0f, -0.3f}},
		{{100, -0.9f, 0.0f}, {160, 0.0f, -1.6f}},
	};
	for (const std::vector<Burst> &set : sets) {
		TempDir folder;
		ASSERT_TRUE(e2e::play_to_end(folder, jc_frame, {"-level", "demo01"}, 120000, [&] {
			e2e::seeded<1>();
			jc_frames = 0;
			jc_bursts = set;
			jc_next_burst = 0;
			jc_trace = e2e::open_trace("jc.txt");
		}));
		const std::vector<JcRow> rows = jc_read(folder.read("jc.txt"));
		ASSERT_EQ(rows.size(), size_t(JC_FORWARD + JC_BACK + 1));
		float pitch = 0.0f, bank = 0.0f, up = 1.0f;
		for (const JcRow &r : rows) {
			pitch = std::max(pitch, std::fabs(r.pitch));
			bank = std::max(bank, std::fabs(r.bank));
			up = std::min(up, r.up);
		}
		const JcRow &held = rows[JC_FORWARD], &last = rows.back();
		const float away = std::hypot(last.pos.x - held.pos.x, last.pos.z - held.pos.z);
		printf("bursts from %.1f %.1f: pitch up to %.1f, bank up to %.1f, tilt up to %.1f degrees; %d craters, "
		       "armour %.0f; backed %.2f m\n",
		       set[0].x, set[0].z, pitch, bank, std::acos(up) / JC_DEG, last.craters, last.life, away);
		EXPECT_GE(last.craters, int(set.size())) << "a hollow for each burst";
		// On its wheels all along: its springs carry it while it leans less
		// than 32 degrees (up axis 0.85 high), and a sphere sunk in a fresh
		// hollow tips it no further than the hollow lets it sink. When the
		// hollow's floor was met as a wall, it held the sphere nowhere: the
		// jeep sank and rolled over (96 degrees) or froze where it stood.
		EXPECT_GT(up, 0.85f) << "the jeep's up axis at its lowest";
		// And it backs out of the corner and the hollows with S held.
		EXPECT_TRUE(held.seated && last.seated);
		EXPECT_GT(away, 5.0f) << "metres backed in three seconds";
	}
}

} // namespace
