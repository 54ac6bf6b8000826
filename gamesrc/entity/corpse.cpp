/*
 * Turns a dying entity into a corpse object and carries it through posing, landing, cooling,
 * fading, drawing and saving. corpse_create takes over or replaces the entity's mesh, copies its
 * state and appends the body to a linked list; corpse_frame and corpse_on_collide then drive it,
 * largely through corpse_flags, until it is flagged for deletion and corpse_delete releases what
 * it holds. The list is shared state: the limit on unfaded bodies, the unseen marks and the save
 * code all walk it. Restoring matches saved records to live bodies by uid and builds the rest
 * anew.
 */
#include "gamesrc/entity/corpse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/timer.h"

namespace {

// Speed along the contact normal, negative when moving into the surface; anything below this
// bursts the body.
constexpr float HARD_LANDING = -20.0f;
constexpr float SPLAT_BLOOD = 100.0f;
constexpr int SOUND_CORPSE_DROP = 33;
constexpr int SOUND_CORPSE_SPLAT = 34;
constexpr float POSE_EXTRA_SECONDS = 0.3f;
// Share of the drop animation skipped at a landing: a 2 second animation is shown from 1.5 seconds
// on.
constexpr float DROP_ADVANCE = 0.75f;
constexpr float BURNT_BRIGHTNESS = 0.46f;
// Share of the class temperature lost per second, so a body cools from full to 0 in 500 seconds
// whatever its class.
constexpr float COOLING_RATE = 0.002f;
constexpr float BOUNCE = 1.1f;

Corpse *list_head = nullptr;

// A positional sound at the point, named on the game's trace (tests listen there).
int play_3d(int sound, const Vector3 &pos)
{
	char id[16];
	snprintf(id, sizeof id, "%d", sound);
	gameplay_trace("snd_play_3d", id);
	return snd_play_3d(sound, pos, 1.0f, pos, 0);
}

Corpse *list_tail = nullptr;
int list_count = 0;

void list_append(Corpse *c)
{
	c->list_next = nullptr;
	c->list_prev = list_tail;
	if (list_tail)
		list_tail->list_next = c;
	else
		list_head = c;
	list_tail = c;
	list_count++;
}

// A body with no predecessor that is not the head is not on the list. Returning then keeps a
// repeated unlink from lowering the count or clearing the tail.
void list_unlink(Corpse *c)
{
	if (!c->list_prev && list_head != c)
		return;
	if (c->list_prev)
		c->list_prev->list_next = c->list_next;
	else
		list_head = c->list_next;
	if (c->list_next)
		c->list_next->list_prev = c->list_prev;
	else
		list_tail = c->list_prev;
	c->list_next = c->list_prev = nullptr;
	list_count--;
}

const EntityClass *class_of(const Corpse *c)
{
	return c->class_index >= 0 && c->class_index < num_entity_classes ? &entity_classes[c->class_index] : nullptr;
}

bool character_mesh(const Corpse *c)
{
	return c->mesh && kmesh_get_kind(c->mesh) == OBJ_MESH_CHARACTER;
}

// Gives 0 for a forward death, 1 for a backward one and 2 for anything else, null included. The
// match is case-sensitive, and a name with both words counts as forward.
int death_direction_of(const char *name)
{
	if (!name)
		return 2;
	if (strstr(name, "forward") || strstr(name, "front"))
		return 0;
	if (strstr(name, "back"))
		return 1;
	return 2;
}

// The pool's record as it was left by its last user: every field of this kind
// back to its start.
void reset_fields(Corpse *c)
{
	// The mesh is not reset here, because obj_create may just have loaded one from the create
	// info.
	c->list_next = c->list_prev = nullptr;
	c->created = 0.0f;
	c->fade = 1.0f;
	c->corpse_flags = 0;
	c->class_index = -1;
	c->pose = "";
	c->emitter_timer.invalidate();
	c->body_temperature = 0.0f;
	c->stand_anim = c->death_anim = c->drop_anim = c->carry_anim = -1;
	c->death_direction = 2;
	c->helmet_mesh = nullptr;
	c->item_handle = -1;
	c->burn = nullptr;
	c->land_sound = -1;
	c->ambient[0] = c->ambient[1] = c->ambient[2] = 64;
	c->shadow = ShadowCaster{};
}

void fade_the_excess()
{
	// The excess is counted once, and each fade started takes one body out of the removable set.
	// With two bodies over the limit, the two oldest start to fade.
	for (int excess = corpse_removable_count() - CORPSE_MAX_UNFADED; excess > 0; excess--)
		corpse_start_fade(corpse_oldest_removable());
}

void play_to_end(Corpse *c, int anim)
{
	kmesh_stop_all_states_pub(c->mesh);
	kmesh_stop_all_actions_pub(c->mesh);
	// Held, so that running past its end leaves the last frame posed.
	kmesh_play_anim_pub(c->mesh, anim, 1.0f, true);
	// One long step poses the body at once: a 2 second animation is advanced by 2.3. The collision
	// spheres are refitted afterwards because the prop points have moved with the pose.
	kmesh_process_pub(c->mesh, kmesh_anim_length_pub(c->mesh, anim) + POSE_EXTRA_SECONDS, 0, &c->pos, &c->orient,
			  0);
	corpse_update_collision_spheres(c);
}

Vector3 sphere_world(const Corpse *c, const CollisionSphere &s)
{
	// Sphere centres are kept in the body's own space, so they are turned by its orientation
	// before its position is added.
	return s.centre.unrotated(c->physics.orient) + c->physics.pos;
}

} // namespace

