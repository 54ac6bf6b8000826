// The status and ammunition displays drawn on the recording device: which
// image lands where, at what colour, and which numbers are written beside
// them. Text goes through a recording stand-in for the font graphics that also
// notes the colour each glyph was drawn in.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_ammo.h"
#include "gamesrc/hud/hud_status.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/timer.h"
#include "tests/gr/font_fixture.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/recorded_quads.h"
#include "tests/support/quiet_states.h"

namespace {

// The font built in SetUp uses this advance; texts() joins glyphs standing exactly ADV apart, and
// expected centred positions multiply the text length by ADV.
constexpr int ADV = 8, HEIGHT = 10;

// Each glyph drawn and the colour it was drawn in.
std::vector<Color> glyph_colours;
// Starts as a copy of the shared recording table and replaces the glyph call alone, so other font
// graphics calls behave as in recording_graphics. The outer lambda runs once, when the constant is
// initialised.
const FontGraphics colour_recording = [] {
	FontGraphics g = recording_graphics;
	g.bitmap_section = [](int bitmap, int x, int y, int w, int h, int sx, int sy, GrMode mode) {
		rec.glyphs.push_back({bitmap, x, y, w, h, sx, sy, mode.word});
		// One colour goes in for the glyph pushed just above, so the same index means the same
		// glyph in both vectors. It is read at draw time because the current colour can change
		// before a test looks.
		glyph_colours.push_back(gr_screen.current_color);
	};
	return g;
}();


// A line of text as drawn: where it starts, what it says, its colour.
struct Text {
	int x, y;
	std::string text;
	Color colour;
	bool operator==(const Text &o) const
	{
		return x == o.x && y == o.y && text == o.text && colour == o.colour;
	}
};
// GoogleTest prints failed comparisons of Text through this operator. The int casts make the
// channels come out as numbers, not as characters.
std::ostream &operator<<(std::ostream &os, const Text &t)
{
	return os << "(" << t.x << "," << t.y << " \"" << t.text << "\" " << int(t.colour.r) << "/" << int(t.colour.g)
		  << "/" << int(t.colour.b) << "/" << int(t.colour.a) << ")";
}

// Fixture that draws with one fixed-width font and turns the recordings back into rectangles and
// strings. The members are public because lambdas in the case tables reach them through a fixture
// reference, which protected access would refuse.
class HudStatusTest : public GrRecordTest {
public:
	Player player;
	EntityClass person, jeep_class, driller_class, turret_class;
	std::map<std::tuple<int, int, int>, char> glyph_chars; // page and source x of a glyph -> its character
	int font = -1;

	// The order matters: the font file is written before the file system is started on the folder,
	// and the recording graphics are installed before the font is loaded.
	void SetUp() override
	{
		dir.write("mono.kf", build_font(mono_source(32, 126, ADV, HEIGHT)));
		start();
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kf .tga .tbl", 0);
		rec = GraphicsRecord{};
		// Set after the record is reset, since the reset would otherwise overwrite it.
		rec.bitmap_width = 100000;
		font_set_graphics(&colour_recording);
		font = font_load_default("mono.kf");
		ASSERT_GE(font, 0);
		// Both number fonts are the test font, so a number is 8 pixels wide per digit whichever of
		// the two draws it.
		hud_font_big = hud_font_small = font;
		// Draws one character at a time and notes which bitmap and source position it came from,
		// which is the table texts() uses to read glyphs back. A character that records no glyph
		// gets no entry.
		for (char c = 32; c < 127; c++) {
			const char s[2] = {c, 0};
			rec.glyphs.clear();
			font_draw_string(0, 0, s, font, gr_mode_text);
			if (!rec.glyphs.empty())
				glyph_chars[{rec.glyphs[0].bitmap, rec.glyphs[0].sx, rec.glyphs[0].sy}] = c;
		}
		obj_system_shutdown();
		obj_system_init();
		multi_state = MultiState{};
		in_game();
		player = Player();
		player_local = &player;
		// Points a test does not set stay at 0,0, so positions left by another test cannot satisfy
		// an expectation.
		for (HudPoint &p : hud_points)
			p = {0, 0};
		// The colours differ in every channel, alpha included, so a number drawn in the wrong one
		// of them fails the comparison.
		hud_colors[HUD_COLOR_FULL] = Color(250, 250, 250, 200);
		hud_colors[HUD_COLOR_MID] = Color(200, 150, 50, 180);
		hud_colors[HUD_COLOR_LOW] = Color(100, 0, 20, 160);
		hud_colors[HUD_COLOR_BODY_MSG] = Color(1, 2, 3, 4);
		person.envirosuit = 100.0f;
		jeep_class.use = USE_TYPE_VEHICLE;
		jeep_class.flags = ECF_JEEP;
		driller_class.use = USE_TYPE_VEHICLE;
		driller_class.flags = ECF_DRILLER;
		turret_class.use = ENTITY_USE_TURRET;
		// Drops the glyphs recorded while the character table was built; otherwise the first
		// texts() of a test would begin with them.
		clear();
	}

