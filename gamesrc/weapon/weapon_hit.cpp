// Weapon hits: what a projectile's contact means (liquid surface, level
// geometry, another object), the damage it deals, the effects it leaves, and
// whether it stops, flies on or bounces.
#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/impact.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "g_solid/decal.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"

namespace {

bool dedicated()
{
	return game_settings.dedicated;
}

// A negative named index matches nothing. Without that test a type index of -1 would match a
// weapon whose own info_index is -1, which is what weapon_delete leaves behind.
bool is_type(const Weapon *w, int named)
{
	return named >= 0 && w->info_index == named;
}

// Null when the handle no longer leads to an entity, so callers test the result before they use
// it.
Entity *shooter_of(const Weapon *w)
{
	return entity_from_handle(w->parent_handle);
}

// Single player or the server. A client leaves radius damage to the server, so one explosion is
// not counted on both machines.
bool damage_happens_here()
{
	return !multi_is_active() || multi_is_server();
}

int radius_damage_type(const Weapon *w)
{
	return is_type(w, flamethrower_weapon_type) ? 4 : 3;
}

// A sound of the material's group (material 0's when it has none) at the point.
void play_impact_sound(const Weapon *w, int material, const Vector3 &point, bool underwater)
{
	const WeaponInfo &t = *w->info;
	// Two fallbacks lead to material 0: an index outside the table is replaced before the lookup,
	// and a negative entry is replaced after it.
	if (material < 0 || material >= WEAPON_MATERIALS)
		material = 0;
	const int *table = underwater ? t.impact_sound_underwater : t.impact_sound;
	int group = table[material];
	if (group < 0)
		group = table[0];
	foley_play_3d(group, point);
}

// Orientation whose forward row is f; up taken from the hint where it can be.
Matrix3 frame_from(const Vector3 &f, const Vector3 &up_hint)
{
	Matrix3 m;
	m.set_from_forward_up(f, up_hint);
	return m;
}

// Rockets and close shotgun blasts knock a humanoid back; other hits flinch it
// by where they land.
void choose_hit_reaction(const Weapon *w, Entity *e, const Entity *shooter, const Vector3 &point, int sphere)
{
	bool knock_back = is_type(w, rocket_launcher_weapon_type) || is_type(w, shoulder_cannon_weapon_type) ||
			  is_type(w, apc_rocket_weapon_type) || is_type(w, fighter_rocket_weapon_type) ||
			  is_type(w, heap_weapon_type);
	// A shotgun needs its shooter still to exist, because the knock-back depends on the distance
	// between the two bodies: under 5 units in single player, under 10 in multiplayer.
	if (!knock_back && is_type(w, shotgun_weapon_type) && shooter) {
		const float reach = multi_is_active() ? 10.0f : 5.0f;
		knock_back = (shooter->pos - e->pos).length() < reach;
	}
	if (knock_back) {
		// A negative dot product means the shot flies against the way the body faces, so it came
		// from the front and picks 7; from behind it is 6. The riot stick's alternate hit in
		// weapon_hit_object uses the same pair.
		entity_set_hit_reaction(e, w->orient.fvec.dot(e->orient.fvec) < 0 ? 7 : 6, -1);
		return;
	}
	// The contact is turned into the body's own frame, so the sign of x tells its two sides apart
	// and z above zero is its front, whichever way it stands in the world.
	const Vector3 local = (point - e->pos).rotated(e->orient);
	switch (sphere) {
	case 0:
		if (local.x > 0)
			entity_set_hit_reaction(e, 15, 27);
		else
			entity_set_hit_reaction(e, 14, 26);
		break;
	case 1:
		if (local.z > 0)
			entity_set_hit_reaction(e, 12, 24);
		else
			entity_set_hit_reaction(e, 11, 25);
		break;
	case 2:
		entity_set_hit_reaction(e, local.z > 0 ? 9 : 8, -1);
		if (entity_wears_helmet(e))
			entity_knock_off_helmet(e, w);
		break;
	// Other spheres, including the -1 that stands until a sphere has been found, start no
	// reaction.
	default:
		break;
	}
}

// A sticky weapon that takes hold shows its embedded mesh, when its type has
// one, with that mesh's first animation running on.
void embed_mesh(Weapon *w)
{
	const WeaponInfo &t = *w->info;
	if (t.embedded_mesh_name.length() == 0)
		return;
	// A failed load makes weapon_restore_mesh flag the weapon for deletion, so the mesh is tested
	// before its animation is started.
	weapon_restore_mesh(w, t.embedded_mesh_name.c_str());
	if (w->mesh)
		kmesh_play_anim_pub(w->mesh, 0, 1.0f, true);
}

// What the hit leaves on the players' displays, and how a shot death is marked.
void after_entity_damage(const Weapon *w, Entity *e, float undamped, int sphere)
{
	// The player list is a ring. Coming back to its head is turned into null to end the loop, and
	// an empty list ends it at once. The other player loops here work the same way.
	for (Player *p = player_list; p; p = p->next == player_list ? nullptr : p->next) {
		Entity *mine = entity_from_handle(p->entity_handle);
		if (!mine)
			continue;
		// Two cases count as being hit: the damaged entity is the player's own body, or it is the
		// host that a local player's body rides on. The second may also shake the camera.
		if (mine == e) {
			player_add_damage_direction(p, player_damage_direction(p, w->orient.fvec));
		} else if (player_is_local(p) && mine->host_handle == e->handle) {
			player_add_damage_direction(p, player_damage_direction(p, w->orient.fvec));
			if (w->info->damage_type == 3) {
				// The shake follows the damage before the hit location changed it, held to 0..100:
				// 50 damage gives 0.005 and 1.0, and anything over 100 shakes no harder than 100.
				const float d = std::clamp(undamped, 0.0f, 100.0f);
				camera_shake(p->camera_slot, d * 0.0001f, d * 0.02f);
			}
		}
	}
	const int type = w->info->damage_type;
	// This reads life after the damage, so the function has to run after obj_apply_damage. The
	// marks are for material 3 killed by damage types 1 and 2; sphere 2 counts as the head and
	// sphere 1 as the chest.
	if (e->life <= 0 && e->material == 3 && (type == 1 || type == 2)) {
		if (sphere == 2)
			e->entity_flags |= EF_HEAD_SHOT_DEATH;
		else if (sphere == 1)
			e->entity_flags |= EF_CHEST_SHOT_DEATH;
	}
}

} // namespace

