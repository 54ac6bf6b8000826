// A whole game saved and loaded through the save folder: the player's body
// comes back where it stood with what it carried, the level's entities take
// their saved state, and one killed before the save stays gone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <memory>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/loadgame.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/weapon/weapon.h"
#include "gamesrc/save_restore/sr.h"
#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "ksdk/input/key.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/ponr_tbl_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/solid_builder.h"

namespace {

constexpr int GUARD_UID = 70, FALLEN_UID = 71, JEEP_UID = 72;

class SaveGameTest : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		dir.write("ponr.tbl", ponr_tbl::write({}));
		dir.write("one.bcl", "the level file");
		file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tbl", 0);
		file_register_path_type("", ".bcl", 0);
		game_init_save_folder();
		read({entity_tbl::Class("miner1"), entity_tbl::Class("guard"),
		      entity_tbl::Class("jeep").add("$Use:", "$Use: \"vehicle\" +radius: 2"),
		      entity_tbl::Class("hollis_suit"), entity_tbl::Class("hollis_sci")});
		disguise_init();
		disguise_level_init();
		gamestate_init();
		// The game's console, fresh, where it says what it refused.
		console_shutdown();
		console_init(false);
		// One closed hall around everything, and a closet beyond a gap the
		// level's box spans but no room holds.
		sb = std::make_unique<SolidBuilder>();
		sb->add_box_room({-64, -16, -64}, {64, 16, 64});
		sb->add_box_room({100, -16, -8}, {110, 16, 8});
		sb->finish();
		level_globals.solid = &sb->solid;
		level_globals.level_filename = "one.bcl";
		level_globals.level_name = "The First";
		level_globals.play_time = 300.0f;
		level_status |= LEVEL_STATUS_LOADED;
		player = player_create(true);
	}
	void TearDown() override
	{
		while (player_list)
			player_delete(player_list);
		level_status &= ~LEVEL_STATUS_LOADED;
		sr_clear_image();
		console_shutdown();
		EntityTest::TearDown();
		level_globals.solid = nullptr;
		sb.reset();
	}
	// The lines the game put on its console while fn ran.
	template <class F> static std::string console_said(F fn)
	{
		const int first = console_current_line();
		fn();
		std::string out;
		for (int i = first; i < console_current_line(); i++)
			out += std::string(console_line(i).text) + "\n";
		return out;
	}
	// The level's own entities, as its file makes them.
	void load_level()
	{
		const Matrix3 o = mat_identity;
		for (int uid : {GUARD_UID, FALLEN_UID, JEEP_UID}) {
			const char *cls = uid == JEEP_UID ? "jeep" : "guard";
			Entity *e = entity_new(entity_class_by_name(cls), "", -1, {20, 0, 20}, o, 0, -1);
			ASSERT_NE(e, nullptr);
			e->uid = uid;
		}
	}
	void restart()
	{
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		player->entity_handle = -1;
		load_level();
	}
	static Entity *entity(int uid) { return static_cast<Entity *>(obj_find_by_uid(uid)); }
	Entity *spawn(const Vector3 &pos, const Matrix3 &orient)
	{
		return player_spawn_entity(player, player->entity_class, &pos, &orient, -1);
	}

	std::unique_ptr<SolidBuilder> sb;
	Player *player = nullptr;
};

