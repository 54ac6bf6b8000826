/*
 * Runs the breakable and usable props of a level, from the class table to drawing and deletion.
 * clutter_create builds an object from its class and appends it to a linked list, and
 * clutter_damage lowers its life. Once the life is used up, clutter_move explodes it, shatters it
 * or puts a corpse in its place and flags it for deletion; clutter_delete then releases what it
 * holds and unlinks it. Objects of a class share its explosion timer and the mesh points found for
 * the first of them. Level-placed objects also own a bit that tells whether they still exist.
 */
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/object/monitor.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/material.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

ClutterClass clutter_classes[CLUTTER_MAX_CLASSES];
int num_clutter_classes = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/clutter/clutter";
// The clocks of the level (handles) and the bitmaps of their three hands.
int clocks[CLUTTER_MAX_CLOCKS];
int num_clocks = 0;
// Negative until clutter_level_start first meets a level with a clock; the bitmaps are then kept
// for later levels.
int hand_bitmaps[3] = {-1, -1, -1};
// A class explodes at most once in this many ms.
constexpr int EXPLODE_GAP_MS = 50;
// A broken clutter with a corpse class is replaced after this many ms.
constexpr int CORPSE_DELAY_MS = 75;
constexpr int DEBRIS_LIFE_MS = 4000;
constexpr int SHARD_COUNT = 16;

// A name's position gives its flag bit, so the order has to follow the CCF_ values; a new name
// also needs the count 9 and the mask 0x1FF in read_class widened.
const char *const class_flag_names[] = {"collectable", "collide_weapon", "collide_object",
					"is_screen",   "shatters",       "has_alpha",
					"is_switch",   "can_carry",      "is_clock"};

// The clutter list in creation order.
Clutter *list_head = nullptr;
Clutter *list_tail = nullptr;
int list_count = 0;

int riot_shield_class = -1;
int shard_bitmap = -1;

// One bit for each tracked level clutter, set in clutter_create and cleared in clutter_delete.
uint32_t level_bits[CLUTTER_LEVEL_BITS / 32];
// The next free index. It only grows until clutter_level_reset, so the bit of a deleted clutter is
// not given to another one in the same level.
int level_bits_used = 0;

void list_append(Clutter *c)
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

void list_unlink(Clutter *c)
{
	if (c->list_prev)
		c->list_prev->list_next = c->list_next;
	else if (list_head == c)
		list_head = c->list_next;
	else
		return; // not in the list
	if (c->list_next)
		c->list_next->list_prev = c->list_prev;
	else
		list_tail = c->list_prev;
	// With both links cleared, a second unlink finds no predecessor and a different head, and
	// returns without lowering the count again.
	c->list_next = c->list_prev = nullptr;
	list_count--;
}

// Index 37 is bit 5 of word 1. The range check also takes the -1 that clutter_delete passes for
// clutter without a bit.
void set_level_bit(int index, bool on)
{
	if (index < 0 || index >= CLUTTER_LEVEL_BITS)
		return;
	if (on)
		level_bits[index / 32] |= 1u << (index % 32);
	else
		level_bits[index / 32] &= ~(1u << (index % 32));
}

String read_quoted(TableParser &tp)
{
	String s;
	parse_read_string(tp, &s, '"', '"');
	return s;
}

int foley_named(TableParser &tp)
{
	return foley_find(read_quoted(tp).c_str());
}

bool ends_with_kfx(const String &name)
{
	const int n = name.length();
	// The length test keeps the pointer inside the name: "a.kfx" has 5 characters and is compared
	// from offset 1, while a name of 3 would start before its first character.
	return n >= 4 && cstr_compare_nocase(name.c_str() + n - 4, ".kfx") == 0;
}