// Split screen uses the multiplayer figures too. The AI scale applies unless the shooter still
// resolves to a player or a vehicle, so a shot whose owner is gone is scaled as well: damage 20
// with a scale of 0.5 gives 10.
float weapon_obj_damage(const Weapon *w, bool alt)
{
	const WeaponInfo &t = *w->info;
	const bool multi = multi_is_active() || multi_splitscreen_active();
	const float d = alt ? (multi ? t.alt_damage_multi : t.alt_damage) : (multi ? t.damage_multi : t.damage);
	Object *shooter = obj_from_handle(w->parent_handle);
	if (shooter && obj_is_player_or_vehicle(shooter))
		return d;
	return d * t.ai_damage_scale;
}

// A negative reach means no limit, and weapon_create starts each weapon that way. Otherwise the
// straight distance from the launch point decides. Both weapon_hit and weapon_move ask this, so
// the shot ends whether or not it touches something.
bool weapon_beyond_rewound_reach(const Weapon *w, const Vector3 &point)
{
	return w->rewound_reach >= 0.0f && (point - w->launch_pos).length() > w->rewound_reach;
}

// Sorts the contact into liquid, object or level and turns the handler's answer into a result. 0
// ends the flight, either because the weapon was flagged for deletion or because a sticky one met
// something other than liquid. 1 lets it go on, and 2 is for a grenade that bounces. A weapon
// without info, as weapon_delete leaves it, is ignored.
int weapon_hit(Weapon *w)
{
	if (!w->info)
		return 0;
	CollideHit &c = w->physics.contact;
	c.normal.normalize_safe();
	// What lies beyond where the rewound twin stopped in a body (the wall
	// behind a player it killed or who has moved on) this shot never meets:
	// it is spent there without a mark.
	if (weapon_beyond_rewound_reach(w, c.point)) {
		obj_flag_for_deletion(w);
		return 0;
	}
	bool ok;
	const bool liquid = c.liquid != 0;
	if (liquid) {
		// Liquid is tested before the mass, so a contact marked as liquid is handled as a surface
		// whatever else it holds.
		ok = weapon_hit_liquid(w);
		w->water_state |= WATER_CROSSED;
		if (w->water_state & WATER_UNDER) {
			// Coming up through the surface.
			w->water_state &= ~WATER_ENTERED;
			w->water_state |= WATER_IMPACT;
			w->impact_pos = c.point;
		} else {
			// Going down into the liquid, last_pos moves to the surface along with impact_pos;
			// coming up, it is left alone.
			w->water_state |= WATER_ENTERED;
			w->impact_pos = c.point;
			w->last_pos = w->impact_pos;
		}
		if (w->info->flags & WEAPON_FLAG_INFRARED)
			w->thrust_left = 0;
	} else if (c.inv_mass != 0.0f) {
		// A non-zero inverse mass marks a movable object. Movers of the level arrive with zero,
		// which is why weapon_hit_level also looks at mover_handle.
		ok = weapon_hit_object(w);
		w->water_state |= WATER_IMPACT;
		w->impact_pos = c.point;
	} else {
		ok = weapon_hit_level(w);
		// The level records the first impact and keeps it through later contacts, whereas an
		// object hit overwrites the point each time.
		if (!(w->water_state & WATER_IMPACT)) {
			w->water_state |= WATER_IMPACT;
			w->impact_pos = c.point;
		}
	}
	if (ok) {
		const bool sticky = (w->info->flags & WEAPON_FLAG_STICKY) != 0;
		if (liquid) {
			// One surface is enough: it reacts to no further one.
			c.liquid = 0;
			// weapon_create switches this flag on for each new weapon. Clearing it, together with
			// the contact's mark, stops a shot near the surface from splashing again and again.
			w->physics.collide_flags &= ~WEAPON_COLLIDE_LIQUID;
			// A sticky weapon does not hold to liquid; it goes on until it meets something else.
			if (sticky)
				return 1;
		} else if (sticky) {
			// Zero without the deletion flag: the weapon stops but stays in the world.
			return 0;
		}
		// A grenade without an impact fuse goes on bouncing, through water too.
		return is_type(w, grenade_weapon_type) && !(w->weapon_flags & WF_IMPACT_FUSE) ? 2 : 1;
	}
	// The handler answered false, so the weapon is spent.
	obj_flag_for_deletion(w);
	if (is_type(w, shoulder_cannon_weapon_type)) {
		for (Player *p = player_list; p; p = p->next == player_list ? nullptr : p->next) {
			if (!player_is_local(p))
				continue;
			Entity *e = entity_from_handle(p->entity_handle);
			if (!e)
				continue;
			// The vector runs from the player's eye to the blast, so the cosine is 1 when looking
			// straight at it and negative when it lies behind.
			Vector3 u = w->pos - e->eye_pos;
			const float d = u.normalize_safe_len();
			const float cosine = e->eye_orient.fvec.dot(u);
			if (d < 33.3f)
				camera_shake(p->camera_slot, 0.003f, 1.25f);
			if (d < 50.0f) {
				int a = 32;
				// A blast behind the player keeps the faint 32. In front, strength grows with
				// nearness and with facing: at 25 units and a cosine of 0.5 it is 32 + 127 = 159,
				// while looking straight at it from there would give 287 and is cut to 255.
				if (cosine >= 0)
					a = std::min(255, 32 + (int)((1.0f - d * 0.02f) * 2.0f * cosine * 255.0f));
				player_screen_flash(p, 255, 255, 192, a);
			}
		}
	}
	return 0;
}

