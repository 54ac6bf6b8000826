#pragma once
// Reliable connections over channel 1 of the game's socket. Every data packet
// carries a 16-bit sequence number, is acknowledged one by one and resent
// until acknowledged; the receiver hands packets up strictly in sequence.
// The layer measures each connection's round trip, keeps idle connections
// alive with heartbeats and declares a silent one broken.
//
// A datagram is a 10-byte header {u8 kind, u8 0, u16 sequence, u16 length,
// u32 time} and the payload, little-endian.
#include <cstdint>
#include <memory>

#include "gamesrc/multi/psnet.h"

constexpr int NW_SOCKETS = 40;
constexpr int NW_WINDOW = 75;
constexpr int NW_MAX_PAYLOAD = 600;
constexpr int NW_HEADER = 10;
// The largest channel-1 payload taken (header and payload).
constexpr int NW_RECEIVE_BUFFER = 610;

// A server keeps at most this many connections of one address (any port)
// that are not yet connected, so one host cannot take the table from
// everybody else; a further request from it replaces its request that has
// been silent longest (unanswered when all of them have confirmed).
constexpr int NW_MAX_PENDING_PER_ADDRESS = 4;
// A socket that is not connected (connecting, waiting for the game, broken)
// and has heard nothing for this long is freed (on a client its own connecting
// socket breaks instead, and its broken socket stays for the game to close).
constexpr int NW_PENDING_TIMEOUT_MS = 60000;

// What the layer turned away since nw_InitSockets.
struct NwRefusals {
	uint32_t table_full = 0; // requests unanswered: no free socket
	uint32_t address_busy = 0; // requests unanswered: the address's pending cap
	uint32_t replaced = 0; // silent requests dropped for a newer one of their address
	uint32_t timed_out = 0; // sockets freed after the silence above
};

// Socket statuses.
constexpr int NW_FREE = 0;
constexpr int NW_CONNECTED = 1;
constexpr int NW_BROKEN = 2;
constexpr int NW_WAITING = 4; // accepted, waiting for the game to take it (server)
constexpr int NW_CONNECTING = 5;

// Datagram kinds.
constexpr uint8_t NW_ACK = 0;
constexpr uint8_t NW_DATA = 1;
constexpr uint8_t NW_DATA_OTHER = 2; // taken as data; nothing sends it
constexpr uint8_t NW_REQUEST = 3;
constexpr uint8_t NW_CLOSE = 4;
constexpr uint8_t NW_HEARTBEAT = 5;
constexpr uint8_t NW_CONFIRM = 6;
// The sequence fields of the connection request (and close) and the confirmation.
constexpr uint16_t NW_REQUEST_SEQUENCE = 322;
constexpr uint16_t NW_CONFIRM_SEQUENCE = 65213;

struct ReliableSocket {
	struct SendSlot {
		std::unique_ptr<uint8_t[]> payload; // null: free
		uint16_t sequence = 0;
		int32_t send_time = 0;
		uint16_t len = 0;
	};
	struct ReceiveSlot {
		std::unique_ptr<uint8_t[]> payload; // null: free
		int32_t len = 0;
		uint16_t sequence = 0;
	};
	SendSlot send[NW_WINDOW];
	ReceiveSlot receive[NW_WINDOW];
	int32_t last_receive_time = 0;
	// When a resend or heartbeat last went out.
	int32_t last_send_time = 0;
	int32_t status = NW_FREE;
	uint16_t next_receive = 0;
	uint16_t next_send = 0;
	NetAddress peer;
	int32_t samples[10] = {};
	uint8_t sample_index = 0;
	uint32_t sample_count = 0;
	int32_t ping = 0; // 0: not known
	int32_t resend_floor = 750;
};

// Every socket back to free (resend floor 750); no client connection.
void nw_InitSockets();
// The layer's work: drains the socket, handles every channel-1 datagram,
// then each socket's time-outs, resends and heartbeat.
void nw_WorkReliable();
// Client: connects to the server, blocking for up to 62 s of the timer's
// clock. *socket is written as soon as one is allocated; its status tells
// whether the connection stands. Nothing happens when the socket layer is not ready.
void nw_ConnectToServer(int *socket, const NetAddress &server);
// Server: the first socket waiting for the game (status 4), now connected,
// with its peer; -1 when none waits.
int nw_CheckForNewConnection(NetAddress *from);
// Queues and sends one data packet: the bytes sent, -1 or -2 from the socket
// layer, or 0 when nothing was queued (layer not ready, bad number, not
// connected, a payload over 600 bytes, or a full window, which breaks the connection).
int nw_SendReliable(int socket, const void *data, int len);
// The next packet in sequence into buf: its length, 0 when it has not
// arrived or the socket is neither connected nor connecting, -1 for a bad number.
int nw_ReceiveReliable(int socket, void *buf, int size);
// Frees the socket's buffers; when the socket layer is ready, sends a close
// if asked, sets *socket to -1 and clears the record.
void nw_NewCloseSocket(int *socket, bool send_close);
// Closes every socket in use whose peer is the address (and port).
void nw_close_sockets_to_address(const NetAddress &addr, bool send_close);
// Whether a socket in use has the address (and port) for its peer.
bool nw_is_peer(const NetAddress &addr);
// The socket's status; -1 for a bad number.
int net_get_reliable_socket_status(int socket);
// Sets the ping while fewer than 10 round trips were measured.
void nw_SetPingEstimate(int socket, int ms);
// Sets the resend floor when ms is above 332.
void nw_SetResendFloor(int socket, int ms);
// The socket's ping (0 not known); -1 for a bad number.
int nw_get_ping(int socket);

// Handles one channel-1 datagram (header and payload) from the sender; a
// datagram that is short, long or whose lengths disagree is dropped.
void nw_handle_datagram(const uint8_t *data, int len, const NetAddress &from);
// The time after which an unacknowledged packet goes out again.
int nw_resend_time(int ping, int resend_floor);

// The counts of refused requests and freed sockets.
const NwRefusals &nw_refusals();

// The socket record (tests and tools); null for a bad number.
ReliableSocket *nw_socket(int socket);
// The client's socket to its server, -1 when none.
int nw_client_socket();
// Makes a socket the client's socket to its server, as a connect would (tests and tools).
void nw_set_client_socket(int socket);
