/*
 * Moves files between machines one message at a time: a sender offers a header, and the peer's
 * READY releases each following chunk and the end message. DiskFiles does the file work,
 * XferModule keeps the slots and the protocol, and the free functions near the end pass calls to
 * one shared module. do_frame starts queued sends and ends silent transfers, while receive
 * advances the running ones. A download is written under a temporary name and renamed once its
 * size and CRC-32 match the header. xfer_init must run before the free functions have any effect.
 */
#include "gamesrc/multi/xfer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/textfile.h"
#include "ksdk/os/kstring.h"
#include "platform/plat_exit.h"
#include "platform/plat_fs.h"

// --- names ---

bool xfer_name_is_bare(const char *name, int length)
{
	if (!name || length < 1 || length > XFER_NAME_SIZE - 1 || name[0] == '.')
		return false;
	// The length is passed in because a name inside a message has no terminator. Bytes of 128 and
	// above are accepted, and the unsigned cast keeps them from looking negative and failing the
	// control-byte test.
	for (int i = 0; i < length; i++) {
		const unsigned char c = (unsigned char)name[i];
		if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':')
			return false;
		// The bound on i + 1 keeps the look-ahead inside the name. "a..b" is refused, while "a.b"
		// passes.
		if (c == '.' && i + 1 < length && name[i + 1] == '.')
			return false;
	}
	return true;
}

namespace {

bool has_level_extension(const char *name)
{
	return cstr_compare_nocase(file_extension_of(name), ".bcl") == 0;
}

void put_u16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)v;
	p[1] = (uint8_t)(v >> 8);
}

void put_u32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}

uint16_t get_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

