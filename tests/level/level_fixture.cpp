#include "tests/level/level_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "g_solid/gsolid.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/object/obj.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"

std::vector<std::string> LevelTest::calls;
std::vector<std::string> LevelTest::failing;
void (*LevelTest::on_step)(const char *, const char *) = nullptr;

namespace {

// The file system's root for the level tests, for the whole process.
const std::string &folder()
{
	static const std::string path = process_temp_folder("levels");
	return path;
}

void record(const std::string &what)
{
	LevelTest::calls.push_back(what);
}

// A payload of "rs" gives two rooms, the second with sky set; an empty one gives a solid with no
// rooms, not null.
GSolid *fake_gsolid_read(DataStream *s, GSolid *, int flag)
{
	record("gsolid_read:" + std::to_string(flag));
	auto *solid = new GSolid;
	uint8_t byte;
	while (!s->eof() && s->read(&byte, 1) == 1) {
		auto *room = new Room;
		room->sky = byte == 's';
		solid->rooms.add(room);
	}
	return solid;
}

void fake_lightmap_free_all()
{
	record("lightmap_free_all");
}

bool fake_lightmap_read_all(DataStream *s, char *error, int error_size)
{
	// Only the leading count is read. A negative one fails the read and leaves its reason in the
	// caller's buffer.
	int count = s->read_int(0, 0);
	record("lightmap_read_all:" + std::to_string(count));
	if (count < 0)
		snprintf(error, (size_t)error_size, "bad page count");
	return count >= 0;
}

void fake_preload_character(const char *name)
{
	record(std::string("character:") + name);
}

void fake_preload_animation(const char *name)
{
	record(std::string("animation:") + name);
}

// Matches the whole name. The mesh fakes record before asking, so a refused name still shows up in
// the log.
bool loads(const char *name)
{
	return std::find(LevelTest::failing.begin(), LevelTest::failing.end(), name) == LevelTest::failing.end();
}

bool fake_static_mesh(const char *name)
{
	record(std::string("static:") + name);
	return loads(name);
}

bool fake_effect_mesh(const char *name)
{
	record(std::string("effect:") + name);
	return loads(name);
}

int fake_bm_load(const char *name)
{
	record(std::string("bm_load:") + name);
	// Differs from the 8 of the animation loader, so a stored handle tells which of the two
	// supplied it.
	return 7;
}

void fake_set_ambient(float r, float g, float b)
{
	char text[80];
	// Fixed decimals give text a test can compare exactly: 0.5 is logged as 0.500.
	snprintf(text, sizeof text, "ambient:%.3f,%.3f,%.3f", r, g, b);
	record(text);
}

void fake_directional(const Vector3 *d, float intensity, float r, float g, float b)
{
	char text[120];
	snprintf(text, sizeof text, "directional:%.3f,%.3f,%.3f:%.1f:%.3f,%.3f,%.3f", d->x, d->y, d->z, intensity, r, g,
		 b);
	record(text);
}

int fake_bm_load_animation(const char *name, int *frames)
{
	record(std::string("bm_load_animation:") + name);
	*frames = 4;
	return 8;
}

// Filled by position, so the order must follow the struct's members. Neighbours with the same
// signature, such as the two mesh loaders, would swap without a compile error.
const LevelLoadServices fakes = {
	fake_gsolid_read,	fake_lightmap_free_all, fake_lightmap_read_all, fake_preload_character,
	fake_preload_animation, fake_static_mesh,	fake_effect_mesh,	fake_bm_load,
	fake_set_ambient,	fake_directional,	fake_bm_load_animation,
};

// The rooms the fake reader made are freed here, just before the solid is
// deleted, so that no room is left over whatever the solid's own deletion does.
void trace(const char *step, const char *detail)
{
	if (strcmp(step, "gsolid_delete") == 0 && level_globals.solid) {
		PtrArray &rooms = level_globals.solid->rooms;
		for (int i = 0; i < rooms.count; i++)
			delete (Room *)rooms.at(i);
		// Drops the pointers just freed, so the deletion that follows does not meet them.
		rooms.free();
	}
	// Called last: a test's hook for "gsolid_delete" sees a solid whose rooms are already gone.
	if (LevelTest::on_step)
		LevelTest::on_step(step, detail);
}

} // namespace