TEST_F(SaveGameTest, QuickSaveAndQuickLoadThroughTheSaveFolder)
{
	load_level();
	const Vector3 stand{10, 2, -5};
	Matrix3 turned;
	turned.set_from_forward({1, 0, 0});
	Entity *body = spawn(stand, turned);
	ASSERT_NE(body, nullptr);
	body->life = 60;
	body->ai.ammo[1] = 45;
	body->ai.clip[1] = 7;
	body->ai.has_weapon[1] = 1;
	body->current_weapon = 1;
	player->items[3] = 1;
	Entity *guard = entity(GUARD_UID);
	guard->life = 40;
	guard->pos = guard->physics.pos = {-8, 0, 12};
	obj_delete(entity(FALLEN_UID));

	ASSERT_TRUE(sr_request_quick_save());
	sr_do_pending();
	const std::string path = std::string(game_save_folder()) + "quicksav.svl";
	ASSERT_EQ(std::filesystem::file_size(path), save_writer::IMAGE);
	EXPECT_EQ(sr_quick_save_notice_fade(), 1.0f);

	level_globals.play_time = 0.0f;
	restart();
	ASSERT_TRUE(sr_request_quick_load());
	const std::string said = console_said([] { sr_do_pending(); });
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL) << said;
	EXPECT_STREQ(level_queued_name(), "one.bcl");
	EXPECT_EQ(std::string(level_queued_save()), path);

	// What the level loader does with the queued file.
	ASSERT_TRUE(sr_restore_level(level_queued_save(), player));
	Entity *back = static_cast<Entity *>(obj_from_handle(player->entity_handle));
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->uid, OBJ_UID_LOCAL_PLAYER);
	for (int k = 0; k < 3; k++) {
		EXPECT_NEAR(back->pos[k], stand[k], 0.01f) << k;
		EXPECT_NEAR(back->orient.fvec[k], turned.fvec[k], 0.01f) << k;
	}
	EXPECT_EQ(back->life, 60);
	EXPECT_EQ(back->ai.ammo[1], 45);
	EXPECT_EQ(back->ai.clip[1], 7);
	EXPECT_TRUE(back->ai.has_weapon[1]);
	EXPECT_EQ(back->current_weapon, 1);
	EXPECT_EQ(player->items[3], 1);
	EXPECT_EQ(level_globals.play_time, 300.0f);
	ASSERT_NE(entity(GUARD_UID), nullptr);
	EXPECT_EQ(entity(GUARD_UID)->life, 40);
	EXPECT_NEAR(entity(GUARD_UID)->pos.x, -8, 0.01f);
	EXPECT_NEAR(entity(GUARD_UID)->pos.z, 12, 0.01f);
	ASSERT_NE(entity(FALLEN_UID), nullptr);
	EXPECT_TRUE(entity(FALLEN_UID)->flags & OF_DELETE) << "killed before the save";
}

// Loading over a level whose player body still stands: that body takes its
// record with the other entities (its fields wait for their fix-ups), then
// makes way for the body made again.
TEST_F(SaveGameTest, LoadingOverTheLiveBodyReplacesIt)
{
	load_level();
	Entity *body = spawn({4, 0, 4}, mat_identity);
	ASSERT_NE(body, nullptr);
	body->ai.target = entity(GUARD_UID)->handle;
	const std::string path = std::string(game_save_folder()) + "again.svl";
	ASSERT_TRUE(sr_save_game(path.c_str(), player));
	ASSERT_TRUE(sr_restore_level(path.c_str(), player));
	Entity *back = static_cast<Entity *>(obj_from_handle(player->entity_handle));
	ASSERT_NE(back, nullptr);
	EXPECT_NE(back, body);
	EXPECT_TRUE(body->flags & OF_DELETE);
	EXPECT_EQ(obj_find_by_uid(OBJ_UID_LOCAL_PLAYER), back);
	EXPECT_EQ(back->ai.target, entity(GUARD_UID)->handle);
	EXPECT_NEAR(back->pos.x, 4, 0.01f);
}

TEST_F(SaveGameTest, ThePlayerComesBackInTheVehicleItRode)
{
	load_level();
	Entity *body = spawn({0, 0, 0}, mat_identity);
	ASSERT_NE(body, nullptr);
	Entity *jeep = entity(JEEP_UID);
	body->host_handle = jeep->handle;
	ASSERT_TRUE(entity_in_vehicle(body));
	jeep->entity_flags |= 0x20000u;
	const std::string path = std::string(game_save_folder()) + "ride.svl";
	ASSERT_TRUE(sr_save_game(path.c_str(), player));

	restart();
	ASSERT_TRUE(sr_restore_level(path.c_str(), player));
	Entity *back = static_cast<Entity *>(obj_from_handle(player->entity_handle));
	ASSERT_NE(back, nullptr);
	jeep = entity(JEEP_UID);
	EXPECT_EQ(back->host_handle, jeep->handle);
	EXPECT_TRUE(entity_in_vehicle(back));
	EXPECT_EQ(jeep->friendliness, 1);
	EXPECT_EQ(jeep->entity_flags & 0x30000u, 0x10000u);
	EXPECT_FALSE(jeep->flags & OF_DELETE);
}

