#pragma once
// Character meshes for burning tests: a root and named bones, every bone at
// the root's place. burn_mesh() has the four bones a fire needs.
#include <string>
#include <vector>

#include "tests/support/k3m_writer.h"

namespace burn_mesh {

inline k3m::K3mWriter skeleton(const std::vector<std::string> &names)
{
	std::vector<int> parents(names.size() + 1, 0);
	parents[0] = -1;
	k3m::K3mWriter w = k3m::character(parents);
	w.bones[0].name = "pelvis";
	for (size_t i = 0; i < names.size(); i++) {
		w.bones[i + 1].name = names[i];
		w.bones[i + 1].pos = {0, 0, 0};
	}
	return w;
}

inline k3m::K3mWriter burnable()
{
	return skeleton({"lowerleg-l", "lowerleg-r", "spine01", "head"});
}

} // namespace burn_mesh
