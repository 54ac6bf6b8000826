/*
 * Draws one player's view of the level and the layers that lie over it. gameplay_prerender
 * prepares the hands, monitors and scope picture. game_render fills a ViewState through
 * set_viewport, set_view and set_fog_and_background, in that order because the last needs the
 * size, position and room found by the first two, and then draws the world, overlays, HUD, death
 * screen and fade from back to front. The underwater sound handle and the death timers live on
 * between frames. gameplay_fog_push and gameplay_fog_pop let a drawing pass change the fog for a
 * while and then return to the view's own.
 */
#include "gamesrc/gameplay/gameplay_render.h"

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "g_solid/lightmap.h"
#include "g_solid/render.h"
#include "g_solid/shadow.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/effects/glowball.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_input.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/cockpit.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/trail.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/timer.h"
#include "gamesrc/gamewide/gamesound.h"

// The far clip that game_render starts each view with; liquid or level fog then replaces it with a
// distance of its own.
float gameplay_view_far_clip = GAMEPLAY_VIEW_FAR_CLIP_DEFAULT;
// Set only while game_render runs and null otherwise, so code called from it can tell whose view
// is being drawn.
Player *gameplay_render_player = nullptr;
Timestamp gameplay_death_flash_timer;
Timestamp gameplay_death_popup_timer;
// Handle of the playing loop, or -1 for none; the sign decides whether the loop must be started or
// stopped.
int gameplay_underwater_sound = -1;

