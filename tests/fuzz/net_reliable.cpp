// The reliable layer's handling of channel-1 datagrams, with sockets in every
// status: connected, connecting on either side, waiting for the game, broken,
// and free; between datagrams time passes, the layer works, and the game
// sends and takes packets.
//
// The input is a set-up byte followed by records:
//   [u8 sender 0..7][u8 action][u16 length][length bytes of datagram]
// The action's low bits say what happens after the datagram is handled
// (nothing, the layer works after some time, a send, a take from every
// socket, a close); its high bits how much time passes.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/nw.h"
#include "gamesrc/multi/psnet.h"
#include "ksdk/os/timer.h"
#include "platform/plat_time.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

uint64_t clock_us = 1000000;
uint64_t fake_now()
{
	return clock_us;
}
void fake_sleep(int ms)
{
	clock_us += (uint64_t)(ms > 0 ? ms : 0) * 1000;
}
uint64_t fake_cycles()
{
	return clock_us;
}

// The peers: addresses in 127/8 on the discard port, where nothing answers.
NetAddress peer(int i)
{
	return NetAddress{0x7F000001u + (uint32_t)(i & 7) * 0x100u, 9};
}

std::string header(uint8_t kind, uint16_t seq, uint16_t len, uint32_t time)
{
	std::string h(10, '\0');
	h[0] = (char)kind;
	h[2] = (char)seq;
	h[3] = (char)(seq >> 8);
	h[4] = (char)len;
	h[5] = (char)(len >> 8);
	memcpy(&h[6], &time, 4);
	return h;
}

std::string record(int sender, int action, const std::string &d)
{
	std::string r(4, '\0');
	r[0] = (char)sender;
	r[1] = (char)action;
	r[2] = (char)d.size();
	r[3] = (char)(d.size() >> 8);
	return r + d;
}

std::vector<FuzzSeed> seeds()
{
	std::string ack = header(0, 0, 4, 5) + std::string("\x00\x00\x00\x00", 4);
	std::string data = header(1, 0, 5, 7) + "hello";
	return {
		{"data-and-acks", std::string(1, '\0') + record(1, 0, data) + record(1, 3, header(1, 2, 1, 0) + "x") +
					  record(1, 1, header(1, 1, 1, 0) + "y") + record(1, 2, ack) + record(1, 0x81, "")},
		{"handshake", std::string(1, '\1') + record(6, 0, header(3, 322, 0, 9)) +
				      record(6, 0, header(6, 65213, 0, 0)) + record(5, 0, ack) +
				      record(2, 0, header(6, 65213, 0, 0)) + record(3, 1, data)},
		{"close-heartbeat", std::string(1, '\0') + record(1, 0, header(5, 0, 0, 0)) +
					    record(4, 0, data) + record(1, 4, header(4, 322, 0, 0)) + record(1, 0xF1, "")},
	};
}

// Sockets 1 connected, 2 connecting (a server's), 3 waiting for the game,
// 4 broken, 5 connecting (the client's own when the set-up says so).
void set_up(uint8_t how)
{
	nw_InitSockets();
	const int statuses[] = {0, NW_CONNECTED, NW_CONNECTING, NW_WAITING, NW_BROKEN, NW_CONNECTING};
	for (int i = 1; i <= 5; i++) {
		ReliableSocket &s = *nw_socket(i);
		s.status = statuses[i];
		s.peer = peer(i);
		s.next_receive = (uint16_t)(how & 2 ? 65500 : 0);
		s.next_send = s.next_receive;
		s.last_receive_time = s.last_send_time = timer_get(1000);
	}
	if (how & 1)
		nw_set_client_socket(5);
}

void check_sockets()
{
	for (int i = 0; i < NW_SOCKETS; i++) {
		const ReliableSocket &s = *nw_socket(i);
		FUZZ_CHECK(s.status == NW_FREE || s.status == NW_CONNECTED || s.status == NW_BROKEN ||
			   s.status == NW_WAITING || s.status == NW_CONNECTING);
		FUZZ_CHECK(s.sample_index < 10);
		for (const auto &r : s.receive) {
			if (!r.payload)
				continue;
			FUZZ_CHECK(r.len >= 0 && r.len <= NW_MAX_PAYLOAD);
			// Held packets are never behind the next expected one, nor too far ahead.
			FUZZ_CHECK((uint16_t)(r.sequence - s.next_receive) < NW_WINDOW - 1);
		}
	}
	FUZZ_CHECK(nw_socket(0)->status == NW_FREE);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	static const TimerClock clock = {fake_now, fake_sleep, fake_cycles};
	timer_set_clock(&clock);
	timer_init();
	for (int p = 41000 + (int)(plat_time_us() % 2000) * 5, tries = 0; tries < 500 && !psnet_ready(); tries++, p++)
		psnet_init((uint16_t)p);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzReader in(data, size);
	set_up(in.byte());
	uint8_t buf[NW_MAX_PAYLOAD + 16];
	while (!in.empty()) {
		int sender = in.byte() & 7;
		int action = in.byte();
		int len = in.byte();
		len |= in.byte() << 8;
		std::string d;
		for (int i = 0; i < len && !in.empty(); i++)
			d.push_back((char)in.byte());
		nw_handle_datagram((const uint8_t *)d.data(), (int)d.size(), peer(sender));
		clock_us += (uint64_t)(action >> 4) * 4000 * 1000; // up to a minute
		int socket = sender == 0 ? 1 : sender;
		switch (action & 7) {
		case 1:
			nw_WorkReliable();
			break;
		case 2: {
			int r = nw_SendReliable(socket, d.data(), (int)d.size());
			FUZZ_CHECK(r == 0 || r == -1 || r == -2 || r == (int)d.size() + NW_HEADER + 1);
			break;
		}
		case 3:
			for (int i = 0; i < NW_SOCKETS; i++)
				for (int n; (n = nw_ReceiveReliable(i, buf, NW_MAX_PAYLOAD)) > 0;)
					FUZZ_CHECK(n <= NW_MAX_PAYLOAD);
			break;
		case 4:
			nw_NewCloseSocket(&socket, (action & 8) != 0);
			break;
		case 5: {
			NetAddress from;
			int n = nw_CheckForNewConnection(&from);
			FUZZ_CHECK(n == -1 || (n >= 1 && n < NW_SOCKETS && nw_socket(n)->status == NW_CONNECTED));
			break;
		}
		default:
			break;
		}
		check_sockets();
	}
	nw_InitSockets();
	return 0;
}
