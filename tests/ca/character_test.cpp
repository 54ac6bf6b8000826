// Base characters: character files with their skeleton and tags, refusals of
// files that would overrun the fixed tables or never finish ordering their
// bones, animation registration and triggers, release and residency.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "platform/plat_exit.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

using k3m::K3mWriter;

// Checks loading, refusal, animation registration and release of base characters, using character
// and animation files generated for each test. load_one() writes miner.k3c, mounts the directory
// and loads the character; tests that need further files write them before that call. The
// characters and the animations they register live in global tables, so the fixture starts the
// character system for each test and runs the exit handlers afterwards. Several tests reach
// through a character's entries into the animation pool to see what is shared and when it is
// freed.
class Characters : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override { character_system_init(-1); }
	void TearDown() override { plat_run_exit_handlers(); }
	void put(const std::string &name, const std::string &bytes) { dir.write(name, bytes); }
	void mount()
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3c .bca", 0);
		bm_init(true);
	}
	BaseCharacter *load_one(const std::string &bytes)
	{
		put("miner.k3c", bytes);
		mount();
		return character_load("miner");
	}
	std::string walk(float weight = 1.0f)
	{
		bca::BcaWriter w;
		w.tracks = {bca::weighted(weight)};
		return w.bytes();
	}
};

TEST_F(Characters, SkeletonTagsAndNodes)
{
	// Listed child before parent: bone 0 hangs from bone 2, which hangs from 1.
	K3mWriter w = k3m::character({2, -1, 1, 2});
	w.bones[1].q[3] = 2.0f; // normalised on reading
	w.prop_points = {{"Hand_R", 3, {0, 1, 0}, 0.1f}};
	w.dummy_count = 1;
	w.submeshes[0].levels[0].dummies = {{"Muzzle", {0, 0, 0, 1}, {0, 0, 2}, 2}};
	// The mesh and the prop point come before the skeleton, so the reader cannot count on the
	// bones being known when it meets them.
	w.chunks = {k3m::chunk(k3m::ID_WAIT, {}, 400), k3m::chunk(k3m::ID_SUBM, k3m::submesh(w.submeshes[0])),
		    k3m::chunk(k3m::ID_CSPH, k3m::prop_point(w.prop_points[0])),
		    k3m::chunk(k3m::ID_BONE, k3m::skeleton(w.bones)),
		    // Read once: a second skeleton is skipped by its size.
		    k3m::chunk(k3m::ID_BONE, k3m::skeleton({{"other"}}))};
	// The list also ends at the end of the file.
	w.end_chunk = false;
	BaseCharacter *c = load_one(w.bytes());
	ASSERT_NE(c, nullptr);
	// The whole flag word is compared: a direct load must not carry the table flag, which appears
	// only after the call through the tables further down.
	EXPECT_EQ(c->flags, CHARACTER_IN_USE | CHARACTER_SKIN_LOADED);
	ASSERT_EQ(c->bone_count, 4);
	EXPECT_STREQ(c->bones[0].name, "bone0");
	EXPECT_EQ(c->root_bone, 1);
	EXPECT_EQ(std::vector<int>(c->bone_order, c->bone_order + 4), (std::vector<int>{1, 2, 0, 3}));
	EXPECT_EQ(c->bones[1].base.orient.rvec, (Vector3{1, 0, 0}));
	EXPECT_EQ(c->bones[0].base.pos, (Vector3{1, 0, 0}));
	ASSERT_NE(c->skin_submesh, nullptr);
	EXPECT_STREQ(c->skin->name, "miner.k3c");
	// Tags: the reserved mesh dummy (no name), then the prop point, both on node 0.
	ASSERT_EQ(c->tag_count, 2);
	EXPECT_STREQ(c->tags[1].name, "Hand_R");
	EXPECT_EQ(c->tags[1].parent, 0);
	EXPECT_EQ(c->tags[1].transform.pos, (Vector3{0, 1, 0}));
	struct Case {
		const char *name;
		int node;
	};
	// Nodes number the bones first, then the tags, then the mesh dummies: 0 to 3, 4 and 5, and 6.
	// Names must match in full but not in case. The empty name finds nothing although tag 0 has no
	// name.
	const Case nodes[] = {{"BONE2", 2}, {"hand_r", 5}, {"muzzle", 6}, {"", -1}, {"bone", -1}, {"other", -1}};
	for (const Case &n : nodes)
		EXPECT_EQ(character_find_node(c, n.name), n.node) << n.name;
	EXPECT_EQ(character_node_count(c), 7);
	EXPECT_EQ(character_find_bone_by_substring(c, "ne3"), 3);
	// Unlike the node search, the substring search respects case.
	EXPECT_EQ(character_find_bone_by_substring(c, "NE3"), -1);

	// The character is already loaded, so the same one comes back and gains the table flag.
	EXPECT_EQ(character_load_from_charanim("MINER", 1), c);
	EXPECT_TRUE(c->flags & CHARACTER_FROM_TABLE);
	EXPECT_EQ(character_is_loaded("miner.tbl"), 1);
	EXPECT_EQ(character_is_loaded("digger"), 0);
}

