// The geomdump tool on a block our writer makes: the good block is printed and
// its OBJ written; a cut one is refused with exit code 1. Either way the tool
// ends with nothing left allocated (under the sanitizer build a leak would
// change the exit code and add its report to the output).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tests/support/test_support.h"

namespace {

std::string run_tool(const std::string &args, int *code)
{
	const std::string command = std::string(BC_BINARY_DIR) + "/geomdump " + args + " 2>&1";
	FILE *p = popen(command.c_str(), "r");
	std::string out;
	char buf[512];
	size_t n;
	while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	const int status = p ? pclose(p) : -1;
	*code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return out;
}

TEST(GeomdumpTool, ReadsTheDemoBlockAndRefusesACutOneWithoutLeaks)
{
	TempDir dir;
	int code = -1;
	std::string out = run_tool("--demo '" + dir.path() + "'", &code);
	EXPECT_EQ(code, 0) << out;
	EXPECT_NE(out.find("206 faces, 1 lightmap surfaces"), std::string::npos) << out;
	EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;

	const std::string block = dir.read("demo.geom");
	ASSERT_GT(block.size(), 100u);
	dir.write("cut.geom", block.substr(0, block.size() - 40));
	out = run_tool("'" + dir.file("cut.geom") + "' 200", &code);
	EXPECT_EQ(code, 1) << out;
	EXPECT_NE(out.find("Error loading geometry: "), std::string::npos) << out;
	EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
}

} // namespace
