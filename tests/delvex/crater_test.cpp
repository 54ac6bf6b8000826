// Crater requests, the queue, the per-frame driver, crater records, the two
// packets and the replays, on a generated two-room level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gamesrc/multi/multi_net.h"
#include "gamesrc/save_restore/sr.h"
#include "tests/delvex/delvex_fixture.h"
#include "tests/support/delvex_writer.h"

namespace {

namespace dw = delvex_writer;

// Points on the walls, floor and ceiling of rooms 0 and 1, away from the
// crate, the pane and each other.
const Vector3 wall_points[] = {{6, 4, 12}, {10, 4, 12}, {13, 4, 12}, {12, 0, 9},
			       {12, 8, 3}, {20, 0, 6}, {24, 0, 6}, {28, 4, 12}};

// The rooms meet at x = 16, so points 0 to 4 of wall_points lie in room 0 and points 5 to 7 in
// room 1.
int room_of(const Vector3 &p)
{
	return p.x < 16.0f ? 0 : 1;
}

std::vector<Vector3> positions(const DelvexEventNode *head)
{
	std::vector<Vector3> out;
	// The list is circular and its head carries no event. The walk ends on coming back to the
	// head, and an empty list, whose head points to itself, gives no positions.
	for (const DelvexEventNode *n = head->next; n != head; n = n->next)
		out.push_back(n->event.position);
	return out;
}

void expect_near(const Vector3 &a, const Vector3 &b, float tol)
{
	EXPECT_NEAR(a.x, b.x, tol);
	EXPECT_NEAR(a.y, b.y, tol);
	EXPECT_NEAR(a.z, b.z, tol);
}

class Crater : public DelvexLevel {
protected:
	// Takes an index into wall_points and derives the room from the point, so the two cannot
	// disagree. Returns whether the request was accepted.
	bool crater(int i, float size = 2.0f, unsigned flags = 0, int shape = DELVEX_SHAPE_HOLEY,
		    Vector3 dir = {0, 1, 0})
	{
		const Vector3 &p = wall_points[i];
		return delvex_create_crater(size, -1, room(room_of(p)), p, dir, shape, flags);
	}

