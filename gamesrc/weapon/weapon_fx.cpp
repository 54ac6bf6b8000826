// The per-frame effects of flying projectiles (facing, fly sound, thrust,
// light flicker, bubbles under water) and their drawing: a mesh, a sprite, a
// beam with its glow, or a tracer streak.
#include <algorithm>
#include <cmath>

#include "g_solid/light.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"

namespace {

// Light radius factors by the whole part of the flicker phase.
constexpr float FLICKER_THRUSTER[15] = {0.468225f, 0.168765f, 0.318945f, 0.292866f, 0.553357f,
					0.468225f, 0.180456f, 0.418465f, 0.489958f, 1.0f,
					0.468225f, 0.59982f,  0.664718f, 0.294215f, 0.0f};
constexpr float FLICKER_PLAIN[15] = {0.768225f, 0.968765f, 0.818945f, 0.892866f, 0.853357f,
				     0.968225f, 0.780456f, 0.818465f, 0.989958f, 1.0f,
				     0.768225f, 0.99982f,  0.664718f, 0.794215f, 0.8f};
constexpr int BUBBLES_PER_FRAME = 100;
constexpr int MUZZLE_BUBBLES = 30;
// A tracer's tail sits this far behind its head until it has flown 0.05 s.
constexpr float TRACER_TAIL_BACK = 3.0f;
constexpr float TRACER_YOUNG = 0.05f;
constexpr GrMode SPRITE_MODE = GrMode::make(2, 2, 3, 2, 1, 0);
constexpr GrMode BEAM_MODE = GrMode::make(2, 2, 3, 2, 1, 0);
constexpr GrMode STREAK_MODE = GrMode::make(0, 0, 0, 2, 1, 0);

int bubble_bitmap()
{
	// -2 means the file has not been asked for yet. Whatever bm_load then returns is kept, so a
	// negative result other than -2 is not looked up again on each call.
	static int handle = -2;
	if (handle == -2)
		handle = bm_load("bubble01_A.tga");
	return handle;
}

int glow_bitmap()
{
	// Loaded on first use and kept.
	static int handle = -2;
	if (handle == -2)
		handle = bm_load("glow01.tga");
	return handle;
}

// Builds the particle record for both bubble makers. The caller picks the scatter, size and growth
// ranges; the record is only filled here, and the caller passes it to particle_create with its own
// room and owner.
ParticleInfo bubble(const Vector3 &at, float jitter, float r_lo, float r_hi, float g_lo, float g_hi)
{
	const Vector3 j = {math_rand_range(-jitter, jitter), math_rand_range(-jitter, jitter),
			   math_rand_range(-jitter, jitter)};
	ParticleInfo p;
	p.pos = at + j;
	// The random offset doubles as the velocity, so each bubble drifts away from the centre it was
	// scattered around. A larger jitter therefore gives a wider and also a faster spread.
	p.velocity = j;
	p.radius = math_rand_range(r_lo, r_hi);
	p.growth = math_rand_range(g_lo, g_hi);
	p.acceleration = 0.0f;
	// Negative gravity: it rises.
	p.gravity_scale = math_rand_range(-0.03f, -0.1f);
	p.life = math_rand_range(1.5f, 3.0f);
	p.bitmap = bubble_bitmap();
	p.frames = 1;
	p.start_color = Color(255, 255, 255, 255);
	p.end_color = Color(255, 255, 255, 0);
	p.flags = PRT_CLR_CHANGE | PRT_GRAVITY;
	return p;
}

bool is_bullet(const Weapon *w)
{
	// Tests info but not w, so a caller that may hold null has to check w first, as
	// weapon_obj_bullet_underwater does.
	return w->info && (w->info->damage_type == 1 || w->info->damage_type == 2);
}

} // namespace

float weapon_flicker_factor(float phase, bool thruster)
{
	// The clamp keeps the index inside the 15 entries for any phase near the range: 14.9 and 15.0
	// both read entry 14, and -0.5 truncates to entry 0.
	const int i = std::clamp(int(phase), 0, 14);
	return thruster ? FLICKER_THRUSTER[i] : FLICKER_PLAIN[i];
}

float weapon_bubble_density(float distance)
{
	// Falls in a straight line: 4 at the launch point, 2.35 at 10 units, and 0 from about 24.2
	// units on, where the lower clamp stops it going negative.
	return std::clamp(4.0f - 0.165f * distance, 0.0f, 4.0f);
}

// Under water by the flag the post pass keeps (set at launch for a shot fired
// under water), not by the entered-from-above flag alone: a bullet fired and
// landing under water makes the wet sounds too.
bool weapon_obj_bullet_underwater(const Weapon *w)
{
	return w && (w->water_state & WATER_UNDER) && is_bullet(w);
}

void weapon_stop_emitters(Weapon *w)
{
	for (ParticleEmitter *e = w ? w->emitters : nullptr; e; e = e->next)
		emitter_turn_off(e);
}

