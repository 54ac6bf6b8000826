#pragma once
// Where the source tree and the build folder are (the program and the demo
// data), for tests that run the program or read its files. The values live
// in a source CMake writes into the build folder, not in the compile
// commands, so that every clone of the tree compiles the tests alike and
// shares the compiler cache. Every test source sees this header.
extern const char bc_source_dir[];
extern const char bc_binary_dir[];
#define BC_SOURCE_DIR bc_source_dir
#define BC_BINARY_DIR bc_binary_dir