void corpse_init()
{
	list_head = list_tail = nullptr;
	list_count = 0;
}

void corpse_level_reset() {}

// The mark stays until corpse_render_at next draws the body and clears it.
void corpse_mark_unseen()
{
	for (Corpse *c = list_head; c; c = c->list_next)
		if (!(c->flags & OF_RENDERED))
			c->corpse_flags |= CORPSE_UNSEEN;
}

Corpse *corpse_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_CORPSE ? static_cast<Corpse *>(obj) : nullptr;
}

Corpse *corpse_first()
{
	return list_head;
}

Corpse *corpse_next(const Corpse *c)
{
	return c ? c->list_next : nullptr;
}

int corpse_count()
{
	return list_count;
}

bool corpse_is_fading(const Corpse *c)
{
	return c && (c->corpse_flags & CORPSE_FADING);
}

// Null counts as kept, so the removal code leaves it alone. A hidden body is kept too, whatever
// its corpse flags say.
bool corpse_is_kept(const Corpse *c)
{
	return !c || (c->corpse_flags & (CORPSE_KEPT_BY_ENTITY | CORPSE_KEPT)) || (c->flags & OF_HIDDEN);
}

int corpse_removable_count()
{
	int n = 0;
	for (Corpse *c = list_head; c; c = c->list_next)
		n += !corpse_is_fading(c) && !corpse_is_kept(c);
	return n;
}

// Compares creation times instead of taking the head, since restored bodies join the tail with
// their old times. On a tie the one nearer the head wins.
Corpse *corpse_oldest_removable()
{
	Corpse *oldest = nullptr;
	for (Corpse *c = list_head; c; c = c->list_next)
		if (!corpse_is_fading(c) && !corpse_is_kept(c) && (!oldest || c->created < oldest->created))
			oldest = c;
	return oldest;
}

// Does nothing for a body already fading, so a second call cannot set the fade back to 1.
void corpse_start_fade(Corpse *c)
{
	if (!c || corpse_is_fading(c) || corpse_is_kept(c))
		return;
	c->fade = 1.0f;
	c->corpse_flags |= CORPSE_FADING;
}

void corpse_update_collision_spheres(Corpse *c)
{
	if (!c || !c->mesh)
		return;
	const int points = kmesh_get_num_prop_points_pub(c->mesh);
	float r = 0.0f;
	for (int i = 0; i < c->physics.spheres.count; i++) {
		CollisionSphere *s = c->physics.spheres.at(i);
		if (i < points) {
			Vector3 p;
			float unused;
			kmesh_get_prop_point_pub(c->mesh, i, &p, &unused);
			Vector3 world;
			// A zero position and identity orientation give the point relative to the body, which
			// is the space the spheres are kept in.
			if (kmesh_get_prop_point_world(c->mesh, i, &world, &vec_zero, &mat_identity))
				p = world;
			s->centre = p;
		}
		r = std::max(r, s->centre.length() + s->radius);
	}
	if (c->physics.spheres.count > 0) {
		c->physics.radius = r;
		c->radius = r;
	}
}

void corpse_pose_death(Corpse *c)
{
	if (c && character_mesh(c) && c->death_anim >= 0)
		play_to_end(c, c->death_anim);
}