// The fields are asked for in one fixed order, so a table entry has to list them in that order. An
// optional field that is absent keeps the value the fresh record was built with.
void read_class(TableParser &tp, ClutterClass &c)
{
	parse_required_string(tp, "$Class Name:");
	c.name = read_quoted(tp);
	parse_required_string(tp, "$K3D Filename:");
	c.mesh_name = read_quoted(tp);
	c.mesh_kind = ends_with_kfx(c.mesh_name) ? CLUTTER_MESH_EFFECT : CLUTTER_MESH_STATIC;
	if (parse_optional_string(tp, "$Debris Filename:"))
		c.debris_file = read_quoted(tp);
	if (parse_optional_string(tp, "$Debris Sound Set:"))
		c.debris_sound_set = read_quoted(tp);
	if (parse_optional_string(tp, "$Corpse Class Name:"))
		c.corpse_class_name = read_quoted(tp);
	// A negative type is stored like the others and passed over later by clutter_create.
	while (parse_optional_string(tp, "$Emitter:"))
		c.emitters.push(emitter_type_by_name(read_quoted(tp).c_str()));
	if (parse_optional_string(tp, "$Emitter Life:"))
		c.emitter_life = parse_read_float(tp);
	parse_required_string(tp, "$Material:");
	c.material = uint8_t(material_type_by_name(read_quoted(tp).c_str()));
	if (parse_optional_string(tp, "$Radius:"))
		c.radius = parse_read_float(tp);
	parse_required_string(tp, "$Life:");
	c.life = parse_read_float(tp);
	while (parse_optional_string(tp, "$Damage Type Factor:")) {
		const String type_name = read_quoted(tp);
		const int type = obj_damage_type_by_name(type_name.c_str());
		// The type indexes damage_factors, so one outside the array stops the program before the
		// write below.
		if (type < 0 || type >= CLUTTER_DAMAGE_TYPES) {
			char text[160];
			snprintf(text, sizeof text, "Clutter.tbl error! Cannot set damage factor for damage type '%s'!",
				 type_name.c_str());
			console_fatal_error(SOURCE, __LINE__, text);
		}
		c.damage_factors[type] = parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$Sound:"))
		c.sound = foley_named(tp);
	if (parse_optional_string(tp, "$Use Sound:"))
		c.use_sound = foley_named(tp);
	if (parse_optional_string(tp, "$Explode Anim:"))
		c.explode_clip = kclip_find(read_quoted(tp).c_str());
	if (parse_optional_string(tp, "$Explode Anim Radius:"))
		c.explode_radius = parse_read_float(tp);
	if (parse_optional_string(tp, "$Explode Damage:"))
		c.explode_damage = parse_read_float(tp);
	if (parse_optional_string(tp, "$Explode Offset:"))
		c.explode_offset = parse_read_vector(tp);
	if (parse_optional_string(tp, "$Glare:"))
		c.glare = glare_type_by_name(read_quoted(tp).c_str());
	if (parse_optional_string(tp, "$Rod Glare:"))
		c.rod_glare = glare_type_by_name(read_quoted(tp).c_str());
	parse_required_string(tp, "$Flags:");
	// The run-time marks are never read from the file.
	c.flags = parse_read_flags(tp, class_flag_names, 9) & 0x1FFu;
	if (parse_optional_string(tp, "$Screen Width:"))
		c.screen_width = parse_read_int(tp);
	if (parse_optional_string(tp, "$Screen Height:"))
		c.screen_height = parse_read_int(tp);
	obj_parse_use(tp, &c.use_type, &c.use_radius);
	if (parse_optional_string(tp, "$Debris Velocity:"))
		c.debris_speed = parse_read_float(tp);
	// Skins: a name, its textures and an optional glare, at most 10.
	while (c.num_skins < CLUTTER_MAX_SKINS && parse_find_string(tp, "$Skin:", "$Class Name:")) {
		// The search in the loop condition ends at the next "$Class Name:", which keeps this class
		// from taking the skins of the one after it.
		parse_required_string(tp, "$Skin:");
		const int s = c.num_skins++;
		c.skins[s].name = read_quoted(tp);
		c.skins[s].num_textures = parse_read_string_list(tp, c.skins[s].textures, OBJ_SKIN_TEXTURES);
		// With -1 a change to this skin leaves the clutter's glare as it is, see clutter_set_skin.
		c.skin_glares[s] = parse_optional_string(tp, "+Glare:") ? glare_type_by_name(read_quoted(tp).c_str()) : -1;
	}
	// Skins past the tenth are read over and dropped.
	while (parse_find_string(tp, "$Skin:", "$Class Name:")) {
		parse_required_string(tp, "$Skin:");
		read_quoted(tp);
		String textures[OBJ_SKIN_TEXTURES];
		parse_read_string_list(tp, textures, OBJ_SKIN_TEXTURES);
		if (parse_optional_string(tp, "+Glare:"))
			read_quoted(tp);
	}
}


// Glass shards fly up from the centre within a wide cone about the object's up.
// Where the shards start: the clutter's own break scatters them up to a unit
// along each axis from just above the centre; a break the server tells a
// client about starts them on the centre's up line, no more than 0.1 above
// it (the client's shards only show the break, and then stay with the pane).
enum class ShardSpread { Own, FromServer };

void throw_shards(Clutter *c, const ClutterClass &cls, ShardSpread spread)
{
	Vector3 centre = c->pos;
	// A class with a "light_prop" point throws its shards from there, such as the glass of a lamp;
	// the others use the object's position.
	if (cls.light_point >= 0 && c->mesh)
		kmesh_get_prop_point_world(c->mesh, cls.light_point, &centre, &c->pos, &c->orient);
	gameplay_trace("clutter_shards", cls.name.c_str());
	for (int i = 0; i < SHARD_COUNT; i++) {
		ParticleInfo info;
		info.radius = 0.2f;
		info.growth = 0.0f;
		info.gravity_scale = 1.0f;
		info.life = 3.0f;
		info.bitmap = shard_bitmap;
		info.frames = 1;
		// The same white at both ends with alpha going from 255 to 0 makes the shards fade out
		// over their 3 seconds.
		info.start_color = Color(255, 255, 255, 255);
		info.end_color = Color(255, 255, 255, 0);
		info.flags = PRT_CLR_CHANGE | PRT_GRAVITY | PRT_RANDOM_ORIENT;
		if (spread == ShardSpread::Own)
			info.pos = centre + c->orient.uvec * 0.1f +
				   Vector3{math_rand_float(), math_rand_float(), math_rand_float()};
		else
			info.pos = centre + c->orient.uvec * (0.1f * math_rand_float());
		Vector3 dir;
		vec_random_dir_cone(&dir, c->orient.uvec, 0.44f);
		info.velocity = dir * math_rand_range(1.0f, 5.0f);
		particle_create(PARTICLE_POOL_FREE, &info, c->room, &info.pos, -1, nullptr, nullptr);
	}
}

void throw_debris(Clutter *c, const ClutterClass &cls)
{
	// Debris is left out when shards have been thrown already, when the explosion clip brings
	// particles of its own, or when the class names no debris file. Callers therefore settle the
	// shatter state first.
	if (c->shattered || kclip_get_particle_count(cls.explode_clip) > 0 || cls.debris_file.length() == 0)
		return;
	debris_spawn_set(c, cls.debris_file.c_str(), -1, DEBRIS_LIFE_MS, cls.debris_speed,
			 cls.debris_sound_set.length() ? cls.debris_sound_set.c_str() : nullptr);
}

// Each frame once its life is gone, until the object pass deletes it.
void step_breaking(Clutter *c, ClutterClass &cls)
{
	// One explosion per clutter: one that waits out its corpse delay would
	// otherwise explode again once the class's 50 ms have passed.
	if (cls.explode_clip >= 0 && !c->exploded && cls.explode_timer.elapsed()) {
		c->exploded = true;
		const Vector3 at = c->pos + cls.explode_offset.rotated(c->orient);
		game_explosion(cls.explode_clip, c->room, nullptr, &at, cls.explode_radius, cls.explode_damage,
			       nullptr);
		// The gap belongs to the class. If two objects of it break in the same frame, the second
		// finds the timer running: without a corpse it goes with no explosion, while one waiting
		// 75 ms for its corpse can still explode after the 50 ms.
		cls.explode_timer.set(EXPLODE_GAP_MS);
	}
	if (cls.flags & CCF_SHATTERS) {
		const int t = c->killing_damage_type;
		// Damage types 0, 1 and 2 turn a shattering class into shards. Another type, or the -1 of
		// a clutter whose life was taken without clutter_damage, deletes it at once with debris
		// and no corpse.
		if (t != 0 && t != 1 && t != 2) {
			obj_flag_for_deletion(c);
			throw_debris(c, cls);
			return;
		}
		// This step runs again in each frame of the corpse delay, so the mark keeps the 16 shards
		// from being thrown each time.
		if (!c->shattered) {
			c->shattered = true;
			throw_shards(c, cls, ShardSpread::Own);
		}
	}
	if (c->corpse_class >= 0) {
		// An invalid timer means the first pass: the delay is started and the clutter stays in
		// place until a later frame finds it elapsed.
		if (!c->corpse_delay.valid()) {
			c->corpse_delay.set(CORPSE_DELAY_MS);
			return;
		}
		if (!c->corpse_delay.elapsed())
			return;
		// Made once: the corpse replaces this clutter, which goes now.
		if (!(c->flags & OF_DELETE)) {
			// The corpse gets this clutter's own handle as its parent. The final false leaves it
			// without a level bit, so the bits go on describing the objects first placed.
			clutter_create(c->corpse_class, "", c->handle, c->pos, c->orient, false);
			obj_flag_for_deletion(c);
		}
		return;
	}
	obj_flag_for_deletion(c);
	throw_debris(c, cls);
}

// The destroyed-state clutter takes this one's place (same parent handle,
// place and orientation); this one goes.
void replace_with_corpse(Clutter *c)
{
	if (c->corpse_class >= 0)
		clutter_create(c->corpse_class, "", c->handle, c->pos, c->orient, false);
	obj_flag_for_deletion(c);
}

} // namespace

