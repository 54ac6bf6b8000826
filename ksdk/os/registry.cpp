/*
 * Offers registry-style calls (key, value name, typed value) on top of the platform's settings
 * file. Each call turns its key into a store key through reg_split_key and reg_store_key, then
 * looks it up in the SettingsStore that store() returns. Typed readers go through typed_value,
 * which hides a value of the wrong type so that the default stands; the typed writers meet in
 * reg_write_value, which saves the file at once. Call reg_set_root before using relative keys,
 * because it decides where they lead.
 */
#include "ksdk/os/registry.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "platform/plat_settings.h"

namespace {

std::string root_path = "Software";

// The order has to match the values of RegHkey: reg_parse_hkey casts an index into it, and
// reg_store_key indexes with it.
const char *const hkey_names[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

std::string store_key(const char *key)
{
	std::string sub;
	RegHkey root = reg_split_key(key, &sub);
	return reg_store_key(root, sub);
}

// The load that report_file last spoke about; store() compares it with the current one to notice a
// fresh load.
int reported_generation = 0;
// Values already named for holding the wrong type, by store key, name and the
// type asked for.
std::set<std::string> wrong_type_reported;

// One line about the settings file, once per load: which lines could not be
// read, or that the file is read-only.
void report_file(SettingsStore &s)
{
	std::vector<std::string> errors = plat_settings_take_errors();
	std::string lines, other;
	int bad_lines = 0;
	for (const std::string &e : errors) {
		if (e.compare(0, 5, "line ") == 0) {
			size_t colon = e.find(':');
			if (bad_lines < 20)
				lines += (bad_lines ? ", " : "") + e.substr(5, colon == std::string::npos ? 0 : colon - 5);
			else if (bad_lines == 20)
				lines += ", ...";
			bad_lines++;
		} else if (other.empty()) {
			other = e;
		}
	}
	const char *path = s.path().c_str();
	// One message at most: an error about the file as a whole outranks unreadable lines, and those
	// outrank the read-only notice.
	if (!other.empty())
		console_printf("Settings file %s: %s; defaults are used and the game will not change the file\n", path,
			       other.c_str());
	else if (bad_lines)
		console_printf("Settings file %s: %s %s cannot be read; the game reads the rest and will not change "
			       "the file\n",
			       path, bad_lines == 1 ? "line" : "lines", lines.c_str());
	else if (s.read_only())
		console_printf("Settings file %s is read-only: its values are used and the game will not save "
			       "settings\n",
			       path);
}

// The calls here reach the settings through this function, so a fresh load is reported, and its
// wrong-type warnings start over, before any of its values is used.
SettingsStore &store()
{
	SettingsStore &s = plat_settings();
	int generation = plat_settings_generation();
	if (generation != reported_generation) {
		reported_generation = generation;
		wrong_type_reported.clear();
		report_file(s);
	}
	return s;
}

// A value the game will not write to the file: the user was told so once.
bool store_unsaveable(const SettingsStore &s)
{
	return s.damaged() || s.read_only();
}

const char *type_words(SettingType t)
{
	switch (t) {
	case SettingType::Dword:
		return "a number (dword:<number>)";
	case SettingType::String:
		return "a text (string:<text>)";
	case SettingType::Binary:
		return "4 bytes (binary:<8 hex digits>)";
	}
	return "";
}

// The stored value when it has the type the reader wants. A value of another
// type is named once and treated as missing, so the reader's default stands.
const SettingValue *typed_value(const char *key, const char *name, SettingType want)
{
	SettingsStore &s = store();
	std::string k = store_key(key);
	const SettingValue *v = s.find(k, name ? name : "");
	if (!v)
		return nullptr;
	// Binary has to be exactly 4 bytes, because dword_of reads bytes 0 to 3 without a test of its
	// own.
	bool ok = v->type == want && (want != SettingType::Binary || v->bytes.size() == 4);
	if (ok)
		return v;
	if (wrong_type_reported.insert(k + "\n" + (name ? name : "") + "\n" + type_words(want)).second)
		console_printf("Settings file %s: %s is not %s; its default is used\n", s.path().c_str(),
			       name ? name : "", type_words(want));
	return nullptr;
}

uint32_t dword_of(const SettingValue &v)
{
	if (v.type == SettingType::Dword)
		return v.dword;
	// Low byte first: the bytes 00 00 80 3f give 0x3f800000, the bit pattern of the float 1.0.
	return (uint32_t)v.bytes[0] | (uint32_t)v.bytes[1] << 8 | (uint32_t)v.bytes[2] << 16 |
	       (uint32_t)v.bytes[3] << 24;
}

// The stored data as the bytes a raw read would see.
std::string value_bytes(const SettingValue &v)
{
	switch (v.type) {
	case SettingType::Dword: {
		// The same byte order as dword_of and reg_write_value, whatever the machine's own: 258
		// gives 02 01 00 00.
		const char b[4] = {(char)(v.dword & 0xff), (char)(v.dword >> 8 & 0xff), (char)(v.dword >> 16 & 0xff),
				   (char)(v.dword >> 24 & 0xff)};
		return std::string(b, 4);
	}
	case SettingType::String:
		// Carries no closing zero; read_text adds one for its callers.
		return v.text;
	case SettingType::Binary:
		return std::string(v.bytes.begin(), v.bytes.end());
	}
	return std::string();
}

// Reads a text through the 1024-byte buffer, always ending it with a zero byte.
int read_text(const char *key, const char *name, char (&buf)[REG_TEXT_BUF])
{
	// The type is tested first because reg_read_value hands out the bytes of a value of any type.
	if (!typed_value(key, name, SettingType::String))
		return -1;
	// One byte is held back for the closing zero, so longer texts are cut at 1023 bytes.
	size_t size = REG_TEXT_BUF - 1;
	int r = reg_read_value(key, name, buf, &size);
	buf[REG_TEXT_BUF - 1] = 0;
	return r;
}

} // namespace

// Builds the path anew on each call: "A" and "B" give "Software\A\B". A null part is left out
// together with its backslash.
int reg_set_root(const char *maker, const char *product)
{
	root_path = "Software";
	if (maker)
		root_path += std::string("\\") + maker;
	if (product)
		root_path += std::string("\\") + product;
	return 0;
}

const char *reg_file_path()
{
	return store().path().c_str();
}

RegHkey reg_parse_hkey(const char *name)
{
	if (!name)
		name = "";
	// The length takes in the closing zero, so a longer name that merely begins with "HKEY_USERS"
	// does not match.
	for (int i = 0; i < 4; i++)
		if (cstr_equal_nocase_n(name, hkey_names[i], strlen(hkey_names[i]) + 1))
			return (RegHkey)i;
	char msg[600];
	snprintf(msg, sizeof msg, "Bogus HKEY_ string: %.500s", name);
	// Control must not come back from this call, as there is no root to return.
	console_fatal_error(__FILE__, __LINE__, msg);
}

// "HKEY_USERS\Foo" gives that root and the subkey "Foo"; "Video" gives the current user's root and
// "Video" below root_path. A relative key must not start with "hkey" in upper or lower case: it
// would be taken for a root name, and an unknown root is a fatal error.
RegHkey reg_split_key(const char *key, std::string *subkey)
{
	if (!key || !key[0]) {
		*subkey = root_path;
		return REG_HKEY_CURRENT_USER;
	}
	if (cstr_equal_nocase_n(key, "hkey", 4)) {
		const char *slash = strchr(key, '\\');
		std::string root_name = slash ? std::string(key, (size_t)(slash - key)) : std::string(key);
		*subkey = slash ? std::string(slash + 1) : std::string();
		return reg_parse_hkey(root_name.c_str());
	}
	*subkey = root_path + "\\" + key;
	return REG_HKEY_CURRENT_USER;
}

std::string reg_store_key(RegHkey root, const std::string &subkey)
{
	// Keys of the current user are stored without a root name; "Foo" under another root becomes,
	// for example, "HKEY_USERS\Foo".
	if (root == REG_HKEY_CURRENT_USER)
		return subkey;
	std::string k = hkey_names[root];
	if (!subkey.empty())
		k += "\\" + subkey;
	return k;
}

// *size is the room in buf on entry and the number of bytes copied on return, 0 for a missing
// value. A longer value is cut and still counts as success, and a text that fills buf has no
// closing zero.
int reg_read_value(const char *key, const char *name, void *buf, size_t *size)
{
	// Clears the whole buffer, so the bytes behind a short value are zero.
	memset(buf, 0, *size);
	const SettingValue *v = store().find(store_key(key), name ? name : "");
	if (!v) {
		*size = 0;
		return -1;
	}
	std::string bytes = value_bytes(*v);
	size_t n = bytes.size() < *size ? bytes.size() : *size;
	memcpy(buf, bytes.data(), n);
	*size = n;
	return 0;
}

int reg_write_value(const char *key, const char *name, int type, const void *data, size_t size)
{
	SettingValue v;
	const uint8_t *p = (const uint8_t *)data;
	switch (type) {
	case REG_TYPE_DWORD:
		if (size != 4)
			return -1;
		v.type = SettingType::Dword;
		v.dword = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
		break;
	case REG_TYPE_SZ:
		v.type = SettingType::String;
		v.text.assign((const char *)p, size);
		// Cuts at the first zero byte, so a size that includes the terminator stores the same text
		// as one that does not.
		v.text.resize(strnlen(v.text.c_str(), v.text.size()));
		break;
	case REG_TYPE_BINARY:
		v.type = SettingType::Binary;
		v.bytes.assign(p, p + size);
		break;
	default:
		return -1;
	}
	std::string k = store_key(key);
	SettingsStore &s = store();
	// Writing what is already stored changes nothing, so the file (and the
	// comments a person wrote in it) is left alone.
	const SettingValue *old = s.find(k, name ? name : "");
	if (old && old->type == v.type && value_bytes(*old) == value_bytes(v))
		return 0;
	// The store is changed before the file is written: when the save fails the call returns -1,
	// though readers in this run already get the new value.
	if (!s.set(k, name ? name : "", v)) {
		console_printf("Error writing registry key '%s'\n", k.c_str());
		return -1;
	}
	if (!s.save()) {
		// A damaged or read-only file was named once at start-up; the value
		// holds for this run.
		if (!store_unsaveable(s))
			console_printf("Error writing registry key '%s'\n", k.c_str());
		return -1;
	}
	return 0;
}

// *out is set in either case; -1 only tells that it holds the default.
int reg_read_int(const char *key, const char *name, int *out, int def)
{
	const SettingValue *v = typed_value(key, name, SettingType::Dword);
	if (!v) {
		*out = def;
		return -1;
	}
	*out = (int)dword_of(*v);
	return 0;
}

int reg_write_int(const char *key, const char *name, int value)
{
	// Shifting the unsigned form keeps negative numbers intact: -1 is stored as ff ff ff ff and
	// reads back as -1.
	uint32_t u = (uint32_t)value;
	const uint8_t b[4] = {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)(u >> 16), (uint8_t)(u >> 24)};
	return reg_write_value(key, name, REG_TYPE_DWORD, b, 4);
}

