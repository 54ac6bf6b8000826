// Drawing an entity for the view being drawn: which entities are drawn, the
// mesh render parameters they use (goggles, power-up overlays), the weapons
// in their hands and their attachments (thrusters, warm-up, eye lights,
// helmet, jeep gun, nano shield, respawn effect); and where a character's
// third-person muzzle flash shows.
#include <cmath>

#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/entity_render.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/os/timer.h"

namespace {

constexpr uint32_t EF2_INVULNERABLE = 1u << 18;
constexpr uint32_t EF_SHOW_STAND_ONLY = 0x800000; // object flag: shown in its stand pose
constexpr uint32_t EF_RENDER_FLAG18 = 1u << 18;
constexpr int AI_SUBMODE_TURRET_ALERT = 9;
constexpr GrMode EYE_LIGHT_MODE = GrMode::make(2, 2, 3, 2, 1, 0);

// Bitmaps loaded on first use and kept.
int cached_bitmap(int *slot, const char *name)
{
	if (*slot == -2)
		*slot = bm_load(name);
	return *slot;
}
int red_light = -2, green_light = -2, damage_overlay = -2, invuln_overlay = -2, glow_gradient = -2;

Player *viewer()
{
	return gameplay_render_player ? gameplay_render_player : player_local;
}

bool first_person(const Player *p)
{
	return p && camera_get_mode(p->camera_slot) == CAMERA_FIRST_PERSON;
}

// The goggle view of the viewer: render flags and colour.
void apply_goggles(MeshRenderParams *params, const Player *p)
{
	if (!p || !p->goggles)
		return;
	params->flags |= p->goggles == 2 ? 3 : 2;
	params->flat_color[0] = 0;
	params->flat_color[1] = 32;
	params->flat_color[2] = 0;
	params->alpha = 255;
}

void render_at_point(KMesh *mesh, KMesh *host, int point, const Entity *e, const Matrix3 &orient,
		     const MeshRenderParams &params)
{
	if (!mesh)
		return;
	Vector3 pos = e->pos;
	Matrix3 m = orient;
	if (host && point >= 0)
		kmesh_get_node_world_transform(host, point, &e->orient, &e->pos, &m, &pos);
	kmesh_render(mesh, &pos, &m, &params);
}

// A copy of m turned by angle radians about its own forward axis.
Matrix3 spun(const Matrix3 &m, float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	Matrix3 out = m;
	out.rvec = m.rvec * c + m.uvec * s;
	out.uvec = m.uvec * c - m.rvec * s;
	return out;
}

} // namespace

void entity_render_load_bitmaps()
{
	// The eye lights of turrets and cameras, the power-up overlays and the
	// glow gradient are loaded with the classes, so the first entity drawn
	// in a level does not stall on a file read.
	for (int *slot : {&red_light, &green_light, &damage_overlay, &invuln_overlay, &glow_gradient})
		*slot = -2;
	cached_bitmap(&red_light, "Light_lilredflare01.tga");
	cached_bitmap(&green_light, "Light_lilgreenflare01.tga");
	cached_bitmap(&damage_overlay, "powerup-damage.kbm");
	cached_bitmap(&invuln_overlay, "powerup-invuln.kbm");
	cached_bitmap(&glow_gradient, "glograd.tga");
}

int entity_render_bitmap(EntityRenderBitmap which)
{
	switch (which) {
	case EntityRenderBitmap::RedEyeLight: return red_light;
	case EntityRenderBitmap::GreenEyeLight: return green_light;
	case EntityRenderBitmap::DamageOverlay: return damage_overlay;
	case EntityRenderBitmap::InvulnerableOverlay: return invuln_overlay;
	case EntityRenderBitmap::GlowGradient: return glow_gradient;
	}
	return -1;
}

