#include "platform/plat_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in make_addr(uint32_t ip, uint16_t port)
{
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(ip);
	a.sin_port = htons(port);
	return a;
}

void set_broadcast(int s)
{
	int on = 1;
	setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

// Raises the receive buffer: from RECEIVE_BUFFER_BYTES down by halves until a
// request is no larger than what the socket already has or the system takes
// one (it takes a larger one cut to its own ceiling). The system's usual
// buffer holds a few hundred small datagrams, a couple of milliseconds of a
// sender flooding the port: a server that is busy with its frame or kept off
// its core that long would lose its players' datagrams there with the junk.
void raise_receive_buffer(int s)
{
	constexpr int RECEIVE_BUFFER_BYTES = 1 << 20;
	int current = 0;
	socklen_t len = sizeof current;
	if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, &current, &len) != 0)
		current = 0;
	for (int want = RECEIVE_BUFFER_BYTES; want >= current && want > 0; want /= 2) {
		if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &want, sizeof want) == 0)
			break;
		if (errno == ENOPROTOOPT || errno == EINVAL)
			break;
	}
}

int poll_one(int sock, short events, int timeout_ms = 0)
{
	if (sock < 0)
		return -1;
	pollfd p{sock, events, 0};
	int r;
	do
		r = poll(&p, 1, timeout_ms);
	while (r < 0 && errno == EINTR && timeout_ms == 0);
	// A signal (a quit request among them) ends a wait as if its time ran out.
	if (r < 0 && errno == EINTR)
		return 0;
	if (r < 0)
		return -1;
	if (r == 0)
		return 0;
	if (p.revents & POLLNVAL)
		return -1;
	return (p.revents & (events | POLLERR)) ? 1 : 0;
}

} // namespace

int plat_udp_open(uint16_t port)
{
	return plat_udp_open_on(INADDR_ANY, port);
}

int plat_udp_open_on(uint32_t ip, uint16_t port)
{
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
	if (s < 0)
		return PLAT_NET_INVALID;
	sockaddr_in a = make_addr(ip, port);
	if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
		close(s);
		return PLAT_NET_INVALID;
	}
	set_broadcast(s);
	int fl = fcntl(s, F_GETFL, 0);
	fcntl(s, F_SETFL, (fl < 0 ? 0 : fl) | O_NONBLOCK);
	raise_receive_buffer(s);
	set_broadcast(s);
	return s;
}

void plat_udp_close(int sock)
{
	if (sock < 0)
		return;
	shutdown(sock, SHUT_WR);
	close(sock);
}

int plat_udp_send(int sock, const void *data, int len, uint32_t ip, uint16_t port)
{
	if (sock < 0 || len < 0)
		return -1;
	sockaddr_in a = make_addr(ip, port);
	ssize_t r;
	do
		r = sendto(sock, data, (size_t)len, MSG_NOSIGNAL, (sockaddr *)&a, sizeof a);
	while (r < 0 && errno == EINTR);
	if (r < 0)
		return (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) ? PLAT_NET_WOULD_BLOCK : -1;
	return (int)r;
}

int plat_udp_wait_readable(int sock, int ms)
{
	return poll_one(sock, POLLIN, ms < 0 ? 0 : ms);
}

int plat_udp_receive_batch(int sock, uint8_t *bufs, int cap, PlatDatagram *out, int count)
{
	if (sock < 0 || cap < 0 || count < 0)
		return -1;
	if (count > PLAT_UDP_BATCH)
		count = PLAT_UDP_BATCH;
	mmsghdr msgs[PLAT_UDP_BATCH];
	iovec iov[PLAT_UDP_BATCH];
	sockaddr_in from[PLAT_UDP_BATCH];
	for (int i = 0; i < count; i++) {
		iov[i] = iovec{bufs + (size_t)i * (size_t)cap, (size_t)cap};
		from[i] = sockaddr_in{};
		msgs[i] = mmsghdr{};
		msgs[i].msg_hdr.msg_name = &from[i];
		msgs[i].msg_hdr.msg_namelen = sizeof from[i];
		msgs[i].msg_hdr.msg_iov = &iov[i];
		msgs[i].msg_hdr.msg_iovlen = 1;
	}
	int r;
	do
		r = recvmmsg(sock, msgs, (unsigned)count, MSG_DONTWAIT | MSG_TRUNC, nullptr);
	while (r < 0 && errno == EINTR);
	if (r < 0)
		return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
	for (int i = 0; i < r; i++) {
		const bool v4 = from[i].sin_family == AF_INET;
		out[i] = PlatDatagram{(int)msgs[i].msg_len, v4 ? ntohl(from[i].sin_addr.s_addr) : 0u,
				      v4 ? ntohs(from[i].sin_port) : (uint16_t)0};
	}
	return r;
}

uint16_t plat_udp_bound_port(int sock)
{
	sockaddr_in a{};
	socklen_t alen = sizeof a;
	if (sock < 0 || getsockname(sock, (sockaddr *)&a, &alen) != 0)
		return 0;
	return ntohs(a.sin_port);
}

bool plat_host_name(char *out, int size)
{
	if (size <= 0)
		return false;
	if (gethostname(out, (size_t)size) != 0)
		return false;
	out[size - 1] = 0;
	return true;
}

int plat_resolve_ipv4(const char *name, uint32_t *out, int max)
{
	addrinfo hints{};
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_DGRAM;
	addrinfo *res = nullptr;
	if (!name || getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
		return -1;
	int n = 0;
	for (addrinfo *p = res; p && n < max; p = p->ai_next) {
		if (p->ai_family != AF_INET || !p->ai_addr)
			continue;
		uint32_t ip = ntohl(((const sockaddr_in *)p->ai_addr)->sin_addr.s_addr);
		bool seen = false;
		for (int i = 0; i < n; i++)
			seen = seen || out[i] == ip;
		if (!seen)
			out[n++] = ip;
	}
	freeaddrinfo(res);
	return n;
}

int plat_interface_ipv4(uint32_t *out, int max)
{
	ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0)
		return -1;
	int n = 0;
	for (ifaddrs *p = list; p && n < max; p = p->ifa_next) {
		if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP))
			continue;
		out[n++] = ntohl(((const sockaddr_in *)p->ifa_addr)->sin_addr.s_addr);
	}
	freeifaddrs(list);
	return n;
}