// Unlike corpse_pose_death this starts the animation from its beginning, not held, and leaves
// corpse_frame to advance it.
void corpse_replay_death(Corpse *c)
{
	if (!c || !character_mesh(c) || c->death_anim < 0)
		return;
	kmesh_stop_all_actions_pub(c->mesh);
	kmesh_play_anim_pub(c->mesh, c->death_anim, 1.0f, false);
}

void corpse_pose_to_end(Corpse *c, int anim)
{
	if (c && character_mesh(c) && anim >= 0)
		play_to_end(c, anim);
}

// Returns null for a null entity or when the object cannot be made. In the second case the entity
// has already been flagged for deletion and still has its mesh and helmet. A non-zero keep exempts
// the body from the limit on unfaded corpses; a non-zero pose_death_action defers the death pose
// to the next corpse_frame.
Corpse *corpse_create(Entity *entity, const char *pose, const Vector3 &pos, const Matrix3 &orient, int keep,
		      int pose_death_action)
{
	// 1.
	if (!entity)
		return nullptr;
	const EntityClass *cls = entity->info;
	// Without a corpse mesh of its own the corpse takes the entity's.
	const bool own_mesh = cls && cls->corpse_mesh_file.length() > 0;
	// This only marks the entity, which is still read and partly emptied below.
	obj_flag_for_deletion(entity);
	// 2.
	ObjCreateInfo info;
	info.drag = entity->physics.drag;
	info.mass = entity->physics.mass;
	info.radius = entity->physics.radius;
	info.pos = pos;
	info.orient = orient;
	// The two values differ in bit 0x40, which the class flag adds. corpse_restore_all repeats
	// this choice, so the two must stay in step.
	info.physics_flags = cls && (cls->flags & ECF_COLLIDE_CORPSE) ? 0x73 : 0x33;
	for (int i = 0; i < entity->physics.spheres.count; i++)
		info.spheres.push(*entity->physics.spheres.at(i));
	// 4.
	if (own_mesh) {
		info.mesh_name = cls->corpse_mesh_file.c_str();
		info.mesh_kind = OBJ_MESH_STATIC;
	}
	auto *corpse = static_cast<Corpse *>(obj_create(OBJ_TYPE_CORPSE, -1, entity->handle, &info, 0, nullptr));
	if (!corpse)
		return nullptr;
	reset_fields(corpse);
	// The mesh changes hands only once the corpse exists, so a full pool
	// leaves it with the entity, which frees it.
	if (!own_mesh) {
		corpse->mesh = entity->mesh;
		// The flag tells the entity's deletion that the mesh now belongs to someone else.
		entity->flags |= OF_MESH_NOT_OWNED;
		corpse->root_bone = entity->root_bone;
	}
	// 3.
	corpse->static_light = entity->static_light;
	corpse->uid = entity->uid;
	corpse->team = entity->team;
	for (int i = 0; i < 3; i++)
		corpse->ambient[i] = entity->ambient[i];
	corpse->life = cls ? cls->life : 100.0f;
	corpse->class_index = entity->class_index;
	corpse->created = level_globals.level_time;
	corpse->stand_anim = entity->states[ESTATE_STAND].anim;
	corpse->physics.vel = corpse->physics.rot_vel = {0, 0, 0};
	// The shadow names the corpse's own mesh: a mesh of its own replaces the
	// entity's, which goes with the entity, and its nodes are not the entity's.
	if (!(entity->entity_flags2 & 0x2))
		shadow_get_caster(entity->radius, corpse->mesh, own_mesh ? -1 : entity->root_bone, pos, orient,
				  &corpse->shadow);
	// 5.
	const bool custom = cls && (cls->flags & ECF_CUSTOM_CORPSE);
	if (!own_mesh && entity_has_character_mesh(entity)) {
		const int action = pose ? entity_action_by_name(pose) : -1;
		// A class with a custom corpse skips this branch, so death_anim stays -1 and the death
		// pose functions leave the body as it is.
		if (!custom && action >= 0 && entity->actions[action].anim >= 0) {
			corpse->death_anim = entity->actions[action].anim;
			// Left to corpse_frame, which plays the animation to its end and refits the spheres
			// again.
			if (pose_death_action)
				corpse->corpse_flags |= CORPSE_POSE_PENDING;
			corpse_update_collision_spheres(corpse);
		} else if (custom && (entity->entity_flags & EF_CUSTOM_DEATH) &&
			   entity->states[ESTATE_CUSTOM].anim >= 0) {
			kmesh_set_anim_weight_pub(corpse->mesh, entity->states[ESTATE_CUSTOM].anim, 1.0f);
			corpse->corpse_flags |= CORPSE_CUSTOM_POSE;
		}
		corpse->drop_anim = entity->actions[0].anim;
		corpse->carry_anim = entity->actions[1].anim;
	}
	// 6.
	corpse->pose = pose ? pose : "";
	if (cls && cls->corpse_emitter >= 0) {
		if (ParticleEmitter *em = emitter_create(corpse->handle, cls->corpse_emitter, corpse->room, &corpse->pos,
							 true)) {
			em->next = corpse->emitters;
			corpse->emitters = em;
		}
		// Seconds become milliseconds, rounded: 2.5 gives 2500. With a lifetime of 0 the timer
		// stays invalid and corpse_frame never switches the emitter off.
		if (cls->corpse_emitter_lifetime > 0.0f)
			corpse->emitter_timer.set(int(cls->corpse_emitter_lifetime * 1000.0f + 0.5f));
	}
	// 7.
	if (cls && (cls->flags & ECF_HUMANOID))
		corpse->corpse_flags |= CORPSE_HUMANOID;
	if (entity_drools_slime(entity))
		corpse->corpse_flags |= CORPSE_SLIME;
	if (entity->entity_flags2 & 0x8)
		corpse->corpse_flags |= CORPSE_KEPT_BY_ENTITY;
	if (keep)
		corpse->corpse_flags |= CORPSE_KEPT;
	// 8.
	list_append(corpse);
	// Runs after the append, so the new body counts towards the limit, and after the keep flags
	// are set, so a kept body neither counts nor fades.
	fade_the_excess();
	// 9.
	corpse->body_temperature = cls ? cls->body_temperature : 0.0f;
	corpse->death_direction = death_direction_of(pose);
	if ((entity->entity_flags & EF_HELMET_ON) && entity->helmet_mesh) {
		// Ownership moves with the pointer: the entity's is cleared so that corpse_delete is the
		// one to free the helmet.
		corpse->helmet_mesh = entity->helmet_mesh;
		entity->helmet_mesh = nullptr;
	}
	// 10.
	if ((corpse->physics.flags & PF_COLLIDE_OBJECTS) && !(corpse->flags & OF_PAIRS_DEFERRED))
		obj_add_pairs(corpse);
	gib_on_corpse(entity);
	return corpse;
}