	// The weapon tables, images, special weapon types and game state are globals that outlive the
	// fixture, so they are put back here. The fonts are freed while the recording graphics are
	// still installed, and the base fixture goes last.
	void TearDown() override
	{
		player_local = nullptr;
		multi_state = MultiState{};
		obj_system_shutdown();
		for (int i = 0; i < WEAPON_TYPES_MAX; i++)
			weapon_info[i] = WeaponInfo();
		for (AmmoType &a : ammo_types)
			a = AmmoType();
		hud_status_images = HudStatusImages{};
		hud_ammo_images = HudAmmoImages{};
		// No weapon index equals -1, so none is treated as one of these special types.
		machine_pistol_weapon_type = machine_pistol_special_weapon_type = riot_shield_weapon_type = -1;
		riot_stick_weapon_type = flamethrower_weapon_type = -1;
		gamestate_init();
		font_free_all();
		font_set_graphics(nullptr);
		GrRecordTest::TearDown();
	}

	// Starts the state machine afresh and brings it into the given state with quiet_states
	// installed for the switch, then removes those handlers. It is static so that case lambdas
	// without a capture can call it.
	static void in_game(int state = GS_IN_GAME)
	{
		gamestate_init();
		gamestate_set_handlers(&quiet_states);
		gamestate_set(state, true);
		gamestate_process();
		gamestate_set_handlers(nullptr);
	}

	// Flushes before emptying the log, because quads still batched would otherwise arrive later
	// and count for the next drawing. The glyph and colour lists must be emptied together or their
	// indexes would no longer match.
	void clear()
	{
		gr_direct3d_flush();
		log().clear();
		rec.glyphs.clear();
		glyph_colours.clear();
	}

	Entity *make_entity(EntityClass *cls)
	{
		// EXPECT is used below because GoogleTest's ASSERT macros return without a value and do
		// not compile in a function returning a pointer.
		ObjCreateInfo info;
		Object *o = obj_create(OBJ_TYPE_ENTITY, -1, -1, &info, 0, nullptr);
		EXPECT_NE(o, nullptr);
		Entity *e = static_cast<Entity *>(o);
		// The entity points at the fixture's class object, so a test can change a class value such
		// as person.envirosuit later and this entity sees it.
		e->info = cls;
		return e;
	}

	Entity *give_entity()
	{
		Entity *e = make_entity(&person);
		player.entity_handle = e->handle;
		return e;
	}

	// Seats the rider on seat `seat` of a vehicle of the class (seats 0..2).
	Entity *seat(Entity *rider, EntityClass *cls, int seat)
	{
		// The link is made in both directions: the seat holds the rider's handle and the rider
		// holds the vehicle's. The seat number is used as an index unchecked, so it has to stay
		// below the count set here.
		Entity *v = make_entity(cls);
		v->num_seats = 3;
		v->seats[seat].rider = rider->handle;
		rider->host_handle = v->handle;
		return v;
	}

	// The quads drawn since the last clear: x, y, w, h and alpha.
	std::vector<std::vector<int>> quads()
	{
		gr_direct3d_flush();
		std::vector<std::vector<int>> out;
		for (const RecordedQuad &q : recorded_quads(log()))
			out.push_back({q.x, q.y, q.w, q.h, q.a()});
		return out;
	}

	// The same quads with every recorded property, for tests that need the colour channels or the
	// additive flag.
	std::vector<RecordedQuad> raw_quads()
	{
		gr_direct3d_flush();
		return recorded_quads(log());
	}

