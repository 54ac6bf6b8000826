// Multiplayer characters with their team skins, a player's entity on the
// clients (entity_create), suicide, fall damage and the glass a joining client
// is told about (pregame_glass).
#include "gamesrc/multi/multi_entity.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr const char *SOURCE = "gamesrc/multi/multi_entity";
constexpr int SOUND_RESPAWN = 58;
constexpr int SUICIDE_PACE_MS = 500;

// An index into this table is what a player's multi_character holds and what entity_create
// carries, so server and client must read the table in the same order.
MultiCharacter characters[MULTI_MAX_CHARACTERS];
int num_characters = 0;
int female_class = -2; // -2: not looked up yet

// Real-clock ms of each player's last suicide, by network id.
int suicide_ms[256];
// Tells a player who has no suicide on record from one whose last came at clock value 0; without
// it a first request could be held back by an empty time stamp.
bool suicide_seen[256];

// A room's index here is its bit number in glass_intact. The pregame_glass packet carries nothing
// but those bits, so both machines must fill the table in the same order.
Room *glass_rooms[MULTI_MAX_GLASS_ROOMS];
int num_glass_rooms = 0;
// One bit per room, set while the glass is whole: room 10 is bit 2 of byte 1.
uint8_t glass_intact[MULTI_MAX_GLASS_ROOMS / 8];

// A quoted text cut to size - 1 characters.
void read_cut(TableParser &tp, char *out, int size)
{
	// The text is read into a larger buffer first, so the parser moves past a name that is longer
	// than the field it ends up in.
	char text[256];
	parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
	// Stops one short of the field to leave room for the terminator: a 17-byte skin field takes 16
	// characters at most.
	const size_t n = strnlen(text, (size_t)size - 1);
	memcpy(out, text, n);
	out[n] = 0;
}

// Appends the red and blue skins of the character's skin to its class.
void add_team_skins(const MultiCharacter &c)
{
	if (c.entity_class < 0 || c.entity_class >= num_entity_classes)
		return;
	EntityClass &cls = entity_classes[c.entity_class];
	const EntitySkin *found = nullptr;
	// The search runs to the end of the list, so if two skins share the name the later one is
	// used.
	for (int i = 0; i < cls.num_skins; i++)
		if (cstr_compare_nocase(cls.skins[i].name.c_str(), c.skin) == 0)
			found = &cls.skins[i];
	if (!found)
		return;
	// Both skins go in or neither does, so a red skin never stands without its blue partner.
	if (cls.num_skins + 2 > ENTITY_MAX_SKINS) {
		console_printf("pc_multi.tbl: no room for the team skins of %s in class %s\n", c.name,
			       cls.name.c_str());
		return;
	}
	// The found skin may move no more: the new skins come after it.
	EntitySkin &red = cls.skins[cls.num_skins];
	EntitySkin &blue = cls.skins[cls.num_skins + 1];
	red.name = (std::string(c.skin) + "_red").c_str();
	blue.name = (std::string(c.skin) + "_blue").c_str();
	red.num_textures = blue.num_textures = found->num_textures;
	for (int t = 0; t < found->num_textures && t < ENTITY_SKIN_TEXTURES; t++) {
		red.textures[t] = multi_team_skin_texture(found->textures[t].c_str(), 0);
		blue.textures[t] = multi_team_skin_texture(found->textures[t].c_str(), 1);
		// Both teams' textures are held from now on. Loaded when a body
		// first wore them, a game held one bitmap more after the first
		// level in which its player played for the other team.
		bm_load(red.textures[t].c_str());
		bm_load(blue.textures[t].c_str());
	}
	// Counted last, once names and textures are filled in. The red skin takes the old count as its
	// index, the blue one the index after it.
	cls.num_skins += 2;
}

} // namespace

// ---- characters ----

