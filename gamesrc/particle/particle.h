#pragma once
// Particles. (Least form until effects land: there are no particles.)

// Builds the particle pools.
void particle_init();
// Moves every particle by the frame time.
void particle_move_all(float frame_seconds);

struct GSolid;
// Empties every particle and remembers the level solid.
void particle_level_init(GSolid *solid);
// Clears every emitter and free particle.
void particle_level_clear();

struct Room;
// Adds the room's free particles to the level renderer's list (none exist yet).
void particle_render_room(Room *room, bool camera_room);
