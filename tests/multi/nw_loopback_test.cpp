// Two endpoints in two processes deliver reliable packets through a relay
// that drops, reorders and duplicates datagrams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "gamesrc/multi/nw.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/multi/net_fixture.h"

namespace {

constexpr int PACKETS = 1000;
// New packets go out only while the oldest unacknowledged one is fewer than
// this many sequences back: inside the window of 75.
constexpr int BURST = 60;

// The payload of packet i: its number and a length that varies with it.
std::string packet_body(int i)
{
	std::string s(4 + (size_t)(i * 7 % 300), (char)('a' + i % 26));
	memcpy(s.data(), &i, 4);
	return s;
}

// The client's timer runs five times faster than real time, so resends and
// request repeats come quickly (a silence still has to last 8 s to break the
// connection); its sleeps are a fifth as long.
uint64_t fast_now()
{
	return plat_time_us() * 5;
}
void fast_sleep(int ms)
{
	plat_sleep_ms(ms / 5);
}
void no_sleep(int) {}
uint64_t real_now()
{
	return plat_time_us();
}

// The server: takes the connection, says hello, and checks every packet
// arrives in order, once. Exit code 0 when all did.
[[noreturn]] void run_server(int port_pipe)
{
	static const TimerClock clock = {real_now, no_sleep, plat_cycles};
	timer_set_clock(&clock);
	timer_init();
	uint16_t port = open_game_socket();
	if (write(port_pipe, &port, sizeof port) != (ssize_t)sizeof port)
		_exit(10);
	close(port_pipe);
	uint64_t deadline = plat_time_us() + 30000000;
	int sock = -1, next = 0;
	bool ok = port != 0;
	char buf[16384];
	while (plat_time_us() < deadline) {
		if (sock < 0) {
			NetAddress from;
			sock = nw_CheckForNewConnection(&from);
			if (sock >= 0 && nw_SendReliable(sock, "hello", 5) <= 0)
				ok = false;
		} else {
			for (int n; (n = nw_ReceiveReliable(sock, buf, sizeof buf)) > 0; next++)
				ok = ok && next < PACKETS && std::string(buf, (size_t)n) == packet_body(next);
			if (net_get_reliable_socket_status(sock) == NW_FREE) // the client closed
				break;
		}
		plat_sleep_ms(1);
	}
	_exit(ok && next == PACKETS ? 0 : 1);
}

// Forwards datagrams between the client (side A) and the server (side B),
// dropping, holding back and duplicating some by a fixed seed.
class Relay {
public:
	explicit Relay(uint16_t server_port) : server_port_(server_port)
	{
		thread_ = std::thread([this] { run(); });
	}
	~Relay()
	{
		stop_ = true;
		thread_.join();
	}
	uint16_t client_side_port() const { return a_.address().port; }
	int dropped = 0, duplicated = 0, reordered = 0;

private:
	struct Held {
		std::string bytes;
		bool to_server;
	};

	void forward(const std::string &d, bool to_server)
	{
		int s = to_server ? b_sock() : a_sock();
		uint16_t to = to_server ? server_port_ : client_port_;
		plat_udp_send(s, d.data(), (int)d.size(), LOOPBACK, to);
	}
	int a_sock() const { return a_raw_; }
	int b_sock() const { return b_raw_; }

	void pass(std::string d, bool to_server)
	{
		unsigned r = rng_() % 100;
		if (r < 5) {
			dropped++;
			return;
		}
		if (r < 11 && held_.size() < 4) {
			reordered++;
			held_.push_back({std::move(d), to_server});
			return;
		}
		forward(d, to_server);
		if (r < 15) {
			duplicated++;
			forward(d, to_server);
		}
		// What was held back goes out after a later datagram.
		while (!held_.empty()) {
			forward(held_.front().bytes, held_.front().to_server);
			held_.pop_front();
		}
	}

	void run()
	{
		char buf[2048];
		uint8_t *bytes = (uint8_t *)buf;
		while (!stop_) {
			bool any = false;
			PlatDatagram d;
			while (plat_udp_receive_batch(a_raw_, bytes, sizeof buf, &d, 1) == 1) {
				client_port_ = d.port;
				pass(std::string(buf, (size_t)d.len), true);
				any = true;
			}
			while (client_port_ && plat_udp_receive_batch(b_raw_, bytes, sizeof buf, &d, 1) == 1) {
				pass(std::string(buf, (size_t)d.len), false);
				any = true;
			}
			if (!any)
				plat_sleep_ms(1);
		}
	}