String multi_team_skin_texture(const char *texture, int team)
{
	// "torsoA.tga" is cut to "torso" and gives "torso_red.tga"; "torso-mipA.tga" is cut to
	// "torso-mip" and gives "torso-mipr.tga". The "mip" test looks at the shortened name. Null or
	// a name under five characters is cut to nothing.
	std::string base = texture ? texture : "";
	base.resize(base.size() >= 5 ? base.size() - 5 : 0);
	const bool mip = base.find("-mip") != std::string::npos || base.find("_mip") != std::string::npos;
	// Team 0 is red; every other value is treated as blue.
	const std::string candidate = base + (mip ? (team == 0 ? "r.tga" : "b.tga") : (team == 0 ? "_red.tga" : "_blue.tga"));
	FileHandle where;
	if (file_locate(&where, candidate.c_str(), PATH_TYPE_SEARCH_ALL))
		return String(candidate.c_str());
	return String(texture ? texture : "");
}

// Fills the table from scratch, one entry per pass. The tags must come in the order in which they
// are asked for here. The entity classes, weapons and first-person guns must be loaded before,
// because entries are resolved to their indexes at once.
void multi_read_characters(TableParser &tp)
{
	num_characters = 0;
	female_class = -2;
	bool told = false;
	parse_required_string(tp, "#Characters");
	while (!parse_optional_string(tp, "#End")) {
		MultiCharacter scratch;
		// An entry past the limit is parsed into scratch, so the parser still reaches "#End". Its
		// weapon and gun names are checked as well, and a bad one is fatal even though the entry
		// is dropped.
		const bool kept = num_characters < MULTI_MAX_CHARACTERS;
		if (!kept && !told) {
			console_printf("pc_multi.tbl lists more than %d characters; the first %d are kept\n",
				       MULTI_MAX_CHARACTERS, MULTI_MAX_CHARACTERS);
			told = true;
		}
		MultiCharacter &c = kept ? characters[num_characters] : scratch;
		c = MultiCharacter();
		parse_required_string(tp, "$Name:");
		read_cut(tp, c.name, (int)sizeof c.name);
		parse_required_string(tp, "$ScreenName:");
		char text[256];
		parse_required_after_search(tp, "En:");
		parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
		// The local buffer is overwritten by the next string, so the character points at the
		// stored copy instead. A failed store gives an empty name, not null.
		if (kept) {
			const char *stored = xstr_store_unindexed(text);
			c.screen_name = stored ? stored : "";
		}
		// The other two languages are read just to move the parser on; their text is overwritten.
		parse_required_after_search(tp, "Gr:");
		parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
		parse_required_after_search(tp, "Fr:");
		parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
		parse_required_string(tp, "$ImageName:");
		parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
		if (kept) {
			// The file is looked for before loading, so a missing portrait leaves -1 without
			// asking the bitmap library for it.
			FileHandle where;
			c.image = file_locate(&where, text, PATH_TYPE_SEARCH_ALL) ? bm_load(text, PATH_TYPE_SEARCH_ALL, 0) : -1;
		}
		parse_required_string(tp, "$EntityType:");
		parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
		c.entity_class = entity_class_by_name(text);
		parse_required_string(tp, "$EntityAnimType:");
		parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
		c.anim_class = entity_class_by_name(text);
		parse_required_string(tp, "$SkinName:");
		read_cut(tp, c.skin, (int)sizeof c.skin);
		// Needs the class and the skin name, so it has to come after both have been read.
		if (kept)
			add_team_skins(c);
		// The struct starts these at 0, which is a valid gun index, so "none" has to be written
		// explicitly.
		for (int &g : c.custom_fpgun)
			g = -1;
		while (parse_optional_string(tp, "+Custom Fpgun:")) {
			parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
			const int weapon = weapon_type_by_name(text);
			// The weapon type indexes custom_fpgun, so a type of 64 or above is refused along with
			// an unknown name. A second line for the same weapon replaces the first.
			if (weapon < 0 || weapon >= MULTI_CUSTOM_FPGUNS)
				console_fatal_error(SOURCE, __LINE__,
						    "Weapon type specified in pc_multi.tbl could not be found in weapons.tbl!");
			parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
			const int gun = fpgun_find_custom(text);
			if (gun < 0)
				console_fatal_error(SOURCE, __LINE__,
						    "Fpgun type specified in pc_multi.tbl could not be found in fpgun.tbl!");
			c.custom_fpgun[weapon] = gun;
		}
		// Raised at the end of the entry, so add_team_skins and the lookups above work on a
		// character that is not yet visible to multi_character_get.
		if (kept)
			num_characters++;
	}
}

