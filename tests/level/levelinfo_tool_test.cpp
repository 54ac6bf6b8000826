// The levelinfo tool on level files our writer makes: a good one shows its
// header, level record and chunks; a damaged one its error and exit code 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>

#include "tests/support/entity_tbl_writer.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/level_writer.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_level.h"
#include "tests/support/test_support.h"

namespace {

// Runs the tool on path; its output and exit code.
std::string run_tool(const std::string &path, int *code)
{
	// The quotes keep a path with a space, such as "good level.bcl", one argument. The error
	// stream is folded into the output because popen hands over only the standard one.
	std::string command = std::string(BC_BINARY_DIR) + "/levelinfo '" + path + "' 2>&1";
	FILE *p = popen(command.c_str(), "r");
	std::string out;
	char buf[512];
	size_t n;
	while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	// If the pipe could not be opened, the loop is skipped and the status is -1, which does not
	// count as a normal exit. The caller then gets code -1, which is neither of the codes the
	// tests expect.
	int status = p ? pclose(p) : -1;
	*code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return out;
}

// Builds the level whose contents the first test looks for line by line. The counts there follow
// from what is added here, and the geometry must stay the third chunk, since the test cuts the
// file at offsets[2].
LevelWriter sample()
{
	LevelWriter w;
	w.level_name = "Tool level";
	LevelProperties p;
	p.fog_far = 90.0f;
	w.properties(p);
	w.preload(0x7003, {"crate.k3m"});
	// Two box rooms, so that placed things have a room to stand in.
	std::unique_ptr<TestLevel> lv = make_test_level();
	const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), 200);
	w.geometry(std::string(block.begin(), block.end()));
	const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
	w.player_start(1, 2, 3, r, u, f);
	const Vector3 at = lv->centre(0);
	// The entity table of the test defines only the guard, so the stranger is left out and the
	// tool reports one entity, not two.
	LevelWriter::Entity guard, stranger;
	guard.p.class_name = "guard";
	stranger.p.class_name = "stranger";
	LevelWriter::Placement drop;
	// The positions are filled in before the lists are handed over, because a braced list copies
	// its elements and a later change would not reach the file.
	for (LevelWriter::Placement *p : {&guard.p, &stranger.p, &drop}) {
		p->pos[0] = at.x;
		p->pos[1] = at.y;
		p->pos[2] = at.z;
	}
	w.entities({guard, stranger});
	w.drop_points({drop});
	w.respawn_points({LevelWriter::RespawnPoint(), LevelWriter::RespawnPoint()});
	LevelWriter::Light spot;
	// The spot light is the one counted as blinking from off; the default light beside it is the
	// point light that is steadily on.
	spot.type = 2;
	spot.mode = 3;
	w.lights({LevelWriter::Light(), spot});
	std::vector<LevelWriter::NavPoint> nav(3);
	// Two links from the first point, none from the second and one from the third make the three
	// the tool reports.
	nav[0].links = {1, 2};
	nav[2].links = {0};
	w.nav_points(nav);
	w.moving_groups({LevelWriter::MovingGroup()});
	return w;
}

} // namespace

TEST(LevelinfoTool, PrintsAGoodFileAndTheErrorOfADamagedOne)
{
	TempDir dir;
	LevelWriter w = sample();
	std::string bytes = w.bytes();
	dir.write("good level.bcl", bytes);
	// Written next to the level file, in the folder the tool is pointed at.
	dir.write("entity.tbl", entity_tbl::write({entity_tbl::Class("guard")}));
	int code = -1;
	std::string out = run_tool(dir.file("good level.bcl"), &code);
	EXPECT_EQ(code, 0) << out;
	for (const char *line : {"header: magic 0xD4BADA55 version 200", "level: \"Tool level\" file good level.bcl",
				 "info: \"first line\" / \"second line\"", "preload static mesh crate.k3m",
				 "chunk 0x100 at ", "pass 1 read (geometry)", "pass 2 read (player start)",
				 "pass 2 read (entities)",
				 "entities: 1, items: 0, clutter: 0, drop points: 1, respawn points: 2", "fog: colour 40 40 40 255 near 0 far 90",
				 "player start: 1 2 3", "lights: 2 (point 1, spot 1, tube 0, other 0; steady off 0, steady on 1, "
				 "blinking from off 1, blinking from on 0, other 0)", "navigation points: 3, links: 3",
				 "movers: 1, mover brushes: 0", "ambient sounds: 0"})
		EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
	// Offset and size are taken from the writer instead of being spelled out, so the expected line
	// follows along when the sample changes.
	std::string properties = "chunk 0x900 at " + std::to_string(w.offsets[0]) + " size " +
				 std::to_string(w.chunks[0].payload.size()) + " pass 1 read (properties)";
	EXPECT_NE(out.find(properties), std::string::npos) << out;

	// Cut inside the geometry chunk's header (the info chunk opens the list).
	w.end_marker = false;
	bytes = w.bytes();
	// Properties, preload and geometry have the indexes 0, 1 and 2. The error names the offset
	// where the broken header starts, not the place four bytes later where the file ends.
	dir.write("cut.bcl", bytes.substr(0, (size_t)w.offsets[2] + 4));
	out = run_tool(dir.file("cut.bcl"), &code);
	EXPECT_EQ(code, 1) << out;
	EXPECT_NE(out.find("error: Damaged level file: chunk header at offset " + std::to_string(w.offsets[2]) +
			   " cut short"),
		  std::string::npos)
		<< out;

	// This name was never written. The exit code is the same as for a damaged file, so only the
	// message tells the two apart.
	out = run_tool(dir.file("missing.bcl"), &code);
	EXPECT_EQ(code, 1) << out;
	EXPECT_NE(out.find("error: Couldn't open level file"), std::string::npos) << out;
}