uint32_t get_u32(const uint8_t *p)
{
	// Each byte is widened before its shift: a plain p[3] << 24 would be done in int and overflow
	// for bytes of 128 and above.
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// --- the game's files ---

// Files to send are read whole when they are offered (they are at most
// XFER_MAX_FILE bytes), so a transfer holds none of the file system's few open
// slots; downloads are streams of the platform's safe writer.
class DiskFiles final : public XferFiles {
public:
	~DiskFiles() override
	{
		// Streams are raw FILE pointers that Open does not close itself, so whatever is still open
		// has to be closed here.
		for (size_t i = 0; i < open_.size(); i++)
			close((int)i);
	}

	int open_read(const char *name, int path_type, int *size) override
	{
		FileHandle h;
		if (file_open(&h, name, FILE_MODE_READ, path_type) != FILE_OK)
			return -1;
		const int n = file_size(&h, nullptr, path_type);
		Open o;
		o.reading = true;
		// An empty file, an oversized one and a short read all leave data empty, which is the
		// failure sign tested after the handle is closed.
		if (n > 0 && n <= XFER_MAX_FILE) {
			o.data.resize((size_t)n);
			if (file_read(&h, o.data.data(), n) != n)
				o.data.clear();
		}
		file_close(&h);
		if (o.data.empty())
			return -1;
		*size = n;
		return put(std::move(o));
	}

	int read(int handle, void *buffer, int count) override
	{
		Open *o = get(handle);
		if (!o || !o->reading || count < 0)
			return -1;
		// pos never passes the end, so this cannot wrap. With 1000 bytes held and pos at 952, a
		// request for 476 returns 48, and the next one returns 0.
		const size_t left = o->data.size() - o->pos;
		const size_t n = (size_t)count < left ? (size_t)count : left;
		memcpy(buffer, o->data.data() + o->pos, n);
		o->pos += n;
		return (int)n;
	}

	bool checksum(int handle, uint32_t *crc) override
	{
		Open *o = get(handle);
		if (!o || !o->reading)
			return false;
		// The sum covers the whole buffer in memory, so pos stays where it is and the first read
		// still starts at byte 0.
		Crc32 c;
		*crc = crc32_update(c, o->data.data(), o->data.size());
		return true;
	}

	int create(const char *name) override
	{
		std::string path;
		// The folder is made here and nowhere else; the other operations work on downloads that
		// should already exist. An existing file of that name makes the call fail.
		if (!download_path(name, path, true) || plat_fs_is_file(path.c_str()))
			return -1;
		Open o;
		o.file = plat_fs_open(path.c_str(), "w");
		if (!o.file)
			return -1;
		return put(std::move(o));
	}

	bool write(int handle, const void *data, int count) override
	{
		Open *o = get(handle);
		// count is tested before the cast, since a negative one would become a huge size_t. A
		// count of 0 succeeds, and a reading handle fails because it has no stream.
		return o && o->file && count >= 0 && fwrite(data, 1, (size_t)count, o->file) == (size_t)count;
	}

	bool close(int handle) override
	{
		Open *o = get(handle);
		if (!o)
			return false;
		bool ok = true;
		// fclose flushes what is still buffered, so a failed write may show up here for the first
		// time. The handle is given up whatever the result.
		if (o->file)
			ok = fclose(o->file) == 0;
		open_[(size_t)handle].reset();
		return ok;
	}

	bool remove(const char *name) override
	{
		std::string path;
		return download_path(name, path, false) && plat_fs_remove(path.c_str());
	}

	bool download_checksum(const char *name, uint32_t *crc) override
	{
		std::string path;
		if (!download_path(name, path, false))
			return false;
		FILE *f = plat_fs_open(path.c_str(), "rb");
		if (!f)
			return false;
		Crc32 c;
		uint8_t buf[8192];
		size_t n;
		// fread returns 0 both at the end of the file and on an error, so ferror has to tell them
		// apart afterwards.
		while ((n = fread(buf, 1, sizeof buf, f)) > 0)
			crc32_update(c, buf, n);
		const bool ok = !ferror(f);
		fclose(f);
		*crc = c.crc;
		return ok;
	}

	bool rename(const char *from, const char *to) override
	{
		std::string a, b;
		return download_path(from, a, false) && download_path(to, b, false) &&
		       plat_fs_rename(a.c_str(), b.c_str());
	}

private:
	// One open handle: either a buffer with a read position (reading set) or a stream for a
	// download. It has no destructor, so the moved-from copy left behind by put closes nothing.
	struct Open {
		bool reading = false;
		std::vector<uint8_t> data;
		size_t pos = 0;
		FILE *file = nullptr;
	};

	// The download folder's path for a bare name (made when asked).
	static bool download_path(const char *name, std::string &out, bool make_folder)
	{
		// Each download operation gets its path here, so none of them reaches outside the download
		// folder. It also fails while no write folder is set.
		if (!xfer_name_is_bare(name, (int)strlen(name)) || !file_write_root()[0])
			return false;
		const std::string folder = std::string(file_write_root()) + XFER_DOWNLOAD_FOLDER;
		if (make_folder && !plat_fs_make_dirs(folder.c_str()))
			return false;
		out = folder + "/" + name;
		return true;
	}

	int put(Open &&o)
	{
		// Handles are indexes into open_. The lowest closed entry is reused before the vector
		// grows, so a closed handle's number may soon stand for another file.
		for (size_t i = 0; i < open_.size(); i++) {
			if (!open_[i]) {
				open_[i] = std::make_unique<Open>(std::move(o));
				return (int)i;
			}
		}
		open_.push_back(std::make_unique<Open>(std::move(o)));
		return (int)open_.size() - 1;
	}

	Open *get(int handle)
	{
		return handle >= 0 && (size_t)handle < open_.size() ? open_[(size_t)handle].get() : nullptr;
	}

	// Closed entries stay as null pointers so that the other handles keep their indexes.
	std::vector<std::unique_ptr<Open>> open_;
};

} // namespace

std::unique_ptr<XferFiles> xfer_disk_files()
{
	return std::make_unique<DiskFiles>();
}

// --- the module ---

XferModule::XferModule(std::unique_ptr<XferFiles> files) : files_(std::move(files)) {}

