/*
 * Moves and draws a fixed pool of glowing motes in a box around the eye while the eye is in
 * liquid. glowball_init fills the pool; glowball_render fetches the current view and the player's
 * camera room and passes them to glowball_render_at, which pushes, wraps, culls and draws the
 * motes in one loop. Pool, drift, bitmap and draw count are shared by all views, so a second view
 * in the same frame steps the same motes again.
 */
#include "gamesrc/effects/glowball.h"

#include <algorithm>

#include "g_solid/gsolid.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"

namespace {

constexpr int ALPHA_SCALE = 128;
constexpr float FADE_SQ = GLOWBALL_RANGE * GLOWBALL_RANGE;

Mote motes[GLOWBALL_MAX];
int mote_count = GLOWBALL_MAX;
Vector3 drift = {0, 0, 0};
Timestamp drift_timer;
int bitmap = -1;
int drawn = 0;

int channel(int base)
{
	return std::clamp(base + (int)math_rand_range(-10.0f, 10.0f), 0, 255);
}

// The push of the region the mote is in, or the shared drift.
Vector3 push(const Mote &m)
{
	PushRegion *region = level_find_push_region(&m.pos);
	if (!region)
		return drift;
	Vector3 dir = region->direction;
	// With this flag the region pushes outward from its centre instead of along one direction.
	if (region->flags & 0x10) {
		dir = m.pos - region->centre;
		dir.normalize_safe();
	}
	// Bits 16 to 19 hold turbulence from 0 to 15. It lowers the cone argument from 1: a value of 8
	// passes 0.5, and 0 skips the scatter.
	const int turbulence = (int)((region->flags >> 16) & 0xF);
	if (turbulence) {
		const Vector3 main = dir;
		vec_random_dir_cone(&dir, main, std::clamp(1.0f - (float)turbulence / 16.0f, -1.0f, 1.0f));
	}
	return dir * (region->strength * level_push_region_factor(region));
}

// A mote that left the box comes back on one of its faces.
void wrap(Mote &m, const Vector3 &lo, const Vector3 &hi)
{
	if (m.velocity.length_squared() > 1.0f)
		m.velocity.normalize();
	// Odd faces are the low sides: 5 pins z to lo, 4 pins z to hi. The other two axes stay random.
	const int face = os_rand() % 6;
	for (int k = 0; k < 3; k++)
		m.pos[k] = math_rand_range(lo[k], hi[k]);
	const int axis = face / 2;
	m.pos[axis] = (face & 1) ? lo[axis] : hi[axis];
}

} // namespace

void glowball_init()
{
	bitmap = bm_load("glowball.tga");
	for (Mote &m : motes) {
		m.pos = m.velocity = vec_zero;
		m.size = math_rand_range(0.02f, 0.05f);
		m.colour = Color((uint8_t)channel(60), (uint8_t)channel(90), (uint8_t)channel(70), 255);
	}
	drift_timer.set(0);
	drawn = 0;
}

void glowball_render_at(const Vector3 &eye, const Vector3 &forward, Room *room)
{
	drawn = 0;
	if (!room || !room_point_in_liquid(room, &eye))
		return;
	if (drift_timer.elapsed()) {
		Vector3 d;
		d.set_random_dir();
		drift = d * math_rand_range(0.2f, 0.5f);
		drift_timer.set_random(100, 200);
	}
	const Vector3 lo = eye - Vector3{GLOWBALL_BOX, GLOWBALL_BOX, GLOWBALL_BOX};
	const Vector3 hi = eye + Vector3{GLOWBALL_BOX, GLOWBALL_BOX, GLOWBALL_BOX};
	const bool paused = game_is_paused();
	const float dt = frame_time;
	gr_set_bitmap(bitmap);
	for (int i = 0; i < mote_count; i++) {
		Mote &m = motes[i];
		if (!paused) {
			m.velocity += push(m) * dt;
			m.pos += m.velocity * dt;
		}
		if (m.pos.x < lo.x || m.pos.x > hi.x || m.pos.y < lo.y || m.pos.y > hi.y || m.pos.z < lo.z ||
		    m.pos.z > hi.z)
			wrap(m, lo, hi);
		const Vector3 off = m.pos - eye;
		if (off.dot(forward) <= 0.0f || !room_point_in_liquid(room, &m.pos))
			continue;
		const float w = off.length_squared();
		if (w < 1.0f)
			continue;
		// w is the squared distance. Brightness climbs from 0.2 at w = 1 towards 1 at w = 5, then
		// falls: 18 gives 1 - 18/36 = 0.5 and alpha 64. Past 36 the max makes it 0, so the mote is
		// skipped.
		const float d = w < 5.0f ? w * 0.2f : 1.0f - w / std::max(w, FADE_SQ);
		const int alpha = (int)(d * ALPHA_SCALE) & 0xFF;
		if (alpha <= 5)
			continue;
		Vector3 at = m.pos;
		if (!paused) {
			// Shimmer.
			const float s = 0.01f * d;
			m.pos.x += math_rand_range(-s, s);
			m.pos.y += math_rand_range(-s, s);
			m.pos.z += math_rand_range(-s, s);
			at = m.pos;
		}
		drawn++;
		gr_set_color(m.colour.r, m.colour.g, m.colour.b, alpha);
		gr_3d_bitmap(at, 0.0f, m.size, gr_mode_glow);
	}
}

void glowball_render()
{
	Vector3 eye;
	Matrix3 orient;
	gr_get_view(&eye, &orient);
	Player *p = gameplay_render_player ? gameplay_render_player : player_local;
	Room *room = p ? camera_get_room(p->camera_slot) : nullptr;
	glowball_render_at(eye, orient.fvec, room);
}

Mote *glowball_motes()
{
	return motes;
}

int glowball_drawn_count()
{
	return drawn;
}
