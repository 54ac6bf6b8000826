// Prints what the level loader makes of a level file: its header, the level
// record it fills, each chunk with its id, size, the pass that met it and
// whether it was read or skipped, and what the level made (lights by type and
// mode, ambient sounds, movers and brushes, navigation points and links,
// events by type, triggers by shape and kind, and the entities, items,
// clutter, drop points and respawn points it placed; regions by kind,
// emitters, bolt emitters, decals placed and skipped, waypoint lists and the
// level text's slots; the entity classes come
// from an "entity.tbl" beside the level when there is one). A damaged file
// prints the loader's error and
// exits with 1. Headless: meshes, animations and bitmaps named by the file are
// listed, not loaded.
//
//   levelinfo PATH
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/vector.h"

namespace {

void list_preload(const char *kind, const char *name)
{
	printf("  preload %s %s\n", kind, name);
}

void character(const char *name)
{
	list_preload("character", name);
}

void animation(const char *name)
{
	list_preload("animation", name);
}

bool static_mesh(const char *name)
{
	list_preload("static mesh", name);
	return true;
}

bool effect_mesh(const char *name)
{
	list_preload("effect mesh", name);
	return true;
}

int bitmap(const char *name)
{
	printf("  bitmap %s\n", name);
	return -1;
}

int animation_bitmap(const char *name, int *frames)
{
	printf("  animation bitmap %s\n", name);
	*frames = 0;
	return -1;
}

void ambient(float r, float g, float b)
{
	printf("  ambient light %.3f %.3f %.3f\n", r, g, b);
}

void directional(const Vector3 *d, float intensity, float r, float g, float b)
{
	printf("  directional light (%.3f %.3f %.3f) x %.2f colour %.3f %.3f %.3f\n", d->x, d->y, d->z, intensity, r, g,
	       b);
}

void print_vector(const char *label, const Vector3 &v)
{
	printf("%s %g %g %g\n", label, v.x, v.y, v.z);
}

// Regions by kind, emitters, bolts, decals placed and skipped, waypoint
// lists and the level text's slots.
void print_regions_and_effects(bool has_text)
{
	const LevelInfo &l = level_globals;
	int spheres = 0, boxes = 0, uncarvable = 0, ice = 0, planes = 0;
	for (int i = 0; i < l.geo_regions.count; i++) {
		const GeoRegion *g = static_cast<const GeoRegion *>(l.geo_regions.data[i]);
		spheres += g->shape == GEO_REGION_SPHERE;
		boxes += g->shape == GEO_REGION_BOX;
		uncarvable += g->hardness == GEO_HARDNESS_UNCARVABLE;
		ice += g->ice;
		planes += g->has_plane;
	}
	const LevelRegionCounts regions = level_region_counts();
	printf("geo regions: %d (sphere %d, box %d; hardness 100 %d, ice %d, with plane %d)\n", l.geo_regions.count,
	       spheres, boxes, uncarvable, ice, planes);
	printf("gas regions: %d\n", regions.gas);
	printf("climb regions: %d\n", l.climb_regions.count);
	int push_shapes[4] = {};
	int no_fall_damage = 0;
	for (int i = 0; i < l.push_regions.count; i++) {
		const PushRegion *r = static_cast<const PushRegion *>(l.push_regions.data[i]);
		push_shapes[r->shape >= 1 && r->shape <= 3 ? r->shape : 0]++;
		no_fall_damage += (r->flags & PUSH_FLAG_NO_FALL_DAMAGE) != 0;
	}
	printf("push regions: %d (sphere %d, box %d, oriented box %d, other %d; no fall damage %d)\n",
	       l.push_regions.count, push_shapes[1], push_shapes[2], push_shapes[3], push_shapes[0], no_fall_damage);
	const LevelEffectCounts &fx = level_effect_counts();
	printf("emitters: %d read, %d made\n", fx.emitters_read, fx.emitters_made);
	printf("bolt emitters: %d\n", l.bolts.count);
	printf("decals: %d placed, %d skipped\n", fx.decals_placed, fx.decals_read - fx.decals_placed);
	printf("waypoint lists: %d", waypoint_list_count());
	const char *sep = " (";
	for (int i = 0; i < waypoint_list_count(); i++) {
		printf("%s\"%s\" %d points", sep, waypoint_list_name(i), waypoint_list_count(i));
		sep = ", ";
	}
	printf("%s\n", waypoint_list_count() ? ")" : "");
	int slots = 0, voiced = 0;
	for (int i = 0; i < LEVEL_TEXT_SLOTS; i++) {
		String text;
		int sound = -1;
		level_text_get(i, &text, &sound);
		slots += text.length() > 0;
		voiced += sound >= 0;
	}
	if (has_text)
		printf("level text: %d slots with text, %d with a voice\n", slots, voiced);
	else
		printf("level text: none\n");
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s PATH\n", argv[0]);
		return 2;
	}
	std::error_code ec;
	std::filesystem::path path = std::filesystem::absolute(argv[1], ec);
	if (ec) {
		fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
		return 1;
	}
	// The file's own folder is the game folder, so the loader finds it by name.
	file_system_init(path.parent_path().c_str(), false);
	std::string ext = path.extension().string();
	file_register_path_type("", ext.empty() ? ".bcl" : ext.c_str(), 0);