XferModule::~XferModule()
{
	// Runs while files_ still exists, because freeing a slot closes its file and may remove a
	// partial download.
	free_all();
}

void XferModule::init(XferAcceptFn accept, XferSendFn send, const char *prefix)
{
	free_all();
	accept_ = std::move(accept);
	send_ = std::move(send);
	paused_ = false;
	const int n = prefix ? (int)strlen(prefix) : 0;
	// The prefix in use is never empty, so a temporary name always differs from the final one.
	// "tmp_" is taken as given; a prefix of six bytes falls back to the default.
	const char *use = n > 0 && n <= XFER_PREFIX_LEN && xfer_name_is_bare(prefix, n) ? prefix : XFER_DEFAULT_PREFIX;
	snprintf(prefix_, sizeof prefix_, "%s", use);
}

void XferModule::free_slot(int slot)
{
	if (slot < 0 || slot >= XFER_SLOTS)
		return;
	// The file is closed before it is removed, as some systems refuse to delete an open file.
	// Resetting the slot clears XFER_IN_USE, so any reference to it now sees an empty slot.
	XferSlot &s = slots_[slot];
	if (s.file >= 0)
		files_->close(s.file);
	// An unfinished download leaves nothing behind.
	if ((s.flags & XFER_RECEIVER) && (s.flags & XFER_RECEIVING_DATA) && !(s.flags & XFER_DONE))
		files_->remove(s.temp_name);
	s = XferSlot();
}

void XferModule::free_all()
{
	for (int i = 0; i < XFER_SLOTS; i++)
		if (slots_[i].flags & XFER_IN_USE)
			free_slot(i);
}

int XferModule::send_file(int connection, const char *name, int path_type, uint32_t extra_flags)
{
	if (paused_ || !name)
		return -1;
	const int len = (int)strlen(name);
	if (len < 1 || len > XFER_NAME_SIZE - 1)
		return -1;
	int slot = -1;
	for (int i = 0; i < XFER_SLOTS && slot < 0; i++)
		if (!(slots_[i].flags & XFER_IN_USE))
			slot = i;
	if (slot < 0)
		return -1;
	int size = 0;
	const int file = files_->open_read(name, path_type, &size);
	if (file < 0)
		return -1;
	uint32_t crc = 0;
	// The size is checked again here because the file layer is supplied by the user of the module.
	if (size <= 0 || size > XFER_MAX_FILE || !files_->checksum(file, &crc)) {
		files_->close(file);
		return -1;
	}
	XferSlot &s = slots_[slot];
	s = XferSlot();
	// Nothing is sent yet. Without XFER_STARTED the slot reports WAITING until do_frame gives it a
	// turn and sends the header.
	s.flags = XFER_IN_USE | XFER_SENDER | XFER_HEADER_DUE | extra_flags;
	snprintf(s.name, sizeof s.name, "%s", name);
	s.file = file;
	s.size = size;
	s.checksum = crc;
	s.connection = connection;
	s.path_type = path_type;
	s.id = next_id_++; // wraps to 0 after 65535
	return slot;
}

void XferModule::send(XferSlot &s, uint8_t kind)
{
	uint8_t m[3] = {kind, 0, 0};
	put_u16(m + 1, s.id);
	// The time-out restarts even when no send function is set, so such a transfer still ends.
	s.timeout.set(XFER_TIMEOUT_MS);
	if (send_)
		send_(m, 3, s.connection);
}

void XferModule::send_header(XferSlot &s)
{
	const int len = (int)strlen(s.name);
	// The fixed fields take 15 bytes. For the name "a.bcl" (5 bytes) the size lies at offset 12,
	// the checksum at 16, and the message is 20 bytes. The longest name, 63 bytes, gives 78 of the
	// 79 reserved.
	uint8_t m[3 + 4 + XFER_NAME_SIZE + 8];
	m[0] = XFER_MSG_HEADER;
	put_u16(m + 1, s.id);
	put_u32(m + 3, (uint32_t)len);
	memcpy(m + 7, s.name, (size_t)len);
	put_u32(m + 7 + len, (uint32_t)s.size);
	put_u32(m + 11 + len, s.checksum);
	s.flags &= ~XFER_HEADER_DUE;
	s.flags |= XFER_SENDING_DATA;
	s.timeout.set(XFER_TIMEOUT_MS);
	if (send_)
		send_(m, 15 + len, s.connection);
}