TEST_F(Characters, MalformedFilesAreRefused)
{
	struct Case {
		const char *what;
		// A plain function pointer is enough because none of the lambdas captures anything.
		void (*spoil)(K3mWriter &);
	};
	// Each case spoils one thing in a two-bone character, whose valid parents are -1, 0 and 1. In
	// the cycle, bone 0 is a proper root while 1 and 2 name each other, so finding a root does not
	// prove that every bone can be placed.
	const Case cases[] = {
		{"static magic", [](K3mWriter &w) { w.magic = k3m::MAGIC_STATIC; }},
		{"51 bones", [](K3mWriter &w) { w.bones.resize(51); }},
		{"a parent out of range", [](K3mWriter &w) { w.bones[1].parent = 2; }},
		{"a parent below -1", [](K3mWriter &w) { w.bones[1].parent = -2; }},
		{"a cycle", [](K3mWriter &w) { w.bones = {{"a", {0, 0, 0, 1}, {}, -1}, {"b", {0, 0, 0, 1}, {}, 2}, {"c", {0, 0, 0, 1}, {}, 1}}; }},
		{"a bone its own parent", [](K3mWriter &w) { w.bones[1].parent = 1; }},
		{"a skin vertex on a missing bone",
		 [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].weights[4] = 2; }},
		{"33 tags", [](K3mWriter &w) { w.prop_points.resize(33, {"p", 0, {0, 0, 0}, 0}); }},
		{"a skeleton cut short", [](K3mWriter &w) {
			 w.chunks = {k3m::chunk(k3m::ID_SUBM, k3m::submesh(w.submeshes[0])),
				     k3m::chunk(k3m::ID_BONE, k3m::skeleton(w.bones, 3))};
		 }},
	};
	for (const Case &c : cases) {
		// A fresh writer each round keeps one case's damage out of the next.
		K3mWriter w = k3m::character({-1, 0});
		c.spoil(w);
		EXPECT_EQ(load_one(w.bytes()), nullptr) << c.what;
		// A refused file must not leave its name behind in the character table.
		EXPECT_EQ(character_is_loaded("miner"), 0) << c.what;
		plat_run_exit_handlers();
	}
	// The unspoilt character loads; a missing one is fatal from the tables.
	EXPECT_NE(load_one(k3m::character({-1, 0}).bytes()), nullptr);
	EXPECT_EXIT_CODE(character_load_from_charanim("digger", 1), 1);
	// The message is read after the exit, so the macro has to catch the exit and leave this
	// process running.
	EXPECT_NE(std::strstr(console_last_fatal_text(), "Couldn't load character digger in charanim.tbl file."), nullptr);
}

