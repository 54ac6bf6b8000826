#include "gamesrc/item/item.h"

#include <new>
#include <strings.h>

#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"

ItemClass item_classes[ITEM_MAX_CLASSES];
int num_item_classes = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/item/item";
bool table_read = false;

const char *const class_flag_names[] = {"no_pickup", "spins_in_multi"};

// A localised text (XSTR(number, "text") or a quoted literal) that placing
// items has no use for yet: read past it.
void skip_text(TableParser &tp)
{
	if (parse_peek_string(tp, "XSTR(")) {
		char text[PARSE_NAME_SIZE];
		parse_read_xstr(tp, text, sizeof text, '"', '"');
	} else {
		String text;
		parse_read_string(tp, &text, '"', '"');
	}
}

int weapon_named(TableParser &tp)
{
	String name;
	parse_read_string(tp, &name, '"', '"');
	return weapon_type_by_name(name.c_str());
}

void read_class(TableParser &tp, ItemClass &c)
{
	parse_required_string(tp, "$Class Name:");
	parse_read_string(tp, &c.name, '"', '"');
	parse_required_string(tp, "$HUD Msg Name:");
	skip_text(tp);
	for (const char *key : {"$Pickup Msg Single:", "$Pickup Msg Multi:", "$Pickup Msg W&A Single:",
				"$Pickup Msg W&A Multi:"})
		if (parse_optional_string(tp, key))
			skip_text(tp);
	parse_required_string(tp, "$K3D Filename:");
	parse_read_string(tp, &c.mesh_name, '"', '"');
	parse_required_string(tp, "$K3D Type:");
	String kind;
	parse_read_string(tp, &kind, '"', '"');
	c.mesh_kind = obj_mesh_kind_by_name(kind.c_str());
	parse_required_string(tp, "$Count:");
	c.count = parse_read_int(tp);
	c.count_multi = parse_optional_string(tp, "$Count Multi:") ? parse_read_int(tp) : c.count;
	parse_required_string(tp, "$Respawn Time:");
	// Seconds in the file; a time too long for the millisecond word is as
	// good as never, rather than a wrapped value.
	const int64_t ms = int64_t(parse_read_int(tp)) * 1000;
	c.respawn_time = ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int(ms);
	c.pickup_sound = parse_optional_string(tp, "$Pickup Sound:") ? gamesound_parse_sound_ref(tp) : -1;
	c.ammo_for = parse_optional_string(tp, "$Ammo For:") ? weapon_named(tp) : -1;
	c.gives_weapon = parse_optional_string(tp, "$Gives Weapon:") ? weapon_named(tp) : -1;
	parse_required_string(tp, "$Flags:");
	c.flags = parse_read_flags(tp, class_flag_names, 2);
}

} // namespace

void item_read_table(TableParser &tp)
{
	parse_required_string(tp, "#Items");
	while (parse_peek_string(tp, "$Class Name:")) {
		// The class table has 96 slots: one more stops the program rather
		// than write past them.
		if (num_item_classes >= ITEM_MAX_CLASSES)
			console_fatal_error(SOURCE, __LINE__, "Too many item classes in items.tbl!");
		read_class(tp, item_classes[num_item_classes]);
		num_item_classes++;
	}
	parse_required_string(tp, "#End");
}

void item_init()
{
	item_classes_clear();
	table_read = false;
	TableParser tp;
	if (parse_open(tp, "items.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open items.tbl");
	item_read_table(tp);
	table_read = true;
	plat_atexit([] {
		item_classes_clear();
		table_read = false;
	});
}

void item_classes_clear()
{
	for (int i = 0; i < num_item_classes; i++) {
		item_classes[i].~ItemClass();
		new (&item_classes[i]) ItemClass();
	}
	num_item_classes = 0;
}

int item_info_by_name(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < num_item_classes; i++)
		if (strcasecmp(item_classes[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

int item_info_by_weapon(int weapon_type)
{
	if (weapon_type < 0)
		return -1;
	for (int i = 0; i < num_item_classes; i++)
		if (item_classes[i].gives_weapon == weapon_type)
			return i;
	return -1;
}

int item_class_count()
{
	return num_item_classes;
}

bool item_table_read()
{
	return table_read;
}

const char *item_mesh_name(int index)
{
	return index >= 0 && index < num_item_classes ? item_classes[index].mesh_name.c_str() : "";
}

Item *item_spawn(int class_index, const char *name, int count, int parent_handle, const Vector3 &pos,
		 const Matrix3 &orient, int respawn, bool placed, bool force)
{
	if ((multi_is_client() && !force) || class_index < 0 || class_index >= num_item_classes)
		return nullptr;
	const ItemClass &cls = item_classes[class_index];
	ObjCreateInfo info;
	info.mesh_name = cls.mesh_name.length() ? cls.mesh_name.c_str() : nullptr;
	info.mesh_kind = cls.mesh_kind;
	info.drag = 2.0f;
	info.mass = 1.0f;
	info.radius = 0.25f;
	info.pos = pos;
	info.orient = orient;
	info.physics_flags = 0x471;
	auto *item = static_cast<Item *>(obj_create(OBJ_TYPE_ITEM, -1, parent_handle, &info, 0, nullptr));
	if (!item)
		return nullptr;
	item->class_index = class_index;
	item->name = name ? name : "";
	item->count = count;
	item->respawn = respawn;
	item->respawn_timer.invalidate();
	item->created = level_globals.level_time;
	item->item_flags = 0;
	if (placed)
		item->item_flags |= ITEM_FLAG_PLACED;
	if (cls.flags & 1)
		item->item_flags |= ITEM_FLAG_NO_PICKUP;
	item->material = 2;
	return item;
}

Item *item_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_ITEM ? static_cast<Item *>(obj) : nullptr;
}

void item_level_reset() {}
void item_page_in() {}
void item_update_respawns() {}
void item_limit_dropped() {}

void item_delete(Item *) {}
void item_move(Item *) {}
void item_render(Item *i)
{
	if (!i->mesh || (i->flags & OF_HIDDEN))
		return;
	MeshRenderParams p;
	p.light_block = static_cast<uint8_t *>(i->static_light);
	kmesh_render(i->mesh, &i->pos, &i->orient, &p);
}
int item_on_collide(Item *)
{
	return 0;
}