void XferModule::send_next(XferSlot &s)
{
	// Reached on a READY with no data left. The first time sends END; the second is the peer's
	// answer to END, sent after it has checked and renamed the file, so the transfer is done.
	if (s.done_bytes >= s.size) {
		if (!(s.flags & XFER_ALL_SENT)) {
			s.flags |= XFER_ALL_SENT;
			send(s, XFER_MSG_END);
		} else {
			finish(s, XFER_DONE);
		}
		return;
	}
	// With a 10-byte name the room is 476, so a 1000-byte file goes out as 476, 476 and 48 bytes.
	// That takes five READYs: three for the chunks, one for END and one to finish.
	const int room = XFER_CHUNK_ROOM - (int)strlen(s.name);
	const int want = s.size - s.done_bytes < room ? s.size - s.done_bytes : room;
	uint8_t m[5 + XFER_CHUNK_ROOM];
	const int got = files_->read(s.file, m + 5, want);
	if (got != want) {
		// The file changed under us: the peer is told, the slot let go.
		send(s, XFER_MSG_ABORT);
		free_slot(index_of(s));
		return;
	}
	m[0] = XFER_MSG_CHUNK;
	put_u16(m + 1, s.id);
	put_u16(m + 3, (uint16_t)got);
	s.done_bytes += got;
	s.timeout.set(XFER_TIMEOUT_MS);
	if (send_)
		send_(m, 5 + got, s.connection);
}

void XferModule::finish(XferSlot &s, uint32_t flag)
{
	s.flags |= flag;
	// Clearing XFER_RECEIVING_DATA also keeps free_slot from treating the slot as an unfinished
	// download. The slot may be freed below, so callers must not use s afterwards.
	s.flags &= ~(XFER_SENDING_DATA | XFER_RECEIVING_DATA);
	if (s.file >= 0) {
		files_->close(s.file);
		s.file = -1;
	}
	s.timeout.invalidate();
	if (s.flags & XFER_FREE_WHEN_FINISHED)
		free_slot(index_of(s));
}

void XferModule::fail(XferSlot &s, uint32_t flag, bool tell_peer)
{
	// The abort goes out first, because freeing the slot would wipe the id and connection it
	// needs.
	if (tell_peer)
		send(s, XFER_MSG_ABORT);
	// Only the peer knows a receiving slot: a failed one is let go at once
	// (its partial file with it), so a peer cannot use up the slots.
	if (s.flags & XFER_RECEIVER) {
		free_slot(index_of(s));
		return;
	}
	finish(s, flag);
}

void XferModule::refuse(uint16_t id, int connection)
{
	// Used where no slot is being kept for the transfer, so there is no time-out to restart.
	uint8_t m[3] = {XFER_MSG_ABORT, 0, 0};
	put_u16(m + 1, id);
	if (send_)
		send_(m, 3, connection);
}

XferSlot *XferModule::find_by_id(uint16_t id, int connection, uint32_t side)
{
	// Each machine numbers its own sends, so one id can be in use in both directions on a
	// connection; side picks the direction. Finished slots are skipped, so late messages cannot
	// revive them.
	for (XferSlot &s : slots_) {
		if ((s.flags & (XFER_IN_USE | side)) == (XFER_IN_USE | side) && s.id == id && s.connection == connection &&
		    !(s.flags & (XFER_DONE | XFER_FAILED | XFER_TIMED_OUT)))
			return &s;
	}
	return nullptr;
}

