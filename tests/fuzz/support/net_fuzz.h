#pragma once
// What the packet fuzz targets share: little-endian fields and packet framing
// for their seeds, players of a made-up game, and a clock the input drives.
#include <cstdint>
#include <cstring>
#include <string>

#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/timer.h"

namespace net_fuzz {

inline std::string u32(uint32_t v)
{
	return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

inline std::string f32(float v)
{
	uint32_t u;
	memcpy(&u, &v, 4);
	return u32(u);
}

// A game packet: type, 16-bit payload length, payload.
inline std::string packet(int type, const std::string &payload)
{
	std::string p(3, '\0');
	p[0] = (char)type;
	p[1] = (char)(payload.size() & 0xFF);
	p[2] = (char)(payload.size() >> 8);
	return p + payload;
}

// A player in the game with that id and address, on the entity (may be null).
inline Player *player_with(int id, Entity *e, const NetAddress &addr, bool local)
{
	Player *p = player_create(local);
	p->net->id = (uint8_t)id;
	p->net->addr = addr;
	p->net->state = NETPLAYER_STATE_IN_GAME;
	p->name = "P";
	if (local)
		player_local = p;
	if (e) {
		p->entity_handle = e->handle;
		e->flags |= OF_PLAYER;
	}
	return p;
}

// Microseconds of the fake clock; a target advances it as its input says.
inline uint64_t fake_us = 1000000;
inline uint64_t fake_read()
{
	return fake_us;
}
inline void fake_sleep(int ms)
{
	fake_us += (uint64_t)ms * 1000;
}
inline uint64_t fake_cycles()
{
	return fake_us * 3000;
}
inline const TimerClock fake_clock = {fake_read, fake_sleep, fake_cycles};

} // namespace net_fuzz
