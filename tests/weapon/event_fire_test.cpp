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
#include "ksdk/sound/sound.h"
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

// Each scripted round sounds a member of the weapon's shot group where it
// leaves (of its silenced group once the weapon's silencer is on) and throws
// a shell when the weapon names one; a weapon without a shell throws none.
// (Pins a changed behaviour: the group's number was played as if it were a
// sound's, an unrelated sound of the table; and a silenced weapon sounded
// its plain shot.)
TEST_F(EventFireTest, ScriptedShotsSoundAndEjectTheirShells)
{
	// Three sounds ahead of the shots', so that no group's number is its
	// member's sound number.
	for (const char *f : {"pad1.wav", "pad2.wav", "pad3.wav", "bang.wav", "pfft.wav"})
		dir.write(f, "RIFF");
	file_register_path_type("", ".wav", 0);
	dir.write("foley.tbl", "#Entity Sounds\r\n"
			       "$Name: \"pad\"\r\n$Sounds: 3\r\n$Sound: \"pad1.wav\" 1.0 1.0\r\n"
			       "$Sound: \"pad2.wav\" 1.0 1.0\r\n$Sound: \"pad3.wav\" 1.0 1.0\r\n"
			       "$Name: \"bang\"\r\n$Sound: \"bang.wav\" 1.0 1.0\r\n"
			       "$Name: \"pfft\"\r\n$Sound: \"pfft.wav\" 1.0 1.0\r\n#End\r\n");
	foley_read_tbl();
	const int bang = foley_find("bang"), pfft = foley_find("pfft");
	ASSERT_EQ(bang, 1);
	ASSERT_EQ(foley_get_sound(bang, 0), 3) << "the member registered";
	ASSERT_EQ(foley_get_sound(pfft, 0), 4);

	Entity *shooter = guard({2, 1, 5});
	ASSERT_TRUE(shooter);
	shooter->current_weapon = BULLET;
	weapon_info[BULLET].launch_sound = bang;
	weapon_info[BULLET].silent_launch_sound = pfft;
	Event *fire = event_create_at({0, 0, 0}, EVENT_FIRE_WEAPON_NO_ANIM);
	ASSERT_NE(fire, nullptr);
	fire->links.push(shooter->handle);
	gameplay_set_trace(note_fired);
	struct Case {
		bool shell, silenced;
		const char *heard;
	} cases[] = {{true, false, "snd_play_3d 3"}, {false, false, "snd_play_3d 3"}, {false, true, "snd_play_3d 4"}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.shell ? "with a shell" : "without") + (c.silenced ? ", silenced" : ""));
		weapon_info[BULLET].shell_mesh_name = c.shell ? "shell.k3m" : "";
		shooter->silencer_mask = c.silenced ? 1u << BULLET : 0u;
		fired_steps.clear();
		event_trigger(fire, -1, -1, true);
		std::vector<std::string> want = {c.heard};
		if (c.shell)
			want.push_back("entity_eject_shell " + std::string(shooter->info->name.c_str()));
		EXPECT_EQ(fired_steps, want);
	}
	gameplay_set_trace(nullptr);
	weapon_info[BULLET].launch_sound = weapon_info[BULLET].silent_launch_sound = -1;
	weapon_info[BULLET].shell_mesh_name = "";
	snd_lib_unregister_all();
}

} // namespace
