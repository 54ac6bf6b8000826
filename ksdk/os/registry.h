#pragma once
// Persistent settings under one root key path, kept in the settings store.
// All calls return 0 on success and -1 on failure.

int reg_set_root(const char *maker, const char *product);
const char *reg_root();
int reg_read_int(const char *key, const char *name, int *out, int def);
int reg_write_int(const char *key, const char *name, int value);
// Copies the text (at most size-1 chars) or, on failure, the default; -1 on failure.
int reg_read_string_default(const char *key, const char *name, char *buf, int size, const char *def);
int reg_write_string(const char *key, const char *name, const char *text);