namespace {

constexpr int SOUND_UNDERWATER_LOOP = 16;
constexpr float SCOPE_FOV = 30.0f;
// The eye sits this far behind the camera along its forward vector.
constexpr float EYE_BACK_OFFSET = 0.14f;
constexpr int SCOPE_BITMAP_SOURCE = 64;

constexpr int TEXT_POPUP_MAIN_MENU = 823;
constexpr int TEXT_YOU_DIED = 824;
constexpr int TEXT_WHAT_NOW = 825;
constexpr int TEXT_POPUP_RESTART = 826;
constexpr int TEXT_POPUP_LOAD_LAST = 10;

// The scope tint: alpha blend 1 with fog type 3 over the flat colour.
constexpr GrMode scope_tint_mode = GrMode::make(0, 0, 0, 1, 0, 3);

// Bitmap handles, loaded on first use by overlay_bitmap; -1 means not loaded yet.
int goggle_mask = -1;
int scope_text = -1;

// A null table entry becomes an empty string, so the popup gets real strings in any case.
const char *localised(int id)
{
	const char *text = *xstr_get(nullptr, id);
	return text ? text : "";
}

// Loads a bitmap on first use; a missing one is asked for again next time.
int overlay_bitmap(int *handle, const char *name)
{
	if (*handle < 0)
		*handle = bm_load(name, PATH_TYPE_SEARCH_ALL, 0);
	return *handle;
}

Entity *player_entity(const Player *player)
{
	return player ? entity_from_handle(player->entity_handle) : nullptr;
}

// True both for a dead player and for one whose entity is gone; either brings up the death overlay
// and closes the weapon selection.
bool player_down(const Player *player)
{
	return player_has_no_entity(player) || player_is_dead(player);
}

void fill_view(int r, int g, int b, int a, int w, int h)
{
	gr_set_color(r, g, b, a);
	gr_rect(0, 0, w, h, gr_mode_flat_blend);
}

// The level's own fog, out to its far distance.
void level_fog_on(float far_scale)
{
	const LevelGlobals &lv = level_globals;
	gr_set_far_clip(lv.fog_far * far_scale);
	gr_fog_set(true, lv.fog_color.r, lv.fog_color.g, lv.fog_color.b, lv.fog_near, lv.fog_far * far_scale);
}

// Resets the handle along with the sound, so a second call does nothing and the loop can be
// started again later.
void stop_underwater_loop()
{
	if (gameplay_underwater_sound >= 0) {
		snd_stop(gameplay_underwater_sound);
		gameplay_underwater_sound = -1;
	}
}

// What one call of game_render works out about its view and hands from step to step. It must start
// zeroed, because hidden_shield is set only when a shield was really hidden.
struct ViewState {
	Player *player;
	int flags;
	int w, h;
	Entity *entity;
	Vector3 pos;
	Matrix3 orient;
	Room *room;
	float fov;
	bool in_liquid;
	RoomLiquidInfo liquid;
	Object *hidden_shield;
};

void set_viewport(ViewState &v)
{
	Player *p = v.player;
	// A cutscene gets a centred 16:9 band across the full width: on a 1024 by 768 screen it is 576
	// high and starts at row 96. In split-screen each player keeps their own view rectangle.
	if (cutscene_is_running() && !multi_splitscreen_active()) {
		int sw = gr_screen_width(), sh = gr_screen_height();
		int band = sw * 9 / 16;
		gr_set_clip(0, (sh - band) / 2, sw, band);
	} else {
		gr_set_clip(p->view_x, p->view_y, p->view_w, p->view_h);
	}
	// Taken back from the clip that was set, so the later drawing measures itself against the real
	// size of the view.
	v.w = gr_clip_width();
	v.h = gr_clip_height();
}

void set_view(ViewState &v)
{
	Player *p = v.player;
	float fov = p->fov;
	float zoom = player_get_zoom(p);
	// Zoom divides the field of view: 90 degrees at zoom 3 becomes 30. The test keeps a zoom of
	// zero out of the division.
	if (zoom > 0.0f)
		fov = p->fov / zoom;

	int camera = p->camera_slot;
	const Vector3 *pos = camera_get_pos(camera);
	const Matrix3 *orient = camera_get_orient(camera);
	// A camera without a position or orientation gives the origin and an unturned view instead of
	// a null pointer being read.
	v.pos = pos ? *pos : Vector3{0, 0, 0};
	v.orient = orient ? *orient : Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	v.room = camera_get_room(camera);

	bool driller = false;
	Entity *e = v.entity;
	// Applies to camera mode 0 only. In a driller the vehicle supplies the view point and the
	// orientation, while the room still comes from the camera.
	if (e && camera_get_mode(camera) == 0) {
		Entity *vehicle = entity_from_handle(e->host_handle);
		if (vehicle && entity_is_driller(vehicle)) {
			driller = true;
			player_vehicle_view_point(p, vehicle, &v.pos, &v.orient);
		}
		if (riot_shield_weapon_type >= 0 && e->current_weapon == riot_shield_weapon_type) {
			// The player's own riot shield is hidden from this view only. It is remembered in the
			// ViewState, and game_render must reach its end to show it again, so no early return
			// may be added in between.
			if (Object *shield = obj_from_handle(e->riot_shield_handle)) {
				gameplay_trace("obj_hide", "riot shield");
				obj_hide(shield);
				v.hidden_shield = shield;
			}
		}
	}
	Vector3 eye = v.pos;
	// The step back is applied to a copy: v.pos keeps the unmoved point for the liquid test and
	// for the second gr_setup_3d. The driller's view point is used as it is.
	if (!driller) {
		eye.x -= EYE_BACK_OFFSET * v.orient.fvec.x;
		eye.y -= EYE_BACK_OFFSET * v.orient.fvec.y;
		eye.z -= EYE_BACK_OFFSET * v.orient.fvec.z;
	}
	// An active scope overrides the zoomed field of view with its fixed one and tells render_level
	// about it through the flags.
	if (p->scope_active) {
		fov = SCOPE_FOV;
		v.flags |= GAME_RENDER_SCOPE;
	}
	v.fov = fov;
	gameplay_trace("gr_setup_3d");
	gr_setup_3d(eye, v.orient, fov, 1, 1);
}

void set_fog_and_background(ViewState &v)
{
	Entity *e = v.entity;
	bool in_vehicle = e && entity_in_vehicle(e);
	v.in_liquid = v.room && room_point_in_liquid(v.room, &v.pos);
	room_get_liquid_info(v.room, &v.liquid);
	// In liquid the fog starts at the eye and ends at the far clip, and the view is first filled
	// with the same colour, so the cut at the visibility distance does not show. The return keeps
	// the level's fog from replacing this.
	if (v.in_liquid) {
		const RoomLiquidInfo &l = v.liquid;
		gameplay_trace("liquid_fog");
		gr_set_far_clip(l.visibility);
		gr_fog_set(true, l.r, l.g, l.b, 0.0f, l.visibility);
		gr_set_color(l.r, l.g, l.b, 255);
		// The device back end's fill leaves the last column and row, which the
		// view's black edge lines cover.
		if (gr_get_api() == GR_API_DIRECT3D)
			gr_rect(0, 0, v.w - 1, v.h - 1, gr_mode_flat);
		else
			gr_rect(0, 0, v.w, v.h, gr_mode_flat);
		// The handle test starts the loop once, not on every frame. Being in a vehicle silences it
		// even though the view is still under water.
		if (gameplay_underwater_sound < 0 && !in_vehicle) {
			gameplay_trace("underwater_loop_start");
			gameplay_underwater_sound = snd_play(SOUND_UNDERWATER_LOOP, 0, 0.0f, 1.0f);
			eax_set_environment_if_enabled("underwater");
		} else if (gameplay_underwater_sound >= 0 && in_vehicle) {
			gameplay_trace("underwater_loop_stop");
			stop_underwater_loop();
			eax_set_environment_if_enabled("generic");
		}
		return;
	}
	if (gameplay_underwater_sound >= 0) {
		gameplay_trace("underwater_loop_stop");
		stop_underwater_loop();
	}
	eax_set_environment_if_enabled(v.liquid.eax_environment);
	const LevelGlobals &lv = level_globals;
	if (lv.fog_far > 0.0f) {
		gameplay_trace("level_fog");
		gr_set_color(lv.fog_color.r, lv.fog_color.g, lv.fog_color.b, 255);
		gr_clear();
		// With fog_color_only the screen is cleared to the fog colour but no fog is switched on
		// and the far clip stays as it was.
		if (!lv.fog_color_only)
			level_fog_on(1.0f);
	}
}

void draw_scope_overlay(const ViewState &v)
{
	Player *p = v.player;
	int w = v.w, h = v.h;
	int cx = w / 2, cy = h / 2;

	gr_set_color(0, 128, 0, 255);
	gr_rect(0, 0, w, h, scope_tint_mode);

	gr_set_color(255, 255, 255, 255);
	int mask = overlay_bitmap(&goggle_mask, "gogglemask.tga");
	if (mask >= 0) {
		int bw = 0, bh = 0;
		bm_get_size(mask, &bw, &bh);
		// One quarter of the mask is drawn four times, mirrored to the right and downwards. The
		// right and lower parts take the remainder, so an odd width leaves no gap: 641 splits into
		// 320 and 321.
		int lw = w / 2, th = h / 2;
		gr_bitmap_ex(mask, 0, 0, lw, th, 0, 0, bw, bh, false, false, gr_mode_bitmap);
		gr_bitmap_ex(mask, lw, 0, w - lw, th, 0, 0, bw, bh, true, false, gr_mode_bitmap);
		gr_bitmap_ex(mask, 0, th, lw, h - th, 0, 0, bw, bh, false, true, gr_mode_bitmap);
		gr_bitmap_ex(mask, lw, th, w - lw, h - th, 0, 0, bw, bh, true, true, gr_mode_bitmap);
	}

	if (p->scope_bitmap >= 0) {
		// The square is sized by the view's height: at 480 it is 240 pixels in single player and
		// about 432 in multiplayer or split-screen.
		int side = multi_splitscreen_active() || multi_is_active() ? (int)(0.9f * (float)h) : h / 2;
		gr_bitmap_ex(p->scope_bitmap, cx - side / 2, cy - side / 2, side, side, 0, 0, SCOPE_BITMAP_SOURCE,
			     SCOPE_BITMAP_SOURCE, false, false, gr_mode_bitmap);
	}

	gr_set_color(0, 0, 0, 255);
	// Four thin arms leave a gap of 10 pixels around the centre, and the horizontal ones get a
	// thicker outer end. At width 640 the right arm runs from 330 to 543 and its thick part from
	// 415 to 543; the label starts at the same 415.
	gr_rect(cx + 10, cy, w / 3, 1, gr_mode_flat_blend);
	gr_rect(cx - w / 3 - 10, cy, w / 3, 1, gr_mode_flat_blend);
	gr_rect(cx, cy + 10, 1, h / 4, gr_mode_flat_blend);
	gr_rect(cx, cy - h / 4 - 10, 1, h / 4, gr_mode_flat_blend);
	gr_rect(cx + w / 3 - w / 5 + 10, cy - 1, w / 5, 3, gr_mode_flat_blend);
	gr_rect(cx - w / 3 - 10, cy - 1, w / 5, 3, gr_mode_flat_blend);
	int text = overlay_bitmap(&scope_text, "railgun_text.kbm");
	if (text >= 0)
		gr_bitmap(text, cx + w / 3 - w / 5 + 10, cy + 5, gr_mode_bitmap);
	gr_set_color(0, 0, 0, 65);
	float bw = (float)w / 6.0f, bh = (float)h / 14.0f;
	gr_rect_outline((float)cx - bw / 2.0f, (float)cy - bh / 2.0f, bw, bh);
	gr_set_color(255, 255, 255, 255);
}

void draw_death_overlay()
{
	gr_reset_clip();
	int sw = gr_screen_width(), sh = gr_screen_height();
	// The same 16:9 band as in set_viewport; the rows above and below it are painted solid red
	// further down.
	int band = sw * 9 / 16;
	int top = (sh - band) / 2;

	if (gameplay_death_flash_timer.elapsed())
		gameplay_death_flash_timer.clear();
	if (gameplay_death_flash_timer.valid()) {
		// The flash fades as its timer runs out: 500 left gives an alpha of 170, and anything
		// above 255 is held at 255.
		int alpha = (int)((float)gameplay_death_flash_timer.time_left() * 0.34f);
		gr_set_color(170, 21, 0, alpha > 255 ? 255 : alpha);
		gr_rect(0, top, sw, band, gr_mode_flat_blend);
	}

	if (!multi_is_active()) {
		if (gameplay_death_popup_timer.elapsed())
			gameplay_death_popup_timer.clear();
		// The popup stays up while the player chooses: it is opened once, not
		// offered again every frame (a refused open says so on the console).
		if (!gameplay_death_popup_timer.valid() && !popup_is_active()) {
			const char *texts[3] = {localised(TEXT_POPUP_MAIN_MENU), localised(TEXT_POPUP_RESTART),
						localised(TEXT_POPUP_LOAD_LAST)};
			const PopupCallback callbacks[3] = {gameplay_popup_main_menu, gameplay_popup_restart,
							    gameplay_popup_load_last};
			// The third choice, loading the last save, is offered only when that save's summary
			// can be read. The count hides it, while the arrays always hold all three.
			int count = sr_read_save_summary(game_last_save_name(), nullptr) ? 3 : 2;
			gameplay_trace("death_popup", count == 3 ? "3" : "2");
			popup_open_custom(localised(TEXT_YOU_DIED), localised(TEXT_WHAT_NOW), count, texts, callbacks, 0, 0);
		}
		// Once the delay before the popup is over the flash ends too, even if its own timer still
		// runs.
		if (!gameplay_death_popup_timer.valid())
			gameplay_death_flash_timer.clear();
	}

	gr_set_color(170, 21, 0, 255);
	gr_rect(0, 0, sw, top, gr_mode_flat_blend);
	gr_rect(0, top + band, sw, sh - top - band, gr_mode_flat_blend);
	gr_set_color(255, 255, 255, 255);
}

void draw_fade(Player *p)
{
	bool down = player_down(p);
	// A player who is down can only go towards black: the flag that lets the picture come back is
	// dropped.
	if (down)
		p->flags &= ~PLAYER_FLAG_FADING_OUT;
	// fade_time holds an opacity from 0 to 255 despite its name. With a frame of 0.02 and a
	// duration of 1 it moves by 5.1 per frame; without a duration the step of 256 completes a fade
	// to black in one frame.
	float step = p->fade_duration > 0.0f ? frame_time * 255.0f / p->fade_duration : 256.0f;
	// While this flag is set the black recedes, and at 0 the flag is cleared. game_render calls
	// this function only while fade_time is above 0, so reaching 0 also ends the drawing.
	if (p->flags & PLAYER_FLAG_FADING_OUT) {
		p->fade_time -= step;
		if (p->fade_time <= 0.0f) {
			p->fade_time = 0.0f;
			p->flags &= ~PLAYER_FLAG_FADING_OUT;
		}
	} else {
		p->fade_time += step;
	}

	int alpha;
	if (p->fade_time > 255.0f) {
		// The actions that wait for full black run only in the playing state; elsewhere the value
		// is held at 255 and the screen stays black.
		if (gamestate_in_game()) {
			gameplay_trace("fade_done");
			if (down)
				player_fade_default_done(p);
			// Set back to 0 before the callbacks, so a callback may start a new fade by writing
			// fade_time itself. This frame is still drawn fully black.
			if (!(p->flags & PLAYER_FLAG_KEEP_FADED))
				p->fade_time = 0.0f;
			if (p->flags & PLAYER_FLAG_DELETE_AFTER_FADE) {
				if (Entity *e = player_entity(player_local))
					obj_flag_for_deletion(e);
				player_fade_default_done(p);
			}
			if (p->flags & PLAYER_FLAG_END_LEVEL_AFTER_FADE)
				gamestate_set(GS_END_LEVEL, false);
			if (p->fade_done) {
				if (player_has_no_entity(p) && player_local)
					player_local->flags &= ~PLAYER_FLAG_KEEP_FADED;
				p->fade_done(p);
			}
		} else {
			p->fade_time = 255.0f;
		}
		alpha = 255;
	} else {
		alpha = p->fade_time > 0.0f ? (int)p->fade_time : 0;
	}
	gr_reset_clip();
	gr_set_color(0, 0, 0, alpha);
	gr_rect(0, 0, gr_screen_width(), gr_screen_height(), gr_mode_flat_blend);
	gr_set_color(255, 255, 255, 255);
	if (gameplay_death_flash_timer.elapsed())
		gameplay_death_flash_timer.clear();
}

} // namespace