int multi_character_count()
{
	return num_characters;
}

int multi_character_find(const char *name)
{
	for (int i = 0; name && i < num_characters; i++)
		if (cstr_compare_nocase(characters[i].name, name) == 0)
			return i;
	return -1;
}

const MultiCharacter *multi_character_get(int index)
{
	// The pointer leads into the table itself, so its contents change when multi_read_characters
	// runs again.
	return index >= 0 && index < num_characters ? &characters[index] : nullptr;
}

// Gives -1 both for an index outside the table and for a character whose class was not found.
int multi_character_class(int character, bool anim)
{
	const MultiCharacter *c = multi_character_get(character);
	if (!c)
		return -1;
	return anim ? c->anim_class : c->entity_class;
}

bool multi_character_is_female(int index)
{
	const MultiCharacter *c = multi_character_get(index);
	if (!c)
		return false;
	// The result is kept, even a failed lookup, until the table is read again.
	if (female_class == -2)
		female_class = entity_class_by_name("multi_female");
	// Without the first test, a character with an unknown animation class (-1) would match a
	// failed lookup (-1) and count as female.
	return female_class >= 0 && c->anim_class == female_class;
}

void multi_preload_characters()
{
	for (int i = 0; i < num_characters; i++)
		for (int cls : {characters[i].entity_class, characters[i].anim_class})
			if (cls >= 0 && cls < num_entity_classes && entity_classes[cls].mesh_kind == OBJ_MESH_CHARACTER &&
			    entity_classes[cls].mesh_file.length())
				kmesh_preload_character(entity_classes[cls].mesh_file.c_str());
}

// The meshes stay with the library until its own unload at level end.
void multi_release_characters() {}

// ---- a player's entity on the clients ----

