/*
 * Reads the item classes from items.tbl, keeps the live items in a linked list, and carries out
 * pickups, respawns, drop limits, drawing and saving. item_init must run before items are spawned,
 * since item_spawn copies its settings from the class slots and later code finds the class again
 * through class_index. A collision leads through item_on_collide to item_touch, which calls the
 * class's callback or item_apply_default and, on success, deletes the item, hides it or leaves it
 * in place. Hidden items come back through item_update_respawns. In network games the server
 * decides pickups and clients act only on forced calls.
 */
#include "gamesrc/item/item.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

ItemClass item_classes[ITEM_MAX_CLASSES];
int num_item_classes = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/item/item";
constexpr int DROP_CHECK_MS = 1500;
constexpr int RESPAWN_CHECK_MS = 100;
constexpr int SOUND_RESPAWN = 1;
constexpr int SOUND_PICKUP_NOTHING = 0;
constexpr int SOUND_PICKUP = 12;
constexpr float SPIN_RATE = 2.3561945f;
constexpr float TWO_PI = 6.2831855f;
constexpr float POWER_CAP = 200.0f;

bool table_read = false;

// A positional sound at the point, named on the game's trace (tests listen there).
int play_3d(int sound, const Vector3 &pos)
{
	char id[16];
	snprintf(id, sizeof id, "%d", sound);
	gameplay_trace("snd_play_3d", id);
	return snd_play_3d(sound, pos, 1.0f, pos, 0);
}

// Doubly linked through the items themselves, in spawn order. list_append and list_unlink keep
// head, tail and count in step.
Item *list_head = nullptr;
Item *list_tail = nullptr;
int list_count = 0;
Timestamp drop_timer;
Timestamp respawn_check;

const char *const class_flag_names[] = {"no_pickup", "spins_in_multi"};

// A localised text: XSTR(number, "text") names a string of the table, a
// quoted literal is a run-time string of its own.
const char **read_text(TableParser &tp)
{
	if (parse_peek_string(tp, "XSTR(")) {
		char text[PARSE_NAME_SIZE];
		const int id = parse_read_xstr(tp, text, sizeof text, '"', '"');
		// Without a usable number, the text read beside it is looked up instead, as for a plain
		// literal.
		return id >= 0 ? xstr_get(nullptr, id) : xstr_get(text, -1);
	}
	String text;
	parse_read_string(tp, &text, '"', '"');
	return xstr_get(text.c_str(), -1);
}

// Messages are held as the address of a text pointer. Either may be null, which here means the
// class has no such message.
const char *text_of(const char **slot)
{
	return slot && *slot ? *slot : nullptr;
}

int weapon_named(TableParser &tp)
{
	String name;
	parse_read_string(tp, &name, '"', '"');
	return weapon_type_by_name(name.c_str());
}

// The fields are read in one fixed order, so an entry in the table must list them in this order.
// The optional ones may be left out.
void read_class(TableParser &tp, ItemClass &c)
{
	parse_required_string(tp, "$Class Name:");
	parse_read_string(tp, &c.name, '"', '"');
	parse_required_string(tp, "$HUD Msg Name:");
	c.hud_name = read_text(tp);
	if (parse_optional_string(tp, "$Pickup Msg Single:"))
		c.msg_single = read_text(tp);
	if (parse_optional_string(tp, "$Pickup Msg Multi:"))
		c.msg_multi = read_text(tp);
	if (parse_optional_string(tp, "$Pickup Msg W&A Single:"))
		c.msg_wa_single = read_text(tp);
	if (parse_optional_string(tp, "$Pickup Msg W&A Multi:"))
		c.msg_wa_multi = read_text(tp);
	parse_required_string(tp, "$K3D Filename:");
	parse_read_string(tp, &c.mesh_name, '"', '"');
	parse_required_string(tp, "$K3D Type:");
	String kind;
	parse_read_string(tp, &kind, '"', '"');
	c.mesh_kind = obj_mesh_kind_by_name(kind.c_str());
	parse_required_string(tp, "$Count:");
	c.count = parse_read_int(tp);
	// Without its own multiplayer count, a class uses the single-player one in both modes.
	c.count_multi = parse_optional_string(tp, "$Count Multi:") ? parse_read_int(tp) : c.count;
	c.count_in_effect = c.count;
	parse_required_string(tp, "$Respawn Time:");
	// Seconds in the file; a time too long for the millisecond word is as
	// good as never, rather than a wrapped value.
	const int64_t ms = int64_t(parse_read_int(tp)) * 1000;
	// 3,000,000 seconds would be 3,000,000,000 ms, above the limit of 2,147,483,647, so that limit
	// is stored.
	c.respawn_time = ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int(ms);
	c.pickup_sound = parse_optional_string(tp, "$Pickup Sound:") ? gamesound_parse_sound_ref(tp) : -1;
	// Weapons are stored as indexes, with -1 for a class that lacks the line. The pickup code
	// tests for >= 0.
	c.ammo_for = parse_optional_string(tp, "$Ammo For:") ? weapon_named(tp) : -1;
	c.gives_weapon = parse_optional_string(tp, "$Gives Weapon:") ? weapon_named(tp) : -1;
	parse_required_string(tp, "$Flags:");
	c.flags = parse_read_flags(tp, class_flag_names, 2);
}

void list_append(Item *i)
{
	i->list_next = nullptr;
	i->list_prev = list_tail;
	if (list_tail)
		list_tail->list_next = i;
	else
		list_head = i;
	list_tail = i;
	list_count++;
}

