#pragma once
// Readers of the level file's chunks of what moves and where characters walk:
// mover brushes, moving groups (movers) and navigation points.
class DataStream;

// Mover brushes: the chunk's payload as a stream with the file's version.
bool level_read_mover_brushes(DataStream *stream);
// Moving groups: each record becomes one mover.
bool level_read_moving_groups(DataStream *file);
// Navigation points, appended to the level solid's navigation list with their
// links. false for a count the payload cannot hold.
bool level_read_nav_points(DataStream *file);