TEST_F(Characters, AnimationsAndTriggers)
{
	put("walk.bca", walk());
	put("jump.bca", walk());
	BaseCharacter *c = load_one(k3m::character({-1}).bytes());
	ASSERT_NE(c, nullptr);
	const int walk_state = character_add_animation(c, "walk", CHARACTER_ANIM_STATE);
	EXPECT_EQ(character_add_animation(c, "WALK.bca", CHARACTER_ANIM_STATE), walk_state);
	// The kind is part of the match: the same file as state and as action gives two entries, both
	// pointing at one pool slot.
	const int walk_action = character_add_animation(c, "walk", CHARACTER_ANIM_ACTION);
	EXPECT_NE(walk_action, walk_state);
	EXPECT_EQ(c->anims[walk_action], c->anims[walk_state]);
	// Registered and loaded now; a missing file still registers.
	EXPECT_NE(anim_get(c->anims[walk_state])->data, nullptr);
	const int gone = character_add_animation(c, "gone", CHARACTER_ANIM_ACTION);
	EXPECT_EQ(c->anim_count, 3);
	EXPECT_EQ(anim_get(c->anims[gone])->data, nullptr);

	// Trigger times are given in frames and stored at 160 ticks each: 1.5 becomes 240 and 15
	// becomes 2400. The repeated step_l keeps its first time, and step_x displaces neither of the
	// first two.
	character_add_anim_trigger(c, walk_state, "step_l", 1.5f);
	character_add_anim_trigger(c, walk_state, "step_l", 9.0f);
	character_add_anim_trigger(c, walk_state, "step_r", 15.0f);
	character_add_anim_trigger(c, walk_state, "step_x", 20.0f);
	// The 16-character name is not cut to fit; no trigger is stored.
	character_add_anim_trigger(c, gone, "a_very_long_name", 1.0f);
	// Triggers are kept on the pool's animation, so the action entry for walk sees the same ones.
	const SkeletalAnim *a = anim_get(c->anims[walk_state]);
	EXPECT_STREQ(a->triggers[0].name, "step_l");
	EXPECT_EQ(a->triggers[0].time, 240);
	EXPECT_STREQ(a->triggers[1].name, "step_r");
	EXPECT_EQ(a->triggers[1].time, 2400);
	EXPECT_EQ(anim_get(c->anims[gone])->triggers[0].name[0], 0);

	// Files that do not exist still take entries, which fills the table cheaply.
	for (int i = c->anim_count; i < CHARACTER_MAX_ANIMS; i++)
		ASSERT_EQ(character_add_animation(c, ("a" + std::to_string(i)).c_str(), CHARACTER_ANIM_STATE), i);
	// jump.bca does exist, so -1 here can only come from the full table.
	EXPECT_EQ(character_add_animation(c, "jump", CHARACTER_ANIM_STATE), -1);
}

TEST_F(Characters, SharedAnimationsGoWithTheLastCharacter)
{
	put("walk.bca", walk());
	put("digger.k3c", k3m::character({-1}).bytes());
	BaseCharacter *miner = load_one(k3m::character({-1}).bytes());
	BaseCharacter *digger = character_load("digger");
	ASSERT_NE(digger, nullptr);
	character_add_animation(miner, "walk", CHARACTER_ANIM_STATE);
	// The miner holds walk through two entries. Releasing it must give up both and still leave the
	// data for the digger.
	character_add_animation(miner, "walk", CHARACTER_ANIM_ACTION);
	const int shared = digger->anims[character_add_animation(digger, "walk", CHARACTER_ANIM_STATE)];
	character_release(miner);
	EXPECT_NE(anim_get(shared)->data, nullptr);
	EXPECT_STREQ(anim_get(shared)->name, "walk");
	character_release(digger);
	EXPECT_EQ(anim_get(shared)->data, nullptr);
	// An empty name marks the pool slot as free for another animation.
	EXPECT_EQ(anim_get(shared)->name[0], 0);
}

TEST_F(Characters, ResidencyAndTheSlotLimit)
{
	const std::string one = k3m::character({-1}).bytes();
	// The inclusive bound writes one file more than there are character slots.
	for (int i = 0; i <= MAX_BASE_CHARACTERS; i++)
		put("c" + std::to_string(i) + ".k3c", one);
	mount();
	BaseCharacter *first = character_load("c0");
	// Only c0 is loaded at this point, so it alone becomes resident. c2 is later spared by being
	// marked used, which leaves c1 as the one to be freed.
	character_mark_all_resident();
	BaseCharacter *level = character_load("c1");
	BaseCharacter *kept = character_load("c2");
	character_mark_used(kept);
	character_free_nonresident();
	EXPECT_TRUE(first->flags & CHARACTER_IN_USE);
	EXPECT_FALSE(level->flags & CHARACTER_IN_USE);
	EXPECT_TRUE(kept->flags & CHARACTER_IN_USE);
	// c0 and c2 hold two slots and this loop fills the other MAX_BASE_CHARACTERS - 2, including
	// the one c1 gave up. Loading c1 again therefore needs a slot that no longer exists, which is
	// fatal.
	for (int i = 3; i <= MAX_BASE_CHARACTERS; i++)
		ASSERT_NE(character_load(("c" + std::to_string(i)).c_str()), nullptr) << i;
	EXPECT_EXIT_CODE(character_load("c1"), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(),
			      "Error loading character c1.  No more base character room.\nPlease up the constance "
			      "MAX_BASE_CHARACTERS."),
		  nullptr);
}

} // namespace