// Little-endian fields of a save file's bytes.
void put_f32(std::string &b, size_t at, float v)
{
	std::memcpy(&b[at], &v, 4);
}
void put_u16(std::string &b, size_t at, uint16_t v)
{
	b[at] = char(v & 0xff);
	b[at + 1] = char(v >> 8);
}
int32_t get_i32(const std::string &b, size_t at)
{
	int32_t v;
	std::memcpy(&v, &b[at], 4);
	return v;
}
// Where the current block's player body record starts (0 when none).
size_t player_record(const std::string &b)
{
	using namespace save_writer;
	const size_t block = HEADER + size_t(get_i32(b, 188)) * BLOCK;
	const int count = uint8_t(b[block + SECTIONS[ENTITIES].count_at]);
	for (int i = 0; i < count; i++) {
		const size_t r = block + SECTIONS[ENTITIES].offset + size_t(i) * SECTIONS[ENTITIES].record;
		if (get_i32(b, r) == OBJ_UID_LOCAL_PLAYER)
			return r;
	}
	return 0;
}
// Names the file's current level (the header's name and the block's).
void name_level(std::string &b, const std::string &name)
{
	using namespace save_writer;
	const int current = get_i32(b, 188);
	const size_t block = HEADER + size_t(current) * BLOCK;
	std::memset(&b[12 + 32 * size_t(current)], 0, 32);
	std::memset(&b[block], 0, 32);
	std::memcpy(&b[12 + 32 * size_t(current)], name.data(), name.size());
	std::memcpy(&b[block], name.data(), name.size());
}

// Saves that pass the file's own checks but would end the game or strand the
// player are refused by quick load before anything of the running game goes:
// nothing is queued, the body the player has stays where it is, and the
// console and a popup say why.
TEST_F(SaveGameTest, QuickLoadRefusesSavesThatDoNotFitAndTheGameGoesOn)
{
	load_level();
	const Vector3 stand{10, 2, -5};
	Entity *body = spawn(stand, mat_identity);
	ASSERT_NE(body, nullptr);
	ASSERT_TRUE(sr_request_quick_save());
	sr_do_pending();
	const std::string path = std::string(game_save_folder()) + "quicksav.svl";
	const std::string good = dir.read("savegame/quicksav.svl");
	ASSERT_EQ(good.size(), save_writer::IMAGE);
	const size_t block = save_writer::HEADER + size_t(get_i32(good, 188)) * save_writer::BLOCK;
	ASSERT_NE(player_record(good), 0u);
	TempDir outside;
	outside.write("x.bcl", "a level outside the game folder");
	const std::string absolute = outside.file("x.bcl");
	ASSERT_LT(absolute.size(), 32u);

	struct Case {
		const char *what;
		std::function<void(std::string &)> damage;
		const char *reason;
	} cases[] = {
		{"a huge but finite box minimum", [&](std::string &b) { put_f32(b, block + 40, -3e38f); },
		 "reaches far beyond the level's"},
		{"a box of no size",
		 [&](std::string &b) {
			 for (int k = 0; k < 6; k++)
				 put_f32(b, block + 40 + 4 * size_t(k), 0.0f);
		 },
		 "does not hold the level's"},
		{"16 bytes of the player's body record (its place, motion and turn) damaged",
		 [&](std::string &b) {
			 const size_t r = player_record(b);
			 // x at 84% of the box: the gap between the hall and the closet.
			 put_u16(b, r + 12, 55050);
			 put_u16(b, r + 14, 32768);
			 put_u16(b, r + 16, 32768);
			 for (size_t k = 18; k < 28; k++)
				 b[r + k] = char(0xA5 ^ k);
		 },
		 "stands in no room"},
		{"a level that does not exist", [](std::string &b) { name_level(b, "nosuch.bcl"); },
		 "its level nosuch.bcl cannot be found"},
		{"a level above the game folder", [](std::string &b) { name_level(b, "../x.bcl"); },
		 "leads outside the game's data"},
		{"a level by an absolute path", [&](std::string &b) { name_level(b, absolute); },
		 "leads outside the game's data"},
	};
	for (const Case &c : cases) {
		std::string bytes = good;
		c.damage(bytes);
		dir.write("savegame/quicksav.svl", bytes);
		std::string why;
		EXPECT_TRUE(sr_check_save(bytes.data(), bytes.size(), &why)) << c.what << ": " << why;
		level_queue_load("", "");
		ASSERT_TRUE(sr_request_quick_load()) << c.what;
		const std::string said = console_said([] { sr_do_pending(); });
		EXPECT_NE(said.find("Quick load refused: " + path), std::string::npos) << c.what << ": " << said;
		EXPECT_NE(said.find(c.reason), std::string::npos) << c.what << ": " << said;
		// ... and on screen.
		ASSERT_TRUE(popup_is_active()) << c.what;
		std::string shown;
		for (int line = 0; line < 3; line++)
			shown += std::string(popup_line_text(line)) + " ";
		EXPECT_NE(shown.find(c.reason), std::string::npos) << c.what << ": " << shown;
		popup_close();
		EXPECT_EQ(gamestate_pending(), GS_NONE) << c.what;
		EXPECT_STREQ(level_queued_name(), "") << c.what;
		EXPECT_EQ(obj_from_handle(player->entity_handle), body) << c.what;
		EXPECT_FALSE(body->flags & OF_DELETE) << c.what;
		EXPECT_NEAR(body->pos.x, stand.x, 0.01f) << c.what;
	}

	// The good save still loads.
	dir.write("savegame/quicksav.svl", good);
	ASSERT_TRUE(sr_request_quick_load());
	sr_do_pending();
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	EXPECT_STREQ(level_queued_name(), "one.bcl");
}