	LevelLoadServices services = level_load_services_default();
	services.preload_character = character;
	services.preload_animation = animation;
	services.load_static_mesh = static_mesh;
	services.load_effect_mesh = effect_mesh;
	services.bm_load = bitmap;
	services.bm_load_animation = animation_bitmap;
	services.light_set_ambient = ambient;
	services.light_create_directional = directional;
	level_load_services = services;
	// Decals are placed in the decal system's pool as the game does.
	decal_free_list_init();

	file_register_path_type("", ".tbl", 0);
	if (std::filesystem::exists(path.parent_path() / "entity.tbl"))
		entity_open_table();
	// The level's text table beside it, when there is one.
	const bool has_text = level_text_load(path.filename().c_str());

	printf("%s\n", argv[1]);
	char error[512] = "";
	int result = level_load(path.filename().c_str(), "", error, (int)sizeof error);

	const LevelFileHeader &h = level_load_last_header();
	printf("header: magic 0x%08X version %u word A %u word B %d info offset %d word C %d word D %d\n", h.magic,
	       h.version, h.word_a, h.word_b, h.info_offset, h.word_c, h.word_d);
	printf("  stored name \"%s\" mod \"%s\"\n", h.level_name, h.mod_name);
	for (const LevelChunkRecord &c : level_load_chunk_log()) {
		const LevelChunkKind *kind = level_chunk_kind(c.id);
		printf("chunk 0x%X at %d size %u pass %d %s (%s)\n", c.id, c.offset, c.size, c.pass,
		       c.read ? "read" : "skipped", kind ? kind->what : "unknown");
	}
	if (result != 0) {
		printf("error: %s\n", error);
		// What the refused load left (its lightmap pages, a part-read solid) goes too.
		level_unload();
		return 1;
	}