	// The packet's payload handed to its handler.
	void deliver(int type, const std::string &payload)
	{
		NetReader in(reinterpret_cast<const uint8_t *>(payload.data()), (int)payload.size());
		// Calls the handler straight from the table, so payload must come without its packet
		// header, and the dispatcher's check of the sender is not involved.
		multi_packet_info(type).handler(in, NetAddress{}, nullptr);
	}
};

TEST_F(Crater, RequestsAreRefusedOrQueued)
{
	struct Case {
		const char *what;
		float size;
		int shape;
		bool null_room;
		bool client;
		int hardness;
		bool made;
	} cases[] = {
		{"size 1.0", 1.0f, 0, false, false, 0, true},
		{"size 0.99", 0.99f, 0, false, false, 0, false},
		{"shape 3", 2.0f, 3, false, false, 0, true},
		{"shape 4", 2.0f, 4, false, false, 0, false},
		{"shape -1", 2.0f, -1, false, false, 0, false},
		{"no room", 2.0f, 0, true, false, 0, false},
		{"a size past the level", 100.0f, 0, false, false, 0, false},
		{"a client", 2.0f, 0, false, true, 0, false},
		{"hardness 99", 2.0f, 0, false, false, 99, true},
		{"hardness 100", 2.0f, 0, false, false, 100, false},
	};
	// A room that belongs to no level; it must be refused even though everything else in the
	// request is valid.
	Room other;
	EXPECT_FALSE(delvex_create_crater(2.0f, -1, &other, wall_points[0], {0, 1, 0}, 0, 0)) << "a room of another solid";
	for (const Case &c : cases) {
		// A fresh level for each case, because records and waiting requests would otherwise add up
		// and distort the counts.
		unload_level();
		load_level({.liquid = false});
		// Active without server set means a client, which may not make craters of its own.
		multi_state.active = c.client;
		level_globals.default_hardness = c.hardness;
		const Vector3 p = wall_points[0];
		EXPECT_EQ(delvex_create_crater(c.size, -1, c.null_room ? nullptr : room(0), p, {0, 1, 0}, c.shape, 0), c.made)
			<< c.what;
		EXPECT_EQ(delvex_pending_count(), c.made ? 1 : 0) << c.what;
		EXPECT_EQ(delvex_crater_count(), c.made ? 1 : 0) << c.what;
	}
}

TEST_F(Crater, HardGroundShrinksTheScaleUnlessTheUnitFlagIsGiven)
{
	// Hardness 55 leaves 1 - 0.55 = 0.45 of the scale, the factor expected for the first request.
	level_globals.default_hardness = 55;
	const float r = delvex_shape_get(0)->bsphere_radius;
	ASSERT_TRUE(crater(0, 4.0f));
	ASSERT_TRUE(crater(1, 4.0f, DELVEX_CRATER_UNIT_SCALE));
	ASSERT_TRUE(crater(2, 1.0f, DELVEX_CRATER_UNIT_SCALE));
	const DelvexEventNode *n = delvex_pending_list()->next;
	EXPECT_FLOAT_EQ(n->event.scale, 4.0f / r * 0.45f);
	// With the flag the scale is exactly 1, whether the requested size is 4.0 or 1.0, and the
	// hardness has no effect.
	EXPECT_EQ(n->next->event.scale, 1.0f);
	EXPECT_EQ(n->next->next->event.scale, 1.0f);
	EXPECT_EQ(delvex_crater_record(1)->scale, 1.0f);
}

TEST_F(Crater, ASecondCraterWithinPoint2OfARecordedOneIsRefusedBeforeEitherIsCarved)
{
	const Vector3 p = wall_points[3];
	ASSERT_TRUE(delvex_create_crater(2.0f, -1, room(0), p, {0, 1, 0}, 0, 0));
	// Nothing has been carved yet, so the refusal must come from the record made at the time of
	// the request.
	EXPECT_FALSE(delvex_create_crater(2.0f, -1, room(0), p + Vector3{0.19f, 0, 0}, {0, 1, 0}, 0, 0));
	// A different size does not make it a different crater; the place and the shape decide.
	EXPECT_FALSE(delvex_create_crater(3.0f, -1, room(0), p, {0, 1, 0}, 0, 0));
	// Another shape, or farther than 0.2, is another crater.
	EXPECT_TRUE(delvex_create_crater(2.0f, -1, room(0), p, {0, 1, 0}, 3, 0));
	EXPECT_TRUE(delvex_create_crater(2.0f, -1, room(0), p + Vector3{0, 0, 0.21f}, {0, 1, 0}, 0, 0));
	EXPECT_EQ(delvex_pending_count(), 3);
	run_frames();
	// The records outlive the carving: 0.15 from the first crater is still too near after the
	// queue has emptied.
	EXPECT_FALSE(delvex_create_crater(2.0f, -1, room(0), p + Vector3{0, 0, -0.15f}, {0, 1, 0}, 0, 0));
}

TEST_F(Crater, OneStagePerFrameThenTheNextEventTheFrameAfter)
{
	ASSERT_TRUE(crater(0));
	ASSERT_TRUE(crater(5));
	std::vector<int> stages;
	for (int i = 0; i < 14; i++) {
		delvex_do_frame(1.0f / 30.0f);
		// Read after each frame. One event fills twelve frames, from stage 0 to the -1 that means
		// idle, so in the thirteenth the second event shows stage 0.
		stages.push_back(delvex_stage());
	}
	// Start (stage 0), begin, eight carve steps (the last moves to the pieces),
	// pieces, finish; the second event starts in the frame after.
	const std::vector<int> expected = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, -1, 0, 1};
	EXPECT_EQ(stages, expected);
}

