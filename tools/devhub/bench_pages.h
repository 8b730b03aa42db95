#pragma once
// Pages for the benchmarks of bench/: they time the page bridge from inside a hub page and send
// the figures to the dev hub as reports.

#include <string>

#include "demo_pages.h"

namespace kelvo::devhub {

// The demo start page with one beacon instead of the report script: it reports only that it has
// painted (a double requestAnimationFrame after its load event), so that every program measured
// on it makes the same requests, whatever else happens in its page.
std::string startup_bench_page(const SiteAddresses& site);

// The bridge round trip over the custom protocol, interleaved with a plain fetch to the same
// scheme that the shell answers without dispatch; afterwards the page moves on to
// bridge_native_bench_page() at /messung/bruecke-nativ.
std::string bridge_bench_page();

// The same calls from a page whose policy forbids the ipc scheme, so the bridge takes the native
// channel; serve it with bridge_native_bench_policy().
std::string bridge_native_bench_page();
std::string bridge_native_bench_policy();

}  // namespace kelvo::devhub