void list_unlink(Item *i)
{
	// An item with no predecessor that is not the head either is not linked. As the links are
	// cleared below, unlinking the same item twice does no harm to the list or the count.
	if (!i->list_prev && list_head != i)
		return; // not in the list
	if (i->list_prev)
		i->list_prev->list_next = i->list_next;
	else
		list_head = i->list_next;
	if (i->list_next)
		i->list_next->list_prev = i->list_prev;
	else
		list_tail = i->list_prev;
	i->list_next = i->list_prev = nullptr;
	list_count--;
}

bool multi_or_split()
{
	return multi_is_active() || multi_splitscreen_active();
}

bool single_player()
{
	return !multi_or_split();
}

int rounded(float v)
{
	// The cast cuts off the fraction, so adding a half rounds values from zero up to the nearest
	// whole number: 22.5 gives 23 and 2.4 gives 2.
	return int(v + 0.5f);
}

bool weapon_is(int w, const char *name)
{
	// The range test comes first, so an index of -1 from a failed name lookup simply matches no
	// name.
	return w >= 0 && w < num_weapon_types && cstr_compare_nocase(weapon_info[w].name.c_str(), name) == 0;
}

bool weapon_valid(int w)
{
	// Stricter than the weapon table alone: the index must also fit the entity's per-weapon
	// arrays, such as clip and has_weapon.
	return w >= 0 && w < num_weapon_types && w < AI_WEAPON_SLOTS;
}

// Ammunition counted in hundreds (fuel, battery charge).
bool hundreds_weapon(int w)
{
	return weapon_is(w, "flamethrower") || weapon_is(w, "Riot Stick");
}

bool disguise_allows(int w)
{
	// While undercover, the player can take just these two handguns and their ammunition.
	return !player_is_undercover() || weapon_is(w, "12mm handgun") || weapon_is(w, "Undercover 12mm handgun");
}

// Ammunition of the weapon's type the entity holds, and the type's maximum
// (the weapon's "$Max Ammo:").
int held_ammo(const Entity *e, int w)
{
	// The weapon index is not checked here, so callers test it with weapon_valid first.
	const int t = weapon_info[w].ammo_type;
	return t >= 0 && t < AI_AMMO_TYPES ? e->ai.ammo[t] : 0;
}

bool has_ammo_type(int w)
{
	const int t = weapon_info[w].ammo_type;
	return t >= 0 && t < AI_AMMO_TYPES;
}

bool ammo_full(const Entity *e, int w)
{
	// A weapon without an ammunition type never counts as full.
	return has_ammo_type(w) && held_ammo(e, w) >= weapon_info[w].max_ammo;
}

// The scaled, clamped amount of ammunition the item gives (single-player
// factor, the room left, the minimum of a hundreds weapon).
int ammo_amount(const Entity *e, int w, int n)
{
	// With 30 rounds at difficulty 1, n becomes 27; with 190 of 200 already held, the room left
	// then cuts it to 10. A hundreds weapon is rounded to whole hundreds: 300 at difficulty 2 is
	// 240, which becomes 200.
	if (single_player()) {
		const float f = item_ammo_factor(game_get_difficulty());
		n = hundreds_weapon(w) ? rounded(n * f * 0.01f) * 100 : rounded(n * f);
	}
	if (has_ammo_type(w))
		n = std::min(n, weapon_info[w].max_ammo - held_ammo(e, w));
	// Done after the room limit, so a hundreds weapon with room for 40 still gets n = 100.
	if (hundreds_weapon(w) && n < 100)
		n = 100;
	return n;
}

int clip_of(const Entity *e, int w)
{
	return weapon_valid(w) ? e->ai.clip[w] : 0;
}

Entity *entity_of(int handle)
{
	return entity_from_handle(handle);
}

bool owns(const Entity *e, int w)
{
	return weapon_valid(w) && e->ai.has_weapon[w];
}

int pref_slot(const Player *p, int w)
{
	// The position is the rank: item_give_weapon prefers the weapon with the lower index. -1 means
	// the weapon is not listed.
	for (int i = 0; i < 32; i++)
		if (p->weapon_pref[i] == w)
			return i;
	return -1;
}

void ai_pickup_done(Entity *e)
{
	const EntityClass *cls = e->info;
	const int mode = ai_get_mode(&e->ai);
	if (!cls || (mode != AI_MODE_WAYPOINTS && mode != AI_MODE_FLEE))
		return;
	// An AI on waypoints or fleeing turns to attack once both life and armour are above 95% of its
	// class's values. With a class life of 100, it needs more than 95.
	if (e->life > cls->life * 0.95f && e->armor > cls->envirosuit * 0.95f) {
		e->ai.mode_start = (int)game_time;
		ai_start_attack(&e->ai);
	}
}

// The entity gives up when it cannot take the item (vehicle, turret, dying).
bool entity_can_take(const Entity *e)
{
	if (entity_is_dying(e) || entity_in_vehicle(e))
		return false;
	// An entity whose host is a turret is refused as well.
	const Entity *host = entity_from_handle(e->host_handle);
	return !(host && entity_is_turret(host));
}

} // namespace

// ---- Classes ----

void item_read_table(TableParser &tp)
{
	parse_required_string(tp, "#Items");
	while (parse_peek_string(tp, "$Class Name:")) {
		// The class table has 96 slots: one more stops the program rather
		// than write past them.
		if (num_item_classes >= ITEM_MAX_CLASSES)
			console_fatal_error(SOURCE, __LINE__, "Too many item classes in items.tbl!");
		// The count goes up after the slot is filled, so lookups by name do not see a half-read
		// class.
		read_class(tp, item_classes[num_item_classes]);
		num_item_classes++;
	}
	parse_required_string(tp, "#End");
}

