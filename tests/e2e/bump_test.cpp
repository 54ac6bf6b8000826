// The player walking with W held into the demo's bodies: the hall's jeep from
// behind, both sides and the front, and a standing guard. He stops at them or
// slides along them as at a wall; he never walks through (he used to pass
// straight through all of them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "tests/e2e/e2e_support.h"
#include "tools/demo_level.h"

namespace {

constexpr int BUMP_HOLD_FROM = 5, BUMP_HOLD_FRAMES = 150;

// Whom the walk is aimed at: the jeep, or the entity of this script name.
const char *bump_target_name = nullptr;
int bump_frames = 0;
FILE *bump_trace = nullptr;

Entity *bump_target()
{
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (bump_target_name ? !strcmp(e->name.c_str(), bump_target_name) : entity_is_vehicle(e))
			return e;
	return nullptr;
}

// Each frame: W held from BUMP_HOLD_FROM; the body's place and the target's
// place and axes into the trace.
int bump_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&bump_frames);
	if (frame == BUMP_HOLD_FROM)
		push_key(SDL_SCANCODE_W, true);
	const Entity *body = e2e::local_body();
	const Entity *t = bump_target();
	if (body && t && bump_trace && frame >= BUMP_HOLD_FROM) {
		const Matrix3 &m = t->orient;
		fprintf(bump_trace, "%d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f\n", frame, body->pos.x, body->pos.y,
			body->pos.z, t->pos.x, t->pos.y, t->pos.z, m.rvec.x, m.rvec.y, m.rvec.z, m.uvec.x, m.uvec.y, m.uvec.z,
			m.fvec.x, m.fvec.y, m.fvec.z);
	}
	if (frame == BUMP_HOLD_FROM + BUMP_HOLD_FRAMES)
		e2e::close_trace_and_quit(&bump_trace);
	return ran;
}

struct BumpFrame {
	int frame = 0;
	Vector3 body, target;
	Matrix3 orient;
	// The body's place in the target's own axes.
	Vector3 local() const { return (body - target).rotated(orient); }
};

// "-startpos"/"-startdir" text: each part a sign flag (0 makes it negative)
// and its size.
std::string sign_text(const Vector3 &v)
{
	char buf[96];
	snprintf(buf, sizeof buf, "%d,%.4f;%d,%.4f;%d,%.4f", v.x >= 0, std::fabs(v.x), v.y >= 0, std::fabs(v.y),
		 v.z >= 0, std::fabs(v.z));
	return buf;
}

// The demo level from a place, facing a way, W held; every frame's trace.
void walk_into(const char *target, const Vector3 &start, const Vector3 &facing, std::vector<BumpFrame> *out)
{
	TempDir folder;
	e2e::small_screen(folder);
	const std::string pos = sign_text(start), dir = sign_text(facing);
	ASSERT_TRUE(e2e::play_to_end(folder, bump_frame, {"-level", "demo01", "-startpos", pos.c_str(), "-startdir", dir.c_str()},
				     120000, [target] {
					     e2e::seeded<2718>();
					     bump_target_name = target;
					     bump_frames = 0;
					     bump_trace = e2e::open_trace("bump.txt");
				     }));
	const std::string text = folder.read("bump.txt");
	for (size_t at = 0; at < text.size();) {
		const size_t end = text.find('\n', at);
		BumpFrame f;
		Matrix3 &m = f.orient;
		if (sscanf(text.c_str() + at, "%d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &f.frame, &f.body.x,
			   &f.body.y, &f.body.z, &f.target.x, &f.target.y, &f.target.z, &m.rvec.x, &m.rvec.y, &m.rvec.z,
			   &m.uvec.x, &m.uvec.y, &m.uvec.z, &m.fvec.x, &m.fvec.y, &m.fvec.z) == 16)
			out->push_back(f);
		at = end == std::string::npos ? text.size() : end + 1;
	}
	ASSERT_EQ(out->size(), size_t(BUMP_HOLD_FRAMES + 1)) << text;
}

constexpr float BODY_RADIUS = 0.5f;

