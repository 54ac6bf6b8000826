#pragma once
// What the level tests share: the loader's services replaced by recording
// fakes (the geometry reader reads its whole payload and returns a solid with
// one room per byte, a sky room for 's'), the level file written by the
// level writer and loaded from memory or from a file of a temp folder, and a
// snapshot of what a load leaves in the level record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/kfile/fileio.h"
#include "tests/support/level_writer.h"
#include "tests/support/test_support.h"

// Runs a chunk reader over the writer's last chunk at the writer's version;
// the payload must be read exactly to its end.
inline bool read_last_chunk(LevelWriter &w, bool (*reader)(DataStream *))
{
	const std::string payload = w.chunks.back().payload;
	DataStream s;
	s.open_memory(payload.data(), (int)payload.size(), "chunk");
	s.set_version((int)w.version);
	const bool ok = reader(&s);
	EXPECT_EQ(s.error(), 0) << "version " << w.version;
	if (ok) {
		EXPECT_EQ(s.remaining(), 0) << "version " << w.version;
	}
	return ok;
}

class LevelTest : public ::testing::Test {
public:
	// The fakes' calls, "name" or "name:argument", in order.
	static std::vector<std::string> calls;
	static int count(const std::string &call);
	// Names the fake mesh loaders refuse.
	static std::vector<std::string> failing;
	// Gets every step the level code reports (null: none is kept).
	static void (*on_step)(const char *step, const char *detail);

protected:
	void SetUp() override;
	void TearDown() override;

	// level_load_memory on the bytes ("test.bcl", no save); the error text in error.
	int load(const std::string &bytes);
	// Writes the bytes as name in the test folder (found by the file system).
	void write_level(const std::string &name, const std::string &bytes);
	// A level with one chunk of every kind the loader reads itself.
	static LevelWriter full_level();

	std::string error;
};

// What a load leaves in the level record, to compare two loads.
struct LevelSnapshot {
	std::string text;
	static LevelSnapshot take();
	bool operator==(const LevelSnapshot &o) const { return text == o.text; }
};
void PrintTo(const LevelSnapshot &s, std::ostream *os);

// Whether nothing of a level is loaded: no solid, no level records, status 0,
// no objects.
::testing::AssertionResult nothing_loaded();
