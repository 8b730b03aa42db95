#pragma once
// The figures registered by this executable, for main() to report.

#include <vector>

#include "figures.h"

namespace kelvo::bench {

std::vector<Figure>& registered_figures();

}  // namespace kelvo::bench
