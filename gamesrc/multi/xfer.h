#pragma once
// File transfer: sends a file to another machine in acknowledged chunks through
// a send function its user supplies, and receives such files into the download
// folder. The game's multiplayer frame pumps the module (xfer_do_frame), but no
// packet type carries its messages and nothing initialises it, so its slots
// stay idle; the level-download screen built on it is likewise unreached.
//
// Messages (multi-byte fields little-endian):
//   0 ready / chunk written   u8 0; u16 id
//   1 abort (either side)     u8 1; u16 id
//   2 header (sender)         u8 2; u16 id; u32 name length; name (no terminator); u32 size; u32 checksum
//   3 one chunk (sender)      u8 3; u16 id; u16 length; data
//   4 end of file (sender)    u8 4; u16 id
// The sender waits for a kind 0 before each chunk, after the last chunk sends
// kind 4, and is done when that is acknowledged. Every message sent restarts
// the slot's 10 s time-out. A sending slot keeps its end (done, failed, timed
// out) until it is freed; a receiving slot that fails or times out is freed at
// once with its partial file, since only the peer knows it.
//
// Trust: a peer's messages are hostile. A received name must be a bare name (see
// xfer_name_is_bare); it lands only in the download folder, never replaces an
// existing file, and is checked against its CRC-32 for integrity only (a
// downloaded level is read by the level loader as any untrusted level).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ksdk/math/timestamp.h"

constexpr int XFER_SLOTS = 60;
constexpr int XFER_NAME_SIZE = 64; // both names' capacity with their terminator
constexpr int XFER_TIMEOUT_MS = 10000;
// A chunk carries at most this many bytes minus the length of the file name.
constexpr int XFER_CHUNK_ROOM = 486;
// The largest file accepted from a peer (and offered to one).
constexpr int XFER_MAX_FILE = 16 << 20;
constexpr int XFER_PREFIX_LEN = 5;
// The temporary name's prefix when xfer_init is given none.
constexpr const char *XFER_DEFAULT_PREFIX = "xfer_";
// The folder, under the write folder, where received files land.
constexpr const char *XFER_DOWNLOAD_FOLDER = "downloads";

enum : uint32_t {
	XFER_IN_USE = 0x1,
	XFER_SENDER = 0x2,
	XFER_RECEIVER = 0x4,
	XFER_HEADER_DUE = 0x8,
	XFER_SENDING_DATA = 0x10,
	XFER_RECEIVING_DATA = 0x20,
	XFER_ALL_SENT = 0x40,
	XFER_DONE = 0x80,
	XFER_FAILED = 0x100,
	XFER_TIMED_OUT = 0x200,
	XFER_STARTED = 0x400,
	XFER_REFUSED = 0x800,
	XFER_FREE_WHEN_FINISHED = 0x8000,
	XFER_ONE_PER_CONNECTION = 0x10000,
};

enum : uint8_t {
	XFER_MSG_READY = 0,
	XFER_MSG_ABORT = 1,
	XFER_MSG_HEADER = 2,
	XFER_MSG_CHUNK = 3,
	XFER_MSG_END = 4,
};

// Status of a slot (xfer_status).
enum {
	XFER_STATUS_FREE = -1,
	XFER_STATUS_DONE = 0,
	XFER_STATUS_FAILED = 1,
	XFER_STATUS_TIMED_OUT = 3,
	XFER_STATUS_IN_PROGRESS = 4,
	XFER_STATUS_WAITING = 5,
};

// Where a received file goes: a level (only a ".bcl" name) or any other file;
// both land in the download folder. Any other path type is refused.
constexpr int XFER_PATH_LEVEL = 1;
constexpr int XFER_PATH_OTHER = 2;

// The files the module reads and writes. Sending opens any file of the game's
// file system; receiving only ever names bare names (already checked) inside
// the download folder.
class XferFiles {
public:
	virtual ~XferFiles() = default;
	// Opens a file to send; a handle (>= 0) or -1. size gets its length.
	virtual int open_read(const char *name, int path_type, int *size) = 0;
	// Bytes read at the handle's position (fewer or -1 on failure).
	virtual int read(int handle, void *buffer, int count) = 0;
	// CRC-32 of the whole file of a reading handle, its position kept.
	virtual bool checksum(int handle, uint32_t *crc) = 0;
	// Creates a new download of that name for writing, exclusively and without
	// following a link; -1 when it exists or cannot be made.
	virtual int create(const char *name) = 0;
	virtual bool write(int handle, const void *data, int count) = 0;
	// Closes either kind of handle; false when a write or the close failed.
	virtual bool close(int handle) = 0;
	// Removes a download (false when there was none).
	virtual bool remove(const char *name) = 0;
	// CRC-32 of a closed download.
	virtual bool download_checksum(const char *name, uint32_t *crc) = 0;
	// Renames one download to another name, never replacing an existing file.
	virtual bool rename(const char *from, const char *to) = 0;
};

// The game's files: sending reads through the file system (ksdk/kfile),
// downloads live in XFER_DOWNLOAD_FOLDER under the write folder.
std::unique_ptr<XferFiles> xfer_disk_files();

// Sends one message of the module to a connection.
using XferSendFn = std::function<void(const uint8_t *message, int length, int connection)>;
// Asked about each accepted header (slot filled, not yet written); false (or
// xfer_set_refused on the slot) refuses the file. It may change the slot's
// path type and flags.
using XferAcceptFn = std::function<bool(int slot)>;