// The surface does not stop a shot, so the answer is true in each case. The splash is as wide as
// the weapon but at least 0.5: a radius of 0.1 gives 0.5, a radius of 0.4 gives 0.8.
bool weapon_hit_liquid(Weapon *w)
{
	const CollideHit &c = w->physics.contact;
	const int d = w->info->damage_type;
	const int clip = kclip_find(d == 1 || d == 2 ? "bullet_splash" : "water_splash_medium");
	const float size = std::fmax(2.0f * w->radius, 0.5f);
	kclip_play(clip, w->room, nullptr, &c.point, size, -1, nullptr, true);
	// Zero life makes weapon_move set the torpedo off, so nothing explodes here.
	if (w->info->flags & WEAPON_FLAG_TORPEDO)
		w->life = 0;
	return true;
}

// Takes the cases in order, and the first that fits decides: riot stick, glass, piercing, sticky,
// grenade, then everything that is spent on contact. True means the weapon survives the contact;
// false makes weapon_hit flag it for deletion.
bool weapon_hit_level(Weapon *w)
{
	const WeaponInfo &t = *w->info;
	CollideHit &c = w->physics.contact;
	Entity *shooter = shooter_of(w);
	// While the shooter's first-person riot stick is in state 2, a level contact ends the swing
	// without damage, mark or sound.
	if (shooter && obj_is_player(shooter) && shooter->current_weapon == riot_stick_weapon_type &&
	    riot_stick_weapon_type >= 0) {
		for (Player *p = player_list; p; p = p->next == player_list ? nullptr : p->next)
			if (p->entity_handle == shooter->handle && fpgun_in_state(p, 2))
				return false;
	}

	// Glass: the pane takes the damage and the shot flies on through.
	if (c.face && face_in_breakable_room(c.face) && !(t.flags & WEAPON_FLAG_STICKY)) {
		// The object is put 0.1 ahead of its physics position along its heading, since it carries
		// on through the pane instead of stopping at it.
		Vector3 ahead = w->physics.pos + w->physics.orient.fvec * 0.1f;
		obj_set_position(w, &ahead);
		if (!dedicated())
			weapon_impact_effects(w, false, true);
		// A remote charge passes without taking life from the pane.
		if (t.flags & WEAPON_FLAG_REMOTE_CHARGE)
			return true;
		const float damage = is_type(w, grenade_weapon_type) || (t.flags2 & WEAPON_FLAG2_FLAME) ? 1000.0f : t.damage;
		Room *room = c.face->room;
		if (room) {
			// The pane's strength is the life of the room its face belongs to, so hits on it add
			// up until it falls to zero and the glass shatters.
			room->life -= damage;
			if (room->life <= 0)
				weapon_shatter_glass(room, c.point, w->orient.fvec, 0);
		}
		return true;
	}

	CollideHit exit;
	bool stopped = false, ricocheted = false;
	// True for every piercing type, so such a weapon does not reach the sticky, grenade and crater
	// branches below. The exit contact means something only when the shot neither ricocheted nor
	// stopped.
	if (weapon_pierce_level(w, c.point, &stopped, &ricocheted, &exit)) {
		if (!ricocheted && !stopped) {
			// The jet leaves between the surface normal and the way the shot came. For a head-on
			// hit the heading is the negative normal, so the sum halves back to the normal itself.
			if (c.face && (c.face->attributes.flags & FACE_PIPE))
				impact_fx_add(&level_impact_fx, w->room, c.point, (c.normal - w->physics.orient.fvec) * 0.5f,
					      "pipesteam", "steam");
			weapon_impact_decal(w->info_index, exit.point, {0, 0, 0}, exit.normal, exit.mover_handle, false,
					    false);
		}
		if (!dedicated())
			weapon_impact_effects(w, ricocheted, true);
		return !stopped;
	}

	if (t.flags & WEAPON_FLAG_STICKY) {
		Object *mover = obj_from_handle(c.mover_handle);
		// The weapon takes hold of fixed geometry or of a mover at rest. On a mover in motion its
		// pose and velocity are left untouched.
		if (!mover || mover->physics.vel.length() == 0.0f) {
			// The forward row points into the surface, so stepping back along it by 0.05 leaves
			// the weapon just outside the wall.
			const Matrix3 m = frame_from(c.normal * -1.0f, w->physics.orient.uvec);
			PhysicsInfo &p = w->physics;
			const Vector3 at = c.point - m.fvec * 0.05f;
			// Present and next pose are both set to the resting pose and the remaining time is
			// zeroed, so nothing of this step is left to carry the weapon off the surface.
			p.next_orient = p.orient = m;
			w->orient = m;
			p.next_pos = p.pos = at;
			obj_set_position(w, &at);
			p.time_left = 0;
			int sound = c.material >= 0 && c.material < WEAPON_MATERIALS ? t.stick_sound[c.material] : -1;
			if (sound == -1)
				sound = t.stick_sound[0];
			if (sound >= 0)
				snd_play_3d(sound, w->pos, 1.0f, {0, 0, 0}, 0);
			embed_mesh(w);
			p.vel = {0, 0, 0};
			physics_stop_motion(&p);
			p.flags &= ~PF_PUSHABLE;
		}
		return true;
	}

	// With an impact fuse the grenade gets a negative life and weapon_move sets it off, effects
	// included. Without one, the call below makes the bounce sound and leaves no decal or clips.
	if (is_type(w, grenade_weapon_type)) {
		if (w->weapon_flags & WF_IMPACT_FUSE)
			w->life = -1;
		else
			weapon_impact_effects(w, false, false);
		return true;
	}

	// Everything else is spent here, where the physics stopped it at the
	// contact: the object's own position is still where the frame began,
	// metres short of the wall for a fast round.
	const Vector3 at = w->physics.pos;
	// A crater that was really cut fires the shot triggers and shakes players close by. It also
	// takes the place of the decal and impact sound further down, where the clips alone are
	// played.
	const bool crater = delvex_create_crater(t.crater_radius, w->handle, w->room, at, c.normal, 0, 0);
	if (crater) {
		trigger_check_shot_all(at);
		weapon_shake_nearby_players(w);
	}
	// The blast is centred on the contact point and names the shooter by handle, so it is applied
	// even when the shooter no longer exists.
	if (damage_happens_here())
		obj_apply_radius_damage(&c.point, weapon_obj_damage(w, (w->weapon_flags & WF_ALT_FIRE) != 0),
					t.damage_radius, w->parent_handle, radius_damage_type(w));
	if (!dedicated()) {
		if (crater)
			weapon_spawn_impact_kclips(w->info_index, w->room, &w->pos, c.point, c.normal, w->parent_handle);
		else
			weapon_impact_effects(w, false, true);
	}
	return false;
}