	const LevelInfo &l = level_globals;
	printf("level: \"%s\" file %s version %d\n", l.level_name.c_str(), l.level_filename.c_str(), l.version);
	printf("info: \"%s\" / \"%s\" fixed cameras %s\n", l.info_text1.c_str(), l.info_text2.c_str(),
	       l.fixed_cameras ? "yes" : "no");
	printf("delvex: texture %d hardness %d\n", l.delvex_texture, l.default_hardness);
	printf("ambient colour: %d %d %d %d\n", l.ambient_color.r, l.ambient_color.g, l.ambient_color.b,
	       l.ambient_color.a);
	printf("fog: colour %d %d %d %d near %g far %g far 2 %g\n", l.fog_color.r, l.fog_color.g, l.fog_color.b,
	       l.fog_color.a, l.fog_near, l.fog_far, l.fog_far2);
	printf("solid: %s", l.solid ? "yes" : "none");
	if (l.solid)
		printf(", %d rooms", l.solid->rooms.count);
	printf("\n");
	print_vector("player start:", l.player_start_pos);
	print_vector("  right:", l.player_start_orient.rvec);
	print_vector("  up:", l.player_start_orient.uvec);
	print_vector("  forward:", l.player_start_orient.fvec);
	// What the level made.
	int by_type[5] = {}, by_mode[6] = {};
	for (int i = 0; i < l.lights.count; i++) {
		const LevelLight *light = static_cast<const LevelLight *>(l.lights.data[i]);
		by_type[light->type >= 1 && light->type <= 3 ? light->type : 4]++;
		by_mode[light->mode >= 1 && light->mode <= 4 ? light->mode : 5]++;
	}
	printf("lights: %d (point %d, spot %d, tube %d, other %d; steady off %d, steady on %d, blinking from off %d, "
	       "blinking from on %d, other %d)\n",
	       l.lights.count, by_type[1], by_type[2], by_type[3], by_type[4], by_mode[1], by_mode[2], by_mode[3],
	       by_mode[4], by_mode[5]);
	printf("ambient sounds: %d\n", ambient_sound_count());
	int movers = 0, brushes = 0;
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		movers += o->type == OBJ_TYPE_MOVER;
		brushes += o->type == OBJ_TYPE_MOVER_BRUSH;
	}
	printf("movers: %d, mover brushes: %d\n", movers, brushes);
	int links = 0;
	const PtrArray &nav = level_nav_points();
	for (int i = 0; i < nav.count; i++)
		links += static_cast<const NavNode *>(nav.data[i])->links.count;
	printf("navigation points: %d, links: %d\n", nav.count, links);
	// Events by type, in type order; triggers by shape and activation kind.
	const PtrArray &events = event_list();
	int by_event_type[EVENT_NUM_TYPES] = {};
	for (int i = 0; i < events.count; i++)
		by_event_type[static_cast<const Event *>(events.data[i])->event_type]++;
	printf("events: %d", events.count);
	const char *sep = " (";
	for (int t = 0; t < EVENT_NUM_TYPES; t++) {
		if (by_event_type[t]) {
			printf("%s%s %d", sep, event_type_name(t), by_event_type[t]);
			sep = ", ";
		}
	}
	printf("%s\n", events.count ? ")" : "");
	int shapes[2] = {}, kinds[7] = {}, automatic = 0, disabled = 0;
	for (const Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		shapes[t->shape == TRIGGER_SHAPE_BOX]++;
		kinds[t->activation_kind >= 0 && t->activation_kind <= 5 ? t->activation_kind : 6]++;
		automatic += (t->trigger_flags & TF_AUTO) != 0;
		disabled += (t->trigger_flags & TF_DISABLED) != 0;
	}
	printf("triggers: %d (sphere %d, box %d; player %d, any object %d, linked object %d, not a player %d, "
	       "player's vehicle %d, weapon %d, other %d; auto %d, disabled %d)\n",
	       trigger_count(), shapes[0], shapes[1], kinds[0], kinds[1], kinds[2], kinds[3], kinds[4], kinds[5], kinds[6],
	       automatic, disabled);
	print_regions_and_effects(has_text);
	const LevelObjectCounts &placed = level_object_counts();
	printf("entities: %d, items: %d, clutter: %d, drop points: %d, respawn points: %d\n", placed.entities,
	       placed.items, placed.clutter, placed.drop_points, placed.respawn_points);
	level_unload();
	// The gas volumes belong to the graphics layer, which the game empties at
	// each level reset.
	gr_3d_light_list_clear();
	return 0;
}
