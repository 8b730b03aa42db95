/*
 * Collects figures in a function-local list, which exists by the first registration during static
 * initialization.
 */
#include "figures.h"

#include <vector>

#include "figures_registry.h"

namespace kelvo::bench {

std::vector<Figure>& registered_figures() {
  static std::vector<Figure> figures;
  return figures;
}

bool add_figure(Figure figure) {
  registered_figures().push_back(std::move(figure));
  return true;
}

}  // namespace kelvo::bench