// A save loaded as part of another level's load (where the running game is
// already gone) is held to the same rule before anything of it is applied,
// and a body that still cannot be made fails the restore, not the game.
TEST_F(SaveGameTest, ARestoreRefusesWhatDoesNotFitAndABodyThatCannotBeMadeFailsOnlyTheRestore)
{
	load_level();
	ASSERT_NE(spawn({10, 2, -5}, mat_identity), nullptr);
	const std::string path = std::string(game_save_folder()) + "far.svl";
	ASSERT_TRUE(sr_save_game(path.c_str(), player));
	std::string bytes = dir.read("savegame/far.svl");
	const size_t block = save_writer::HEADER + size_t(get_i32(bytes, 188)) * save_writer::BLOCK;
	put_f32(bytes, block + 52, 3e38f);
	dir.write("savegame/far.svl", bytes);
	restart();
	Entity *guard = entity(GUARD_UID);
	guard->life = 33;
	const std::string said = console_said([&] { EXPECT_FALSE(sr_restore_level(path.c_str(), player)); });
	EXPECT_NE(said.find("reaches far beyond the level's"), std::string::npos) << said;
	EXPECT_EQ(entity(GUARD_UID)->life, 33) << "nothing of the save applied";
	EXPECT_LT(level_globals.solid->box_max.x, 200.0f) << "the level keeps its own box";

	// The body's place in no room: the player is left without a body (the
	// level gives it one at its start) and the game goes on.
	SaveImage image{};
	sr_write_player(&image.header.player, player);
	save_writer::EntityFields f;
	f.uid = OBJ_UID_LOCAL_PLAYER;
	f.pos[0] = 55050;
	f.pos[1] = f.pos[2] = 32768;
	save_writer::Builder with_record;
	with_record.entity(0, 0, f);
	const uint8_t *record = (const uint8_t *)&with_record.b[with_record.record(0, save_writer::ENTITIES, 0)];
	Entity *old = static_cast<Entity *>(obj_from_handle(player->entity_handle));
	EXPECT_FALSE(sr_read_player(&image.header.player, player, record));
	EXPECT_EQ(obj_from_handle(player->entity_handle), nullptr);
	if (old) {
		EXPECT_TRUE(old->flags & OF_DELETE);
	}
}

