// File transfer: two modules joined in memory (messages dropped or delayed by
// a fixed seed), hostile headers and chunks, time-outs, the turn rule, the
// game's files on disk, and the level download's screen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/xfer.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "tests/support/test_support.h"
#include "tests/support/xfer_memory_files.h"

namespace xfer_test {

// Runs XferModule with its messages passed by callbacks in place of a network, and with a clock
// that moves only when a test advances it. Link joins a sender and a receiver: each step advances
// the time, runs both modules' frames and then delivers the messages that are due. Receiver holds
// one module alone and feeds it bytes built by header and chunk, collecting what it answers. Both
// keep their files in memory stores that the tests fill and inspect. The last tests use the disk
// and the game's own module, which are shared by the whole program and so must be shut down again.
constexpr int FRAME_MS = 16;
// How each module knows the other.
constexpr int TO_RECEIVER = 7, TO_SENDER = 3;

// Low byte first, whatever the machine's own order: 5 gives 05 00.
std::string u16s(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }
std::string u32s(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

// Layout: kind byte, 2-byte id, 4-byte name length, the name without a terminator, 4-byte size,
// 4-byte checksum. That is 15 bytes plus the name, so 20 for "x.bcl". The length is a separate
// argument so that a test can announce one that does not match the name.
std::string header(uint16_t id, const std::string &name, uint32_t size, uint32_t crc, uint32_t name_len)
{
	return std::string(1, (char)XFER_MSG_HEADER) + u16s(id) + u32s(name_len) + name + u32s(size) + u32s(crc);
}
std::string header(uint16_t id, const std::string &name, uint32_t size, uint32_t crc = 0)
{
	return header(id, name, size, crc, (uint32_t)name.size());
}
// Five bytes come before the data: kind, 2-byte id and 2-byte count. A claimed value of 0 or more
// replaces the true count, so a message can promise more than it carries.
std::string chunk(uint16_t id, const std::string &data, int claimed = -1)
{
	return std::string(1, (char)XFER_MSG_CHUNK) + u16s(id) + u16s((uint16_t)(claimed < 0 ? data.size() : claimed)) + data;
}
// Each byte depends on its position, so a lost, repeated or swapped chunk changes the content. The
// i / 7 term keeps the data from repeating every 256 bytes, as i * 131 alone would: byte 7 is 917
// + 1 = 918, stored as 150.
std::string pattern(size_t n)
{
	std::string s(n, 0);
	for (size_t i = 0; i < n; i++)
		s[i] = (char)(i * 131 + i / 7);
	return s;
}
uint32_t crc_of(const std::string &s)
{
	Crc32 c;
	return crc32_update(c, s.data(), s.size());
}

// A message in flight; due is the first frame number in which step may deliver it.
struct Msg {
	std::string bytes;
	int due;
};

// A sending and a receiving module joined by two one-way queues. Each message
// is dropped with drop_chance or held for 0..max_delay frames (order kept).
class Link {
public:
	// The defaults make a perfect line: nothing dropped and no delay beyond the one frame each
	// message takes. The same seed gives the same losses, so a failing run can be repeated.
	explicit Link(unsigned seed = 1, double drop_chance = 0.0, int max_delay = 0)
	    : rng(seed), drop(drop_chance), delay(max_delay)
	{
		// The test and the module share each store, so sources can be added and downloads read
		// while the module is working.
		sender_store = std::make_shared<XferMemoryStore>();
		receiver_store = std::make_shared<XferMemoryStore>();
		sender = std::make_unique<XferModule>(std::make_unique<XferMemoryFiles>(sender_store));
		receiver = std::make_unique<XferModule>(std::make_unique<XferMemoryFiles>(receiver_store));
		// The callbacks hold this, so a Link must stay where it was built for as long as its
		// modules live. The sender gets no accept callback because files go only one way here.
		sender->init(nullptr, [this](const uint8_t *m, int n, int c) { queue(to_receiver, m, n, c, TO_RECEIVER); },
			     "");
		// The hook is looked up at each header, not at construction, so a test may set accept
		// after building the Link.
		receiver->init([this](int slot) { return accept ? accept(slot) : accept_other(slot); },
			       [this](const uint8_t *m, int n, int c) { queue(to_sender, m, n, c, TO_SENDER); }, "");
	}

	bool accept_other(int slot)
	{
		receiver->set_path_type(slot, XFER_PATH_OTHER);
		return true;
	}

	void queue(std::deque<Msg> &q, const uint8_t *m, int n, int connection, int expected)
	{
		// Recorded before the drop is decided, so sent also counts messages that never arrive.
		// Tests rely on this to count what a module tried to send.
		sent.push_back(std::string((const char *)m, (size_t)n));
		// Nobody listens on another connection.
		if (connection != expected || std::uniform_real_distribution<double>(0, 1)(rng) < drop)
			return;
		// One hop a frame at the soonest.
		int due = frame + 1 + (delay ? (int)(rng() % (unsigned)(delay + 1)) : 0);
		// A message never becomes due before the one ahead of it: behind a message due in frame
		// 12, one drawn for frame 10 waits until 12. step looks only at the front of a queue, so
		// due must not decrease along it.
		if (!q.empty() && q.back().due > due)
			due = q.back().due;
		// Copied, because delivery happens in a later frame, when the module's buffer may hold
		// something else.
		q.push_back({std::string((const char *)m, (size_t)n), due});
	}

	// One frame: both modules' frames, then whatever is due, both ways.
	void step()
	{
		// Time moves before the modules run, so their time-outs see the new frame.
		timestamp_advance(FRAME_MS);
		frame++;
		sender->do_frame();
		receiver->do_frame();
		// Alternates between the directions until neither front message is due. Answers sent
		// during delivery are due in the next frame at the earliest, so this loop ends.
		for (bool more = true; more;) {
			more = false;
			if (!to_receiver.empty() && to_receiver.front().due <= frame) {
				Msg m = to_receiver.front();
				to_receiver.pop_front();
				// The same line is 7 to the sender and 3 to the receiver: what was sent to 7
				// arrives as coming from 3.
				receiver->receive((const uint8_t *)m.bytes.data(), (int)m.bytes.size(), TO_SENDER);
				more = true;
			}
			if (!to_sender.empty() && to_sender.front().due <= frame) {
				Msg m = to_sender.front();
				to_sender.pop_front();
				sender->receive((const uint8_t *)m.bytes.data(), (int)m.bytes.size(), TO_RECEIVER);
				more = true;
			}
		}
	}

	// Steps until the slot is neither waiting nor in progress (or the limit).
	void run(int slot, int limit = 20000)
	{
		// Relies on the status values being ordered, with waiting and in progress above the
		// finished, failed and free ones. The limit keeps a stuck transfer from hanging the test.
		for (int i = 0; i < limit && sender->status(slot) >= XFER_STATUS_IN_PROGRESS; i++)
			step();
		// The sender may finish first; these frames deliver what is still on its way and let the
		// receiver settle.
		for (int i = 0; i < 10; i++)
			step();
	}

	std::mt19937 rng;
	double drop;
	int delay;
	int frame = 0;
	std::shared_ptr<XferMemoryStore> sender_store, receiver_store;
	std::unique_ptr<XferModule> sender, receiver;
	std::deque<Msg> to_receiver, to_sender;
	std::vector<std::string> sent; // every message, both ways
	std::function<bool(int)> accept;
};

// A receiving module alone: raw messages in, its answers out.
class Receiver {
public:
	Receiver()
	{
		store = std::make_shared<XferMemoryStore>();
		module = std::make_unique<XferModule>(std::make_unique<XferMemoryFiles>(store));
		// path_type is read when a header arrives, so a test can change it after construction.
		// Setting it to 0 gives a type the module does not know.
		module->init(
			[this](int slot) {
				module->set_path_type(slot, path_type);
				return true;
			},
			[this](const uint8_t *m, int n, int) { answers.push_back(std::string((const char *)m, (size_t)n)); },
			"");
	}
	// Everything comes from connection 1; a test that needs a second sender calls receive itself.
	void in(const std::string &m) { module->receive((const uint8_t *)m.data(), (int)m.size(), 1); }
	// Counts each slot that is not free, so a finished or failed download that still holds its
	// slot would show up too.
	int slots_in_use() const
	{
		int n = 0;
		for (int i = 0; i < XFER_SLOTS; i++)
			n += module->status(i) != XFER_STATUS_FREE;
		return n;
	}

	std::shared_ptr<XferMemoryStore> store;
	std::unique_ptr<XferModule> module;
	std::vector<std::string> answers;
	int path_type = XFER_PATH_LEVEL;
};

TEST(Xfer, FilesArriveWholeWithTheirChecksumInChunksOf486LessTheName)
{
	const std::string name = "twenty_char_name.bcl";
	ASSERT_EQ(name.size(), 20u);
	// With a 20-byte name a chunk carries 486 - 20 = 466 bytes. The sizes are the smallest file,
	// exactly one full chunk, one byte more, and 100000 bytes, which take 214 full chunks and a
	// last one of 276.
	for (size_t size : {1u, 466u, 467u, 100000u}) {
		for (int delay : {0, 3}) {
			SCOPED_TRACE("size " + std::to_string(size) + " delay " + std::to_string(delay));
			Link link(42, 0.0, delay);
			link.accept = [&](int slot) {
				link.receiver->set_path_type(slot, XFER_PATH_LEVEL);
				return true;
			};
			const std::string data = pattern(size);
			link.sender_store->sources[name] = data;
			const int slot = link.sender->send_file(TO_RECEIVER, name.c_str(), 0, 0);
			ASSERT_GE(slot, 0);
			// send_file only takes the slot; nothing is sent until the module's next frame.
			EXPECT_EQ(link.sender->status(slot), XFER_STATUS_WAITING);
			link.run(slot);
			EXPECT_EQ(link.sender->status(slot), XFER_STATUS_DONE);
			EXPECT_FLOAT_EQ(link.sender->progress(slot), 1.0f);
			ASSERT_EQ(link.receiver_store->downloads.size(), 1u) << "the temporary file is gone";
			EXPECT_EQ(link.receiver_store->downloads[name], data);
			// A finished download keeps its slot and can be found by name and checksum until it is
			// freed.
			EXPECT_EQ(link.receiver->status(link.receiver->find(name.c_str(), crc_of(data))), XFER_STATUS_DONE);
			std::vector<size_t> chunks;
			// The 5 bytes before the data are taken off to get the size of the content.
			for (const std::string &m : link.sent)
				if (m[0] == XFER_MSG_CHUNK)
					chunks.push_back(m.size() - 5);
			// Division rounded up: 466 bytes give 1 chunk, 467 give (467 + 465) / 466 = 2.
			ASSERT_EQ(chunks.size(), (size + 465) / 466);
			for (size_t i = 0; i + 1 < chunks.size(); i++)
				EXPECT_EQ(chunks[i], 466u);
			EXPECT_EQ(chunks.back(), size - 466 * (chunks.size() - 1));
			// Both slots are still taken here, so the files must be closed at the end of the
			// transfer and not when the slot is freed.
			EXPECT_EQ(link.sender_store->open_count, 0);
			EXPECT_EQ(link.receiver_store->open_count, 0);
		}
	}
}

TEST(Xfer, FilesThatCannotBeSentAndAPausedModuleGetNoSlot)
{
	Link link;
	link.sender_store->sources["empty.bcl"] = "";
	link.sender_store->sources["big.bin"] = std::string(XFER_MAX_FILE + 1, 'x');
	link.sender_store->sources["ok.bcl"] = "data";
	EXPECT_EQ(link.sender->send_file(TO_RECEIVER, "empty.bcl", 0, 0), -1);
	EXPECT_EQ(link.sender->send_file(TO_RECEIVER, "missing.bcl", 0, 0), -1);
	EXPECT_EQ(link.sender->send_file(TO_RECEIVER, "big.bin", 0, 0), -1);
	EXPECT_EQ(link.sender->send_file(TO_RECEIVER, std::string(64, 'n').c_str(), 0, 0), -1);
	// A refused send returns no slot, so a file left open by it could never be closed through one.
	EXPECT_EQ(link.sender_store->open_count, 0);

	link.sender->pause();
	EXPECT_EQ(link.sender->send_file(TO_RECEIVER, "ok.bcl", 0, 0), -1);
	link.sender->resume();
	// A paused receiver refuses the header.
	link.receiver->pause();
	const int slot = link.sender->send_file(TO_RECEIVER, "ok.bcl", 0, 0);
	ASSERT_GE(slot, 0);
	link.run(slot);
	// Failed, not timed out: the paused receiver answers with a refusal, and the sender does not
	// have to wait for silence.
	EXPECT_EQ(link.sender->status(slot), XFER_STATUS_FAILED);
	EXPECT_TRUE(link.receiver_store->downloads.empty());
	EXPECT_TRUE(link.receiver_store->touched.empty());

	// Every slot taken: the next file finds none.
	link.receiver->resume();
	// A failed send keeps its slot until it is freed. Without this call the loop below would run
	// out one file early.
	link.sender->free_slot(slot);
	for (int i = 0; i < XFER_SLOTS; i++)
		ASSERT_GE(link.sender->send_file(TO_RECEIVER, "ok.bcl", 0, 0), 0);
	EXPECT_EQ(link.sender->send_file(TO_RECEIVER, "ok.bcl", 0, 0), -1);
	link.sender->free_all();
	EXPECT_EQ(link.sender_store->open_count, 0);
}

TEST(Xfer, ASilentPeerTimesOutTenSecondsAfterItsLastMessage)
{
	Link link;
	link.sender_store->sources["level.bcl"] = pattern(5000);
	const int slot = link.sender->send_file(TO_RECEIVER, "level.bcl", 0, 0);
	// Three chunks go through, then the line goes dead both ways.
	int chunks = 0;
	// Recounts the whole log after each step and stops as soon as the third chunk has been sent.
	for (int i = 0; i < 100 && chunks < 3; i++) {
		link.step();
		chunks = 0;
		for (const std::string &m : link.sent)
			chunks += m[0] == XFER_MSG_CHUNK;
	}
	ASSERT_EQ(chunks, 3);
	link.drop = 1.0;
	// This step still delivers the third chunk, but whatever is sent from now on is dropped.
	// Clearing the queues afterwards leaves nothing that could restart either side's wait.
	link.step();
	link.to_receiver.clear();
	link.to_sender.clear();
	// Taken after that step, because its dropped answers are logged as well.
	const size_t quiet_since = link.sent.size();
	// Ten seconds at 16 ms are 625 frames. The receiver last heard something in the step above, so
	// 623 more make 9968 ms, just short of the limit, and the four after that bring it to 10032
	// ms.
	const int frames = XFER_TIMEOUT_MS / FRAME_MS;
	for (int i = 0; i < frames - 2; i++)
		link.step();
	EXPECT_EQ(link.sender->status(slot), XFER_STATUS_IN_PROGRESS);
	EXPECT_EQ(link.receiver->status(0), XFER_STATUS_IN_PROGRESS);
	for (int i = 0; i < 4; i++)
		link.step();
	EXPECT_EQ(link.sender->status(slot), XFER_STATUS_TIMED_OUT);
	EXPECT_EQ(link.receiver->status(0), XFER_STATUS_FREE) << "a receiving slot is let go";
	EXPECT_EQ(link.sent.size(), quiet_since) << "a time-out sends nothing";
	EXPECT_TRUE(link.receiver_store->downloads.empty()) << "the partial file is removed";
	EXPECT_EQ(link.receiver_store->open_count, 0);

	// Dropped messages at random: each side ends, either whole or timed out.
	for (unsigned seed : {3u, 11u, 29u}) {
		Link lossy(seed, 0.02, 2);
		const std::string data = pattern(20000);
		lossy.sender_store->sources["level.bcl"] = data;
		const int s = lossy.sender->send_file(TO_RECEIVER, "level.bcl", 0, 0);
		lossy.run(s);
		lossy.run(s, 1000);
		// Longer than the time-out, so a receiver whose sender has already stopped gives up as
		// well.
		for (int i = 0; i < frames + 10; i++)
			lossy.step();
		const int st = lossy.sender->status(s);
		// Which end is reached depends on the messages lost. The rule is that a file left behind
		// is whole: a forgotten temporary one would show under its prefixed name.
		EXPECT_TRUE(st == XFER_STATUS_DONE || st == XFER_STATUS_TIMED_OUT) << st;
		for (auto &[n, bytes] : lossy.receiver_store->downloads)
			EXPECT_TRUE(n == "level.bcl" && bytes == data) << n;
	}
}

TEST(Xfer, HostileHeadersAreRefusedAndCreateNothing)
{
	struct Case {
		const char *what;
		std::string message;
		int path_type;
	};
	// Each entry breaks one rule and uses id 5 throughout. Names must leave room for the 5-byte
	// prefix within 63 bytes: 55 + 4 + 5 = 64 is one too many. The header cut to 14 bytes ends
	// inside the size field, and a claimed name length of 9 swallows the size, leaving 4 bytes
	// where 8 are needed.
	const Case cases[] = {
		{"parent folder", header(5, "../x.bcl", 10), XFER_PATH_LEVEL},
		{"slash", header(5, "a/b", 10), XFER_PATH_OTHER},
		{"backslash", header(5, "a\\b", 10), XFER_PATH_OTHER},
		{"drive", header(5, "c:x.bcl", 10), XFER_PATH_LEVEL},
		{"leading dot", header(5, ".x.bcl", 10), XFER_PATH_LEVEL},
		{"control byte", header(5, std::string("x\n.bcl"), 10), XFER_PATH_LEVEL},
		{"64-byte name", header(5, std::string(60, 'a') + ".bcl", 10), XFER_PATH_LEVEL},
		{"name with the prefix too long", header(5, std::string(55, 'a') + ".bcl", 10), XFER_PATH_LEVEL},
		{"4 GiB name", header(5, "x.bcl", 10, 0, 0xFFFFFFFFu), XFER_PATH_LEVEL},
		{"empty name", header(5, "", 10), XFER_PATH_LEVEL},
		{"name past the message", header(5, "x.bcl", 10, 0, 9), XFER_PATH_LEVEL},
		{"cut short", header(5, "x.bcl", 10).substr(0, 14), XFER_PATH_LEVEL},
		{"size 2^31", header(5, "x.bcl", 0x80000000u), XFER_PATH_LEVEL},
		{"above 16 MiB", header(5, "x.bcl", XFER_MAX_FILE + 1), XFER_PATH_LEVEL},
		{"size 0", header(5, "x.bcl", 0), XFER_PATH_LEVEL},
		{"level not named .bcl", header(5, "x.exe", 10), XFER_PATH_LEVEL},
		{"unknown path type", header(5, "x.bcl", 10), 0},
		{"a temporary file's name", header(5, "XFER_x.bcl", 10), XFER_PATH_LEVEL},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Receiver r;
		r.path_type = c.path_type;
		r.in(c.message);
		ASSERT_EQ(r.answers.size(), 1u);
		// The answer carries the sender's own id, which is how the sender knows which of its
		// transfers was refused.
		EXPECT_EQ(r.answers[0], std::string(1, (char)XFER_MSG_ABORT) + u16s(5));
		EXPECT_EQ(r.slots_in_use(), 0);
		EXPECT_TRUE(r.store->touched.empty());
		EXPECT_TRUE(r.store->downloads.empty());
	}

	// The longest names that do fit: 63 bytes with the prefix, either path type.
	Receiver r;
	// 54 + 4 bytes and the 5-byte prefix make exactly 63.
	const std::string longest = std::string(54, 'a') + ".bcl";
	r.in(header(6, longest, 10));
	ASSERT_EQ(r.answers.size(), 1u);
	EXPECT_EQ(r.answers[0], std::string(1, (char)XFER_MSG_READY) + u16s(6));
	// Until it is finished, a download lives under its prefixed temporary name.
	EXPECT_EQ(r.store->downloads.count(XFER_DEFAULT_PREFIX + longest), 1u);
	// A second download of a name under way (from anyone, in any case) is refused.
	r.in(header(7, "Busy.bcl", 10));
	// 23 is the full message: 15 fixed bytes and an 8-byte name. It comes from connection 2 in
	// other letter case, so the clash must be found across connections and without regard to case.
	r.module->receive((const uint8_t *)header(7, "busy.BCL", 10).data(), 23, 2);
	ASSERT_EQ(r.answers.size(), 3u);
	EXPECT_EQ(r.answers[2], std::string(1, (char)XFER_MSG_ABORT) + u16s(7));
	EXPECT_EQ(r.slots_in_use(), 2);
	// Back to one answer, so the check below shows that the ignored messages added none.
	r.answers.resize(1);
	// Messages too short to name a slot, and of unknown kinds, are ignored.
	for (const std::string &m : {std::string(), std::string("\x03\x06", 2), std::string("\x09\x06\x00", 3)})
		r.in(m);
	EXPECT_EQ(r.answers.size(), 1u);
}

TEST(Xfer, BadChunksAndEndingsAbortTheDownloadAndLeaveNothing)
{
	const std::string data = pattern(600);
	struct Case {
		const char *what;
		std::vector<std::string> messages;
	};
	// In the raw strings the first byte is the kind (3 chunk, 4 end, 1 abort) and the next two are
	// id 9. Their lengths are given because a zero byte would otherwise end the string early. The
	// wrong-checksum case keeps the right length and changes only the last byte, so nothing but
	// the checksum can reject it.
	const Case cases[] = {
		{"chunk past the announced size", {chunk(9, data), chunk(9, "more")}},
		{"chunk longer than its message", {chunk(9, data.substr(0, 10), 400)}},
		{"chunk header cut short", {std::string("\x03\x09\x00\x05", 4)}},
		{"end before all data", {chunk(9, data.substr(0, 100)), std::string("\x04\x09\x00", 3)}},
		{"wrong checksum", {chunk(9, data.substr(0, 599) + "!"), std::string("\x04\x09\x00", 3)}},
		{"sender aborts", {chunk(9, data.substr(0, 100)), std::string("\x01\x09\x00", 3)}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Receiver r;
		r.in(header(9, "x.bcl", 600, crc_of(data)));
		for (const std::string &m : c.messages)
			r.in(m);
		EXPECT_EQ(r.slots_in_use(), 0) << "the slot is let go";
		EXPECT_TRUE(r.store->downloads.empty());
		EXPECT_EQ(r.store->open_count, 0);
		// The sender has already given up in that case, so the test asks for no answer to it.
		if (std::string(c.what) != "sender aborts") {
			EXPECT_EQ(r.answers.back(), std::string(1, (char)XFER_MSG_ABORT) + u16s(9));
		}
	}
	// A failed write answers with an abort too.
	Receiver w;
	w.in(header(9, "x.bcl", 600, crc_of(data)));
	// Set after the header, so the file is opened normally and it is the first chunk's write that
	// fails.
	w.store->fail_writes = true;
	w.in(chunk(9, data.substr(0, 10)));
	EXPECT_EQ(w.answers.back(), std::string(1, (char)XFER_MSG_ABORT) + u16s(9));
	EXPECT_TRUE(w.store->downloads.empty());
}

TEST(Xfer, AFinishedFileNeverReplacesAnExistingOne)
{
	Receiver r;
	r.store->downloads["x.bcl"] = "mine";
	const std::string data = pattern(50);
	r.in(header(2, "x.bcl", 50, crc_of(data)));
	r.in(chunk(2, data));
	r.in(std::string("\x04\x02\x00", 3));
	// The name clash is met at the end message, after the data has arrived, and the sender is told
	// with an abort.
	EXPECT_EQ(r.answers.back(), std::string(1, (char)XFER_MSG_ABORT) + u16s(2));
	// Only the old file remains, so the temporary copy has been removed as well.
	EXPECT_EQ(r.store->downloads.size(), 1u);
	EXPECT_EQ(r.store->downloads["x.bcl"], "mine");
	EXPECT_EQ(r.slots_in_use(), 0);

	// A refusal by the accept callback, through the flag.
	Receiver q;
	// This second init replaces the callbacks from the constructor. The callback returns true and
	// yet the file is refused, so the flag outweighs the return value.
	q.module->init([&](int slot) {
		q.module->set_path_type(slot, XFER_PATH_LEVEL);
		q.module->set_refused(slot);
		return true;
	},
		       [&](const uint8_t *m, int n, int) { q.answers.push_back(std::string((const char *)m, (size_t)n)); },
		       "");
	q.in(header(2, "x.bcl", 50, crc_of(data)));
	EXPECT_EQ(q.answers.back(), std::string(1, (char)XFER_MSG_ABORT) + u16s(2));
	EXPECT_TRUE(q.store->touched.empty());
}

TEST(Xfer, OnePerConnectionWaitsForTheTransferAheadOfIt)
{
	Link link;
	link.sender_store->sources["a.bcl"] = pattern(2000);
	link.sender_store->sources["b.bcl"] = pattern(300);
	const int a = link.sender->send_file(TO_RECEIVER, "a.bcl", 0, XFER_ONE_PER_CONNECTION);
	const int b = link.sender->send_file(TO_RECEIVER, "b.bcl", 0, XFER_ONE_PER_CONNECTION);
	// Nobody listens on this connection, so the transfer would never end by itself; it is there to
	// show that the turn rule counts per connection, and it is freed below.
	const int other = link.sender->send_file(TO_RECEIVER + 1, "b.bcl", 0, XFER_ONE_PER_CONNECTION);
	link.step();
	EXPECT_EQ(link.sender->status(a), XFER_STATUS_IN_PROGRESS);
	EXPECT_EQ(link.sender->status(b), XFER_STATUS_WAITING);
	EXPECT_EQ(link.sender->status(other), XFER_STATUS_IN_PROGRESS) << "another connection goes at once";
	// Messages name their transfer by id, so two transfers on one connection must not share one.
	EXPECT_NE(link.sender->slot(a)->id, link.sender->slot(b)->id);
	link.sender->free_slot(other);
	link.run(a);
	EXPECT_EQ(link.sender->status(a), XFER_STATUS_DONE);
	link.run(b);
	EXPECT_EQ(link.sender->status(b), XFER_STATUS_DONE);
	EXPECT_EQ(link.receiver_store->downloads.size(), 2u);

	// Free-when-finished lets the slot go at once.
	link.sender_store->sources["c.bcl"] = "c";
	const int c = link.sender->send_file(TO_RECEIVER, "c.bcl", 0, XFER_FREE_WHEN_FINISHED);
	link.run(c);
	// Free instead of done: with this flag the result can no longer be read from the slot, and the
	// test looks at the stored file.
	EXPECT_EQ(link.sender->status(c), XFER_STATUS_FREE);
	EXPECT_EQ(link.receiver_store->downloads["c.bcl"], "c");
}

TEST(Xfer, DiskFilesLandOnlyInTheDownloadFolder)
{
	namespace fs = std::filesystem;
	TempDir dir;
	dir.write("arena.bcl", pattern(1500));
	dir.write("arena2.bcl", pattern(700));
	// Ends whatever file system an earlier test left, so that init starts afresh on the temporary
	// folder.
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".bcl", 0);
	const std::string downloads = std::string(file_write_root()) + XFER_DOWNLOAD_FOLDER;

	// Declared before the modules whose callbacks write into them, so they outlive those modules.
	std::vector<std::string> to_b, to_a;
	XferModule a(xfer_disk_files()), b(xfer_disk_files());
	a.init(nullptr, [&](const uint8_t *m, int n, int) { to_b.emplace_back((const char *)m, (size_t)n); }, "");
	b.init([&](int) { return true; }, [&](const uint8_t *m, int n, int) { to_a.emplace_back((const char *)m, (size_t)n); },
	       "");
	// Always runs 100 frames, 1.6 s of module time: enough for these small files and well below
	// the time-out.
	auto pump = [&] {
		for (int i = 0; i < 100; i++) {
			timestamp_advance(FRAME_MS);
			a.do_frame();
			b.do_frame();
			// The exchange empties the queue before delivery, so no message is delivered twice and
			// the batch being walked cannot grow.
			for (const std::string &m : std::exchange(to_b, {}))
				b.receive((const uint8_t *)m.data(), (int)m.size(), 1);
			for (const std::string &m : std::exchange(to_a, {}))
				a.receive((const uint8_t *)m.data(), (int)m.size(), 1);
		}
	};
	const int slot = a.send_file(1, "arena.bcl", 0, 0);
	ASSERT_GE(slot, 0);
	pump();
	EXPECT_EQ(a.status(slot), XFER_STATUS_DONE);
	std::ifstream got(downloads + "/arena.bcl", std::ios::binary);
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), pattern(1500));