	// The texts drawn since the last clear, one per run of glyphs on a row.
	std::vector<Text> texts()
	{
		// A glyph extends the last text if it is on the same row and exactly ADV to the right of
		// the glyph before it; otherwise it starts a new one. Glyphs at x 52 and 60 on row 410
		// become one text starting at 52. A run takes the colour of its first glyph, and a glyph
		// not in the table reads as a question mark.
		std::vector<Text> out;
		for (size_t i = 0; i < rec.glyphs.size(); i++) {
			const GlyphDraw &g = rec.glyphs[i];
			const auto key = std::make_tuple(g.bitmap, g.sx, g.sy);
			const char c = glyph_chars.count(key) ? glyph_chars[key] : '?';
			if (!out.empty() && out.back().y == g.y && i > 0 &&
			    g.x == rec.glyphs[i - 1].x + ADV)
				out.back().text += c;
			else
				out.push_back({g.x, g.y, std::string(1, c), glyph_colours[i]});
		}
		return out;
	}
};

TEST_F(HudStatusTest, HealthAndEnvirosuitStepsAndNumbers)
{
	// The width tells which step was drawn: a health image 15 wide is step 5, and an envirosuit
	// image 34 wide is step 4.
	for (int i = 0; i < HUD_HEALTH_STEPS; i++) {
		hud_status_images.health[i] = make_bitmap(10 + i, 4);
		hud_status_images.enviro[i] = make_bitmap(30 + i, 4);
	}
	hud_points[HUD_POINT_HEALTH_IMAGE] = {8, 400};
	hud_points[HUD_POINT_ENVIRO_IMAGE] = {90, 400};
	hud_points[HUD_POINT_HEALTH_NUMBER] = {40, 410};
	// Only x of a box point matters here: it is the width in which the number is centred.
	hud_points[HUD_POINT_HEALTH_BOX] = {40, 0};
	hud_points[HUD_POINT_ENVIRO_NUMBER] = {120, 410};
	hud_points[HUD_POINT_ENVIRO_BOX] = {41, 0};
	Entity *e = give_entity();
	// The step is a tenth of the maximum, rounded down and held to 0 to 10, while the number is
	// the value itself. Armour 30 of 60 gives step 5 and "30"; 49.9 of 100 gives step 4 and "49";
	// life 250 gives step 10 but still "250". Life of 0.4 or -5 reads "1" with step 0.
	struct Case {
		float life, armour, max_armour;
		int health_step, enviro_step;
		const char *health, *enviro;
	} cases[] = {
		{57.0f, 0.0f, 100.0f, 5, 0, "57", "0"},
		{0.4f, 100.0f, 100.0f, 0, 10, "1", "100"},
		{100.0f, 49.9f, 100.0f, 10, 4, "100", "49"},
		{250.0f, 30.0f, 60.0f, 10, 5, "250", "30"},
		{-5.0f, 200.0f, 100.0f, 0, 10, "1", "200"},
		// A class without armour: the empty step and the number, no division.
		{20.0f, 15.0f, 0.0f, 2, 0, "20", "15"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.life);
		e->life = c.life;
		e->armor = c.armour;
		// The class holds the maximum that the armour is measured against, so it changes with the
		// case.
		person.envirosuit = c.max_armour;
		clear();
		hud_health_draw(&player);
		EXPECT_EQ(quads(), (std::vector<std::vector<int>>{{8, 400, 10 + c.health_step, 4, 120},
								  {90, 400, 30 + c.enviro_step, 4, 120}}));
		const std::string h = c.health, en = c.enviro;
		// "57" is 16 pixels wide and starts at 40 + (40 - 16) / 2 = 52. The envirosuit box is 41
		// wide, so "49" starts at 120 + 25 / 2 = 132 by integer division.
		const int hw = (int)h.size() * ADV, ew = (int)en.size() * ADV;
		EXPECT_EQ(texts(), (std::vector<Text>{{40 + (40 - hw) / 2, 410, h, hud_colors[HUD_COLOR_FULL]},
						      {120 + (41 - ew) / 2, 410, en, hud_colors[HUD_COLOR_MID]}}));
	}

	// Under another state (a menu over the game) the steps and numbers stay away.
	in_game(GS_OPTIONS);
	clear();
	hud_health_draw(&player);
	EXPECT_TRUE(quads().empty());
	EXPECT_TRUE(texts().empty());
}

TEST_F(HudStatusTest, DamageArrowLightsOnAHitAndFadesOverASecond)
{
	give_entity();
	hud_status_images.damage = make_bitmap(16, 8);
	hud_status_images.vehicle_damage = make_bitmap(20, 8);
	// The four arrows use consecutive points, so direction i is found at HUD_POINT_DAMAGE + i.
	for (int i = 0; i < 4; i++)
		hud_points[HUD_POINT_DAMAGE + i] = {100 + 100 * i, 200};
	// A quarter second is exact in binary floating point, so the fade steps below can be compared
	// for equality without a tolerance.
	frame_time = 0.25f;
	player.damage_direction_flags = 4; // direction 2
	hud_damage_update(&player);
	EXPECT_EQ(player.damage_direction_flags, 0u) << "the bits are taken";
	// Intensity is noted before each further update. The first value is therefore the full 1.0
	// left by the update that took the hit: that update does not also fade it.
	std::vector<float> seen;
	for (int f = 0; f < 5; f++) {
		seen.push_back(player.damage_intensity[2]);
		if (f == 1) {
			clear();
			hud_damage_draw(&player);
			const std::vector<RecordedQuad> q = raw_quads();
			ASSERT_EQ(q.size(), 1u) << "only the lit arrow";
			EXPECT_EQ(q[0].a(), 191) << "0.75 of 255";
		}
		hud_damage_update(&player);
	}
	EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f, 0.0f}));
	EXPECT_EQ(player.damage_intensity[0], 0.0f);

	// A new hit while it fades restores full strength.
	hud_damage_update(&player);
	// Bits 2 and 0 arrive in one update, so two directions must light together and two arrows be
	// drawn.
	player.damage_direction_flags = 4 | 1;
	hud_damage_update(&player);
	EXPECT_EQ(player.damage_intensity[2], 1.0f);
	EXPECT_EQ(player.damage_intensity[0], 1.0f);
	clear();
	hud_damage_draw(&player);
	EXPECT_EQ(raw_quads().size(), 2u);

	hud_health_level_init();
	for (float f : player.damage_intensity)
		EXPECT_EQ(f, 0.0f) << "a level start darkens every arrow";
	// TearDown does not reset the frame time, so the test does it itself.
	frame_time = 0.0f;
}