namespace {

// Used on positions and orientations from the network, where a NaN or infinity would otherwise
// spread into the entity's placement.
bool finite3(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Returns the packet's length, or 0 when the entity is not to be announced. The order and width of
// the fields must match what multi_handle_entity_create reads.
int build_entity_create(uint8_t *packet, int cap, Entity *e)
{
	const Player *p = player_from_entity_handle(e->handle);
	// A player's body needs a network record, because its id is written below; anything else must
	// pass the replication test.
	if (p ? !p->net : !multi_entity_is_replicated(e)) {
		console_print("Not telling players about an entity!\n");
		return 0;
	}
	NetWriter out(packet, cap, MULTI_PACKET_ENTITY_CREATE);
	out.text(e->name.c_str());
	out.u8((uint8_t)e->team);
	out.u8((uint8_t)e->class_index);
	out.u32((uint32_t)e->handle);
	out.u32((uint32_t)e->parent_handle);
	out.f32(e->pos.x);
	out.f32(e->pos.y);
	out.f32(e->pos.z);
	for (const Vector3 *row : {&e->orient.rvec, &e->orient.uvec, &e->orient.fvec}) {
		out.f32(row->x);
		out.f32(row->y);
		out.f32(row->z);
	}
	// A bot has no player: id 0xFF, no character.
	out.u8(p ? p->net->id : 0xFF);
	out.i32(p ? p->multi_character : -1);
	out.i32(e->current_weapon);
	out.i32(e->ai.secondary_weapon);
	return out.finish();
}

// The team is held twice, in the player and as a flag bit in the network record; setting it
// through here keeps the two in step.
void set_team(Player *p, uint8_t team)
{
	p->team = team;
	if (p->net) {
		if (team == 1)
			p->net->flags |= NETPLAYER_FLAG_TEAM_1;
		else
			p->net->flags &= ~NETPLAYER_FLAG_TEAM_1;
	}
}

} // namespace

// A player's body counts on server and client alike, even while dying. A bot counts on the server
// alone, and only until it starts to die.
bool multi_entity_is_replicated(const Entity *e)
{
	if (!e || (e->flags & OF_DELETE))
		return false;
	if (player_from_entity_handle(e->handle))
		return true;
	return multi_is_server() && entity_is_mp_humanoid_ai(e) && !entity_is_dying(e);
}

void multi_send_entity_create(Player *to, Entity *e)
{
	if (!to || !e)
		return;
	uint8_t packet[MULTI_MAX_PACKET];
	if (const int len = build_entity_create(packet, (int)sizeof packet, e))
		multi_send_reliable(to, packet, len, false);
}

void multi_send_entity_create_all(Entity *e)
{
	if (!e)
		return;
	// The packet is built once and the same bytes go to each player who is in the game, except the
	// local one.
	uint8_t packet[MULTI_MAX_PACKET];
	const int len = build_entity_create(packet, (int)sizeof packet, e);
	if (!len)
		return;
	for (Player *p : player_list_snapshot())
		if (p != player_local && p->net && p->net->state == NETPLAYER_STATE_IN_GAME)
			multi_send_reliable(p, packet, len, false);
}

void multi_handle_entity_create(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_client())
		return;
	// Restarted by each create before its payload is read, so a joining client's wait is measured
	// from the latest one.
	multi_join_timer_start(MULTI_JOIN_TIMEOUT_MS);
	char name[MULTI_MAX_TEXT + 1];
	in.text(name);
	const uint8_t team = in.u8();
	const uint8_t cls = in.u8();
	const int handle = in.i32();
	const int parent = in.i32();
	Vector3 pos;
	pos.x = in.f32();
	pos.y = in.f32();
	pos.z = in.f32();
	Matrix3 orient;
	// The finite checks are gathered while reading and judged together below, so nothing is
	// created from a half-read packet.
	bool ok = finite3(pos);
	for (Vector3 *row : {&orient.rvec, &orient.uvec, &orient.fvec}) {
		row->x = in.f32();
		row->y = in.f32();
		row->z = in.f32();
		ok = ok && finite3(*row);
	}
	const uint8_t id = in.u8();
	int character = in.i32();
	const int weapon = in.i32();
	const int secondary = in.i32();
	// A weapon is -1 or one this machine has (fewer than 64 kinds).
	auto weapon_ok = [](int w) { return w == -1 || (w >= 0 && w < num_weapon_types && w < AI_WEAPON_SLOTS); };
	if (!in.ok() || in.left() != 0 || !ok || cls >= num_entity_classes || !weapon_ok(weapon) ||
	    !weapon_ok(secondary)) {
		multi_count_refused(MULTI_PACKET_ENTITY_CREATE, sender);
		return;
	}
	// Without a local network record the state counts as 0, and the create is dropped without
	// being counted as refused.
	const int state = player_local && player_local->net ? player_local->net->state : 0;
	if (state != 1 && state != 2)
		return;
	Entity *e = nullptr;
	Player *p = nullptr;
	if (id == 0xFF) {
		// A bot: the server thinks for it and moves it; here it follows
		// the server's object updates.
		e = entity_new(cls, name, multi_local_handle(parent), pos, orient, 0, -1);
		if (e)
			entity_follow_net_history(e);
	} else {
		p = multi_player_by_id(id);
		if (!p) {
			console_print("Received an object create packet for a player that doesn't exist\n");
			return;
		}
		if (character < 0 || character >= multi_character_count()) {
			character = multi_character_find(MULTI_FALLBACK_CHARACTER);
			if (character < 0)
				character = 0;
		}
		p->multi_character = character;
		e = player_spawn_entity(p, cls, &pos, &orient, character);
		if (e && p == player_local)
			multi_obj_update_due();
		if (e && p != player_local) {
			// A client removes a player's body that no player controls: the
			// body of another machine's player is that player's.
			e->controller = p;
		}
		if (e) {
			e->ai.fire_wait.set(MULTI_SPAWN_FIRE_WAIT_MS);
			e->ai.alt_fire_wait.set(MULTI_SPAWN_FIRE_WAIT_MS);
		}
	}
	if (!e)
		return;
	e->team = team;
	// Later packets name the server's handle, while this machine gave the entity another; the pair
	// must be recorded for multi_local_handle to find it.
	multi_map_handle(handle, e->handle);
	if (p) {
		// The player's team must be 0 or 1, so a byte of 5 becomes 0 here, while the entity keeps
		// the raw byte.
		set_team(p, team <= 1 ? team : 0);
		if (weapon >= 0) {
			// The weapon is given before it is selected. The secondary is given but not selected,
			// and a bot's two weapon fields are not used.
			ai_give_weapon(&e->ai, weapon);
			e->current_weapon = e->ai.weapon = weapon;
		}
		if (secondary >= 0)
			ai_give_weapon(&e->ai, secondary);
	}
	// A client still joining receives bodies that already stood in the level, so the respawn sound
	// waits until it is in the game.
	if (state == NETPLAYER_STATE_IN_GAME)
		snd_play_3d(SOUND_RESPAWN, pos, 1.0f, Vector3{0, 0, 0}, 0);
}