// True lets the weapon live on: it passed through, took hold, or pierced with power to spare.
// False spends it. Shield, sticking and the AI's miss are settled first, then the damage, then the
// effects, which use the damage as piercing and location have changed it.
bool weapon_hit_object(Weapon *w)
{
	const WeaponInfo &t = *w->info;
	CollideHit &c = w->physics.contact;
	Object *o = obj_from_handle(c.mover_handle);
	// The shooter and what rides on it pass; without a shooter nothing is
	// attached to it.
	if (!o || o->handle == w->parent_handle || w->stuck_handle != -1 ||
	    (w->parent_handle != -1 && o->host_handle == w->parent_handle))
		return true;
	Entity *e = o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o) : nullptr;
	Entity *shooter = shooter_of(w);

	// A nano shield takes the whole hit on its armour.
	if (e && entity_nano_shield_active(e)) {
		float dmg = weapon_obj_damage(w, false);
		// A remote charge and a grenade without an impact fuse do nothing to the shield by
		// touching it. The rail gun's fixed 100 is set last and replaces whatever was worked out.
		if ((t.flags & WEAPON_FLAG_REMOTE_CHARGE) ||
		    (is_type(w, grenade_weapon_type) && !(w->weapon_flags & WF_IMPACT_FUSE)))
			dmg = 0;
		if (is_type(w, rail_gun_weapon_type))
			dmg = 100;
		// An invulnerable target keeps its armour, yet the flare below still plays.
		if (!(o->flags & OF_INVULNERABLE)) {
			o->armor -= dmg;
			if (o->armor <= 0.0f)
				entity_destroy_nano_shield(e, true);
		}
		// The shield's flare faces out along the side the shot struck.
		Vector3 dir = c.point - o->pos;
		Matrix3 facing;
		// A contact exactly at the object's centre gives no direction, so the flare is then played
		// without an orientation.
		const bool has_dir = dir.normalize_safe_len() > 0.0f;
		if (has_dir)
			facing.set_from_forward(dir);
		kclip_play(kclip_find(dmg < 100 ? "Nano Shield Small Hit" : "Nano Shield Big Hit"), o->room, nullptr,
			   &o->pos, 1.0f, -1, has_dir ? &facing : nullptr, true);
		// Ending here means a shielded entity is neither stuck to nor pierced.
		return false;
	}

	bool result = false;
	if (t.flags & WEAPON_FLAG_STICKY) {
		if (!(w->weapon_flags & WF_STUCK)) {
			w->orient = w->physics.orient = frame_from(c.normal * -1.0f, w->physics.orient.uvec);
			// A remote charge gets its full lifetime back when it takes hold, and weapon_move does
			// not count that lifetime down.
			if (t.flags & WEAPON_FLAG_REMOTE_CHARGE)
				w->lifetime_left = t.lifetime;
			embed_mesh(w);
			if (e)
				ai_react_to_hit(&e->ai, w->parent_handle, 0, 1);
			w->stuck_handle = o->handle;
			// Position and orientation are stored in the host's own frame. weapon_update_stuck
			// applies the host's present pose to them, which is how the weapon follows when the
			// host moves or turns.
			w->stick_pos = (c.point - o->pos).rotated(o->orient);
			mat_multiply(o->orient.transposed(), &w->stick_orient, w->orient);
			// A stuck weapon is put to sleep because weapon_update_stuck places it from now on;
			// the same function wakes it when the host lets go.
			w->physics.flags &= ~PF_AWAKE;
			w->weapon_flags |= WF_STUCK;
		}
		result = true;
	} else if (!multi_is_active() && !multi_splitscreen_active() && obj_is_player_or_vehicle(o)) {
		// Single player: an AI's shot that has only just found the player
		// mostly misses.
		if (weapon_ai_shot_misses(o, w, c.point)) {
			ai_notice_projectile(o, w);
			return false;
		}
	}

	float dmg = 0;
	bool damaged = false;
	// Rewound shots, clients and remote charges do no contact damage. A remote charge does its
	// harm when go_off runs, not when it is attached.
	if (!(w->weapon_flags & WF_REWOUND) && !multi_is_client() && !(t.flags & WEAPON_FLAG_REMOTE_CHARGE)) {
		damaged = true;
		dmg = weapon_obj_damage(w, false);
		// The tripling comes before the copy kept for the camera shake, the location factor after
		// it. With damage 20 and a factor of 2 the body takes 120, while the shake is worked out
		// from 60.
		if (shooter && shooter->info && (shooter->info->flags2 & ECF2_PERFECT_AIM))
			dmg *= 3;
		const float undamped = dmg;
		int sphere = -1;
		if (e) {
			dmg *= entity_hit_damage_factor(e, w, &c.point, &sphere);
			// A body already dying gets no new reaction from this choice.
			if (entity_is_humanoid(e) && !entity_is_dying(e))
				choose_hit_reaction(w, e, shooter, c.point, sphere);
		}
		if ((w->weapon_flags & WF_RIOT_STRIKE) && shooter && obj_is_player(shooter))
			entity_set_shot_flash(shooter, 200);
		bool stopped = true;
		// Piercing weakens the damage and decides whether the shot goes on. For a type that does
		// not pierce, result stays as it was, so a weapon that has just stuck keeps its true.
		if (weapon_pierce_object(w, c.point, o, &dmg, &stopped))
			result = !stopped;
		if (e) {
			if (is_type(w, flamethrower_weapon_type) && (w->weapon_flags & WF_ALT_FIRE))
				e->entity_flags2 |= EF2_FLAME_ALT_HIT;
			// This comes after choose_hit_reaction so that the riot stick's alternate strike
			// replaces the flinch with a knock-back: 7 from the front, 6 from behind.
			if (is_type(w, riot_stick_weapon_type) && (w->weapon_flags & WF_ALT_FIRE))
				entity_set_hit_reaction(e, (c.point - e->pos).rotated(e->orient).z > 0 ? 7 : 6, -1);
		}
		if (multi_is_active()) {
			// The amplifier raises the direct hit alone, because the radius damage below is worked
			// out afresh.
			if (shooter && (shooter->entity_flags2 & EF2_DAMAGE_AMP))
				dmg *= game_constants.multi_damage_modifier;
			if (e && (e->entity_flags2 & EF2_INVULNERABLE))
				snd_play_3d(87, e->pos, 1.0f, {0, 0, 0}, 0);
		}
		// Direct damage goes first: after_entity_damage looks at the life that is left to tell
		// whether this shot killed.
		obj_apply_damage(o->handle, dmg, w->parent_handle, w->info_index, t.damage_type, &c.point, -1, false);
		if (e)
			after_entity_damage(w, e, undamped, sphere);
		obj_apply_radius_damage(&c.point, weapon_obj_damage(w, false), t.damage_radius, w->parent_handle,
					radius_damage_type(w));
	}

	if (!dedicated() && !(t.flags & WEAPON_FLAG_REMOTE_CHARGE)) {
		// Material 3 gets blood. The clips and the decal are added to it only for types whose
		// crater radius is above 1.
		if (o->material == 3) {
			if (t.crater_radius > 1.0f) {
				weapon_spawn_impact_kclips(w->info_index, w->room, &w->pos, c.point, c.normal,
							   w->parent_handle);
				weapon_impact_decal(w->info_index, c.point, w->physics.vel, c.normal, c.mover_handle, false,
						    false);
			}
			if (!(w->weapon_flags & WF_RIOT_STRIKE)) {
				if (!(t.flags & WEAPON_FLAG_MELEE))
					gib_spawn_blood(dmg, c.point, w->orient.fvec);
				// The local player's own body leaves no splat.
				if (!obj_is_local_player_entity(o))
					gib_spawn_blood_splat(c.point, o->room, &o->pos, dmg);
			}
		} else if (!obj_is_local_player_or_vehicle(o)) {
			weapon_spawn_impact_kclips(w->info_index, w->room, &w->pos, c.point, c.normal, w->parent_handle);
		}
		if (t.flags & WEAPON_FLAG_STICKY) {
			const int m = c.material >= 0 && c.material < WEAPON_MATERIALS ? c.material : 0;
			if (t.stick_sound[m] >= 0)
				snd_play_3d(t.stick_sound[m], c.point, 1.0f, {0, 0, 0}, 0);
		} else {
			int group = -1;
			if (w->weapon_flags & WF_RIOT_STRIKE)
				group = foley_find("Riot Impact");
			else if (is_type(w, sea_creature_attack_weapon_type) && e && entity_is_sub(e))
				group = foley_find("Screa Ram Sub");
			// A named sound wins when it exists. If neither case applies or the name is not found,
			// the group stays negative and the material's own sound is played.
			if (group >= 0) {
				foley_play_3d(group, c.point);
			} else {
				play_impact_sound(w, c.material, c.point, false);
			}
		}
	}
	if (is_type(w, flamethrower_weapon_type) && (w->weapon_flags & WF_ALT_FIRE) && !dedicated())
		weapon_spawn_impact_kclips(w->info_index, w->room, nullptr, c.point, c.normal, w->parent_handle);
	(void)damaged;
	return result;
}

