// Prints what the level loader makes of a level file: its header, the level
// record it fills, each chunk with its id, size, the pass that met it and
// whether it was read or skipped, and what the level made (lights by type and
// mode, ambient sounds, movers and brushes, navigation points and links,
// events by type, triggers by shape and kind, and the entities, items,
// clutter, drop points and respawn points it placed; the entity classes come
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

#include "g_solid/gsolid.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/trigger/trigger.h"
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
	printf("  delvex texture %s\n", name);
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
	services.light_set_ambient = ambient;
	services.light_create_directional = directional;
	level_load_services = services;

	if (std::filesystem::exists(path.parent_path() / "entity.tbl")) {
		file_register_path_type("", ".tbl", 0);
		entity_open_table();
	}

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
	const LevelObjectCounts &placed = level_object_counts();
	printf("entities: %d, items: %d, clutter: %d, drop points: %d, respawn points: %d\n", placed.entities,
	       placed.items, placed.clutter, placed.drop_points, placed.respawn_points);
	level_unload();
	return 0;
}