// ---- suicide and fall damage ----

void multi_suicide(Player *player)
{
	if (!multi_is_active() || !player)
		return;
	Entity *e = entity_from_handle(player->entity_handle);
	if (!e)
		return;
	// A client changes nothing itself: it sends an empty request, and multi_handle_suicide on the
	// server ends the life.
	if (multi_is_client()) {
		uint8_t packet[MULTI_PACKET_HEADER];
		NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_SUICIDE);
		multi_send(player_local, packet, out.finish());
		return;
	}
	e->life = -1000.0f;
	// The player is recorded as their own killer; 0xFF stands for a player without a network
	// record.
	e->killer_id = player->net ? player->net->id : 0xFF;
	multi_ctf_drop_flags(player);
	multi_powerup_clear(player);
}

void multi_handle_suicide(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_server())
		return;
	if (in.size() != 0 || !sender || !sender->net) {
		multi_count_refused(MULTI_PACKET_SUICIDE, sender);
		return;
	}
	// An 8-bit id cannot reach past the 256 entries of the pacing arrays.
	const uint8_t id = sender->net->id;
	const int now = timer_get(1000);
	// After a suicide at 10000, a request at 10300 is ignored and one at 10500 goes through. An
	// ignored request does not move the stamp, and a clock that has gone backwards does not block.
	if (suicide_seen[id] && now - suicide_ms[id] >= 0 && now - suicide_ms[id] < SUICIDE_PACE_MS)
		return;
	suicide_seen[id] = true;
	suicide_ms[id] = now;
	Entity *e = entity_from_handle(sender->entity_handle);
	if (!e || entity_is_dying(e))
		return;
	e->life = -1000.0f;
	e->killer_id = id;
}

// The damage is not applied here; the server does that in multi_handle_fall_damage.
void multi_send_fall_damage(float damage)
{
	if (!multi_is_client() || !player_local)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 4];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_FALL_DAMAGE);
	out.f32(damage);
	multi_send(player_local, packet, out.finish());
}