// The return value says whether the type pierces at all; stopped and ricocheted say how this
// contact went. The exit contact is filled in only when the shot really enters the wall.
bool weapon_pierce_level(Weapon *w, const Vector3 &point, bool *stopped, bool *ricocheted, CollideHit *exit)
{
	const WeaponInfo &t = *w->info;
	if (!(t.flags & WEAPON_FLAG_PIERCING)) {
		*stopped = true;
		*ricocheted = false;
		return false;
	}
	*stopped = *ricocheted = false;
	// Types without the pierce-all flag get through material 2 alone. There a ricochet is tried
	// first, and any other material takes all their power.
	if (!(t.flags2 & WEAPON_FLAG2_PIERCES_ALL)) {
		if (w->physics.contact.material == 2)
			*ricocheted = weapon_ricochet(w);
		else
			w->pierce_power_left = 0;
	}
	if (!*ricocheted && w->pierce_power_left > 0) {
		*exit = CollideHit{};
		// Power is counted as distance through solid matter, so what is left of it is also the
		// limit for the ray. With power 2, a wall 0.5 thick leaves 1.5.
		exit->fraction = w->pierce_power_left;
		Vector3 dir = w->physics.vel;
		dir.normalize_safe();
		const float d = collide_ray_pierce(point, dir, exit);
		exit->normal.normalize_safe();
		if (d < w->pierce_power_left) {
			w->pierce_power_left -= d;
			// Object and physics positions both move to the far side, so the flight goes on from
			// behind the wall instead of meeting it again.
			obj_set_position(w, &exit->point);
			w->physics.pos = exit->point;
		} else {
			w->pierce_power_left = 0;
		}
	}
	*stopped = w->pierce_power_left <= 0;
	return true;
}