TEST_F(Crater, SevenRequestsInOneFrameCarveTheLastSixInOrder)
{
	multi_state.active = true;
	multi_state.server = true;
	const int faces = lv->face_count();
	for (int i = 0; i < 7; i++)
		ASSERT_TRUE(crater(i)) << i;
	// All seven requests reported success, yet only six wait: when the queue is full a new request
	// pushes out the oldest one.
	EXPECT_EQ(delvex_pending_count(), 6);
	// The dropped event's record went with it.
	ASSERT_EQ(delvex_crater_count(), 6);
	for (int i = 0; i < 6; i++) {
		Vector3 p;
		// Records keep the point packed relative to the level's box. Unpacking returns it slightly
		// rounded, hence the tolerance.
		sr_unpack_pos(lv->solid()->box_min, lv->solid()->box_max, delvex_crater_record(i)->point, &p);
		expect_near(p, wall_points[i + 1], 0.01f);
	}
	EXPECT_EQ(delvex_applied_count(), 0) << "waiting events are not applied";
	run_frames();
	const std::vector<Vector3> applied = positions(delvex_applied_list());
	ASSERT_EQ(applied.size(), 6u);
	for (int i = 0; i < 6; i++)
		expect_near(applied[i], wall_points[i + 1], 0.01f);
	// The waiting requests left the level alone; more faces show that the carves really cut it.
	EXPECT_GT(lv->face_count(), faces);
}

TEST_F(Crater, AServerRefusesCratersOnceTheLimitOfCarvesStarted)
{
	// The limit counts carves that have started: 63 of 64 leaves room for one more and 64 does
	// not. A limit of 0 refuses even the first crater rather than meaning no limit, and no_limit
	// overrides either.
	struct Case {
		int limit;
		int applied;
		bool no_limit;
		bool made;
	} cases[] = {
		{64, 63, false, true}, {64, 64, false, false}, {64, 64, true, true}, {64, 200, true, true},
		{0, 0, false, false},  {0, 0, true, false},
	};
	for (const Case &c : cases) {
		unload_level();
		load_level({.liquid = false});
		multi_state.active = multi_state.server = true;
		multi_state.delvex_limit = c.limit;
		game_constants.no_delvex_limit = c.no_limit;
		// Empty events serve only to raise the applied count; they are not carved.
		for (int i = 0; i < c.applied; i++)
			delvex_applied_list_add(DelvexEvent{});
		EXPECT_EQ(crater(0), c.made) << c.limit << " " << c.applied << " " << c.no_limit;
	}
	// Requests that still wait do not count.
	unload_level();
	load_level({.liquid = false});
	multi_state.active = multi_state.server = true;
	multi_state.delvex_limit = 2;
	delvex_applied_list_add(DelvexEvent{});
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(crater(i)) << i;
	// One frame starts the first waiting request, which moves the applied count from 1 to the
	// limit of 2. From then on new requests are refused.
	delvex_do_frame(1.0f / 30.0f);
	EXPECT_EQ(delvex_applied_count(), 2);
	EXPECT_FALSE(crater(4));
}

TEST_F(Crater, BlastMarksNeedADirectionAndNoFlag)
{
	struct Case {
		Vector3 dir;
		unsigned flags;
		int marks;
	} cases[] = {
		{{0, 1, 0}, 0, 1},
		{{0, 0, 0}, 0, 0},
		{{0, 1, 0}, DELVEX_CRATER_NO_BLAST_MARK, 0},
	};
	for (const Case &c : cases) {
		unload_level();
		load_level({.liquid = false});
		// Point 3 lies on the floor, so the upward direction of the first case points out of the
		// surface.
		ASSERT_TRUE(crater(3, 2.0f, c.flags, 0, c.dir));
		run_frames();
		EXPECT_EQ(decal_live.count, c.marks) << c.dir.y << " " << c.flags;
	}
}

