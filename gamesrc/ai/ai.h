#pragma once
// The AI: modes, targets, combat and paths. (Least form until entities land: no
// entity has AI and no navigation node exists.)

struct AiInfo;
struct NavNode;
struct Vector3;

// Starts the AI system.
void ai_init();
void ai_level_reset();
// Stops every entity's firing, zeroes their wished velocity and pauses the AI
// until ai_unpause.
void ai_pause_all();
void ai_unpause();
// Seats the entity of this AI record in its linked vehicle or turret.
void ai_board_start_vehicle(AiInfo *ai);
// The navigation node of the position (node_a), or the pair it lies between
// (node_a, node_b); returns node_a, null when there is none.
NavNode *ai_find_path_node(const Vector3 *pos, float radius, float height, bool ground, NavNode **node_a,
			   NavNode **node_b, int options);

// The AI's current mode (0 when none), and whether it follows a path now.
int ai_get_mode(const AiInfo *ai);
bool ai_following_path(const AiInfo *ai);
// The AI forgets the target it remembers (null: nothing).
void ai_forget_target(AiInfo *ai);