void item_init()
{
	// Starts from empty slots, so calling this again does not add the table's classes a second
	// time.
	item_classes_clear();
	list_head = list_tail = nullptr;
	list_count = 0;
	table_read = false;
	drop_timer.set(0);
	TableParser tp;
	if (parse_open(tp, "items.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Unable to open items.tbl");
	item_read_table(tp);
	table_read = true;
	item_use_single_counts();
	// Must follow the table read, because callbacks are attached by looking up class names.
	item_register_callbacks();
	plat_atexit([] {
		item_classes_clear();
		table_read = false;
	});
}

void item_register_callbacks()
{
	// A class named here but absent from the table is passed over, as the -1 is ignored. Classes
	// without a callback go through item_apply_default.
	item_set_pickup_callback("Suit Repair", item_pickup_armor, 0);
	item_set_pickup_callback("Miner Envirosuit", item_pickup_envirosuit, 0);
	item_set_pickup_callback("Medical Kit", item_pickup_health, 0);
	item_set_pickup_callback("First Aid Kit", item_pickup_health, 0);
	for (const char *name : {"Multi Invulnerability", "Multi Damage Amplifier", "Multi Super Armor",
				 "Multi Super Health", "Multi Nanoshield"})
		item_set_pickup_callback(name, item_pickup_powerup, 0);
}

int item_set_pickup_callback(const char *class_name, ItemPickupCallback callback, int value)
{
	const int i = item_info_by_name(class_name);
	if (i < 0)
		return -1;
	item_classes[i].pickup = callback;
	item_classes[i].callback_value = value;
	return 0;
}

void item_classes_clear()
{
	// Destroying and rebuilding each slot in place returns all its fields to their defaults, so no
	// callback or message is left over for the next class read into it.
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
		if (cstr_compare_nocase(item_classes[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

int item_info_by_weapon(int weapon_type)
{
	if (weapon_type < 0)
		return -1;
	// When several classes give the same weapon, the first in table order is returned.
	for (int i = 0; i < num_item_classes; i++)
		if (item_classes[i].gives_weapon == weapon_type)
			return i;
	return -1;
}

int item_info_by_ammo(int weapon_type)
{
	if (weapon_type < 0)
		return -1;
	for (int i = 0; i < num_item_classes; i++)
		if (item_classes[i].ammo_for == weapon_type)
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

void item_use_single_counts()
{
	// count_in_effect is the count item_restore_all gives to items it spawns again, so the counts
	// must be switched to the current mode before then.
	for (int i = 0; i < num_item_classes; i++)
		item_classes[i].count_in_effect = item_classes[i].count;
}

void item_use_multi_counts()
{
	for (int i = 0; i < num_item_classes; i++)
		item_classes[i].count_in_effect = item_classes[i].count_multi;
}

float item_health_factor(int difficulty)
{
	static const float f[4] = {2.0f, 1.0f, 0.8f, 0.7f};
	// Difficulties outside 0 to 3 use the nearest end: 5 gives 0.7 and -1 gives 2.0.
	return f[std::clamp(difficulty, 0, 3)];
}

float item_ammo_factor(int difficulty)
{
	static const float f[4] = {1.5f, 0.9f, 0.8f, 0.6f};
	return f[std::clamp(difficulty, 0, 3)];
}

// ---- Objects ----

Item *item_spawn(int class_index, const char *name, int count, int parent_handle, const Vector3 &pos,
		 const Matrix3 &orient, int respawn, bool placed, bool force)
{
	// Clients create an item only when forced. Callers must be ready for null, which also comes
	// back for a bad class index or when the object cannot be created.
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
	// An invalid timer means the item is not waiting to come back; item_update_respawns skips such
	// items.
	item->respawn_timer.invalidate();
	item->fade = 0.0f;
	item->created = level_globals.level_time;
	item->item_flags = 0;
	item->spin = 0.0f;
	physics_stop_motion(&item->physics);
	if (placed)
		item->item_flags |= ITEM_FLAG_PLACED;
	if (cls.flags & ITEM_CLASS_NO_PICKUP)
		item->item_flags |= ITEM_FLAG_NO_PICKUP;
	// The class name decides these flags, and item_touch relies on them to send flags and bases to
	// the capture rules instead of the normal pickup. Renaming one of these classes in the table
	// would make it an ordinary item.
	const char *cn = cls.name.c_str();
	if (cstr_compare_nocase(cn, "flag_red") == 0)
		item->item_flags |= ITEM_FLAG_RED_FLAG | ITEM_FLAG_CTF_FLAG;
	else if (cstr_compare_nocase(cn, "base_red") == 0)
		item->item_flags |= ITEM_FLAG_RED_BASE;
	else if (cstr_compare_nocase(cn, "flag_blue") == 0)
		item->item_flags |= ITEM_FLAG_BLUE_FLAG | ITEM_FLAG_CTF_FLAG;
	else if (cstr_compare_nocase(cn, "base_blue") == 0)
		item->item_flags |= ITEM_FLAG_BLUE_BASE;
	if (item->item_flags & ITEM_FLAG_CTF_FLAG)
		multi_ctf_register_flag(item);
	item->material = 2;
	if ((item->physics.flags & PF_COLLIDE_OBJECTS) && !(item->flags & OF_PAIRS_DEFERRED))
		obj_add_pairs(item);
	item->list_next = item->list_prev = nullptr;
	list_append(item);
	return item;
}

Item *item_from_handle(int handle)
{
	// Handles are shared by all object types, so the type is checked before the cast. A handle to
	// anything but an item gives null.
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_ITEM ? static_cast<Item *>(obj) : nullptr;
}

Item *item_find_by_uid(int uid)
{
	// -1 stands for no uid and must not match an item.
	if (uid == -1)
		return nullptr;
	for (Item *i = list_head; i; i = i->list_next)
		if (i->uid == uid)
			return i;
	return nullptr;
}

Item *item_first()
{
	return list_head;
}

Item *item_next(const Item *i)
{
	return i ? i->list_next : nullptr;
}

int item_count()
{
	return list_count;
}

void item_level_reset()
{
	// A wait of zero keeps the new level from sitting out the rest of the previous interval.
	respawn_check.set(0);
}

void item_page_in()
{
	for (Item *i = list_head; i; i = i->list_next)
		if (i->mesh)
			kmesh_page_in(i->mesh);
}

void item_update_respawns()
{
	if (multi_is_client())
		return;
	// The list is walked at most once per 100 ms, so an item can return slightly later than its
	// own timer.
	if (respawn_check.valid() && !respawn_check.elapsed())
		return;
	respawn_check.set(RESPAWN_CHECK_MS);
	// Both conditions are needed: an item hidden for another reason has no valid timer and stays
	// hidden.
	for (Item *i = list_head; i; i = i->list_next)
		if ((i->flags & OF_HIDDEN) && i->respawn_timer.valid() && i->respawn_timer.elapsed())
			item_respawn(i);
}

void item_respawn(Item *item)
{
	// Cleared first, so that if the item is hidden again later without a new timer, it does not
	// come straight back.
	item->respawn_timer.invalidate();
	obj_unhide(item);
	play_3d(SOUND_RESPAWN, item->pos);
}

void item_limit_dropped()
{
	if (drop_timer.valid() && !drop_timer.elapsed())
		return;
	drop_timer.set(DROP_CHECK_MS);
	int n = 0;
	Item *oldest = nullptr;
	for (Item *i = list_head; i; i = i->list_next) {
		// Counts items that have the dropped flag and neither of the other two. Items already
		// fading are left out, so the same one is not chosen twice.
		if ((i->item_flags & (ITEM_FLAG_DROPPED | ITEM_FLAG_FADING | ITEM_FLAG_PLACED)) != ITEM_FLAG_DROPPED)
			continue;
		n++;
		if (!oldest || i->created < oldest->created)
			oldest = i;
	}
	// One item fades per pass. With nine dropped in single player the limit is six, so three
	// passes, at least 1.5 seconds apart, bring the number down.
	const int limit = multi_or_split() ? 10 : 6;
	if (n <= limit || !oldest)
		return;
	oldest->item_flags |= ITEM_FLAG_FADING;
	// item_move lowers this by frame_time until it reaches zero, and item_render uses it as the
	// opacity.
	oldest->fade = 1.0f;
	if (multi_is_server())
		multi_send_item_apply(nullptr, oldest->handle, -1, -1, -1, -1);
}

void item_delete(Item *i)
{
	// Takes the item out of the list and clears its name; the object itself is not freed here.
	i->name = "";
	list_unlink(i);
}

void item_move(Item *i)
{
	// A hidden item keeps its fade value and is not deleted by fading.
	if (i->flags & OF_HIDDEN)
		return;
	if (i->item_flags & ITEM_FLAG_FADING) {
		i->fade -= frame_time;
		if (i->fade <= 0.0f)
			obj_flag_for_deletion(i);
	}
}

void item_render(Item *i)
{
	if (!i->mesh || (i->flags & OF_HIDDEN))
		return;
	// The local player does not see the flag they carry while their camera is in mode 0. In other
	// modes, and for other players, it is drawn.
	if (multi_is_active() && player_local && camera_get_mode(player_local->camera_slot) == 0) {
		const Player *carrier = (i->item_flags & ITEM_FLAG_RED_FLAG)    ? multi_ctf_red_carrier()
					: (i->item_flags & ITEM_FLAG_BLUE_FLAG) ? multi_ctf_blue_carrier()
										: nullptr;
		if (carrier && carrier == player_local)
			return;
	}
	MeshRenderParams p;
	p.light_block = static_cast<uint8_t *>(i->static_light);
	// Half-way through, a fade of 0.5 gives an alpha of 128. The clamp covers a restored fade that
	// lies outside 0 to 1.
	if (i->item_flags & ITEM_FLAG_FADING)
		p.alpha = std::clamp(int(i->fade * 255.0f + 0.5f), 0, 255);
	const ItemClass *cls = i->class_index >= 0 && i->class_index < num_item_classes ? &item_classes[i->class_index]
											  : nullptr;
	if (multi_is_active() && cls && (cls->flags & ITEM_CLASS_SPINS_IN_MULTI)) {
		// While paused the angle stands still, but the item is still drawn at it. A spinning item
		// ignores its own orientation.
		if (!game_is_paused()) {
			i->spin += SPIN_RATE * frame_time;
			if (i->spin > TWO_PI)
				i->spin -= TWO_PI;
		}
		const Matrix3 turned(0.0f, 0.0f, i->spin);
		kmesh_render(i->mesh, &i->pos, &turned, &p);
		return;
	}
	kmesh_render(i->mesh, &i->pos, &i->orient, &p);
}

int item_on_collide(Item *i)
{
	const CollideHit &c = i->physics.contact;
	// Zero inverse mass marks a partner that cannot be moved, so there is no one to pick the item
	// up.
	if (c.inv_mass == 0.0f)
		return 2;
	Object *other = obj_from_handle(c.mover_handle);
	if (!other)
		return 2;
	if (other->type == OBJ_TYPE_ENTITY) {
		auto *e = static_cast<Entity *>(other);
		// In single player only a player's entity can pick up by contact. In multiplayer and split
		// screen other entities are passed on too, and item_touch sorts them out.
		if (multi_or_split() || multi_splitscreen_pending() || player_from_entity_handle(e->handle))
			item_touch(i, e, true, false);
	}
	return 0;
}

// ---- Pickup ----

void item_touch(Item *item, Entity *entity, bool los, bool force)
{
	// 1.
	if (!item || !entity || (multi_is_client() && !force) || (item->item_flags & ITEM_FLAG_NO_PICKUP) ||
	    (item->flags & (OF_HIDDEN | OF_DELETE)) || !entity_can_take(entity))
		return;
	// The index is used below for the class and for the player's items array, so a bad one must
	// end here.
	if (item->class_index < 0 || item->class_index >= num_item_classes)
		return;
	const ItemClass &cls = item_classes[item->class_index];
	// 2.
	Player *player = player_from_entity_handle(entity->handle);
	const bool dropped = item->item_flags & ITEM_FLAG_DROPPED;
	// 3. Flags and bases belong to the players: a level's guard or medic
	// walking over one leaves it where it is (taking it would delete it, and
	// the game could then never be won).
	constexpr uint32_t ctf_items =
		ITEM_FLAG_RED_BASE | ITEM_FLAG_BLUE_BASE | ITEM_FLAG_RED_FLAG | ITEM_FLAG_BLUE_FLAG;
	if (multi_is_active() && !player && (item->item_flags & ctf_items))
		return;
	if (multi_is_active() && player) {
		// In multiplayer a base never reaches the normal pickup below, which could hide or delete
		// it. The server applies the capture rules; a client just returns.
		if (item->item_flags & (ITEM_FLAG_RED_BASE | ITEM_FLAG_BLUE_BASE)) {
			if (multi_is_server())
				multi_ctf_touch_base(player, item);
			return;
		}
		// The carrier keeps touching the flag they hold, and that contact must not count as a new
		// touch.
		if (((item->item_flags & ITEM_FLAG_RED_FLAG) && multi_ctf_red_carrier() == player) ||
		    ((item->item_flags & ITEM_FLAG_BLUE_FLAG) && multi_ctf_blue_carrier() == player))
			return;
		if (item->item_flags & (ITEM_FLAG_RED_FLAG | ITEM_FLAG_BLUE_FLAG)) {
			if (multi_is_server())
				multi_ctf_touch_flag(player, item);
			return;
		}
	}
	const bool weapon_stay = multi_state.netgame_flags & NETGAME_WEAPONS_STAY;
	// The shoulder cannon is left out of the weapons-stay rule, so it is used up or hidden like
	// other items.
	const bool gives_stayable = cls.gives_weapon >= 0 && !weapon_is(cls.gives_weapon, "shoulder_cannon");
	// 4.
	if (multi_is_server()) {
		// When weapons stay, the item remains in place after a pickup, so a player who has taken
		// this class once is refused from then on. Otherwise they could draw ammunition from it
		// endlessly. Dropped weapons are exempt.
		if (weapon_stay && player && !dropped && gives_stayable && player->items[item->class_index])
			return;
		// Refused here because item_apply_default reports success for ammunition in multiplayer
		// even when none was given, and the item would be used up by someone already full.
		if (weapon_valid(cls.ammo_for) && ammo_full(entity, cls.ammo_for))
			return;
		if ((cstr_compare_nocase(cls.name.c_str(), "Multi Super Armor") == 0 && entity->armor >= POWER_CAP) ||
		    (cstr_compare_nocase(cls.name.c_str(), "Multi Super Health") == 0 && entity->life >= POWER_CAP))
			return;
	}
	// 5.
	if (los) {
		// Anything between the item and the entity's eyes blocks the pickup, so items cannot be
		// taken through a wall.
		CollideHit hit;
		if (collide_ray(item->pos, entity->eye_pos, RAY_FIRST_HIT, &hit))
			return;
	}
	// 6.
	int out_weapon = -1, out_clip = -1, out_ammo = -1;
	// Callbacks get no output pointers. For their classes the three values stay -1 and are sent
	// that way in step 11.
	const int result = cls.pickup ? cls.pickup(entity->handle, item->handle, item->count)
				      : item_apply_default(entity->handle, item->handle, item->count, &out_weapon,
							   &out_clip, &out_ammo);
	// A refusal leaves the item untouched, with no sound and no message to clients.
	if (result != 0)
		return;
	// 7.
	if (player)
		player->items[item->class_index] = 1;
	else
		ai_pickup_done(entity);
	// 8.
	if (item->respawn < 0) {
		// The sign of respawn decides: negative is taken once and deleted, positive hides the item
		// for that many milliseconds, and zero leaves it in place to be taken again.
		obj_flag_for_deletion(item);
	} else if (item->respawn > 0) {
		bool hide = true;
		if (multi_is_active()) {
			// A dropped item is deleted in multiplayer even with a positive respawn time, as it
			// has no fixed place to return to. A weapon that stays is neither hidden nor deleted.
			if (dropped) {
				obj_flag_for_deletion(item);
				hide = false;
			} else if (gives_stayable && weapon_stay) {
				hide = false;
			}
		}
		if (hide) {
			// Hidden together with a running timer is exactly what item_update_respawns looks for.
			obj_hide(item);
			item->respawn_timer.set(item->respawn);
		}
	}
	// 9.
	if (multi_is_server() && weapon_stay && !dropped)
		multi_send_sound(player, item_pickup_sound_id(item), item->pos, 10.0f);
	// 10.
	item_play_pickup_sound(item);
	// 11.
	if (multi_is_server()) {
		// The message for a dropped item names no single player. For other items it goes to the
		// player who took it, unless that is the local player, whose entity has already been
		// changed here.
		if (dropped)
			multi_send_item_apply(nullptr, item->handle, entity->handle, out_weapon, out_clip, out_ammo);
		else if (player && player != player_local)
			multi_send_item_apply(player, item->handle, entity->handle, out_weapon, out_clip, out_ammo);
	}
}

int item_apply_default(int entity_handle, int item_handle, int count, int *out_weapon, int *out_clip,
		       int *out_ammo)
{
	Entity *e = entity_of(entity_handle);
	Item *item = item_from_handle(item_handle);
	if (!e || !item || item->class_index < 0 || item->class_index >= num_item_classes)
		return -1;
	const ItemClass &cls = item_classes[item->class_index];
	// Called after the giving, so the clip and ammunition reported are the new totals. Callers may
	// pass null for any output.
	auto outs = [&](int w) {
		if (out_weapon)
			*out_weapon = w;
		if (out_clip)
			*out_clip = clip_of(e, w);
		if (out_ammo)
			*out_ammo = weapon_valid(w) ? held_ammo(e, w) : 0;
	};
	// A class with both a weapon and an ammunition entry is treated as a weapon.
	if (cls.gives_weapon >= 0) {
		const int r = item_give_weapon(entity_handle, item_handle, cls.gives_weapon, count);
		outs(cls.gives_weapon);
		return r;
	}
	if (cls.ammo_for >= 0) {
		const int r = item_give_ammo(entity_handle, item_handle, cls.ammo_for, count);
		outs(cls.ammo_for);
		// In multiplayer the result is success even when item_give_ammo refused, so the server's
		// test for full ammunition has to come earlier, in item_touch.
		return multi_is_active() ? 0 : r;
	}
	// A class with neither weapon nor ammunition changes nothing on the entity. It shows its
	// message and counts as taken.
	if (player_from_entity_handle(entity_handle))
		item_pickup_message(e, &cls, count, false);
	return 0;
}

int item_give_ammo(int entity_handle, int item_handle, int weapon_type, int count)
{
	// A client gives nothing here but reports success.
	if (multi_is_client())
		return 0;
	Entity *e = entity_of(entity_handle);
	Item *item = item_from_handle(item_handle);
	// Ammunition for a weapon without an ammunition type has nothing to fill:
	// the item stays where it is.
	if (!e || !weapon_valid(weapon_type) || !has_ammo_type(weapon_type))
		return -1;
	// In single player this refusal reaches item_touch, and the item stays for later.
	if (ammo_full(e, weapon_type) || !disguise_allows(weapon_type))
		return -1;
	const int n = ammo_amount(e, weapon_type, count);
	entity_give_ammo(e, weapon_type, n);
	int shown = n;
	// The entity gets the full amount, while the message counts in hundreds: 300 shows as 3, and
	// at least 1 is shown.
	if (hundreds_weapon(weapon_type))
		shown = std::max(1, rounded(n * 0.01f));
	if (item && item->class_index >= 0 && item->class_index < num_item_classes)
		item_pickup_message(e, &item_classes[item->class_index], shown, false);
	return 0;
}

int item_give_weapon(int entity_handle, int item_handle, int weapon_type, int count)
{
	Entity *e = entity_of(entity_handle);
	if (!e || !weapon_valid(weapon_type))
		return -1;
	const bool client = multi_is_client();
	const bool had = owns(e, weapon_type);
	// A client skips these refusals, so a forced pickup is carried out even if its own ammunition
	// looks full. An owned weapon is refused only when its ammunition is full; one not yet owned
	// is not tested for that.
	if (!client && ((had && ammo_full(e, weapon_type)) || !disguise_allows(weapon_type)))
		return -1;
	Item *item = item_from_handle(item_handle);
	const ItemClass *cls =
		item && item->class_index >= 0 && item->class_index < num_item_classes ? &item_classes[item->class_index]
											: nullptr;
	Player *player = player_from_entity_handle(entity_handle);
	// Remembered now because the new weapon may become the current one further down, and the
	// automatic switch compares against what was held before.
	const int held_before = e->current_weapon;
	int n = count;
	if (had) {
		// The difficulty factor and the room limit apply only to a weapon already owned. A new
		// weapon uses the count as given.
		n = ammo_amount(e, weapon_type, n);
		entity_give_ammo(e, weapon_type, n);
		const bool ammo_known = item_info_by_ammo(weapon_type) >= 0 || item_info_by_weapon(weapon_type) >= 0 ||
					item_info_by_ammo(weapon_type_by_name("12mm handgun")) >= 0;
		if (n > 0 && ammo_known && cls) {
			int shown = n;
			if (hundreds_weapon(weapon_type)) {
				// The message counts in clips: 200 with a clip size of 100 shows 2. Without a clip
				// size it counts in hundreds, which also avoids dividing by zero.
				const int clip = weapon_info[weapon_type].clip_size;
				shown = std::max(1, rounded(clip > 0 ? float(n) / clip : n / 100.0f));
			}
			item_pickup_message(e, cls, shown, true);
		}
	} else {
		// The weapon with its clip filled from the rounds, the rest in the pool.
		ai_give_weapon(&e->ai, weapon_type);
		// With a count of 40 and a clip size of 16, 16 go into the clip and 24 into the pool. A
		// count of 10 goes wholly into the clip, and a negative count leaves it empty.
		const int clip = std::min(std::max(n, 0), weapon_info[weapon_type].clip_size);
		e->ai.clip[weapon_type] = clip;
		if (n - clip > 0)
			entity_give_ammo(e, weapon_type, n - clip);
		if (weapon_is(weapon_type, "machine pistol")) {
			// This weapon brings a second one along, which is given n rounds as well. If the
			// weapon table lacks it, the step is skipped.
			const int special = weapon_type_by_name("machine pistol special");
			if (weapon_valid(special)) {
				ai_give_weapon(&e->ai, special);
				entity_give_ammo(e, special, n);
			}
		} else if (weapon_is(weapon_type, "remote charge")) {
			// The detonator is a weapon of its own, so it has to be given along with the charges.
			// It gets no ammunition here.
			const int det = weapon_type_by_name("remote charge detonator");
			if (weapon_valid(det))
				ai_give_weapon(&e->ai, det);
		} else if (weapon_is(weapon_type, "rail_gun")) {
			// Adds 1 to 4 rounds: a random 0.6 gives 2.4, cut to 2, so 3 rounds. The remainder
			// keeps a random value of exactly 1.0 from giving 5.
			entity_give_ammo(e, weapon_type, 1 + int(math_rand_float() * 4.0f) % 4);
		}
		if (cls)
			item_pickup_message(e, cls, n, false);
	}
	const WeaponInfo &wi = weapon_info[weapon_type];
	// The new weapon goes into the hand at once only if the hand was empty. For an AI, both weapon
	// fields and the animations must be set together; a player goes through player_select_weapon.
	if (!wi.is_secondary && e->current_weapon < 0) {
		if (player) {
			player_select_weapon(player, weapon_type, 0, 0);
		} else {
			e->current_weapon = e->ai.weapon = weapon_type;
			entity_apply_weapon_animations(e, weapon_type);
		}
	} else if (wi.is_secondary && e->ai.secondary_weapon < 0) {
		e->ai.secondary_weapon = weapon_type;
	}
	// Switches the local player to a newly gained weapon. held_before must be valid, since an
	// empty hand was dealt with above, and a weapon that can hurt its user is skipped if the
	// player asked for that.
	if (player && player == player_local && player->autoswitch_empty && !had && held_before >= 0 &&
	    !(weapon_damages_self(weapon_type) && player->avoid_self_damage)) {
		const int mine = pref_slot(player, weapon_type), held = pref_slot(player, held_before);
		// A lower index wins: a new weapon at 2 replaces a held one at 5. A held weapon missing
		// from the list loses to any listed one.
		if (mine >= 0 && (held < 0 || mine < held))
			player_select_weapon(player, weapon_type, 0, 0);
	}
	return 0;
}

namespace {

// Armour and health kits: the kit's points (scaled by the difficulty in single
// player) up to the class's maximum; refused when already full.
int pickup_points(int entity_handle, int item_handle, int count, float Object::*points, float EntityClass::*most)
{
	// The two member pointers choose what is filled and its limit, so armour and health share this
	// code.
	Entity *e = entity_of(entity_handle);
	Item *item = item_from_handle(item_handle);
	if (!e || !item || !e->info)
		return -1;
	const bool client = multi_is_client();
	const float full = e->info->*most;
	if (!client && e->*points >= full)
		return -1;
	// A kit of 25 at difficulty 0 is worth 50. With a life of 70 out of 100, the sum of 120 is
	// capped at 100, but the message still receives 50.
	const int n = single_player() ? rounded(count * item_health_factor(game_get_difficulty())) : count;
	if (!client)
		e->*points = std::min(e->*points + n, full);
	if (player_from_entity_handle(entity_handle))
		item_pickup_message(e, &item_classes[item->class_index], n, false);
	return 0;
}

} // namespace

int item_pickup_armor(int entity_handle, int item_handle, int count)
{
	return pickup_points(entity_handle, item_handle, count, &Object::armor, &EntityClass::envirosuit);
}

int item_pickup_health(int entity_handle, int item_handle, int count)
{
	return pickup_points(entity_handle, item_handle, count, &Object::life, &EntityClass::life);
}

int item_pickup_envirosuit(int entity_handle, int item_handle, int count)
{
	Entity *e = entity_of(entity_handle);
	Item *item = item_from_handle(item_handle);
	if (!e || !item || !e->info)
		return -1;
	const bool client = multi_is_client();
	// Sets the armour straight to the class's maximum, whatever the count. The count serves only
	// for the message, and a client's armour is left unchanged.
	if (!client && e->armor >= e->info->envirosuit)
		return -1;
	if (!client)
		e->armor = e->info->envirosuit;
	if (player_from_entity_handle(entity_handle))
		item_pickup_message(e, &item_classes[item->class_index], count, false);
	return 0;
}

int item_pickup_powerup(int entity_handle, int item_handle, int count)
{
	Entity *e = entity_of(entity_handle);
	Item *item = item_from_handle(item_handle);
	Player *player = player_from_entity_handle(entity_handle);
	// Powerups are for players: any other entity is refused, and the item stays where it is.
	if (!e || !item || !player)
		return -1;
	// The kind comes from the item's class, not from its script name.
	if (multi_is_server())
		multi_powerup_apply(player, multi_powerup_index(item_classes[item->class_index].name.c_str()),
				    item->count * 1000);
	item_pickup_message(e, &item_classes[item->class_index], count, false);
	return 0;
}

void item_pickup_message(const Entity *entity, const ItemClass *cls, int count, bool weapon_and_ammo)
{
	// Shown only when there is exactly one local player and the entity is theirs, so there are no
	// pickup messages in split screen.
	if (!entity || !cls || !player_local || player_local_count != 1 ||
	    entity->handle != player_local->entity_handle)
		return;
	char text[256];
	const char *plural = text_of(weapon_and_ammo ? cls->msg_wa_multi : cls->msg_multi);
	// The plural text is itself the format and receives the count. Without one, a count above 1
	// falls back to the single message.
	if (count > 1 && plural) {
		snprintf(text, sizeof text, plural, count);
	} else if (!weapon_and_ammo) {
		const char *single = text_of(cls->msg_single);
		if (!single)
			return;
		// Printed through "%s", so a percent sign in this text appears as written. The single
		// weapon-and-ammunition text below is a format that takes the count.
		snprintf(text, sizeof text, "%s", single);
	} else {
		const char *single = text_of(cls->msg_wa_single);
		if (!single)
			return;
		snprintf(text, sizeof text, single, count);
	}
	hud_msg_add(text, nullptr, 0, 0);
}

int item_pickup_sound_id(const Item *item)
{
	if (!item || item->class_index < 0 || item->class_index >= num_item_classes)
		return SOUND_PICKUP_NOTHING;
	const ItemClass &cls = item_classes[item->class_index];
	// The class's own sound comes first. Otherwise weapons and ammunition share one default, and
	// everything else gets the other.
	if (cls.pickup_sound >= 0)
		return cls.pickup_sound;
	return cls.gives_weapon < 0 && cls.ammo_for < 0 ? SOUND_PICKUP_NOTHING : SOUND_PICKUP;
}

void item_play_pickup_sound(const Item *item)
{
	if (item)
		play_3d(item_pickup_sound_id(item), item->pos);
}

// ---- Saving ----

void item_save_all(uint8_t records[][ITEM_SAVE_RECORD_SIZE], int max, uint8_t *count)
{
	int n = 0;
	// The count is stored in one byte, so at most 255 items are written, even if max is larger.
	for (Item *i = list_head; i && n < max && n < 255; i = i->list_next) {
		// Persistent items are passed over here and in item_restore_all alike. If only the saving
		// skipped them, the restore would find no record and delete them.
		if (i->flags & OF_PERSISTENT)
			continue;
		uint8_t *r = records[n++];
		std::memset(r, 0, ITEM_SAVE_RECORD_SIZE);
		obj_save_common(i, r);
		// The item's own fields take bytes 60 to 79, after the common object part. apply_record
		// and item_save_record_valid read the same offsets, so a change here must be made there
		// too.
		le::put32(r + 60, (uint32_t)sr_pack_timestamp(i->respawn_timer));
		le::putf(r + 64, i->fade);
		le::putf(r + 68, i->created);
		le::put32(r + 72, i->item_flags);
		le::put32(r + 76, (uint32_t)i->class_index);
	}
	*count = (uint8_t)n;
}

bool item_save_record_valid(const uint8_t record[ITEM_SAVE_RECORD_SIZE])
{
	// A bad class index would read outside the class table. A fade that is not a number or is
	// infinite would never reach zero, so the item would not fade away.
	const int cls = (int32_t)le::get32(record + 76);
	return cls >= 0 && cls < num_item_classes && std::isfinite(le::getf(record + 64)) &&
	       std::isfinite(le::getf(record + 68));
}

namespace {

void apply_record(Item *i, const uint8_t *r)
{
	// The class index is not taken from the record: a live item keeps the one it has, and a
	// recreated item was spawned with it.
	obj_restore_common(i, r);
	sr_unpack_timestamp(&i->respawn_timer, (int32_t)le::get32(r + 60));
	i->fade = le::getf(r + 64);
	i->created = le::getf(r + 68);
	i->item_flags = le::get32(r + 72);
}

const uint8_t *record_of(const uint8_t records[][ITEM_SAVE_RECORD_SIZE], int count, int uid)
{
	// The uid is in the first four bytes of each record. The first match is used.
	for (int k = 0; k < count; k++)
		if ((int32_t)le::get32(records[k]) == uid)
			return records[k];
	return nullptr;
}

} // namespace

void item_restore_all(const uint8_t records[][ITEM_SAVE_RECORD_SIZE], int count)
{
	// First pass: items still in the level take their saved state, and those without a record were
	// gone when the game was saved, so they are marked for deletion.
	for (Item *i = list_head; i; i = i->list_next) {
		if (i->flags & OF_PERSISTENT)
			continue;
		if (const uint8_t *r = record_of(records, count, i->uid))
			apply_record(i, r);
		else
			obj_flag_for_deletion(i);
	}
	// Second pass: records without a live item, such as things dropped during play, are spawned
	// anew.
	for (int k = 0; k < count; k++) {
		const uint8_t *r = records[k];
		const int uid = (int32_t)le::get32(r);
		// Items marked for deletion may still be in the list, so they do not count as live.
		bool live = false;
		for (Item *i = list_head; i && !live; i = i->list_next)
			live = i->uid == uid && !(i->flags & OF_DELETE);
		if (live || !item_save_record_valid(r))
			continue;
		const int cls = (int32_t)le::get32(r + 76);
		Matrix3 orient;
		Vector3 pos;
		obj_save_read_pose(r, &orient, &pos);
		// The record's item fields hold neither count nor respawn time, so the count comes from
		// the class, and a respawn of -1 makes the item one that is deleted when taken. The name
		// is empty, and the saved state is applied afterwards.
		Item *i = item_spawn(cls, "", item_classes[cls].count_in_effect, -1, pos, orient, -1, false, false);
		if (i)
			apply_record(i, r);
	}
}

void item_load_mesh(Item *item, const char *mesh_file)
{
	// Without a file name the item keeps its present mesh and flags.
	if (!item || !mesh_file || !mesh_file[0])
		return;
	KMesh *m = obj_load_mesh(item, mesh_file, OBJ_MESH_STATIC);
	if (!m) {
		obj_flag_for_deletion(item);
		return;
	}
	// Once the mesh is loaded the item can be picked up, even if its class is marked no_pickup.
	item->item_flags &= ~ITEM_FLAG_NO_PICKUP;
}
