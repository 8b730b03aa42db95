#pragma once
// Figures that compare the median time of one of our functions with a reference measured in the
// same run. Register both as Google Benchmark functions, then name the pair:
//
//   BENCHMARK(serve_index);
//   BENCHMARK(decompress_only);
//   KELVO_FIGURE("page serving /index.html", serve_index, decompress_only, 3.0);
//
// Link kelvo_bench_main, which provides main(): it runs every benchmark many times, takes each
// one's median CPU time and prints one row per figure (see bench/CMakeLists.txt for the row format).

#include <string>

namespace kelvo::bench {

struct Figure {
  std::string name;
  std::string ours;  // benchmark function names
  std::string reference;
  double max_ratio = 0;  // the target: ours / reference at the median, at most this
};

bool add_figure(Figure figure);

}  // namespace kelvo::bench

#define KELVO_FIGURE_CONCAT_INNER(a, b) a##b
#define KELVO_FIGURE_CONCAT(a, b) KELVO_FIGURE_CONCAT_INNER(a, b)
#define KELVO_FIGURE(name, ours, reference, max_ratio)             \
  static const bool KELVO_FIGURE_CONCAT(kelvo_figure_, __LINE__) = \
      ::kelvo::bench::add_figure({name, #ours, #reference, max_ratio})