void LevelTest::SetUp()
{
	// Other suites start and stop the file system on folders of their own.
	if (!file_system_initialized() || folder() + "/" != file_root()) {
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(folder().c_str(), false);
		file_register_path_type("", ".bcl", 0);
	}
	calls.clear();
	failing.clear();
	on_step = nullptr;
	gameplay_set_trace(trace);
	level_load_services = fakes;
}

void LevelTest::TearDown()
{
	// Must come first: the trace hook has to be in place still to free the fake rooms. A hook left
	// in on_step gets these steps too.
	level_unload();
	level_load_services = level_load_services_default();
	gameplay_set_trace(nullptr);
}

int LevelTest::load(const std::string &bytes)
{
	char text[512] = "";
	int result = level_load_memory(bytes.data(), (int)bytes.size(), "test.bcl", "", text, (int)sizeof text);
	error = text;
	return result;
}

void LevelTest::write_level(const std::string &name, const std::string &bytes)
{
	// The temporary stream closes at the end of this statement, so the file is complete before the
	// folder is looked at again.
	std::ofstream(folder() + "/" + name, std::ios::binary) << bytes;
	// The root folder is looked at again for new names.
	file_register_path_type("", ".bcl", 0);
}

LevelWriter LevelTest::full_level()
{
	LevelWriter w;
	LevelProperties p;
	p.hardness = 70;
	p.fog_far = 250.0f;
	w.properties(p);
	w.preload(0x7001, {"miner.k3c"});
	w.preload(0x7002, {"walk.bca"});
	w.preload(0x7003, {"crate.k3m"});
	w.preload(0x7004, {"spark.kfx"});
	w.chunk(0x1200, LevelBytes().i32(2).b);
	w.geometry("rs");
	// Faces along x, so the fvec.x that the snapshot keeps is 1, where an unturned start would
	// give 0.
	const float r[3] = {0, 0, -1}, u[3] = {0, 1, 0}, f[3] = {1, 0, 0};
	w.player_start(1, 2, 3, r, u, f);
	w.chunk(0x12345, "unknown");
	return w;
}

int LevelTest::count(const std::string &call)
{
	// Counts whole entries, argument included: "bm_load" does not match "bm_load:a".
	return (int)std::count(calls.begin(), calls.end(), call);
}

LevelSnapshot LevelSnapshot::take()
{
	const LevelInfo &l = level_globals;
	// Numbers go through the stream's default six significant digits, so smaller differences
	// between two loads do not show. A missing solid is written as -1, apart from the 0 of a solid
	// without rooms.
	std::ostringstream o;
	o << l.version << '|' << l.level_name.c_str() << '|' << l.level_filename.c_str() << '|' << l.info_text1.c_str()
	  << '|' << l.info_text2.c_str() << '|' << l.fixed_cameras << '|' << l.delvex_texture << '|'
	  << l.default_hardness << '|' << (int)l.ambient_color.r << ',' << (int)l.ambient_color.g << ','
	  << (int)l.ambient_color.b << '|' << l.fog_near << ',' << l.fog_far << ',' << l.fog_far2 << '|'
	  << l.player_start_pos.x << ',' << l.player_start_pos.y << ',' << l.player_start_pos.z << '|'
	  << l.player_start_orient.fvec.x << '|' << l.sky_room << '|' << l.status << '|'
	  << (l.solid ? l.solid->rooms.count : -1);
	// Chunk 0x1200 of 4 bytes at offset 40, read in pass 1, becomes "|1200@40+4p1r"; a final s
	// marks one not read.
	for (const LevelChunkRecord &c : level_load_chunk_log())
		o << "|" << std::hex << c.id << std::dec << '@' << c.offset << '+' << c.size << 'p' << c.pass
		  << (c.read ? 'r' : 's');
	return {o.str()};
}

void PrintTo(const LevelSnapshot &s, std::ostream *os)
{
	*os << s.text;
}

::testing::AssertionResult nothing_loaded()
{
	const LevelInfo &l = level_globals;
	if (l.solid)
		return ::testing::AssertionFailure() << "a solid is loaded";
	if (l.status != 0)
		return ::testing::AssertionFailure() << "status " << l.status;
	if (l.emitters.count || l.bolts.count || l.lights.count || l.geo_regions.count || l.climb_regions.count ||
	    l.push_regions.count || level_nav_points().count)
		return ::testing::AssertionFailure() << "a level list is not empty";
	for (Object *o : obj_slots)
		if (o)
			return ::testing::AssertionFailure() << "an object is left";
	return ::testing::AssertionSuccess();
}