	// A link planted at the final name is never written through, nor replaced.
	const std::string outside = dir.path() + "/outside.bcl";
	// The link's target does not exist, so a write that followed the link would create it, and the
	// check on outside would notice.
	ASSERT_EQ(symlink(outside.c_str(), (downloads + "/arena2.bcl").c_str()), 0);
	const int again = a.send_file(1, "arena2.bcl", 0, 0);
	pump();
	EXPECT_EQ(a.status(again), XFER_STATUS_FAILED);
	EXPECT_FALSE(fs::exists(outside));
	// is_symlink looks at the link itself; exists would follow it to the missing target and report
	// false.
	EXPECT_TRUE(fs::is_symlink(downloads + "/arena2.bcl"));

	// Hostile headers: nothing new anywhere under the game folder.
	std::vector<std::string> before;
	// Walks the game folder from the top, so a file that landed beside the download folder would
	// be seen too.
	for (const auto &e : fs::recursive_directory_iterator(dir.path()))
		before.push_back(e.path().string());
	for (const std::string &m : {header(40, "../x.bcl", 10), header(41, "a/b.bcl", 10), header(42, "..", 10)})
		b.receive((const uint8_t *)m.data(), (int)m.size(), 1);
	std::vector<std::string> after;
	for (const auto &e : fs::recursive_directory_iterator(dir.path()))
		after.push_back(e.path().string());
	EXPECT_EQ(after, before);
	file_system_shutdown();
}