// Turns the velocity in place and keeps its speed. False means the shot hit too steeply or was not
// moving, and the velocity is then unchanged.
bool weapon_ricochet(Weapon *w)
{
	PhysicsInfo &p = w->physics;
	const float s = p.vel.length();
	if (s <= 0)
		return false;
	Vector3 v = p.vel * (1.0f / s);
	const Vector3 &n = p.contact.normal;
	const float c = std::fabs(v.dot(n));
	// The cosine is near 0 for a grazing shot and 1 for a head-on one, so the type's limit lets
	// shallow hits bounce and refuses steep ones.
	if (c > w->info->ricochet_cos)
		return false;
	// This is a mirror reflection. With the normal (0, 1, 0), a direction of about (0.98, -0.2, 0)
	// has c = 0.2 and becomes (0.98, 0.2, 0). The cone value then runs from 1 at c = 0 to 0.98 at
	// c = 1, so steeper bounces scatter more.
	v = (v + n * (2.0f * c)).normalized_safe();
	Vector3 dir;
	vec_random_dir_cone(&dir, v, std::clamp(1.0f - 0.02f * c, -1.0f, 1.0f));
	p.vel = dir * s;
	return true;
}

// True means the type pierces; stopped tells whether this body used up the last of its power. The
// damage is changed before the power is spent, so it reflects what the shot brought with it.
bool weapon_pierce_object(Weapon *w, const Vector3 &point, Object *obj, float *damage, bool *stopped)
{
	const WeaponInfo &t = *w->info;
	*stopped = true;
	if (!(t.flags & WEAPON_FLAG_PIERCING))
		return false;
	// A piercing type without power keeps the damage as it is rather than
	// divide by zero.
	if (t.piercing_power > 0)
		*damage = (w->pierce_power_left / t.piercing_power + 1.0f) * *damage * 0.5f;
	// A body costs a fifth of its radius in power, so one of radius 1 takes 0.2. With half its
	// power left before this, a shot of 40 damage has done (0.5 + 1) * 40 * 0.5 = 30; at full
	// power the damage is unchanged.
	w->pierce_power_left -= 0.2f * obj->physics.radius;
	if (w->pierce_power_left > 0) {
		Vector3 dir = w->physics.vel;
		dir.normalize_safe();
		// The shot restarts one radius further along its path, with both positions moved, so that
		// it does not meet the same body at the same point again.
		Vector3 beyond = point + dir * obj->physics.radius;
		obj_set_position(w, &beyond);
		w->physics.pos = beyond;
		*stopped = false;
	}
	return true;
}

