#pragma once
// IPv4 UDP sockets and name lookups, our layer in place of Windows Sockets.
// Addresses and ports cross this layer in host byte order.
#include <cstdint>

constexpr int PLAT_NET_INVALID = -1;
// A send that would block (the socket's buffer is full).
constexpr int PLAT_NET_WOULD_BLOCK = -2;

// Creates a UDP socket bound to every local interface on the port, then sets
// broadcast on, non-blocking mode on, raises the receive buffer toward 1 MiB
// (halving the request while the system refuses it for another reason than an
// unsupported option or a bad value; the system cuts it to its own ceiling)
// and sets broadcast on again.
// PLAT_NET_INVALID when the socket cannot be created or bound.
int plat_udp_open(uint16_t port);
// The same bound to one local address only (host byte order; 127.0.0.1 keeps
// the socket to this machine).
int plat_udp_open_on(uint32_t ip, uint16_t port);
// Shuts the socket down for sending and closes it.
void plat_udp_close(int sock);
// Sends one datagram: the bytes sent, PLAT_NET_WOULD_BLOCK, or -1 on any other error.
int plat_udp_send(int sock, const void *data, int len, uint32_t ip, uint16_t port);
// Waits up to ms milliseconds for a datagram: 1 as soon as one waits, 0 when
// the time ran out or a signal came, -1 on an error.
int plat_udp_wait_readable(int sock, int ms);
// One datagram of a batch: its whole length (above the buffer's size when it
// was cut) and its sender.
struct PlatDatagram {
	int len;
	uint32_t ip;
	uint16_t port;
};
// The most datagrams a batch takes.
constexpr int PLAT_UDP_BATCH = 64;
// Takes up to count (at most PLAT_UDP_BATCH) waiting datagrams in one system
// call, without waiting: the i-th into bufs + i * cap (at most cap bytes),
// described by out[i]. The number taken, 0 when nothing waits, -1 on an error.
int plat_udp_receive_batch(int sock, uint8_t *bufs, int cap, PlatDatagram *out, int count);
// The port the socket is bound to (0 when unknown).
uint16_t plat_udp_bound_port(int sock);

// The machine's host name; false when it cannot be had.
bool plat_host_name(char *out, int size);
// The IPv4 addresses the resolver gives for a host name, in its order, at most
// max of them; -1 when the name does not resolve. Blocks while it asks.
int plat_resolve_ipv4(const char *name, uint32_t *out, int max);
// The IPv4 addresses of the machine's interfaces that are up, at most max; -1 on an error.
int plat_interface_ipv4(uint32_t *out, int max);
