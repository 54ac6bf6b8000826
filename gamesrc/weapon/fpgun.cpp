/*
 * Animates and draws the weapon held before the local player's camera, with its scope, infrared
 * and scanner pictures. The table gives custom arm skins, fpgun_init loads bitmaps and effect
 * meshes, and fpgun_apply_skins builds the meshes of the weapon cycle, from which fpgun_load_mesh
 * puts one in the player's hand. Events such as firing or holstering start one-shot actions, while
 * fpgun_process picks and blends the looping state and carries out a waiting switch. fpgun_render
 * draws with the pose that fpgun_process stored. The cycle's meshes are shared, so players only
 * borrow them.
 */
#include "gamesrc/weapon/fpgun.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "g_solid/light.h"
#include "g_solid/meshdecal.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_startup.h"
#include "gamesrc/gamewide/gamewide.h"
#include "g_solid/gsolid.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/object/obj_skin.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

// The custom arm sets. A multiplayer character's custom_fpgun entries are indexes into this array,
// so an arm set is known by its place in the table.
FpgunType fpgun_types[FPGUN_TYPES_MAX];
int num_fpgun_types = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/player/player_fpgun";
// Texture names the arm skins replace in a character's model, by part.
const char *const arm_textures[FPGUN_SKIN_PARTS] = {"hand1st.tga", "envirohand.tga", "armnew1.tga"};
// Indexed by the FPGUN_STATE constants, so the order here has to follow theirs.
const char *const state_names[FPGUN_STATES] = {"idle", "run", "loop_fire"};

// The per-weapon meshes are built and not yet released.
bool skins_applied = false;

// What fpgun_init loads: bitmaps (-1 none) and meshes (null none).
struct Loaded {
	int interlace = -1;
	int scope_circle = -1, scope_corner = -1, scope_numbers = -1, scope_light = -1, assault_numbers = -1;
	int fusion_armed = -1, fusion_safe = -1;
	int boom = -1, boom_frames = 0;
	float boom_seconds = 0.0f;
	int digits = -1, digit_frames = 0;
	int rail_glow = -1, smoke_dark = -1, riot_shield = -1, riot_shield_hit = -1;
	KMesh *pilot_light = nullptr;
	KMesh *charge_in_hand = nullptr;
	int riot_spark_sound = -1;
	// The shoulder cannon's screen material (-1 not found yet) and the rail
	// gun's nodes "fork_1" and "cart_1" (-2 not looked up yet).
	int cannon_screen = -1;
	int rail_fork = -2, rail_cart = -2;
	// -2 means not looked up yet. It differs from the -1 of a failed search, so a mesh without the
	// point is not searched again in each frame.
	int pilot_point = -2;
};
Loaded loaded;

bool valid_weapon(int w)
{
	return w >= 0 && w < WEAPON_TYPES_MAX;
}

// A named type may be -1. Without the first test an empty hand, which is also -1, would count as
// that weapon.
bool is_type(int w, int named)
{
	return named >= 0 && w == named;
}

// The local player's living entity; null for anyone else.
Entity *local_entity(const Player *player)
{
	return player_is_local(player) ? entity_from_handle(player->entity_handle) : nullptr;
}

// -1 stands both for no living local entity and for an entity with empty hands.
int weapon_in_hand(const Player *player)
{
	const Entity *e = local_entity(player);
	return e ? e->current_weapon : -1;
}

// The cycle slot of a player weapon; -1 none.
int cycle_slot_of(int w)
{
	if (w < 0)
		return -1;
	for (int i = 0; i < WEAPON_CYCLE_POSITIONS; i++)
		if (weapon_cycle_table[i].weapon_type == w)
			return i;
	return -1;
}

// The texture name with its extension replaced by the suffix.
void variant_name(const char *name, const char *suffix, char *out, size_t size)
{
	// The last dot counts: "arm.v2.tga" keeps "arm.v2". A name without a dot is kept whole and the
	// suffix is put after it. snprintf cuts a result that is too long for the buffer.
	const char *dot = strrchr(name, '.');
	const int stem = dot ? int(dot - name) : int(strlen(name));
	snprintf(out, size, "%.*s%s", stem, name, suffix);
}

// A bitmap that is there; -1 (not a stand-in) for a file that is not.
int load_if_present(const char *name)
{
	FileHandle fh;
	// The -1 matters later: fpgun_build_custom_mesh leaves the model's own texture in place
	// wherever the bitmap is negative.
	return file_locate(&fh, name, -1) ? bm_load(name) : -1;
}

// Fills all three colours of one arm part from a single name in the table: "hand.tga" is tried as
// it stands, then as "hand_blue.tga" and "hand_red.tga". A colour that has no file becomes -1.
void read_skin(TableParser &tp, const char *key, FpgunType &t, int part)
{
	char name[PARSE_NAME_SIZE];
	parse_required_string(tp, key);
	parse_read_delimited_string(tp, name, sizeof name, '"', '"');
	t.bitmaps[FPGUN_PLAIN][part] = load_if_present(name);
	// Replacing ".tga" by "_blue.tga" makes a name five characters longer, which the eight extra
	// bytes take up.
	char variant[PARSE_NAME_SIZE + 8];
	variant_name(name, "_blue.tga", variant, sizeof variant);
	t.bitmaps[FPGUN_BLUE][part] = load_if_present(variant);
	variant_name(name, "_red.tga", variant, sizeof variant);
	t.bitmaps[FPGUN_RED][part] = load_if_present(variant);
}

// ---- animations ----

const WeaponAnim *state_entry(int w, int entry)
{
	if (!valid_weapon(w) || entry < 0 || entry >= weapon_info[w].num_states)
		return nullptr;
	return &weapon_info[w].states[entry];
}

// The action's entry for the weapon in hand, with a loaded animation; null none.
const WeaponAnim *action_entry(const Player *player, int action)
{
	// A result other than null also promises a hand mesh, which is why callers go on to use
	// player->fpgun_hand_mesh without testing it.
	if (!player || !player->fpgun_hand_mesh || action < 0 || action >= FPGUN_ACTIONS)
		return nullptr;
	const int w = weapon_in_hand(player);
	const int i = weapon_find_anim(w, fpgun_action_names[action], false);
	if (i < 0 || weapon_info[w].actions[i].anim < 0)
		return nullptr;
	return &weapon_info[w].actions[i];
}

// There is no flag for a running action: it plays as long as its animation has time left on the
// hand mesh. An action the weapon lacks counts as finished, so a switch that waits for a missing
// holster animation goes ahead at once.
bool playing(const Player *player, int action)
{
	const WeaponAnim *a = action_entry(player, action);
	return a && kmesh_anim_time_left_pub(player->fpgun_hand_mesh, a->anim) > 0.0f;
}

// Mesh and weapon are separate arguments because one mesh can serve two weapons: fpgun_apply_skins
// passes the machine pistol's mesh a second time for its special form.
void load_weapon_anims(KMesh *mesh, int w)
{
	if (!mesh || !valid_weapon(w))
		return;
	for (const char *s : state_names)
		if (weapon_load_anim(mesh, w, s, 1) && weapon_find_anim(w, s, true) >= 0) {
		}
	for (const char *a : fpgun_action_names)
		weapon_load_anim(mesh, w, a, 0);
}

// The state choice of the frame.
void update_state(Player *player, Entity *e, int w)
{
	// Sustained fire goes before movement. The state is set only if it is neither shown nor being
	// faded to, since setting it again past the middle of the fade would turn the fade round.
	if (valid_weapon(w) && e->ai.weapon_firing[w]) {
		if (!fpgun_in_state(player, FPGUN_STATE_LOOP_FIRE))
			fpgun_set_state(player, FPGUN_STATE_LOOP_FIRE);
		return;
	}
	// After sustained fire the gun heads for idle first. The movement test below can still send it
	// on to the run in the same call.
	if (!fpgun_in_state(player, FPGUN_STATE_IDLE) && !fpgun_in_state(player, FPGUN_STATE_RUN))
		fpgun_set_state(player, FPGUN_STATE_IDLE);
	const Vector3 &in = e->ai.move_input;
	// Both input and a speed of at least 0.2 are needed, so pushing against a wall leaves the gun
	// idle. An entity that swims, falls, or neither runs nor crouches counts as still.
	const bool moving = !entity_is_swimming(e) && !entity_is_falling(e) &&
			    (in.x != 0.0f || in.y != 0.0f || in.z != 0.0f) && e->physics.vel.length() >= 0.2f &&
			    (entity_is_running(e) || entity_is_crouching(e));
	if (!moving) {
		if (!fpgun_in_state(player, FPGUN_STATE_IDLE))
			fpgun_set_state(player, FPGUN_STATE_IDLE);
		return;
	}
	if (fpgun_in_state(player, FPGUN_STATE_RUN))
		return;
	// The fidgets give way to the run.
	for (int a : {FPGUN_IDLE_1, FPGUN_IDLE_2, FPGUN_IDLE_3})
		if (const WeaponAnim *x = action_entry(player, a))
			kmesh_stop_anim_pub(player->fpgun_hand_mesh, x->anim);
	// Input above 0.1 on x or z brings up the run, while input on y alone keeps the gun idle. The
	// fidgets have been stopped in both cases.
	const bool sideways = std::fabs(in.x) > 0.1f || std::fabs(in.z) > 0.1f;
	fpgun_set_state(player, sideways ? FPGUN_STATE_RUN : FPGUN_STATE_IDLE);
}

// Prop point indexes are good for one mesh only, so fpgun_tag_mesh records the mesh they came
// from. Callers compare it with the mesh in hand and come here when the two differ. A negative tag
// means that the mesh lacks the point.
void look_up_tags(Player *player)
{
	KMesh *m = player->fpgun_hand_mesh;
	player->fpgun_muzzle_tag = kmesh_find_prop_point_pub(m, "Muzzle_1");
	player->fpgun_muzzle2_tag = kmesh_find_prop_point_pub(m, "Muzzle_2");
	player->fpgun_digit1_tag = kmesh_find_prop_point_pub(m, "ammo_digit_1");
	player->fpgun_digit2_tag = kmesh_find_prop_point_pub(m, "ammo_digit_2");
	player->fpgun_pivot_tag = kmesh_find_prop_point_pub(m, "pivot_1");
	player->fpgun_tag_mesh = m;
}

// The eye pose with the weapon's offset: where the gun hangs.
void pose_gun(Player *player, Entity *e, int w)
{
	const WeaponInfo &info = weapon_info[w];
	// The split-screen offset is for views lower than the screen; a view of full height keeps the
	// ordinary one. fpgun_render makes the same test for the field of view, and the two must agree
	// or the gun sits wrongly in its picture.
	const bool split = multi_splitscreen_active() && player->view_h < gr_screen_height();
	const Vector3 &offset = split ? info.fpgun_offset_ss : info.fpgun_offset;
	player->fpgun_view_orient = e->eye_orient;
	// The offset is given along the eye's own axes and is turned into world axes before it is
	// added.
	player->fpgun_view_pos = e->eye_pos + offset.unrotated(e->eye_orient);
}

bool live_charge_of(const Entity *e)
{
	return entity_has_live_remote_charge(e);
}