TEST_F(HudStatusTest, VehicleHealthBySeat)
{
	hud_status_images.jeep = make_bitmap(12, 6);
	hud_status_images.driller = make_bitmap(14, 6);
	hud_status_images.vehicle_frame = make_bitmap(18, 6);
	// No expected list holds a quad 22 wide, so a case fails if this health step is drawn for
	// someone seated in a vehicle.
	hud_status_images.health[10] = make_bitmap(22, 6);
	hud_points[HUD_POINT_JEEP_IMAGE] = {1, 1};
	hud_points[HUD_POINT_JEEP_FRAME] = {2, 2};
	hud_points[HUD_POINT_JEEP_NUMBER] = {3, 3};
	hud_points[HUD_POINT_DRILLER_IMAGE] = {4, 4};
	hud_points[HUD_POINT_DRILLER_FRAME] = {5, 5};
	hud_points[HUD_POINT_DRILLER_NUMBER] = {6, 6};
	// The seat matters as well as the class: seat 1 of a driller shows the jeep image at the jeep
	// points, and only seat 2 shows the driller's own. The third seat of a jeep shows neither
	// image nor number.
	struct Case {
		EntityClass *cls;
		int seat;
		std::vector<std::vector<int>> want;
		std::vector<int> number_at; // empty: no number
	} cases[] = {
		{&jeep_class, 0, {{1, 1, 12, 6, 120}, {2, 2, 18, 6, 120}}, {3, 3}},
		{&jeep_class, 1, {{1, 1, 12, 6, 120}, {2, 2, 18, 6, 120}}, {3, 3}},
		{&driller_class, 1, {{1, 1, 12, 6, 120}, {2, 2, 18, 6, 120}}, {3, 3}},
		{&driller_class, 2, {{4, 4, 14, 6, 120}, {5, 5, 18, 6, 120}}, {6, 6}},
		{&jeep_class, 2, {}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.seat);
		// Each case starts with no objects, so the rider and vehicle of the case before are gone.
		obj_system_shutdown();
		obj_system_init();
		Entity *e = give_entity();
		Entity *v = seat(e, c.cls, c.seat);
		// Half a point of life must read "1", as it does for a person on foot, and not "0".
		v->life = 0.5f;
		clear();
		hud_health_draw(&player);
		EXPECT_EQ(quads(), c.want);
		const std::vector<Text> t = texts();
		if (c.number_at.empty()) {
			EXPECT_TRUE(t.empty());
		} else {
			ASSERT_EQ(t.size(), 1u);
			EXPECT_EQ(t[0], (Text{c.number_at[0], c.number_at[1], "1", hud_colors[HUD_COLOR_FULL]}));
		}
	}
}

TEST_F(HudStatusTest, CarriedBodyShowsItsNotice)
{
	Entity *e = give_entity();
	e->life = 100.0f;
	hud_status_images.body = make_bitmap(24, 24);
	hud_points[HUD_POINT_BODY_IMAGE] = {8, 380};
	hud_points[HUD_POINT_BODY_TEXT] = {40, 388};
	in_game(GS_OPTIONS); // only the notice, not the steps
	// No object made here supplies this number; the notice depends on the field being set.
	e->ai.carried_corpse = 7;
	clear();
	hud_health_draw(&player);
	const std::vector<RecordedQuad> q = raw_quads();
	ASSERT_EQ(q.size(), 1u);
	EXPECT_EQ(q[0].x, 8);
	EXPECT_TRUE(q[0].additive);
}