// Lays bubbles over the stretch flown this frame. It reads the water bits as they stood before
// weapon_process_effects settles a crossing, and does nothing for a shot that is neither under
// water nor crossing the surface.
void weapon_bubble_trail(Weapon *w)
{
	Vector3 start;
	if (w->water_state & WATER_UNDER) {
		if (w->water_state & WATER_BUBBLES) {
			// Later frames continue from last_pos, so the stretches join up. Only the first one
			// starts at the launch point, or at the first-person muzzle when the shooter is a
			// player who has one.
			start = w->last_pos;
		} else {
			start = w->launch_pos;
			Player *p = player_from_entity_handle(w->parent_handle);
			Vector3 muzzle;
			if (p && fpgun_get_muzzle(p, &muzzle))
				start = muzzle;
		}
	} else if (w->water_state & WATER_CROSSED) {
		// In the frame a shot goes in, WATER_UNDER is not set yet. Starting at impact_pos instead
		// of last_pos leaves out the part of the path before it.
		start = w->impact_pos;
	} else {
		return;
	}
	const float density = weapon_bubble_density((w->pos - w->launch_pos).length());
	if (density <= 0.0f)
		return;
	const Vector3 path = w->pos - start;
	const float s = path.length();
	float n = s * density;
	// Also covers a path of zero length: s = 0 makes n = 0, so the division by s below is never
	// reached.
	if (n <= 0.0f)
		return;
	n = std::min(n, float(BUBBLES_PER_FRAME));
	// Taken after the cap, so a capped count is still spread over the whole path. With s = 10 and
	// a density of 2.35, n is 23.5 and the loop places 23 bubbles about 0.43 apart, the first at
	// start.
	const float step = s / n;
	const Vector3 dir = path * (1.0f / s);
	w->water_state |= WATER_BUBBLES;
	const Entity *shooter = entity_from_handle(w->parent_handle);
	Room *room = shooter ? shooter->room : w->room;
	for (int i = 0; i < int(n); i++) {
		const ParticleInfo info = bubble(start + dir * (float(i) * step), 0.02f, 0.01f, 0.02f, -0.01f, -0.03f);
		particle_create(PARTICLE_POOL_FREE, &info, room, nullptr, w->parent_handle, nullptr, nullptr);
	}
}

void entity_muzzle_bubbles(const Vector3 &pos, Room *room)
{
	gameplay_trace("entity_muzzle_bubbles");
	for (int i = 0; i < MUZZLE_BUBBLES; i++) {
		const ParticleInfo info = bubble(pos, 0.05f, 0.005f, 0.015f, -0.01f, -0.05f);
		particle_create(PARTICLE_POOL_FREE, &info, room, nullptr, -1, nullptr, nullptr);
	}
}

void weapon_process_effects(Weapon *w)
{
	if (!w || !w->info)
		return;
	const WeaponInfo &info = *w->info;
	PhysicsInfo &p = w->physics;
	// A grenade keeps its spin and a flame its tumble; the rest face their flight.
	const bool grenade = w->info_index == grenade_weapon_type;
	// The squared speed must exceed 0.001, a speed of about 0.03. A slower projectile keeps its
	// last facing, since a vector near zero gives no usable direction.
	if (!grenade && !(info.flags2 & WEAPON_FLAG2_FLAME) && p.vel.dot(p.vel) > 0.001f) {
		p.orient.set_from_forward(p.vel);
		w->orient = p.orient;
	}
	if (w->fly_sound >= 0)
		snd_update_3d(w->fly_sound, p.pos, p.vel, 1.0f);
	if (info.thrust_lifetime > 0.0f) {
		// The count is not stopped at zero, so once the thrust is spent the branch below runs
		// again every frame; setting the flag again changes nothing.
		w->thrust_left -= frame_time;
		if (w->thrust_left <= 0.0f) {
			// A rocket whose thrust is spent falls and its trail stops.
			p.flags |= PF_GRAVITY;
			weapon_stop_emitters(w);
		}
	}
	if (w->light >= 0) {
		if (info.flags & WEAPON_FLAG_FLICKERS) {
			// The phase moves 15 table entries a second, so the whole table plays in about one
			// second and then restarts at entry 0.
			w->flicker_phase += frame_time * 15.0f;
			if (w->flicker_phase >= 15.0f)
				w->flicker_phase = 0.0f;
			const float f = weapon_flicker_factor(w->flicker_phase, (info.flags & WEAPON_FLAG_THRUSTER) != 0);
			light_set_radius(w->light, info.glow.outer_radius * f);
		}
		light_move(w->light, &w->pos);
	}
	// Has to run before the crossing is settled below, because the trail needs WATER_CROSSED to
	// find its start. WATER_ENTERED is tested as well, since a shot just going in does not have
	// WATER_UNDER yet.
	if (is_bullet(w) && (w->water_state & (WATER_UNDER | WATER_ENTERED)))
		weapon_bubble_trail(w);
	if (w->water_state & WATER_CROSSED) {
		// Under water exactly when it went in from above.
		w->water_state &= ~WATER_UNDER;
		if (w->water_state & WATER_ENTERED)
			w->water_state |= WATER_UNDER;
		w->water_state &= ~WATER_CROSSED;
	}
}