TEST_F(Crater, At128RecordsNothingIsCarvedAndTheRequestSaysSo)
{
	std::vector<dw::Record> full(128);
	for (int i = 0; i < 128; i++)
		full[i] = {.shape = 3, .room = 1, .point = {i * 100, 0, 0}};
	const std::string block = dw::save_block(128, full);
	// Restoring only fills the records. Without a replay nothing is carved, so the points need not
	// lie on a surface.
	ASSERT_TRUE(delvex_restore_craters(reinterpret_cast<const uint8_t *>(block.data())));
	ASSERT_EQ(delvex_crater_count(), 128);
	// A request needs a free record, so it is refused outright instead of being queued and carved
	// without one.
	EXPECT_FALSE(crater(0));
	EXPECT_EQ(delvex_pending_count(), 0);
	EXPECT_EQ(delvex_crater_count(), 128);
}

TEST_F(Crater, RecordsAndPayloadsRoundTripByteForByte)
{
	// A record written from its byte table reads back and writes the same bytes.
	const dw::Record rec{.shape = 2, .flags = 0x1d, .room = 1, .point = {1, 40000, 65535},
			     .direction = {-32767, 5, 32767}, .quat = {-16383, 7, -2, 100}, .scale = 1.75f};
	// The bytes come from the test's own writer, so a mistake made alike in delvex_record_read and
	// delvex_record_write still shows.
	const std::string bytes = dw::record(rec);
	ASSERT_EQ(bytes.size(), 32u);
	DelvexCraterRecord r;
	delvex_record_read(reinterpret_cast<const uint8_t *>(bytes.data()), &r);
	EXPECT_EQ(r.shape, 2);
	EXPECT_EQ(r.flags, 0x1d);
	// 40000 does not fit a signed 16-bit number, so this fails if points are read as signed; the
	// direction below needs the sign.
	EXPECT_EQ(r.point[1], 40000);
	EXPECT_EQ(r.direction[0], -32767);
	EXPECT_EQ(r.orientation.x, -16383);
	EXPECT_EQ(r.scale, 1.75f);
	uint8_t back[32];
	delvex_record_write(r, back);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(back), 32), bytes);

	// Live craters' save block restores and saves again unchanged.
	for (int i : {0, 3, 5})
		ASSERT_TRUE(crater(i));
	std::string saved(DELVEX_SAVE_BLOCK_BYTES, '\0');
	delvex_save_craters(reinterpret_cast<uint8_t *>(saved.data()));
	// The block begins with the number of records.
	EXPECT_EQ(saved[0], 3);
	ASSERT_TRUE(delvex_restore_craters(reinterpret_cast<const uint8_t *>(saved.data())));
	std::string again(DELVEX_SAVE_BLOCK_BYTES, '\0');
	delvex_save_craters(reinterpret_cast<uint8_t *>(again.data()));
	EXPECT_EQ(again, saved);

	// Both payloads read and write back byte for byte.
	const dw::Event ev{.shape = 1,
			   .position = {1.5f, -2.25f, 1e6f},
			   .orientation = {0, 1, 0, -1, 0, 0, 0, 0, 1},
			   .flags = 0x12,
			   .scale = 0.625f,
			   .direction = {0, 0, -1},
			   .room = 3,
			   .squash1 = {1, 2, 3},
			   .squash2 = {-4, -5, -6}};
	// Both packets go through the same steps by way of their read and write functions.
	struct Form {
		int type;
		std::string payload;
		bool (*read)(NetReader &, DelvexEvent *);
		void (*write)(NetWriter &, const DelvexEvent &);
	} forms[] = {
		{DELVEX_PACKET_BOOLEAN, dw::boolean_payload(ev), delvex_read_boolean, delvex_write_boolean},
		{DELVEX_PACKET_PREGAME_BOOLEAN, dw::pregame_payload(ev), delvex_read_pregame_boolean,
		 delvex_write_pregame_boolean},
	};
	EXPECT_EQ(forms[0].payload.size(), size_t(DELVEX_BOOLEAN_BYTES));
	EXPECT_EQ(forms[1].payload.size(), size_t(DELVEX_PREGAME_BOOLEAN_BYTES));
	for (const Form &f : forms) {
		NetReader in(reinterpret_cast<const uint8_t *>(f.payload.data()), (int)f.payload.size());
		DelvexEvent e;
		ASSERT_TRUE(f.read(in, &e)) << f.type;
		EXPECT_EQ(e.room, 3);
		// The nine floats start with rvec, so the second of them, 1, is rvec.y. A transposed
		// matrix would put -1 here.
		EXPECT_EQ(e.orientation.rvec.y, 1.0f);
		EXPECT_EQ(e.squash2.z, -6.0f);
		// The pregame form has no flags: quiet, blast mark made.
		EXPECT_EQ(e.flags, f.type == DELVEX_PACKET_BOOLEAN ? 0x12u : DELVEX_QUIET);
		uint8_t buf[MULTI_MAX_PACKET];
		NetWriter out(buf, sizeof buf, f.type);
		f.write(out, e);
		const int len = out.finish();
		// finish returns the length of the whole packet, so the header is taken off before the
		// payloads are compared.
		ASSERT_EQ(len, MULTI_PACKET_HEADER + (int)f.payload.size());
		EXPECT_EQ(buf[0], f.type);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + MULTI_PACKET_HEADER, f.payload.size()), f.payload);
		// One byte short or one too many is no event.
		for (int n : {-1, 1}) {
			std::string p = f.payload;
			// For -1 the last byte is cut off, for 1 a zero byte is added. The reader must use up
			// exactly the whole payload.
			p.resize(p.size() + n, '\0');
			NetReader bad(reinterpret_cast<const uint8_t *>(p.data()), (int)p.size());
			EXPECT_FALSE(f.read(bad, &e)) << f.type << " " << n;
		}
	}
}