void gameplay_stop_underwater_loop()
{
	stop_underwater_loop();
}

// Only forgets the handles and does not release the bitmaps or stop the sound; the next scope
// overlay loads its bitmaps anew.
void gameplay_render_reset()
{
	goggle_mask = -1;
	scope_text = -1;
	gameplay_view_far_clip = GAMEPLAY_VIEW_FAR_CLIP_DEFAULT;
	gameplay_render_player = nullptr;
	gameplay_death_flash_timer.clear();
	gameplay_death_popup_timer.clear();
	gameplay_underwater_sound = -1;
}

void gameplay_prerender()
{
	// A new frame: the time spent relighting lightmaps is counted per frame.
	lightmap_relight_frame_reset();
	gameplay_trace("room_clear_visited");
	room_clear_visited(level_globals.solid);
	// (Each local player in turn: the split-screen game's second player joins
	// this pass with the player list.)
	if (Player *p = player_local) {
		if (!cutscene_is_running()) {
			gameplay_trace("fpgun_render_hands");
			fpgun_render_hands(p);
		}
		gameplay_trace("monitor_render_all");
		monitor_render_all(p);
		if (p->scope_active) {
			gameplay_trace("fpgun_render_scope");
			// Marks the player for the length of the scope pass only; it must be 0 again before
			// the ordinary view is drawn.
			p->scope_rendering = 1;
			fpgun_render_scope(p);
			p->scope_rendering = 0;
		}
	}
	gr_reset_clip();
	// During a cutscene the view may cover just a band of the screen, so the whole screen is
	// cleared to black here or the rest would show old contents.
	if (cutscene_is_running()) {
		gameplay_trace("clear_black");
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		gr_set_color(255, 255, 255, 255);
	}
}