void weapon_process_effects()
{
	// The next link is read after the effects have run, so nothing called for w may unlink or free
	// it.
	for (Weapon *w = weapon_first(); w; w = weapon_next(w))
		weapon_process_effects(w);
}

void weapon_tracer_points(const Weapon *w, Vector3 head[3], Vector3 *tail)
{
	const float r = w->info ? w->info->collision_radius : 0.0f;
	const Matrix3 &m = w->orient;
	// The head is a triangle across the line of flight. With r = 0.1 its corners lie at 0.1 up,
	// then 0.1 right and 0.1 down, then 0.1 left and 0.1 down. Without a type all three fall on
	// pos.
	head[0] = w->pos + m.uvec * r;
	head[1] = w->pos + m.rvec * r - m.uvec * r;
	head[2] = w->pos - m.rvec * r - m.uvec * r;
	const float flown = w->info ? w->info->lifetime - w->lifetime_left : 0.0f;
	*tail = flown > TRACER_YOUNG ? w->last_pos : w->pos - m.fvec * TRACER_TAIL_BACK;
}

// The first look that applies wins: mesh, then sprite or beam, then tracer. WF_TRACER therefore
// changes nothing here for a projectile that has a mesh or whose type has a bitmap.
void weapon_render(Weapon *w)
{
	if (!w->info)
		return;
	const WeaponInfo &info = *w->info;
	// Effect meshes were advanced by the object renderer before this call.
	if (w->mesh) {
		MeshRenderParams params;
		kmesh_render(w->mesh, &w->pos, &w->orient, &params);
		if (info.bitmap >= 0) {
			gr_set_color(255, 255, 255, 255);
			gr_set_bitmap(info.bitmap);
			gr_3d_bitmap(w->pos, 0.0f, info.head_radius, SPRITE_MODE);
		}
		return;
	}
	if (info.bitmap >= 0) {
		if (info.flags & WEAPON_FLAG_BEAM) {
			// pos is the front end of the beam and the body trails behind it by the type's length.
			// The glow is centred halfway between the two ends.
			const Vector3 tail = w->pos - w->orient.fvec * info.length;
			gr_set_color(255, 255, 255, 255);
			gr_set_bitmap(info.bitmap);
			gr_3d_beam_tapered(w->pos, info.head_radius, tail, info.tail_radius, BEAM_MODE);
			const int glow = glow_bitmap();
			if (glow >= 0) {
				gr_set_color(255, 50, 50, 100);
				gr_set_bitmap(glow);
				gr_3d_bitmap((w->pos + tail) * 0.5f, 0.0f, info.head_radius * 1.5f, SPRITE_MODE);
			}
			return;
		}
		// The angle is drawn anew on every call, so such a sprite turns at random from one draw to
		// the next instead of keeping one orientation.
		const float angle = (info.flags2 & WEAPON_FLAG2_RANDOM_BMP_ORIENT) ? math_rand_range(0.0f, 6.2831853f) : 0.0f;
		int alpha = 255;
		// The sine term runs from 0 to 128, so alpha swings between 127 and 255. The factor is ten
		// pi, which makes five full swings for each unit of level_time.
		if (info.flags2 & WEAPON_FLAG2_CYCLE_ALPHA)
			alpha = 127 + int(std::sin(level_globals.level_time * 31.4159f) * 64.0f + 64.0f);
		gr_set_color(255, 255, 255, std::min(alpha, 255));
		gr_set_bitmap(info.bitmap);
		gr_3d_bitmap(w->pos, angle, info.head_radius, SPRITE_MODE);
		return;
	}
	if (!(w->weapon_flags & WF_TRACER))
		return;
	if (info.tracer_effect_name.length() > 0) {
		if (KMesh *m = info.tracer_effect_mesh) {
			// The effect mesh belongs to the type and is shared by its tracers, so it is processed
			// at this projectile's own pose just before it is drawn. If the type names an effect
			// but has no mesh, nothing is drawn, not even the streak.
			kmesh_process_pub(m, frame_time, 0, &w->pos, &w->orient, 1);
			MeshRenderParams params;
			params.flags = 2;
			kmesh_render(m, &w->pos, &w->orient, &params);
		}
		return;
	}
	Vector3 head[3], tail;
	weapon_tracer_points(w, head, &tail);
	gr_set_color(255, 240, 190, 200);
	gr_3d_tracer_streak(head, tail, STREAK_MODE);
}
