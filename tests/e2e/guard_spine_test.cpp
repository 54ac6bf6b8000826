// Guards who aim at a player more than a metre above them bend their spines
// toward him, blending the bend in over three quarters of a second. Played on
// a level the test writes: one room, the player on a 2 m block, two
// unfriendly guards facing him, one on the floor and one on a low platform.
// Each guard's blend runs on its own clock: two that aim at once take as long
// as one alone, and one that lowers its aim (the player stepped down, level
// with it) bends out while the other's bend holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/timer.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/level_writer.h"
#include "tests/support/lightmap_writer.h"
#include "tests/support/os_test_support.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

// The room; the blocks in it, each a detail room: the player's 2 m block, the
// 1.2 m step north of it, and the 0.8 m platform the east guard stands on.
// The west guard stands on the floor. Both face the player's block.
constexpr float SPINE_ROOM[2][3] = {{0, 0, 0}, {12, 5, 13}};
constexpr float SPINE_BLOCKS[3][2][3] = {
	{{4, 0, 1}, {8, 2, 5}},       // the player's block
	{{4, 0, 5}, {8, 1.2f, 8}},    // the step
	{{9, 0, 10}, {11, 0.8f, 12}}, // the east guard's platform
};
constexpr float SPINE_PLAYER_START[3] = {6, 3, 3};
constexpr float SPINE_GUARDS[2][3] = {{2, 1, 11}, {10, 1.8f, 11}};
constexpr const char *SPINE_GUARD_NAMES[2] = {"west guard", "east guard"};
constexpr const char *SPINE_LEVEL = "spine_room";
// The blend's length in seconds.
constexpr float SPINE_BLEND_SECONDS = 0.75f;