void game_render(Player *player, int flags)
{
	if (!player)
		return;
	ViewState v{};
	v.player = player;
	v.flags = flags;
	v.entity = player_entity(player);

	gameplay_render_player = player;
	gr_set_far_clip(gameplay_view_far_clip);
	// set_view must come after the far clip and viewport are set, and the fog step last, since it
	// may narrow the far clip again.
	set_viewport(v);
	set_view(v);
	set_fog_and_background(v);

	gameplay_trace("decal_do_frame");
	decal_do_frame();
	gr_3d_lights_for_view();
	obj_clear_render_flags();
	gameplay_trace("render_level");
	render_level(level_globals.solid, v.room, v.flags, level_sky_orientation());
	gr_set_color(255, 255, 255, 255);

	gameplay_trace("shadow_do_frame");
	shadow_do_frame();
	clutter_update_clocks();
	event_render_icons_all();
	trigger_render_icons_all();
	gameplay_trace("glare_render_all");
	glare_render_all(level_globals.glare);
	trail_render_all();

	if (player->scope_active) {
		gameplay_trace("scope_overlay");
		draw_scope_overlay(v);
	}

	gameplay_trace("hud_draw_reticle");
	hud_draw_reticle(player);
	gameplay_trace("player_render");
	player_render(player);
	// The level's or liquid's fog ends here, so the overlays and the cockpit that follow are drawn
	// without it.
	gr_fog_set(false, 0, 0, 0, 0.0f, 0.0f);

	// The liquid's colour is laid over the finished scene with its own alpha, in addition to the
	// fog, so near things are tinted too.
	if (v.in_liquid) {
		gameplay_trace("liquid_overlay");
		fill_view(v.liquid.r, v.liquid.g, v.liquid.b, v.liquid.alpha, v.w, v.h);
		if (v.liquid.glowball) {
			gameplay_trace("glowball_render");
			glowball_render();
		}
	}

	// Sets the camera up again at v.pos, without the step back used for the level, for what is
	// drawn after this point.
	gr_setup_3d(v.pos, v.orient, v.fov, 1, 1);

	if (v.entity && entity_in_vehicle(v.entity) && !entity_is_vehicle_gunner(v.entity)) {
		gameplay_trace("cockpit_render");
		cockpit_render(player);
	}

	gameplay_trace("view_edges");
	gr_set_color(0, 0, 0, 255);
	gr_rect(v.w - 1, 0, 1, v.h, gr_mode_flat);
	gr_rect(0, v.h - 1, v.w, 1, gr_mode_flat);
	gr_set_color(255, 255, 255, 255);

	// In split-screen the HUD is drawn with the local player's view; another player's view gets it
	// only when the local player has no entity.
	bool hud_for_this_player =
		!multi_splitscreen_active() || player == player_local || player_has_no_entity(player_local);
	if (!player->scope_active && hud_for_this_player) {
		gameplay_trace("hud_render");
		hud_render(player);
	}

	bool down = player_down(player);
	if (down) {
		player_weapon_select_active = false;
	} else if (player_weapon_select_active) {
		gameplay_trace("player_render_weapon_select");
		player_render_weapon_select();
	}

	if (down) {
		gameplay_trace("death_overlay");
		draw_death_overlay();
	}

	if (multi_is_active()) {
		gameplay_trace("multi_hud_render_extra");
		multi_hud_render_extra();
	}
	corpse_mark_unseen();

	if (game_is_paused() && !multi_splitscreen_active()) {
		gameplay_trace("game_draw_paused");
		game_draw_paused();
	}

	gameplay_trace("multi_draw_bandwidth");
	multi_draw_bandwidth();
	gameplay_trace("player_screen_flash_render");
	player_screen_flash_render(player);

	// Covers the whole screen, HUD included, but comes before the fade, so a fade still darkens
	// it.
	if (level_globals.fullscreen_image >= 0) {
		gameplay_trace("fullscreen_image");
		int bw = 0, bh = 0;
		bm_get_size(level_globals.fullscreen_image, &bw, &bh);
		gr_reset_clip();
		gr_set_color(255, 255, 255, 255);
		gr_bitmap_ex(level_globals.fullscreen_image, 0, 0, gr_screen_width(), gr_screen_height(), 0, 0, bw, bh,
			     false, false, gr_mode_bitmap);
	}

	if (v.hidden_shield) {
		gameplay_trace("obj_unhide", "riot shield");
		obj_unhide(v.hidden_shield);
	}

	// The fade covers the whole screen and not just one view, so it is left out in multiplayer and
	// split-screen.
	if (!multi_is_active() && !multi_splitscreen_active() && player->fade_time > 0.0f) {
		gameplay_trace("fade");
		draw_fade(player);
	}

	if (multi_is_client()) {
		gameplay_trace("multi_hud_draw_status_icon");
		multi_hud_draw_status_icon();
	}
	gameplay_render_player = nullptr;
}