// Decides by chance whether an AI's shot at the player counts as a miss. Melee, types slower than
// 100, shots without a living shooter entity and shooters nearer than 3 units are not given a
// miss.
bool weapon_ai_shot_misses(Object *obj, Weapon *w, const Vector3 &point)
{
	Entity *shooter = shooter_of(w);
	if (!shooter || (w->info->flags & WEAPON_FLAG_MELEE) || w->info->velocity < 100)
		return false;
	AiInfo &ai = shooter->ai;
	const float a = vec_dist_approx(ai.target_pos, obj->pos);
	const float b = (shooter->entity_flags2 & 0x4) ? 10.0f : vec_dist_approx(shooter->pos, obj->pos);
	if (b < 3)
		return false;
	float c;
	// The AI was aiming 2 units or more away from where the target really is. It is told to look
	// there, and c = 0 means time on target does not help it yet.
	if (a >= 2) {
		ai_set_look_position(&ai, obj->pos);
		c = 0;
	} else {
		// The chance of a hit grows with the square of the seconds on target and shrinks with
		// distance. With a = 0 and b = 16, one second gives 1 / 4 = 0.25 and two seconds give 1.
		const float t = ai.target_time.time_since() / 1000.0f;
		c = t * t / std::sqrt((a + 1) * b);
	}
	static const float miss_factor[4] = {1.0f, 0.7f, 0.5f, 0.4f};
	int d = game_get_difficulty();
	if (d < 0 || d > 3)
		d = 3;
	const float r1 = (float)os_rand() / 32767.0f;
	const float r2 = (float)os_rand() / 32767.0f;
	// Two rolls must both favour the miss. At difficulty 1 with c = 0.25 the chance is about 0.7 *
	// 0.75, or 0.53. Difficulties outside 0..3 use the last factor, the one with the fewest
	// misses.
	if (r1 >= miss_factor[d] || r2 < c)
		return false;
	const int group = weapon_obj_bullet_underwater(w) ? w->info->near_miss_underwater_sound : w->info->near_miss_sound;
	foley_play_3d(group, point);
	return true;
}

