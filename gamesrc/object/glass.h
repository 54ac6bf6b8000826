#pragma once
// Breakable glass and the shards in flight. (Least form until objects land: no
// glass breaks.)

struct GlassShard;

// Registers the glass shutdown.
void glass_init();
void glass_level_init();
// Moves the falling shards and applies their damage and sounds.
void glass_update_shards();
// The rooms whose glass broke this frame lose their glass faces.
void glass_remove_broken_rooms();
