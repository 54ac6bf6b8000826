#pragma once
// The demo level's plan: its rooms, the openings between them, its lights, the
// player start and the navigation points. Header only: the level writer
// (make_demo_level) builds the level from it, and the tests that run the
// program on the demo data know from the same plan where the player starts
// and what lies in front of it.
//
// World units are metres; y is up, z is forward (north), x is right (east).
// Each room is a box; rooms touch only where an opening joins them, so every
// other wall has rock behind it that a crater can carve into.

namespace demo_level {

// The level file, the pack that carries it and the pack of its textures.
constexpr const char *LEVEL_FILE = "demo01.bcl";
constexpr const char *LEVEL_PACK = "levels1.kpp";
constexpr const char *TEXTURE_PACK = "maps2.kpp";
constexpr const char *LEVEL_NAME = "Bramble Halls";

// The textures the level names (a face's texture is an index into this list).
enum Texture {
	TEX_STONE_WALL,
	TEX_FLOOR_TILES,
	TEX_CEILING,
	TEX_METAL,
	TEX_POOL_TILES,
	TEX_WATER,
	TEX_GLASS,
	TEX_SKY,
	TEX_ROCK,
	TEX_MOSS_WALL,
	TEXTURE_COUNT
};
constexpr const char *texture_files[TEXTURE_COUNT] = {
	"dl_stone_wall.tga", "dl_floor_tiles.tga", "dl_ceiling.tga", "mtl_metal.tga", "dl_pool_tiles.tga",
	"wtr_water.tga",     "gls_glass.tga",      "dl_sky.tga",     "rock01.tga",   "dl_moss_wall.tga",
};
constexpr int TEXTURE_SIDE = 64;

struct Box {
	float lo[3], hi[3];
};

enum RoomId {
	START_ROOM,
	CORRIDOR,
	HALL,
	POOL_DOOR,
	POOL_ROOM,
	WINDOW,
	GARDEN,
	NORTH_PASSAGE,
	BACK_ROOM,
	ROOM_COUNT
};

struct RoomPlan {
	const char *name;
	Box box;
	int wall, floor, ceiling;
	float liquid_depth; // above the room's floor; 0 for none
	// A pane of glass across the room's middle, along its thinnest side.
	bool glass;
};

constexpr RoomPlan rooms[ROOM_COUNT] = {
	{"start room", {{0, 0, 0}, {8, 4, 8}}, TEX_STONE_WALL, TEX_FLOOR_TILES, TEX_CEILING, 0, false},
	{"corridor", {{3, 0, 8}, {5, 3, 20}}, TEX_METAL, TEX_METAL, TEX_METAL, 0, false},
	{"great hall", {{-8, 0, 20}, {16, 10, 44}}, TEX_STONE_WALL, TEX_FLOOR_TILES, TEX_CEILING, 0, false},
	{"pool door", {{16, 0, 30}, {17, 4, 34}}, TEX_STONE_WALL, TEX_FLOOR_TILES, TEX_STONE_WALL, 0, false},
	{"pool room", {{17, -2, 26}, {29, 6, 38}}, TEX_POOL_TILES, TEX_POOL_TILES, TEX_CEILING, 1.5f, false},
	{"window", {{-9, 1.5f, 29}, {-8, 4.5f, 35}}, TEX_STONE_WALL, TEX_STONE_WALL, TEX_STONE_WALL, 0, true},
	{"garden", {{-21, 0, 26}, {-9, 6, 38}}, TEX_MOSS_WALL, TEX_FLOOR_TILES, TEX_CEILING, 0, false},
	{"north passage", {{2, 0, 44}, {6, 3, 52}}, TEX_METAL, TEX_FLOOR_TILES, TEX_METAL, 0, false},
	{"back room", {{-2, 0, 52}, {10, 5, 62}}, TEX_MOSS_WALL, TEX_FLOOR_TILES, TEX_CEILING, 0, false},
};

// An opening in the plane where `axis` has the value `at`, between two rooms
// that touch there; lo/hi bound it on the other two axes ((axis + 1) % 3 and
// (axis + 2) % 3). Rooms touch nowhere else: a short room (a door, a window)
// leads through the rock between two bigger ones.
struct Opening {
	int a, b;
	int axis;
	float at;
	float lo[2], hi[2];
};

constexpr Opening openings[] = {
	{START_ROOM, CORRIDOR, 2, 8, {3, 0}, {5, 3}}, // axes x, y
	{CORRIDOR, HALL, 2, 20, {3, 0}, {5, 3}},
	{HALL, POOL_DOOR, 0, 16, {0, 30}, {4, 34}}, // axes y, z
	{POOL_DOOR, POOL_ROOM, 0, 17, {0, 30}, {4, 34}},
	{HALL, WINDOW, 0, -8, {1.5f, 29}, {4.5f, 35}},
	{WINDOW, GARDEN, 0, -9, {1.5f, 29}, {4.5f, 35}},
	{HALL, NORTH_PASSAGE, 2, 44, {2, 0}, {6, 3}},
	{NORTH_PASSAGE, BACK_ROOM, 2, 52, {2, 0}, {6, 3}},
};

// The open sky above the middle of the hall: these ceiling cells are not drawn,
// so the sky room shows through them.
constexpr float SKY_OPENING_LO[2] = {0, 28}; // x, z
constexpr float SKY_OPENING_HI[2] = {8, 36};
// The sky room, far from the rooms (drawn around the eye).
constexpr Box SKY_BOX = {{-20, 200, -20}, {20, 240, 20}};

struct LightPlan {
	float pos[3];
	float radius;
	unsigned char r, g, b;
};

constexpr LightPlan lights[] = {
	{{4, 3.4f, 4}, 9, 255, 226, 180},     // start room
	{{4, 2.6f, 14}, 7, 170, 200, 255},    // corridor
	{{-2, 8, 26}, 16, 255, 210, 160},     // hall, south-west
	{{12, 8, 38}, 16, 255, 190, 140},     // hall, north-east
	{{4, 9.4f, 32}, 14, 220, 235, 255},   // daylight under the sky opening
	{{23, 5, 32}, 12, 120, 200, 255},     // pool room
	{{-15, 5, 32}, 11, 150, 255, 150},    // garden
	{{4, 2.6f, 48}, 6, 255, 160, 100},    // north passage
	{{4, 4.4f, 57}, 10, 255, 120, 90},    // back room
};
// The level's script: a box across the corridor's end fires when the player
// walks into the hall, and its event (Set_Light_State, state 0: on) switches
// on a red lamp over the hall and passes the signal to an Explode event that
// blows a crater into the hall's north wall, in sight of the player coming in.
// The lamp is off at the start, so the lightmaps leave it out (switching a
// level light relights no lightmap: it shows on what is lit as it is drawn).
constexpr LightPlan SWITCHED_LAMP = {{4, 7, 32}, 14, 255, 70, 50};
constexpr int SWITCHED_LAMP_UID = 200;
constexpr int LIGHT_EVENT_UID = 300;
constexpr int BLAST_EVENT_UID = 301;
constexpr int HALL_TRIGGER_UID = 400;
constexpr Box HALL_TRIGGER_BOX = {{3, 0, 19}, {5, 3, 20}};
// Just in front of the hall's north wall, east of the passage.
constexpr float BLAST_POS[3] = {11, 3, 43.7f};
constexpr float BLAST_RADIUS = 3.0f;

// Items lying about: health and rounds for the pistol. They never come back in
// a single-player game (-1); a server brings them back after their class's time.
struct ItemPlan {
	const char *class_name;
	float pos[3];
	int count;
};
constexpr ItemPlan items[] = {
	{"First Aid Kit", {6.8f, 0.3f, 6.8f}, 25}, // start room, north-east corner
	{"Pistol Rounds", {1.2f, 0.3f, 6.8f}, 24}, // start room, north-west corner
	{"Pistol Rounds", {12, 0.3f, 24}, 24},     // hall, south-east
	{"First Aid Kit", {-5, 0.3f, 40}, 25},     // hall, north-west
	{"First Aid Kit", {6, 0.3f, 60}, 25},      // back room
};
constexpr int ITEM_RESPAWN = -1;
constexpr int FIRST_ITEM_UID = 500;
// The sighted weapons on the start room's floor along its west wall: the
// scoped rifle, the lock-on launcher and the rail gun.
constexpr ItemPlan weapon_items[] = {
	{"Sniper Rifle", {1.0f, 0.3f, 2.0f}, 10},
	{"Rocket Launcher", {1.0f, 0.3f, 3.5f}, 4},
	{"Rail Gun", {1.0f, 0.3f, 5.0f}, 6},
};
constexpr int FIRST_WEAPON_ITEM_UID = 1250;

// Looping sounds of the demo data's sound set, each with its place.
struct AmbientPlan {
	const char *file;
	float pos[3];
	float min_distance, volume;
};
constexpr AmbientPlan ambient_sounds[] = {
	{"wind.wav", {4, 9, 32}, 4, 0.5f}, // under the sky opening
	{"hum.wav", {4, 2.5f, 14}, 2, 0.4f}, // the corridor's lamp
};

// How much the rock resists a crater, in percent of its size (0 would stand
// for the game's default, 55).
constexpr int HARDNESS = 10;

// The light of every face before the lamps: 128 is a texture's own brightness.
constexpr float AMBIENT = 0.3f;

// The player starts in the start room looking north, down the corridor into
// the hall. The position is the player's centre; the eye is EYE_HEIGHT above.
constexpr float PLAYER_START[3] = {4, 1.0f, 2};
constexpr float PLAYER_FORWARD[3] = {0, 0, 1};
constexpr float EYE_HEIGHT = 0.6f;

// Navigation points, each linked to the ones listed (by index).
struct NavPlan {
	float pos[3];
	int links[3];
};
constexpr NavPlan nav_points[] = {
	{{4, 1, 4}, {1, -1, -1}},     // 0 start room
	{{4, 1, 14}, {0, 2, -1}},     // 1 corridor
	{{4, 1, 24}, {1, 3, 5}},      // 2 hall, south
	{{12, 1, 32}, {2, 4, 6}},     // 3 hall, east
	{{21, -1, 32}, {3, -1, -1}},  // 4 pool room, in the water
	{{-4, 1, 32}, {2, 6, 9}},     // 5 hall, west, at the window
	{{4, 1, 42}, {3, 5, 7}},      // 6 hall, north
	{{4, 1, 48}, {6, 8, -1}},     // 7 north passage
	{{4, 1, 57}, {7, 10, -1}},    // 8 back room
	{{-4, 1, 40}, {5, -1, -1}},   // 9 hall, north-west corner
	{{8, 1, 59}, {8, -1, -1}},    // 10 back room, north-east, out of the corridor's line
};

// The navigation point in the pool room's water.
constexpr int POOL_NAV_POINT = 4;

// Two unfriendly guards with pistols, idle, each standing on a navigation
// point: one in the hall's north-west corner with its back to the hall's
// entrance (a shot in the hall brings it over the points), one in the back
// room facing its door, who also throws grenades.
struct GuardPlan {
	const char *script_name;
	int nav_point;
	float forward[3];
	// Its secondary weapon ("none" for none).
	const char *secondary;
};
constexpr const char *GUARD_CLASS = "guard";
constexpr GuardPlan guards[] = {
	{"hall guard", 9, {-0.70710678f, 0, 0.70710678f}, "none"}, // into the corner
	// Toward the door, with grenades to throw at whoever comes through it.
	{"back room guard", 10, {-0.49613894f, 0, -0.86824314f}, "grenade"},
};
constexpr int FIRST_GUARD_UID = 600;
// How far a guard sees to each side of its facing, in degrees.
constexpr int GUARD_FOV = 60;

// ---- Movers and breakable glass ----
//
// The pool door: a metal slab standing across the "pool door" room that slides
// north into the rock when someone comes near, on either side (one box trigger
// over the doorway and a few metres of both rooms), waits open and slides back
// once nobody stands in the box. The box reaches down to the pool's floor:
// a swimmer's middle lies below the doorway's floor, and the door opens to
// him too.
constexpr Box POOL_DOOR_SLAB = {{16.4f, 0, 30}, {16.6f, 4, 34}};
// Along +z, the whole slab into the rock: open, nothing of it stands in the
// doorway nor flush with its north side, where a body that came along the
// wall hung against its end.
constexpr float POOL_DOOR_SLIDE = 4.5f;
constexpr float POOL_DOOR_TIME = 1.0f;  // seconds each way
constexpr float POOL_DOOR_PAUSE = 2.0f;
constexpr Box POOL_DOOR_TRIGGER_BOX = {{13.5f, -2, 30}, {19.5f, 3, 34}};
constexpr int POOL_DOOR_KEY_UID = 700; // keyframe 0; keyframe 1 is the next uid
constexpr int POOL_DOOR_BRUSH_UID = 710;
constexpr int POOL_DOOR_TRIGGER_UID = 720;
// The lift: a platform in the hall's south-west corner that carries whoever
// steps on it 3 m up, waits, and brings them down again (a box trigger over its
// shaft starts each run).
constexpr Box LIFT_PLATFORM = {{-7.5f, 0, 20.5f}, {-5.5f, 0.3f, 22.5f}};
constexpr float LIFT_RISE = 3.0f;
constexpr float LIFT_TIME = 2.0f;
constexpr float LIFT_PAUSE = 2.0f;
constexpr Box LIFT_TRIGGER_BOX = {{-7.5f, 0.3f, 20.5f}, {-5.5f, 5.5f, 22.5f}};
constexpr int LIFT_KEY_UID = 730;
constexpr int LIFT_BRUSH_UID = 740;
constexpr int LIFT_TRIGGER_UID = 750;
// The window's pane breaks: one pistol round takes its life.
constexpr float WINDOW_PANE_LIFE = 10.0f;
// The bitmap a broken pane's shards are drawn with.
constexpr const char *GLASS_SHARD_BITMAP = "big_glassblast_A.tga";

// ---- The HUD's part of the level ----

// A use switch on the back room's north wall: standing near it the player sees
// its brackets; using it fires its trigger (again after 2 s), which flips the
// switch and turns on a Defuse_Nuke event: the bomb panel opens.
constexpr const char *BOMB_SWITCH_CLASS = "switch";
constexpr int BOMB_SWITCH_UID = 780;
constexpr int BOMB_TRIGGER_UID = 781;
constexpr int DEFUSE_EVENT_UID = 782;
constexpr float BOMB_SWITCH_POS[3] = {0, 1.55f, 61.7f}; // the plate's middle
constexpr float BOMB_TRIGGER_POS[3] = {0, 1.0f, 60.5f};
constexpr float BOMB_TRIGGER_RADIUS = 2.5f;
constexpr float BOMB_SWITCH_RESET = 2.0f; // seconds

// A small blast beside the corridor's path, set off once by a box across the
// corridor: it hurts a passing player a little (and flashes the arrow of its
// side). It leaves no crater.
constexpr int CORRIDOR_BLAST_UID = 783;
constexpr int CORRIDOR_TRIGGER_UID = 784;
constexpr Box CORRIDOR_TRIGGER_BOX = {{3, 0, 12}, {5, 3, 12.5f}};
constexpr float CORRIDOR_BLAST_POS[3] = {3.4f, 0.6f, 13.0f};
constexpr float CORRIDOR_BLAST_RADIUS = 2.0f;
constexpr float CORRIDOR_BLAST_STRENGTH = 8.0f;

// ---- Multiplayer respawn points ----

// Where players enter a multiplayer game of the halls: red points in the
// south (start room, hall's south end, garden), blue ones in the north
// (north passage, back room), and two in the hall for either team.
struct RespawnPlan {
	const char *name;
	float pos[3];
	bool red, blue;
};
constexpr RespawnPlan respawn_points[] = {
	{"red start", {4, 1, 3}, true, false},
	{"red hall", {4, 1, 23}, true, false},
	{"red garden", {-15, 1, 32}, true, false},
	{"hall east", {12, 1, 32}, true, true},
	{"hall west", {-4, 1, 36}, true, true},
	{"blue passage", {4, 1, 48}, false, true},
	{"blue back west", {0, 1, 56}, false, true},
	{"blue back east", {8, 1, 60}, false, true},
};
constexpr int FIRST_RESPAWN_UID = 900; // apart from the pool door's keyframes at 700

// ---- Flow scripts ----
//
// A use trigger at the pool room's door drives a Switch (off at first, no use
// limit) that toggles a lamp over the doorway.
constexpr int POOL_USE_TRIGGER_UID = 850;
constexpr float POOL_USE_TRIGGER_POS[3] = {14.5f, 1.0f, 28.5f};
constexpr float POOL_USE_TRIGGER_RADIUS = 2.0f;
constexpr int POOL_SWITCH_UID = 851;
constexpr int POOL_LAMP_UID = 852;
constexpr LightPlan POOL_LAMP = {{15, 3.5f, 28.5f}, 6, 90, 255, 120};
// After the hall blast a Cyclic_Timer blinks the corridor lamp three times
// through a Switch: the timer's turn-on and its first firing come in the same
// frame, so seven firings make six visible toggles (and the lamp ends lit).
constexpr int CORRIDOR_LAMP_UID = 101; // the lamps are numbered from 100 in their order above
constexpr int BLINK_TIMER_UID = 853;
constexpr int BLINK_SWITCH_UID = 854;
constexpr float BLINK_INTERVAL = 0.4f;
constexpr int BLINK_FIRINGS = 7;
// Two triggers each count a goal up; a Goal_Check at 2 lights a lamp in the
// back room. The garden trigger also starts a 30 s countdown; when 10 s are
// left the hall's alarm lamp goes out.
constexpr const char *GOAL_NAME = "demo seals";
constexpr int GOAL_CREATE_UID = 855;
constexpr int GOAL_GARDEN_TRIGGER_UID = 856;
constexpr Box GOAL_GARDEN_TRIGGER_BOX = {{-16, 0, 30}, {-14, 3, 34}};
constexpr int GOAL_PASSAGE_TRIGGER_UID = 857;
constexpr Box GOAL_PASSAGE_TRIGGER_BOX = {{2, 0, 47}, {6, 3, 48}};
constexpr int GOAL_SET_GARDEN_UID = 858;
constexpr int GOAL_SET_PASSAGE_UID = 859;
constexpr int GOAL_CHECK_UID = 860;
constexpr int GOAL_THRESHOLD = 2;
constexpr int GOAL_LAMP_EVENT_UID = 861;
constexpr int GOAL_LAMP_UID = 862;
constexpr LightPlan GOAL_LAMP = {{4, 4.4f, 61}, 8, 120, 160, 255};
constexpr int COUNTDOWN_UID = 863;
constexpr int COUNTDOWN_SECONDS = 30;
constexpr int COUNTDOWN_REACHES_UID = 864;
constexpr int COUNTDOWN_REACHES_SECONDS = 10;
constexpr int ALARM_OFF_EVENT_UID = 865;
// The back room's far wall, east of the bomb switch: walking into it loads the
// second level; the player and what lies in the room (the first aid kit)
// travel and arrive about the event of the same script name there.
constexpr int LOAD_TRIGGER_UID = 866;
constexpr Box LOAD_TRIGGER_BOX = {{6, 0, 61}, {10, 3, 62}};
constexpr int LOAD_EVENT_UID = 867;
constexpr float LOAD_EVENT_POS[3] = {8, 1, 61.5f};
constexpr const char *SECOND_LEVEL_FILE = "demo02.bcl";
constexpr const char *ARRIVAL_MARKER = "demo02 arrival";
// The second level: one room with the marker in it.
constexpr float SECOND_ROOM[2][3] = {{0, 0, 0}, {8, 4, 8}};
constexpr float ARRIVAL_POS[3] = {5, 1, 5};
// Seconds until a picked-up item comes back in a multiplayer game.
constexpr int MULTI_ITEM_RESPAWN_SECONDS = 20;

// ---- The use key ----

// A wall switch on the start room's north wall, east of the door: using it
// (standing in its use trigger) flips it and turns on a lamp over it, which is
// off at the start (the lightmaps leave it out).
constexpr const char *START_SWITCH_CLASS = "switch";
constexpr int START_SWITCH_UID = 950;
constexpr int START_TRIGGER_UID = 951;
constexpr int START_LAMP_EVENT_UID = 952;
constexpr int START_LAMP_UID = 953;
constexpr float START_SWITCH_POS[3] = {6.5f, 1.35f, 7.95f}; // the plate's middle
constexpr float START_TRIGGER_POS[3] = {6.5f, 1.0f, 7.0f};
constexpr float START_TRIGGER_RADIUS = 2.0f;
constexpr float START_SWITCH_RESET = 1.0f; // seconds
constexpr LightPlan START_LAMP = {{6.5f, 3.5f, 6.5f}, 6, 120, 255, 140};
// A jeep in the hall, east of the way in from the corridor, facing north:
// walk up to its side, press use and drive it round the hall.
constexpr const char *JEEP_CLASS = "jeep";
constexpr int JEEP_UID = 954;
constexpr float JEEP_POS[3] = {9, 1, 27};

// ---- The endings ----

// The warden: a neutral guard, unarmed, in the back room's west end facing
// east, whose death ends the game with the ending named after him (the
// ending "warden" of the demo's endgame.tbl).
constexpr const char *WARDEN_NAME = "warden";
constexpr int WARDEN_UID = 1500;
constexpr float WARDEN_POS[3] = {-1, 1, 60};
constexpr float WARDEN_FORWARD[3] = {1, 0, 0};
// The medic: a neutral character in the start room's east side facing west,
// who heals a hurt player who asks with the use key, from the pool of the
// crate of supplies beside him (his linked object).
constexpr const char *MEDIC_CLASS = "medic";
constexpr const char *MEDIC_NAME = "medic";
constexpr int MEDIC_UID = 1510;
constexpr float MEDIC_POS[3] = {6.0f, 1, 3.0f};
constexpr float MEDIC_FORWARD[3] = {-1, 0, 0};
constexpr int MEDIC_SUPPLIES_UID = 1511;
constexpr float MEDIC_SUPPLIES_POS[3] = {7.3f, 0, 3.0f};
// The training room ("train01.bcl", a room of 8 x 4 x 8 with the player
// near its south wall facing north): three crates along the north wall to
// shoot at, and a hint on the HUD as the player steps off the start.
constexpr int TRAINING_HINT_SLOT = 0;
constexpr const char *TRAINING_HINT_LINE =
	"Training: break the three crates at the north wall. $FIRE$ shoots, $USE$ works switches.";
constexpr int TRAINING_HINT_UID = 1520;
constexpr int TRAINING_HINT_TRIGGER_UID = 1521;
constexpr Box TRAINING_HINT_BOX = {{1, 0, 0.5f}, {7, 3, 4}};
constexpr int TRAINING_FIRST_TARGET_UID = 1522;
constexpr float TRAINING_TARGETS[3][3] = {{2, 0, 7}, {4, 0, 7}, {6, 0, 7}};
// A box in the garden's north-west corner; walking into it turns on a
// Win_PS2_Demo event: the three upsell slides, then the main menu.
constexpr int UPSELL_TRIGGER_UID = 1501;
constexpr Box UPSELL_TRIGGER_BOX = {{-20, 0, 35}, {-18, 3, 37}};
constexpr int UPSELL_EVENT_UID = 1502;
// The bonus level of the extras menu, "Glass House": one long moss-walled
// room crossed by three breakable panes of glass that leave a gap at
// alternate ends, so the way from the player's start (its south end, looking
// north) to the far end winds between them, unless he shoots his way
// straight through. Supplies wait behind the last pane, beside a glass
// cabinet.
constexpr const char *BONUS_LEVEL_FILE = "glass_house.bcl";
constexpr const char *BONUS_LEVEL_NAME = "Glass House";
constexpr float GLASS_HOUSE_ROOM[2][3] = {{0, 0, 0}, {16, 5, 22}};
struct PanePlan {
	float lo[3], hi[3]; // across z: lo[2] == hi[2]
};
constexpr PanePlan GLASS_HOUSE_PANES[] = {
	{{0, 0, 6}, {11, 3.5f, 6}},
	{{5, 0, 11}, {16, 3.5f, 11}},
	{{0, 0, 16}, {11, 3.5f, 16}},
};
constexpr int GLASS_HOUSE_FIRST_UID = 1900;
constexpr ItemPlan GLASS_HOUSE_ITEMS[] = {
	{"First Aid Kit", {3, 0.3f, 20}, 25},
	{"Pistol Rounds", {5, 0.3f, 20}, 24},
};
constexpr float GLASS_HOUSE_CABINET_POS[3] = {14.5f, 0, 20.5f};
// ---- Regions, level text, waypoint list, emitters and decals ----
//
// Every texture's material comes from the part of its name before the first
// underscore ("materials.tbl" names the prefixes): "dl" is stone (Rock),
// "mtl" Metal, "wtr" Water, "gls" Glass.
constexpr const char *MATERIAL_PREFIX_ROCK = "dl";
constexpr const char *MATERIAL_PREFIX_METAL = "mtl";
constexpr const char *MATERIAL_PREFIX_WATER = "wtr";
constexpr const char *MATERIAL_PREFIX_GLASS = "gls";
// A sign painted on the start room's north wall, west of the door, and a
// message (level text slot 0) when the player walks up to it.
constexpr const char *SIGN_BITMAP = "dl_sign.tga";
constexpr int SIGN_BITMAP_SIDE = 64;
constexpr int SIGN_DECAL_UID = 1400;
constexpr float SIGN_POS[3] = {1.8f, 2.0f, 7.95f};
constexpr float SIGN_SIZE[3] = {1.6f, 1.0f, 0.3f};
constexpr int SIGN_TEXT_SLOT = 0;
constexpr int SIGN_MESSAGE_UID = 1401;
constexpr int SIGN_TRIGGER_UID = 1402;
constexpr float SIGN_TRIGGER_POS[3] = {1.8f, 1.0f, 6.5f};
constexpr float SIGN_TRIGGER_RADIUS = 1.5f;
// A haze over the pool's water.
constexpr int POOL_HAZE_UID = 1403;
constexpr Box POOL_HAZE_BOX = {{17.5f, -0.5f, 26.5f}, {28.5f, 2.5f, 37.5f}};
constexpr unsigned char POOL_HAZE_COLOUR[3] = {150, 190, 220};
constexpr float POOL_HAZE_DENSITY = 0.35f;
// The hall's east wall (by the pool door, not the north wall the blast
// carves) cannot be carved: a hardness-100 box round it.
constexpr int HARD_WALL_UID = 1404;
constexpr Box HARD_WALL_BOX = {{15, 0, 20}, {17, 10, 44}};
// The garden's west wall is ice: craters there get the ice texture.
constexpr int ICE_REGION_UID = 1405;
constexpr float ICE_REGION_POS[3] = {-21, 3, 32};
constexpr float ICE_REGION_RADIUS = 3.0f;
// A draught across the garden, blowing east toward the window.
constexpr int GARDEN_DRAUGHT_UID = 1406;
constexpr Box GARDEN_DRAUGHT_BOX = {{-20, 0, 27}, {-10, 3, 37}};
constexpr float GARDEN_DRAUGHT_STRENGTH = 3.0f;
// A patrol through the hall over its navigation points (south, east, north,
// west).
constexpr const char *HALL_PATROL = "hall patrol";
constexpr int HALL_PATROL_POINTS[4] = {2, 3, 6, 5};
// Sparks rising under the sky opening, and a bolt crackling from the back
// room's ceiling down onto the security screen's switch.
constexpr int HALL_SPARKS_UID = 1407;
constexpr float HALL_SPARKS_POS[3] = {4, 0.2f, 32};
constexpr int BACK_ROOM_BOLT_UID = 1408;
constexpr float BACK_ROOM_BOLT_POS[3] = {-1, 4.6f, 57};

// An arc crackling across the north passage from its west wall down to the
// alarm trigger by the east wall; walking through the trigger raises the
// alarm (its siren stops 17 s after the last shot).
constexpr int NORTH_BOLT_UID = 1700;
constexpr float NORTH_BOLT_POS[3] = {2.2f, 2.6f, 47.0f};
constexpr int ALARM_EVENT_UID = 1701;
constexpr int ALARM_TRIGGER_UID = 1702;
constexpr float ALARM_TRIGGER_POS[3] = {5.5f, 1.0f, 49.0f};
constexpr float ALARM_TRIGGER_RADIUS = 1.2f;
constexpr float ALARM_TRIGGER_RESET = 20.0f;

// Deathmatch copies of the halls holding a given number of guards and no
// other being: in a multiplayer game each guard is a bot, so a server on one
// of them shows what its bots cost. The dedicated server's settings name
// each in a block of the same name.
struct BotLevelPlan {
	const char *block;
	const char *file;
	int guards;
};
constexpr BotLevelPlan bot_levels[] = {
	{"bots0", "dm_bots0.bcl", 0},
	{"bots4", "dm_bots4.bcl", 4},
	{"bots16", "dm_bots16.bcl", 16},
};

// ---- A small capture-the-flag room ----
//
// "ctf_duel.bcl": one evenly lit room, each team's respawn point two units
// from the enemy flag (ahead, +z, the way a body faces on arrival) and from
// its own base (behind). Red stands on the west line, blue on the east line,
// so the two points face each other across the open room.
constexpr const char *DUEL_LEVEL_FILE = "ctf_duel.bcl";
constexpr float DUEL_ROOM[2][3] = {{0, 0, 0}, {8, 4, 16}};
// A breakable pane of glass near the north wall, ahead of the blue line.
constexpr float DUEL_PANE[2][3] = {{5, 0.5f, 15}, {7, 2.5f, 15}};
struct DuelItemPlan {
	const char *class_name;
	float pos[3];
};
constexpr DuelItemPlan duel_items[] = {
	{"base_red", {2, 0.05f, 3}},
	{"flag_blue", {2, 0.05f, 7}},
	{"flag_red", {6, 0.05f, 9}},
	{"base_blue", {6, 0.05f, 13}},
};
constexpr RespawnPlan duel_respawn_points[] = {
	{"red line", {2, 1, 5}, true, false},
	{"blue line", {6, 1, 11}, false, true},
};
constexpr int DUEL_FIRST_UID = 1350;

// The fixed cameras of the multiplayer levels: where a dead player's view and
// the level's end look from, each high in a corner towards the floor of its
// room (a multiplayer game plays no cutscene, so its levels keep no cutscene
// cameras).
struct FixedCameraPlan {
	float pos[3], look_at[3];
};
constexpr FixedCameraPlan halls_fixed_cameras[] = {
	{{7.5f, 3.5f, 0.5f}, {2, 0.5f, 6}},       // start room
	{{15, 8, 21}, {0, 1, 38}},                // great hall
	{{-20, 5, 27}, {-12, 0.5f, 35}},          // garden
	{{28.5f, 5.5f, 26.5f}, {20, 0, 35}},      // pool room
	{{9.5f, 4.5f, 61.5f}, {2, 0.5f, 54}},     // back room
};
constexpr FixedCameraPlan duel_fixed_cameras[] = {
	{{7.5f, 3.5f, 0.5f}, {3, 0.5f, 10}},
	{{0.5f, 3.5f, 15.5f}, {5, 0.5f, 5}},
};
constexpr int FIRST_FIXED_CAMERA_UID = 1620;

// The flamethrower lies at the hall's east point, with two clips of fuel.
constexpr int FLAMETHROWER_ITEM_UID = 1300;
constexpr ItemPlan FLAMETHROWER_ITEM = {"Flamethrower", {12, 0.3f, 32}, 200};
// The item waypoint lists a bot roams when it wants health, ammunition or a
// weapon: past the first aid kits of the hall's north-west corner and the
// back room, the start room's rounds, and the flamethrower.
struct ItemListPlan {
	const char *name;
	int points[3];
	int count;
};
constexpr ItemListPlan ITEM_LISTS[] = {
	{"health_1", {9, 10, -1}, 2},
	{"ammo_1", {2, 0, -1}, 2},
	{"weapon_1", {3, -1, -1}, 1},
};

// The radio: "ops" (persona 0 of the HUD's personas) speaks level text slot
// 1 over the radio when the player enters the corridor; when the hall's
// cutscene is over, a plain message (slot 2, no persona) names the player's
// own use and fire keys.
constexpr const char *OPS_PERSONA = "ops";
constexpr const char *OPS_PORTRAIT = "ops_portrait.tga";
constexpr const char *OPS_VOICE = "ops_radio_01.wav";
constexpr float OPS_VOICE_SECONDS = 2.4f;
constexpr int OPS_TEXT_SLOT = 1;
constexpr int HINT_TEXT_SLOT = 2;
constexpr const char *OPS_LINE = "Ops here. The hall ahead is rigged to blow - keep your distance from the north wall.";
constexpr const char *HINT_LINE = "Press $USE$ to work switches, $FIRE$ to shoot.";
constexpr int OPS_MESSAGE_UID = 1600;
constexpr int HINT_MESSAGE_UID = 1601;
constexpr int CORRIDOR_RADIO_TRIGGER_UID = 1602;
constexpr Box CORRIDOR_RADIO_TRIGGER_BOX = {{3, 0, 9}, {5, 3, 9.5f}};
constexpr int CUTSCENE_OVER_UID = 1605;
// The hall's cutscene: the hall trigger's event also starts it. Two cameras:
// one flies along the hall looking at the north wall as the blast carves it,
// then one in the hall's south-east corner holds on the crater.
// A Cutscene event starts the cutscene of its own uid.
constexpr int HALL_CUTSCENE_UID = 1603;
constexpr int HALL_CAMERA_FLY_UID = 1610;
constexpr int HALL_CAMERA_CORNER_UID = 1611;
constexpr int HALL_PATH_NODE_UIDS[4] = {1620, 1621, 1622, 1623};
constexpr float HALL_PATH_NODES[4][3] = {{4, 2.5f, 21}, {3, 4, 27}, {6, 5, 32}, {8, 4, 36}};
constexpr float HALL_CAMERA_CORNER_POS[3] = {13, 6, 24};
constexpr const char *HALL_PATH = "hall fly";
// Seconds: the flight (0.3 s wait, 2.0 s along the path, 0.5 s hold), then
// the corner shot.
constexpr float HALL_SHOT1[3] = {0.3f, 2.0f, 0.5f};
constexpr float HALL_SHOT2_HOLD = 1.2f;

// ---- The security screen ----
//
// A screen on the back room's west wall shows what a camera high in the
// hall's north-east corner sees, looking down across the hall (a box trigger
// that fires by itself when the level starts hands the camera to the screen,
// redrawn every frame). The wall switch beside the screen turns it to static.
constexpr const char *SCREEN_CLASS = "security screen";
constexpr const char *CAMERA_CLASS = "security camera";
constexpr int SCREEN_UID = 1850;
constexpr int CAMERA_UID = 1851;
constexpr int SCREEN_VIEW_EVENT_UID = 1852;
constexpr int SCREEN_START_TRIGGER_UID = 1853;
constexpr int SCREEN_SWITCH_UID = 1854;
constexpr int SCREEN_USE_TRIGGER_UID = 1855;
constexpr int SCREEN_STATIC_EVENT_UID = 1856;
// The screen faces east, out of the wall; its origin is its bottom middle.
constexpr float SCREEN_POS[3] = {-1.94f, 1.3f, 55.0f};
constexpr float SCREEN_FORWARD[3] = {1, 0, 0};
constexpr float SCREEN_SWITCH_POS[3] = {-1.95f, 1.35f, 56.2f};
constexpr float SCREEN_TRIGGER_POS[3] = {-0.8f, 1.0f, 55.6f};
constexpr float SCREEN_TRIGGER_RADIUS = 1.5f;
constexpr float SCREEN_SWITCH_RESET = 1.0f; // seconds
constexpr float CAMERA_POS[3] = {15.0f, 7.0f, 43.0f};
constexpr float CAMERA_LOOKS_AT[3] = {3.0f, 1.0f, 27.0f};
// Where a player stands to watch the screen, and the way it looks.
constexpr float SCREEN_WATCH_POS[3] = {0.3f, 1.0f, 55.0f};
constexpr float SCREEN_WATCH_FORWARD[3] = {-1, 0, 0};
// The screen is also a monitor the use key looks through (its class's use is
// "monitor"); a use trigger linked to it marks it usable, too small for
// anyone to stand in and fire.
constexpr int SCREEN_LOOK_TRIGGER_UID = 1857;
constexpr float SCREEN_USE_RADIUS = 3.0f;
// Where a player stands to look through it: out of the switch trigger's
// sphere, so that the screen is what the use key finds.
constexpr float SCREEN_LOOK_POS[3] = {0.3f, 1.0f, 53.9f};

// ---- The turning sky ----
//
// Walking under the hall's open sky fires a trigger; a moment later a script
// turns the sky a quarter round about the vertical (Skybox_State).
constexpr int SKY_TRIGGER_UID = 1880;
constexpr int SKY_EVENT_UID = 1881;
constexpr float SKY_TRIGGER_POS[3] = {4, 1, 32};
constexpr float SKY_TRIGGER_RADIUS = 2.0f;
constexpr float SKY_TURN_DELAY = 1.0f; // seconds
constexpr const char *SKY_TURN_AXIS = "y";
constexpr float SKY_TURN_DEGREES = 90.0f;

} // namespace demo_level
