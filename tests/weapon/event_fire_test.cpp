// The scripted shot without an animation: aimed at the object the level
// names for it, each round scattered within 1.5 degrees of that line.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/gameplay/gameplay.h"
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

std::vector<std::string> fired_steps;
void note_fired(const char *step, const char *detail)
{
	if (!strcmp(step, "snd_play_3d") || !strcmp(step, "entity_eject_shell"))
		fired_steps.push_back(std::string(step) + (detail ? std::string(" ") + detail : ""));
}

// Each scripted round sounds the weapon's shot where it leaves and throws a
// shell when the weapon names one; a weapon without a shell throws none.
// Fails before the scripted shot had its sound and shell.
TEST_F(EventFireTest, ScriptedShotsSoundAndEjectTheirShells)
{
	Entity *shooter = guard({2, 1, 5});
	ASSERT_TRUE(shooter);
	shooter->current_weapon = BULLET;
	weapon_info[BULLET].launch_sound = 7;
	Event *fire = event_create_at({0, 0, 0}, EVENT_FIRE_WEAPON_NO_ANIM);
	ASSERT_NE(fire, nullptr);
	fire->links.push(shooter->handle);
	gameplay_set_trace(note_fired);
	for (bool shell : {true, false}) {
		SCOPED_TRACE(shell ? "with a shell" : "without");
		weapon_info[BULLET].shell_mesh_name = shell ? "shell.k3m" : "";
		fired_steps.clear();
		event_trigger(fire, -1, -1, true);
		std::vector<std::string> want = {"snd_play_3d 7"};
		if (shell)
			want.push_back("entity_eject_shell " + std::string(shooter->info->name.c_str()));
		EXPECT_EQ(fired_steps, want);
	}
	gameplay_set_trace(nullptr);
	weapon_info[BULLET].launch_sound = -1;
	weapon_info[BULLET].shell_mesh_name = "";
}

} // namespace