int reg_read_float(const char *key, const char *name, float *out, float def)
{
	const SettingValue *v = typed_value(key, name, SettingType::Binary);
	if (!v) {
		*out = def;
		return -1;
	}
	// A float is kept as the 4 bytes of its bit pattern, so it comes back exactly; memcpy moves
	// the bits without converting the number.
	uint32_t u = dword_of(*v);
	memcpy(out, &u, 4);
	return 0;
}

int reg_write_float(const char *key, const char *name, float value)
{
	uint32_t u;
	memcpy(&u, &value, 4);
	const uint8_t b[4] = {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)(u >> 16), (uint8_t)(u >> 24)};
	return reg_write_value(key, name, REG_TYPE_BINARY, b, 4);
}

// On failure *out keeps what it held, so the caller can put a default there beforehand.
int reg_read_string(const char *key, const char *name, std::string *out)
{
	char buf[REG_TEXT_BUF];
	if (read_text(key, name, buf) != 0)
		return -1;
	*out = buf;
	return 0;
}

int reg_read_string_buf(const char *key, const char *name, char *buf, size_t size)
{
	char text[REG_TEXT_BUF];
	if (read_text(key, name, text) != 0)
		return -1;
	// A text too long for buf is cut and closed with a zero. Size 0 writes nothing and still
	// returns 0.
	if (size > 0)
		snprintf(buf, size, "%s", text);
	return 0;
}

// Returns -1 when the default was used, although buf is then filled; a null default gives an empty
// text.
int reg_read_string_default(const char *key, const char *name, char *buf, size_t size, const char *def)
{
	if (reg_read_string_buf(key, name, buf, size) == 0)
		return 0;
	if (size > 0)
		snprintf(buf, size, "%s", def ? def : "");
	return -1;
}

int reg_write_string(const char *key, const char *name, const char *text)
{
	if (!text)
		text = "";
	return reg_write_value(key, name, REG_TYPE_SZ, text, strlen(text));
}

// With a name it removes that value, with null the whole key.
int reg_delete(const char *key, const char *name)
{
	std::string k = store_key(key);
	SettingsStore &s = store();
	bool removed = name ? s.remove(k, name) : s.remove_key(k);
	// The file is saved only after something was removed; a missing value or key is an error too.
	if (!removed || !s.save()) {
		// Silent only when the removal worked in memory but the file is one the game will not
		// change, which report_file has already told the user.
		if (!removed || !store_unsaveable(s)) {
			if (name)
				console_printf("Error removing registry value '%s'\n", name);
			else
				console_printf("Error removing registry key '%s'\n", k.c_str());
		}
		return -1;
	}
	return 0;
}