// The faces of a block facing out, in its own detail room of the room.
void add_spine_block(SolidBuilder &sb, Room *room, const float (&box)[2][3])
{
	Room *block = sb.add_room(true);
	const Vector3 lo{box[0][0], box[0][1], box[0][2]}, hi{box[1][0], box[1][1], box[1][2]};
	for (int axis = 0; axis < 3; axis++) {
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		for (int side = 0; side < 2; side++) {
			Vector3 out = (lo + hi) * 0.5f;
			out[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
			sb.add_quad(block, axis, side ? hi[axis] : lo[axis], lo[a], hi[a], lo[b], hi[b], out, dl::TEX_METAL,
				    -1, 0.25f, 0x100 | FACE_DETAIL);
		}
	}
	sb.add_detail(room, block);
}

// The level's bytes: the room and its blocks lit evenly from their lightmaps,
// the guards placed as the demo places its own (unfriendly, idle, a pistol
// each), the player's start on the block facing north.
std::string spine_level()
{
	SolidBuilder sb;
	room_uid_reset();
	Room *room = sb.add_box_room({SPINE_ROOM[0][0], SPINE_ROOM[0][1], SPINE_ROOM[0][2]},
				     {SPINE_ROOM[1][0], SPINE_ROOM[1][1], SPINE_ROOM[1][2]}, dl::TEX_STONE_WALL);
	std::snprintf(room->name, sizeof room->name, "%s", "spine room");
	for (const auto &box : SPINE_BLOCKS)
		add_spine_block(sb, room, box);
	GSolid *solid = &sb.solid;
	std::snprintf(solid->name, sizeof solid->name, "%s", SPINE_LEVEL);
	for (int i = 0; i < solid->rooms.count; i++) {
		Room *r = static_cast<Room *>(solid->rooms.data[i]);
		room_rebuild_tree(r);
		room_check_invisible(r, solid);
	}
	gsolid_calc_bbox(solid);
	lightmap_set_options(true, false);
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		lightmap_new_for_face(solid, f, 4.0f);
	std::vector<LightmapPageData> pages;
	for (int i = 0; i < lightmap_num_pages(); i++) {
		const Lightmap *p = lightmap_get_page(i);
		LightmapPageData d;
		d.width = p->width;
		d.height = p->height;
		d.rgb.assign(size_t(p->width) * size_t(p->height) * 3, 100);
		pages.push_back(std::move(d));
	}

	LevelWriter w;
	w.level_name = "Spine Room";
	LevelProperties props;
	props.delvex_texture = dl::texture_files[dl::TEX_ROCK];
	w.properties(props);
	const std::vector<uint8_t> lightmaps = LightmapSectionWriter::section(int(w.version), pages);
	w.chunk(LIGHTMAP_CHUNK_ID, std::string(lightmaps.begin(), lightmaps.end()));
	const std::vector<uint8_t> geometry =
		geom_block_of_solid(solid, int(w.version), [](int t) { return std::string(dl::texture_files[t]); });
	w.geometry(std::string(geometry.begin(), geometry.end()));
	// The faces' lightmap surfaces name their pages up to here.
	lightmap_free_all();
	std::vector<LevelWriter::Entity> guards;
	for (int i = 0; i < 2; i++) {
		LevelWriter::Entity e;
		e.p.uid = 600 + i;
		e.p.class_name = dl::GUARD_CLASS;
		e.p.script_name = SPINE_GUARD_NAMES[i];
		Vector3 f{SPINE_PLAYER_START[0] - SPINE_GUARDS[i][0], 0, SPINE_PLAYER_START[2] - SPINE_GUARDS[i][2]};
		f.normalize();
		for (int k = 0; k < 3; k++)
			e.p.pos[k] = SPINE_GUARDS[i][k];
		e.p.forward[0] = f.x, e.p.forward[1] = 0, e.p.forward[2] = f.z;
		e.p.right[0] = f.z, e.p.right[1] = 0, e.p.right[2] = -f.x;
		e.friendliness = 0;
		e.fov = dl::GUARD_FOV;
		e.default_mode = 1; // idle
		e.primary = "Pistol";
		e.flag_h = true;
		guards.push_back(e);
	}
	w.entities(guards);
	const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
	w.player_start(SPINE_PLAYER_START[0], SPINE_PLAYER_START[1], SPINE_PLAYER_START[2], right, up, forward);
	return w.bytes();
}

// ---- The play ----
//
// Each frame writes the frame's length and, for each guard, whether it aims
// its spine and the weight of the bend. Once both guards have aimed at the
// player (above them both) for a second and a half, he walks north off his
// block onto the step (W held until he is over it): still above the west
// guard by more than a metre, no longer above the east guard on its platform,
// who lowers its aim. The test quits two seconds later.
int spine_frame = 0, spine_walk_from = -1, spine_walk_to = -1;
FILE *spine_trace = nullptr;
constexpr int SPINE_GIVE_UP_AT = 600;

int watch_the_spines()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&spine_frame);
	if (spine_frame == 1)
		spine_trace = e2e::open_trace("spines.txt");
	const Entity *me = e2e::local_body();
	int aiming[2] = {0, 0};
	float weight[2] = {0, 0};
	for (int i = 0; i < 2; i++) {
		const Entity *g = entity_from_handle(entity_handle_by_name(SPINE_GUARD_NAMES[i]));
		const CharacterInstance *inst = g && g->mesh ? kmesh_get_character_instance(g->mesh) : nullptr;
		const int bone = g && g->anim_class ? g->anim_class->spine_upper : -1;
		if (!inst || bone < 0)
			continue;
		aiming[i] = (g->entity_flags & EF_SPINE_AIM) ? 1 : 0;
		weight[i] = inst->overrides[bone].active ? inst->overrides[bone].factor : 0.0f;
	}
	if (spine_trace)
		fprintf(spine_trace, "%d %.6f %d %.6f %d %.6f\n", spine_frame, frame_time, aiming[0], weight[0], aiming[1],
			weight[1]);
	static int both_for = 0;
	both_for = aiming[0] && aiming[1] ? both_for + 1 : 0;
	if (spine_walk_from < 0 && both_for == 90) {
		spine_walk_from = spine_frame;
		push_key(SDL_SCANCODE_W, true);
	}
	if (spine_walk_from > 0 && spine_walk_to < 0 && me && me->pos.z > SPINE_BLOCKS[1][0][2] + 1.5f) {
		spine_walk_to = spine_frame;
		push_key(SDL_SCANCODE_W, false);
	}
	if ((spine_walk_to > 0 && spine_frame == spine_walk_to + 120) || spine_frame == SPINE_GIVE_UP_AT)
		e2e::close_trace_and_quit(&spine_trace);
	return ran;
}