void XferModule::receive(const uint8_t *m, int length, int connection)
{
	if (!m || length < 3)
		return;
	const uint16_t id = get_u16(m + 1);
	switch (m[0]) {
	case XFER_MSG_READY:
		if (XferSlot *s = find_by_id(id, connection, XFER_SENDER)) {
			// A READY is ignored until the header has gone out, so data cannot precede it.
			if ((s->flags & XFER_STARTED) && !(s->flags & XFER_HEADER_DUE))
				send_next(*s);
		}
		break;
	case XFER_MSG_ABORT:
		// An abort does not say which direction it means, so a sending slot with this id is tried
		// before a receiving one.
		if (XferSlot *s = find_by_id(id, connection, XFER_SENDER))
			fail(*s, XFER_FAILED, false);
		else if (XferSlot *r = find_by_id(id, connection, XFER_RECEIVER))
			fail(*r, XFER_FAILED, false);
		break;
	case XFER_MSG_HEADER:
		on_header(m, length, connection);
		break;
	case XFER_MSG_CHUNK:
		if (XferSlot *s = find_by_id(id, connection, XFER_RECEIVER))
			on_chunk(*s, m, length);
		break;
	case XFER_MSG_END:
		if (XferSlot *s = find_by_id(id, connection, XFER_RECEIVER))
			on_end(*s);
		break;
	default:
		break;
	}
}

void XferModule::on_header(const uint8_t *m, int length, int connection)
{
	const uint16_t id = get_u16(m + 1);
	// The same transfer announced twice: the first one stands.
	if (find_by_id(id, connection, XFER_RECEIVER))
		return;
	if (length < 7 || paused_) {
		refuse(id, connection);
		return;
	}
	// The limit leaves room for the prefix in temp_name: with a five-byte prefix a name may have
	// 58 bytes, which makes 63 plus the terminator. name_len is bounded first, so adding 8 to it
	// cannot wrap.
	const uint32_t name_len = get_u32(m + 3);
	const int prefix_len = (int)strlen(prefix_);
	// Every length is checked against the message before it is used, and the
	// name against what a slot holds before it is copied.
	if (name_len < 1 || name_len > (uint32_t)(XFER_NAME_SIZE - 1 - prefix_len) ||
	    (uint32_t)length - 7 < name_len + 8 || !xfer_name_is_bare((const char *)m + 7, (int)name_len)) {
		refuse(id, connection);
		return;
	}
	char name[XFER_NAME_SIZE];
	memcpy(name, m + 7, name_len);
	name[name_len] = 0;
	const uint32_t size = get_u32(m + 7 + name_len);
	const uint32_t crc = get_u32(m + 11 + name_len);
	if (size < 1 || size > (uint32_t)XFER_MAX_FILE) {
		refuse(id, connection);
		return;
	}
	// A name that could be a temporary file's, or the name of a download under
	// way, would let one transfer remove or overwrite another's file.
	bool clash = cstr_compare_nocase_n(name, prefix_, (size_t)prefix_len) == 0;
	// Finished downloads count too while their slots are still in use. Case is ignored, since some
	// file systems treat such names as the same file.
	for (const XferSlot &o : slots_)
		if ((o.flags & (XFER_IN_USE | XFER_RECEIVER)) == (XFER_IN_USE | XFER_RECEIVER) &&
		    cstr_compare_nocase(o.name, name) == 0)
			clash = true;
	if (clash) {
		refuse(id, connection);
		return;
	}
	int slot = -1;
	for (int i = 0; i < XFER_SLOTS && slot < 0; i++)
		if (!(slots_[i].flags & XFER_IN_USE))
			slot = i;
	if (slot < 0) {
		refuse(id, connection);
		return;
	}
	XferSlot &s = slots_[slot];
	// The reset sets the path type to XFER_PATH_LEVEL, so unless the accept callback changes it,
	// only a name ending in ".bcl" gets through.
	s = XferSlot();
	s.flags = XFER_IN_USE | XFER_RECEIVER;
	memcpy(s.name, name, name_len + 1);
	memcpy(s.temp_name, prefix_, (size_t)prefix_len);
	memcpy(s.temp_name + prefix_len, s.name, name_len + 1);
	s.size = (int32_t)size;
	s.checksum = crc;
	s.connection = connection;
	s.id = id;
	// The slot is filled in before this call so that the callback can look up its name and set its
	// path type. The file is not created yet, so refusing leaves nothing to remove.
	if (accept_ && !accept_(slot))
		s.flags |= XFER_REFUSED;
	const bool placed = s.path_type == XFER_PATH_OTHER || (s.path_type == XFER_PATH_LEVEL && has_level_extension(s.name));
	if ((s.flags & XFER_REFUSED) || !placed) {
		refuse(id, connection);
		s.flags |= XFER_REFUSED;
		free_slot(slot);
		return;
	}
	// create fails on an existing file, so a temporary file left from an earlier run has to go
	// first.
	files_->remove(s.temp_name);
	s.file = files_->create(s.temp_name);
	if (s.file < 0) {
		send(s, XFER_MSG_ABORT);
		free_slot(slot);
		return;
	}
	// XFER_STARTED is set at once, so a download does not wait for a turn in do_frame and is just
	// watched for its time-out. The READY that follows asks for the first chunk.
	s.flags |= XFER_STARTED | XFER_RECEIVING_DATA;
	send(s, XFER_MSG_READY);
}