// A saved decal whose picture the loader cannot take (a kind it does not know,
// a PCX file that is not there) is dropped with a console line; the rest of
// the save comes back.
TEST_F(SaveGameTest, SavedDecalsWithPicturesThatCannotBeLoadedAreDropped)
{
	load_level();
	ASSERT_NE(spawn({10, 2, -5}, mat_identity), nullptr);
	const std::string path = std::string(game_save_folder()) + "marks.svl";
	ASSERT_TRUE(sr_save_game(path.c_str(), player));
	std::string bytes = dir.read("savegame/marks.svl");
	using namespace save_writer;
	const size_t block = HEADER + size_t(get_i32(bytes, 188)) * BLOCK;
	const char *names[] = {"evil.xyz", "gone.pcx", "userbmap"};
	for (size_t i = 0; i < 3; i++) {
		const size_t r = block + SECTIONS[DECALS].offset + i * SECTIONS[DECALS].record;
		std::memset(&bytes[r], 0, SECTIONS[DECALS].record);
		const float fields[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
		std::memcpy(&bytes[r], fields, sizeof fields);
		std::memcpy(&bytes[r + 60], names[i], strlen(names[i]));
		put_f32(bytes, r + 96, 1.0f);
	}
	bytes[block + SECTIONS[DECALS].count_at] = 3;
	dir.write("savegame/marks.svl", bytes);
	restart();
	const std::string said = console_said([&] { EXPECT_TRUE(sr_restore_level(path.c_str(), player)); });
	for (const char *name : names)
		EXPECT_NE(said.find(std::string("a decal's bitmap \"") + name + "\" cannot be loaded"), std::string::npos)
			<< name << ": " << said;
	Decal *d;
	int live;
	decal_get_list(&d, &live);
	EXPECT_EQ(live, 0);
	EXPECT_NE(obj_from_handle(player->entity_handle), nullptr);
}

// The player saved in disguise comes back in disguise, in the same coat, with
// the gun held as it was; a remote charge in hand comes back as the charge
// when one was ready to throw, else as its detonator.
TEST_F(SaveGameTest, APlayerSavedUndercoverRestoresUndercover)
{
	// Weapon types by number only: the saved weapon in hand is one of them.
	const int saved_types = num_weapon_types;
	const int saved_charge = remote_charge_weapon_type, saved_detonator = remote_charge_detonator_weapon_type;
	num_weapon_types = 8;
	remote_charge_weapon_type = 5;
	remote_charge_detonator_weapon_type = 6;
	struct Case {
		bool undercover;
		int kind;
		uint8_t charge_ready;
		int weapon, weapon_back;
		const char *body;
	} cases[] = {
		{true, 1, 1, 5, 5, "hollis_sci"},
		{true, 0, 0, 5, 6, "hollis_suit"},
		{false, 0, 1, 5, 5, "miner1"},
		{false, 0, 0, 5, 6, "miner1"},
		{false, 0, 0, 2, 2, "miner1"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.body);
		restart();
		disguise_level_init();
		Entity *own = spawn({4, 0, 4}, mat_identity);
		ASSERT_NE(own, nullptr);
		if (c.undercover) {
			player_go_undercover(c.kind);
			// The frame's object pass lets go of the body left behind.
			ASSERT_TRUE(own->flags & OF_DELETE);
			obj_delete(own);
		}
		ASSERT_EQ(player_is_undercover(), c.undercover);
		Entity *body = entity_from_handle(player->entity_handle);
		ASSERT_NE(body, nullptr);
		body->current_weapon = c.weapon;
		player->charge_ready = c.charge_ready;
		player->fpgun_view_pos = {0.1f, -0.2f, 0.3f};
		player->fpgun_view_orient = Matrix3{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
		const std::string path = std::string(game_save_folder()) + "disguise.svl";
		ASSERT_TRUE(sr_save_game(path.c_str(), player));

		restart();
		disguise_level_init();
		player->charge_ready = 1 - c.charge_ready;
		player->fpgun_view_pos = {0, 0, 0};
		player->fpgun_view_orient = mat_identity;
		ASSERT_TRUE(sr_restore_level(path.c_str(), player));
		EXPECT_EQ(player_is_undercover(), c.undercover);
		if (c.undercover) {
			EXPECT_EQ(player_disguise_kind(), c.kind);
		}
		Entity *back = entity_from_handle(player->entity_handle);
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->class_index, entity_class_by_name(c.body));
		EXPECT_EQ((back->ai.flags & AIF_DISGUISED) != 0, c.undercover);
		EXPECT_NEAR(back->pos.x, 4, 0.01f);
		EXPECT_EQ(back->current_weapon, c.weapon_back);
		EXPECT_EQ(player->charge_ready, c.charge_ready);
		EXPECT_EQ(player->fpgun_view_pos.y, -0.2f);
		EXPECT_EQ(player->fpgun_view_orient.rvec.y, 1.0f);
	}
	num_weapon_types = saved_types;
	remote_charge_weapon_type = saved_charge;
	remote_charge_detonator_weapon_type = saved_detonator;
}

} // namespace

namespace {

// The lines the open popup shows, joined by blanks.
std::string popup_text()
{
	std::string shown;
	for (int line = 0; line < 3; line++)
		shown += std::string(popup_line_text(line)) + (line < 2 ? " " : "");
	while (!shown.empty() && shown.back() == ' ')
		shown.pop_back();
	return shown;
}

constexpr int KEY_ENTER_ = 28, KEY_Y_ = 21;

} // namespace