// Four quarters of a corner bitmap mirrored about the centre of the view, each
// q pixels square; returns the left and right edges of the picture.
void mirrored_quarters(int bitmap, int w, int h, int q, GrMode mode, int *left, int *right)
{
	int bw = 0, bh = 0;
	bm_get_size(bitmap, &bw, &bh);
	const int cx = w / 2, cy = h / 2;
	*left = cx - q;
	*right = cx + q;
	// The edges are set before this test so that black_bands gets usable bounds even without a
	// bitmap. With a view of 640 x 480 and q 240 they are 80 and 560.
	if (bitmap < 0 || bw <= 0 || bh <= 0)
		return;
	// The bitmap holds the upper left quarter. The two flags before the mode flip it in x and in y
	// to make the other three.
	gr_bitmap_ex(bitmap, cx - q, cy - q, q, q, 0, 0, bw, bh, false, false, mode);
	gr_bitmap_ex(bitmap, cx, cy - q, q, q, 0, 0, bw, bh, true, false, mode);
	gr_bitmap_ex(bitmap, cx - q, cy, q, q, 0, 0, bw, bh, false, true, mode);
	gr_bitmap_ex(bitmap, cx, cy, q, q, 0, 0, bw, bh, true, true, mode);
}

void black_bands(int w, int h, int left, int right)
{
	// Covers what the square picture leaves free at the sides of a wide view. In a view narrower
	// than the picture, left is negative and right lies past w, so neither band is drawn.
	gr_set_color(0, 0, 0, 255);
	if (left > 0)
		gr_rect(0, 0, left, h, gr_mode_flat);
	if (right < w)
		gr_rect(right, 0, w - right, h, gr_mode_flat);
}

void draw_animation_first_frame(int bitmap, int x, int y)
{
	if (bitmap < 0)
		return;
	gr_set_color(255, 255, 255, 255);
	gr_bitmap(bitmap, x, y, gr_mode_interface);
}

// The glow on the rail gun's fork, its flash over the view and the smoke of
// its cooling barrel.
void render_rail(Player *player, Entity *e, KMesh *mesh)
{
	Loaded &l = loaded;
	// The nodes are searched for once. Where one is missing, its position below stays at the gun's
	// own origin.
	if (l.rail_fork == -2) {
		l.rail_fork = kmesh_find_node_pub(mesh, "fork_1");
		l.rail_cart = kmesh_find_node_pub(mesh, "cart_1");
	}
	const Vector3 &gun_pos = player->fpgun_view_pos;
	const Matrix3 &gun_orient = player->fpgun_view_orient;
	Vector3 fork = gun_pos, cart = gun_pos;
	Matrix3 unused;
	if (l.rail_fork >= 0)
		kmesh_get_node_world_transform(mesh, l.rail_fork, &gun_orient, &gun_pos, &unused, &fork);
	if (l.rail_cart >= 0)
		kmesh_get_node_world_transform(mesh, l.rail_cart, &gun_orient, &gun_pos, &unused, &cart);
	if (rail_rifle_glow_mesh && l.rail_fork >= 0) {
		if (kmesh_anim_time_left_pub(rail_rifle_glow_mesh, 0) <= 0.0f)
			kmesh_play_anim_pub(rail_rifle_glow_mesh, 0, 1.0f, false);
		// Nothing else plays the glow: it runs on here, with the frame, so
		// that it ends and starts again (and its objects are placed).
		kmesh_process_pub(rail_rifle_glow_mesh, frame_time, 0, &fork, &gun_orient, 0);
		MeshRenderParams p;
		p.flags = MESH_RENDER_KEEP_FLAT_COLOR;
		p.alpha = 32;
		p.color[0] = p.color[1] = p.color[2] = 127;
		kmesh_render(rail_rifle_glow_mesh, &fork, &gun_orient, &p);
	}
	const float t = player->fpgun_fire_time;
	// fpgun_level_reset also sets the fire time to 0, which alone would look like a shot just
	// fired. Requiring a running fire or reload animation keeps the flash from showing then.
	if (fpgun_busy(player) && t < 0.4f) {
		const float s = fpgun_rail_flash(t);
		if (l.rail_glow >= 0) {
			gr_set_color(128, 255, 255, 255);
			gr_set_bitmap(l.rail_glow);
			gr_3d_bitmap(fork, 0.0f, s, gr_mode_glow);
		}
		// s peaks at 1 when t is 0.2, so the tint over the whole view reaches an alpha of at most
		// 64.
		gr_set_color(128, 255, 255, int(s * 64.0f));
		gr_rect(0, 0, gr_clip_width(), gr_clip_height(), gr_mode_flat_blend);
		gr_set_color(255, 255, 255, 255);
	}
	if (t > 0.85f && t < 3.5f) {
		// q falls in a straight line from 1 at 0.85 seconds to 0 at 3.5, the factor being 1 /
		// 2.65. It is both the chance of a puff in a drawn frame and the scale of its radius: at
		// 2.175 seconds half of the frames smoke, with a radius of 0.05.
		const float q = 1.0f - (t - 0.85f) * 0.3773585f;
		if (math_rand_float() < q) {
			const Vector3 at = cart + Vector3{math_rand_float() * 0.1f, math_rand_float() * 0.1f,
							  math_rand_float() * 0.1f};
			fpgun_rail_smoke_puff(at, q * 0.1f, e->room);
		}
	}
}

// The world's view again after the gun's own.
void restore_gun_view(Player *player, const Entity *e)
{
	// The camera slot may give no position or orientation; the entity's eye is used in its place.
	const Vector3 *cp = camera_get_pos(player->camera_slot);
	const Matrix3 *co = camera_get_orient(player->camera_slot);
	gr_setup_3d(cp ? *cp : e->eye_pos, co ? *co : e->eye_orient, player->fov, 0, 1);
}

// The marks of hits on the held riot shield, where the shield sits in the
// gun's hands, and the shield's break effect. True when the break has ended
// and taken the shield (the gun in hand is then another one).
bool render_shield(Player *player, Entity *e, KMesh *mesh, int w)
{
	const Vector3 &gun_pos = player->fpgun_view_pos;
	const Matrix3 &gun_orient = player->fpgun_view_orient;
	if (is_type(w, riot_shield_weapon_type)) {
		Vector3 at = gun_pos;
		kmesh_get_prop_point_world(mesh, kmesh_find_prop_point_pub(mesh, "fk-shield"), &at, &gun_pos, &gun_orient);
		// Moves the point along the gun's own axes: 0.005 up, 0.065 back and 0.01 to the left.
		at += gun_orient.uvec * 0.005f - gun_orient.fvec * 0.065f - gun_orient.rvec * 0.01f;
		// Kept for fpgun_shield_broken, which copies this pose as the place where the shield
		// drops. It is written only while the shield is drawn, so it is the pose of the last drawn
		// frame.
		player->fpgun_shield_pos = at;
		player->fpgun_shield_orient = gun_orient;
		for (int handle : player->gun_hit_decals)
			if (const MeshDecal *d = meshdecal_from_handle(handle)) {
				gameplay_trace("meshdecal_render", "shield mark");
				meshdecal_render(d, at, gun_orient, gr_mode_effect, Color(255, 255, 255, 64));
			}
	}
	if (!player->shield_broken)
		return false;
	KMesh *fx = riot_shield_break_mesh;
	// Without a break mesh, or once its animation has run out, control falls straight through to
	// the removal below, so a missing effect cannot leave a broken shield in the hand.
	if (fx && kmesh_anim_time_left_pub(fx, 0) > 0.0f) {
		kmesh_process_pub(fx, frame_time, 0, &gun_pos, &gun_orient, 0);
		const Vector3 at = gun_pos + gun_orient.rvec * 0.35f + gun_orient.uvec * 0.15f + gun_orient.fvec * 0.25f;
		gameplay_trace("kmesh_render", "shield break");
		MeshRenderParams p;
		kmesh_render(fx, &at, &gun_orient, &p);
		// Tested again after the animation has moved on, so that the frame in which it ends also
		// takes the shield away.
		if (kmesh_anim_time_left_pub(fx, 0) > 0.0f)
			return false;
	}
	// The effect is over: the shield is gone and the next weapon comes up.
	player->shield_broken = 0;
	if (riot_shield_weapon_type >= 0)
		ai_remove_weapon(&e->ai, riot_shield_weapon_type);
	// The shield has left the inventory and must not stay the current weapon while the next one is
	// picked. If there is none to pick, the hand stays empty.
	e->current_weapon = -1;
	const int next = player_pick_next_weapon(player);
	if (next >= 0)
		player_select_weapon(player, next, 1, 0);
	return true;
}

// The scientist's hands on the undercover handgun while disguised as one.
void put_on_disguise(Player *player, int w)
{
	// Works on the mesh in hand, so that has to be set first. fpgun_process calls this again after
	// a switch, because fpgun_load_mesh returns early, without coming here, when the weapon's mesh
	// is already in hand.
	if (!player->fpgun_hand_mesh || !is_type(w, undercover_handgun_weapon_type) || !player_is_undercover() ||
	    player_disguise_kind() != 1)
		return;
	// Built at the first call that gets this far and reused from then on.
	static const ObjSkin skin = [] {
		ObjSkin s;
		s.name = "scientist_gun";
		const char *const textures[] = {"scientisthand1.tga", "scientisthand1.tga", "axtelgun1st_01A.tga",
						"axtelgun1st_01.tga", "scientisthand1.tga", "scientisthand2.tga",
						"axtelgun1st_01A.tga", "axtelgun1st_01.tga",	"axtelgun1st_01.tga",
						"scientisthand2.tga"};
		for (const char *t : textures)
			s.textures[s.num_textures++] = t;
		return s;
	}();
	obj_apply_skin(player->fpgun_hand_mesh, skin);
}

void draw_scope(Player *player, int w)
{
	if (is_type(w, sniper_rifle_weapon_type))
		fpgun_draw_sniper_scope(player);
	else
		fpgun_draw_assault_scope(player);
}
} // namespace

// ---- the table ----

void fpgun_table_clear()
{
	for (FpgunType &t : fpgun_types)
		t = FpgunType{};
	num_fpgun_types = 0;
}

void fpgun_table_read(TableParser &tp)
{
	fpgun_table_clear();
	while (!parse_optional_string(tp, "#End")) {
		// A 257th entry would write past the table.
		if (num_fpgun_types >= FPGUN_TYPES_MAX)
			console_fatal_error(SOURCE, __LINE__, "Too many fpgun types in fpgun.tbl!");
		// The slot is filled before it is counted at the end of the loop, so num_fpgun_types
		// covers whole entries only. The five fields must come in this order, as each is required
		// where it is read.
		FpgunType &t = fpgun_types[num_fpgun_types];
		char name[PARSE_NAME_SIZE];
		parse_required_string(tp, "$Name:");
		parse_read_delimited_string(tp, name, sizeof name, '"', '"');
		t.name = name;
		parse_required_string(tp, "$Model:");
		parse_read_delimited_string(tp, name, sizeof name, '"', '"');
		t.model = name;
		read_skin(tp, "$Hand Texture:", t, FPGUN_HAND);
		read_skin(tp, "$Forearm Texture:", t, FPGUN_FOREARM);
		read_skin(tp, "$Bicep Texture:", t, FPGUN_BICEP);
		num_fpgun_types++;
	}
}