bool entity_render_skipped(const Entity *e, const Player *p)
{
	Entity *own = p ? entity_from_handle(p->entity_handle) : nullptr;
	// The viewer does not see its own body from first person, unless he uses
	// something (a turret he sits at, a monitor he looks through).
	if (own == e && first_person(p) && !monitor_rendering_view() && !player_is_viewing_monitor(p)) {
		const Entity *host = entity_from_handle(own->host_handle);
		if (!host || !entity_is_turret(host))
			return true;
	}
	// Nor the entity it looks through (a monitor's camera, a set_view entity).
	if (own && own != e && first_person(p) && !monitor_rendering_view() &&
	    player_get_view_entity(const_cast<Player *>(p)) == e)
		return true;
	// Nor a living humanoid whose body the eye is inside.
	if (entity_is_humanoid(e) && !entity_is_dying(e) && e->ai.mode != 1) {
		Vector3 eye;
		Matrix3 unused;
		gr_get_view(&eye, &unused);
		const float half = e->ai.height * 0.5f;
		const float dx = eye.x - e->pos.x, dz = eye.z - e->pos.z;
		if (eye.y >= e->pos.y - half && eye.y <= e->pos.y + half && dx * dx + dz * dz < 0.125f)
			return true;
	}
	// A rider shows only in a jeep.
	if (const Entity *host = entity_from_handle(e->host_handle))
		if (entity_is_vehicle(host) && !entity_is_jeep(host))
			return true;
	// The viewer's vehicle in first person, except those seen from outside.
	if (own && first_person(p) && own->host_handle == e->handle && entity_is_vehicle(e)) {
		const bool jeep_with_gunner = entity_is_jeep(e) && e->num_seats > 1 && e->seats[1].rider != -1;
		if (!entity_is_driller(e) && !entity_is_turret(e) && !jeep_with_gunner)
			return true;
	}
	return false;
}

int entity_render_lod(const Entity *e)
{
	const EntityClass *cls = e ? e->info : nullptr;
	if (!cls || !e->mesh || cls->num_lods <= 0 || kmesh_get_kind(e->mesh) != 2 ||
	    cutscene_is_running())
		return -1;
	// The distance as the view scales it, against each of the class's distances.
	const float d = gr_distance_scale(e->pos);
	int level = 0;
	for (int i = 0; i < cls->num_lods && i < ENTITY_MAX_LODS && d >= cls->lod_distances[i]; i++)
		level++;
	return level;
}

MeshRenderParams entity_render_params(Entity *e, const Player *p, Matrix3 *orient)
{
	MeshRenderParams params;
	params.lod = entity_render_lod(e);
	if (e->entity_flags & EF_RENDER_FLAG18)
		params.flags |= 0x10;
	apply_goggles(&params, p);
	if ((e->flags & EF_SHOW_STAND_ONLY) && !entity_is_dying(e)) {
		kmesh_stop_all_states_pub(e->mesh);
		kmesh_stop_all_actions_pub(e->mesh);
		if (e->states[0].anim >= 0)
			kmesh_set_anim_weight_pub(e->mesh, e->states[0].anim, 1.0f);
	}
	*orient = e->orient;
	if (entity_is_usable_turret(e) && p && entity_from_handle(p->entity_handle) &&
	    entity_from_handle(p->entity_handle)->host_handle == e->handle)
		*orient = e->eye_orient;
	params.flags |= MESH_RENDER_KEEP_TINT;
	for (int i = 0; i < 3; i++)
		params.color[i] = e->ambient[i];
	if (entity_is_vehicle(e) || (e->info && (e->info->flags2 & ECF2_DROOLS_SLIME)))
		params.flags |= MESH_RENDER_CLIP;
	const bool amp = e->entity_flags2 & EF2_DAMAGE_AMP;
	const bool invuln = e->entity_flags2 & EF2_INVULNERABLE;
	if (amp) {
		params.second_bitmap = cached_bitmap(&damage_overlay, "powerup-damage.kbm");
		if (invuln)
			params.third_bitmap = cached_bitmap(&invuln_overlay, "powerup-invuln.kbm");
	} else if (invuln) {
		params.second_bitmap = cached_bitmap(&invuln_overlay, "powerup-invuln.kbm");
	}
	return params;
}

