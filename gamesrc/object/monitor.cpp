/*
 * Keeps a circular list of monitors, each tying a clutter object to a camera entity and to a
 * bitmap that stands in for the screen texture on the clutter's mesh. Each frame
 * monitor_update_all notes which clutter was drawn and cycles the cameras, then monitor_render_all
 * fills the bitmaps with a camera view, black or noise. MONITOR_HAS_PICTURE links the two: a
 * camera view is rendered only while it is clear, so whatever changes the camera or state clears
 * it. Monitors are addressed from outside by clutter handle, and a monitor whose clutter is gone
 * is freed during rendering.
 */
#include "gamesrc/object/monitor.h"

#include <cstring>

#include "g_solid/decal.h"
#include "g_solid/render.h"
#include "g_solid/room.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/os/kstring.h"

namespace {

Monitor head; // sentinel of the circular list
bool rendering_view = false;
// Shared by every monitor, so that two screens never show the same noise;
// never reset.
uint32_t noise_state = MONITOR_NOISE_SEED;

void ensure_list()
{
	// An empty list is the sentinel pointing at itself, so linking and unlinking need no null
	// checks. The entry points that touch the list call this first, which lets them work before
	// monitor_init.
	if (!head.next)
		head.next = head.prev = &head;
}

Object *clutter_of(const Monitor *m)
{
	Object *o = obj_from_handle(m->clutter);
	return o && o->type == OBJ_TYPE_CLUTTER ? o : nullptr;
}

// The node must be linked and not be the sentinel. The hold taken in monitor_create is given back
// before the bitmap itself.
void free_node(Monitor *m)
{
	m->prev->next = m->next;
	m->next->prev = m->prev;
	if (m->render_target >= 0) {
		gr_bitmap_release_hold(m->render_target);
		bm_release(m->render_target);
	}
	delete m;
}

// The screen's texture in place of "screen.tga" on the clutter mesh's own
// copy of its materials.
void put_on_screen(Object *clutter, int target)
{
	if (!clutter->mesh || target < 0)
		return;
	int count = 0;
	MeshMaterial *materials = kmesh_get_materials(clutter->mesh, &count);
	for (int i = 0; i < count; i++) {
		MeshMaterial &mat = materials[i];
		if (cstr_compare_nocase(mat.layers[0].name, "screen.tga") != 0)
			continue;
		mat.layers[0].bitmap = target;
		// A lit screen glows: its self-illumination, when it has one.
		if (mat.self_illum.count > 0 && mat.self_illum.keys)
			mat.self_illum.keys[0] = 0.7f;
	}
}

// Steps to the camera after the current one and wraps: with three cameras, index 2 goes to 0. A
// current camera that is not in the list also leads to index 0. Fewer than two cameras means
// nothing to cycle.
void next_camera(Monitor *m)
{
	const int n = (int)m->cameras.size();
	if (n < 2)
		return;
	int i = 0;
	while (i < n && m->cameras[i] != m->camera)
		i++;
	m->camera = m->cameras[i < n - 1 ? i + 1 : 0];
	m->flags &= ~MONITOR_HAS_PICTURE;
	// A monitor that fell to static because its camera died recovers here once a living camera
	// comes up.
	if (m->state == MONITOR_STATIC && entity_from_handle(m->camera))
		m->state = MONITOR_VIEW;
}

bool local_is_viewing(const Monitor *m)
{
	Player *p = player_local;
	return p && player_is_viewing_monitor(p) && p->used_object == m->clutter;
}

void fill_target(Monitor *m, bool noise)
{
	GrLock lock{};
	lock.mode = 2;
	if (m->render_target < 0 || !gr_lock(m->render_target, 0, &lock, 2))
		return;
	// Rows are stepped by the pitch in bytes, which may exceed the width times the pixel size. In
	// the four-byte format each noise value is widened to opaque black or white.
	const int bytes = lock.format == BM_FORMAT_8888 ? 4 : 2;
	for (int y = 0; y < lock.h; y++) {
		auto *row = static_cast<uint8_t *>(lock.data) + (size_t)y * (size_t)lock.pitch;
		if (bytes == 2) {
			auto *px = reinterpret_cast<uint16_t *>(row);
			if (noise)
				monitor_noise_fill(px, lock.w);
			else
				std::memset(px, 0, (size_t)lock.w * 2);
			continue;
		}
		for (int x = 0; x < lock.w; x++) {
			uint16_t v = 0;
			if (noise)
				monitor_noise_fill(&v, 1);
			const uint8_t c = v ? 255 : 0;
			row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = c;
			row[x * 4 + 3] = 255;
		}
	}
	gr_unlock(&lock);
}

void monitor_render(Player *viewer, Monitor *m)
{
	Object *clutter = clutter_of(m);
	if (!clutter) {
		// The local player must leave the monitor before the node is freed, since the test reads
		// its clutter handle.
		if (local_is_viewing(m))
			player_stop_viewing_monitor(player_local);
		free_node(m);
		return;
	}
	if (!(m->flags & MONITOR_DRAWN_LAST_FRAME))
		return;
	// A dead camera turns the view to static in this same call, so the noise is drawn at once.
	if (m->state == MONITOR_VIEW && !entity_from_handle(m->camera)) {
		m->state = MONITOR_STATIC;
		if (local_is_viewing(m))
			player_stop_viewing_monitor(player_local);
	}
	if (m->state == MONITOR_STATIC && viewer) {
		const Vector3 *eye = camera_get_pos(viewer->camera_slot);
		const Matrix3 *orient = camera_get_orient(viewer->camera_slot);
		// Seen from behind: nothing to show; far away a picture already shown
		// will do.
		if (orient && orient->fvec.dot(clutter->orient.fvec) > 0.0f)
			return;
		// The limit is a squared distance: 100 means 10 units from the eye to the clutter.
		if (eye && (m->flags & MONITOR_HAS_PICTURE) && (*eye - clutter->pos).length_squared() > 100.0f)
			return;
	}
	// Clearing the mark here makes monitor_render_view draw again instead of returning early.
	if (m->flags & MONITOR_REDRAW_ALWAYS)
		m->flags &= ~MONITOR_HAS_PICTURE;
	switch (m->state) {
	case MONITOR_VIEW:
		monitor_render_view(m);
		break;
	case MONITOR_OFF:
		fill_target(m, false);
		break;
	case MONITOR_STATIC:
		fill_target(m, true);
		m->flags |= MONITOR_HAS_PICTURE;
		break;
	default:
		break;
	}
}

} // namespace

