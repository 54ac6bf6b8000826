#pragma once
// The shared shape of the test table writers whose records are keys in a
// fixed order ("entity.tbl", "weapons.tbl"): required keys always written
// with a default a test may override, optional ones only where given.
#include <map>
#include <string>
#include <vector>

namespace keyed_tbl {

// The table's keys in reading order; required ones carry a default value text.
struct Key {
	const char *key;
	bool required;
	const char *default_value;
};

// One record. `values` replaces a required key's value text; `lines` gives the
// whole lines written at a key's place (for an optional key, or after a
// required key's own line). A required key listed in `omit` is left out.
template <class Self> struct Record {
	std::map<std::string, std::string> values;
	std::map<std::string, std::vector<std::string>> lines;
	std::vector<std::string> omit;

	explicit Record(const std::string &name = "thing") { values["$Name:"] = "\"" + name + "\""; }
	Self &set(const std::string &key, const std::string &value)
	{
		values[key] = value;
		return static_cast<Self &>(*this);
	}
	Self &add(const std::string &key, const std::string &line)
	{
		lines[key].push_back(line);
		return static_cast<Self &>(*this);
	}
};

template <class R> std::string write_record(const std::vector<Key> &keys, const R &r)
{
	std::string out;
	for (const Key &k : keys) {
		bool omitted = false;
		for (const std::string &o : r.omit)
			omitted |= o == k.key;
		if (k.required && !omitted) {
			auto v = r.values.find(k.key);
			out += std::string(k.key) + " " + (v != r.values.end() ? v->second : k.default_value) + "\r\n";
		}
		auto l = r.lines.find(k.key);
		if (l != r.lines.end())
			for (const std::string &line : l->second)
				out += line + "\r\n";
	}
	return out;
}

} // namespace keyed_tbl
