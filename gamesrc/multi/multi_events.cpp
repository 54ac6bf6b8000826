/*
 * Carries three kinds of game event from the server to the clients: sounds at a position, team
 * scores and breaking glass. Each send function does nothing off the server and writes its fields
 * in the order in which the matching handler reads them. The handlers read the whole payload,
 * count a malformed one as refused, and act only on a client. Scores come from and go to the
 * capture-the-flag or team deathmatch counters, depending on the game type in multi_state.
 */
#include "gamesrc/multi/multi_events.h"

#include <cmath>

#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/player/player.h"
#include "g_solid/gsolid.h"
#include "g_solid/room.h"

namespace {

bool finite3(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

void multi_send_sound(Player *skip, int sound, const Vector3 &pos, float radius)
{
	// The range is checked before the number is narrowed to 16 bits.
	if (!multi_is_server() || sound < 0 || sound >= MULTI_SOUND_INDEX_LIMIT)
		return;
	uint8_t buf[MULTI_PACKET_HEADER + 14];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_SOUND);
	out.i16((int16_t)sound);
	out.f32(pos.x);
	out.f32(pos.y);
	out.f32(pos.z);
	const int len = out.finish();
	if (!len)
		return;
	for (Player *p : player_list_snapshot()) {
		if (p == player_local || p == skip)
			continue;
		// A player without a body has no place to hear from and gets nothing. The distance is
		// approximate, so the radius is not an exact edge.
		const Entity *e = entity_from_handle(p->entity_handle);
		if (e && (e->pos - pos).length_approx() <= radius)
			multi_send(p, buf, len);
	}
}

void multi_send_team_score(Player *player)
{
	if (!multi_is_server())
		return;
	int red, blue;
	if (multi_state.game_type == MULTI_GAME_CTF) {
		red = multi_ctf_red_captures();
		blue = multi_ctf_blue_captures();
	} else if (multi_state.game_type == MULTI_GAME_TEAM_DEATHMATCH) {
		red = multi_tdm_red_score();
		blue = multi_tdm_blue_score();
	} else {
		return;
	}
	uint8_t buf[MULTI_PACKET_HEADER + 4];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_TEAM_SCORE);
	// Just the low byte is sent, in a 16-bit field: a count of 300 arrives as 44.
	out.u16((uint16_t)(uint8_t)red);
	out.u16((uint16_t)(uint8_t)blue);
	const int len = out.finish();
	if (player)
		multi_send_reliable(player, buf, len, false);
	else
		multi_send_all_reliable(buf, len, true);
}

void multi_send_glass_kill(int room_uid, const Vector3 &pos, const Vector3 &direction, uint8_t at_point)
{
	if (!multi_is_server())
		return;
	// 29 bytes of payload: 4 for the room, 1 for the flag and 24 for six floats.
	uint8_t buf[MULTI_PACKET_HEADER + 29];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_GLASS_KILL);
	out.u32((uint32_t)room_uid);
	out.u8(at_point ? 1 : 0);
	for (float v : {pos.x, pos.y, pos.z, direction.x, direction.y, direction.z})
		out.f32(v);
	if (const int len = out.finish())
		multi_send_all_reliable(buf, len, true);
}

void multi_handle_sound(NetReader &in, const NetAddress &, Player *sender)
{
	const int sound = in.i16();
	// The braces fix the order of the reads from left to right, which plain function arguments
	// would not.
	const Vector3 pos{in.f32(), in.f32(), in.f32()};
	if (!in.ok() || in.left() != 0 || sound < 0 || sound >= MULTI_SOUND_INDEX_LIMIT || !finite3(pos)) {
		multi_count_refused(MULTI_PACKET_SOUND, sender);
		return;
	}
	if (!multi_is_client())
		return;
	multi_play_sound_at(sound, pos);
}

void multi_handle_team_score(NetReader &in, const NetAddress &, Player *sender)
{
	const uint16_t red = in.u16(), blue = in.u16();
	if (!in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_TEAM_SCORE, sender);
		return;
	}
	if (!multi_is_client())
		return;
	// Both games count in bytes; the low byte is the count.
	if (multi_state.game_type == MULTI_GAME_CTF) {
		multi_ctf_set_red_captures((uint8_t)red);
		multi_ctf_set_blue_captures((uint8_t)blue);
	} else if (multi_state.game_type == MULTI_GAME_TEAM_DEATHMATCH) {
		multi_tdm_set_red_score((uint8_t)red);
		multi_tdm_set_blue_score((uint8_t)blue);
	}
}

void multi_handle_glass_kill(NetReader &in, const NetAddress &, Player *sender)
{
	const int uid = (int)in.u32();
	const uint8_t at_point = in.u8();
	const Vector3 pos{in.f32(), in.f32(), in.f32()};
	Vector3 dir{in.f32(), in.f32(), in.f32()};
	if (!in.ok() || in.left() != 0 || at_point > 1 || !finite3(pos) || !finite3(dir)) {
		multi_count_refused(MULTI_PACKET_GLASS_KILL, sender);
		return;
	}
	if (!multi_is_client())
		return;
	// A zero direction stays zero rather than becoming NaN.
	const float len = dir.length();
	// The direction is brought to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
	if (len > 0.0f)
		dir = dir * (1.0f / len);
	GSolid *solid = level_globals.solid;
	if (!solid)
		return;
	Room *room = gsolid_find_room_by_uid(solid, uid);
	// The first face stands for the room's glass. An unknown room, or one with no faces left, ends
	// the handler quietly.
	GFace *face = room ? room->faces.head : nullptr;
	if (!face)
		return;
	if (at_point)
		glass_shatter_face(face, pos, true);
	else
		glass_shatter_face_dir(face, pos, dir, true);
}