TEST(Xfer, TheGameModuleIsIdleUntilInitialised)
{
	// The module is one for the whole program: a test that calls xfer_init must also call
	// xfer_shutdown, or this fails depending on the order the tests run in.
	ASSERT_EQ(xfer_module(), nullptr) << "nothing in the game starts the module";
	// The game's wrappers must cope without a module: the frame does nothing, sending gives -1 and
	// a slot reads as free.
	xfer_do_frame();
	EXPECT_EQ(xfer_send_file(1, "x.bcl", 0, 0), -1);
	EXPECT_EQ(xfer_status(0), XFER_STATUS_FREE);
	EXPECT_EQ(xfer_level_download_slot(), -1);
}

TEST(Xfer, DownloadScreenShowsTheRoundedProgressAndEscLeaves)
{
	EXPECT_EQ(xfer_download_screen_text("dm_hall.bcl", 0.0f), "Downloading file: dm_hall.bcl (0%)");
	// 12.5 is rounded up to 13, where cutting off the fraction would show 12. The negative
	// progress below is shown as 0.
	EXPECT_EQ(xfer_download_screen_text("dm_hall.bcl", 0.125f), "Downloading file: dm_hall.bcl (13%)");
	EXPECT_EQ(xfer_download_screen_text("dm_hall.bcl", -1.0f), "Downloading file: dm_hall.bcl (0%)");
	EXPECT_EQ(xfer_download_screen_text("dm_hall.bcl", 1.0f), "Downloading file: dm_hall.bcl (100%)");
	EXPECT_FALSE(xfer_download_screen_key(KEY_ESC + 1));
	// Clears any pending state, so the main menu seen below can only come from the key.
	gamestate_init();
	EXPECT_TRUE(xfer_download_screen_key(KEY_ESC));
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
	// Drops the requested menu, which would otherwise still be pending for the next test.
	gamestate_init();
}

