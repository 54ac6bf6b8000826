#pragma once
// The player's status in the lower HUD: health and envirosuit as stepped
// images with their numbers, the four damage-direction arrows, the health of
// a vehicle the player drives or mans, and the carried-body notice.
struct Player;
struct Entity;

constexpr int HUD_HEALTH_STEPS = 11;
constexpr int HUD_DAMAGE_DIRECTIONS = 4;
// Points of the table this display uses.
constexpr int HUD_POINT_HEALTH_IMAGE = 0;
constexpr int HUD_POINT_HEALTH_NUMBER = 1;
constexpr int HUD_POINT_HEALTH_BOX = 2;
constexpr int HUD_POINT_ENVIRO_IMAGE = 3;
constexpr int HUD_POINT_ENVIRO_NUMBER = 4;
constexpr int HUD_POINT_ENVIRO_BOX = 5;
constexpr int HUD_POINT_DAMAGE = 20; // 20..23, one per direction
constexpr int HUD_POINT_BODY_IMAGE = 40;
constexpr int HUD_POINT_BODY_TEXT = 41;
constexpr int HUD_POINT_JEEP_IMAGE = 42;
constexpr int HUD_POINT_JEEP_FRAME = 43;
constexpr int HUD_POINT_JEEP_NUMBER = 44;
constexpr int HUD_POINT_DRILLER_IMAGE = 45;
constexpr int HUD_POINT_DRILLER_FRAME = 46;
constexpr int HUD_POINT_DRILLER_NUMBER = 47;

// The images, loaded once at HUD start-up (-1 where a file is missing).
struct HudStatusImages {
	int health[HUD_HEALTH_STEPS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int enviro[HUD_HEALTH_STEPS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int damage = -1, vehicle_damage = -1, damage_v = -1, vehicle_damage_v = -1;
	int body = -1, jeep = -1, driller = -1, vehicle_frame = -1;
};
extern HudStatusImages hud_status_images;

void hud_health_init();
// Every player's arrows go dark.
void hud_health_level_init();
// Each simulated frame: an arrow whose direction bit is set lights fully,
// the others fade by the frame time; then the bits are cleared.
void hud_damage_update(Player *player);
void hud_damage_draw(Player *player);
void hud_health_draw(Player *player);

// The image step 0..10 of a life, and of an armour against the class's
// maximum (0 when the class has none).
int hud_health_step(float life);
int hud_enviro_step(float armour, float max_armour);
// The number shown for a life: its whole part, at least 1.
int hud_health_number(float life);

// The seat the entity has in the vehicle it rides (-1 when none), and that vehicle.
int hud_vehicle_seat(const Entity *entity, Entity **vehicle);
// Centring a text of the font in a box: left + (width - text width) / 2.
int hud_centre_in_box(int left, int width, const char *text, int font);