void monitor_init()
{
	ensure_list();
}

bool monitor_create(int clutter_handle, int camera_handle, int width, int height, bool on)
{
	ensure_list();
	Object *clutter = obj_from_handle(clutter_handle);
	if (!clutter || clutter->type != OBJ_TYPE_CLUTTER)
		return false;
	auto *m = new Monitor;
	m->state = on ? MONITOR_VIEW : MONITOR_OFF;
	m->flags = MONITOR_MADE;
	m->clutter = clutter_handle;
	m->camera = camera_handle;
	m->width = width;
	m->height = height;
	// Sixteen bits a pixel, the depth of the noise.
	if (width > 0 && height > 0)
		m->render_target = bm_create(BM_FORMAT_565, width, height);
	if (m->render_target >= 0)
		gr_bitmap_hold(m->render_target);
	// The bitmap must exist by now; a negative target leaves the mesh's own texture in place.
	put_on_screen(clutter, m->render_target);
	m->cycle_timer.set(0);
	m->flags |= MONITOR_DRAWN_LAST_FRAME;
	m->cycle_seconds = MONITOR_CYCLE_SECONDS;
	// Linked in just before the sentinel, so the list stays in order of creation.
	m->prev = head.prev;
	m->next = &head;
	head.prev->next = m;
	head.prev = m;
	return true;
}

Monitor *monitor_find(int clutter_handle)
{
	ensure_list();
	for (Monitor *m = head.next; m != &head; m = m->next)
		if (m->clutter == clutter_handle)
			return m;
	return nullptr;
}

void monitor_set_state(int clutter_handle, int state, int redraw, float cycle_seconds)
{
	Monitor *m = monitor_find(clutter_handle);
	if (!m)
		return;
	// A zero or negative time falls back to the default, so the cycle always has a positive
	// length.
	m->cycle_seconds = cycle_seconds > 0.0f ? cycle_seconds : MONITOR_CYCLE_SECONDS;
	m->state = state;
	if (redraw == 1)
		m->flags |= MONITOR_REDRAW_ALWAYS;
	m->flags &= ~MONITOR_HAS_PICTURE;
}

void monitor_add_camera(int clutter_handle, int camera_handle)
{
	Monitor *m = monitor_find(clutter_handle);
	if (!m)
		return;
	m->cameras.push_back(camera_handle);
	Entity *e = entity_from_handle(camera_handle);
	if (e && !entity_is_sentient(e))
		ai_set_mode(&e->ai, AI_MODE_WATCH);
	// The first camera added replaces the one given to monitor_create, which is never put in the
	// list itself.
	if (m->cameras.size() == 1) {
		m->camera = camera_handle;
		m->flags &= ~MONITOR_HAS_PICTURE;
	}
}