void entity_render(Entity *e)
{
	if (!e->mesh)
		return;
	Player *p = viewer();
	if (entity_render_skipped(e, p))
		return;
	Matrix3 orient;
	const MeshRenderParams params = entity_render_params(e, p, &orient);
	kmesh_render(e->mesh, &e->pos, &orient, &params);
	if (p && p->goggles == 2)
		return;
	entity_render_weapons(e);
	entity_render_attachments(e);
}

int entity_render_weapon_shown(const Entity *e)
{
	const int w = e->current_weapon;
	if (entity_is_dying(e) || w < 0 || w >= num_weapon_types || !entity_class_holds_weapons(e))
		return -1;
	if ((e->ai.flags & AIF_DRAW_HOLD) || entity_is_carrying_corpse(e) || (e->entity_flags & EF_HOLSTERED) ||
	    entity_in_vehicle(e))
		return -1;
	// A player's remote charge shows only while his gun holds one out.
	if (entity_is_player(e) && w == remote_charge_weapon_type && !e->controller->charge_ready)
		return -1;
	// Undercover, a player carries the disguise's handgun whatever he holds.
	if (entity_is_player(e) && (e->ai.flags & AIF_DISGUISED) && undercover_handgun_weapon_type >= 0 &&
	    undercover_handgun_weapon_type < num_weapon_types)
		return undercover_handgun_weapon_type;
	return w;
}

void entity_render_weapons(Entity *e)
{
	e->entity_flags &= ~EF_WEAPON_DRAWN;
	const int shown = entity_render_weapon_shown(e);
	if (shown < 0)
		return;
	KMesh *mesh = weapon_info[shown].mesh_3p;
	if (!mesh)
		return;
	MeshRenderParams params;
	apply_goggles(&params, viewer());
	const EntityClass *cls = e->anim_class ? e->anim_class : e->info;
	const int hands = cls ? cls->primary_hands.count : 0;
	for (int i = 0; i < hands || (i == 0 && hands == 0); i++) {
		Vector3 pos;
		Matrix3 orient;
		if (entity_get_weapon_muzzle(e, i, &pos, &orient) < 0)
			break;
		// A driller's bits turn with its spin, the first hand's the other way.
		if (entity_is_driller(e))
			orient = spun(orient, i == 0 ? -e->drill_spin_angle : e->drill_spin_angle);
		kmesh_render(mesh, &pos, &orient, &params);
	}
	e->entity_flags |= EF_WEAPON_DRAWN;
}

int entity_eye_light(const Entity *e, float *size)
{
	if (e->ai.mode == AI_MODE_TURRET) {
		*size = 0.2f;
		return e->ai.submode == AI_SUBMODE_TURRET_ALERT ? cached_bitmap(&red_light, "Light_lilredflare01.tga")
								 : cached_bitmap(&green_light, "Light_lilgreenflare01.tga");
	}
	if (e->ai.mode == AI_MODE_WATCH) {
		*size = 0.1f;
		return e->ai.target != -1 ? cached_bitmap(&red_light, "Light_lilredflare01.tga")
					  : cached_bitmap(&green_light, "Light_lilgreenflare01.tga");
	}
	return -1;
}