// Puts a clutter straight into its destroyed state, with no explosion, shards, debris or delay.
// One already flagged for deletion is left alone, so it cannot leave a second corpse.
void clutter_destroy_on_join(Clutter *c)
{
	if (c && !(c->flags & OF_DELETE))
		replace_with_corpse(c);
}

// Does in one call what step_breaking spreads over frames: it does not wait for the class's
// explosion timer or the corpse delay. For a shattering class shatter_kind plays the part of the
// killing damage type, so 0 to 2 give shards and a corpse, and other values give neither.
void clutter_break_from_server(Clutter *c, int shatter_kind)
{
	if (!c || (c->flags & OF_DELETE))
		return;
	const ClutterClass *found = clutter_class_get(c->class_index);
	if (!found) {
		obj_flag_for_deletion(c);
		return;
	}
	ClutterClass &cls = clutter_classes[c->class_index];
	if (cls.explode_clip >= 0 && !c->exploded) {
		c->exploded = true;
		const Vector3 at = c->pos + cls.explode_offset.rotated(c->orient);
		game_explosion(cls.explode_clip, c->room, nullptr, &at, cls.explode_radius, cls.explode_damage,
			       nullptr);
		// The timer was not asked here but is still started, so a break stepped locally in the
		// next 50 ms does not add its own explosion.
		cls.explode_timer.set(EXPLODE_GAP_MS);
	}
	bool corpse = true;
	if (cls.flags & CCF_SHATTERS) {
		if (shatter_kind < 0 || shatter_kind > 2) {
			corpse = false;
		} else if (!c->shattered) {
			c->shattered = true;
			throw_shards(c, cls, ShardSpread::FromServer);
		}
	}
	if (corpse)
		replace_with_corpse(c);
	else
		obj_flag_for_deletion(c);
	// Comes after the shatter mark is set, because throw_debris reads it to choose between shards
	// and debris.
	throw_debris(c, cls);
}

