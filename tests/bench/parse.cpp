// Parses a generated table of several megabytes: keys, integers, floats,
// vectors, quoted strings and both comment forms, with CR LF line ends.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ksdk/parse/parse.h"

namespace {

// Builds the text of ENTRIES entries once, then times reading it from the start to #End. The
// reader asks for the fields in the order in which table_text writes them, so a change to the
// entry format needs the same change in the loop of BM_ParseTable. A pass that meets a different
// number of entries than ENTRIES marks the run as failed.
const int ENTRIES = 40000;

const std::string &table_text()
{
	static const std::string text = [] {
		std::string t = "// generated table\r\n#Entries\r\n";
		char line[256];
		for (int i = 0; i < ENTRIES; i++) {
			// An entry must fit in line, since snprintf cuts off what does not. The longest, such
			// as i = 39999, takes 233 characters.
			snprintf(line, sizeof line,
				 "\r\n$Name:       \"entry number %d with a name\"\r\n"
				 "$Count:      %d\r\n"
				 "$Mask:       0x%X   // in hexadecimal\r\n"
				 "$Scale:      %d.%03d\r\n"
				 "/* the position\r\n   in the world */\r\n"
				 "$Position:   <%d.5, -%d.25, %d.125>\r\n"
				 "+Spin:       -0.%04d\r\n",
				 i, i * 7, i * 13, i % 100, i % 1000, i % 512, i % 77, i, i % 10000);
			t += line;
		}
		t += "#End\r\n";
		return t;
	}();
	return text;
}

void BM_ParseTable(benchmark::State &state)
{
	const std::string &text = table_text();
	TableParser tp;
	parse_open_text(tp, text.c_str());
	char name[64];
	for (auto _ : state) {
		parse_rewind(tp);
		parse_required_string(tp, "#Entries");
		double sum = 0;
		int entries = 0;
		while (!parse_optional_string(tp, "#End")) {
			parse_required_string(tp, "$Name:");
			parse_read_delimited_string(tp, name, sizeof name, '"', '"');
			parse_required_string(tp, "$Count:");
			sum += parse_read_int(tp);
			parse_required_string(tp, "$Mask:");
			sum += parse_read_uint(tp);
			parse_required_string(tp, "$Scale:");
			sum += parse_read_float(tp);
			parse_required_string(tp, "$Position:");
			Vector3 v = parse_read_vector(tp);
			sum += v.x + v.y + v.z;
			if (parse_optional_string(tp, "+Spin:"))
				sum += parse_read_float(tp);
			entries++;
		}
		if (entries != ENTRIES)
			state.SkipWithError("wrong entry count");
		// The sum takes in the numbers read above, so the compiler cannot drop their results as
		// unused.
		benchmark::DoNotOptimize(sum);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
	state.counters["MB"] = (double)text.size() / 1e6;
}
BENCHMARK(BM_ParseTable)->Unit(benchmark::kMillisecond);

} // namespace