TEST(GuardSpines, TwoGuardsAimingAtOnceEachBlendAsOneAloneDoes)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_EQ(mkdir(folder.file("user_maps").c_str(), 0755), 0);
	ASSERT_EQ(mkdir(folder.file("user_maps/single").c_str(), 0755), 0);
	std::string error;
	ASSERT_TRUE(packfile_write(folder.file("user_maps/single/spine_room.kpp").c_str(),
				   {{std::string(SPINE_LEVEL) + ".bcl", spine_level()}}, &error))
		<< error;
	ASSERT_TRUE(e2e::play_to_end(folder, watch_the_spines, {"-level", SPINE_LEVEL}, 90000, e2e::seeded<4321>));
	struct Row {
		int frame = 0;
		float dt = 0.0f;
		int aiming[2] = {0, 0};
		float weight[2] = {0, 0};
	};
	std::vector<Row> rows;
	const std::string text = folder.read("spines.txt");
	for (const char *p = text.c_str(); *p;) {
		Row r;
		int used = 0;
		if (sscanf(p, "%d %f %d %f %d %f\n%n", &r.frame, &r.dt, &r.aiming[0], &r.weight[0], &r.aiming[1],
			   &r.weight[1], &used) != 6)
			break;
		rows.push_back(r);
		p += used;
	}
	ASSERT_GT(rows.size(), 200u) << text;
	// Frame by frame, a guard that aims (and aimed the frame before) bends in
	// by the frame's share of the blend, up to the full bend; one that no
	// longer aims bends out by that share, down to none. Counted: the frames
	// both bend in together, and those one bends in (or holds) while the
	// other bends out.
	const float tolerance = 1e-4f;
	int together = 0, apart = 0, off = 0;
	std::string first_off;
	auto expect_weight = [&](int i, const Row &now, float due) {
		if (std::fabs(now.weight[i] - due) <= tolerance)
			return;
		if (off++ == 0)
			first_off = std::string(SPINE_GUARD_NAMES[i]) + " at frame " + std::to_string(now.frame) + ": " +
				    std::to_string(now.weight[i]) + " where " + std::to_string(due) + " is due";
	};
	float blend_time[2] = {0, 0}, full_after[2] = {-1, -1};
	for (size_t k = 1; k < rows.size(); k++) {
		const Row &was = rows[k - 1], &now = rows[k];
		const float step = now.dt / SPINE_BLEND_SECONDS;
		for (int i = 0; i < 2; i++) {
			if (now.aiming[i])
				blend_time[i] += now.dt;
			if (now.aiming[i] && now.weight[i] >= 1.0f && full_after[i] < 0)
				full_after[i] = blend_time[i];
			if (now.aiming[i] && was.aiming[i])
				expect_weight(i, now, std::min(1.0f, was.weight[i] + step));
			else if (!now.aiming[i] && !was.aiming[i] && was.weight[i] > 0.0f)
				expect_weight(i, now, std::max(0.0f, was.weight[i] - step));
		}
		const bool both_in = now.aiming[0] && was.aiming[0] && now.aiming[1] && was.aiming[1];
		together += both_in && (was.weight[0] < 1.0f || was.weight[1] < 1.0f);
		apart += now.aiming[0] && was.aiming[0] && !now.aiming[1] && !was.aiming[1] && was.weight[1] > 0.0f;
	}
	printf("%d frames both bent in together, %d the west guard aimed while the east one bent out; full bends after "
	       "%.3f s and %.3f s\n",
	       together, apart, full_after[0], full_after[1]);
	EXPECT_EQ(off, 0) << "frames off the blend; the first: " << first_off;
	EXPECT_GT(together, 30);
	EXPECT_GT(apart, 30);
	for (int i = 0; i < 2; i++)
		EXPECT_NEAR(full_after[i], SPINE_BLEND_SECONDS, 1.0f / 60.0f) << SPINE_GUARD_NAMES[i];
}

} // namespace