namespace {

// Corona glares on the numbered points, found once per class.
void make_glares(Clutter *c, ClutterClass &cls)
{
	if (cls.glare < 0 || !c->mesh)
		return;
	if (!(cls.flags & CCF_CORONAS_FOUND)) {
		cls.num_corona_points = 0;
		// The numbering must start at 1 and have no gap: with corona_1, corona_2 and corona_4 the
		// search stops at 3 and keeps two points.
		for (int n = 1;; n++) {
			char point[24];
			snprintf(point, sizeof point, "corona_%d", n);
			const int index = kmesh_find_prop_point_pub(c->mesh, point);
			if (index < 0)
				break;
			// Points beyond the array are still counted through by the loop but not kept.
			if (cls.num_corona_points < CLUTTER_MAX_CORONAS)
				cls.corona_points[cls.num_corona_points++] = index;
		}
		// Set even when no point was found, so that later objects of the class do not search the
		// mesh again.
		cls.flags |= CCF_CORONAS_FOUND;
	}
	for (int i = 0; i < cls.num_corona_points; i++) {
		gameplay_trace("glare_create_on_object", cls.name.c_str());
		glare_create_on_object(c->handle, cls.corona_points[i], cls.glare, false);
	}
}

// A rod glare spans two points, so a mesh with the first must have the second. That is checked
// before the class is looked at, and a broken pair stops the program even if the class has no rod
// glare.
void check_rod(Clutter *c)
{
	const int rod1 = c->mesh ? kmesh_find_prop_point_pub(c->mesh, "corona_rod1") : -1;
	if (rod1 < 0)
		return;
	const int rod2 = kmesh_find_prop_point_pub(c->mesh, "corona_rod2");
	if (rod2 < 0)
		console_fatal_error(SOURCE, __LINE__,
				    "Clutter model had a corona_rod1 point but not a corona_rod2 point!");
	const ClutterClass *cls = clutter_class_get(c->class_index);
	if (cls && cls->rod_glare >= 0) {
		gameplay_trace("glare_create_rod", cls->name.c_str());
		glare_create_rod(c->handle, cls->rod_glare, rod1, rod2);
	}
}

} // namespace

// ---- Classes ----

void clutter_classes_clear()
{
	for (int i = 0; i < num_clutter_classes; i++) {
		// Destroying and rebuilding in place returns a record to its defaults and still leaves a
		// live object in the array, which the array's own destruction at exit relies on.
		clutter_classes[i].~ClutterClass();
		new (&clutter_classes[i]) ClutterClass();
	}
	num_clutter_classes = 0;
}

void clutter_read_table(TableParser &tp)
{
	parse_required_string(tp, "#Clutter");
	while (parse_peek_string(tp, "$Class Name:")) {
		// The class table has 450 slots: one more stops the program rather
		// than write past them.
		if (num_clutter_classes >= CLUTTER_MAX_CLASSES)
			console_fatal_error(SOURCE, __LINE__, "Too many clutter classes in clutter.tbl!");
		// A fresh record: one a stopped reading left half filled is not reused.
		ClutterClass &c = clutter_classes[num_clutter_classes];
		c.~ClutterClass();
		new (&c) ClutterClass();
		read_class(tp, c);
		// Counted only after the whole record is read, so lookups by name or index do not reach a
		// half-filled class.
		num_clutter_classes++;
	}
	parse_required_string(tp, "#End");
	// Looked up once here, then compared by index in creation, drawing and damage. It is -1 when
	// the table has no such class, and the uses in drawing and damage test for that.
	riot_shield_class = clutter_class_by_name("riot_shield");
}

