#pragma once
// The machine's update rate: how many bytes per second its player wants to
// receive. Read from the registry value "UpdateRate" at start-up (a stored
// value below 2600 reads as 2600), set with the console word "rate" (modem,
// isdn, cable, t1, lan or a number, at least 1000), and told to the server
// and from it to everyone with rate_change.
#include <cstdint>

class NetReader;
struct NetAddress;
struct Player;

constexpr int MULTI_PACKET_RATE_CHANGE = 27;
constexpr int MULTI_RATE_FLOOR = 2600;
// rate_change carries 16 bits: this value, and every rate at or above it,
// means the largest rate (t1, lan).
constexpr uint16_t MULTI_RATE_WIRE_UNLIMITED = 65535;

void multi_rate_init();
int multi_rate_get();
// Stores the rate: the local player's record, rate_change in a running game
// (a client to its server, a server to everyone) and the registry.
void multi_rate_set(int rate);
uint16_t multi_rate_to_wire(int rate);
int multi_rate_from_wire(uint16_t wire);
// rate_change to the player, or to everyone when to is null.
void multi_send_rate_change(Player *to, int id, int rate);
void multi_handle_rate_change(NetReader &in, const NetAddress &from, Player *sender);
