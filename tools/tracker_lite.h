#pragma once
// A small game tracker of our own: servers announce themselves with
// heartbeats and leave with a goodbye; a list request gets the listed
// addresses in parts of at most 82, then the end message. Bound to 127.0.0.1
// unless told otherwise. The switches make it send what a hostile tracker
// would, for tests of the client.
//
// Messages after the channel byte 2: u8 marker, u16 type, u32 sequence, u16
// length (the bytes after the channel byte plus one), payload.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ksdk/os/byteorder.h"
#include "platform/plat_net.h"
#include "platform/plat_time.h"

namespace tracker_lite {

struct Switches {
	bool foreign_sender = false; // a list from another port goes first
	bool wrong_length = false;   // list parts whose length field lacks the channel byte
	bool huge_total = false;     // a total of 2^31 in every part
	bool short_count = false;    // a part that claims 127 addresses in 20 bytes comes first
	int extra_addresses = 0;     // made-up servers (127.2.x.x port 1: nobody) listed after the real ones
};

struct Server {
	uint32_t ip;
	uint16_t port;
	uint32_t seen_ms;
};

class Tracker {
public:
	Switches sw;
	std::vector<Server> servers;
	bool verbose = false;
	int heartbeats = 0, goodbyes = 0, requests = 0, acks = 0;

	~Tracker() { close(); }
	// Port 0: the system's choice. False when the socket cannot be had.
	bool open(uint32_t ip, uint16_t port)
	{
		close();
		sock_ = plat_udp_open_on(ip, port);
		if (sock_ < 0)
			return false;
		foreign_ = plat_udp_open_on(ip, 0);
		port_ = plat_udp_bound_port(sock_);
		return true;
	}
	void close()
	{
		plat_udp_close(sock_);
		plat_udp_close(foreign_);
		sock_ = foreign_ = -1;
	}
	uint16_t port() const { return port_; }

	// Handles every waiting datagram; servers silent for 5 minutes leave the list.
	void step()
	{
		uint8_t buf[1024];
		PlatDatagram d;
		while (plat_udp_receive_batch(sock_, buf, (int)sizeof buf, &d, 1) == 1) {
			if (d.len > (int)sizeof buf || d.len < 10 || buf[0] != 2)
				continue;
			handle(buf + 1, d.len - 1, d.ip, d.port);
		}
		const uint32_t now = plat_time_ms();
		for (size_t i = 0; i < servers.size();)
			if (now - servers[i].seen_ms > 300000)
				servers.erase(servers.begin() + (long)i);
			else
				i++;
	}

private:
	int sock_ = -1, foreign_ = -1;
	uint16_t port_ = 0;
	uint32_t sequence_ = 1;

	void send(int sock, uint16_t type, const uint8_t *payload, int len, uint32_t ip, uint16_t port,
		  int length_field = -1)
	{
		uint8_t m[1 + 9 + 600];
		if (len > 600)
			len = 600;
		m[0] = 2;
		m[1] = 6;
		le::put16(m + 2, type);
		le::put32(m + 4, sequence_++);
		le::put16(m + 8, length_field >= 0 ? length_field : 9 + len + 1);
		if (len > 0)
			memcpy(m + 10, payload, (size_t)len);
		plat_udp_send(sock, m, 10 + len, ip, port);
	}

	void send_list(int sock, const std::vector<Server> &list, uint32_t ip, uint16_t port)
	{
		const uint32_t total = sw.huge_total ? 0x80000000u : (uint32_t)list.size();
		for (size_t at = 0; at < list.size(); at += 82) {
			const int count = (int)std::min<size_t>(82, list.size() - at);
			uint8_t p[5 + 6 * 82];
			p[0] = (uint8_t)count;
			le::put32(p + 1, total);
			for (int k = 0; k < count; k++) {
				const Server &s = list[at + (size_t)k];
				uint8_t *e = p + 5 + 6 * k;
				e[0] = (uint8_t)(s.ip >> 24), e[1] = (uint8_t)(s.ip >> 16), e[2] = (uint8_t)(s.ip >> 8),
				e[3] = (uint8_t)s.ip;
				e[4] = (uint8_t)(s.port >> 8), e[5] = (uint8_t)s.port;
			}
			const int len = 5 + 6 * count;
			send(sock, 6, p, len, ip, port, sw.wrong_length ? 9 + len : -1);
		}
		send(sock, 7, nullptr, 0, ip, port);
	}

	void handle(const uint8_t *m, int n, uint32_t ip, uint16_t port)
	{
		const uint16_t type = le::getu16(m + 1);
		switch (type) {
		case 4: {
			heartbeats++;
			bool known = false;
			for (Server &s : servers)
				if (s.ip == ip && s.port == port)
					s.seen_ms = plat_time_ms(), known = true;
			if (!known)
				servers.push_back({ip, port, plat_time_ms()});
			if (verbose)
				printf("heartbeat from %u.%u.%u.%u:%u\n", ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255,
				       port);
			send(sock_, 0, nullptr, 0, ip, port);
			break;
		}
		case 3:
			goodbyes++;
			for (size_t i = 0; i < servers.size(); i++)
				if (servers[i].ip == ip && servers[i].port == port) {
					servers.erase(servers.begin() + (long)i);
					break;
				}
			if (verbose)
				printf("goodbye from %u.%u.%u.%u:%u\n", ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255,
				       port);
			send(sock_, 0, nullptr, 0, ip, port);
			break;
		case 5: {
			requests++;
			std::vector<Server> list = servers;
			for (int k = 0; k < sw.extra_addresses; k++)
				list.push_back({0x7F020000u + (uint32_t)k + 1, 1, 0});
			if (sw.foreign_sender)
				send_list(foreign_, std::vector<Server>{{0x7F0B0C0Du, 1, 0}}, ip, port);
			if (sw.short_count) {
				uint8_t p[20] = {127};
				le::put32(p + 1, 1);
				send(sock_, 6, p, (int)sizeof p, ip, port);
			}
			send_list(sock_, list, ip, port);
			break;
		}
		case 1: acks++; break;
		default: break;
		}
		(void)n;
	}
};

} // namespace tracker_lite