void clutter_init()
{
	clutter_classes_clear();
	// The list is forgotten, not freed: objects still in it would no longer be reached by the
	// walks over the list.
	list_head = list_tail = nullptr;
	list_count = 0;
	TableParser tp;
	if (parse_open(tp, "clutter.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open clutter.tbl");
	clutter_read_table(tp);
	shard_bitmap = bm_load("glasshard_A.tga");
	plat_atexit([] {
		clutter_classes_clear();
		riot_shield_class = -1;
	});
}

// Case is ignored and the first match wins, so a later class with a name already used cannot be
// found by it.
int clutter_class_by_name(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < num_clutter_classes; i++)
		if (cstr_compare_nocase(clutter_classes[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

// Gives the mesh kind of the first class that uses this mesh file, and 0 for a null or unknown
// file name.
int clutter_class_field_by_name(const char *mesh_file)
{
	if (!mesh_file)
		return 0;
	for (int i = 0; i < num_clutter_classes; i++)
		if (cstr_compare_nocase(clutter_classes[i].mesh_name.c_str(), mesh_file) == 0)
			return clutter_classes[i].mesh_kind;
	return 0;
}

const ClutterClass *clutter_class_get(int index)
{
	return index >= 0 && index < num_clutter_classes ? &clutter_classes[index] : nullptr;
}

Clutter *clutter_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	// The type is tested before the cast, since a handle may belong to another kind of object.
	return obj && obj->type == OBJ_TYPE_CLUTTER ? static_cast<Clutter *>(obj) : nullptr;
}

// ---- Objects ----

Clutter *clutter_create(int class_index, const char *name, int parent_handle, const Vector3 &pos,
			const Matrix3 &orient, bool level)
{
	if (class_index < 0 || class_index >= num_clutter_classes)
		return nullptr;
	ClutterClass &cls = clutter_classes[class_index];
	ObjCreateInfo info;
	info.mesh_name = cls.mesh_name.length() ? cls.mesh_name.c_str() : nullptr;
	info.mesh_kind = cls.mesh_kind;
	info.pos = pos;
	info.orient = orient;
	info.radius = cls.radius;
	info.material = cls.material;
	// Either collide flag asks for the 0x20 physics bit, which is tested further down before the
	// clutter is given its collision pairs.
	if (cls.flags & (CCF_COLLIDE_WEAPON | CCF_COLLIDE_OBJECT))
		info.physics_flags |= 0x20;
	const uint32_t create_flags = class_index == riot_shield_class ? OF_ALPHA : 0;
	auto *c = static_cast<Clutter *>(
		obj_create(OBJ_TYPE_CLUTTER, -1, parent_handle, &info, create_flags, nullptr));
	if (!c)
		return nullptr;
	if (cls.flags & CCF_HAS_ALPHA)
		c->flags |= OF_ALPHA;
	if (cls.flags & CCF_COLLIDE_WEAPON)
		c->flags |= OF_WEAPONS_ONLY;
	c->class_index = class_index;
	c->name = name && *name ? name : cls.name.c_str();
	c->shattered = false;
	c->exploded = false;
	if (cls.life >= 0.0f) {
		c->life = cls.life;
	} else {
		// A negative life in the table marks a class that cannot be broken. It needs a positive
		// value here, because clutter_move starts the breaking of anything at 0 or below; a class
		// with life 0 breaks on its first move.
		c->life = 100.0f;
		c->flags |= OF_INVULNERABLE;
	}
	c->armor = 0.0f;
	c->sound_handle = foley_play_3d(cls.sound, c->pos);
	if (cls.flags & CCF_COLLECTABLE)
		c->flags |= OF_COLLECTABLE;
	// Resolved when the object is made and not while the table is read, so a class may name a
	// corpse class that stands after it. An unknown name gives -1, no corpse.
	c->corpse_class = cls.corpse_class_name.length() ? clutter_class_by_name(cls.corpse_class_name.c_str()) : -1;
	c->timer.invalidate();
	c->timer_sound = -1;
	c->killing_damage_type = -1;
	for (int i = 0; i < cls.emitters.size(); i++) {
		if (cls.emitters.data[i] < 0)
			continue;
		ParticleEmitter *e = emitter_create(c->handle, cls.emitters.data[i], c->room, &c->pos, true);
		if (e) {
			// Added at the head, which leaves the chain in reverse table order; clutter_move walks
			// it to turn the emitters off.
			e->next = c->emitters;
			c->emitters = e;
		}
	}
	// Adding 0.5 rounds to the nearest millisecond, so 2.5 seconds give 2500. Without a positive
	// life the timer stays invalid and the emitters are not switched off by it.
	if (cls.emitter_life > 0.0f)
		c->emitter_timer.set(int(cls.emitter_life * 1000.0f + 0.5f));
	else
		c->emitter_timer.invalidate();
	// Elapsed from the start, so the first break can explode at once. Since the timer is shared,
	// making a clutter also ends a gap still running for its class.
	cls.explode_timer.set(0);
	c->corpse_delay.invalidate();
	c->corpse_mesh = nullptr;
	c->skin = -1;
	c->use_sound_handle = -1;
	// Both calls need the mesh and the handle that obj_create has supplied by now.
	make_glares(c, cls);
	check_rod(c);
	if ((cls.flags & CCF_SHATTERS) && !(cls.flags & CCF_LIGHT_FOUND)) {
		// Kept in the class as the shards' starting point; -1 makes throw_shards fall back to the
		// object's position.
		cls.light_point = c->mesh ? kmesh_find_prop_point_pub(c->mesh, "light_prop") : -1;
		cls.flags |= CCF_LIGHT_FOUND;
	}
	if (cls.flags & CCF_IS_SCREEN)
		monitor_create(c->handle, -1, cls.screen_width, cls.screen_height, true);
	kclip_page_in(cls.explode_clip);
	if ((c->physics.flags & 0x20) && !(c->flags & OF_PAIRS_DEFERRED))
		obj_add_pairs(c);
	list_append(c);
	c->level_index = -1;
	// Indices follow creation order. Once the bits are used up, further level clutter is still
	// made but keeps -1 and is not tracked.
	if (level && level_bits_used < CLUTTER_LEVEL_BITS) {
		c->level_index = int16_t(level_bits_used++);
		set_level_bit(c->level_index, true);
	}
	return c;
}

int clutter_set_skin(Clutter *c, const char *skin_name)
{
	const ClutterClass *cls = c ? clutter_class_get(c->class_index) : nullptr;
	if (!cls || !skin_name)
		return -1;
	// Only the mesh is changed; the skin field is left to clutter_toggle_skin, which sets it
	// before calling here.
	const int skin = obj_set_skin_by_name(c->mesh, std::min(cls->num_skins, CLUTTER_MAX_SKINS), cls->skins, skin_name);
	// A skin may name its own glare: a lamp's lit skin shines, its dark one not.
	if (skin >= 0 && skin < CLUTTER_MAX_SKINS && cls->skin_glares[skin] != -1)
		glare_set_type_by_host(c->handle, cls->skin_glares[skin]);
	return skin;
}

// When the time is up, clutter_move deletes the clutter without corpse or debris and plays the
// sound at its place; a negative sound means silence.
void clutter_set_timer(Clutter *c, float seconds, int sound)
{
	if (!c)
		return;
	c->timer.set(int(seconds * 1000.0f + 0.5f));
	c->timer_sound = sound;
}

void clutter_load_mesh(Clutter *c, const char *mesh_file)
{
	if (!c)
		return;
	// Only a static mesh that is already loaded is taken, and an existing mesh is never replaced.
	// A clutter left with none is flagged for deletion below.
	if (!c->mesh && mesh_file && mesh_file[0] && kmesh_static_is_loaded(mesh_file))
		obj_load_mesh(c, mesh_file, OBJ_MESH_STATIC);
	if (!c->mesh)
		obj_flag_for_deletion(c);
}

int clutter_count()
{
	return list_count;
}

// Has to run before a level's clutter is created: without it the indices would go on from those of
// the last level.
void clutter_level_reset()
{
	num_clocks = 0;
	for (uint32_t &w : level_bits)
		w = 0;
	level_bits_used = 0;
}

bool clutter_level_bit(int index)
{
	// An index out of range, such as the -1 of untracked clutter, reads as a cleared bit.
	return index >= 0 && index < CLUTTER_LEVEL_BITS && (level_bits[index / 32] >> (index % 32) & 1u);
}

int clutter_level_bits_used()
{
	return level_bits_used;
}

// Collects clocks from the list as it stands, so it belongs after the level's clutter is made.
// Clocks beyond the array, or created later, get no hands.
void clutter_level_start()
{
	num_clocks = 0;
	for (Clutter *c = list_head; c && num_clocks < CLUTTER_MAX_CLOCKS; c = c->list_next) {
		const ClutterClass *cls = clutter_class_get(c->class_index);
		if (cls && (cls->flags & CCF_IS_CLOCK))
			clocks[num_clocks++] = c->handle;
	}
	if (num_clocks > 0 && hand_bitmaps[0] < 0) {
		hand_bitmaps[0] = bm_load("clock_seconds.tga");
		hand_bitmaps[1] = bm_load("clock_minutes.tga");
		hand_bitmaps[2] = bm_load("clock_hours.tga");
	}
}

int clutter_clock_count()
{
	return num_clocks;
}

void clutter_clock_angles(float level_seconds, float out[3])
{
	constexpr float TURN = 6.2831855f;
	// Whole seconds; a time that is not a number or is negative shows 0.
	const long t = level_seconds >= 0.0f && level_seconds < 2.0e9f ? long(level_seconds) : 0;
	// At 90.7 seconds t is 90: the second hand has made 30/60 of a turn, the minute hand 90/3600
	// and the hour hand 90/216000.
	out[0] = float(t % 60) / 60.0f * TURN;
	out[1] = float(t % 3600) / 3600.0f * TURN;
	// Each hand sixty times slower than the one before: the hour hand turns
	// once in 216000 s, as the game's clocks always have.
	out[2] = float(t % 216000) / 216000.0f * TURN;
}

void clutter_page_in()
{
	for (Clutter *c = list_head; c; c = c->list_next) {
		if (c->mesh)
			kmesh_page_in(c->mesh);
		const ClutterClass *corpse = clutter_class_get(c->corpse_class);
		// Loads the corpse's mesh while the clutter is still whole. The corpse gets its own mesh
		// through clutter_create; this one stays with the clutter until clutter_delete frees it.
		// Testing corpse_mesh makes a repeated call harmless.
		if (corpse && !c->corpse_mesh && corpse->mesh_name.length()) {
			c->corpse_mesh = corpse->mesh_kind == CLUTTER_MESH_EFFECT
						 ? kmesh_create_effect(corpse->mesh_name.c_str())
						 : kmesh_create_static(corpse->mesh_name.c_str(), 1);
			if (c->corpse_mesh)
				kmesh_page_in(c->corpse_mesh);
		}
	}
}

void clutter_update_clocks()
{
	if (num_clocks == 0)
		return;
	float angles[3];
	clutter_clock_angles(level_time, angles);
	// Width and length (times the radius) of the second, minute and hour hands.
	static const float widths[3] = {0.025f, 0.05f, 0.05f};
	static const float lengths[3] = {0.75f, 0.75f, 0.5f};
	static const Vector2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	for (int i = 0; i < num_clocks; i++) {
		// A clock may have been destroyed since the list was made; its handle then finds nothing,
		// or an object that is not clutter, and is skipped.
		Object *o = obj_from_handle(clocks[i]);
		if (!o || o->type != OBJ_TYPE_CLUTTER)
			continue;
		const Matrix3 &m = o->orient;
		// Raised 0.025 along the forward axis to keep the hands off the face. The hands turn about
		// that same axis, so the distance stays the same at each angle.
		const Vector3 centre = o->pos + m.fvec * 0.025f;
		const Vector3 axis = m.fvec * -1.0f;
		for (int h = 0; h < 3; h++) {
			const Vector3 half = m.rvec * (widths[h] / 2.0f);
			// The length grows with the radius but the width does not: on a clock of radius 2 the
			// second hand is 1.5 long and 0.025 wide. At angle 0 a hand runs from the centre
			// against uvec.
			const Vector3 down = m.uvec * (lengths[h] * o->radius);
			const Vector3 corners[4] = {centre - half, centre - half - down, centre + half - down, centre + half};
			Vector3 turned[4];
			for (int k = 0; k < 4; k++)
				vec_rotate_about_axis(&turned[k], corners[k], angles[h], o->pos, axis);
			gr_3d_textured_poly(hand_bitmaps[h], 4, turned, uvs, GrMode::make(2, 2, 3, 3, 1, 3),
					    Color(255, 255, 255, 255));
		}
	}
}

void clutter_delete(Clutter *c)
{
	if (c->sound_handle >= 0)
		snd_stop(c->sound_handle);
	if (c->use_sound_handle >= 0)
		snd_stop(c->use_sound_handle);
	c->sound_handle = c->use_sound_handle = -1;
	if (c->corpse_mesh) {
		kmesh_free(c->corpse_mesh);
		c->corpse_mesh = nullptr;
	}
	// From here clutter_level_bit reports the object as gone; for untracked clutter the -1 is
	// ignored.
	set_level_bit(c->level_index, false);
	c->level_index = -1;
	// Only clutter that goes during play is news to the clients: a level's
	// clear-out deletes everything without flagging it first.
	if (multi_is_server() && (c->flags & OF_DELETE))
		multi_send_clutter_kill(c);
	c->lights.set_size(0);
	// This clears list_next, so a walk that deletes as it goes must fetch clutter_next beforehand.
	list_unlink(c);
}

void clutter_move(Clutter *c)
{
	if (c->class_index < 0 || c->class_index >= num_clutter_classes)
		return;
	ClutterClass &cls = clutter_classes[c->class_index];
	// The timer acts whatever life is left, and the rest of the step still runs in this frame.
	if (c->timer.elapsed()) {
		obj_flag_for_deletion(c);
		if (c->timer_sound >= 0)
			snd_play_3d(c->timer_sound, c->pos, 1.0f, c->pos, 0);
	}
	if (c->sound_handle >= 0)
		snd_update_3d(c->sound_handle, c->pos, c->physics.vel, 1.0f);
	if (c->emitter_timer.elapsed()) {
		// Invalidated so that the emitters are turned off once and not in each later frame.
		c->emitter_timer.invalidate();
		for (ParticleEmitter *e = c->emitters; e; e = e->next)
			emitter_turn_off(e);
	}
	if (c->life > 0.0f)
		return;
	step_breaking(c, cls);
}

void clutter_render(Clutter *c)
{
	if (!c->mesh)
		return;
	// A riot shield in the hands of the player whose view this is, seen
	// from the eyes, is the first-person gun's to draw.
	const Player *viewer = gameplay_render_player ? gameplay_render_player : player_local;
	if (riot_shield_class >= 0 && c->class_index == riot_shield_class && viewer &&
	    c->parent_handle == viewer->entity_handle && camera_get_mode(viewer->camera_slot) == CAMERA_FIRST_PERSON)
		return;
	MeshRenderParams p;
	p.flags = MESH_RENDER_CLIP;
	p.light_block = static_cast<uint8_t *>(c->static_light);
	// The goggles' green, as the characters and bodies take it.
	if (viewer && viewer->goggles) {
		p.flags |= MESH_RENDER_KEEP_FLAT_COLOR;
		p.flat_color[0] = 0;
		p.flat_color[1] = 32;
		p.flat_color[2] = 0;
		p.alpha = 255;
	}
	kmesh_render(c->mesh, &c->pos, &c->orient, &p);
}

// Gives 2 when the object that ran into the clutter no longer exists and 1 otherwise.
int clutter_on_collide(Clutter *c)
{
	const Object *other = obj_from_handle(c->physics.contact.mover_handle);
	if (!other)
		return 2;
	// Taking the life here only marks the clutter: the next clutter_move breaks it, with no damage
	// type recorded.
	if (other->type == OBJ_TYPE_ENTITY && entity_is_apc(static_cast<const Entity *>(other)))
		c->life = 0.0f;
	return 1;
}

int clutter_get_use_type(const Clutter *c)
{
	const ClutterClass *cls = c ? clutter_class_get(c->class_index) : nullptr;
	return cls ? cls->use_type : 0;
}

Clutter *clutter_first()
{
	return list_head;
}

Clutter *clutter_next(const Clutter *c)
{
	return c ? c->list_next : nullptr;
}

// The kept handle lets clutter_use_sound_playing ask about the sound and clutter_delete stop it.
// The result is 0 for a null clutter and -1 for a class without a use sound.
int clutter_start_sound(Clutter *c)
{
	if (!c)
		return 0;
	const ClutterClass *cls = clutter_class_get(c->class_index);
	if (!cls || cls->use_sound < 0)
		return -1;
	c->use_sound_handle = foley_play_3d(cls->use_sound, c->pos);
	return c->use_sound_handle;
}

bool clutter_use_sound_playing(const Clutter *c)
{
	return c && c->use_sound_handle >= 0 && snd_is_playing(c->use_sound_handle);
}

void clutter_toggle_skin(int handle, int, int)
{
	Clutter *c = clutter_from_handle(handle);
	const ClutterClass *cls = c ? clutter_class_get(c->class_index) : nullptr;
	if (!cls || cls->num_skins < 2)
		return;
	// A new clutter has skin -1, so the first toggle picks skin 0, the next 1, then 0 again;
	// further skins of the class are not reached.
	c->skin = c->skin == 0 ? 1 : 0;
	clutter_set_skin(c, cls->skins[c->skin].name.c_str());
}

void clutter_damage(Clutter *c, float amount, int, int damage_type, const Vector3 *hit_pos)
{
	if (!c)
		return;
	// A clutter made without a class takes the whole amount.
	const ClutterClass *cls = clutter_class_get(c->class_index);
	// An amount of 40 with a factor of 0.5 takes 20 life. A type outside the table is not scaled,
	// which also keeps the index inside the array.
	if (cls && damage_type >= 0 && damage_type < CLUTTER_DAMAGE_TYPES)
		amount *= cls->damage_factors[damage_type];
	c->life -= amount;
	const bool shield = riot_shield_class >= 0 && c->class_index == riot_shield_class;
	// Stays null for clutter other than a riot shield, so the holder's reactions below are skipped
	// for it.
	Entity *holder = shield ? entity_from_handle(c->parent_handle) : nullptr;
	if (c->life > 0.0f) {
		// A local player's shield keeps a mark of the blow and shudders under it.
		if (Player *p = holder ? obj_get_local_player(holder) : nullptr) {
			if (hit_pos)
				fpgun_add_hit_decal(p, c, *hit_pos);
			fpgun_play_action(p, 10);
		}
		return;
	}
	// Recorded for step_breaking, which chooses between shards and debris by it on the next move.
	c->killing_damage_type = damage_type;
	if (!holder)
		return;
	// Returns for each player, local or not, so that the character's weapon change below is not
	// applied to one.
	if (obj_is_player(holder)) {
		// A player's broken shield bursts in front of the gun; the gun lets
		// it go when the burst is over.
		if (Player *p = obj_get_local_player(holder))
			fpgun_shield_broken(p);
		return;
	}
	// A character's broken shield: it fights on without it.
	ai_remove_weapon(&holder->ai, riot_shield_weapon_type);
	holder->ai.weapon = -1;
	// Cleared because the broken shield is about to be deleted and the holder would keep a stale
	// handle.
	holder->riot_shield_handle = -1;
}

// Gives the life set in the table, not what is left of it. The -1 for a missing class looks the
// same as that value in an unbreakable class.
float clutter_class_life(const Clutter *c)
{
	const ClutterClass *cls = c ? clutter_class_get(c->class_index) : nullptr;
	return cls ? cls->life : -1.0f;
}

// Narrower than the physics bit set in clutter_create: a class that collides with weapons alone
// has that bit but answers false here.
bool clutter_collides_with_objects(const Clutter *c)
{
	const ClutterClass *cls = c ? clutter_class_get(c->class_index) : nullptr;
	return cls && (cls->flags & CCF_COLLIDE_OBJECT);
}