// ---- ammunition ----

class HudAmmoTest : public HudStatusTest {
public:
	// Weapon indexes that SetUp also uses as ammunition types, so one index w selects the weapon,
	// its clip and its carried rounds.
	enum { PISTOL, NOCLIP, MP, MP_SPECIAL, FLAMER, RIOT_STICK, ZERO_CLIP, SHIELD, JEEP_GUN, COUNT };
	void SetUp() override
	{
		HudStatusTest::SetUp();
		num_weapon_types = COUNT;
		// In the order of the enumeration. NOCLIP, ZERO_CLIP and SHIELD have a clip size of 0.
		const int clips[COUNT] = {12, 0, 30, 30, 100, 10, 0, 0, 50};
		for (int w = 0; w < COUNT; w++) {
			weapon_info[w].clip_size = clips[w];
			weapon_info[w].ammo_type = w;
			// Without an icon a weapon draws two quads, the bar and the light. The pistol alone is
			// given one below, and so draws three.
			ammo_types[w].hud_icon = -1;
		}
		num_ammo_types = COUNT;
		machine_pistol_weapon_type = MP;
		machine_pistol_special_weapon_type = MP_SPECIAL;
		flamethrower_weapon_type = FLAMER;
		riot_stick_weapon_type = RIOT_STICK;
		riot_shield_weapon_type = SHIELD;
		// Identified by width in the tests: 40 is the clip bar, 42 the power bar, 44 the bar for
		// weapons without clips, 6 the green light and 7 the red one.
		hud_ammo_images = {make_bitmap(40, 16), make_bitmap(42, 16), make_bitmap(44, 16), make_bitmap(6, 6),
				   make_bitmap(7, 7)};
		ammo_types[PISTOL].hud_icon = make_bitmap(9, 9);
		hud_points[HUD_POINT_AMMO_BAR] = {500, 400};
		hud_points[HUD_POINT_AMMO_SIGNAL] = {600, 400};
		hud_points[HUD_POINT_AMMO_ICON] = {510, 410};
		hud_points[HUD_POINT_CLIP_NUMBER] = {540, 410};
		hud_points[HUD_POINT_CLIP_BOX] = {30, 0};
		hud_points[HUD_POINT_RESERVE_NUMBER] = {570, 420};
		hud_points[HUD_POINT_RESERVE_BOX] = {40, 0};
		hud_points[HUD_POINT_NOCLIP_BAR] = {520, 430};
		hud_points[HUD_POINT_NOCLIP_SIGNAL] = {610, 430};
		hud_points[HUD_POINT_NOCLIP_ICON] = {525, 435};
		hud_points[HUD_POINT_NOCLIP_NUMBER] = {560, 440};
		hud_points[HUD_POINT_NOCLIP_BOX] = {40, 0};
		hud_points[HUD_POINT_POWER_BAR] = {505, 460};
		hud_points[HUD_POINT_POWER_SIZE] = {100, 6};
	}

	// Puts the weapon in the hands of the player's entity, making one if there is none yet, so
	// repeated calls in a test change the same entity. After restarting the object system a test
	// must clear the player's handle first, or the old handle would be looked up.
	Entity *holding(int w, int clip, int carried)
	{
		Entity *e = player.entity_handle >= 0 ? entity_from_handle(player.entity_handle) : nullptr;
		if (!e)
			e = give_entity();
		e->current_weapon = w;
		e->ai.clip[w] = clip;
		e->ai.ammo[w] = carried;
		return e;
	}

	// Start of a text centred in a box: "7" in a box 30 wide at 540 starts at 540 + (30 - 8) / 2 =
	// 551.
	static int centred(int left, int width, const std::string &s)
	{
		return left + (width - (int)s.size() * ADV) / 2;
	}
};