TEST(Xfer, TheLevelDownloadTakesTheServersLevelAndFreesOtherFiles)
{
	TempDir dir;
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	std::vector<std::string> answers;
	xfer_init(xfer_level_download_accept,
		  [&](const uint8_t *m, int n, int) { answers.emplace_back((const char *)m, (size_t)n); }, "");
	// Written in lower case while the header below says "DM_Hall.bcl": the level is matched
	// without regard to case, and the slot keeps the sender's spelling.
	snprintf(multi_state.server_level, sizeof multi_state.server_level, "%s", "dm_hall.bcl");
	// The other file comes first, so the level's slot has to be found by name and not by being the
	// first one in use.
	for (const std::string &m : {header(1, "notes.txt", 10), header(2, "DM_Hall.bcl", 10)})
		xfer_receive((const uint8_t *)m.data(), (int)m.size(), 4);
	ASSERT_EQ(answers.size(), 2u);
	EXPECT_EQ(answers[1], std::string(1, (char)XFER_MSG_READY) + u16s(2));
	const int level = xfer_level_download_slot();
	ASSERT_GE(level, 0);
	EXPECT_STREQ(xfer_module()->name(level), "DM_Hall.bcl");
	EXPECT_EQ(xfer_module()->path_type(level), XFER_PATH_LEVEL);
	// header leaves the checksum at 0 unless told otherwise, so the lookup uses 0 as well.
	const int other = xfer_module()->find("notes.txt", 0);
	ASSERT_GE(other, 0);
	EXPECT_EQ(xfer_module()->path_type(other), XFER_PATH_OTHER);
	// Nothing waits for the result of a file that is not the level, so its slot must go by itself
	// when the transfer ends.
	EXPECT_TRUE(xfer_module()->slot(other)->flags & XFER_FREE_WHEN_FINISHED);
	EXPECT_FLOAT_EQ(xfer_progress(level), 0.0f);
	xfer_free_all();
	EXPECT_EQ(xfer_status(level), XFER_STATUS_FREE);
	// multi_state is shared with other tests, so the level name must not stay behind.
	multi_state.server_level[0] = 0;
	// The module goes as at the program's end, so that a test of the program's
	// start finds none.
	xfer_shutdown();
	file_system_shutdown();
}

} // namespace xfer_test