struct XferSlot {
	uint32_t flags = 0;
	char name[XFER_NAME_SIZE] = "";
	char temp_name[XFER_NAME_SIZE] = "";
	int file = -1; // the XferFiles handle, -1 none
	int32_t size = 0;
	int32_t done_bytes = 0;
	uint32_t checksum = 0;
	int32_t connection = -1;
	Timestamp timeout;
	int32_t path_type = XFER_PATH_LEVEL;
	uint16_t id = 0;
};

// One transfer module: XFER_SLOTS slots over a file layer.
class XferModule {
public:
	explicit XferModule(std::unique_ptr<XferFiles> files);
	~XferModule();
	XferModule(const XferModule &) = delete;
	XferModule &operator=(const XferModule &) = delete;

	// Frees every slot, keeps the callbacks, un-pauses. prefix: the temporary
	// names' prefix (a bare name of at most XFER_PREFIX_LEN bytes; empty or
	// anything else: XFER_DEFAULT_PREFIX).
	void init(XferAcceptFn accept, XferSendFn send, const char *prefix);
	// Starts sending a file (above 0 and at most XFER_MAX_FILE bytes) to a
	// connection: the slot, or -1 when paused, when no slot is free, when the
	// name is longer than a slot holds or the file cannot be read.
	int send_file(int connection, const char *name, int path_type, uint32_t extra_flags);
	// Handles one message from a connection; a message for no known slot, or
	// of no known kind, is ignored. A malformed one never reads past length.
	void receive(const uint8_t *message, int length, int connection);
	// Starts slots whose turn has come, sends their headers and times out
	// slots whose peer has been silent for XFER_TIMEOUT_MS.
	void do_frame();

	int status(int slot) const;
	// Bytes done / size, -1 when unknown.
	float progress(int slot) const;
	const XferSlot *slot(int slot) const;
	const char *name(int slot) const;
	int connection(int slot) const;
	int path_type(int slot) const;
	void set_path_type(int slot, int path_type);
	// The receiving or sending slot with that name and checksum, or -1.
	int find(const char *name, uint32_t checksum) const;
	void set_refused(int slot);
	void set_free_when_finished(int slot);
	void pause() { paused_ = true; }
	void resume() { paused_ = false; }
	bool paused() const { return paused_; }
	// Frees a slot: its file closed, an unfinished download's temporary file removed.
	void free_slot(int slot);
	void free_all();

private:
	void send(XferSlot &s, uint8_t kind);
	void send_header(XferSlot &s);
	void send_next(XferSlot &s);
	void on_header(const uint8_t *m, int length, int connection);
	void on_chunk(XferSlot &s, const uint8_t *m, int length);
	void on_end(XferSlot &s);
	void refuse(uint16_t id, int connection);
	void fail(XferSlot &s, uint32_t flag, bool tell_peer);
	void finish(XferSlot &s, uint32_t flag);
	XferSlot *find_by_id(uint16_t id, int connection, uint32_t side);
	int index_of(const XferSlot &s) const { return (int)(&s - slots_); }

	std::unique_ptr<XferFiles> files_;
	XferAcceptFn accept_;
	XferSendFn send_;
	char prefix_[XFER_PREFIX_LEN + 1] = "xfer_";
	bool paused_ = false;
	uint16_t next_id_ = 0;
	XferSlot slots_[XFER_SLOTS];
};

// A name a peer may give a received file: 1..63 bytes, without '/', '\\',
// ':', "..", control bytes or a leading '.'.
bool xfer_name_is_bare(const char *name, int length);

// The game's module (on xfer_disk_files), created by xfer_init. Before that
// every operation below does nothing and xfer_do_frame stays idle.
XferModule *xfer_module();
// Registers the clean-up at exit once.
void xfer_init(XferAcceptFn accept, XferSendFn send, const char *prefix);
// The clean-up at exit: the module is freed and xfer_module() is null again.
void xfer_shutdown();
int xfer_send_file(int connection, const char *name, int path_type, uint32_t extra_flags);
void xfer_receive(const uint8_t *message, int length, int connection);
// void xfer_do_frame() is declared with the multiplayer frame (gamesrc/multi/multi.h).
int xfer_status(int slot);
float xfer_progress(int slot);
void xfer_pause();
void xfer_resume();
void xfer_free_all();

// --- level download (client) ---

// The accept callback of a client that downloads its server's level: the
// file named as the server's level becomes the download (level path type),
// others go to the other path type and are freed when finished.
bool xfer_level_download_accept(int slot);
// The slot of the level download, -1 none.
int xfer_level_download_slot();
// The download screen's first line: "Downloading file: <level> (<n>%)", the
// progress in whole percent (rounded; 0 while unknown).
std::string xfer_download_screen_text(const char *level, float progress);
// Draws the download screen: a cleared screen, the two lines centred in green
// (alpha 128) at y 20 and 40.
void xfer_download_screen_draw();
// A key on the download screen: Esc stops multiplayer and goes back to the
// main menu (true when it did).
bool xfer_download_screen_key(int key);
// Server side: starts sending a named file to the player at an address (the
// player's socket is its connection); -1 when there is no such player.
struct NetAddress;
int xfer_send_to_address(const NetAddress &address, const char *name, int path_type);
// The receive hook: a message from the socket of its sender.
void xfer_receive_from(const uint8_t *message, int length, int socket);