// Works from the weapon's stored contact, so a caller that did not come from a collision must fill
// it in first, as go_off does. Without with_decal, what remains is the impact sound.
void weapon_impact_effects(Weapon *w, bool ricochet, bool with_decal)
{
	const WeaponInfo &t = *w->info;
	const CollideHit &c = w->physics.contact;
	const bool glass = c.face && face_in_breakable_room(c.face);
	// On glass, a thruster type leaves its mark and nothing else: no sound and no clips.
	if (glass && (t.flags & WEAPON_FLAG_THRUSTER)) {
		if (with_decal)
			weapon_impact_decal(w->info_index, c.point, w->physics.vel, c.normal, c.mover_handle, false, true);
		return;
	}
	if (with_decal) {
		weapon_impact_decal(w->info_index, c.point, w->physics.vel, c.normal, c.mover_handle, ricochet, glass);
		// A pane is seen from both sides, so a second mark is made with the normal reversed.
		if (glass)
			weapon_impact_decal(w->info_index, c.point, w->physics.vel, c.normal * -1.0f, c.mover_handle,
					    ricochet, glass);
	}
	// A bullet under water makes the underwater sounds and leaves no clips.
	const bool underwater = weapon_obj_bullet_underwater(w);
	play_impact_sound(w, c.material, c.point, underwater);
	if (with_decal && !glass && !underwater)
		weapon_spawn_impact_kclips(w->info_index, w->room, nullptr, c.point, c.normal, w->parent_handle);
}

void weapon_impact_decal(int weapon_type, const Vector3 &point, const Vector3 &velocity, const Vector3 &normal,
			 int handle, bool ricochet, bool glass)
{
	if (weapon_type < 0 || weapon_type >= num_weapon_types || !level_globals.solid)
		return;
	const WeaponInfo &t = weapon_info[weapon_type];
	int bitmap;
	Vector3 size;
	// A ricochet is chosen before glass, so a shot that glances off glass leaves the ricochet
	// mark.
	if (ricochet) {
		bitmap = t.ricochet_bitmap;
		size = t.ricochet_size;
	} else if (glass) {
		bitmap = t.glass_decal_bitmap;
		size = t.glass_decal_size;
	} else {
		bitmap = t.scorch_bitmap;
		size = t.scorch_size;
	}
	if (bitmap < 0)
		return;
	DecalInfo info;
	// The mark is lifted 0.001 off the surface so that it does not lie in the same plane as the
	// wall.
	info.pos = point + normal * 0.001f;
	Object *brush = obj_from_handle(handle);
	if (brush && brush->type == OBJ_TYPE_MOVER_BRUSH) {
		// A mover brush carries the mark in its own frame, so that it travels
		// with the brush; the level then gets none.
		GSolid *solid = static_cast<MoverBrush *>(brush)->solid;
		if (solid) {
			const Vector3 local = (info.pos - brush->pos).rotated(brush->orient);
			const Matrix3 orient = frame_from(normal.rotated(brush->orient), {0, 1, 0});
			// If the brush does not accept the decal, the code goes on and puts it on the level
			// instead.
			if (decal_create_on_solid(solid, &local, &orient, &size, bitmap, DECAL_RANDOM_ROLL, 1.0f))
				return;
		}
	}
	if (ricochet) {
		// Taking away the part along the normal leaves the travel along the surface, so the streak
		// lies the way the shot went. Velocity (3, -4, 0) on a floor with normal (0, 1, 0) gives
		// (3, 0, 0).
		Vector3 up = velocity - normal * velocity.dot(normal);
		info.orient = frame_from(normal * -1.0f, up.normalized_safe());
		info.flags = 0x100 | 2;
	} else {
		info.orient = frame_from(normal, {0, 1, 0});
		info.flags = 0x100 | 4;
	}
	info.room = gsolid_find_room(level_globals.solid, nullptr, {0, 0, 0}, info.pos);
	info.extents = size;
	info.bitmap = bitmap;
	info.solid = level_globals.solid;
	decal_create(&info);
}

// Returns how many clips were played, which is 0 for an invalid type. The type's own count is
// capped by the size of the table, and one orientation built from the normal serves all of them.
int weapon_spawn_impact_kclips(int weapon_type, Room *room, const Vector3 *prev_pos, const Vector3 &point,
			       const Vector3 &normal, int shooter)
{
	if (weapon_type < 0 || weapon_type >= num_weapon_types)
		return 0;
	const WeaponInfo &t = weapon_info[weapon_type];
	Matrix3 orient = frame_from(normal, {0, 1, 0});
	int n = 0;
	for (; n < t.num_impact_kclips && n < WEAPON_IMPACT_KCLIPS_MAX; n++)
		kclip_play(t.impact_kclips[n], room, prev_pos, &point, t.impact_kclip_radius[n], shooter, &orient, true);
	return n;
}

void weapon_shatter_glass(Room *room, const Vector3 &point, const Vector3 &direction, int flag)
{
	if (room)
		glass_shatter_face_dir(room, point, direction, flag);
}

void weapon_shake_nearby_players(Weapon *w)
{
	// The shoulder cannon is left out because weapon_hit gives it a stronger shake of its own.
	if (is_type(w, shoulder_cannon_weapon_type))
		return;
	for (Player *p = player_list; p; p = p->next == player_list ? nullptr : p->next) {
		if (!player_is_local(p))
			continue;
		Entity *e = entity_from_handle(p->entity_handle);
		// Squared distance against 100, so the reach is 10 units.
		if (e && (e->pos - w->pos).length_squared() < 100.0f)
			camera_shake(p->camera_slot, 0.003f, 0.75f);
	}
}

int weapon_on_collide(Weapon *w)
{
	return weapon_hit(w);
}