namespace {

// What the view had before a fog switch: the level's fog, the liquid's fog
// under water, or no fog at all when the level asks for its colour only.
// Switching back returns to it rather than to the level's fog.
struct ViewFog {
	bool on;
	Color color;
	float near_dist, far_dist, far_clip;
};

ViewFog view_fog_now()
{
	// A far clip that is switched off is kept as 0, and view_fog_restore passes that 0 back.
	return {gr_screen.fog_on != 0, gr_screen.fog_color, gr_screen.fog_near, gr_screen.fog_far,
		gr_view.far_clip_on ? gr_view.far_distance : 0.0f};
}

void view_fog_restore(const ViewFog &kept)
{
	gr_set_far_clip(kept.far_clip);
	gr_fog_set(kept.on, kept.color.r, kept.color.g, kept.color.b, kept.near_dist, kept.far_dist);
}

} // namespace

// With off set it saves the view's fog and turns fog off; without it the saved fog returns. There
// is a single slot, so the two calls must alternate: a second switch off would save the fogless
// state over the real one.
void gameplay_fog_push(bool off)
{
	static ViewFog kept = {};
	if (level_globals.fog_far <= 0.0f)
		return;
	if (off) {
		kept = view_fog_now();
		gr_fog_set(false, level_globals.fog_color.r, level_globals.fog_color.g, level_globals.fog_color.b, level_globals.fog_near,
			   level_globals.fog_far);
		gr_set_far_clip(gameplay_view_far_clip);
	} else {
		view_fog_restore(kept);
	}
}

void gameplay_fog_pop(bool doubled)
{
	// The glare pass doubles the level's fog and a beam inside it may do so
	// again: only the outermost switch back returns the view's own fog.
	static ViewFog kept = {};
	static int depth = 0;
	if (level_globals.fog_far <= 0.0f)
		return;
	// For two nested doublings the depth goes 1, 2, 1, 0. The fog is saved at the first step and
	// restored at the last, and the inner switch back leaves it doubled for the outer pass.
	if (doubled) {
		if (depth++ == 0)
			kept = view_fog_now();
		level_fog_on(2.0f);
	} else if (depth > 0) {
		if (--depth == 0)
			view_fog_restore(kept);
	} else {
		// A switch back with no doubling before it has nothing saved, so it sets the level's plain
		// fog.
		level_fog_on(1.0f);
	}
}