// The per-frame step: fading, emitter cut-off, cooling, the deferred pose and the attached item,
// then the animation. A body with negative life is marked and skips the rest.
void corpse_frame(Corpse *c)
{
	// 1.
	if (c->life < 0.0f) {
		c->flags |= OF_DELETE;
		return;
	}
	// 2.
	if (c->corpse_flags & CORPSE_FADING) {
		// The fade starts at 1 and loses the frame time, so a body takes one second to vanish.
		c->fade -= frame_time;
		if (c->fade <= 0.0f)
			obj_flag_for_deletion(c);
	}
	// 3.
	if (c->emitter_timer.valid() && c->emitter_timer.elapsed()) {
		// Invalidated so that the emitters are switched off once, not again on each later frame.
		c->emitter_timer.invalidate();
		for (ParticleEmitter *em = c->emitters; em; em = em->next)
			em->on = false;
	}
	// 4.
	if (c->body_temperature > 0.0f) {
		const EntityClass *cls = class_of(c);
		// With a class temperature of 37 the loss is 0.074 a second. Without a valid class the
		// rate is 0 and the temperature holds.
		c->body_temperature -= frame_time * COOLING_RATE * (cls ? cls->body_temperature : 0.0f);
		if (c->body_temperature < 0.0f)
			c->body_temperature = 0.0f;
	}
	// 5.
	if ((c->corpse_flags & CORPSE_POSE_PENDING) && c->death_anim >= 0 && character_mesh(c)) {
		play_to_end(c, c->death_anim);
		c->corpse_flags &= ~CORPSE_POSE_PENDING;
	}
	// 6.
	if (Object *item = obj_from_handle(c->item_handle)) {
		// The item follows the root bone, or the body's origin when there is no mesh or bone. Its
		// orientation is left alone.
		Vector3 at = c->pos;
		Matrix3 unused;
		if (c->mesh && c->root_bone >= 0)
			kmesh_get_node_world_transform(c->mesh, c->root_bone, &c->orient, &c->pos, &unused, &at);
		obj_set_position(item, &at);
	}
	// 7.
	if (c->mesh)
		kmesh_process_pub(c->mesh, frame_time, 0, &c->pos, &c->orient, 0);
}