// Enter in the save screen's name entry: a new name is saved and listed
// first; an existing one is replaced only after the question; a file that
// cannot be written says so and keeps the name; a training level refuses.
TEST_F(SaveGameTest, SaveScreenEnterSavesANewNameAsksForAnOldOneAndSaysWhenItFails)
{
	xstr_store("The game was saved.", 935);
	xstr_store("A save of this name exists. Replace it?", 990);
	xstr_store("The game could not be saved.", 973);
	xstr_store("The game cannot be saved here.", 972);
	load_level();
	ASSERT_NE(spawn({10, 2, -5}, mat_identity), nullptr);
	player_local = player;
	menu_savegame_forget();
	menu_savegame_enter();
	const std::string folder = game_save_folder();

	for (const char *name : {"alpha", "beta"}) {
		menu_savegame_set_name(name);
		menu_savegame_key(KEY_ENTER_);
		ASSERT_TRUE(popup_is_active()) << name;
		EXPECT_EQ(popup_text(), "The game was saved.") << name;
		popup_close();
		EXPECT_TRUE(std::filesystem::is_regular_file(folder + name + ".svl")) << name;
		ASSERT_NE(menu_savegame_view().entries.size(), 0u);
		EXPECT_STREQ(menu_savegame_view().entries[0].name, (std::string(name) + ".svl").c_str())
			<< "the newest save comes first";
		EXPECT_STREQ(menu_savegame_name(), "") << "the entry empties after a save";
		// The list knows the second: make this save a minute old.
		std::filesystem::last_write_time(folder + name + ".svl", std::filesystem::file_time_type::clock::now() -
										  std::chrono::minutes(1));
	}

	// An existing name: the question first, nothing written until Yes.
	const auto before = std::filesystem::last_write_time(folder + "alpha.svl");
	menu_savegame_set_name("alpha");
	menu_savegame_key(KEY_ENTER_);
	ASSERT_TRUE(popup_is_active());
	EXPECT_EQ(popup_text(), "A save of this name exists. Replace it?");
	EXPECT_EQ(std::filesystem::last_write_time(folder + "alpha.svl"), before);
	popup_key(KEY_Y_);
	EXPECT_EQ(popup_text(), "The game was saved.");
	popup_close();
	EXPECT_STREQ(menu_savegame_view().entries[0].name, "alpha.svl");

	// A folder in the way of the file: the save fails, the popup says so and
	// the typed name stays for another try.
	std::filesystem::create_directory(folder + "gamma.svl");
	menu_savegame_set_name("gamma");
	menu_savegame_key(KEY_ENTER_);
	popup_key(KEY_Y_);
	ASSERT_TRUE(popup_is_active());
	EXPECT_EQ(popup_text(), "The game could not be saved.");
	popup_close();
	EXPECT_STREQ(menu_savegame_name(), "gamma");

	// The training level cannot be saved.
	level_globals.level_filename = "train01.bcl";
	menu_savegame_set_name("delta");
	menu_savegame_key(KEY_ENTER_);
	ASSERT_TRUE(popup_is_active());
	EXPECT_EQ(popup_text(), "The game cannot be saved here.");
	popup_close();
	EXPECT_FALSE(std::filesystem::exists(folder + "delta.svl"));
	menu_savegame_leave();
	player_local = nullptr;
}

// Enter in the load screen: on the list it loads the selected save at once
// (the keyboard needs no double press), and Tab over to Load does the same.
TEST_F(SaveGameTest, LoadScreenEnterOnTheListAndOnLoadQueuesTheSelectedSave)
{
	load_level();
	ASSERT_NE(spawn({10, 2, -5}, mat_identity), nullptr);
	const std::string folder = game_save_folder();
	ASSERT_TRUE(sr_save_game((folder + "first.svl").c_str(), player));
	menu_loadgame_forget();

	// Focus starts on the list.
	menu_loadgame_enter();
	ASSERT_EQ(menu_loadgame_view().entries.size(), 1u);
	menu_loadgame_view().select_next();
	ASSERT_NE(menu_loadgame_view().selected_entry(), nullptr);
	level_queue_load("", "");
	menu_loadgame_key(KEY_ENTER_);
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	EXPECT_STREQ(level_queued_name(), "one.bcl");
	menu_loadgame_leave();

	// Tab moves the focus over slider and arrows to Load.
	gamestate_init();
	level_queue_load("", "");
	menu_loadgame_enter();
	menu_loadgame_view().select_next();
	for (int i = 0; i < 4; i++)
		menu_loadgame_key(KEY_TAB);
	ASSERT_EQ(menu_loadgame_focus(), 4);
	menu_loadgame_key(KEY_ENTER_);
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	EXPECT_STREQ(level_queued_name(), "one.bcl");
	menu_loadgame_leave();
}
