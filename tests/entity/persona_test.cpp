// Voice personas: "personas.tbl" read through the table parser (16 at most,
// the two medic lines optional, unknown groups -1), lookup by name, the slot
// accessors, and a class that names its persona.
#include <gtest/gtest.h>

#include "gamesrc/entity/persona.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/gamewide/gamesound.h"
#include "tests/entity/entity_fixture.h"
#include "tests/sound/library_fixture.h"
#include "tests/support/glare_tbl_writer.h"

namespace persona_test {

class PersonaTest : public EntityTest {
protected:
	void TearDown() override
	{
		persona_shutdown();
		EntityTest::TearDown();
	}

	static void read_personas(const std::vector<glare_tbl::Persona> &list)
	{
		TableParser tp;
		parse_open_text(tp, glare_tbl::write_personas(list).c_str());
		persona_read_table(tp);
	}
};

TEST_F(PersonaTest, ReadsSixteenAndFindsThemByName)
{
	std::vector<glare_tbl::Persona> list(17);
	for (size_t i = 0; i < list.size(); i++) {
		list[i].name = "voice" + std::to_string(i);
		list[i].lines[PERSONA_ALERT] = "pain";
		list[i].lines[PERSONA_PANIC] = "step_rock";
	}
	list[0].lines[PERSONA_HEALING_GONE] = "pain";
	read_personas(list);
	EXPECT_EQ(num_personas, PERSONA_MAX) << "a 17th persona stops the reading";
	EXPECT_EQ(persona_find("VOICE3"), 3);
	EXPECT_EQ(persona_find("voice16"), -1);
	EXPECT_EQ(persona_find(""), -1);
	EXPECT_EQ(persona_find(nullptr), -1);
	EXPECT_STREQ(persona_name(2), "voice2");
	EXPECT_STREQ(persona_name(16), "none");

	const Persona &p = personas[0];
	EXPECT_EQ(p.slots[PERSONA_ALERT], foley_find("pain"));
	EXPECT_EQ(p.slots[PERSONA_HEALING_GONE], foley_find("pain"));
	EXPECT_EQ(personas[1].slots[PERSONA_HEALING_GONE], -1) << "an optional line left out";
	EXPECT_EQ(p.slots[PERSONA_COWER], -1) << "a group no one has";
	EXPECT_EQ(persona_get_alert(0), foley_get_sound(foley_find("pain"), 0));
	EXPECT_EQ(persona_get_panic(0), foley_get_sound(foley_find("step_rock"), 0));
	EXPECT_EQ(persona_get_cower(0), -1);
	EXPECT_EQ(persona_get_heal_ignore(1), -1);
	EXPECT_EQ(persona_get_alert(16), -1) << "outside the count";
	EXPECT_EQ(persona_get_alert(-1), -1);

	persona_shutdown();
	EXPECT_EQ(num_personas, 0);
	EXPECT_EQ(personas[0].slots[PERSONA_ALERT], -1);
}

TEST_F(PersonaTest, ClassNamesItsPersonaAndItsLinesAreKnown)
{
	glare_tbl::Persona guard;
	guard.lines[PERSONA_ALERT] = "pain";
	read_personas({guard});
	read({entity_tbl::Class("guard").add("$Persona:", "$Persona: \"Guard\""),
	      entity_tbl::Class("mute").add("$Persona:", "$Persona: \"nobody\"")});
	Entity e;
	e.info = &entity_classes[entity_class_by_name("guard")];
	EXPECT_EQ(e.info->persona, 0);
	EXPECT_TRUE(persona_has_line(&e, "$Alert:"));
	EXPECT_FALSE(persona_has_line(&e, "$Healing Gone:"));
	EXPECT_FALSE(persona_has_line(&e, "$Shout:"));
	Entity mute;
	mute.info = &entity_classes[entity_class_by_name("mute")];
	EXPECT_EQ(mute.info->persona, -1) << "a persona that does not exist";
	EXPECT_EQ(persona_say(&mute, "$Alert:"), 0);
	EXPECT_FALSE(persona_has_line(&mute, "$Alert:"));
}

// A dying body says no line of its persona, whoever asks it to (the medic's
// refusals and a watcher's alert ask without looking), on the loopback sound
// device. (Before, only some callers looked, so a medic used as he died still
// answered.)
class PersonaVoice : public PersonaTest {
protected:
	void SetUp() override
	{
		auto tone = wavefix::tone(22050, 1, 44100, 330.0);
		auto wave = wavefix::pcm_wave(tone, 1, 44100);
		dir.write("pain.wav", std::string(wave.begin(), wave.end()));
		dir.write("mossfield.mfy", mfy_head + mfy_entry("pain.wav"));
		PersonaTest::SetUp();
		file_register_path_type("", ".wav .mfy .tbl", 0);
		plat_snd_use_loopback(true, MIX_RATE);
		stream_set_timer(false);
		ASSERT_EQ(snd_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
		// The groups again, their sounds loaded now that there is a device.
		foley_free_all();
		foley_read_tbl();
	}
	void TearDown() override
	{
		PersonaTest::TearDown();
		snd_close();
		plat_snd_use_loopback(false);
		stream_set_timer(true);
	}
};

TEST_F(PersonaVoice, ADyingBodySaysNoLine)
{
	glare_tbl::Persona medic;
	medic.lines[PERSONA_HEAL_IGNORE] = "pain";
	read_personas({medic});
	read({entity_tbl::Class("medic").add("$Persona:", "$Persona: \"Guard\"")});
	const Matrix3 ident = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	for (const bool dying : {false, true}) {
		Entity *e = entity_new(entity_class_by_name("medic"), "", -1, Vector3{0, 0, 0}, ident, 0, -1);
		ASSERT_NE(e, nullptr);
		if (dying) {
			e->life = -1.0f;
			entity_die(e);
		}
		ASSERT_EQ(entity_is_dying(e), dying);
		const int ms = persona_say(e, "$Heal Ignore:");
		EXPECT_EQ(ms, dying ? 0 : 500);
		EXPECT_EQ(e->voice_sound >= 0, !dying);
	}
}

} // namespace persona_test
