// Serving the loading page against the floor of unpacking its compressed bytes alone: what the
// request handling adds on top of the brotli decoder.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>
#include <vector>

#include "config/embedded_pages.h"
#include "figures.h"
#include "pages/serve_page_request.h"

namespace {

kelvo::ShellConfig page_config() {
  kelvo::ShellConfig config;
  config.content_security_policy =
      "default-src 'self' ipc: http://ipc.localhost; style-src 'self'; script-src 'self'; "
      "img-src 'self' data:";
  config.pages = &kelvo::embedded_pages();
  return config;
}

void serve_index_html(benchmark::State& state) {
  // Built once, outside the timed loop, so the figure covers request handling and not the set-up
  // of the configuration.
  const kelvo::ShellConfig config = page_config();
  for (auto _ : state) {
    kelvo::SchemeResponse response = kelvo::servePageRequest(config, "app://localhost/index.html");
    benchmark::DoNotOptimize(response);
    // MedianCollector passes over runs with an error, so a failure here leaves the figure without
    // a median and its row ends in "no".
    if (response.status != 200) state.SkipWithError("the page was not served");
  }
}

void decompress_index_html(benchmark::State& state) {
  const kelvo::EmbeddedAsset* asset = kelvo::embedded_pages().find("/index.html");
  if (asset == nullptr) {
    state.SkipWithError("no /index.html compiled in");
    return;
  }
  std::vector<std::uint8_t> out(64 * 1024);
  for (auto _ : state) {
    // In and out parameter: the capacity goes in, the decoded length comes back. Set anew each
    // pass, or the second pass would offer only the first one's length as room.
    std::size_t size = out.size();
    const auto result =
        BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(size);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("brotli failed");
  }
}

}  // namespace

BENCHMARK(serve_index_html);
BENCHMARK(decompress_index_html);
// The macro turns both function names into the strings the medians are looked up by. With 30 us
// against 12 us the ratio is 2.5 and the target is met; 40 us gives 3.33 and misses it.
KELVO_FIGURE("page serving /index.html vs brotli alone", serve_index_html, decompress_index_html,
             3.0);