// Handles a contact in three stages: a hard hit bursts the body, a body that was not dropped stops
// dead, and a dropped one plays its landing and bounces until it is supported. Returns 0 in the
// first two cases and 1 in the third.
int corpse_on_collide(Corpse *c)
{
	PhysicsInfo &p = c->physics;
	CollideHit &hit = p.contact;
	// 1.
	if (p.vel.dot(hit.normal) < HARD_LANDING) {
		const Object *other = obj_from_handle(hit.mover_handle);
		bool melee = false;
		if (other && other->type == OBJ_TYPE_WEAPON) {
			const WeaponInfo *w = static_cast<const Weapon *>(other)->info;
			// A hard contact with a melee weapon does not burst the body. A weapon without info
			// counts as not melee.
			melee = w && (w->flags & WEAPON_FLAG_MELEE);
		}
		if (!melee) {
			gib_spawn_blood(SPLAT_BLOOD, p.pos, p.vel);
			play_3d(SOUND_CORPSE_SPLAT, p.pos);
			obj_flag_for_deletion(c);
			return 0;
		}
	}
	// 2.
	if (!(c->corpse_flags & CORPSE_DROPPED)) {
		physics_stop_motion(&p);
		return 0;
	}
	// 3.
	if (character_mesh(c) && c->drop_anim >= 0) {
		kmesh_stop_all_states_pub(c->mesh);
		kmesh_stop_all_actions_pub(c->mesh);
		kmesh_play_anim_pub(c->mesh, c->drop_anim, 1.0f, false);
		kmesh_process_pub(c->mesh, kmesh_anim_length_pub(c->mesh, c->drop_anim) * DROP_ADVANCE, 0, &c->pos,
				  &c->orient, 0);
		// A bouncing body touches down repeatedly; the sound is started again only once the last
		// one has ended.
		if (c->land_sound < 0 || !snd_is_playing(c->land_sound))
			c->land_sound = play_3d(SOUND_CORPSE_DROP, p.pos);
	}
	// 4.
	if (p.spheres.count < 2)
		return 1;
	// The body counts as supported when rays one unit down from its sphere centres hit something
	// for at least two of them. That is why fewer than two spheres returned early above.
	CollideHit shared;
	int hits = 0;
	for (int i = 0; i < p.spheres.count; i++) {
		const Vector3 from = sphere_world(c, *p.spheres.at(i));
		hits += collide_ray(from, from - Vector3{0, 1, 0}, RAY_INVISIBLE, &shared);
	}
	if (hits < 2) {
		// Turns the speed into the surface around with a tenth added: hitting at 10 gives s = 11,
		// so a body straight above the contact leaves at 1. The second term pushes an off-centre
		// body away from the contact point, by half of s when normal and offset have a dot product
		// of 0.5. A body already moving away has s below 0 and is left alone.
		const float s = -BOUNCE * p.vel.dot(hit.normal);
		if (s > 0.0f) {
			const Vector3 d = (p.pos - hit.point).normalized_safe();
			p.vel += hit.normal * s + d * ((1.0f - hit.normal.dot(d)) * s);
		}
		return 1;
	}
	// The ray result replaces the contact, so the test below concerns what lies under the body,
	// not what it struck.
	hit = shared;
	// 5.
	physics_stop_motion(&p);
	p.vel = p.rot_vel = {0, 0, 0};
	// Zero inverse mass means an immovable object: a body that comes to rest on one, not on the
	// level itself, starts to fade.
	if (hit.inv_mass == 0.0f && obj_from_handle(hit.mover_handle))
		corpse_start_fade(c);
	return 1;
}

void corpse_render(Corpse *c)
{
	corpse_render_at(c, c->pos, c->orient);
}

