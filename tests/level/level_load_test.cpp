// The level file loader: the header and its checks, the chunk list's end, the
// two passes, the chunks the loader reads itself, and damaged files.
#include <cstring>
#include <functional>

#include "g_solid/gsolid.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "tests/level/level_fixture.h"

namespace {

// Rebuilds the process-wide command line as "game", or as "game -mod X" when a mod is given, so
// that the loader finds that mod in use. Null leaves "-mod" out altogether. The setting outlasts
// the call, so a test that sets a mod has to call this again with null before it ends.
void run_with_mod(const char *mod)
{
	std::vector<const char *> args = {"game"};
	if (mod) {
		args.push_back("-mod");
		args.push_back(mod);
	}
	// The argument array belongs to this function's local vector, so the parse has to happen here,
	// before the vector is destroyed.
	cmdline_set_process_args((int)args.size(), (char **)args.data());
	cmdline_parse(false);
}

} // namespace

// Every row changes one thing in an otherwise good level. The expected outcome follows from which
// fields are set: an error text means -1 and exactly that text, a name means 0 and that level
// name, and neither means the long-name row, which loads with its name shortened.
TEST_F(LevelTest, HeaderTable)
{
	// Strings 12 and 742 are the ones the XSTR(12) row and the renamed-level row resolve to. Ids
	// -1 and 1000 are not stored here, and their rows expect "?".
	xstr_store("Twelfth name", 12);
	xstr_store("Renamed", 742);
	struct Case {
		const char *what;
		std::function<void(LevelWriter &)> change;
		const char *game_mod; // null: none
		const char *error;    // null: loads
		const char *name;     // the level name after a load
	} cases[] = {
		{"magic", [](LevelWriter &w) { w.magic = 0xD4BADA56u; }, nullptr,
		 "Verification failed. Not a valid level file.", nullptr},
		{"version 39", [](LevelWriter &w) { w.version = 39; }, nullptr, "Unsupported version (39)\n", nullptr},
		{"version 40", [](LevelWriter &w) { w.version = 40; }, nullptr, nullptr, "<untitled>"},
		{"version 200", [](LevelWriter &) {}, nullptr, nullptr, "Writer level"},
		{"version 201", [](LevelWriter &w) { w.version = 201; }, nullptr, "Unsupported version (201)\n", nullptr},
		{"no mod needed, game has one", [](LevelWriter &) {}, "mine", nullptr, "Writer level"},
		{"mod needed, game has none", [](LevelWriter &w) { w.mod_name = "mine"; }, nullptr,
		 "Level needs mod: mine\nGame is using mod: ", nullptr},
		{"mod in another case", [](LevelWriter &w) { w.mod_name = "MINE"; }, "mine", nullptr, "Writer level"},
		{"another mod", [](LevelWriter &w) { w.mod_name = "theirs"; }, "mine",
		 "Level needs mod: theirs\nGame is using mod: mine", nullptr},
		{"mod field older than the file", [](LevelWriter &w) { w.version = 177; }, "mine", nullptr, "Writer level"},
		{"XSTR 12", [](LevelWriter &w) { w.level_name = "XSTR(12)"; }, nullptr, nullptr, "Twelfth name"},
		{"XSTR -1", [](LevelWriter &w) { w.level_name = "XSTR(-1)"; }, nullptr, nullptr, "?"},
		{"XSTR 1000", [](LevelWriter &w) { w.level_name = "XSTR(1000)"; }, nullptr, nullptr, "?"},
		{"the renamed level", [](LevelWriter &w) { w.level_name = "davizuz ezidad"; }, nullptr, nullptr,
		 "Renamed"},
		{"cut in the header", [](LevelWriter &w) { w.level_name = std::string(300, 'n'); }, nullptr, nullptr,
		 nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The command line carries over from the row before, so it is rebuilt for every row,
		// including those that want no mod.
		run_with_mod(c.game_mod);
		LevelWriter w;
		w.geometry();
		// The change comes before bytes() puts the file together, so altered header fields such as
		// the magic or the version end up in the bytes being loaded.
		c.change(w);
		int result = load(w.bytes());
		if (c.error) {
			EXPECT_EQ(result, -1);
			EXPECT_EQ(error, c.error);
		} else if (c.name) {
			EXPECT_EQ(result, 0) << error;
			EXPECT_STREQ(level_globals.level_name.c_str(), c.name);
			EXPECT_EQ(level_globals.version, (int)w.version);
		} else {
			// A 300-character name is kept to 255 and the rest skipped.
			EXPECT_EQ(result, 0) << error;
			EXPECT_EQ(level_globals.level_name.length(), 255);
		}
		// Rows that failed are unloaded too, so each row starts from an empty level.
		level_unload();
	}
	run_with_mod(nullptr);
}

// One set of properties is written at four versions to show which fields each version reads. The
// fog values 250 and 9 arrive at 200 and 135, while at 134 the fog distance is 0 and the red 40.
// The directional light arrives at 134 but not at 55, where only the ambient colour is set even
// though the writer asked for a directional one.
TEST_F(LevelTest, InfoChunkAndProperties)
{
	struct Case {
		uint32_t version;
		bool directional;
		// The text of the lighting call the fixture is expected to record exactly once. In the
		// directional form the first three numbers are a direction of unit length: 0.447 squared
		// plus 0.894 squared is about 1.
		const char *light;
		float fog_far; // read from version 135 on
		int fog_red;
	} cases[] = {
		{200, false, "ambient:0.039,0.078,0.118", 250.0f, 9},
		{135, true, "directional:0.447,-0.894,0.000:1.0:0.039,0.078,0.118", 250.0f, 9},
		{134, true, "directional:0.447,-0.894,0.000:1.0:0.039,0.078,0.118", 0.0f, 40},
		{55, true, "ambient:0.039,0.078,0.118", 0.0f, 40},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		// The recorded calls pile up across loads. Without this, the second row would count two
		// loads of stone.tga instead of one.
		calls.clear();
		LevelWriter w;
		w.version = c.version;
		w.fixed_cameras = false;
		LevelProperties p;
		p.delvex_texture = "stone.tga";
		p.directional = c.directional;
		p.fog[0] = 9;
		p.fog_near = 5.0f;
		p.fog_far = 250.0f;
		w.properties(p);
		w.geometry();
		ASSERT_EQ(load(w.bytes()), 0) << error;
		EXPECT_EQ(count("bm_load:stone.tga"), 1);
		EXPECT_EQ(level_globals.delvex_texture, 7);
		EXPECT_EQ(level_globals.default_hardness, 55) << "0 becomes 55";
		EXPECT_EQ(count(c.light), 1);
		EXPECT_EQ(level_globals.fog_far, c.fog_far);
		// Both far distances are filled from the single value in the file, so they must agree: 250
		// and 250, or 0 and 0.
		EXPECT_EQ(level_globals.fog_far2, c.fog_far);
		EXPECT_EQ(level_globals.fog_color.r, c.fog_red);
		EXPECT_STREQ(level_globals.info_text1.c_str(), "first line");
		EXPECT_STREQ(level_globals.info_text2.c_str(), "second line");
		EXPECT_FALSE(level_globals.fixed_cameras);
		level_unload();
	}
}

// Puts a chunk with id 0 between the geometry and a player start, then checks on either side of
// the version limit whether the player start is reached. Its y of 5 tells the two outcomes apart.
TEST_F(LevelTest, IdZeroEndsTheListFromVersion114)
{
	const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
	for (uint32_t version : {113u, 114u}) {
		SCOPED_TRACE(version);
		LevelWriter w;
		w.version = version;
		// The writer's own end marker is left out so that the id 0 chunk below is the only
		// possible terminator. At version 113 the list then ends with the file itself.
		w.end_marker = false;
		w.geometry();
		w.chunk(0, "skip");
		w.player_start(4, 5, 6, r, u, f);
		// The version 113 run leaves y at 5, which would make the version 114 check fail, so the
		// position is cleared before each load.
		level_globals.player_start_pos = {0, 0, 0};
		ASSERT_EQ(load(w.bytes()), 0) << error;
		if (version == 113) {
			EXPECT_EQ(level_globals.player_start_pos.y, 5.0f) << "id 0 is skipped by its size";
			EXPECT_EQ(level_load_chunk_log().back().id, 0x70000u);
		} else {
			EXPECT_EQ(level_globals.player_start_pos.y, 0.0f) << "id 0 ends the list";
			// The last record is the geometry, so the id 0 that ends the list gets no record of
			// its own.
			EXPECT_EQ(level_load_chunk_log().back().id, 0x0100u);
		}
		level_unload();
	}
}

TEST_F(LevelTest, FirstPassEndsAtTheGeometry)
{
	// Geometry first: the properties and lightmaps behind it are never read,
	// a second-pass chunk before it is never read, one behind it is.
	const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
	LevelWriter w;
	w.player_start(9, 9, 9, r, u, f);
	w.geometry("r");
	w.properties(LevelProperties());
	w.chunk(0x1200, LevelBytes().i32(1).b);
	w.player_start(1, 2, 3, r, u, f);
	// A value the file would not produce. The properties chunk turns a stored 0 into 55, so
	// finding 1 after the load proves that the chunk was passed over.
	level_globals.default_hardness = 1;
	ASSERT_EQ(load(w.bytes()), 0) << error;
	EXPECT_EQ(count("lightmap_read_all:1"), 0);
	EXPECT_EQ(level_globals.default_hardness, 1);
	EXPECT_EQ(level_globals.player_start_pos.x, 1.0f);
	ASSERT_TRUE(level_globals.solid);
	EXPECT_EQ(level_globals.solid->rooms.count, 1);
	// The log holds one record for each chunk met, in file order: player start and geometry in
	// pass 1, then properties, lightmaps and the second player start in pass 2. The second pass
	// carries on behind the geometry instead of starting over, which is why there are five records
	// and not more.
	const std::vector<LevelChunkRecord> &log = level_load_chunk_log();
	ASSERT_EQ(log.size(), 5u);
	EXPECT_EQ(log[0].id, 0x70000u); // the first player start
	EXPECT_EQ(log[0].pass, 1);
	EXPECT_FALSE(log[0].read);
	EXPECT_TRUE(log[1].read);
	EXPECT_EQ(log[2].id, 0x0900u);
	EXPECT_EQ(log[2].pass, 2);
	EXPECT_FALSE(log[2].read);
	EXPECT_TRUE(log[4].read);
}

// With no geometry to stop it, the first pass runs to the end of the list and reads the preload
// and lightmap chunks on its way. The second pass starts where the first one stopped, so it meets
// nothing, and the player start is never read.
TEST_F(LevelTest, WithoutGeometryTheSecondPassFindsTheEnd)
{
	const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
	LevelWriter w;
	w.preload(0x7001, {"miner.k3c", "guard"});
	w.chunk(0x1200, LevelBytes().i32(3).b);
	w.player_start(1, 2, 3, r, u, f);
	// The file holds an x of 1, so a position still at 0 after the load shows that the chunk was
	// skipped.
	level_globals.player_start_pos = {0, 0, 0};
	ASSERT_EQ(load(w.bytes()), 0) << error;
	EXPECT_EQ(level_globals.solid, nullptr);
	EXPECT_EQ(count("character:miner"), 1) << "cut at its first '.'";
	EXPECT_EQ(count("character:guard"), 1);
	EXPECT_EQ(count("lightmap_free_all"), 1);
	EXPECT_EQ(count("lightmap_read_all:3"), 1);
	EXPECT_EQ(level_globals.player_start_pos.x, 0.0f);
	for (const LevelChunkRecord &c : level_load_chunk_log())
		EXPECT_EQ(c.pass, 1);
}

// Character names lose everything from their first dot, but animation, static mesh and effect
// names are passed on with their extension. A mesh that is missing is fatal and exits with code 1
// instead of returning -1.
TEST_F(LevelTest, PreloadLists)
{
	LevelWriter w = full_level();
	ASSERT_EQ(load(w.bytes()), 0) << error;
	EXPECT_EQ(count("character:miner"), 1);
	EXPECT_EQ(count("animation:walk.bca"), 1);
	EXPECT_EQ(count("static:crate.k3m"), 1);
	EXPECT_EQ(count("effect:spark.kfx"), 1);
	EXPECT_EQ(count("gsolid_read:1"), 1);
	level_unload();

	// A static or effect mesh that does not load ends the program.
	struct Case {
		const char *name;
		const char *text;
	} fatal[] = {
		{"crate.k3m", "Failed to load a K3D specified in the level resource! (crate.k3m)"},
		{"spark.kfx", "Failed to load a KFX specified in the level resource! (spark.kfx)"},
	};
	for (const Case &c : fatal) {
		// Replaces the list, so only this row's mesh fails to load and the other preloads still
		// succeed.
		failing = {c.name};
		EXPECT_EXIT_CODE(load(w.bytes()), 1);
		EXPECT_NE(strstr(console_last_fatal_text(), c.text), nullptr) << console_last_fatal_text();
		// The exit interrupted the load half way, so whatever it had already set up is dropped
		// before the next row.
		level_unload();
	}
}

TEST_F(LevelTest, DamagedChunksNameTheirIdAndOffset)
{
	struct Case {
		const char *what;
		std::function<void(LevelWriter &)> build;
		uint32_t id;              // the chunk named in the error
		const char *error_part;   // besides its id and offset
		// For the count of 1000000 this shows that the count is checked against the payload first:
		// the one complete name, a.k3m, must not be loaded even though it could be read.
		const char *never_called; // a service the damage must stop first
	} cases[] = {
		{"properties cut inside a field",
		 [](LevelWriter &w) { w.chunk(0x0900, LevelBytes().str("rock.tga").i32(1).u8(1).b); }, 0x0900,
		 "ends before its reader is done", nullptr},
		{"preload count beyond its payload",
		 [](LevelWriter &w) { w.chunk(0x7003, LevelBytes().i32(1000000).str("a.k3m").i32(0).b); }, 0x7003,
		 "could not be read", "static:a.k3m"},
		{"preload name cut short",
		 [](LevelWriter &w) { w.chunk(0x7004, LevelBytes().i32(1).u16(40).raw("short").b); }, 0x7004,
		 "ends before its reader is done", "effect:short"},
		{"player start cut short", [](LevelWriter &w) { w.geometry().chunk(0x70000, LevelBytes().vec(1, 2, 3).b); },
		 0x70000, "ends before its reader is done", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		calls.clear();
		LevelWriter w;
		c.build(w);
		std::string bytes = w.bytes();
		ASSERT_EQ(load(bytes), -1);
		// The chunk is looked up by id because it is not always the first; the player start row
		// puts geometry ahead of it. If the id were missing, the offset would stay -1 and the text
		// comparison below would fail.
		int offset = -1;
		for (size_t i = 0; i < w.chunks.size(); i++)
			if (w.chunks[i].id == c.id)
				offset = w.offsets[i];
		char where[80];
		snprintf(where, sizeof where, "chunk 0x%X at offset %d", c.id, offset);
		EXPECT_NE(error.find(where), std::string::npos) << error;
		EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
		if (c.never_called) {
			EXPECT_EQ(count(c.never_called), 0);
		}
		level_unload();
	}

	// A size beyond the bytes left fails before any reader runs.
	LevelWriter w;
	w.properties(LevelProperties());
	std::string bytes = w.bytes();
	const int at = w.offsets[0];
	// A chunk header is a four-byte id followed by a four-byte little-endian size, so byte 7 is
	// the top byte of the size. 0x7f keeps the value positive when taken as a signed number.
	bytes[at + 7] = 0x7f; // size ~2 GB
	calls.clear();
	ASSERT_EQ(load(bytes), -1);
	EXPECT_NE(error.find("chunk 0x900 at offset " + std::to_string(at) + ": size"), std::string::npos) << error;
	EXPECT_EQ(calls.size(), 0u);

	// An info offset outside the file.
	LevelWriter outside;
	// 1 << 30 is about a billion: far behind the end of this small file, yet still a positive int.
	outside.info_offset_override = 1 << 30;
	ASSERT_EQ(load(outside.bytes()), -1);
	EXPECT_NE(error.find("level-info chunk offset"), std::string::npos) << error;
}

TEST_F(LevelTest, ALastChunkRunningPastTheEndEndsTheListOnlyWhenUnknown)
{
	// The last chunk states a size far past the end of the file (its payload
	// cut, or its header cut after the id): an unknown one ends the chunk
	// list and the level loads; a known one is damage.
	const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
	struct Case {
		uint32_t id;
		// The header takes 8 bytes, so 12 leaves the header and 4 payload bytes, while 6 leaves
		// the id and half of the size.
		size_t keep; // bytes of the last chunk left in the file
		bool loads;
	} cases[] = {
		{0x12345, 12, true}, {0x12345, 6, true}, {0xA0000, 12, true},
		{0x70000, 12, false}, {0x0C00, 12, false}, {0x0C00, 6, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " keeping " << c.keep);
		LevelWriter w;
		// With an end marker the damaged chunk would not be the last thing in the file.
		w.end_marker = false; // the list ends with the file
		w.geometry();
		w.player_start(1, 2, 3, r, u, f);
		w.chunk(c.id, std::string(64, 'x'));
		std::string bytes = w.bytes();
		const size_t at = (size_t)w.offsets.back();
		bytes[at + 7] = 0x40; // size ~1 GB
		bytes.resize(at + c.keep);
		level_globals.player_start_pos = {0, 0, 0};
		if (c.loads) {
			ASSERT_EQ(load(bytes), 0) << error;
			EXPECT_EQ(level_globals.player_start_pos.y, 2.0f) << "the chunks before it are read";
			// The unknown chunk that ran past the end is not logged, so the player start is still
			// the last record.
			EXPECT_EQ(level_load_chunk_log().back().id, 0x70000u);
		} else {
			ASSERT_EQ(load(bytes), -1);
			// The wording depends on how much is left: under 8 bytes the header itself is
			// incomplete, and from 8 on the size can be read and is found too large.
			EXPECT_NE(error.find(c.keep < 8 ? "cut short" : "is beyond the end of the file"), std::string::npos)
				<< error;
		}
		level_unload();
	}
}

// Loads the whole file and takes a snapshot, then tries a long series of truncated copies, each of
// which must fail with a message and leave nothing behind. The final load of the whole file must
// equal the snapshot, which catches anything the failed loads left in global state.
TEST_F(LevelTest, FileCutAnywhereLoadsNothingAndAGoodLoadStillMatches)
{
	LevelWriter w = full_level();
	const std::string whole = w.bytes();
	write_level("whole.bcl", whole);
	char text[512];
	ASSERT_EQ(level_load_and_start("whole.bcl", "", text, (int)sizeof text), 0) << text;
	const LevelSnapshot first = LevelSnapshot::take();
	EXPECT_EQ(level_globals.solid->rooms.count, 2);
	EXPECT_TRUE(level_globals.sky_room);

	// Cuts in every chunk header, and at the middle and last byte of every payload.
	std::vector<int> cuts;
	std::vector<int> starts = w.offsets;
	starts.push_back(w.end_offset);
	for (size_t i = 0; i < w.offsets.size(); i++) {
		// A cut at n keeps n bytes, so k = 0 ends the file exactly between two chunks, and 1 to 7
		// end it inside the id or the size.
		for (int k = 0; k < 8; k++)
			cuts.push_back(w.offsets[i] + k);
		int size = (int)w.chunks[i].payload.size();
		// For a payload of 10 bytes the cuts keep 5 and 9 of them. An empty payload is left out
		// because its header cuts already cover it.
		if (size > 0) {
			cuts.push_back(w.offsets[i] + 8 + size / 2);
			cuts.push_back(w.offsets[i] + 8 + size - 1);
		}
	}
	// Two bytes into the end marker, so even a file with every chunk complete is refused when its
	// terminator is cut.
	cuts.push_back(w.end_offset + 2);
	for (int cut : cuts) {
		SCOPED_TRACE(cut);
		write_level("cut.bcl", whole.substr(0, (size_t)cut));
		EXPECT_EQ(level_load_and_start("cut.bcl", "", text, (int)sizeof text), -1);
		EXPECT_NE(text[0], 0);
		EXPECT_TRUE(nothing_loaded());
	}

	level_unload();
	ASSERT_EQ(level_load_and_start("whole.bcl", "", text, (int)sizeof text), 0) << text;
	EXPECT_EQ(LevelSnapshot::take(), first);
}

TEST_F(LevelTest, MissingFile)
{
	char text[512];
	// Set beforehand so that the empty string below shows the load cleared it. The current level
	// name, by contrast, becomes the requested one even though the file could not be opened.
	level_globals.server_level_name = "dm_arena.bcl";
	EXPECT_EQ(level_load("nowhere.bcl", "", text, (int)sizeof text), -1);
	EXPECT_STREQ(text, "Couldn't open level file");
	EXPECT_STREQ(level_globals.server_level_name.c_str(), "");
	EXPECT_STREQ(level_current_name(), "nowhere.bcl");
}

// Names are compared ignoring case: L1S1.BCL is the same level as l1s1.bcl and keeps the checksum
// 1234, while l1s2.bcl is another level and resets it to 0.
TEST_F(LevelTest, FileNameChangeForgetsTheChecksum)
{
	level_set_file_name("l1s1.bcl");
	level_globals.level_checksum = 1234;
	level_set_file_name("L1S1.BCL");
	EXPECT_EQ(level_globals.level_checksum, 1234);
	level_set_file_name("l1s2.bcl");
	EXPECT_EQ(level_globals.level_checksum, 0);
}

TEST(LevelChunkKinds, EveryKindIsFoundWithItsPass)
{
	const uint32_t pass1[] = {0x0100, 0x0900, 0x1200, 0x7000, 0x7001, 0x7002, 0x7003, 0x7004};
	const uint32_t pass2[] = {0x0200,  0x0300,  0x0400,  0x0500,  0x0600,  0x0700,  0x0A00,  0x0B00,  0x0C00,
				  0x0D00,  0x0E00,  0x0F00,  0x1000,  0x1100,  0x2000,  0x3000,  0x4000,  0x5000,
				  0x6000,  0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000, 0x70000, 0x80000,
				  0x90000, 0x4000000};
	for (uint32_t id : pass1) {
		ASSERT_TRUE(level_chunk_kind(id)) << std::hex << id;
		EXPECT_EQ(level_chunk_kind(id)->pass, 1) << std::hex << id;
		EXPECT_EQ(level_chunk_kind(id)->id, id);
	}
	for (uint32_t id : pass2) {
		ASSERT_TRUE(level_chunk_kind(id)) << std::hex << id;
		EXPECT_EQ(level_chunk_kind(id)->pass, 2) << std::hex << id;
		EXPECT_EQ(level_chunk_kind(id)->id, id);
	}
	// Ids close to real ones, such as 0x0101 and 0x7005, must not match, so the lookup has to be
	// exact and not by range or mask. Id 0 has no kind either, as it serves as the list's end.
	for (uint32_t id : {0u, 0x0800u, 0x7005u, 0x7100u, 0x0101u, 0xA0000u, 0x12345u, 0x100000u, 0x4000001u})
		EXPECT_EQ(level_chunk_kind(id), nullptr) << std::hex << id;
}
