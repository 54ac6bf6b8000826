// Character instances: the common phase of looping states, triggers, leading
// and held actions, the blend of playing animations into bone poses, nodes,
// overrides and skin transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

constexpr float QUARTER = 1.5707964f;

// An animation of the given length whose bones all turn about y to angle,
// with a bone weight.
std::string turning(int length, float angle, float bone_weight = 1.0f, int bones = 2, int ease = 0)
{
	bca::BcaWriter w;
	w.end = length;
	w.ease_in = w.ease_out = ease;
	for (int b = 0; b < bones; b++) {
		bca::Track t = bca::weighted(bone_weight);
		t.rotations = {bca::turn(0, 0, 1, 0, angle)};
		w.tracks.push_back(t);
	}
	return w.bytes();
}

float angle_y(const Matrix3 &m)
{
	return std::atan2(m.fvec.x, m.fvec.z);
}

class Instances : public ::testing::Test {
protected:
	TempDir dir;
	BaseCharacter *c = nullptr;
	CharacterInstance *inst = nullptr;

	void SetUp() override
	{
		character_system_init(-1);
		put("second.bca", turning(4800, 0.0f));
		put("third.bca", turning(4800, QUARTER));
		put("walk.bca", turning(4800, 0.0f));
		put("run.bca", turning(9600, QUARTER));
		put("wave.bca", turning(2400, QUARTER, 10.0f));
		put("nod.bca", turning(2400, -QUARTER, 10.0f, 2, 480));
		put("shrug.bca", turning(2400, QUARTER, 10.0f, 2, 480));
		put("flat.bca", turning(0, 0.0f));
		k3m::K3mWriter w = k3m::character({-1, 0});
		w.prop_points = {{"hand", 1, {0, 0, 1}, 0.1f}};
		put("miner.k3c", w.bytes());
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3c .bca", 0);
		bm_init(true);
		c = character_load("miner");
		ASSERT_NE(c, nullptr);
		for (const char *s : {"walk", "run", "second", "third", "flat"})
			character_add_animation(c, s, CHARACTER_ANIM_STATE);
		for (const char *a : {"wave", "nod", "shrug"})
			character_add_animation(c, a, CHARACTER_ANIM_ACTION);
		inst = charinst_create(c);
	}
	void TearDown() override { plat_run_exit_handlers(); }
	void put(const std::string &name, const std::string &bytes) { dir.write(name, bytes); }
	int slot_of(int anim) const
	{
		for (int i = 0; i < inst->playing_count; i++)
			if (inst->playing[i].anim == anim)
				return i;
		return -1;
	}
	int time_of(int anim) const { return inst->playing[slot_of(anim)].time; }
	float bone_angle(int bone)
	{
		Matrix43 m;
		charinst_get_node_pose(inst, bone, &m);
		return angle_y(m.orient);
	}
	enum { WALK, RUN, SECOND, THIRD, FLAT, WAVE, NOD, SHRUG };
};

TEST_F(Instances, AOneSecondStateWrapsOnTheFourthQuarterSecond)
{
	// A trigger late in the state fires only through the wrap rule.
	character_add_anim_trigger(c, WALK, "late", 25.0f);
	charinst_set_weight(inst, WALK, 1.0f);
	const int expected[] = {1200, 2400, 3600, 0};
	for (int i = 0; i < 4; i++) {
		charinst_update(inst, 0.25f);
		EXPECT_EQ(time_of(WALK), expected[i]) << i;
		EXPECT_EQ(charinst_check_trigger(inst, "late"), i == 3) << i;
	}
	EXPECT_EQ(inst->phase, 0.0f);
}

TEST_F(Instances, StatesOfDifferentLengthsShareOnePhase)
{
	charinst_set_weight(inst, WALK, 1.0f);
	charinst_set_weight(inst, RUN, 1.0f);
	charinst_update(inst, 0.25f);
	EXPECT_FLOAT_EQ(inst->phase, 0.1875f);
	EXPECT_EQ(time_of(WALK), 900);
	EXPECT_EQ(time_of(RUN), 1800);
	// A state over no time adds no rate.
	charinst_set_weight(inst, FLAT, 1.0f);
	charinst_update(inst, 0.25f);
	EXPECT_TRUE(std::isfinite(inst->phase));
}