TEST(LevelinfoTool, CountsEventsByTypeAndTriggersByKind)
{
	SolidBuilder hall;
	hall.add_box_room({0, 0, 0}, {30, 10, 10});
	hall.finish();
	const std::vector<uint8_t> geometry = geom_block_of_solid(&hall.solid, 200);
	LevelWriter w;
	w.geometry(std::string(geometry.begin(), geometry.end()));
	std::vector<LevelWriter::Event> events(4);
	events[1].class_name = "Play_Sound";
	events[2].class_name = "delay";
	// An unknown type is not counted: of four events three remain. The first keeps the writer's
	// default class, which is counted as a Delay together with the lower-case "delay", giving
	// Delay 2.
	events[3].class_name = "no such type";
	for (int i = 0; i < 4; i++)
		events[(size_t)i].uid = 10 + i;
	w.events(events);
	std::vector<LevelWriter::Trigger> triggers(3);
	for (int i = 0; i < 3; i++) {
		triggers[(size_t)i].uid = 20 + i;
		// The triggers stand at x 5, 6 and 7, inside the hall.
		triggers[(size_t)i].pos[0] = 5.0f + (float)i;
		triggers[(size_t)i].pos[1] = triggers[(size_t)i].pos[2] = 5.0f;
	}
	triggers[1].shape = 1;
	triggers[1].activation_kind = 5;
	// Auto and disabled are counted beside shape and activation, not instead of them: this trigger
	// is also one of the two spheres and one of the two set off by the player.
	triggers[2].is_auto = true;
	triggers[2].starts_disabled = true;
	w.triggers(triggers);
	TempDir dir;
	dir.write("script.bcl", w.bytes());
	int code = -1;
	std::string out = run_tool(dir.file("script.bcl"), &code);
	EXPECT_EQ(code, 0) << out;
	for (const char *line : {"events: 3 (Play_Sound 1, Delay 2)\n",
				 "triggers: 3 (sphere 2, box 1; player 2, any object 0, linked object 0, not a player 0, "
				 "player's vehicle 0, weapon 1, other 0; auto 1, disabled 1)"})
		EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(LevelinfoTool, ListsRegionsEffectsWaypointListsAndText)
{
	SolidBuilder hall;
	hall.add_box_room({0, 0, 0}, {30, 10, 10});
	hall.finish();
	const std::vector<uint8_t> geometry = geom_block_of_solid(&hall.solid, 200);
	LevelWriter w;
	w.geometry(std::string(geometry.begin(), geometry.end()));
	LevelWriter::GeoRegion hard, ice;
	hard.shape = 4;
	hard.hardness = 100;
	ice.ice = true;
	w.geo_regions({hard, ice});
	w.gas_regions({LevelWriter::GasRegion()});
	LevelWriter::PushRegion draught;
	draught.shape = 2;
	w.push_regions({draught, LevelWriter::PushRegion()});
	LevelWriter::WaypointList patrol;
	patrol.name = "hall patrol";
	// The list names two points, and two navigation points are written below to go with it.
	patrol.nodes = {0, 1};
	w.waypoint_lists({patrol});
	w.nav_points(std::vector<LevelWriter::NavPoint>(2));
	w.emitters({LevelWriter::Emitter()});
	w.bolts({LevelWriter::Bolt()});
	LevelWriter::Decal in_hall, nowhere;
	in_hall.p.pos[0] = 5, in_hall.p.pos[1] = 5, in_hall.p.pos[2] = 5;
	// Far outside the only room, so this decal is the one skipped, while the one at (5, 5, 5) is
	// placed.
	nowhere.p.pos[0] = -100;
	w.decals({in_hall, nowhere});
	TempDir dir;
	dir.write("halls.bcl", w.bytes());
	// The table's name is the level's with "_text.tbl" in place of the extension. Both slots have
	// text, but their voice is "none" in one and empty in the other, and neither counts as a
	// voice: hence 2 with text and 0 with a voice.
	dir.write("halls_text.tbl", "0 \"none\" \"Hello\"\r\n7 \"\" En: \"a\" Gr: \"b\" Fr: \"c\"\r\n");
	int code = -1;
	std::string out = run_tool(dir.file("halls.bcl"), &code);
	EXPECT_EQ(code, 0) << out;
	// Ending the expected text with a line break makes sure nothing more follows on that line.
	// Kinds that are not in the file are still listed, as the climb regions show with 0.
	for (const char *line : {"geo regions: 2 (sphere 1, box 1; hardness 100 1, ice 1, with plane 0)\n",
				 "gas regions: 1\n", "climb regions: 0\n",
				 "push regions: 2 (sphere 1, box 1, oriented box 0, other 0; no fall damage 0)\n",
				 "bolt emitters: 1\n", "decals: 1 placed, 1 skipped\n",
				 "waypoint lists: 1 (\"hall patrol\" 2 points)\n",
				 "level text: 2 slots with text, 0 with a voice\n", "bitmap sign.tga"})
		EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}