int monitor_get_camera(int clutter_handle)
{
	const Monitor *m = monitor_find(clutter_handle);
	return m ? m->camera : -1;
}

void monitor_invalidate(int clutter_handle)
{
	if (Monitor *m = monitor_find(clutter_handle))
		m->flags &= ~MONITOR_HAS_PICTURE;
}

void monitor_level_reset()
{
	rendering_view = false;
}

bool monitor_rendering_view()
{
	return rendering_view;
}

// Belongs before monitor_render_all: rendering a camera view calls obj_clear_render_flags and
// draws the level from another eye, so OF_RENDERED would no longer tell what the player saw.
void monitor_update_all()
{
	ensure_list();
	for (Monitor *m = head.next; m != &head; m = m->next) {
		m->flags &= ~MONITOR_DRAWN_LAST_FRAME;
		const Object *clutter = clutter_of(m);
		if (clutter && (clutter->flags & OF_RENDERED))
			m->flags |= MONITOR_DRAWN_LAST_FRAME;
		if (m->cycle_timer.elapsed()) {
			next_camera(m);
			// Seconds become milliseconds, rounded to nearest: 2.5 gives 2500.
			m->cycle_timer.set((int)(m->cycle_seconds * 1000.0f + 0.5f));
		}
	}
}

void monitor_render_all(Player *viewer)
{
	ensure_list();
	for (Monitor *m = head.next, *next; m != &head; m = next) {
		// Taken first because monitor_render may free the node.
		next = m->next;
		monitor_render(viewer, m);
	}
}

int monitor_count()
{
	ensure_list();
	int n = 0;
	for (Monitor *m = head.next; m != &head; m = m->next)
		n++;
	return n;
}

// Counts from 0 in creation order; a negative index or one past the end gives null.
Monitor *monitor_get(int index)
{
	ensure_list();
	for (Monitor *m = head.next; m != &head; m = m->next)
		if (index-- == 0)
			return m;
	return nullptr;
}

// Draws the camera's view into the top left corner of the current drawing surface, then copies it
// to the monitor's bitmap, so what was in that corner is overwritten. It returns without drawing
// when the picture is still valid or the camera, clutter or bitmap is missing.
void monitor_render_view(Monitor *m)
{
	if (!m || (m->flags & MONITOR_HAS_PICTURE))
		return;
	Entity *camera = entity_from_handle(m->camera);
	if (!camera || !clutter_of(m) || m->render_target < 0)
		return;
	GSolid *solid = level_globals.solid;
	gr_set_clip(0, 0, m->width, m->height);
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	gr_setup_3d(camera->eye_pos, camera->eye_orient, MONITOR_VIEW_ZOOM, 1, 1);
	obj_clear_render_flags();
	decal_do_frame();
	gr_3d_lights_for_view();
	const LevelGlobals &lv = level_globals;
	if (lv.fog_far > 0.0f) {
		gr_set_far_clip(lv.fog_far);
		gr_fog_set(true, lv.fog_color.r, lv.fog_color.g, lv.fog_color.b, lv.fog_near, lv.fog_far);
	}
	rendering_view = true;
	// The camera does not see itself: its eye sits inside its own mesh,
	// whose near side would cover the picture.
	const uint32_t camera_hidden = camera->flags & OF_HIDDEN;
	camera->flags |= OF_HIDDEN;
	// The level's rooms bring their bolts with them.
	if (solid)
		render_level(solid, camera->room, 0, level_sky_orientation());
	// Only the hidden bit goes back to its earlier value: a camera hidden before stays hidden, and
	// other flags changed while rendering are kept.
	camera->flags = (camera->flags & ~OF_HIDDEN) | camera_hidden;
	rendering_view = false;
	gr_fog_set(false, 0, 0, 0, 0.0f, 0.0f);
	gr_capture_to_bitmap(0, 0, m->width, m->height, m->render_target);
	if (solid)
		render_clear_room_frame_marks(solid);
	gr_reset_clip();
	m->flags |= MONITOR_HAS_PICTURE;
}

uint16_t monitor_noise_pixel(uint32_t *state)
{
	*state *= 65539u;
	// Bit 18 of the product picks the colour. From state 1 the first product is 0x10003, bit
	// clear, white; the next wraps to 0x60009, bit set, black. The state must not be 0, which
	// would stay 0 and give only white.
	return (*state & 0x40000u) ? 0x0000 : 0xFFFF;
}

void monitor_noise_fill(uint16_t *pixels, int count)
{
	for (int i = 0; i < count; i++)
		pixels[i] = monitor_noise_pixel(&noise_state);
}

void monitor_free_all()
{
	ensure_list();
	while (head.next != &head)
		free_node(head.next);
	rendering_view = false;
}
