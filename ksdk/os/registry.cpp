#include "ksdk/os/registry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ksdk/os/console.h"
#include "platform/plat_settings.h"

namespace {
std::string root_path = "Software";

std::string full_key(const char *key)
{
	if (!key || !key[0])
		return root_path;
	return root_path + "\\" + key;
}

SettingsStore &store()
{
	SettingsStore &s = plat_settings();
	for (const std::string &e : plat_settings_take_errors())
		console_printf("Settings file %s: %s (defaults used; the file is left as it is)\n", s.path().c_str(), e.c_str());
	return s;
}
} // namespace

int reg_set_root(const char *maker, const char *product)
{
	root_path = "Software";
	if (maker)
		root_path += std::string("\\") + maker;
	if (product)
		root_path += std::string("\\") + product;
	return 0;
}

const char *reg_root()
{
	return root_path.c_str();
}

int reg_read_int(const char *key, const char *name, int *out, int def)
{
	const SettingValue *v = store().find(full_key(key), name ? name : "");
	if (!v) {
		*out = def;
		return -1;
	}
	uint8_t bytes[4] = {0, 0, 0, 0};
	switch (v->type) {
	case SettingType::Dword:
		*out = (int)v->dword;
		return 0;
	case SettingType::String:
		// The stored type is not checked: a 4-byte read takes the first bytes of the text.
		memcpy(bytes, v->text.data(), v->text.size() < 4 ? v->text.size() : 4);
		break;
	case SettingType::Binary:
		memcpy(bytes, v->bytes.data(), v->bytes.size() < 4 ? v->bytes.size() : 4);
		break;
	}
	*out = (int)((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24);
	return 0;
}

int reg_write_int(const char *key, const char *name, int value)
{
	SettingValue v;
	v.type = SettingType::Dword;
	v.dword = (uint32_t)value;
	SettingsStore &s = store();
	s.set(full_key(key), name ? name : "", v);
	return s.save() ? 0 : -1;
}

int reg_read_string_default(const char *key, const char *name, char *buf, int size, const char *def)
{
	const SettingValue *v = store().find(full_key(key), name ? name : "");
	if (!v || v->type != SettingType::String) {
		snprintf(buf, (size_t)size, "%s", def ? def : "");
		return -1;
	}
	snprintf(buf, (size_t)size, "%s", v->text.c_str());
	return 0;
}

int reg_write_string(const char *key, const char *name, const char *text)
{
	SettingValue v;
	v.type = SettingType::String;
	v.text = text ? text : "";
	SettingsStore &s = store();
	s.set(full_key(key), name ? name : "", v);
	return s.save() ? 0 : -1;
}