TEST_F(Crater, EventsFromPacketsAreCheckedBeforeTheyAreQueuedOrCarved)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	const float radius = delvex_shape_get(0)->bsphere_radius;
	const float diagonal = (lv->solid()->box_max - lv->solid()->box_min).length();
	// A valid event. Every case below changes one thing in a copy of it, so a refusal can be put
	// down to that change.
	const dw::Event good{.shape = 0, .position = {12, 0, 9}, .scale = 2.0f / radius, .direction = {0, 1, 0}};
	struct Case {
		const char *what;
		dw::Event ev;
	};
	std::vector<Case> cases;
	auto add = [&](const char *what, auto change) {
		dw::Event e = good;
		change(e);
		cases.push_back({what, e});
	};
	add("shape 4", [](dw::Event &e) { e.shape = 4; });
	add("shape -1", [](dw::Event &e) { e.shape = -1; });
	add("room -1", [](dw::Event &e) { e.room = -1; });
	// The count is one past the last valid index.
	add("room past the last", [&](dw::Event &e) { e.room = lv->solid()->rooms.count; });
	add("a NaN position", [&](dw::Event &e) { e.position[1] = nan; });
	add("an infinite scale", [&](dw::Event &e) { e.scale = inf; });
	add("a NaN squash vector", [&](dw::Event &e) { e.squash2[0] = nan; });
	add("an infinite direction", [&](dw::Event &e) { e.direction[2] = -inf; });
	add("scale 0", [](dw::Event &e) { e.scale = 0.0f; });
	add("scale 0.0001", [](dw::Event &e) { e.scale = 0.0001f; });
	// A scale times the shape's radius is the crater's size. One percent over the level's diagonal
	// is refused, while exactly the diagonal is accepted further down.
	add("scale past the level", [&](dw::Event &e) { e.scale = diagonal / radius * 1.01f; });
	add("far outside the level", [](dw::Event &e) { e.position = {12, -100, 9}; });
	add("a squash vector past the level", [](dw::Event &e) { e.squash1 = {0, 2.1e9f, 0}; });
	// Not zero, but its squared length underflows to 0 in a float, so it cannot be normalised.
	add("a squash vector too short to be a plane", [](dw::Event &e) { e.squash2 = {1e-38f, 0, 0}; });
	add("a direction of length 2", [](dw::Event &e) { e.direction = {0, 2, 0}; });
	add("a stretched orientation", [](dw::Event &e) { e.orientation[0] = 1.01f; });
	add("a skewed orientation", [](dw::Event &e) { e.orientation[1] = 0.01f; });
	add("a zero orientation", [](dw::Event &e) { e.orientation = {}; });

	for (const Case &c : cases) {
		deliver(DELVEX_PACKET_BOOLEAN, dw::boolean_payload(c.ev));
		EXPECT_EQ(delvex_pending_count(), 0) << c.what;
		const int faces = lv->face_count();
		// The pregame form skips the queue and is carved at once, so a refusal shows in the idle
		// stage and the unchanged face count, not in the pending count.
		deliver(DELVEX_PACKET_PREGAME_BOOLEAN, dw::pregame_payload(c.ev));
		EXPECT_EQ(delvex_stage(), -1) << c.what;
		EXPECT_EQ(lv->face_count(), faces) << c.what;
	}
	// Just inside every bound.
	dw::Event edge = good;
	edge.scale = diagonal / radius;
	// The centre lies 0.01 less than the crater's radius below the floor at y = 0, so the sphere
	// just reaches the level.
	edge.position = {12, -edge.scale * radius + 0.01f, 9};
	for (const dw::Event &e : {good, edge}) {
		deliver(DELVEX_PACKET_BOOLEAN, dw::boolean_payload(e));
	}
	EXPECT_EQ(delvex_pending_count(), 2);
	const int faces = lv->face_count();
	deliver(DELVEX_PACKET_PREGAME_BOOLEAN, dw::pregame_payload(good));
	EXPECT_EQ(delvex_stage(), -1) << "a pregame event is carved at once";
	EXPECT_NE(lv->face_count(), faces);
}

