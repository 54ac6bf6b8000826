/*
 * Reads the level's placed things (entities, items, clutter, drop point markers and respawn
 * points) and creates them through the game's own constructors. Each reader rejects a count the
 * payload cannot hold, then reads record by record; one that cannot be created is skipped and the
 * rest go on. An error inside a record ends the loop, yet the reader still returns true and keeps
 * what was placed, so the stream's error state tells more than the result. Successes are tallied
 * in a shared counter. Level lights must be loaded before clutter, and the level solid before
 * entities that start as corpses, because both are looked up here.
 */
#include "gamesrc/level/level_objects.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "g_solid/lightmap.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/os.h"
#include "ksdk/os/kstring.h"

namespace {

LevelObjectCounts counts;
// Sink for strings that are read just to move the stream on; its content is not used.
String scratch;

constexpr float DEG_TO_RAD = 3.14159265358979f / 180.0f;

// The smallest placement header: uid, two empty strings, vector, matrix and
// the hidden flag (plus the empty legacy text of old files).
int placement_min_bytes(int version)
{
	// Gives 57 bytes, or 59 before version 67; an empty string takes two bytes.
	return 4 + 2 + 12 + 36 + 2 + (version < 67 ? 2 : 0) + 1;
}

// The weapon the level data calls "glock".
constexpr const char *GLOCK_NAME = "12mm handgun";
constexpr const char *ROCKET_LAUNCHER = "Rocket Launcher";
// Rockets an AI with a rocket launcher starts with.
constexpr int ROCKET_LAUNCHER_START_AMMO = 3;
// The drop point marker event type.
constexpr int EVENT_TYPE_DROP_POINT = 27;
// The AI mode of a camera that sweeps.
constexpr int AI_MODE_CAMERA_SWEEP = 15;

bool is_none(const String &s)
{
	// Case does not matter, but an empty string is not "none": it goes on to the name lookups.
	return cstr_compare_nocase(s.c_str(), "none") == 0;
}

// Every field of an entity record, read before anything is placed.
struct EntityRecord {
	LevelPlacement p;
	// The params a to f end up in the AI's placed_params slots 0, 1, 2, 3, 4 and 5 in that order.
	int param_a = 0;
	int friendliness = 0;
	int team = 0;
	String waypoint_list;
	String waypoint_mode;
	bool headlamp = true;
	bool flag_b = false, flag_c = false, scripted_alert = false, flag_d = false;
	int param_b = 0, param_c = 0;
	bool flag_e = false, flag_f = false;
	// Exactly -1 in life or armour means the level gives no value, and the entity keeps what it
	// was created with.
	float life = -1.0f;
	float armour = -1.0f;
	int fov = 180;
	String primary, secondary, drop_item, state_anim;
	String corpse_pose, skin, class_text;
	int8_t default_mode = 0, default_submode = 0;
	// param_d doubles as the uid of the object the entity is tied to.
	int param_d = -1, param_e = -1, param_f = -1;
	bool flag_g = false, create_2 = false, flag_h = false, flag_i = false, flag_j = false, flag_k = false;
	bool flag_l = true, flag_m = false, flag_n = false, flag_o = false, flag_p = false, flag_q = false;
	bool flag_r = false, flag_s = false, flag_t = false, create_4 = false;
	bool custom_range = false;
	float range = 15.0f;
	String carried[2];
};

void read_entity_record(DataStream *s, EntityRecord *r)
{
	// The order of reads is the file's layout. The number passed to a read is the first version
	// that has the field; older files take the default and use up no bytes.
	const int v = s->version();
	level_read_placement(s, &r->p);
	r->param_a = s->read_int(0, 0);
	r->friendliness = s->read_int(0, 0);
	r->team = s->read_int(0, 0);
	s->read_string_versioned(&r->waypoint_list, 0, "");
	s->read_string_versioned(&r->waypoint_mode, 0, "");
	s->read_bool(0, true);
	r->headlamp = s->read_bool(0, true);
	r->flag_b = s->read_bool(54, false);
	r->flag_c = s->read_bool(64, false);
	r->scripted_alert = s->read_bool(70, false);
	r->flag_d = s->read_bool(72, false);
	r->param_b = s->read_int(72, 0);
	r->param_c = s->read_int(72, 0);
	r->flag_e = s->read_bool(76, false);
	// Present from version 76 to 143 only.
	if (v < 144)
		s->read_int(76, 0);
	r->flag_f = s->read_bool(114, false);
	s->read_bool(116, false);
	r->life = s->read_float(102, -1.0f);
	r->armour = s->read_float(158, -1.0f);
	r->fov = s->read_int(139, 180);
	s->read_string_versioned(&r->primary, 0, "");
	s->read_string_versioned(&r->secondary, 0, "");
	s->read_string_versioned(&r->drop_item, 0, "");
	s->read_string_versioned(&r->state_anim, 0, "");
	s->read_string_versioned(&r->corpse_pose, 80, "");
	s->read_string_versioned(&r->skin, 80, "");
	s->read_string_versioned(&r->class_text, 136, "");
	r->default_mode = s->read_s8(64, 0);
	r->default_submode = s->read_s8(64, 0);
	level_skip_name_value_list(s);
	r->param_d = s->read_int(98, -1);
	r->param_e = s->read_int(116, -1);
	r->param_f = s->read_int(150, -1);
	r->flag_g = s->read_bool(127, false);
	r->create_2 = s->read_bool(130, false);
	r->flag_h = s->read_bool(130, false);
	r->flag_i = s->read_bool(130, false);
	r->flag_j = s->read_bool(130, false);
	r->flag_k = s->read_bool(130, false);
	r->flag_l = s->read_bool(158, true);
	r->flag_m = s->read_bool(158, false);
	r->flag_n = s->read_bool(159, false);
	r->flag_o = s->read_bool(161, false);
	r->flag_p = s->read_bool(162, false);
	r->flag_q = s->read_bool(162, false);
	r->flag_r = s->read_bool(164, false);
	r->flag_s = s->read_bool(168, false);
	if (v >= 131 && v <= 168)
		s->read_s8(131, 0);
	r->flag_t = s->read_bool(169, false);
	r->create_4 = s->read_bool(169, false);
	r->custom_range = s->read_bool(148, false);
	// The number follows only when custom_range is set; reading it regardless would shift the
	// carried names and everything after them.
	r->range = r->custom_range ? s->read_float(148, 15.0f) : 15.0f;
	s->read_string_versioned(&r->carried[0], 154, "none");
	s->read_string_versioned(&r->carried[1], 154, "none");
	if (v >= 157 && v <= 168)
		s->read_string_versioned(&scratch, 157, "no longer used");
}

void set_bit(uint32_t &word, uint32_t bit, bool on)
{
	// Sets but does not clear: a false field leaves a bit that creation may already have set.
	if (on)
		word |= bit;
}

float clamp(float v, float lo, float hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

// The largest value a level may give: the class's, or, for a class without
// one (indestructible), what the entity was created with.
float class_limit(float class_value, float created)
{
	return class_value >= 0.0f ? class_value : created;
}

void give_primary(Entity *e, const String &name)
{
	AiInfo &ai = e->ai;
	if (is_none(name)) {
		// Weapon slots below num_primary_weapon_types are primaries and the rest secondaries, so
		// "none" here leaves the secondaries alone.
		for (int w = 0; w < num_primary_weapon_types && w < AI_WEAPON_SLOTS; w++)
			ai.has_weapon[w] = 0;
		ai.weapon = -1;
		return;
	}
	const char *wanted = cstr_compare_nocase(name.c_str(), "glock") == 0 ? GLOCK_NAME : name.c_str();
	const int w = weapon_type_by_name(wanted);
	// An unknown name changes nothing, and the entity keeps the weapon it was created with.
	if (w < 0)
		return;
	ai_give_weapon(&ai, w);
	ai.weapon = w;
	const int ammo_type = weapon_info[w].ammo_type;
	// A weapon without a valid ammo type has no pool to fill. The amount replaces whatever the
	// pool held, unlike for a secondary.
	if (ammo_type >= 0 && ammo_type < AI_AMMO_TYPES)
		ai.ammo[ammo_type] = cstr_compare_nocase(weapon_info[w].name.c_str(), ROCKET_LAUNCHER) == 0
					     ? ROCKET_LAUNCHER_START_AMMO
					     : weapon_info[w].max_ammo;
}

void give_secondary(Entity *e, const String &name)
{
	AiInfo &ai = e->ai;
	if (is_none(name)) {
		// Starts where the primaries end; a negative number of primaries is taken as zero to keep
		// the index in range.
		for (int w = num_primary_weapon_types < 0 ? 0 : num_primary_weapon_types; w < AI_WEAPON_SLOTS; w++)
			ai.has_weapon[w] = 0;
		ai.secondary_weapon = -1;
		return;
	}
	const int w = weapon_type_by_name(name.c_str());
	if (w < 0)
		return;
	ai_give_weapon(&ai, w);
	ai.secondary_weapon = w;
	// A secondary without a clip is fired from its pool: it starts with the
	// weapon's full pool as the primary does (the gift alone would leave it
	// empty).
	const int ammo_type = weapon_info[w].ammo_type;
	// A pool that already holds something is left alone, so a secondary sharing the primary's ammo
	// type does not overwrite the amount give_primary set.
	if (ammo_type >= 0 && ammo_type < AI_AMMO_TYPES && ai.ammo[ammo_type] <= 0)
		ai.ammo[ammo_type] = weapon_info[w].max_ammo;
}

// Sets the fields of a freshly made entity from its record; the entity's
// level-specific partner, when one was made, is passed along.
void apply_entity_record(Entity *e, const EntityRecord &r)
{
	EntityClass *cls = e->info;
	AiInfo &ai = e->ai;
	// 5.
	if (r.life != -1.0f)
		e->life = clamp(r.life, 0.0f, class_limit(cls->life, e->life));
	// With a class limit of 100 a placed 150 becomes 100. With a class limit of -1 and 80 at
	// creation it becomes 80.
	if (r.armour != -1.0f)
		e->armor = clamp(r.armour, 0.0f, class_limit(cls->envirosuit, e->armor));
	e->team = (uint8_t)r.team;
	obj_set_friendliness(e, r.friendliness);
	ai.placed_params[0] = r.param_a;
	e->uid = r.p.uid;
	// Holds the cosine of half the field of view, so a view test can compare it with a dot
	// product: 180 degrees gives about 0, 90 gives about 0.707.
	e->fov_cos = std::cos((float)r.fov * DEG_TO_RAD * 0.5f);
	// 6.
	if (r.waypoint_list.length() > 0) {
		ai.waypoint_list = waypoint_list_find(r.waypoint_list.c_str());
		ai.waypoint_list_flags = waypoint_mode_parse(r.waypoint_mode.c_str());
	}
	// 7.
	uint32_t &f1 = e->entity_flags;
	uint32_t &f2 = e->entity_flags2;
	set_bit(f1, 0x100000, r.flag_g);
	set_bit(f1, 0x200000, r.flag_h);
	set_bit(f1, 0x400000, r.flag_i);
	set_bit(f1, 0x800000, r.flag_j);
	set_bit(f1, 0x1000000, r.flag_k);
	set_bit(f2, 0x1, r.flag_l);
	set_bit(f2, 0x2, r.flag_m);
	set_bit(f2, 0x80000000u, r.flag_n);
	set_bit(f2, 0x4, r.flag_o);
	set_bit(f2, 0x8, r.flag_p);
	set_bit(f2, 0x10, r.flag_q);
	set_bit(f2, 0x80, r.flag_r);
	set_bit(f2, 0x200, r.flag_s);
	set_bit(f1, 0x4000000, r.flag_t);
	set_bit(f1, 0x10000, r.headlamp);
	// Vehicles need the lamp switched as well as the flag set, in either direction.
	if (entity_class_is_vehicle(e->class_index)) {
		if (r.headlamp)
			entity_headlamp_on(e);
		else
			entity_headlamp_off(e);
	}
	// 8. An index outside its table (a negative byte included) means the
	// first entry, so a damaged record cannot index past the table.
	const int mode_index = r.default_mode >= 0 && r.default_mode < 5 ? r.default_mode : 0;
	const int submode_index = r.default_submode >= 0 && r.default_submode < 4 ? r.default_submode : 0;
	int mode = LEVEL_ENTITY_MODES[mode_index];
	// The camera2 class shares table entry 2 with others but gets the sweeping mode instead.
	if (mode == 2 && cstr_compare_nocase(cls->name.c_str(), "camera2") == 0)
		mode = AI_MODE_CAMERA_SWEEP;
	ai_set_default_mode(&ai, mode, 0);
	ai_restore_default_mode(&ai);
	ai.placed_params[4] = r.param_e;
	ai.placed_params[5] = r.param_f;
	if (r.scripted_alert)
		ai_set_scripted_alert(&ai);
	set_bit(ai.flags, AIF_STUBBORN, r.flag_d);
	set_bit(f1, 0x40000, r.flag_f);
	set_bit(ai.flags, AIF_BLIND_FIRE, r.flag_e);
	ai.placed_params[1] = r.param_b;
	ai.placed_params[2] = r.param_c;
	if (r.flag_b) {
		// Must-draw is cleared as ready is set, so the entity does not start with both.
		ai.flags = (ai.flags & ~AIF_MUST_DRAW) | AIF_READY;
		f1 |= 0x10;
	}
	set_bit(ai.flags, AIF_PLAYERS_ONLY, r.flag_c);
	const int submode = LEVEL_ENTITY_SUBMODES[submode_index];
	// A table entry of -1 leaves the submode that the default mode gave. The write comes after the
	// default mode is restored, so the placed submode is the one that stays.
	if (submode != -1)
		ai.submode = submode;
	// 9-11.
	give_primary(e, r.primary);
	// Must follow the primary: it looks at the pools the primary has just filled.
	give_secondary(e, r.secondary);
	ai.range_override = r.custom_range ? 1 : 0;
	ai.range_override_value = r.range;
	weapon_page_in_impact_kclips(ai.weapon);
	weapon_page_in_impact_kclips(ai.secondary_weapon);
	// Uses the primary as it stands after the record is applied, so it has to come after both
	// weapons are given.
	entity_apply_weapon_animations(e, ai.weapon);
	// 12-13.
	e->drop_item_class = is_none(r.drop_item) ? -1 : item_info_by_name(r.drop_item.c_str());
	ai.state_anim = is_none(r.state_anim) ? -1 : entity_state_by_name(r.state_anim.c_str());
	if (r.skin.length() > 0)
		entity_set_skin(e, r.skin.c_str());
}

// 14: the record's entity lies dead in the pose: the corpse takes the uid.
void make_corpse(Entity *e, const EntityRecord &r)
{
	// Runs after apply_entity_record, which sets the uid handed over below. The entity itself is
	// kept; it gets the same bit that flag_m sets.
	e->entity_flags2 |= 0x2;
	uint8_t colour[3];
	// Lights the corpse from the floor under the entity; the entity's own collision spheres size
	// the search.
	level_find_floor_below(colour, e);
	Corpse *c = corpse_create(e, r.corpse_pose.c_str(), e->pos, e->orient, 1, 1);
	if (!c)
		return;
	for (int i = 0; i < 3; i++)
		c->ambient[i] = colour[i];
	// The uid moves rather than being copied, so a lookup by uid finds the corpse and not the
	// entity as well. If no corpse was made, the entity keeps it.
	c->uid = e->uid;
	e->uid = -1;
	obj_unhide(c);
}

void place_entity(const EntityRecord &r)
{
	// 1.
	const int cls = entity_class_by_name(r.p.class_name.c_str());
	if (cls < 0)
		return;
	// Multiplayer games leave out the level's vehicles.
	if (multi_is_active() && entity_class_is_vehicle(cls))
		return;
	// 2-3.
	const uint32_t create_flags = (r.create_2 ? 2u : 0u) | (r.create_4 ? 4u : 0u);
	// The create flags are 0, 2, 4 or 6, from the record's two create fields.
	Entity *e = entity_new(cls, r.p.script_name.c_str(), -1, r.p.pos, r.p.orient, create_flags, -1);
	if (!e)
		return;
	e->linked_entity = -1;
	// 4.
	const char *level = level_queued_name();
	// On this one level the fighter gets a second entity at the same spot, and its handle is kept
	// in linked_entity. The partner takes none of the record's fields beyond position and
	// orientation.
	if (cstr_compare_nocase(r.p.class_name.c_str(), "renata_fighter") == 0 && cstr_compare_nocase(level, "l20s2.bcl") == 0) {
		const int partner_class = entity_class_by_name("renata");
		Entity *partner = entity_new(partner_class, "renata_endgame", -1, r.p.pos, r.p.orient, 2, -1);
		if (partner) {
			partner->entity_flags2 |= 0x10;
			partner->ai.range_override = 1;
			partner->ai.range_override_value = 10.0f;
			// info is the class record, not the entity, so this bit applies to whatever else uses
			// the class.
			partner->info->flags2 |= 0x100;
			e->linked_entity = partner->handle;
		}
	} else if (cstr_compare_nocase(r.p.class_name.c_str(), "odile") == 0 && cstr_compare_nocase(level, "l11s3.bcl") == 0) {
		e->info->flags2 |= 0x200;
	}
	// 5-13.
	apply_entity_record(e, r);
	// 14.
	if (r.corpse_pose.length() > 0)
		make_corpse(e, r);
	// 15.
	e->info->placed_text = r.class_text;
	e->ai.placed_params[3] = r.param_d;
	// The object the entity is tied to (a medic's healing kit, the vehicle a
	// rider boards); made a handle once every object of the level exists.
	e->linked_object_uid = r.param_d;
	// 16.
	for (int i = 0; i < 2; i++) {
		if (is_none(r.carried[i]))
			continue;
		// Carried clutter starts at the entity's position; slot i keeps the handle of the i-th
		// name, and a failed creation leaves that slot untouched.
		Clutter *c = clutter_create(clutter_class_by_name(r.carried[i].c_str()), "", -1, e->pos, e->orient, false);
		if (c)
			e->attached_clutter[i] = c->handle;
	}
	// 17.
	if (e->flags & OF_HIDDEN)
		obj_hide(e);
	// Counts the record once: a partner or a corpse made along the way adds nothing.
	counts.entities++;
	// 18.
	os_busy_tick();
}

// A count its payload cannot hold fails the chunk before anything is made.
bool count_fits(DataStream *s, int count, int min_record_bytes)
{
	// Multiplied in 64 bits so a huge count cannot wrap to a small size; a negative count fails
	// too.
	return count >= 0 && (int64_t)count * min_record_bytes <= s->remaining();
}

} // namespace

const LevelObjectCounts &level_object_counts()
{
	return counts;
}

void level_object_counts_reset()
{
	// The readers add to the tally and do not clear it, so without this call the numbers of one
	// level run on into the next.
	counts = LevelObjectCounts();
}

void level_read_placement(DataStream *s, LevelPlacement *out)
{
	// Header shared by entities, items, clutter and event markers. The caller must check the
	// stream's error before trusting the fields, as a short read is not reported here.
	out->uid = s->read_int(0, -1);
	s->read_string_versioned(&out->class_name, 0, "");
	s->read_vector(&out->pos, 0, Vector3{0, 0, 0});
	s->read_matrix(&out->orient, 0, Matrix3({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
	s->read_string_versioned(&out->script_name, 0, "");
	if (s->version() < 67)
		s->read_string_versioned(&scratch, 0, "");
	s->read_bool(0, true);
}

void level_skip_name_value_list(DataStream *s)
{
	// Files before version 52 have no list and give a count of 0. The count is not checked against
	// the payload; an oversized one ends at the first failed read.
	int count = s->read_int(52, 0);
	// Each pair is at least an empty string and an int.
	for (int i = 0; i < count && s->error() == 0; i++) {
		s->read_string_versioned(&scratch, 0, "");
		s->read_int(0, 0);
	}
}

bool level_read_entities(DataStream *s)
{
	int count = s->read_int(0, 0);
	// Placement header, four ints, six empty strings.
	if (!count_fits(s, count, placement_min_bytes(s->version()) + 4 * 3 + 2 * 6))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		// A new record each time, so the defaults for fields an older file lacks are not left over
		// from the previous entity.
		EntityRecord r;
		read_entity_record(s, &r);
		// A record cut short is dropped whole rather than placed with partly read fields.
		if (s->error() == 0)
			place_entity(r);
	}
	return true;
}

bool level_read_items(DataStream *s)
{
	int count = s->read_int(0, 0);
	if (!count_fits(s, count, placement_min_bytes(s->version()) + 4 * 3))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		LevelPlacement p;
		level_read_placement(s, &p);
		const int record_count = s->read_int(0, 0);
		const int respawn_seconds = s->read_int(0, 0);
		const int team = s->read_int(0, 0);
		if (s->error() != 0)
			break;
		const int cls = item_info_by_name(p.class_name.c_str());
		// The whole record has been read by now, so skipping an unknown item leaves the stream at
		// the next one.
		if (cls < 0)
			continue;
		const ItemClass &info = item_classes[cls];
		// In multiplayer the amount comes from the item class and the level's own number is
		// ignored.
		const int units = multi_is_active() ? info.count_multi : record_count;
		const int respawn = level_item_respawn_value(respawn_seconds, multi_is_active(), info.respawn_time);
		Item *item = item_spawn(cls, p.script_name.c_str(), units, -1, p.pos, p.orient, respawn, true, false);
		if (!item)
			continue;
		// The server alone enters the item in the multiplayer list.
		if (multi_is_server())
			multi_item_list_add(item->handle);
		item->uid = p.uid;
		item->team = (uint8_t)team;
		counts.items++;
	}
	return true;
}

int level_item_respawn_value(int seconds, bool multiplayer, int class_respawn_ms)
{
	// Seconds become milliseconds: 30 gives 30000, and 0 gives -1. A -1 takes the class's time in
	// multiplayer but gives -1000 otherwise. 2147484 seconds would be 2147484000 ms, just past the
	// int range, and is held at 2147483647.
	if (seconds == 0)
		return -1;
	if (seconds == -1 && multiplayer)
		return class_respawn_ms;
	// A time too long for the millisecond word is as good as never coming
	// back, rather than a wrapped (possibly negative) value.
	const int64_t ms = (int64_t)seconds * 1000;
	return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : (int)ms;
}

bool level_read_clutter(DataStream *s)
{
	const int v = s->version();
	int count = s->read_int(0, 0);
	if (!count_fits(s, count, placement_min_bytes(v)))
		return false;
	String skin;
	for (int i = 0; i < count && s->error() == 0; i++) {
		LevelPlacement p;
		level_read_placement(s, &p);
		level_skip_name_value_list(s);
		// Versions 103 to 123 have an extra int between the list and the skin.
		if (v >= 103 && v <= 123)
			s->read_int(0, 0);
		s->read_string_versioned(&skin, 118, "");
		int links = s->read_int(125, 0);
		// Checked before the clutter is created, so a bad link count fails the chunk without
		// leaving this record half made; earlier clutter stays.
		if (links < 0 || (int64_t)links * 4 > s->remaining())
			return false;
		Clutter *c = clutter_create(clutter_class_by_name(p.class_name.c_str()), p.script_name.c_str(), -1,
					    p.pos, p.orient, true);
		// The uids are read even when creation failed, as the next record starts right after them.
		for (int k = 0; k < links; k++) {
			const int uid = s->read_int(0, -1);
			// A link to no level light is dropped.
			const LevelLight *light = c ? level_find_light_by_uid(uid) : nullptr;
			if (light)
				c->lights.push(light->engine_light);
		}
		if (!c)
			continue;
		c->uid = p.uid;
		if (skin.length() > 0)
			c->skin = clutter_set_skin(c, skin.c_str());
		counts.clutter++;
		os_busy_tick();
	}
	return true;
}

bool level_read_event_objects(DataStream *s)
{
	int count = s->read_int(0, 0);
	if (!count_fits(s, count, placement_min_bytes(s->version())))
		return false;
	for (int i = 0; i < count && s->error() == 0; i++) {
		LevelPlacement p;
		level_read_placement(s, &p);
		if (s->error() != 0)
			break;
		// The record's class name plays no part: each record becomes a drop point event.
		Event *e = event_create_at(p.pos, EVENT_TYPE_DROP_POINT);
		if (!e)
			continue;
		e->uid = p.uid;
		e->pos = p.pos;
		e->orient = p.orient;
		e->name = p.script_name;
		counts.drop_points++;
	}
	return true;
}

bool level_read_respawn_points(DataStream *s)
{
	const int v = s->version();
	int count = s->read_int(0, 0);
	// uid, vector, matrix, empty name, hidden flag, team.
	if (!count_fits(s, count, 4 + 12 + 36 + 2 + (v < 67 ? 2 : 0) + 1 + 4))
		return false;
	String name;
	for (int i = 0; i < count && s->error() == 0; i++) {
		// Respawn points have no class name, so level_read_placement cannot read them. The uid is
		// read and dropped.
		s->read_int(0, -1);
		Vector3 pos;
		Matrix3 orient;
		s->read_vector(&pos, 0, Vector3{0, 0, 0});
		s->read_matrix(&orient, 0, Matrix3({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
		s->read_string_versioned(&name, 0, "");
		if (v < 67)
			s->read_string_versioned(&scratch, 0, "");
		s->read_bool(0, true);
		const int team = s->read_int(0, 0);
		// Files before version 172 have none of the three flags and get true for each.
		const bool red = s->read_bool(172, true);
		const bool blue = s->read_bool(172, true);
		const bool third = s->read_bool(172, true);
		if (s->error() != 0)
			break;
		// A 33rd point is refused, and the level goes on without it.
		if (multi_respawn_point_add(name.c_str(), team, pos, orient, red, blue, third) == 0)
			counts.respawn_points++;
		os_busy_tick();
	}
	return true;
}

void level_find_floor_below(uint8_t colour[3], const Object *obj)
{
	// This dark grey stays when there is no object or level solid, or when the sweep finds no
	// face.
	colour[0] = colour[1] = colour[2] = 64;
	if (!obj || !level_globals.solid)
		return;
	// The lowest of its collision spheres sized the sweep.
	float radius = obj->radius;
	const Array<CollisionSphere> &spheres = obj->physics.spheres;
	// Height is y. On a tie the first sphere wins, and an object without spheres keeps its own
	// radius.
	for (int i = 0, lowest = -1; i < spheres.count; i++) {
		if (lowest < 0 || spheres.data[i].centre.y < spheres.data[lowest].centre.y) {
			lowest = i;
			radius = spheres.data[i].radius;
		}
	}
	PhysicsInfo probe;
	// A single sphere at the probe's origin, so the sweep follows the object's position and not
	// the offset of the sphere that gave the radius.
	probe.spheres.push({{0, 0, 0}, radius, -1.0f, 0.0f});
	probe.orient = obj->orient;
	// Starts 0.1 above the object and ends 25 below it: from y = 10 the sweep runs from 10.1 to
	// -15.
	const Vector3 start = obj->pos + Vector3{0, 0.1f, 0};
	const Vector3 end = obj->pos - Vector3{0, 25.0f, 0};
	CollideHit hit;
	if (collide_spheres(start, end, &probe, &hit) && hit.face) {
		// The colour is the lightmap's at the point of contact on the face that was hit.
		Color c = lightmap_sample(level_globals.solid, hit.face, hit.point);
		colour[0] = c.r;
		colour[1] = c.g;
		colour[2] = c.b;
	}
}
