#pragma once
// Sockets for the network tests: the game's socket opened on a free port of
// 127.0.0.1, and plain peers that send and take raw datagrams.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "gamesrc/multi/psnet.h"
#include "platform/plat_net.h"

constexpr uint32_t LOOPBACK = 0x7F000001u;

// A port to try first: tests run in parallel processes, so each starts at
// its own place and moves on when a port is taken.
inline uint16_t test_port_base()
{
	return (uint16_t)(20000 + (getpid() % 2000) * 10);
}

// Opens the game's socket on a free port; its port.
inline uint16_t open_game_socket()
{
	for (uint16_t p = test_port_base(), tries = 0; tries < 200; tries++, p++) {
		psnet_init(p);
		if (psnet_ready())
			return psnet_port();
	}
	ADD_FAILURE() << "no free port for the game socket";
	return 0;
}

// A plain UDP socket standing for another machine.
class RawPeer {
public:
	RawPeer()
	{
		for (uint16_t p = (uint16_t)(test_port_base() + 5000), tries = 0; tries < 200; tries++, p++) {
			sock_ = plat_udp_open(p);
			if (sock_ >= 0) {
				port_ = p;
				break;
			}
		}
		EXPECT_GE(sock_, 0);
	}
	~RawPeer() { plat_udp_close(sock_); }
	RawPeer(const RawPeer &) = delete;
	RawPeer &operator=(const RawPeer &) = delete;

	NetAddress address() const { return NetAddress{LOOPBACK, port_}; }
	int handle() const { return sock_; }
	// Sends bytes as they are (channel byte included).
	void send_raw(const std::string &bytes, uint16_t to_port) const
	{
		ASSERT_EQ(plat_udp_send(sock_, bytes.data(), (int)bytes.size(), LOOPBACK, to_port), (int)bytes.size());
	}
	void send_channel(int channel, const std::string &payload, uint16_t to_port) const
	{
		send_raw(std::string(1, (char)channel) + payload, to_port);
	}
	// Every datagram waiting now (loopback delivers at once).
	std::vector<std::string> take_all() const
	{
		std::vector<std::string> out;
		char buf[2048];
		PlatDatagram d;
		while (plat_udp_receive_batch(sock_, (uint8_t *)buf, sizeof buf, &d, 1) == 1)
			out.emplace_back(buf, (size_t)d.len);
		return out;
	}

private:
	int sock_ = -1;
	uint16_t port_ = 0;
};