void entity_render_attachments(Entity *e)
{
	const EntityClass *cls = e->anim_class ? e->anim_class : e->info;
	if (!cls)
		return;
	MeshRenderParams params;
	Player *p = viewer();
	apply_goggles(&params, p);
	// Thrusters, advanced by the frame.
	for (int i = 0; i < e->thruster_meshes.count && i < cls->thruster_points.count; i++) {
		KMesh *t = static_cast<KMesh *>(e->thruster_meshes.at(i));
		if (!t)
			continue;
		Vector3 pos = e->pos;
		Matrix3 orient = e->orient;
		kmesh_get_node_world_transform(e->mesh, cls->thruster_points.at(i), &e->orient, &e->pos, &orient, &pos);
		kmesh_process_pub(t, frame_time, 0, &pos, &orient, 1);
		kmesh_render(t, &pos, &orient, &params);
	}
	render_at_point(e->warmup_mesh, e->mesh, cls->muzzle_point, e, e->orient, params);
	float size = 0;
	const int light = entity_eye_light(e, &size);
	if (light >= 0 && cls->led_point >= 0) {
		Vector3 pos;
		Matrix3 orient;
		kmesh_get_node_world_transform(e->mesh, cls->led_point, &e->orient, &e->pos, &orient, &pos);
		gr_set_color(255, 255, 255, 255);
		gr_set_bitmap(light);
		gr_3d_bitmap(pos, 0.0f, size, EYE_LIGHT_MODE);
	}
	if (entity_wears_helmet(e) && cls->helmet_point >= 0) {
		Vector3 pos;
		Matrix3 orient;
		kmesh_get_node_world_transform(e->mesh, cls->helmet_point, &e->orient, &e->pos, &orient, &pos);
		if (cutscene_is_running() && (cls->flags2 & (1u << 9)))
			pos.z -= 0.03f;
		MeshRenderParams helmet = params;
		if (!(p && p->goggles)) {
			helmet.flags |= MESH_RENDER_KEEP_TINT;
			for (int i = 0; i < 3; i++)
				helmet.color[i] = e->ambient[i];
		}
		kmesh_render(e->helmet_mesh, &pos, &orient, &helmet);
	}
	if (entity_is_jeep(e) && entity_jeep_gun_mesh() && e->jeep_gun_point >= 0) {
		Vector3 pos;
		Matrix3 orient;
		kmesh_get_node_world_transform(e->mesh, e->jeep_gun_point, &e->orient, &e->pos, &orient, &pos);
		bool shown = true;
		if (e->num_seats > 1)
			if (const Entity *gunner = entity_from_handle(e->seats[1].rider)) {
				orient = gunner->orient;
				const Player *gp = player_from_entity_handle(gunner->handle);
				shown = !(gp && gp == p && first_person(gp));
			}
		if (shown)
			kmesh_render(entity_jeep_gun_mesh(), &pos, &orient, &params);
	}
	if (entity_nano_shield_active(e) && e->nano_shield_mesh) {
		Vector3 pos = e->pos;
		if (e->root_bone >= 0) {
			Vector3 bone = {0, 0, 0};
			Matrix3 unused = e->orient;
			kmesh_get_node_transform_pub(e->mesh, &bone, &unused, e->root_bone);
			pos = e->pos + bone.unrotated(e->orient);
		}
		kmesh_render(e->nano_shield_mesh, &pos, &e->orient, &params);
	}
	if (e->respawn_mesh && !obj_is_local_player_entity(e))
		kmesh_render(e->respawn_mesh, &e->pos, &e->orient, &params);
}

bool entity_muzzle_flash(Entity *e, int *glare_type, Vector3 *pos, Matrix3 *orient)
{
	if (!e->muzzle_flash_timer.valid() || e->muzzle_flash_timer.elapsed())
		return false;
	const int w = e->current_weapon;
	if (w < 0 || w >= num_weapon_types || weapon_info[w].muzzle_glare_3p < 0)
		return false;
	if (entity_is_jeep(e) && entity_get_jeep_gun_muzzle(e, pos, orient)) {
		*glare_type = weapon_info[w].muzzle_glare_3p;
		return true;
	}
	if (entity_get_weapon_mount(e, w, pos, orient) < -1)
		return false;
	*glare_type = weapon_info[w].muzzle_glare_3p;
	return true;
}