// Draws the body at a given pose, which need not be its own. Fade sets the alpha, and burning
// darkens the ambient light used as the tint.
void corpse_render_at(Corpse *c, const Vector3 &pos, const Matrix3 &orient)
{
	// 1.
	if (!c->mesh)
		return;
	MeshRenderParams p;
	p.flags = MESH_RENDER_KEEP_TINT;
	if (player_local && player_local->goggles) {
		p.flags |= MESH_RENDER_KEEP_FLAT_COLOR;
		p.flat_color[0] = 0;
		p.flat_color[1] = 32;
		p.flat_color[2] = 0;
	}
	// 3.
	if (c->corpse_flags & CORPSE_FADING)
		p.alpha = std::clamp(int(c->fade * 255.0f + 0.5f), 0, 255);
	// A burning body darkens with its fire's progress, which the fire keeps,
	// and is named on the game's trace with its brightness; a burnt one is dark.
	float brightness = (c->corpse_flags & CORPSE_BURNT) ? BURNT_BRIGHTNESS : 1.0f;
	if (!(c->corpse_flags & CORPSE_BURNT) && (c->corpse_flags & CORPSE_BURNING) && c->burn) {
		// Half-way through the fire brightness is 1 - 0.5 * 0.54 = 0.73. At full progress it
		// reaches 0.46, the burnt value, so nothing jumps when the burnt flag takes over.
		const float progress = std::min(fire_burn_fraction(static_cast<const BurnRecord *>(c->burn)), 1.0f);
		if (progress > 0.0f)
			brightness = 1.0f - progress * (1.0f - BURNT_BRIGHTNESS);
		char shade[16];
		snprintf(shade, sizeof shade, "%.3f", brightness);
		gameplay_trace("corpse_burning", shade);
	}
	// 4.
	for (int i = 0; i < 3; i++)
		p.color[i] = uint8_t(c->ambient[i] * brightness);
	kmesh_render(c->mesh, &pos, &orient, &p);
	c->corpse_flags &= ~CORPSE_UNSEEN;
	const EntityClass *cls = class_of(c);
	if (c->helmet_mesh && cls && cls->helmet_point >= 0) {
		Vector3 at;
		Matrix3 turned;
		kmesh_get_node_world_transform(c->mesh, cls->helmet_point, &orient, &pos, &turned, &at);
		// Shares the body's parameters, so the helmet fades and darkens with it.
		kmesh_render(c->helmet_mesh, &at, &turned, &p);
	}
}

// Only explosive damage counts. A body brought to exactly 0 life survives; below 0 it goes.
void corpse_damage(Corpse *c, float amount, int, int damage_type)
{
	if (!c || damage_type != DAMAGE_TYPE_EXPLOSIVE)
		return;
	c->life -= amount;
	if (c->life < 0.0f)
		obj_flag_for_deletion(c);
}

// Releases what the body holds: the attached item is deleted with it, the fire record given back
// and the helmet freed. Each reference is cleared afterwards, so a second call finds nothing to
// release.
void corpse_delete(Corpse *c)
{
	c->pose = "";
	if (Object *item = obj_from_handle(c->item_handle))
		obj_flag_for_deletion(item);
	c->item_handle = -1;
	if (c->burn) {
		fire_release(static_cast<BurnRecord *>(c->burn), false);
		c->burn = nullptr;
	}
	if (c->helmet_mesh) {
		kmesh_free(c->helmet_mesh);
		c->helmet_mesh = nullptr;
	}
	list_unlink(c);
}

// ---- Saving ----

namespace {

// Fills a 32-byte field. Copying at most 31 characters over zeros leaves a terminator, which
// name_terminated checks for on loading; longer names are cut.
void put_name(uint8_t *out, const char *name)
{
	std::memset(out, 0, 32);
	if (name)
		std::strncpy(reinterpret_cast<char *>(out), name, 31);
}

bool name_terminated(const uint8_t *field)
{
	return std::memchr(field, 0, 32) != nullptr;
}

// The uid is the first four bytes of a record; the first match wins, and null means none.
const uint8_t *record_of(const uint8_t records[][CORPSE_SAVE_RECORD_SIZE], int count, int uid)
{
	for (int k = 0; k < count; k++)
		if ((int32_t)le::get32(records[k]) == uid)
			return records[k];
	return nullptr;
}

// The fields past the common record.
void apply_fields(Corpse *c, const uint8_t *r)
{
	// These offsets must match the ones corpse_save_all writes.
	c->class_index = (int32_t)le::get32(r + 384);
	c->created = le::getf(r + 388);
	c->fade = le::getf(r + 392);
	c->corpse_flags = le::get32(r + 436);
	sr_unpack_timestamp(&c->emitter_timer, (int32_t)le::get32(r + 440));
	c->body_temperature = le::getf(r + 444);
	c->stand_anim = (int32_t)le::get32(r + 448);
	c->death_anim = (int32_t)le::get32(r + 452);
	c->drop_anim = (int32_t)le::get32(r + 456);
	c->carry_anim = (int32_t)le::get32(r + 460);
	c->death_direction = (int32_t)le::get32(r + 464);
}

} // namespace