void fpgun_table_load()
{
	TableParser tp;
	if (parse_open(tp, "fpgun.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open fpgun.tbl");
	fpgun_table_read(tp);
}

// The index of the first entry of that name, ignoring case, in the form fpgun_build_custom_mesh
// takes as its type; -1 for null or an unknown name.
int fpgun_find_custom(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < num_fpgun_types; i++)
		if (cstr_compare_nocase(fpgun_types[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

void fpgun_init()
{
	Loaded &l = loaded;
	// Going back to the defaults also brings back the -2 marks, so that nodes and points are
	// looked up afresh.
	l = Loaded{};
	// Holds for everything loaded up to the matching call at the end, which puts the setting back
	// to 1. An early return in between would leave it off for later loads.
	gr_set_mip_filter(0);
	auto load = [](const char *name) {
		const int b = bm_load(name, -1, 0);
		if (b >= 0)
			gr_page_in_bitmap(b);
		return b;
	};
	int fps = 0, frames = 0;
	l.interlace = load("interlace64x64.tga");
	l.scope_circle = load("ass2_scope_circle.tga");
	l.scope_corner = load("scope_zoom_corner256_red.tga");
	l.scope_numbers = bm_load_animation_first("scope_numbers.kbm", &frames, &fps);
	l.scope_light = bm_load_animation_first("scope_light.kbm", &frames, &fps);
	l.assault_numbers = load("ass2_scope_numbers.tga");
	l.fusion_armed = load("fusion_rocket_armed.tga");
	l.fusion_safe = load("fusion_rocket_safe.tga");
	l.boom = bm_load_animation_first("boom01.kbm", &l.boom_frames, &fps);
	// 30 frames at 15 a second last 2 seconds. A rate of 0 gives a length of 0, and fpgun_render
	// then skips the blast, which divides by this value.
	l.boom_seconds = fps > 0 ? float(l.boom_frames) / float(fps) : 0.0f;
	l.digits = bm_load_animation_first("assault_digits.kbm", &l.digit_frames, &fps);
	l.rail_glow = load("railrifleGlowAlpha.tga");
	l.smoke_dark = load("smokedark.tga");
	l.riot_shield = load("riotshield1.tga");
	l.riot_shield_hit = load("RiotShieldHit.tga");
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++) {
		WeaponInfo &w = weapon_info[i];
		// A mesh that is already there is kept, so a second run of fpgun_init does not build it
		// again.
		if (!w.silencer_mesh && w.silencer_mesh_name.length() > 0)
			w.silencer_mesh = kmesh_create_static(w.silencer_mesh_name.c_str());
		if (!w.spark_mesh && w.spark_mesh_name.length() > 0)
			w.spark_mesh = kmesh_create_effect(w.spark_mesh_name.c_str());
	}
	l.pilot_light = kmesh_create_static("flmthrow_pilot.k3d");
	if (remote_charge_weapon_type >= 0 && weapon_info[remote_charge_weapon_type].mesh_name.length() > 0)
		l.charge_in_hand = kmesh_create_static(weapon_info[remote_charge_weapon_type].mesh_name.c_str());
	gr_set_mip_filter(1);
}

void fpgun_shutdown()
{
	// The meshes go with the mesh library, the bitmaps with the bitmap manager.
	loaded = Loaded{};
}

// ---- the meshes ----

KMesh *fpgun_build_default_mesh(int w)
{
	// Null is not fatal here. fpgun_load_mesh falls back to the mesh in weapon_info and stops the
	// program only if that is null too.
	if (!valid_weapon(w) || weapon_info[w].fpgun_mesh_name.length() == 0)
		return nullptr;
	// (The character loader reads the name less its extension.)
	KMesh *m = kmesh_create_character(weapon_info[w].fpgun_mesh_name.c_str());
	if (m)
		kmesh_mark_resident(m);
	return m;
}

KMesh *fpgun_build_custom_mesh(int type, int team)
{
	if (type < 0 || type >= num_fpgun_types)
		return nullptr;
	const FpgunType &t = fpgun_types[type];
	KMesh *m = kmesh_create_character(t.model.c_str());
	if (!m)
		return nullptr;
	kmesh_mark_resident(m);
	// Team 0 wears red and team 1 blue; any other number gives the plain arms.
	const int colour = team == 0 ? FPGUN_RED : team == 1 ? FPGUN_BLUE : FPGUN_PLAIN;
	int count = 0;
	MeshMaterial *materials = kmesh_get_materials(m, &count);
	// Materials are matched by the name of their first texture, so a model that uses the same arm
	// texture in several materials has all of them replaced. A part without a bitmap in this
	// colour keeps the model's texture.
	for (int i = 0; i < count; i++)
		for (int part = 0; part < FPGUN_SKIN_PARTS; part++)
			if (cstr_compare_nocase(materials[i].layers[0].name, arm_textures[part]) == 0 &&
			    t.bitmaps[colour][part] >= 0)
				materials[i].layers[0].bitmap = t.bitmaps[colour][part];
	return m;
}

void fpgun_apply_skins()
{
	// The flag makes repeated calls cheap: fpgun_load_mesh, fpgun_preload_anims and
	// fpgun_level_reset all call this without knowing whether the meshes are built. fpgun_set_team
	// clears the flag to force a new build.
	if (skins_applied || game_settings.dedicated)
		return;
	skins_applied = true;
	// A multiplayer character may carry its own arms on some weapons, in its
	// side's colour in the team games.
	const MultiCharacter *character = nullptr;
	int team = FPGUN_TEAM_PLAIN;
	if (multi_is_active() && player_local) {
		// A character number that names nobody is set to 0. If there is no character 0 either,
		// character stays null and custom_of sends every weapon to its default mesh.
		if (!multi_character_get(player_local->multi_character))
			player_local->multi_character = 0;
		character = multi_character_get(player_local->multi_character);
		const int game_type = multi_get_game_type();
		if (game_type == 1 || game_type == 2)
			team = player_local->team;
	}
	auto custom_of = [character](int w) {
		return character && w >= 0 && w < MULTI_CUSTOM_FPGUNS ? character->custom_fpgun[w] : -1;
	};
	for (WeaponCycleEntry &slot : weapon_cycle_table) {
		const int w = slot.weapon_type;
		if (w < 0)
			continue;
		// A weapon the character has no arms for keeps its own mesh, so that
		// every weapon can still be drawn.
		const int custom = custom_of(w);
		slot.fpgun_mesh = custom >= 0 ? fpgun_build_custom_mesh(custom, team) : fpgun_build_default_mesh(w);
		if (is_type(w, remote_charge_weapon_type)) {
			// The detonator's mesh is kept in the slot of the remote charge, which is where
			// fpgun_load_mesh looks for it.
			const int d = remote_charge_detonator_weapon_type;
			const int custom_d = custom_of(d);
			slot.detonator_mesh =
				custom_d >= 0 ? fpgun_build_custom_mesh(custom_d, team) : fpgun_build_default_mesh(d);
		}
		// The mesh is a new one, so an index found in the previous mesh no longer applies.
		weapon_info[w].fpgun_weapon_tag = -1;
		load_weapon_anims(slot.fpgun_mesh, w);
		if (is_type(w, machine_pistol_weapon_type))
			load_weapon_anims(slot.fpgun_mesh, machine_pistol_special_weapon_type);
		if (slot.detonator_mesh)
			load_weapon_anims(slot.detonator_mesh, remote_charge_detonator_weapon_type);
	}
}

// Frees the cycle's meshes but builds nothing. The next fpgun_apply_skins does that, with the team
// and character player_local has by then.
void fpgun_set_team()
{
	for (WeaponCycleEntry &slot : weapon_cycle_table) {
		kmesh_free(slot.fpgun_mesh);
		kmesh_free(slot.detonator_mesh);
		slot.fpgun_mesh = slot.detonator_mesh = nullptr;
	}
	// Local players hold borrowed pointers into the cycle table, so these go together with the
	// meshes. Setting fpgun_weapon to -1 keeps fpgun_load_mesh from taking the gun for one already
	// in hand.
	for (int i = 0; i < PLAYER_MAX_LOCAL; i++)
		if (Player *p = player_local_table[i]) {
			p->fpgun_hand_mesh = p->fpgun_tag_mesh = nullptr;
			p->fpgun_weapon = -1;
			p->fpgun_state = p->fpgun_next_state = -1;
			p->fpgun_blend_time = p->fpgun_blend_elapsed = 0.0f;
		}
	skins_applied = false;
}

// Puts the mesh of weapon w in the player's hand and returns it. A weapon that has no first-person
// mesh changes nothing and gives back whatever is in hand, which may be null. A real change drops
// the fade, the old tags and any waiting switch, while the early returns leave all of them as they
// are.
KMesh *fpgun_load_mesh(Player *player, int w)
{
	if (!player_is_local(player))
		return nullptr;
	if (w == -1 || !valid_weapon(w) || weapon_info[w].fpgun_mesh_name.length() == 0)
		return player->fpgun_hand_mesh;
	if (w == player->fpgun_weapon && player->fpgun_hand_mesh)
		return player->fpgun_hand_mesh;
	// The machine pistol and its special form are one gun.
	const int mp = machine_pistol_weapon_type, special = machine_pistol_special_weapon_type;
	const bool pair = (is_type(w, mp) || is_type(w, special)) &&
			  (is_type(player->fpgun_weapon, mp) || is_type(player->fpgun_weapon, special));
	// Between the two forms only the weapon number changes, so a running fade and the tags carry
	// on without a jump.
	if (pair && player->fpgun_hand_mesh) {
		player->fpgun_weapon = w;
		return player->fpgun_hand_mesh;
	}
	fpgun_apply_skins();
	player->fpgun_hand_mesh = nullptr;
	KMesh *mesh = nullptr;
	if (is_type(w, remote_charge_detonator_weapon_type)) {
		const int slot = cycle_slot_of(remote_charge_weapon_type);
		mesh = slot >= 0 ? weapon_cycle_table[slot].detonator_mesh : nullptr;
	} else {
		// The special form has no slot of its own here; it is looked up under the machine pistol.
		const int slot = cycle_slot_of(is_type(w, special) ? mp : w);
		mesh = slot >= 0 ? weapon_cycle_table[slot].fpgun_mesh : nullptr;
	}
	// A weapon outside the cycle has no slot and uses the mesh from its weapon entry.
	if (!mesh)
		mesh = weapon_info[w].fpgun_mesh;
	if (!mesh)
		console_fatal_error(SOURCE, __LINE__, "Failed to load weapon mesh!");
	// A gun put in hand directly cancels a switch that still waits; otherwise fpgun_process would
	// bring up the older choice a moment later.
	player->fpgun_pending_weapon = -1;
	player->fpgun_switch_timer.invalidate();
	if (weapon_info[w].muzzle_flash_bitmap >= 0)
		gr_page_in_bitmap(weapon_info[w].muzzle_flash_bitmap);
	// Null matches no mesh in hand, so the next user of the tags looks them up in the new one.
	player->fpgun_tag_mesh = nullptr;
	player->fpgun_weapon = w;
	player->fpgun_hand_mesh = mesh;
	put_on_disguise(player, w);
	// A new gun starts from its idle state, without a fade.
	player->fpgun_state = player->fpgun_next_state = -1;
	player->fpgun_blend_time = player->fpgun_blend_elapsed = 0.0f;
	return mesh;
}

// Loads the animations ahead of a switch without touching what the player holds. The weapon
// already in hand is skipped.
void fpgun_preload_anims(Player *player, int w)
{
	if (game_settings.dedicated || !player_is_local(player) || !valid_weapon(w) || w == player->fpgun_weapon)
		return;
	fpgun_apply_skins();
	const int slot = cycle_slot_of(w);
	KMesh *mesh = slot >= 0 ? weapon_cycle_table[slot].fpgun_mesh : weapon_info[w].fpgun_mesh;
	load_weapon_anims(mesh, w);
}

// ---- states ----

bool fpgun_in_state(const Player *player, int state)
{
	// Both ends of a fade count: while idle fades to run, the question is answered with true for
	// either state.
	if (!player_is_local(player))
		return false;
	return player->fpgun_state == state || player->fpgun_next_state == state;
}

// Starts a fade to the state. What is stored is the index of the entry in the weapon's own list of
// states, and fpgun_in_state compares it with the FPGUN_STATE constants, so the two orders have to
// agree. A weapon that lacks the state gets its entry 0, and if that has no animation either,
// nothing changes.
void fpgun_set_state(Player *player, int state)
{
	if (!player_is_local(player) || !player->fpgun_hand_mesh || state < 0 || state >= FPGUN_STATES)
		return;
	const int w = weapon_in_hand(player);
	int e = weapon_find_anim(w, state_names[state], true);
	const WeaponAnim *a = state_entry(w, e);
	if (e >= FPGUN_STATES || !a || a->anim < 0)
		e = 0;
	a = state_entry(w, e);
	if (!a || a->anim < 0)
		return;
	if (player->fpgun_blend_time <= 0.0f) {
		player->fpgun_next_state = e;
		player->fpgun_blend_elapsed = 0.0f;
	} else {
		// Changes course in the middle of a fade without a visible jump. At f = 0.7 the state
		// faded to has weight 0.7, so it becomes the one to fade from, and starting at 0.3 of the
		// fade leaves it at that weight. At f = 0.3 the old state keeps its 0.7 and only the
		// target is exchanged.
		const float f = player->fpgun_blend_elapsed / player->fpgun_blend_time;
		if (f > 0.5f) {
			// Past half-way the state faded to is the one shown.
			player->fpgun_state = player->fpgun_next_state;
			player->fpgun_next_state = e;
			player->fpgun_blend_elapsed = (1.0f - f) * FPGUN_FADE_SECONDS;
		} else {
			player->fpgun_next_state = e;
			player->fpgun_blend_elapsed = f * FPGUN_FADE_SECONDS;
		}
	}
	player->fpgun_blend_time = FPGUN_FADE_SECONDS;
}

// Loads the mesh if needed, chooses the state, moves the fade on by one frame_time and writes the
// weights to the mesh. Calling it twice in a frame would run the fade at double speed.
void fpgun_set_weapon(Player *player, int w)
{
	Entity *e = local_entity(player);
	KMesh *mesh = fpgun_load_mesh(player, w);
	if (!e || !mesh)
		return;
	update_state(player, e, e->current_weapon);
	if (player->fpgun_blend_time > 0.0f) {
		player->fpgun_blend_elapsed += frame_time;
		// The fade is over: its target becomes the state shown, and a blend time of 0 marks that
		// nothing is fading.
		if (player->fpgun_blend_elapsed >= player->fpgun_blend_time) {
			player->fpgun_state = player->fpgun_next_state;
			player->fpgun_next_state = -1;
			player->fpgun_blend_time = player->fpgun_blend_elapsed = 0.0f;
		}
	}
	// All weights are cleared and set anew below, so that a state dropped in the middle of a fade
	// leaves no rest behind.
	kmesh_stop_all_states_pub(mesh);
	const int held = e->current_weapon;
	const WeaponAnim *now = state_entry(held, player->fpgun_state);
	if (player->fpgun_blend_time > 0.0f) {
		const WeaponAnim *next = state_entry(held, player->fpgun_next_state);
		// The two weights add up to 1: a quarter of the way through, the new state has 0.25 and
		// the old one 0.75. The small floor keeps the new animation from starting with a weight of
		// zero.
		const float f = player->fpgun_blend_elapsed / player->fpgun_blend_time;
		// A fade from nothing shows the new state alone.
		if (next && next->anim >= 0)
			kmesh_set_anim_weight_pub(mesh, next->anim, f > 0.0f ? f : 0.001f);
		if (now && now->anim >= 0)
			kmesh_set_anim_weight_pub(mesh, now->anim, 1.0f - f);
	} else if (now && now->anim >= 0) {
		kmesh_set_anim_weight_pub(mesh, now->anim, 1.0f);
	}
}

// ---- actions and questions ----

bool fpgun_action_playing(const Player *player, int action)
{
	return player_is_local(player) && playing(player, action);
}

// In seconds. An action without an animation has length 0, so a timer set from it runs out at
// once.
float fpgun_action_length(const Player *player, int action)
{
	const WeaponAnim *a = player_is_local(player) ? action_entry(player, action) : nullptr;
	return a ? kmesh_anim_length_pub(player->fpgun_hand_mesh, a->anim) : 0.0f;
}

// Unlike fpgun_set_state this has no fallback: a weapon without the state gives 0, not the length
// of its entry 0.
float fpgun_state_length(const Player *player, int state)
{
	if (!player_is_local(player) || !player->fpgun_hand_mesh || state < 0 || state >= FPGUN_STATES)
		return 0.0f;
	const int w = weapon_in_hand(player);
	const WeaponAnim *a = state_entry(w, weapon_find_anim(w, state_names[state], true));
	return a && a->anim >= 0 ? kmesh_anim_length_pub(player->fpgun_hand_mesh, a->anim) : 0.0f;
}

float fpgun_action_seconds(const Player *player, const char *action)
{
	// The null test sits in the loop condition, so a null name ends up at 0 just as an unknown one
	// does.
	for (int i = 0; action && i < FPGUN_ACTIONS; i++)
		if (cstr_compare_nocase(fpgun_action_names[i], action) == 0)
			return fpgun_action_length(player, i);
	return 0.0f;
}

bool fpgun_busy(const Player *player)
{
	if (!player_is_local(player))
		return false;
	if (playing(player, FPGUN_RELOAD) || playing(player, FPGUN_FIRE) || playing(player, FPGUN_ALT_FIRE))
		return true;
	// The riot stick also fires through its looping state, during which none of the three actions
	// above need be running.
	return is_type(weapon_in_hand(player), riot_stick_weapon_type) && fpgun_in_state(player, FPGUN_STATE_LOOP_FIRE);
}

bool fpgun_switching(const Player *player)
{
	return player_is_local(player) && (playing(player, FPGUN_HOLSTER) || playing(player, FPGUN_DRAW));
}

bool fpgun_weapon_changing(const Player *player)
{
	// Covers the whole change. Between the end of the holster and the start of the draw no
	// animation runs, and only the pending weapon tells that a change is under way.
	return player_is_local(player) && (player->fpgun_pending_weapon != -1 || fpgun_switching(player));
}

bool fpgun_in_custom_transition(const Player *player)
{
	return player_is_local(player) && (playing(player, FPGUN_CUSTOM_START) || playing(player, FPGUN_CUSTOM_LEAVE));
}

bool fpgun_shield_break_playing(const Player *player)
{
	return player_is_local(player) && player->shield_broken;
}

// The position comes from the pose that fpgun_process last stored, and the orientation is that of
// the gun as a whole, not of the muzzle point. False means that there is no usable muzzle, in
// which case the caller must not rely on pos.
bool fpgun_get_muzzle(Player *player, Vector3 *pos, Matrix3 *orient)
{
	if (!player_is_local(player) || !player->fpgun_hand_mesh || !pos)
		return false;
	KMesh *mesh = player->fpgun_hand_mesh;
	if (player->fpgun_tag_mesh != mesh)
		look_up_tags(player);
	// The special form shares the machine pistol's mesh and fires from the second muzzle point.
	const bool special = is_type(weapon_in_hand(player), machine_pistol_special_weapon_type);
	const int tag = special ? player->fpgun_muzzle2_tag : player->fpgun_muzzle_tag;
	if (tag < 0 || !kmesh_get_prop_point_world(mesh, tag, pos, &player->fpgun_view_pos, &player->fpgun_view_orient))
		return false;
	if (orient)
		*orient = player->fpgun_view_orient;
	return true;
}

int fpgun_clip_eject_tag(Player *player, WeaponInfo *weapon)
{
	if (!weapon)
		return -1;
	// The index is kept in the weapon entry, so the search ends once a point is found; while it is
	// -1, later calls search again. The shell point serves where the mesh has no clip point.
	if (weapon->clip_eject_tag == -1 && player && player->fpgun_hand_mesh) {
		KMesh *mesh = player->fpgun_hand_mesh;
		weapon->clip_eject_tag = kmesh_find_prop_point_pub(mesh, "clip_eject_1");
		if (weapon->clip_eject_tag == -1)
			weapon->clip_eject_tag = kmesh_find_prop_point_pub(mesh, "shell_eject_1");
	}
	return weapon->clip_eject_tag;
}

void fpgun_restart_idle_timer(Player *player)
{
	// Puts the next fidget 20 to 40 seconds ahead. Shots, reloads and camera movement all call
	// this, so fidgets come only when the player is at rest.
	if (player)
		player->gun_idle_timer.set_random(20000, 40000);
}

// Draws nothing itself. It marks a charge as ready, which makes fpgun_render show it in the hand
// and keeps fpgun_player_reset from changing over to the detonator.
void fpgun_request_redraw()
{
	if (player_local)
		player_local->charge_ready = 1;
}

void fpgun_player_init(Player *player)
{
	if (!player)
		return;
	// The pointers are dropped without freeing, as the meshes belong to the cycle table or the
	// weapon entry.
	player->fpgun_hand_mesh = player->fpgun_tag_mesh = nullptr;
	player->fpgun_pending_weapon = -1;
	player->fpgun_weapon = -1;
	player->fpgun_blend_time = player->fpgun_blend_elapsed = 0.0f;
	player->fpgun_state = player->fpgun_next_state = -1;
	player->fpgun_muzzle_tag = player->fpgun_muzzle2_tag = -1;
	player->fpgun_digit1_tag = player->fpgun_digit2_tag = player->fpgun_pivot_tag = -1;
	player->scanner_on = 0;
	player->view_bitmap = -1;
	fpgun_ir_reset(player);
}

void fpgun_player_reset(Player *player)
{
	fpgun_ir_reset(player);
	Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e)
		return;
	// With no charge ready the hand would be empty, so the detonator takes the place of the
	// charge, provided the weapon table has one.
	if (is_type(e->current_weapon, remote_charge_weapon_type) && !player->charge_ready &&
	    remote_charge_detonator_weapon_type >= 0)
		e->current_weapon = remote_charge_detonator_weapon_type;
}

void fpgun_free_hit_decals(Player *player)
{
	if (!player)
		return;
	for (int &decal : player->gun_hit_decals) {
		meshdecal_free(meshdecal_from_handle(decal));
		// -1 makes the place free again for fpgun_add_hit_decal.
		decal = -1;
	}
}

void fpgun_add_hit_decal(Player *player, Object *shield, const Vector3 &hit_pos)
{
	if (!player || !shield || !shield->mesh)
		return;
	// A place whose handle no longer names a decal is used again. If all are taken, the new mark
	// is dropped and the old ones stay.
	int *slot = nullptr;
	for (int &decal : player->gun_hit_decals)
		if (!meshdecal_from_handle(decal)) {
			slot = &decal;
			break;
		}
	if (!slot)
		return;
	// The box looks along the shield's x axis at the hit, in the shield's own
	// frame, turned by a random roll about that axis.
	const float roll = math_rand_range(0.0f, 6.2831855f);
	const float c = std::cos(roll), s = std::sin(roll);
	// The three axes stay at right angles for any roll. At roll 0, right is (0, 0, -1) and up is
	// (0, 1, 0).
	const Vector3 right = {0.0f, s, -c}, up = {0.0f, c, s}, forward = {1.0f, 0.0f, 0.0f};
	const Vector3 local = (hit_pos - shield->pos).rotated(shield->orient);
	constexpr float depth = 0.1f;
	MeshDecalInfo info;
	info.mesh = shield->mesh;
	info.bitmap = loaded.riot_shield_hit;
	info.half_size = math_rand_range(FPGUN_HIT_DECAL_MIN, FPGUN_HIT_DECAL_MAX);
	// The box reaches 0.1 to either side of the hit along x, so the struck surface lies in its
	// middle even if the hit point is slightly off.
	info.position = local - forward * depth;
	info.back_point = local + forward * depth;
	info.orientation = Matrix3{right, up, forward};
	info.kind = MESHDECAL_FRONT_FACING | MESHDECAL_MATERIAL;
	info.material = loaded.riot_shield;
	*slot = meshdecal_handle(meshdecal_create(info));
}

// Only starts the break. The shield stays the current weapon until render_shield finds the effect
// finished, then removes it and selects another weapon.
void fpgun_shield_broken(Player *player)
{
	if (!player)
		return;
	player->shield_drop_pos = player->fpgun_shield_pos;
	player->shield_drop_orient = player->fpgun_shield_orient;
	if (riot_shield_break_mesh)
		kmesh_play_anim_pub(riot_shield_break_mesh, 0, 1.0f, false);
	player->shield_broken = 1;
}

Object *player_riot_shield_object(Player *player)
{
	Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e || riot_shield_weapon_type < 0 || e->current_weapon != riot_shield_weapon_type)
		return nullptr;
	return obj_from_handle(e->riot_shield_handle);
}

// Clears what must not carry over from one level to the next, such as a waiting switch, running
// timers, a broken shield or the fire time. The mesh in hand and its state are left alone.
void fpgun_level_reset()
{
	for (int i = 0; i < player_local_count; i++) {
		Player *p = player_local_table[i];
		p->fpgun_pending_weapon = -1;
		p->fpgun_switch_timer.invalidate();
		p->clip_drain_timer.invalidate();
		p->silencer_check_timer.invalidate();
		p->detonator_timer.invalidate();
		p->fpgun_skip_frame = 0;
		p->silencer_on = 0;
		p->scanner_on = 0;
		p->grenade_alt_throw = 0;
		p->charge_ready = 0;
		p->shield_broken = 0;
		p->fpgun_cam_pos = {0, 0, 0};
		p->fpgun_cam_orient = mat_identity;
		p->fpgun_fire_time = 0.0f;
		fpgun_ir_reset(p);
	}
	loaded.riot_spark_sound = foley_find("Riot Spark");
	fpgun_apply_skins();
}

// Only notes the choice. fpgun_process waits for the holster animation to end, lets a short timer
// run and then makes the switch.
void fpgun_set_pending_weapon(Player *player, int w)
{
	if (!player)
		return;
	player->fpgun_pending_weapon = w;
	player->fire_action_timer.invalidate();
	// The coming weapon shows with or without its silencer.
	player->silencer_check_timer.set(0);
}

// ---- events ----

void fpgun_on_fire(Player *player, bool alt)
{
	gameplay_trace("fpgun_on_fire");
	Entity *e = local_entity(player);
	if (!e)
		return;
	const int w = e->current_weapon;
	// A weapon that is firing continuously shows it through the loop_fire state, so no single-shot
	// animation is started on top of that.
	if (!(valid_weapon(w) && e->ai.weapon_firing[w] && weapon_mode_is_continuous(w, alt))) {
		// A weapon without an animation for its alternate fire plays the ordinary one.
		const bool has_alt = alt && weapon_find_anim(w, "alt_fire", false) >= 0;
		fpgun_play_action(player, has_alt ? FPGUN_ALT_FIRE : FPGUN_FIRE);
	}
	fpgun_restart_idle_timer(player);
	// The rail gun's flash and smoke and the shoulder cannon's blast are timed from here.
	player->fpgun_fire_time = 0.0f;
	entity_set_shot_flash(e, 50);
	// While the timer is invalid, fpgun_render leaves out the alternate glow of the stick's arc.
	if (is_type(w, riot_stick_weapon_type))
		e->muzzle_flash_timer.invalidate();
}

void fpgun_on_fire_fail(Player *player)
{
	gameplay_trace("fpgun_on_fire_fail");
	if (!local_entity(player))
		return;
	fpgun_play_action(player, FPGUN_FIRE_FAIL);
	fpgun_restart_idle_timer(player);
}

void fpgun_on_reload(Player *player)
{
	gameplay_trace("fpgun_on_reload");
	Entity *e = local_entity(player);
	if (!e)
		return;
	player_reset_zoom(player);
	player_reset_lock(player);
	// Zoom and lock are dropped even for a holstered weapon; only the animation and the timers are
	// left out.
	if (entity_weapon_is_holstered(e))
		return;
	// A fidget still running would mix with the reload, so it is stopped first.
	for (int a : {FPGUN_IDLE_1, FPGUN_IDLE_2, FPGUN_IDLE_3})
		if (const WeaponAnim *x = action_entry(player, a))
			kmesh_stop_anim_pub(player->fpgun_hand_mesh, x->anim);
	fpgun_play_action(player, FPGUN_RELOAD);
	fpgun_restart_idle_timer(player);
	player->riot_spark_timer.set_random(6000, 8000);
}

void fpgun_on_holster(Player *player)
{
	gameplay_trace("fpgun_on_holster");
	Entity *e = local_entity(player);
	if (!e)
		return;
	player_reset_zoom(player);
	player_reset_lock(player);
	player->scanner_on = 0;
	fpgun_play_action(player, FPGUN_HOLSTER);
	const int w = e->current_weapon;
	// A weapon that is continuous in either mode is told to stop, so that it does not go on firing
	// while it is put away.
	if (weapon_mode_is_continuous(w, false) || weapon_mode_is_continuous(w, true))
		entity_stop_firing(e->handle, w);
	if (is_type(w, riot_stick_weapon_type))
		e->muzzle_flash_timer.set(0);
}

void fpgun_on_draw(Player *player)
{
	gameplay_trace("fpgun_on_draw");
	Entity *e = local_entity(player);
	if (!e)
		return;
	const int w = e->current_weapon;
	if (weapon_has_alt_zoom(w)) {
		// The scope picture is paged in while the weapon comes up, ahead of the first zoom.
		const int scope = is_type(w, sniper_rifle_weapon_type) ? loaded.scope_corner : loaded.scope_circle;
		if (scope >= 0)
			gr_page_in_bitmap(scope);
	}
	fpgun_play_action(player, FPGUN_DRAW);
	// A draw of 0.5 seconds gives 500 ms, and the check for live charges in fpgun_process then
	// comes after 700 ms. Without a draw animation only the fixed 200 ms remain.
	const int draw_ms = int(fpgun_action_length(player, FPGUN_DRAW) * 1000.0f);
	player->detonator_timer.set(200 + draw_ms);
	if (is_type(w, riot_stick_weapon_type)) {
		// The sparks wait until the stick has been drawn. An empty stick gets an invalid timer,
		// which fpgun_render takes as no sparks at all.
		if (entity_weapon_total_ammo(e, w) > 0)
			player->riot_spark_timer.set(draw_ms);
		else
			player->riot_spark_timer.invalidate();
	}
}

void fpgun_custom_start(Player *player, int w)
{
	gameplay_trace("fpgun_custom_start");
	if (!local_entity(player))
		return;
	// The mesh comes first, because the action plays on the mesh in hand.
	fpgun_load_mesh(player, w);
	fpgun_play_action(player, FPGUN_CUSTOM_START);
	fpgun_restart_idle_timer(player);
	// The silencer is in the hand from the start of its fitting.
	player->silencer_check_timer.set(0);
}

void fpgun_custom_leave(Player *player, int w)
{
	gameplay_trace("fpgun_custom_leave");
	if (!local_entity(player))
		return;
	fpgun_load_mesh(player, w);
	fpgun_play_action(player, FPGUN_CUSTOM_LEAVE);
	fpgun_restart_idle_timer(player);
	// ... and stays on the gun until it has been taken off.
	player->silencer_check_timer.set(int(fpgun_action_length(player, FPGUN_CUSTOM_LEAVE) * 1000.0f));
}

// ---- the frame ----

void fpgun_process(Player *player)
{
	Entity *e = local_entity(player);
	if (!e)
		return;
	// The weapon at the start of the frame. The switch further down can change it, so the steps
	// after that read it again as held.
	const int w = e->current_weapon;
	// 1. The gun hangs at the eye.
	if (player->fpgun_hand_mesh && valid_weapon(w))
		pose_gun(player, e, w);
	// 2. A camera that moves or turns puts off the fidget.
	const Vector3 *cam_pos = camera_get_pos(player->camera_slot);
	const Matrix3 *cam_orient = camera_get_orient(player->camera_slot);
	if (cam_pos && cam_orient) {
		// A shift of more than 0.05 or a turn of more than about 0.8 degrees counts as movement,
		// 0.9999 being the cosine of that angle. Two axes are compared because a roll leaves the
		// forward axis where it was.
		const bool moved = (*cam_pos - player->fpgun_cam_pos).length() > 0.05f ||
				   cam_orient->fvec.dot(player->fpgun_cam_orient.fvec) < 0.9999f ||
				   cam_orient->uvec.dot(player->fpgun_cam_orient.uvec) < 0.9999f;
		if (moved || player_get_zoom(player) > 0.0f)
			fpgun_restart_idle_timer(player);
		player->fpgun_cam_pos = *cam_pos;
		player->fpgun_cam_orient = *cam_orient;
	}
	// 3. The idle fidget.
	if (player->gun_idle_timer.valid() && player->gun_idle_timer.elapsed()) {
		int have[3], n = 0;
		for (int a : {FPGUN_IDLE_1, FPGUN_IDLE_2, FPGUN_IDLE_3})
			if (action_entry(player, a))
				have[n++] = a;
		// With one to three fidgets on this weapon, one is drawn at random. With none, the timer
		// is just started again.
		if (n > 0)
			fpgun_play_action(player, have[os_rand() % n]);
		fpgun_restart_idle_timer(player);
	} else if (!player->gun_idle_timer.valid()) {
		// A timer that was not set yet is started rather than taken as elapsed, so a new player's
		// gun does not fidget at once.
		fpgun_restart_idle_timer(player);
	}
	// 4. Back from the detonator to the charges once none is left flying.
	if (player->detonator_timer.valid() && player->detonator_timer.elapsed()) {
		// Tested once after the draw. With a charge still live, or none left to throw, the
		// detonator stays in hand.
		if (is_type(w, remote_charge_detonator_weapon_type) && !live_charge_of(e) &&
		    entity_weapon_ammo(e, remote_charge_weapon_type) > 0)
			player_select_weapon(player, remote_charge_weapon_type, 0, 0);
		player->detonator_timer.invalidate();
	}
	// 5. The state and its animation.
	fpgun_set_weapon(player, w);
	// Read after fpgun_set_weapon, which may have put another mesh in hand.
	KMesh *mesh = player->fpgun_hand_mesh;
	if (mesh) {
		// Multiplayer runs the holster and the draw half as fast again: 0.6 seconds take 0.4.
		const float rate = multi_is_active() && fpgun_switching(player) ? 1.5f : 1.0f;
		kmesh_process_pub(mesh, frame_time * rate, 0, &player->fpgun_view_pos, &player->fpgun_view_orient, 0);
		// 6.
		if (player->fpgun_tag_mesh != mesh)
			look_up_tags(player);
	}
	// 7. The holster is over: the pending weapon comes up shortly.
	if (player->fpgun_pending_weapon != -1 && !playing(player, FPGUN_HOLSTER) && !player->fpgun_switch_timer.valid())
		player->fpgun_switch_timer.set(FPGUN_SWITCH_MS);
	// 8. The jump.
	if ((e->entity_flags & EF_JUMPED) || player->landed) {
		if (!fpgun_busy(player) && !fpgun_switching(player) && !fpgun_in_custom_transition(player))
			fpgun_play_action(player, FPGUN_JUMP);
		// Cleared even when the animation was held back, so a jump during a reload is dropped and
		// not played afterwards.
		e->entity_flags &= ~EF_JUMPED;
		player->landed = 0;
	}
	// 9. The shoulder cannon's screen says whether it is armed.
	if (mesh && is_type(w, shoulder_cannon_weapon_type)) {
		int count = 0;
		MeshMaterial *m = kmesh_get_materials(mesh, &count);
		if (loaded.cannon_screen < 0)
			for (int i = 0; i < count; i++)
				if (cstr_compare_nocase(m[i].layers[0].name, "screen2.tga") == 0)
					loaded.cannon_screen = i;
		// The index is kept from the first search, so it is checked against the number of
		// materials of the mesh now in hand.
		if (loaded.cannon_screen >= 0 && loaded.cannon_screen < count) {
			MeshMaterial &s = m[loaded.cannon_screen];
			s.values[1] = 0.7f;
			const bool armed = !entity_in_vehicle(e) && entity_weapon_total_ammo(e, w) > 0;
			s.layers[0].bitmap = armed ? loaded.fusion_armed : loaded.fusion_safe;
		}
	}
	// 10. The switch.
	if (player->fpgun_switch_timer.valid() && player->fpgun_switch_timer.elapsed()) {
		// The choice is read out before it is cleared, and fpgun_load_mesh may clear it as well on
		// the way.
		const int pending = player->fpgun_pending_weapon;
		player->fpgun_pending_weapon = -1;
		player->fpgun_switch_timer.invalidate();
		player_set_weapon(player, pending);
		// Has to follow player_set_weapon, because it reads the entity's current weapon to choose
		// the animation, the scope and the timers.
		fpgun_on_draw(player);
		put_on_disguise(player, pending);
		// Drops anything the calls above may have left pending, so that the switch does not begin
		// again.
		player->fpgun_pending_weapon = -1;
		// The pose and the animation of this frame were made for the old gun, so the new one stays
		// hidden for one drawn frame.
		player->fpgun_skip_frame = 1;
	}
	// 11. A continuous riot stick or flame drains its clip while it fires.
	const int held = e->current_weapon;
	if (valid_weapon(held)) {
		WeaponInfo &info = weapon_info[held];
		if (is_type(held, riot_stick_weapon_type) && info.spark_mesh)
			kmesh_process_pub(info.spark_mesh, frame_time, 0, &player->fpgun_view_pos, &player->fpgun_view_orient, 0);
		const bool drains = is_type(held, riot_stick_weapon_type) || (info.flags2 & WEAPON_FLAG2_FLAME);
		// An invalid timer counts as elapsed, so the first round goes as soon as the firing state
		// begins.
		if (drains && fpgun_in_state(player, FPGUN_STATE_LOOP_FIRE) &&
		    (!player->clip_drain_timer.valid() || player->clip_drain_timer.elapsed())) {
			entity_use_clip_round(e, held);
			// A full clip lasts clip_drain_time seconds: 50 rounds in 5 seconds make one round
			// every 100 ms. A clip size of 0 is taken as 1 to avoid dividing by zero.
			const int clip = info.clip_size > 0 ? info.clip_size : 1;
			player->clip_drain_timer.set(int(info.clip_drain_time / float(clip) * 1000.0f));
		}
	}
	// 12. The silencer shows as the entity has it fitted.
	if (player->silencer_check_timer.valid() && player->silencer_check_timer.elapsed()) {
		player->silencer_check_timer.invalidate();
		// While a switch waits, the coming weapon decides, since its silencer is the one that will
		// be seen.
		const int which = player->fpgun_pending_weapon != -1 ? player->fpgun_pending_weapon : held;
		player->silencer_on = entity_weapon_zoomed(e, which) ? 1 : 0;
	}
}

// ---- drawing ----

bool fpgun_render(Player *player)
{
	// True only when the gun itself was drawn. A scope, a hidden gun or the frame after a switch
	// all give false. The pose used here is the one stored by fpgun_process.
	Entity *e = local_entity(player);
	if (!e || player_is_viewing_monitor(player))
		return false;
	const int w = e->current_weapon;
	const bool zoomed = player_get_zoom(player) > 0.0f;
	// 1. Without the first-person weapon only the scope shows.
	if (!player->fpgun_shown) {
		if (zoomed)
			draw_scope(player, w);
		return false;
	}
	// 2.
	if (player->scanner_on || entity_is_dying(e))
		return false;
	if (player->fpgun_skip_frame) {
		player->fpgun_skip_frame = 0;
		return false;
	}
	KMesh *mesh = player->fpgun_hand_mesh;
	if (camera_get_mode(player->camera_slot) != CAMERA_FIRST_PERSON || !mesh || entity_on_turret(e))
		return false;
	// The holster animation is drawn although a weapon is pending. Once it ends the gun stays
	// hidden until the switch has cleared the pending weapon. A vehicle gunner is exempt from both
	// tests.
	if (!playing(player, FPGUN_HOLSTER) && !entity_is_vehicle_gunner(e) &&
	    (entity_weapon_is_holstered(e) || player->fpgun_pending_weapon != -1))
		return false;
	// 3.
	if (zoomed) {
		draw_scope(player, w);
		return false;
	}
	if (!valid_weapon(w))
		return false;
	const WeaponInfo &info = weapon_info[w];
	// 4.1 The gun has a view of its own, at the eye, over whatever the world left.
	const bool split = multi_splitscreen_active() && player->view_h < gr_screen_height();
	gr_setup_3d(e->eye_pos, e->eye_orient, split ? info.fpgun_fov_ss : info.fpgun_fov, 1, 1);
	// 4.2 The riot shield's marks, and its break; the shield that has just
	// gone is not drawn again.
	const bool shield_gone = render_shield(player, e, mesh, w);
	if (shield_gone) {
		// The gun's view is already set up at this point, so the early return has to put the
		// world's view back as well.
		restore_gun_view(player, e);
		return false;
	}
	// 4.3
	gr_set_color(255, 255, 255, 255);
	// Lights gathered here stay in force until light_clear_gathered at the end. A return added
	// between the two would have to clear them and restore the view.
	light_gather_in_sphere(e->room, &e->pos, e->radius + 1.0f, true, false);
	if (player->fpgun_tag_mesh != mesh)
		look_up_tags(player);
	Vector3 muzzle;
	// A mesh without a muzzle point simply shows no flash, arc or blast.
	const bool has_muzzle = fpgun_get_muzzle(player, &muzzle);
	const bool underwater = (e->entity_flags & EF_EYE_UNDERWATER) != 0;
	const bool riot_stick = is_type(w, riot_stick_weapon_type);
	// 4.4 The muzzle flash.
	if (!riot_stick && e->muzzle_flash_timer.valid() && !e->muzzle_flash_timer.elapsed() && !underwater &&
	    !player->silencer_on && has_muzzle && info.muzzle_flash_bitmap >= 0) {
		// The flash is turned at random in each drawn frame. In a paused game that would make a
		// frozen picture flicker, so the angle is held at 0.
		const bool still = game_is_paused() || (info.flags & WEAPON_FLAG_FIXED_MUZ_FLASH);
		gr_set_bitmap(info.muzzle_flash_bitmap);
		gr_3d_bitmap(muzzle, still ? 0.0f : math_rand_float() * 6.2831855f, info.muzzle_flash_radius, gr_mode_glow);
	}
	// 4.5 The riot stick's arc.
	if (riot_stick && fpgun_in_state(player, FPGUN_STATE_LOOP_FIRE) && has_muzzle) {
		if (e->muzzle_flash_timer.valid() && !e->muzzle_flash_timer.elapsed() && info.alt_muzzle_flash_bitmap >= 0) {
			gr_set_bitmap(info.alt_muzzle_flash_bitmap);
			gr_3d_bitmap(muzzle, 0.0f, info.alt_muzzle_flash_radius, gr_mode_glow);
		}
		if (info.muzzle_flash_bitmap >= 0) {
			gr_set_bitmap(info.muzzle_flash_bitmap);
			gr_3d_bitmap(muzzle, 0.0f, info.muzzle_flash_radius * (underwater ? 1.5f : 1.0f), gr_mode_glow);
		}
		// While the arc burns, the next idle spark is pushed 1 to 3 seconds ahead, so the two do
		// not show together.
		player->riot_spark_timer.set_random(1000, 3000);
	}
	const Vector3 &gun_pos = player->fpgun_view_pos;
	const Matrix3 &gun_orient = player->fpgun_view_orient;
	// 4.6 The pilot light.
	if ((info.flags2 & WEAPON_FLAG2_HAS_PILOT_FLAME) && loaded.pilot_light) {
		if (loaded.pilot_point == -2)
			loaded.pilot_point = kmesh_find_prop_point_pub(mesh, "pilot_light_1");
		Vector3 at;
		const Room *room = camera_get_room(player->camera_slot);
		// The flame goes out when its own point, not the eye, is in liquid.
		if (kmesh_get_prop_point_world(mesh, loaded.pilot_point, &at, &gun_pos, &gun_orient) &&
		    !(room && room_point_in_liquid(const_cast<Room *>(room), &at))) {
			MeshRenderParams p;
			kmesh_render(loaded.pilot_light, &at, &gun_orient, &p);
		}
	}
	// 4.7 The shoulder cannon's blast.
	if (is_type(w, shoulder_cannon_weapon_type) && loaded.boom >= 0 && loaded.boom_seconds > 0.0f && has_muzzle &&
	    player->fpgun_fire_time < loaded.boom_seconds) {
		// Frames of an animation have consecutive bitmap numbers. With 20 frames in one second, a
		// fire time of 0.5 gives frame 11, which is the first bitmap plus 10. The test above holds
		// the fire time below the full length, so the last frame is not passed.
		const int frame = int(player->fpgun_fire_time / loaded.boom_seconds * float(loaded.boom_frames)) + 1;
		gr_set_bitmap(loaded.boom + frame - 1);
		gr_3d_bitmap(muzzle, 0.0f, info.muzzle_flash_radius, gr_mode_glow);
	}
	// 4.8 The gun and the arms.
	MeshRenderParams p;
	p.flags = MESH_RENDER_KEEP_TINT | MESH_RENDER_CLIP | MESH_RENDER_LIGHT_ABOVE;
	for (int i = 0; i < 3; i++)
		p.color[i] = e->ambient[i];
	kmesh_render(mesh, &gun_pos, &gun_orient, &p);
	// 4.9 The rounds left, on the gun.
	if (player->fpgun_digit1_tag >= 0 && player->fpgun_digit2_tag >= 0 && loaded.digits >= 0 &&
	    loaded.digit_frames > 9) {
		// The last two digits of the clip are shown: 37 puts 7 at the second point and 3 at the
		// first, and 105 shows as 05. The check for more than nine frames makes sure that all ten
		// digits exist.
		const int n = e->ai.clip[w];
		gr_set_color(255, 0, 0, 255);
		const int tags[2] = {player->fpgun_digit2_tag, player->fpgun_digit1_tag};
		const int digit[2] = {n % 10, (n / 10) % 10};
		// The digits face the one holding the gun: the gun's own forward looks
		// away from the eye, and an oriented bitmap shows only its front.
		Matrix3 facing = gun_orient;
		// Two axes are reversed together, which is a half turn about the up axis. Reversing one
		// alone would mirror the digits.
		facing.rvec = gun_orient.rvec * -1.0f;
		facing.fvec = gun_orient.fvec * -1.0f;
		for (int i = 0; i < 2; i++) {
			Vector3 at;
			if (!kmesh_get_prop_point_world(mesh, tags[i], &at, &gun_pos, &gun_orient))
				continue;
			gr_set_bitmap(loaded.digits + digit[i]);
			gr_3d_bitmap_oriented(at, facing, 0.013f, gr_mode_glow);
		}
		gr_set_color(255, 255, 255, 255);
	}
	// 4.10 The charge in hand.
	if (is_type(w, remote_charge_weapon_type) && player->charge_ready && loaded.charge_in_hand) {
		const int tag = weapon_fpgun_weapon_tag(player, w);
		Vector3 at;
		if (tag >= 0 && kmesh_get_prop_point_world(mesh, tag, &at, &gun_pos, &gun_orient)) {
			MeshRenderParams c;
			kmesh_render(loaded.charge_in_hand, &at, &gun_orient, &c);
		}
	}
	// 4.11 The rail gun's glow and its flash.
	if (is_type(w, rail_gun_weapon_type))
		render_rail(player, e, mesh);
	// 4.12 The silencer.
	if (player->silencer_on && info.silencer_mesh) {
		const int tag = weapon_silencer_tag(player, w);
		Vector3 at;
		if (tag >= 0 && kmesh_get_prop_point_world(mesh, tag, &at, &gun_pos, &gun_orient)) {
			MeshRenderParams s;
			kmesh_render(info.silencer_mesh, &at, &gun_orient, &s);
		}
	}
	// 4.13 The riot stick's sparks.
	if (riot_stick && !underwater) {
		// An empty stick has its timer made invalid, which stops both the sound and the start of a
		// new spark below.
		if (entity_weapon_total_ammo(e, w) <= 0)
			player->riot_spark_timer.invalidate();
		const int tag = weapon_thruster_tag(player, w);
		Vector3 at;
		if (info.spark_mesh && tag >= 0 && kmesh_get_prop_point_world(mesh, tag, &at, &gun_pos, &gun_orient)) {
			if (player->riot_spark_timer.valid() && player->riot_spark_timer.elapsed()) {
				foley_play(loaded.riot_spark_sound);
				player->riot_spark_timer.set_random(6000, 8000);
				kmesh_play_anim_pub(info.spark_mesh, 0, 1.0f, false);
			}
			MeshRenderParams s;
			kmesh_render(info.spark_mesh, &at, &gun_orient, &s);
		}
	}
	// 4.14 Back to the world's view.
	light_clear_gathered();
	restore_gun_view(player, e);
	return true;
}

// ---- the scanner and infrared views ----

namespace {

// The infrared picture's colours: near and hot, far and cool, and how fast
// heat falls off with distance.
Color ir_close_color(255, 16, 16, 255);
Color ir_far_color(75, 0, 200, 255);
// 1 / 13, so that the heat reaches zero exactly at IR_RANGE. The two constants have to be changed
// together.
constexpr float IR_FALLOFF = 0.076923f;
constexpr float IR_RANGE = 13.0f;
// The square of 30, compared with squared distances so that no root is needed.
constexpr float SCANNER_RANGE_SQ = 900.0f;
constexpr int VIEW_SIDE = 64;

Color mix(const Color &a, const Color &b, float t)
{
	t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
	auto c = [t](int x, int y) { return int(float(x) + float(y - x) * t); };
	return Color(c(a.r, b.r), c(a.g, b.g), c(a.b, b.b), 255);
}

// The player's 64 x 64 picture bitmap, made at its first use.
int view_bitmap_of(Player *player)
{
	// Used by both the infrared and the scanner picture, and kept until fpgun_release_view_bitmap
	// lets it go.
	if (player->view_bitmap < 0)
		player->view_bitmap = bm_create(7, VIEW_SIDE, VIEW_SIDE);
	return player->view_bitmap;
}

// Draws a mesh in one flat colour. The small views cut bodies at their edges
// rather than lose every triangle that crosses one.
void render_flat(KMesh *mesh, const Vector3 &pos, const Matrix3 &orient, const Color &c, int lod)
{
	MeshRenderParams p;
	p.flags = MESH_RENDER_FLAT | MESH_RENDER_KEEP_FLAT_COLOR | MESH_RENDER_CLIP;
	p.flat_color[0] = c.r;
	p.flat_color[1] = c.g;
	p.flat_color[2] = c.b;
	p.lod = lod;
	kmesh_render(mesh, &pos, &orient, &p);
}

// The weapon mesh's screens show the picture.
void show_on_screens(Player *player, int bitmap)
{
	KMesh *mesh = player->fpgun_hand_mesh;
	if (!mesh)
		return;
	int count = 0;
	MeshMaterial *m = kmesh_get_materials(mesh, &count);
	// The material keeps its texture name when its bitmap is exchanged, so the screens are found
	// again in the next frame.
	for (int i = 0; i < count; i++)
		if (cstr_compare_nocase(m[i].layers[0].name, "screen.tga") == 0) {
			m[i].layers[0].bitmap = bitmap;
			m[i].values[1] = 0.7f;
		}
}

// The world's view of the player again, in the screen's clip.
void restore_view(Player *player, const Entity *e, int cx, int cy, int cw, int ch)
{
	gr_set_clip(cx, cy, cw, ch);
	restore_gun_view(player, e);
}

} // namespace

Color fpgun_scanner_color(float distance_sq, bool corpse)
{
	// Brightness falls with the square of the distance: at 15 units f is 0.75, giving 191 of red
	// for the living and 95 of red and blue for a corpse. Callers must keep distance_sq below the
	// range, or the values turn negative.
	const float f = 1.0f - distance_sq / SCANNER_RANGE_SQ;
	if (corpse) {
		const int c = int(f * 127.0f);
		return Color(c, 0, c, 255);
	}
	return Color(int(f * 255.0f), 0, 0, 255);
}

Color fpgun_ir_color(float heat)
{
	// Three ranges that meet without a step. Up to 20 the far colour brightens from black, from 20
	// to 100 it turns into the close colour, and from there it goes to white, reached at 130. A
	// heat of 60 is an even mix of far and close. Heat must not be negative, which heat_at sees
	// to.
	if (heat > 100.0f)
		return mix(ir_close_color, Color(255, 255, 255, 255), (heat - 100.0f) * 0.033333335f);
	if (heat > 20.0f)
		return mix(ir_far_color, ir_close_color, (heat - 20.0f) * 0.0125f);
	const float k = heat * 0.05f;
	return Color(int(ir_far_color.r * k), int(ir_far_color.g * k), int(ir_far_color.b * k), 255);
}

namespace {

// Reads count integers into out, each held to 0..255; false when the line
// runs short or a word is not an integer.
bool read_colour_values(int *out, int count)
{
	// Values read before a failure are already in out, so the caller must ignore them on false.
	for (int i = 0; i < count; i++) {
		console_get_arg(CONARG_INT);
		if (!(console_arg_kind & CONARG_INT))
			return false;
		out[i] = console_arg_int < 0 ? 0 : console_arg_int > 255 ? 255 : console_arg_int;
	}
	return true;
}

// A handler that sets the close colour, the far colour or both from the line.
void ir_colour_command(bool close, bool far, const char *usage)
{
	if (console_mode_run) {
		int v[6];
		const int count = close && far ? 6 : 3;
		// No colour changes unless the whole set could be read, so a short line leaves both as
		// they were.
		if (read_colour_values(v, count)) {
			// With both colours given, the far one begins at the fourth value; given alone, it
			// begins at the first.
			int at = 0;
			if (close) {
				ir_close_color = Color(v[0], v[1], v[2], 255);
				at = 3;
			}
			if (far)
				ir_far_color = Color(v[at], v[at + 1], v[at + 2], 255);
		}
	}
	if (console_mode_help)
		console_print(usage);
}

} // namespace

void fpgun_irc_cmd()
{
	ir_colour_command(true, true, "Usage: irc <close_color(3 ints)> <far_color(3 ints)>\n");
}

void fpgun_irc_close_cmd()
{
	ir_colour_command(true, false, "Usage: irc_close <close_color(3 ints)>\n");
}

void fpgun_irc_far_cmd()
{
	ir_colour_command(false, true, "Usage: irc_far <far_color(3 ints)>\n");
}

void fpgun_ir_reset(Player *player)
{
	if (!player)
		return;
	player->ir_blank = 0;
	player->ir_frame_count = 2;
	// -1 matches no real weapon, so fpgun_render_hands restarts its count and draws in the very
	// next frame.
	player->ir_weapon = -1;
}

void fpgun_release_view_bitmap(Player *player)
{
	if (!player || player->view_bitmap < 0)
		return;
	bm_release(player->view_bitmap);
	player->view_bitmap = -1;
}

// Makes the infrared picture of a weapon that has that flag. Warm bodies are drawn flat into the
// upper left corner of the screen, captured into the player's bitmap and shown on the weapon's
// screens. Clip and view are put back at the end, but the pixels in the corner are left behind.
void fpgun_render_hands(Player *player)
{
	Entity *e = local_entity(player);
	const int w = e ? e->current_weapon : -1;
	if (!e || !valid_weapon(w) || !(weapon_info[w].flags & WEAPON_FLAG_INFRARED) ||
	    entity_from_handle(e->host_handle)) {
		if (player)
			player->ir_frame_count = 2;
		return;
	}
	// 1. Interlaced: every second frame for one weapon.
	if (w != player->ir_weapon) {
		player->ir_weapon = w;
		player->ir_frame_count = 0;
	}
	// Odd counts draw and even ones are skipped. A change of weapon sets the count to 0, so its
	// first frame is drawn at once. Without the interlace bitmap every frame is drawn.
	player->ir_frame_count++;
	if (loaded.interlace >= 0 && (player->ir_frame_count & 1) == 0)
		return;
	// 2. The eye behind the muzzle, or the camera's.
	const bool cannon = is_type(w, shoulder_cannon_weapon_type);
	Vector3 eye;
	Matrix3 orient;
	if (!fpgun_get_muzzle(player, &eye, &orient)) {
		const Vector3 *cp = camera_get_pos(player->camera_slot);
		const Matrix3 *co = camera_get_orient(player->camera_slot);
		eye = cp ? *cp : e->eye_pos;
		orient = co ? *co : e->eye_orient;
	} else {
		eye = eye - orient.fvec * (cannon ? 2.0f : 1.0f);
	}
	const int pic_h = cannon ? VIEW_SIDE : 48;
	int cx = 0, cy = 0, cw = 0, ch = 0;
	// Saved here for restore_view, which needs the caller's clip again at the end.
	gr_get_clip(&cx, &cy, &cw, &ch);
	gr_set_clip(0, 0, VIEW_SIDE, pic_h);
	// The picture's own depth: the world drawn there before does not hide it.
	gr_setup_3d(eye, orient, 45.0f, 1, 1);
	gr_set_color(0, 0, 0, 255);
	gr_rect(0, 0, VIEW_SIDE, pic_h, gr_mode_flat);
	// 3. Warm bodies ahead, brighter the nearer and hotter.
	bool drawn = false;
	auto heat_at = [&](const Vector3 &pos, float radius, float temperature, float *heat) {
		Vector3 to = pos - eye;
		const float dist = to.length();
		to.normalize_safe();
		// 0.17 is the cosine of about 80 degrees, so bodies behind or far to the side are passed
		// over.
		if (to.dot(orient.fvec) < 0.17f)
			return false;
		// Measured to the surface of the body, not to its centre. A body of temperature 100 and
		// radius 1 at 7.5 units has d = 6.5 and a heat of about 50. Inside the radius the distance
		// is held just above zero.
		float d = dist - radius;
		if (d <= 0.0f)
			d = 0.001f;
		if (d > IR_RANGE)
			return false;
		*heat = (1.0f - d * IR_FALLOFF) * temperature;
		return *heat >= 0.0f;
	};
	for (Entity *o = entity_first(); o; o = entity_next(o)) {
		float heat = 0.0f;
		if (o == e || obj_is_hidden(o) || !o->mesh || !o->info ||
		    !heat_at(o->pos, o->radius, o->info->body_temperature, &heat))
			continue;
		render_flat(o->mesh, o->pos, o->orient, fpgun_ir_color(heat), entity_render_lod(o));
		drawn = true;
	}
	for (Corpse *c = corpse_first(); c; c = corpse_next(c)) {
		float heat = 0.0f;
		if (!c->mesh || c->body_temperature < 0.0f || !heat_at(c->pos, c->radius, c->body_temperature, &heat))
			continue;
		render_flat(c->mesh, c->pos, c->orient, fpgun_ir_color(heat), -1);
		drawn = true;
	}
	// 4. Onto the weapon's screens; an empty picture is sent once.
	const bool had_bitmap = player->view_bitmap >= 0;
	// Creates the bitmap if there is none, which is why had_bitmap is read before this.
	const int bitmap = view_bitmap_of(player);
	// A new bitmap has undefined use until something is captured, so it gets a picture even if no
	// body was drawn.
	if (drawn || !had_bitmap) {
		if (loaded.interlace >= 0) {
			gr_set_color(255, 255, 255, 255);
			gr_bitmap(loaded.interlace, 0, 0, gr_mode_interface);
		}
		show_on_screens(player, bitmap);
		gr_capture_to_bitmap(0, 0, VIEW_SIDE, pic_h, bitmap);
		player->ir_blank = 0;
	} else if (!player->ir_blank) {
		gr_set_color(0, 0, 0, 255);
		// Clears the full square even for a weapon whose picture is only 48 high, and ir_blank
		// then keeps later empty frames from sending it again.
		gr_rect(0, 0, VIEW_SIDE, VIEW_SIDE, gr_mode_flat);
		show_on_screens(player, bitmap);
		gr_capture_to_bitmap(0, 0, VIEW_SIDE, VIEW_SIDE, bitmap);
		player->ir_blank = 1;
	}
	restore_view(player, e, cx, cy, cw, ch);
}

// Makes the scanner picture and leaves it in the player's bitmap, which it shares with the
// infrared view. Like that one it draws into the corner of the screen and then restores clip and
// view, but it does not put the picture on the weapon's screens.
void fpgun_render_scope(Player *player)
{
	Entity *e = local_entity(player);
	if (!e)
		return;
	// 1.
	static int circle = -2;
	// -2 means not loaded yet; a load that fails is not tried again.
	if (circle == -2) {
		gr_set_mip_filter(0);
		circle = bm_load("128BlackCircle.tga", -1, 0);
		gr_set_mip_filter(1);
	}
	if (circle < 0)
		return;
	// 2. A narrow view of what lies ahead, in the corner.
	const Vector3 *cp = camera_get_pos(player->camera_slot);
	const Matrix3 *co = camera_get_orient(player->camera_slot);
	const Vector3 eye = cp ? *cp : e->eye_pos;
	const Matrix3 orient = co ? *co : e->eye_orient;
	const float vw = float(player->view_w > 0 ? player->view_w : gr_screen_width());
	const float full_h = float(player->view_h > 0 ? player->view_h : gr_screen_height());
	const float vh = multi_is_active() || multi_splitscreen_active() ? full_h * 0.9f : full_h * 0.5f;
	// Scales a half angle of 15 degrees by height over width. A single view of 640 x 480 has vh
	// 240, a ratio of 0.375, and so a field of about 11.5 degrees.
	const float fov = 2.0f * std::atan(std::tan(15.0f * 3.14159265f / 180.0f) * vh / vw) * 180.0f / 3.14159265f;
	int cx = 0, cy = 0, cw = 0, ch = 0;
	gr_get_clip(&cx, &cy, &cw, &ch);
	gr_set_clip(0, 0, VIEW_SIDE, VIEW_SIDE);
	// The picture's own depth: the world drawn there before does not hide it.
	gr_setup_3d(eye, orient, fov, 1, 1);
	gr_set_color(0, 0, 0, 255);
	gr_rect(0, 0, VIEW_SIDE, VIEW_SIDE, gr_mode_flat);
	// 3. Flesh within 30: the living red, the dead purple.
	for (Entity *o = entity_first(); o; o = entity_next(o)) {
		if (obj_is_hidden(o) || !o->mesh || !o->info || o->info->material != 3 || gr_sphere_culled(o->pos, o->radius))
			continue;
		const float d2 = (o->pos - eye).length_squared();
		if (d2 >= SCANNER_RANGE_SQ)
			continue;
		const Color c = fpgun_scanner_color(d2, false);
		// Overwritten by every body drawn, so it ends up as the colour of the last one.
		player->scanner_color = c;
		render_flat(o->mesh, o->pos, o->orient, c, -1);
	}
	for (Corpse *k = corpse_first(); k; k = corpse_next(k)) {
		// The corpse's material is found through its class, so a corpse whose class index is out
		// of range is left out.
		const EntityClass *cls =
			k->class_index >= 0 && k->class_index < num_entity_classes ? &entity_classes[k->class_index] : nullptr;
		if (obj_is_hidden(k) || !k->mesh || !cls || cls->material != 3 || gr_sphere_culled(k->pos, k->radius))
			continue;
		const float d2 = (k->pos - eye).length_squared();
		if (d2 >= SCANNER_RANGE_SQ)
			continue;
		const Color c = fpgun_scanner_color(d2, true);
		player->scanner_color = c;
		render_flat(k->mesh, k->pos, k->orient, c, -1);
	}
	// 4. Framed by the black circle and kept in the player's bitmap.
	int left = 0, right = 0;
	gr_set_color(255, 255, 255, 255);
	mirrored_quarters(circle, VIEW_SIDE, VIEW_SIDE, VIEW_SIDE / 2, gr_mode_interface, &left, &right);
	gr_capture_to_bitmap(0, 0, VIEW_SIDE, VIEW_SIDE, view_bitmap_of(player));
	restore_view(player, e, cx, cy, cw, ch);
}

float fpgun_rail_flash(float t)
{
	if (t >= 0.4f || t < 0.0f)
		return 0.0f;
	// The flash rises quickly as a square root to 1 at 0.2 seconds and dies away as a square to 0
	// at 0.4. It is 0.5 at 0.05 seconds and 0.25 at 0.3.
	if (t >= 0.2f) {
		const float f = (0.4f - t) * 5.0f;
		return f * f;
	}
	return std::sqrt(t * 5.0f);
}

void fpgun_rail_smoke_puff(const Vector3 &pos, float radius, Room *room)
{
	// Dark smoke that rises slowly, swirls and fades from half opaque to
	// nothing in half a second.
	ParticleInfo info;
	info.pos = pos;
	info.velocity = {0.0f, 0.01f, 0.0f};
	info.radius = radius;
	info.growth = 0.01f;
	info.acceleration = 0.0f;
	info.gravity_scale = -0.2f;
	info.life = 0.5f;
	info.bitmap = loaded.smoke_dark;
	info.frames = 1;
	info.start_color = Color(255, 255, 255, 128);
	info.end_color = Color(255, 255, 255, 0);
	info.flags = 0x600220e;
	particle_create(PARTICLE_POOL_FREE, &info, room, &pos, -1, nullptr, nullptr);
}

void fpgun_draw_sniper_scope(Player *player)
{
	gameplay_trace("fpgun_draw_sniper_scope");
	if (!player)
		return;
	const int w = gr_clip_width(), h = gr_clip_height();
	gr_set_color(180, 0, 0, 90);
	gr_rect(0, 0, w, h, gr_mode_flat_blend);
	int left = 0, right = w;
	gr_set_color(255, 255, 255, 255);
	// Half the height as the quarter's size makes the picture a square as high as the view.
	mirrored_quarters(loaded.scope_corner, w, h, h / 2, gr_mode_interface, &left, &right);
	black_bands(w, h, left, right);
	const int cx = w / 2, cy = h / 2;
	gr_set_color(0, 0, 0, 64);
	gr_line(float(left), float(cy), float(right), float(cy), gr_mode_flat_blend);
	gr_line(float(cx), 0.0f, float(cx), float(h), gr_mode_flat_blend);
	// Four posts from the edges to 0.5625 of the half height from the centre,
	// and a tick at each post's end that grows with the zoom.
	const int gap = int(0.5625f * float(h) * 0.5f);
	// At a height of 480 the gap is 135 pixels. Zoom 6 gives ticks 67 long, and zoom 12 ticks as
	// long as the gap.
	const int tick = int(player_get_zoom(player) / 12.0f * float(gap));
	gr_set_color(0, 0, 0, 150);
	gr_rect(left, cy - 2, cx - gap - left, 4, gr_mode_flat_blend);
	gr_rect(cx + gap, cy - 2, right - cx - gap, 4, gr_mode_flat_blend);
	gr_rect(cx - 2, 0, 4, cy - gap, gr_mode_flat_blend);
	gr_rect(cx - 2, cy + gap, 4, h - cy - gap, gr_mode_flat_blend);
	if (tick > 0) {
		gr_rect(cx - gap - 1, cy - tick / 2, 2, tick, gr_mode_flat_blend);
		gr_rect(cx + gap - 1, cy - tick / 2, 2, tick, gr_mode_flat_blend);
		gr_rect(cx - tick / 2, cy - gap - 1, tick, 2, gr_mode_flat_blend);
		gr_rect(cx - tick / 2, cy + gap - 1, tick, 2, gr_mode_flat_blend);
	}
	if (!multi_splitscreen_active()) {
		draw_animation_first_frame(loaded.scope_numbers, int(0.71f * float(w)), h / 2 + 4);
		draw_animation_first_frame(loaded.scope_light, int(0.26f * float(w)), h / 2 - 3);
	}
	gr_set_color(255, 255, 255, 255);
}

void fpgun_draw_assault_scope(Player *player)
{
	gameplay_trace("fpgun_draw_assault_scope");
	if (!player)
		return;
	const int w = gr_clip_width(), h = gr_clip_height();
	gr_set_color(0, 180, 0, 90);
	gr_rect(0, 0, w, h, gr_mode_flat_blend);
	int left = 0, right = w;
	gr_set_color(0, 255, 0, 255);
	mirrored_quarters(loaded.scope_circle, w, h, h / 2, gr_mode_interface, &left, &right);
	black_bands(w, h, left, right);
	const int cx = w / 2, cy = h / 2;
	gr_set_color(0, 0, 0, 128);
	gr_rect(cx, cy - int(0.35f * float(h)), 1, int(0.7f * float(h)), gr_mode_flat_blend);
	gr_rect(cx - int(0.1f * float(w)), cy, int(0.2f * float(w)), 1, gr_mode_flat_blend);
	gr_set_color(0, 0, 0, 255);
	// Marks below the centre in steps of a hundredth of the height, rounded down: 4, 9, 14, 19 and
	// 24 pixels at a height of 480.
	for (int i = 1; i <= 5; i++)
		gr_rect(cx - 3, cy + i * h / 100, 7, 1, gr_mode_flat_blend);
	if (loaded.assault_numbers >= 0) {
		int bw = 0, bh = 0;
		bm_get_size(loaded.assault_numbers, &bw, &bh);
		const int band_y = int(0.67f * float(h));
		// Slides the strip of numbers through a window 40 pixels high. Zoom 1 shows its top and
		// zoom 12 about its last 40 rows, the factor being 1 / 11. A zoom below 1 would give a
		// negative scroll, which is held to 0 when drawing.
		const int scroll = int((player_get_zoom(player) - 1.0f) * float(bh - 40) * 0.09090909f);
		int cx0 = 0, cy0 = 0, cw = 0, ch = 0;
		gr_get_clip(&cx0, &cy0, &cw, &ch);
		// The narrowed clip cuts the strip down to its window, and drawing positions then count
		// from the top of that band. The old clip has to be put back afterwards.
		gr_set_clip(cx0, cy0 + band_y, cw, 40);
		gr_set_color(255, 255, 255, 255);
		gr_bitmap(loaded.assault_numbers, int(0.52f * float(w)), -(scroll < 0 ? 0 : scroll), gr_mode_interface);
		gr_set_clip(cx0, cy0, cw, ch);
	}
	gr_set_color(255, 255, 255, 255);
}
