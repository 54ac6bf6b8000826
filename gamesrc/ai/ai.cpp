#include "gamesrc/ai/ai.h"

void ai_init() {}
void ai_level_reset() {}
void ai_pause_all() {}
void ai_unpause() {}
void ai_board_start_vehicle(AiInfo *) {}

NavNode *ai_find_path_node(const Vector3 *, float, float, bool, NavNode **node_a, NavNode **node_b, int)
{
	if (node_a)
		*node_a = nullptr;
	if (node_b)
		*node_b = nullptr;
	return nullptr;
}

int ai_get_mode(const AiInfo *)
{
	return 0;
}

bool ai_following_path(const AiInfo *)
{
	return false;
}

void ai_forget_target(AiInfo *) {}