// Writes one fixed-size record per body that is not persistent, up to CORPSE_SAVE_MAX, with the
// head of the list first. Fields sit at fixed byte offsets that the validity check and the restore
// repeat, so a change here needs the same change there.
void corpse_save_all(uint8_t records[][CORPSE_SAVE_RECORD_SIZE], uint8_t *count)
{
	int n = 0;
	for (Corpse *c = list_head; c && n < CORPSE_SAVE_MAX; c = c->list_next) {
		if (c->flags & OF_PERSISTENT)
			continue;
		uint8_t *r = records[n++];
		std::memset(r, 0, CORPSE_SAVE_RECORD_SIZE);
		obj_save_common(c, r);
		le::putf(r + 60, c->physics.mass);
		le::putf(r + 64, c->physics.radius);
		// Spheres take 24 bytes each from offset 72, and the class index sits at 384, so there is
		// room for 13; a larger limit would overwrite the later fields.
		const int spheres = std::min(c->physics.spheres.count, CORPSE_SAVE_MAX_SPHERES);
		le::put32(r + 68, (uint32_t)spheres);
		for (int i = 0; i < spheres; i++) {
			const CollisionSphere &s = *c->physics.spheres.at(i);
			uint8_t *o = r + 72 + 24 * i;
			le::putf(o + 0, s.centre.x);
			le::putf(o + 4, s.centre.y);
			le::putf(o + 8, s.centre.z);
			le::putf(o + 12, s.radius);
			le::putf(o + 16, s.spring_constant);
			le::putf(o + 20, s.spring_length);
		}
		le::put32(r + 384, (uint32_t)c->class_index);
		le::putf(r + 388, c->created);
		le::putf(r + 392, c->fade);
		// The pending bit goes into each record; corpse_restore_all poses the body itself and then
		// clears it.
		le::put32(r + 436, c->corpse_flags | CORPSE_POSE_PENDING);
		le::put32(r + 440, (uint32_t)sr_pack_timestamp(c->emitter_timer));
		le::putf(r + 444, c->body_temperature);
		le::put32(r + 448, (uint32_t)c->stand_anim);
		le::put32(r + 452, (uint32_t)c->death_anim);
		le::put32(r + 456, (uint32_t)c->drop_anim);
		le::put32(r + 460, (uint32_t)c->carry_anim);
		le::put32(r + 464, (uint32_t)c->death_direction);
		put_name(r + 468, c->helmet_mesh ? kmesh_get_name(c->helmet_mesh) : "");
		put_name(r + 500, c->mesh ? kmesh_get_name(c->mesh) : "");
	}
	*count = (uint8_t)n;
}

// Checks what the restore relies on: the class index selects a table entry, the sphere count
// bounds a loop over the record, and the names are read as C strings. Non-finite numbers are
// refused before they can reach the physics.
bool corpse_save_record_valid(const uint8_t r[CORPSE_SAVE_RECORD_SIZE])
{
	const int cls = (int32_t)le::get32(r + 384);
	const int spheres = (int32_t)le::get32(r + 68);
	if (cls < 0 || cls >= num_entity_classes || spheres < 0 || spheres > CORPSE_SAVE_MAX_SPHERES)
		return false;
	if (!name_terminated(r + 468) || !name_terminated(r + 500))
		return false;
	for (int off : {60, 64, 388, 392, 444})
		if (!std::isfinite(le::getf(r + off)))
			return false;
	// Six floats per sphere: two spheres check offsets 72 to 116.
	for (int i = 0; i < spheres * 6; i++)
		if (!std::isfinite(le::getf(r + 72 + 4 * i)))
			return false;
	return true;
}