// Both packets reach their handlers through the packet table from the
// client's server, in one batch, in the order sent.
TEST_F(Crater, AClientTakesBothPacketsFromItsServerThroughTheTable)
{
	const NetAddress server{0x7F000001u, 7755};
	multi_state.active = true;
	multi_state.server_address = server;
	const float radius = delvex_shape_get(0)->bsphere_radius;
	// Builds the header by hand: the type, then the payload's length with the low byte first. A
	// payload of 300 bytes has the length bytes 0x2C and 0x01, and the three header bytes are not
	// counted.
	auto packet = [](int type, const std::string &payload) {
		std::string p(3, '\0');
		p[0] = (char)type;
		p[1] = (char)(payload.size() & 0xFF);
		p[2] = (char)(payload.size() >> 8);
		return p + payload;
	};
	const dw::Event first{.position = {12, 0, 9}, .scale = 2.0f / radius, .direction = {0, 1, 0}};
	const dw::Event second{.position = {20, 0, 6}, .scale = 2.0f / radius, .room = 1};
	const int faces = lv->face_count();
	const std::string batch =
		packet(DELVEX_PACKET_PREGAME_BOOLEAN, dw::pregame_payload(first)) +
		packet(DELVEX_PACKET_BOOLEAN, dw::boolean_payload(second));
	// The result is the number of bytes taken, so equality shows that both packets of the batch
	// were used up.
	EXPECT_EQ(multi_dispatch_packets(reinterpret_cast<const uint8_t *>(batch.data()), (int)batch.size(), server,
					 nullptr),
		  (int)batch.size());
	EXPECT_NE(lv->face_count(), faces) << "the pregame event is carved at once";
	ASSERT_EQ(delvex_pending_count(), 1);
	// A tolerance of 0: positions travel as whole floats and must arrive unchanged.
	expect_near(delvex_pending_list()->next->event.position, {20, 0, 6}, 0.0f);
	// From anyone else nothing is taken.
	const std::string again = packet(DELVEX_PACKET_BOOLEAN, dw::boolean_payload(first));
	multi_dispatch_packets(reinterpret_cast<const uint8_t *>(again.data()), (int)again.size(),
			       NetAddress{0x7F000002u, 7755}, nullptr);
	EXPECT_EQ(delvex_pending_count(), 1);
}