TEST_F(Instances, ATriggerFiresOnceWhenTheTimeReachesIt)
{
	character_add_anim_trigger(c, WALK, "step", 15.0f);
	charinst_set_weight(inst, WALK, 1.0f);
	charinst_update(inst, 0.25f);
	EXPECT_FALSE(charinst_check_trigger(inst, "step"));
	charinst_update(inst, 0.25f);
	ASSERT_EQ(time_of(WALK), 2400);
	EXPECT_FALSE(charinst_check_trigger(inst, "Step"));
	EXPECT_TRUE(charinst_check_trigger(inst, "step"));
	EXPECT_FALSE(charinst_check_trigger(inst, "step"));
	charinst_update(inst, 0.25f);
	EXPECT_FALSE(charinst_check_trigger(inst, "step"));
}

TEST_F(Instances, TwoStatesBlendBySlerpOfTheirShares)
{
	charinst_set_weight(inst, SECOND, 1.0f);
	charinst_set_weight(inst, THIRD, 3.0f);
	charinst_update(inst, 0.1f);
	Quaternion a, b, want;
	anim_eval_rotation(c->anims[SECOND], 0, 0, &a);
	anim_eval_rotation(c->anims[THIRD], 0, 0, &b);
	quat_slerp(&want, a, b, 0.75f);
	Matrix3 m;
	want.to_matrix(&m);
	EXPECT_NEAR(bone_angle(0), angle_y(m), 1e-5f);
	EXPECT_NEAR(std::fabs(bone_angle(0)), 0.75f * QUARTER, 1e-3f);
	// The child bone adds its own turn to its parent's.
	EXPECT_NEAR(std::fabs(bone_angle(1)), 1.5f * QUARTER, 2e-3f);
}

TEST_F(Instances, ThreeOrMoreBlendBySlerpsInSlotOrder)
{
	// Shares 1/4, 1/4, 1/2: the identity twice, then half way to a quarter turn.
	charinst_set_weight(inst, WALK, 1.0f);
	charinst_set_weight(inst, SECOND, 1.0f);
	charinst_set_weight(inst, THIRD, 2.0f);
	charinst_update(inst, 0.1f);
	EXPECT_NEAR(std::fabs(bone_angle(0)), QUARTER / 2, 1e-3f);
	EXPECT_EQ(inst->get_bone_pose(0).orient.rvec, inst->current[0].orient.rvec);
	// A state at weight 0 contributes nothing and is gone after the update.
	charinst_set_weight(inst, THIRD, 0.0f);
	charinst_update(inst, 0.1f);
	EXPECT_EQ(slot_of(THIRD), -1);
	EXPECT_NEAR(bone_angle(0), 0.0f, 1e-5f);
}

TEST_F(Instances, AFullWeightActionReplacesTheStates)
{
	charinst_set_weight(inst, THIRD, 1.0f);
	charinst_play_action(inst, NOD, 1.0f, false);
	charinst_update(inst, 0.1f);
	// Bone weight 10 with no ease: the states count for nothing on the bone.
	EXPECT_NEAR(bone_angle(0), QUARTER, 1e-3f);
	EXPECT_EQ(inst->lead_action, slot_of(NOD));
	// Only actions play as actions.
	charinst_play_action(inst, WALK, 1.0f, false);
	EXPECT_EQ(slot_of(WALK), -1);
}

TEST_F(Instances, TheLeadPassesWhenTheIncomingEaseOvertakes)
{
	// The lead changes only while some state plays.
	charinst_set_weight(inst, WALK, 1.0f);
	charinst_play_action(inst, NOD, 1.0f, false);
	charinst_update(inst, 0.375f); // 1800: fully in
	EXPECT_EQ(inst->lead_action, slot_of(NOD));
	charinst_play_action(inst, SHRUG, 1.0f, false);
	charinst_update(inst, 0.03125f); // nod at 1950 (9.375 on the root), shrug at 150 (3.125)
	EXPECT_EQ(inst->lead_action, slot_of(NOD));
	charinst_update(inst, 0.03125f); // nod at 2100 (6.25), shrug at 300 (6.25): not below
	EXPECT_EQ(inst->lead_action, slot_of(NOD));
	charinst_update(inst, 0.015625f); // nod at 2175 (4.6875), shrug at 375 (7.8125)
	EXPECT_EQ(inst->lead_action, slot_of(SHRUG));
	charinst_fade_out(inst, SHRUG);
	EXPECT_EQ(inst->lead_action, -1);
}