void multi_handle_fall_damage(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_server())
		return;
	float damage = in.f32();
	// A negative amount would heal; no fall takes more than the body holds.
	if (!in.ok() || in.left() != 0 || !sender || !std::isfinite(damage) || damage < 0.0f) {
		multi_count_refused(MULTI_PACKET_FALL_DAMAGE, sender);
		return;
	}
	Entity *e = entity_from_handle(sender->entity_handle);
	if (!e)
		return;
	if (e->class_index >= 0 && e->class_index < num_entity_classes) {
		// With a class life of 100, a reported 250 is cut to 100.
		const float most = entity_classes[e->class_index].life;
		if (most > 0.0f && damage > most)
			damage = most;
	}
	obj_apply_damage(e->handle, damage, e->handle, -1, DAMAGE_TYPE_IMPACT, nullptr, -1, false);
}

// ---- glass ----

void multi_glass_table_build(GSolid *solid, bool server)
{
	num_glass_rooms = 0;
	memset(glass_intact, 0, sizeof glass_intact);
	if (!solid)
		return;
	// Rooms that cannot break or have no faces are skipped without leaving a gap: if detail rooms
	// 0, 2 and 5 qualify, they become 0, 1 and 2.
	for (int i = 0; i < solid->detail_rooms.count && num_glass_rooms < MULTI_MAX_GLASS_ROOMS; i++) {
		Room *room = (Room *)solid->detail_rooms.at(i);
		if (room && !room->unbreakable && room->faces.count > 0)
			glass_rooms[num_glass_rooms++] = room;
	}
	// A client's bits stay clear until pregame_glass fills them, so before that its rooms read as
	// not intact.
	if (server)
		for (int i = 0; i < num_glass_rooms; i++)
			glass_intact[i / 8] |= (uint8_t)(1u << (i % 8));
}

int multi_glass_room_count()
{
	return num_glass_rooms;
}

bool multi_glass_room_intact(int index)
{
	return index >= 0 && index < num_glass_rooms && (glass_intact[index / 8] & (1u << (index % 8)));
}

// A room that is not in the table is ignored, and marking one twice changes nothing.
void multi_glass_room_broken(const Room *room)
{
	for (int i = 0; i < num_glass_rooms; i++)
		if (glass_rooms[i] == room)
			glass_intact[i / 8] &= (uint8_t)~(1u << (i % 8));
}

void multi_send_pregame_glass(Player *player)
{
	if (!player || num_glass_rooms == 0)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + MULTI_MAX_GLASS_ROOMS / 8];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_PREGAME_GLASS);
	// Rounded up to whole bytes: 8 rooms take one, 10 rooms take two, the spare bits being 0.
	out.bytes(glass_intact, (num_glass_rooms + 7) / 8);
	if (const int len = out.finish())
		multi_send_reliable(player, packet, len, false);
}

void multi_handle_pregame_glass(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_client())
		return;
	// The bits are read for this machine's own glass rooms; a payload too
	// short for them names nothing.
	const int need = (num_glass_rooms + 7) / 8;
	if (in.size() < need) {
		multi_count_refused(MULTI_PACKET_PREGAME_GLASS, sender);
		return;
	}
	// Restarted only once the payload is long enough, unlike in the entity_create handler.
	multi_join_timer_start(MULTI_JOIN_TIMEOUT_MS);
	in.bytes(glass_intact, need);
	GSolid *solid = level_globals.solid;
	for (int i = 0; i < num_glass_rooms; i++) {
		if (multi_glass_room_intact(i) || !solid)
			continue;
		Room *room = glass_rooms[i];
		// The faces are collected first, because deleting one while walking the list would pull
		// away the link to the next.
		std::vector<GFace *> faces;
		for (GFace *f = room->faces.head; f; f = room->faces.next(f))
			faces.push_back(f);
		for (GFace *f : faces)
			gsolid_delete_face(solid, f, true);
	}
}