TEST_F(Crater, AClientNeverDropsWhatItsServerSent)
{
	multi_state.active = true;
	const float radius = delvex_shape_get(0)->bsphere_radius;
	// Eight events are more than the six a server keeps waiting. A client may not drop the oldest,
	// or its level would differ from the server's.
	for (int i = 0; i < 8; i++) {
		const Vector3 &p = wall_points[i];
		deliver(DELVEX_PACKET_BOOLEAN, dw::boolean_payload({.position = {p.x, p.y, p.z},
								    .scale = 2.0f / radius,
								    .room = room_of(p)}));
	}
	EXPECT_EQ(delvex_pending_count(), 8);
	EXPECT_EQ(delvex_crater_count(), 0) << "a client keeps no records";
	run_frames();
	EXPECT_EQ(delvex_pending_count(), 0);
}

// A server that floods its client is stopped at a bound, not followed until
// the client runs out of memory.
TEST_F(Crater, AClientKeepsAtMost1024EventsFromItsServer)
{
	multi_state.active = true;
	const float radius = delvex_shape_get(0)->bsphere_radius;
	const Vector3 &p = wall_points[0];
	const std::string payload =
		dw::boolean_payload({.position = {p.x, p.y, p.z}, .scale = 2.0f / radius, .room = room_of(p)});
	// The same payload every time. The refusal of near duplicates does not apply here, or the
	// count would stop at 1.
	for (int i = 0; i < DELVEX_MAX_PENDING_FROM_SERVER + 5; i++)
		deliver(DELVEX_PACKET_BOOLEAN, payload);
	EXPECT_EQ(delvex_pending_count(), DELVEX_MAX_PENDING_FROM_SERVER);
}

TEST_F(Crater, RestoredRecordsThatCannotBeCarvedAreDropped)
{
	const float radius = delvex_shape_get(0)->bsphere_radius;
	uint16_t packed[3];
	sr_pack_pos(lv->solid()->box_min, lv->solid()->box_max, wall_points[3], packed);
	const dw::Record good{.room = 0, .point = {packed[0], packed[1], packed[2]}, .scale = 2.0f / radius};
	dw::Record bad_shape = good, bad_room = good, bad_quat = good, good2 = good;
	bad_shape.shape = 9;
	bad_room.room = 99;
	bad_quat.quat = {16383, 16383, 0, 0};
	sr_pack_pos(lv->solid()->box_min, lv->solid()->box_max, wall_points[5], packed);
	good2.point = {packed[0], packed[1], packed[2]};
	good2.room = 1;
	// The three bad records stand between the good ones, so the survivors must close up: the fifth
	// becomes record 1.
	const std::string block = dw::save_block(5, {good, bad_shape, bad_room, bad_quat, good2});
	const int faces = lv->face_count();
	ASSERT_TRUE(delvex_restore_craters(reinterpret_cast<const uint8_t *>(block.data())));
	// The count is checked after the replay, once every record has been tried on this level.
	delvex_replay_craters();
	ASSERT_EQ(delvex_crater_count(), 2);
	EXPECT_EQ(delvex_crater_record(1)->room, 1);
	expect_near(delvex_crater_placement(1)->position, wall_points[5], 0.01f);
	EXPECT_GT(lv->face_count(), faces);

	// A count past 128 restores nothing.
	const std::string too_many = dw::save_block(129, {good});
	EXPECT_FALSE(delvex_restore_craters(reinterpret_cast<const uint8_t *>(too_many.data())));
	// The two craters restored before are gone as well; a refused block does not leave the old
	// records in place.
	EXPECT_EQ(delvex_crater_count(), 0);
}

