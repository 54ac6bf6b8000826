// The scripted shot without an animation: aimed at the object the level
// names for it, each round scattered within 1.5 degrees of that line.
#include <cmath>

#include "gamesrc/level/event.h"
#include "gamesrc/level/event_character.h"
#include "gamesrc/level/event_types.h"
#include "tests/weapon/weapon_obj_fixture.h"

namespace {

class EventFireTest : public WeaponObjTest {
protected:
	void SetUp() override
	{
		WeaponObjTest::SetUp();
		event_system_init();
	}
	void TearDown() override
	{
		event_set_record_deleted(false);
		obj_system_shutdown();
		event_set_record_deleted(true);
		event_free_all();
		WeaponObjTest::TearDown();
	}
};

TEST_F(EventFireTest, ScriptedShotsScatterWithinOneAndAHalfDegreesOfTheAim)
{
	Entity *shooter = guard({2, 1, 5});
	Entity *mark = guard({14, 3, 8});
	ASSERT_TRUE(shooter && mark);
	mark->uid = EVENT_FIRE_AIM_UID;
	shooter->current_weapon = BULLET;
	Event *fire = event_create_at({0, 0, 0}, EVENT_FIRE_WEAPON_NO_ANIM);
	ASSERT_NE(fire, nullptr);
	fire->links.push(shooter->handle);
	Vector3 aim = mark->pos - shooter->pos;
	aim.y += 0.2f;
	aim.normalize_safe();
	float widest = 0.0f;
	for (int i = 0; i < 40; i++) {
		const int before = weapon_count_live();
		event_trigger(fire, -1, -1, true);
		ASSERT_EQ(weapon_count_live(), before + 1) << i;
		const Weapon *w = weapon_first();
		while (weapon_next(w))
			w = weapon_next(w);
		Vector3 dir = w->physics.vel;
		dir.normalize_safe();
		const float angle = std::acos(std::clamp(dir.dot(aim), -1.0f, 1.0f)) * 180.0f / float(M_PI);
		EXPECT_LE(angle, 1.5f + 1e-3f) << i;
		widest = std::max(widest, angle);
	}
	EXPECT_GT(widest, 0.1f) << "the rounds scatter, not one line";
}

} // namespace