TEST_F(HudAmmoTest, ClipAndReserveDisplays)
{
	holding(PISTOL, 7, 48);
	hud_ammo_draw(&player);
	EXPECT_EQ(quads(), (std::vector<std::vector<int>>{
				   {500, 400, 40, 16, 70}, {600, 400, 6, 6, 70}, {510, 410, 9, 9, 255}}))
		<< "bar, green light, icon";
	EXPECT_EQ(texts(), (std::vector<Text>{{centred(540, 30, "7"), 410, "7", hud_colors[HUD_COLOR_FULL]},
					      {centred(570, 40, "48"), 420, "48", hud_colors[HUD_COLOR_MID]}}));

	// An empty clip shows the red light.
	clear();
	holding(PISTOL, 0, 48);
	hud_ammo_draw(&player);
	// The light is the second quad, after the bar; its width of 7 marks the red image.
	EXPECT_EQ(quads()[1], (std::vector<int>{600, 400, 7, 7, 70}));

	// A weapon without clips: the small bar and the reserve; none carried is red and 0.
	for (int carried : {5, 0}) {
		clear();
		holding(NOCLIP, 0, carried);
		hud_ammo_draw(&player);
		EXPECT_EQ(quads(), (std::vector<std::vector<int>>{{520, 430, 44, 16, 70},
								  {610, 430, carried ? 6 : 7, carried ? 6 : 7, 70}}));
		const std::string n = std::to_string(carried);
		EXPECT_EQ(texts(), (std::vector<Text>{{centred(560, 40, n), 440, n, hud_colors[HUD_COLOR_MID]}}));
	}
}

TEST_F(HudAmmoTest, PowerBarFollowsTheClip)
{
	const Color full = hud_colors[HUD_COLOR_FULL], mid = hud_colors[HUD_COLOR_MID], low = hud_colors[HUD_COLOR_LOW];
	// Between the named points each channel moves from one colour towards the next.
	const Color three_quarters(mid.r + (int)(0.5f * (full.r - mid.r)), mid.g + (int)(0.5f * (full.g - mid.g)),
				   mid.b + (int)(0.5f * (full.b - mid.b)), 50);
	// The bar is as wide as the clip's share of the 100-pixel power size, and the number counts
	// the clips that the carried ammunition fills, a partial one included: 250 carried at 100 a
	// clip gives "3".
	struct Case {
		int clip, carried;
		int width; // 0: no bar
		Color colour;
		int light; // width of the light image: 6 green, 7 red
		const char *clips;
	} cases[] = {
		{100, 250, 100, Color(full.r, full.g, full.b, 50), 6, "3"},
		{50, 200, 50, Color(mid.r, mid.g, mid.b, 50), 6, "2"},
		{75, 0, 75, three_quarters, 6, "0"},
		{0, 100, 0, low, 7, "1"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.clip);
		clear();
		holding(FLAMER, c.clip, c.carried);
		hud_ammo_draw(&player);
		const std::vector<RecordedQuad> q = raw_quads();
		// An empty clip leaves out the coloured rectangle altogether, so only the bar image and
		// the light remain.
		ASSERT_EQ(q.size(), c.width ? 3u : 2u);
		EXPECT_EQ(q[0].w, 42) << "the power bar image";
		EXPECT_EQ(q[1].w, c.light);
		if (c.width) {
			// A flat rectangle reads back one pixel in from its corner.
			EXPECT_EQ((std::vector<int>{q[2].x - 1, q[2].y - 1, q[2].w, q[2].h}), (std::vector<int>{505, 460, c.width, 6}));
			EXPECT_EQ((std::vector<int>{q[2].r(), q[2].g(), q[2].b(), q[2].a()}),
				  (std::vector<int>{c.colour.r, c.colour.g, c.colour.b, 50}));
		}
		EXPECT_EQ(texts(), (std::vector<Text>{{centred(570, 40, c.clips), 420, c.clips, hud_colors[HUD_COLOR_MID]}}));
	}
	// A charge weapon without a clip size has no fraction to show: the
	// reserve display with the carried count, no division.
	flamethrower_weapon_type = ZERO_CLIP;
	clear();
	holding(ZERO_CLIP, 0, 37);
	hud_ammo_draw(&player);
	EXPECT_EQ(quads(), (std::vector<std::vector<int>>{{520, 430, 44, 16, 70}, {610, 430, 6, 6, 70}}));
	EXPECT_EQ(texts(), (std::vector<Text>{{centred(560, 40, "37"), 440, "37", hud_colors[HUD_COLOR_MID]}}));
	flamethrower_weapon_type = FLAMER;

	// The quarter point lies between the low and the mid colour.
	const Color quarter = hud_power_bar_color(0.25f);
	// Red goes from 100 to 200 between the two colours, so halfway it is 150; green goes from 0 to
	// 150 and gives 75.
	EXPECT_EQ(quarter.r, low.r + (int)(0.5f * (mid.r - low.r)));
	EXPECT_EQ(quarter.g, low.g + (int)(0.5f * (mid.g - low.g)));
}