void XferModule::on_chunk(XferSlot &s, const uint8_t *m, int length)
{
	if (!(s.flags & XFER_RECEIVING_DATA) || s.file < 0)
		return;
	// A message too short to hold the length field gives -1, which fails the first test below. The
	// write comes last in that chain, so a bad chunk puts nothing in the file. With 952 of 1000
	// bytes done, 48 more are taken and 49 are not.
	const int n = length >= 5 ? get_u16(m + 3) : -1;
	// A chunk longer than its message or past the announced size ends the transfer.
	if (n < 0 || n > length - 5 || n > s.size - s.done_bytes || !files_->write(s.file, m + 5, n)) {
		fail(s, XFER_FAILED, true);
		return;
	}
	s.done_bytes += n;
	send(s, XFER_MSG_READY);
}

void XferModule::on_end(XferSlot &s)
{
	if (!(s.flags & XFER_RECEIVING_DATA) || s.file < 0)
		return;
	// The file must be closed before its checksum is taken, because download_checksum reopens it
	// by name and would miss data still in the stream's buffer. Clearing s.file keeps fail from
	// closing the handle again.
	const bool closed = files_->close(s.file);
	s.file = -1;
	uint32_t crc = 0;
	if (!closed || s.done_bytes != s.size || !files_->download_checksum(s.temp_name, &crc) || crc != s.checksum) {
		fail(s, XFER_FAILED, true);
		return;
	}
	if (!files_->rename(s.temp_name, s.name)) {
		// Never over an existing file: the temporary one goes.
		fail(s, XFER_FAILED, true);
		return;
	}
	// The temporary name no longer exists, so the slot stops counting as an unfinished download
	// before the sender is told.
	s.flags &= ~XFER_RECEIVING_DATA;
	send(s, XFER_MSG_READY);
	finish(s, XFER_DONE);
}