	RawPeer a_, b_;
	int a_raw_ = a_.handle(), b_raw_ = b_.handle();
	uint16_t server_port_;
	uint16_t client_port_ = 0;
	std::mt19937 rng_{49};
	std::deque<Held> held_;
	std::atomic<bool> stop_{false};
	std::thread thread_;
};

TEST(NwLoopback, AThousandPacketsArriveInOrderOnceThroughALossyRelay)
{
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		close(fds[0]);
		run_server(fds[1]);
	}
	close(fds[1]);
	uint16_t server_port = 0;
	ASSERT_EQ(read(fds[0], &server_port, sizeof server_port), (ssize_t)sizeof server_port);
	close(fds[0]);
	ASSERT_NE(server_port, 0);

	static const TimerClock clock = {fast_now, fast_sleep, plat_cycles};
	timer_set_clock(&clock);
	timer_init();
	int status = 0;
	pid_t done = 0;
	{
		Relay relay(server_port);
		open_game_socket();
		int sock = -1;
		nw_ConnectToServer(&sock, NetAddress{LOOPBACK, relay.client_side_port()});
		ASSERT_GE(sock, 0);
		// The server's hello connects the socket if the confirmation's
		// acknowledgement was lost.
		char buf[64];
		uint64_t until = plat_time_us() + 10000000;
		int got = 0;
		while (got <= 0 && plat_time_us() < until) {
			got = nw_ReceiveReliable(sock, buf, sizeof buf);
			timer_sleep(10);
		}
		ASSERT_EQ(got, 5);
		EXPECT_EQ(std::string(buf, 5), "hello");
		ASSERT_EQ(net_get_reliable_socket_status(sock), NW_CONNECTED);
		nw_SetResendFloor(sock, 333);

		auto unacked = [&] {
			int n = 0;
			for (const auto &s : nw_socket(sock)->send)
				n += s.payload != nullptr;
			return n;
		};
		// Sequences from the oldest unacknowledged packet to the next to send.
		auto span = [&] {
			const ReliableSocket &r = *nw_socket(sock);
			int most = 0;
			for (const auto &s : r.send)
				if (s.payload)
					most = std::max(most, (int)(uint16_t)(r.next_send - s.sequence));
			return most;
		};
		int sent = 0;
		until = plat_time_us() + 20000000;
		while ((sent < PACKETS || unacked() > 0) && plat_time_us() < until) {
			while (sent < PACKETS && span() < BURST) {
				std::string p = packet_body(sent);
				ASSERT_GT(nw_SendReliable(sock, p.data(), (int)p.size()), 0) << sent;
				sent++;
			}
			nw_WorkReliable();
			ASSERT_EQ(net_get_reliable_socket_status(sock), NW_CONNECTED);
			timer_sleep(10);
		}
		EXPECT_EQ(unacked(), 0);
		// The close may be lost too, and the relay forwards nothing once it
		// is gone: it stays up and the close goes again every 50 ms until the
		// server has ended, however long a busy machine keeps its thread
		// waiting.
		NetAddress server = nw_socket(sock)->peer;
		int copy = sock;
		nw_NewCloseSocket(&copy, true);
		for (int i = 0; i < 1000 && done == 0; i++) {
			done = waitpid(child, &status, WNOHANG);
			if (done != 0)
				break;
			if (i % 5 == 4)
				psnet_send_channel("\4\0\x42\1\0\0\0\0\0\0", 10, 0, server, PSNET_CHANNEL_RELIABLE);
			plat_sleep_ms(10);
		}
		EXPECT_GT(relay.dropped, 0);
		EXPECT_GT(relay.duplicated, 0);
		EXPECT_GT(relay.reordered, 0);
	}
	if (done == 0) {
		kill(child, SIGKILL);
		waitpid(child, &status, 0);
		ADD_FAILURE() << "the server did not end";
	}
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "the server saw packets missing, repeated or out of order";
	timer_set_clock(nullptr);
	plat_run_exit_handlers();
}

} // namespace