TEST_F(HudAmmoTest, MachinePistolsShareTwoRowsOutsideMultiplayer)
{
	// Both rows are read from this one entity: the special weapon is in hand, and the ordinary
	// pistol's clip and ammunition are filled in beside it.
	Entity *e = holding(MP_SPECIAL, 3, 90);
	e->ai.clip[MP] = 30;
	e->ai.ammo[MP] = 60;
	hud_ammo_draw(&player);
	EXPECT_EQ(quads(), (std::vector<std::vector<int>>{{500, 400, 40, 16, 21},
							  {600, 400, 6, 6, 21},
							  {500, 445, 40, 16, 70},
							  {600, 445, 6, 6, 70}}))
		<< "the pistol's row dimmed, the special's 45 pixels lower";
	Color dim_full = hud_colors[HUD_COLOR_FULL], dim_mid = hud_colors[HUD_COLOR_MID];
	// Dimming keeps three tenths of the alpha: 200 becomes 60, and the images' 70 becomes the 21
	// expected above.
	dim_full.a = (uint8_t)hud_dim_alpha(dim_full.a);
	dim_mid.a = (uint8_t)hud_dim_alpha(dim_mid.a);
	EXPECT_EQ(texts(), (std::vector<Text>{{centred(540, 30, "30"), 410, "30", dim_full},
					      {centred(570, 40, "60"), 420, "60", dim_mid},
					      {centred(540, 30, "3"), 455, "3", hud_colors[HUD_COLOR_FULL]},
					      {centred(570, 40, "90"), 465, "90", hud_colors[HUD_COLOR_MID]}}));
	EXPECT_EQ(hud_dim_alpha(200), 60);

	// The special weapon is still in hand; the remaining row stands at the upper place and keeps
	// the dimmed alpha.
	multi_state.active = true;
	clear();
	hud_ammo_draw(&player);
	EXPECT_EQ(quads(), (std::vector<std::vector<int>>{{500, 400, 40, 16, 21}, {600, 400, 6, 6, 21}}))
		<< "one row in multiplayer";
}