void XferModule::do_frame()
{
	for (XferSlot &s : slots_) {
		if (!(s.flags & XFER_IN_USE) || (s.flags & (XFER_DONE | XFER_FAILED | XFER_TIMED_OUT)))
			continue;
		if (!(s.flags & XFER_STARTED)) {
			bool turn = true;
			// Among marked slots of one connection a single one runs at a time. Slots are visited
			// in index order, so of two waiting ones the lower index starts, and the other waits
			// until it has finished.
			if (s.flags & XFER_ONE_PER_CONNECTION) {
				for (const XferSlot &o : slots_) {
					if (&o != &s && (o.flags & (XFER_IN_USE | XFER_STARTED | XFER_ONE_PER_CONNECTION)) ==
								(XFER_IN_USE | XFER_STARTED | XFER_ONE_PER_CONNECTION) &&
					    !(o.flags & (XFER_DONE | XFER_FAILED | XFER_TIMED_OUT)) &&
					    o.connection == s.connection)
						turn = false;
				}
			}
			if (!turn)
				continue;
			s.flags |= XFER_STARTED;
			s.timeout.set(XFER_TIMEOUT_MS);
		}
		if (s.flags & XFER_HEADER_DUE)
			send_header(s);
		// Waiting slots never get this far, so time spent in the queue does not count. The peer is
		// not told.
		if (s.timeout.elapsed())
			fail(s, XFER_TIMED_OUT, false);
	}
}

int XferModule::status(int slot) const
{
	if (slot < 0 || slot >= XFER_SLOTS || !(slots_[slot].flags & XFER_IN_USE))
		return XFER_STATUS_FREE;
	// The end states are tested first because a finished slot normally still carries XFER_STARTED.
	const uint32_t f = slots_[slot].flags;
	if (f & XFER_TIMED_OUT)
		return XFER_STATUS_TIMED_OUT;
	if (f & XFER_FAILED)
		return XFER_STATUS_FAILED;
	if (f & XFER_DONE)
		return XFER_STATUS_DONE;
	if (!(f & XFER_STARTED))
		return XFER_STATUS_WAITING;
	return XFER_STATUS_IN_PROGRESS;
}

float XferModule::progress(int slot) const
{
	if (slot < 0 || slot >= XFER_SLOTS || !(slots_[slot].flags & XFER_IN_USE) || slots_[slot].size <= 0)
		return -1.0f;
	// A sender counts a chunk once it is sent, a receiver once it is written, so a sender can show
	// 1.0 before the last chunk is acknowledged.
	return (float)slots_[slot].done_bytes / (float)slots_[slot].size;
}

const XferSlot *XferModule::slot(int slot) const
{
	return slot >= 0 && slot < XFER_SLOTS ? &slots_[slot] : nullptr;
}

const char *XferModule::name(int slot) const
{
	return slot >= 0 && slot < XFER_SLOTS ? slots_[slot].name : "";
}

int XferModule::connection(int slot) const
{
	return slot >= 0 && slot < XFER_SLOTS ? slots_[slot].connection : -1;
}

int XferModule::path_type(int slot) const
{
	return slot >= 0 && slot < XFER_SLOTS ? slots_[slot].path_type : -1;
}

void XferModule::set_path_type(int slot, int path_type)
{
	if (slot >= 0 && slot < XFER_SLOTS)
		slots_[slot].path_type = path_type;
}

int XferModule::find(const char *name, uint32_t checksum) const
{
	for (int i = 0; i < XFER_SLOTS; i++) {
		const XferSlot &s = slots_[i];
		// Finished transfers match as well, as long as their slots have not been freed.
		if ((s.flags & XFER_IN_USE) && s.checksum == checksum && cstr_compare_nocase(s.name, name) == 0)
			return i;
	}
	return -1;
}

void XferModule::set_refused(int slot)
{
	if (slot >= 0 && slot < XFER_SLOTS)
		slots_[slot].flags |= XFER_REFUSED;
}

void XferModule::set_free_when_finished(int slot)
{
	if (slot >= 0 && slot < XFER_SLOTS)
		slots_[slot].flags |= XFER_FREE_WHEN_FINISHED;
}

// --- the game's module ---

namespace {

std::unique_ptr<XferModule> game_module;
// The slot that xfer_level_download_accept chose for the server's level. It goes back to -1
// wherever the functions below free all slots, since the index would then name an empty or reused
// slot.
int level_download = -1;

} // namespace

XferModule *xfer_module()
{
	return game_module.get();
}

void xfer_shutdown()
{
	game_module.reset();
	level_download = -1;
}