// Into the jeep (its body 1.8 wide and 3.6 long, the wheels standing 0.1 out
// at the sides) from behind, both sides and the front, W held for 2.5 s: the
// body's middle never comes nearer its box than most of the body's radius,
// and he stands at the jeep at the end, on the side he came from. Walked into
// its side at a slant he slides along it, as along a wall, and on past its
// front (he used to stand at its side with W held).
TEST(Bump, WalkingIntoTheJeepStopsAtIt)
{
	const Vector3 jeep = {demo_level::JEEP_POS[0], demo_level::JEEP_POS[1], demo_level::JEEP_POS[2]};
	struct Approach {
		const char *what;
		Vector3 from;   // from the jeep's place
		Vector3 facing;
		int side;       // the jeep's axis he meets it along: 0 x, 2 z
		bool slides;    // along the side, past the jeep's front
	};
	const Approach approaches[] = {
		{"from behind", {0, 0, -4.5f}, {0, 0, 1}, 2, false},
		{"from the front", {0, 0, 4.5f}, {0, 0, -1}, 2, false},
		{"into the east side", {3.5f, 0, 0}, {-1, 0, 0}, 0, false},
		{"into the west side", {-3.5f, 0, 0.3f}, {1, 0, 0}, 0, false},
		{"at a slant into the east side", {3.0f, 0, -1.2f}, {-0.866f, 0, 0.5f}, 0, true},
	};
	const Vector3 half = {1.0f, 0.6f, 1.8f};
	for (const Approach &a : approaches) {
		SCOPED_TRACE(a.what);
		std::vector<BumpFrame> frames;
		ASSERT_NO_FATAL_FAILURE(walk_into(nullptr, jeep + a.from, a.facing, &frames));
		float nearest = 1e9f;
		for (const BumpFrame &f : frames) {
			const Vector3 l = f.local();
			// How far the body's middle stands outside the box, along the
			// axis it meets; the other axis must hold it beside the box.
			const int other = a.side == 0 ? 2 : 0;
			if (std::fabs(l[other]) < half[other])
				nearest = std::fmin(nearest, std::fabs(l[a.side]) - half[a.side]);
			EXPECT_FALSE(std::fabs(l.x) < half.x + 0.3f && std::fabs(l.z) < half.z + 0.3f)
				<< "frame " << f.frame << ": the body at " << l.x << ", " << l.z << " in the jeep's box";
		}
		const Vector3 end = frames.back().local();
		EXPECT_LT(nearest, BODY_RADIUS + 0.3f) << "he reached the jeep";
		if (a.slides)
			EXPECT_GT(end.z, half.z) << "he slid along its side and past its front";
		else
			EXPECT_EQ(end[a.side] > 0.0f, a.from[a.side] > 0.0f) << "he ended on the side he came from";
		printf("%s: nearest %.2f m outside the box, ended at %.2f, %.2f in its axes\n", a.what, nearest, end.x,
		       end.z);
	}
}

// Into the warden (a guard who does not fight) standing in the back room,
// W held: head on, the body stops before his and never passes him; a little
// to one side of his middle it slides round him and walks on to the wall
// behind him. The two bodies never overlap.
TEST(Bump, WalkingIntoAStandingGuardStopsOrGoesRoundHim)
{
	const Vector3 warden = {demo_level::WARDEN_POS[0], demo_level::WARDEN_POS[1], demo_level::WARDEN_POS[2]};
	// He stands a metre from the room's west wall.
	const float west_wall = float(demo_level::rooms[demo_level::BACK_ROOM].box.lo[0]);
	struct Approach {
		const char *what;
		float aside;    // metres north of his middle
		bool passes;
	};
	for (const Approach &a : {Approach{"head on", 0.0f, false}, Approach{"0.4 m to one side", 0.4f, true}}) {
		SCOPED_TRACE(a.what);
		std::vector<BumpFrame> frames;
		ASSERT_NO_FATAL_FAILURE(
			walk_into(demo_level::WARDEN_NAME, warden + Vector3{3.0f, 0, a.aside}, {-1, 0, 0}, &frames));
		float nearest = 1e9f;
		for (const BumpFrame &f : frames) {
			const float dx = f.body.x - f.target.x, dz = f.body.z - f.target.z;
			nearest = std::fmin(nearest, std::sqrt(dx * dx + dz * dz));
		}
		const BumpFrame &end = frames.back();
		EXPECT_GT(nearest, 2.0f * BODY_RADIUS - 0.15f) << "the two bodies overlapped";
		EXPECT_LT(nearest, 2.0f * BODY_RADIUS + 0.3f) << "he reached the guard";
		if (a.passes)
			EXPECT_LT(end.body.x, west_wall + BODY_RADIUS + 0.1f) << "he went round him to the wall behind him";
		else
			EXPECT_GT(end.body.x, end.target.x + 2.0f * BODY_RADIUS - 0.15f) << "he stopped before him";
		printf("%s: nearest %.2f m between the two, ended %.2f m east of him\n", a.what, nearest,
		       end.body.x - end.target.x);
	}
}

} // namespace