TEST_F(Instances, AHeldActionFreezesOnItsLastFrame)
{
	charinst_play_action(inst, WAVE, 1.0f, true);
	charinst_update(inst, 0.6f);
	ASSERT_EQ(inst->frozen, 1);
	EXPECT_EQ(time_of(WAVE), 2400);
	const float held = bone_angle(0);
	const int16_t stamp = inst->stamp;
	charinst_update(inst, 0.5f);
	EXPECT_EQ(inst->stamp, stamp);
	EXPECT_EQ(bone_angle(0), held);
	charinst_set_weight(inst, WALK, 1.0f);
	EXPECT_EQ(inst->frozen, 0);
	// An action not held ends: weight 0, gone at the end of the update.
	charinst_play_action(inst, NOD, 1.0f, false);
	charinst_update(inst, 0.6f);
	EXPECT_EQ(slot_of(NOD), -1);
}

TEST_F(Instances, SlotsStartStopAndKeepTheirIndices)
{
	std::vector<std::string> names;
	for (int i = 0; i < 17; i++) {
		names.push_back("s" + std::to_string(i));
		put(names.back() + ".bca", turning(4800, 0.0f));
	}
	plat_run_exit_handlers();
	SetUp();
	for (const std::string &n : names)
		character_add_animation(c, n.c_str(), CHARACTER_ANIM_STATE);
	for (int i = 0; i < 16; i++)
		ASSERT_EQ(charinst_start(inst, 8 + i), i);
	EXPECT_EQ(charinst_start(inst, 24), -1);
	EXPECT_EQ(charinst_start(inst, 9), 1);
	EXPECT_EQ(anim_get(c->anims[9])->ref_count, 1);
	inst->held_action = 5;
	inst->lead_action = 2;
	charinst_stop(inst, 8 + 2);
	EXPECT_EQ(inst->playing_count, 15);
	EXPECT_EQ(inst->held_action, 4);
	EXPECT_EQ(inst->lead_action, -1);
	EXPECT_EQ(anim_get(c->anims[10])->ref_count, 0);
	EXPECT_EQ(charinst_start(inst, 99), -1);
}

TEST_F(Instances, NodesOverridesAndSkin)
{
	charinst_set_weight(inst, THIRD, 1.0f);
	charinst_update(inst, 0.1f);
	// The prop point's tag hangs from bone 0 (a quarter turn about y).
	Matrix43 hand;
	charinst_get_node_pose(inst, c->bone_count, &hand);
	EXPECT_NEAR(std::fabs(hand.pos.x), 1.0f, 1e-4f);
	EXPECT_NEAR(hand.pos.z, 0.0f, 1e-4f);
	Matrix43 none;
	charinst_get_node_pose(inst, 99, &none);
	EXPECT_EQ(none.pos, (Vector3{0, 0, 0}));
	EXPECT_EQ(none.orient.rvec, (Vector3{1, 0, 0}));

	// Bone 1 and one more up the chain at half the turn.
	charinst_set_override(inst, 1, mat_identity, 1, 0.5f);
	EXPECT_EQ(inst->overrides[1].factor, 1.0f);
	EXPECT_EQ(inst->overrides[0].factor, 0.5f);
	charinst_update(inst, 0.1f);
	EXPECT_NEAR(bone_angle(1), 0.0f, 1e-4f);
	EXPECT_NEAR(std::fabs(bone_angle(0)), QUARTER / 2, 1e-3f);

	charinst_update_skin(inst);
	Matrix43 want;
	want.set_product(c->bones[1].base, inst->current[1]);
	EXPECT_EQ(inst->skin[1].pos, want.pos);
	EXPECT_EQ(inst->overrides[1].skin_stamp, inst->stamp);
}

TEST_F(Instances, TheGlobalListHoldsEveryInstance)
{
	CharacterInstance *b = charinst_create(c);
	EXPECT_EQ(charinst_count(), 2);
	EXPECT_EQ(inst->next, b);
	EXPECT_EQ(b->next, inst);
	charinst_set_weight(b, WALK, 1.0f);
	charinst_destroy(inst);
	inst = nullptr;
	EXPECT_EQ(charinst_count(), 1);
	EXPECT_EQ(b->next, b);
	EXPECT_EQ(anim_get(c->anims[WALK])->ref_count, 1);
	character_system_shutdown();
	EXPECT_EQ(charinst_count(), 0);
}

} // namespace