void xfer_init(XferAcceptFn accept, XferSendFn send, const char *prefix)
{
	// A later call keeps the module and its clean-up registration; init then frees the slots and
	// replaces the callbacks.
	if (!game_module) {
		game_module = std::make_unique<XferModule>(xfer_disk_files());
		plat_atexit(xfer_shutdown);
	}
	level_download = -1;
	game_module->init(std::move(accept), std::move(send), prefix);
}

int xfer_send_file(int connection, const char *name, int path_type, uint32_t extra_flags)
{
	return game_module ? game_module->send_file(connection, name, path_type, extra_flags) : -1;
}

void xfer_receive(const uint8_t *message, int length, int connection)
{
	if (game_module)
		game_module->receive(message, length, connection);
}

void xfer_do_frame()
{
	if (game_module)
		game_module->do_frame();
}

int xfer_status(int slot)
{
	return game_module ? game_module->status(slot) : XFER_STATUS_FREE;
}

float xfer_progress(int slot)
{
	return game_module ? game_module->progress(slot) : -1.0f;
}

void xfer_pause()
{
	if (game_module)
		game_module->pause();
}

void xfer_resume()
{
	if (game_module)
		game_module->resume();
}

void xfer_free_all()
{
	if (game_module)
		game_module->free_all();
	level_download = -1;
}

// --- level download ---

bool xfer_level_download_accept(int slot)
{
	if (!game_module)
		return false;
	// Runs as the accept callback, when the slot already has its name. The level's slot is not
	// marked to be freed, so its progress and status can still be read after it finishes. As a
	// level it must also pass on_header's ".bcl" test.
	if (cstr_compare_nocase(game_module->name(slot), multi_server_level_name()) == 0) {
		level_download = slot;
		game_module->set_path_type(slot, XFER_PATH_LEVEL);
	} else {
		game_module->set_path_type(slot, XFER_PATH_OTHER);
		game_module->set_free_when_finished(slot);
	}
	return true;
}

int xfer_level_download_slot()
{
	return level_download;
}

std::string xfer_download_screen_text(const char *level, float progress)
{
	// A progress of 0.476 becomes 48, and the -1 of an unknown slot becomes 0. snprintf cuts a
	// long level name to fit the line.
	const int percent = progress < 0.0f ? 0 : (int)std::lround(progress * 100.0f);
	char line[160];
	snprintf(line, sizeof line, "Downloading file: %s (%d%%)", level ? level : "", percent);
	return line;
}

void xfer_download_screen_draw()
{
	gr_set_color(0, 0, 0, 255);
	gr_reset_clip();
	gr_clear();
	gr_set_color(0, 255, 0, 128);
	// With no level download the slot is -1, xfer_progress returns -1 and the line shows 0%.
	const std::string line = xfer_download_screen_text(multi_server_level_name(), xfer_progress(level_download));
	const int x = gr_screen_width() / 2;
	font_draw_aligned(FONT_ALIGN_CENTER, x, 20, line.c_str(), -1, gr_mode_text);
	font_draw_aligned(FONT_ALIGN_CENTER, x, 40, "(Press ESC to abort)", -1, gr_mode_text);
}

bool xfer_download_screen_key(int key)
{
	if (key != KEY_ESC)
		return false;
	multi_stop();
	gamestate_set(GS_MAIN_MENU, false);
	return true;
}

int xfer_send_to_address(const NetAddress &address, const char *name, int path_type)
{
	Player *p = multi_player_by_address(address);
	if (!p || !p->net)
		return -1;
	// The socket number serves as the connection, and replies must come in under the same number
	// to find the slot. Several files for one player are sent one after another.
	return xfer_send_file(p->net->reliable_socket, name, path_type, XFER_ONE_PER_CONNECTION);
}

void xfer_receive_from(const uint8_t *message, int length, int socket)
{
	// The socket becomes the connection that find_by_id compares, so it must be the one given when
	// the file was sent.
	xfer_receive(message, length, socket);
}