// Works in two passes: bodies already in the level take their record or are flagged for deletion,
// then records without a live body make new ones. Persistent bodies are left out of the first
// pass. An invalid record is skipped, not fatal.
void corpse_restore_all(const uint8_t records[][CORPSE_SAVE_RECORD_SIZE], int count)
{
	// 1.
	for (Corpse *c = list_head; c; c = c->list_next) {
		if (c->flags & OF_PERSISTENT)
			continue;
		// A live body takes only the common part of its record; its fade, flags and temperature
		// stay as they are.
		if (const uint8_t *r = count > 0 ? record_of(records, count, c->uid) : nullptr)
			obj_restore_common(c, r);
		else
			obj_flag_for_deletion(c);
	}
	// 2.
	for (int k = 0; k < count; k++) {
		const uint8_t *r = records[k];
		const int uid = (int32_t)le::get32(r);
		bool live = false;
		// A body flagged for deletion does not count as live, so its record can still make a new
		// one.
		for (Corpse *c = list_head; c && !live; c = c->list_next)
			live = c->uid == uid && !(c->flags & OF_DELETE);
		if (live || !corpse_save_record_valid(r))
			continue;
		const int cls_index = (int32_t)le::get32(r + 384);
		const EntityClass &cls = entity_classes[cls_index];
		ObjCreateInfo info;
		obj_save_read_pose(r, &info.orient, &info.pos);
		info.mass = le::getf(r + 60);
		info.radius = le::getf(r + 64);
		info.drag = 0.0f;
		info.material = 3;
		// The class decides as at creation: a "collide_corpse" body keeps
		// colliding with objects after a restore.
		info.physics_flags = (cls.flags & ECF_COLLIDE_CORPSE) ? 0x73 : 0x33;
		const int spheres = (int32_t)le::get32(r + 68);
		for (int i = 0; i < spheres; i++) {
			const uint8_t *o = r + 72 + 24 * i;
			CollisionSphere s;
			s.centre = {le::getf(o), le::getf(o + 4), le::getf(o + 8)};
			s.radius = le::getf(o + 12);
			s.spring_constant = le::getf(o + 16);
			s.spring_length = le::getf(o + 20);
			info.spheres.push(s);
		}
		auto *c = static_cast<Corpse *>(obj_create(OBJ_TYPE_CORPSE, -1, -1, &info, 0, nullptr));
		if (!c)
			continue;
		reset_fields(c);
		obj_restore_common(c, r);
		// The body comes back at rest, whatever the common record set.
		c->physics.vel = c->physics.rot_vel = {0, 0, 0};
		// Must follow reset_fields, which would wipe these values, and precede the posing below,
		// which needs death_anim.
		apply_fields(c, r);
		char helmet[32], mesh[32];
		std::memcpy(helmet, r + 468, 32);
		std::memcpy(mesh, r + 500, 32);
		if (helmet[0])
			c->helmet_mesh = kmesh_create_static(helmet);
		if (mesh[0]) {
			// The kind is told from the name: one containing "k3d" loads as a static mesh, any
			// other as a character.
			const int kind = strstr(mesh, "k3d") ? OBJ_MESH_STATIC : OBJ_MESH_CHARACTER;
			obj_load_mesh(c, mesh, kind);
		}
		if (character_mesh(c)) {
			if (c->death_anim >= 0)
				play_to_end(c, c->death_anim);
			else
				kmesh_stop_all_states_pub(c->mesh);
		}
		c->corpse_flags &= ~CORPSE_POSE_PENDING;
		// Ambient light is not among the fields apply_fields reads, so it is looked up again from
		// the floor.
		level_find_floor_below(c->ambient, c);
		list_append(c);
	}
}

// Gives a body its character mesh by name, but only when that character is already loaded, and
// poses it at the end of its death. Otherwise the body is flagged for deletion.
void corpse_restore_mesh(Corpse *c, const char *mesh_name)
{
	if (!c)
		return;
	if (mesh_name && mesh_name[0] && kmesh_character_is_loaded(mesh_name) && obj_load_mesh(c, mesh_name, OBJ_MESH_CHARACTER)) {
		kmesh_stop_all_states_pub(c->mesh);
		if (c->death_anim >= 0)
			play_to_end(c, c->death_anim);
		return;
	}
	obj_flag_for_deletion(c);
	if (player_local)
		if (Entity *e = entity_from_handle(player_local->entity_handle); e && e->ai.carried_corpse == c->handle) {
			// The local player's entity may be carrying the body that is going away, so its handle
			// is dropped too.
			e->ai.carried_corpse = -1;
			e->ai.corpse_check_time.set(500);
		}
}
