/*
 * Builds the pages that time the page bridge and the start of a program, each returned as one
 * complete HTML string. bench_page() embeds the bridge script inline and passes it the mode
 * through data-weg; the script waits for the load event, warms up each kind of call, times them
 * batch by batch in turn and posts one report. The protocol page then navigates to the native
 * page, where the run ends. The startup page is cut from start_page() instead, by swapping the
 * report script for a small beacon, so it depends on the exact tag that html_page() writes.
 */
#include "bench_pages.h"

namespace kelvo::devhub {
namespace {

// Interleaves the kinds of call in batches, so that background load on the machine hits all of
// them alike. A kind that cannot run here (for instance a request the page's policy forbids) is
// reported as such.
constexpr const char* kBridgeBenchScript = R"JS((() => {
  const weg = document.documentElement.dataset.weg;
  const senden = (daten) => fetch('/__devhub/report', {
    method: 'POST', keepalive: true, headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify(Object.assign({ seite: 'messung-bruecke', weg }, daten)),
  });
  const befehl = 'plugin:window|is_maximized';

  const aufruf = async () => {
    const wert = await window.__SHELL_INTERNALS__.invoke(befehl, { label: 'main' });
    if (typeof wert !== 'boolean') throw new Error('is_maximized answered ' + JSON.stringify(wert));
  };
  // The same endpoint and headers as a call, but without the invoke key: the shell's request
  // checks answer it before any dispatch, with a text that only they produce.
  const ohneDispatch = async () => {
    const antwort = await fetch(window.__SHELL_INTERNALS__.convertFileSrc(befehl, 'ipc'), {
      method: 'POST', body: '{}',
      headers: { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2' },
    });
    const text = await antwort.text();
    if (antwort.status !== 500 || text !== 'missing Shell-Invoke-Key header')
      throw new Error('unexpected answer ' + antwort.status + ' ' + text);
  };
  // A preflight-style OPTIONS request, which the shell answers with an empty 200.
  const vorabfrage = async () => {
    const antwort = await fetch(window.__SHELL_INTERNALS__.convertFileSrc(befehl, 'ipc'),
                                { method: 'OPTIONS' });
    await antwort.arrayBuffer();
    if (antwort.status !== 200) throw new Error('OPTIONS answered ' + antwort.status);
  };

  // The page's clock may be coarse (WebKit rounds performance.now() to whole milliseconds), so
  // a single call cannot be timed: each sample is the mean of a batch of calls in a row.
  const stufe = () => {
    let kleinste = Infinity;
    for (let i = 0; i < 20; i++) {
      const t0 = performance.now();
      let t1 = t0;
      while (t1 === t0) t1 = performance.now();
      kleinste = Math.min(kleinste, t1 - t0);
    }
    return kleinste;
  };
  const STAPEL = 25, STAPEL_JE_ART = 40;  // 1000 calls of each kind
  const messen = async (art, proben) => {
    const t0 = performance.now();
    for (let i = 0; i < STAPEL; i++) await art();
    proben.push((performance.now() - t0) / STAPEL);
  };
  const kennzahlen = (proben) => {
    const s = proben.slice().sort((a, b) => a - b);
    const an = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return { aufrufe: s.length * STAPEL, stapel: STAPEL, median_ms: an(0.5), p10_ms: an(0.1),
             p90_ms: an(0.9) };
  };

  addEventListener('load', async () => {
    try {
      if (!window.__SHELL_INTERNALS__) throw new Error('no bridge object in this page');
      const arten = { aufruf };
      const ausgelassen = {};
      if (weg === 'protokoll') {
        for (const [name, art] of Object.entries({ ohneDispatch, vorabfrage })) {
          try { await art(); arten[name] = art; } catch (e) { ausgelassen[name] = String(e); }
        }
      }
      const proben = {};
      for (const [name, art] of Object.entries(arten)) {
        proben[name] = [];
        await messen(art, []);  // warm-up; the native page's first call fails over here
      }
      for (let block = 0; block < STAPEL_JE_ART; block++)
        for (const [name, art] of Object.entries(arten)) await messen(art, proben[name]);
      const ergebnis = {};
      for (const [name, werte] of Object.entries(proben)) ergebnis[name] = kennzahlen(werte);
      await senden({ ereignis: 'bruecke', ergebnis, ausgelassen, zeitstufe_ms: stufe() });
    } catch (e) {
      await senden({ ereignis: 'fehler', text: String(e) });
    }
    if (weg === 'protokoll') location.href = '/messung/bruecke-nativ';
  });
})();
)JS";

// The script reads way back as weg: "protokoll" adds the two fetch kinds and the final navigation,
// other values time aufruf alone. way goes into the attribute unescaped, so it must not contain a
// double quote. Each kind yields 40 batch means, which kennzahlen sorts: the median is the entry
// at index floor(0.5 * 40) = 20, p10 the one at index 4 and p90 the one at index 36.
std::string bench_page(const char* way) {
  return std::string(R"(<!doctype html>
<html lang="de" data-weg=")") +
         way + R"(">
<head><meta charset="utf-8"><title>Messung Brücke – Kelvo Hub</title></head>
<body style="margin:0;height:100vh;background:#5A7044">
<script>)" +
         kBridgeBenchScript +
         R"(</script>
</body>
</html>
)";
}

// A requestAnimationFrame callback runs before its frame is painted, so only the second, nested
// one can tell that a frame has gone by since load. The page name differs from the "start" of the
// normal report script, which keeps the two kinds of record apart.
constexpr const char* kPaintBeacon = R"(<script>
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
  fetch('/__devhub/report', { method: 'POST', keepalive: true,
    headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify({ seite: 'messung-start', ereignis: 'gezeichnet', oben: window.top === window }) });
})));
</script>)";

}  // namespace

std::string startup_bench_page(const SiteAddresses& site) {
  std::string page = start_page(site);
  // Must match the tag in html_page() byte for byte. If the two drift apart, find() returns npos
  // and the page goes out with the full report script and without the beacon.
  const std::string reporter = R"(<script src="/bericht.js"></script>)";
  if (const auto at = page.find(reporter); at != std::string::npos)
    page.replace(at, reporter.size(), kPaintBeacon);
  return page;
}

// The script sends its report before it moves on, and it also moves on after reporting an error,
// so a failed protocol run does not keep the native page from being measured.
std::string bridge_bench_page() {
  return bench_page("protokoll");
}

// This mode neither adds the fetch kinds nor navigates, so the chain of pages stops here.
std::string bridge_native_bench_page() {
  return bench_page("nativ");
}

// connect-src 'self' still lets the report reach /__devhub/report on the page's own origin, and
// 'unsafe-inline' is needed because bench_page() embeds its script in the document.
std::string bridge_native_bench_policy() {
  return "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self'";
}

}  // namespace kelvo::devhub