// A crater takes its level's crater texture; on a level whose crater texture
// did not load, its faces are untextured rather than taking the handle the last
// level's craters used (a bitmap that level freed, its slot perhaps another
// bitmap's by then).
TEST_F(Crater, ALevelWithoutACraterTextureDoesNotCarveWithTheLastLevels)
{
	// Only a marker to look for on faces. Nothing is drawn here, so no bitmap has to exist under
	// this handle.
	constexpr int last_levels = 4242;
	// Captures the fixture rather than the level, so after the reload it counts the faces of the
	// new one.
	auto textured = [this] {
		int n = 0;
		for (GFace *f = lv->solid()->faces.head; f; f = f->solid_next)
			n += f->attributes.texture == last_levels;
		return n;
	};
	level_globals.delvex_texture = last_levels;
	ASSERT_TRUE(crater(3));
	run_frames();
	EXPECT_GT(textured(), 0);

	unload_level();
	load_level({.liquid = false});
	ASSERT_EQ(level_globals.delvex_texture, -1);
	const int faces = lv->face_count();
	ASSERT_TRUE(crater(3));
	run_frames();
	// Without new faces the check that follows would pass for nothing.
	ASSERT_GT(lv->face_count(), faces);
	EXPECT_EQ(textured(), 0);
}

// The same craters carved live one stage per frame, replayed from their save
// records, and replayed from the applied list as a joining client does, leave
// byte-identical levels.
TEST_F(Crater, ReplayEqualsLive)
{
	multi_state.active = multi_state.server = true;
	for (int i : {0, 3, 4, 5, 7})
		ASSERT_TRUE(crater(i, 2.5f));
	// A crater on top of an earlier one.
	ASSERT_TRUE(delvex_create_crater(2.0f, -1, room(0), wall_points[3] + Vector3{0.8f, 0, 0.3f}, {0, 1, 0}, 0, 0));
	run_frames();
	const std::string live = dump();
	std::string block(DELVEX_SAVE_BLOCK_BYTES, '\0');
	// Records and applied events are taken out before the level they describe is unloaded.
	delvex_save_craters(reinterpret_cast<uint8_t *>(block.data()));
	std::vector<std::string> pregame;
	for (const DelvexEventNode *n = delvex_applied_list()->next; n != delvex_applied_list(); n = n->next) {
		uint8_t buf[MULTI_MAX_PACKET];
		NetWriter out(buf, sizeof buf, DELVEX_PACKET_PREGAME_BOOLEAN);
		delvex_write_pregame_boolean(out, n->event);
		const int len = out.finish();
		// deliver expects the payload alone, so the header is left off.
		pregame.emplace_back(reinterpret_cast<char *>(buf) + MULTI_PACKET_HEADER, len - MULTI_PACKET_HEADER);
	}
	ASSERT_EQ(pregame.size(), 6u);

	unload_level();
	load_level({.liquid = false});
	const std::string fresh = dump();
	// Shows that the craters do change the dump; without this the comparisons below could hold
	// between two uncarved levels.
	EXPECT_NE(fresh, live);
	ASSERT_TRUE(delvex_restore_craters(reinterpret_cast<const uint8_t *>(block.data())));
	delvex_replay_craters();
	EXPECT_EQ(delvex_crater_count(), 6);
	// Compared inside EXPECT_TRUE so that a mismatch does not print two whole level dumps.
	EXPECT_TRUE(dump() == live) << "restore";

	unload_level();
	load_level({.liquid = false});
	multi_state.active = true;
	// Delivered in the order they were applied: two of the craters overlap, and each carve cuts
	// what the ones before it left.
	for (const std::string &p : pregame)
		deliver(DELVEX_PACKET_PREGAME_BOOLEAN, p);
	EXPECT_TRUE(dump() == live) << "joining client";
}

} // namespace
