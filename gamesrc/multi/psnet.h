#pragma once
// The one UDP socket of all multiplayer traffic. Every datagram starts with a
// channel byte (0 game packets, 1 the reliable layer, 2 the game tracker); the
// socket is drained into one queue per channel and keeps the traffic
// statistics. An idle dedicated server sleeps on it (psnet_wait). Host names
// are looked up on a worker thread.
#include <cstdint>

// A peer: IPv4 address and port, both in host byte order.
struct NetAddress {
	uint32_t ip = 0;
	uint16_t port = 0;
};

constexpr int PSNET_CHANNELS = 3;
constexpr int PSNET_CHANNEL_GAME = 0;
constexpr int PSNET_CHANNEL_RELIABLE = 1;
constexpr int PSNET_CHANNEL_TRACKER = 2;
// Slots of each channel's queue, and the largest datagram taken (channel byte included).
constexpr int PSNET_QUEUE_SLOTS = 96;
constexpr int PSNET_MAX_DATAGRAM = 680;
constexpr int PSNET_MAX_PAYLOAD = PSNET_MAX_DATAGRAM - 1;
// Bytes counted per datagram for the headers under it.
constexpr int PSNET_OVERHEAD = 30;
constexpr int PSNET_STATS_SECONDS = 30;
constexpr uint16_t PSNET_DEFAULT_PORT = 7755;
constexpr uint32_t PSNET_BROADCAST_IP = 0xFFFFFFFFu;

// The traffic statistics: one history of 30 one-second buckets for each
// direction, channel kind (the reliable layer, or channels 0 and 2 together)
// and measure (datagram bytes with the channel byte, or 30 per datagram).
struct PsnetStats {
	// [received 0 / sent 1][reliable 0 / other 1][bytes 0 / overhead 1][second]
	int32_t history[2][2][2][PSNET_STATS_SECONDS] = {};
	// Whole seconds since the statistics clock started, at most 30; the
	// current bucket is min(seconds, 29).
	int seconds = 0;
};

// Starts networking on the game port (once, from engine start): opens the
// socket and clears the queues and statistics. Calling it again reopens the
// socket on the new port. With free_port_if_taken, a port another program
// holds gives way to a free one the system picks (for a game that joins
// servers; a server must keep the port it was asked for).
void psnet_init(uint16_t port, bool free_port_if_taken = false);
// Applies the port rule (1023 or below, or 65535, becomes 4200), binds the
// socket on every interface and sets its options; the ready flag tells
// whether that worked.
void psnet_open_socket(uint16_t port);
void psnet_shutdown();
// The game port after the port rule (0 before psnet_init).
uint16_t psnet_port();
// The port rule alone.
uint16_t psnet_port_rule(uint16_t port);
bool psnet_ready();

// Sends [channel][payload]: the bytes sent, -2 when the socket would block, -1
// on any other failure (the socket not ready among them).
int psnet_send_channel(const void *payload, int len, int flags, const NetAddress &to, int channel);
// A channel-0 datagram: 1 when sent, 0 when not (socket not ready, port 0,
// or the send failed or would block; nothing is retried).
int psnet_send(const NetAddress &to, const void *payload, int len);
// psnet_send to the broadcast address on the port.
int psnet_broadcast(uint16_t port, const void *payload, int len);
// The address psnet_broadcast sends to: 255.255.255.255 unless set otherwise.
void psnet_set_broadcast_address(uint32_t ip);

// Advances the statistics clock and takes the waiting datagrams (at most 1024
// a call, read in batches) into their channels' queues (a channel above 2, an
// empty datagram or one longer than 680 bytes is dropped). A full queue drops
// the new datagram, except that on channels 0 and 1 one from a peer of a
// reliable connection takes the place of the newest datagram of a sender that
// is none.
void psnet_receive_all();
// Waits up to ms milliseconds for a datagram on the socket and returns as
// soon as one waits (true) or the time ran out (false; at once when the
// socket is not ready). Takes nothing in: psnet_receive_all does.
bool psnet_wait(int ms);
// Spends ms milliseconds of the machine's clock taking datagrams in as they
// arrive (psnet_receive_all each time the socket is readable): the idle part
// of a busy server's frame. Slept away, it lets a sender flooding the port
// overflow the system's buffer (milliseconds of such a flood), and the
// players' datagrams are lost there with the junk, beyond the queues' reach.
// Ends at once when the socket is not ready, and early when a wait fails (a
// signal).
void psnet_receive_for(int ms);
// 1 when the channel's queue holds a datagram, 0 when not, -1 for a bad channel.
int psnet_has_packet(int channel);
// The oldest datagram of the channel (payload without the channel byte, at
// most PSNET_MAX_PAYLOAD bytes into buf): its length, or -1 when none is
// queued or the channel is bad.
int psnet_get_packet(void *buf, int channel, NetAddress *from);
// The same for channel 0; 0 when none.
int psnet_get_game_packet(void *buf, NetAddress *from);
// Discards every queued datagram.
void psnet_flush();

// 0 when the addresses are equal (ports too when asked), -1 otherwise.
int psnet_same_address(const NetAddress &a, const NetAddress &b, bool compare_ports);
// The first IPv4 address of the local host name with the game port; false
// (and a zero address) when the name does not resolve.
bool psnet_get_local_address(NetAddress *out);
// "IP: a.b.c.d:port" into text (cut to size).
void psnet_address_to_text(char *text, int size, const NetAddress &addr);
// 1 when the machine has a public IPv4 address, 2 when only private ones, 0
// when none (loopback and link-local addresses do not count).
int psnet_local_address_kind();
// The same rule over a list of addresses.
int psnet_address_kind(const uint32_t *ips, int count);

// Host lookup on a worker thread. op 2 starts one (1; the name is copied),
// op 1 ends a running one (its worker is abandoned and its late result
// ignored), op 3 polls: 1 with the address (host byte order) when done, 0
// while pending, -1 when it failed or none runs; any other op gives -2.
constexpr int PSNET_LOOKUP_END = 1;
constexpr int PSNET_LOOKUP_START = 2;
constexpr int PSNET_LOOKUP_POLL = 3;
int psnet_resolve_host_async(uint32_t *ip, int op, const char *host_name);
// What a lookup's worker asks (the system's resolver by default; null puts it
// back): tests give one that never answers.
using PsnetResolver = int (*)(const char *name, uint32_t *out, int max);
void psnet_set_resolver(PsnetResolver resolver);

const PsnetStats &psnet_stats();