TEST_F(HudAmmoTest, WhatIsShownAndWhatIsNot)
{
	// The setups are plain function pointers, so their lambdas cannot capture and get the fixture
	// as an argument. The count tells the displays apart: 3 is bar, light and icon, 2 is a weapon
	// without an icon, 0 is nothing.
	struct Case {
		const char *what;
		void (*setup)(HudAmmoTest &t, Entity *e);
		size_t quads;
	} cases[] = {
		{"pistol", [](HudAmmoTest &, Entity *) {}, 3},
		{"no weapon", [](HudAmmoTest &, Entity *e) { e->current_weapon = -1; }, 0},
		{"riot shield", [](HudAmmoTest &, Entity *e) { e->current_weapon = SHIELD; }, 0},
		{"under a menu", [](HudAmmoTest &, Entity *) { in_game(GS_OPTIONS); }, 0},
		{"split-screen game", [](HudAmmoTest &, Entity *) { in_game(GS_SPLITSCREEN_GAME); }, 3},
		// Saves from elsewhere may hold any number: nothing is shown for them.
		{"weapon outside the table", [](HudAmmoTest &, Entity *e) { e->current_weapon = 64; }, 0},
		{"ammunition type outside the table", [](HudAmmoTest &, Entity *) { weapon_info[PISTOL].ammo_type = 40; },
		 0},
		{"vehicle driver",
		 [](HudAmmoTest &t, Entity *e) { t.seat(e, &t.jeep_class, 0)->current_weapon = JEEP_GUN; }, 0},
		{"vehicle gunner: the vehicle's gun (no icon)",
		 [](HudAmmoTest &t, Entity *e) { t.seat(e, &t.jeep_class, 1)->current_weapon = JEEP_GUN; }, 2},
		{"turret rider: the turret's gun",
		 [](HudAmmoTest &t, Entity *e) {
			 // A turret rider is linked by the host handle alone; no seat is filled.
			 Entity *turret = t.make_entity(&t.turret_class);
			 turret->current_weapon = NOCLIP;
			 e->host_handle = turret->handle;
		 },
		 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		obj_system_shutdown();
		obj_system_init();
		player.entity_handle = -1;
		// The state and the pistol's ammunition type are restored for each case, because earlier
		// cases change them.
		in_game();
		weapon_info[PISTOL].ammo_type = PISTOL;
		Entity *e = holding(PISTOL, 5, 5);
		c.setup(*this, e);
		clear();
		hud_ammo_draw(&player);
		EXPECT_EQ(raw_quads().size(), c.quads);
	}
	// The gunner's numbers are the vehicle's.
	obj_system_shutdown();
	obj_system_init();
	player.entity_handle = -1;
	in_game();
	Entity *e = holding(PISTOL, 5, 5);
	Entity *jeep = seat(e, &jeep_class, 1);
	jeep->current_weapon = JEEP_GUN;
	// Different from the rider's own 5 and 5, so the numbers show whose weapon was read.
	jeep->ai.clip[JEEP_GUN] = 44;
	jeep->ai.ammo[JEEP_GUN] = 400;
	clear();
	hud_ammo_draw(&player);
	const std::vector<Text> t = texts();
	ASSERT_EQ(t.size(), 2u);
	EXPECT_EQ(t[0].text, "44");
	EXPECT_EQ(t[1].text, "400");
}

TEST_F(HudAmmoTest, ReticleAtTheCentreUnlessSomethingHidesIt)
{
	// The three reticles differ in width, so the quad tells which was chosen. On the 640 by 480
	// screen a 16 by 12 image is centred at 320 - 8 and 240 - 6, which gives 312, 234.
	weapon_info[PISTOL].hud_reticle = make_bitmap(16, 12);
	weapon_info[PISTOL].hud_locked_reticle = make_bitmap(20, 20);
	weapon_info[JEEP_GUN].hud_reticle = make_bitmap(24, 24);
	struct Case {
		const char *what;
		void (*setup)(HudAmmoTest &t, Player &p, Entity *e);
		std::vector<int> want; // x, y, w of the reticle; empty: none
	} cases[] = {
		{"pistol", [](HudAmmoTest &, Player &, Entity *) {}, {312, 234, 16}},
		{"scanner view on: the locked reticle", [](HudAmmoTest &, Player &p, Entity *) { p.lock_locked = 1; },
		 {310, 230, 20}},
		{"HUD off", [](HudAmmoTest &, Player &p, Entity *) { p.hud_shown = 0; }, {}},
		{"reticle option off", [](HudAmmoTest &, Player &p, Entity *) { p.reticle_shown = 0; }, {}},
		{"scanner toggle", [](HudAmmoTest &, Player &p, Entity *) { p.scanner_on = 1; }, {}},
		{"zoomed", [](HudAmmoTest &, Player &p, Entity *) { p.zoom_in = 1; }, {}},
		{"no entity", [](HudAmmoTest &, Player &p, Entity *) { p.entity_handle = -1; }, {}},
		{"through a monitor", [](HudAmmoTest &, Player &p, Entity *e) { p.used_object = e->handle; }, {}},
		{"no weapon", [](HudAmmoTest &, Player &, Entity *e) { e->current_weapon = -1; }, {}},
		{"holstered", [](HudAmmoTest &, Player &, Entity *e) { e->entity_flags |= EF_HOLSTERED; }, {}},
		{"weapon without a reticle", [](HudAmmoTest &, Player &, Entity *e) { e->current_weapon = NOCLIP; }, {}},
		{"weapon outside the table", [](HudAmmoTest &, Player &, Entity *e) { e->current_weapon = 70; }, {}},
		{"driver", [](HudAmmoTest &t, Player &, Entity *e) { t.seat(e, &t.jeep_class, 0)->current_weapon = JEEP_GUN; },
		 {}},
		{"gunner, even holstered",
		 [](HudAmmoTest &t, Player &, Entity *e) {
			 t.seat(e, &t.jeep_class, 1)->current_weapon = JEEP_GUN;
			 // The holstered flag is on the rider, while the weapon shown belongs to the vehicle,
			 // so it must not hide the reticle here.
			 e->entity_flags |= EF_HOLSTERED;
		 },
		 {308, 228, 24}},
		{"third seat of a driller", [](HudAmmoTest &t, Player &, Entity *e) { t.seat(e, &t.driller_class, 2); }, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		obj_system_shutdown();
		obj_system_init();
		// Brings back the default view flags and forgets the old entity, so one case's setting
		// cannot hide the reticle in the next and holding() makes a new entity.
		player = Player();
		player_local = &player;
		Entity *e = holding(PISTOL, 5, 5);
		c.setup(*this, player, e);
		clear();
		hud_draw_reticle(&player);
		const std::vector<RecordedQuad> q = raw_quads();
		if (c.want.empty()) {
			EXPECT_TRUE(q.empty());
		} else {
			ASSERT_EQ(q.size(), 1u);
			EXPECT_EQ((std::vector<int>{q[0].x, q[0].y, q[0].w}), c.want);
		}
	}
}

} // namespace
