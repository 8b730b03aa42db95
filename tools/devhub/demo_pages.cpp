/*
 * Supplies the demo site as strings: the pages, their shared style sheet and the script with which
 * they report on themselves. Most pages pass a body to html_page(), which adds the head, the style
 * sheet and the report script; those that link to a numbered port then run the finished text
 * through fill(). In the browser the script takes the page's name from data-seite and posts its
 * observations to /__devhub/report. The page without a body writes its own document, since the
 * common frame would give it one.
 */
#include "demo_pages.h"

namespace kelvo::devhub {
namespace {

std::string fill(std::string text, const SiteAddresses& site) {
  // The first element spells out its pair type so that the list's element type can be deduced; the
  // second may then be a plain braced pair.
  for (const auto& [mark, value] :
       {std::pair<std::string, int>{"{PORT}", site.port}, {"{SECOND}", site.second_port}}) {
    // The search resumes where the number was just inserted. This ends because digits never
    // contain a mark; a replacement that contained its own mark would loop forever.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), std::to_string(value));
    }
  }
  return text;
}

// All three arguments are inserted as they are, so they must already be valid HTML, and page_name
// must suit a quoted attribute. The report script stands after the body content, so its first
// report can already count the title bars in the markup. startup_bench_page() looks for this very
// script tag, so change both together.
std::string html_page(const std::string& page_name, const std::string& title,
                      const std::string& body) {
  return R"(<!doctype html>
<html lang="de" data-seite=")" +
         page_name + R"(">
<head>
<meta charset="utf-8">
<title>)" +
         title + R"( – Kelvo Hub</title>
<link rel="stylesheet" href="/hub.css">
</head>
<body>
)" + body +
         R"(
<script src="/bericht.js"></script>
</body>
</html>
)";
}

// A plain pointer, so callers wrap it in std::string before appending a literal; two character
// pointers cannot be added. Its links carry no id and therefore stay out of the link positions
// that the report script sends.
const char* const kHeader = R"(<header class="kopf">
  <span class="marke">K</span>
  <nav><a href="/">Übersicht</a><a href="/seite2">Projekte</a><a href="/mit-iframe">Kalender</a></nav>
</header>)";

}  // namespace

// The ids matter: the report script collects every a[id] with its rounded position and size into
// the load report, and a link without an id would be missing there. The 16 tiles fill four rows of
// the four-column grid.
std::string start_page(const SiteAddresses& site) {
  return fill(html_page("start", "Übersicht", std::string(kHeader) + R"(
<main>
  <h1>Guten Tag!</h1>
  <p class="einleitung">Willkommen im Kelvo Hub. Hier finden Sie Ihre Projekte, Termine und
  Nachrichten an einem Ort.</p>
  <section class="kacheln">
    <a id="a-seite2" href="/seite2">Projekte<small>eigene Seite</small></a>
    <a id="a-eigene-leiste" href="/eigene-leiste">Präsentation<small>mit eigener Titelleiste</small></a>
    <a id="a-ohne-body" href="/ohne-body">Druckansicht<small>Dokument ohne body</small></a>
    <a id="a-iframe" href="/mit-iframe">Kalender<small>eingebettet von anderer Herkunft</small></a>
    <a id="a-weiterleitung" href="/weiterleitung">Partnerportal<small>Weiterleitung</small></a>
    <a id="a-haengt" href="/haengt">Archiv<small>lädt sehr lange</small></a>
    <a id="a-extern" href="https://example.org/">Beispiel-Website<small>fremde Adresse</small></a>
    <a id="a-http" href="http://localhost:{PORT}/hilfe">Hilfe (http)<small>gleicher Host, ohne TLS</small></a>
    <a id="a-port" href="https://localhost:{SECOND}/ziel">Statusseite<small>anderer Port</small></a>
    <a id="a-rahmen-oben" href="https://localhost:{SECOND}/rahmen">Kalender direkt<small>Adresse des Rahmens</small></a>
    <a id="a-mailto" href="mailto:support@kelvo.example?subject=Frage">Support<small>E-Mail schreiben</small></a>
    <a id="a-tel" href="tel:+4930123456">Hotline<small>030 123456</small></a>
    <a id="a-file" href="file:///etc/hostname">Lokale Datei<small>file:</small></a>
    <a id="a-about" href="about:blank">Leere Seite<small>about:blank</small></a>
    <a id="a-neues-fenster" href="https://example.org/neu" target="_blank">Neues Fenster<small>target=_blank</small></a>
    <a id="a-nachbau" href="/nachbau">Vergleichsansicht<small>vom Test bestimmt</small></a>
  </section>
</main>)"),
              site);
}

// Contains no port marks, so it needs neither the addresses nor fill(). The id a-zurueck also
// occurs on the page with its own title bar; the page name in the report tells them apart.
std::string second_page() {
  return html_page("seite2", "Projekte", std::string(kHeader) + R"(
<main>
  <h1>Projekte</h1>
  <ul class="liste">
    <li>Umbau Lager Nord <span>in Arbeit</span></li>
    <li>Webshop 2027 <span>geplant</span></li>
    <li>Schulung Vertrieb <span>abgeschlossen</span></li>
  </ul>
  <p><a id="a-zurueck" href="/">Zur Übersicht</a></p>
</main>)");
}

// Relies on being parsed as XML: an HTML parser would create the missing body by itself, an XML
// parser does not. The report script therefore runs from the head and sends body: false.
std::string page_without_body() {
  // The XML declaration has to be the very first characters of the document, so the text must
  // start right after the opening parenthesis, without a line break.
  return R"(<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" lang="de" data-seite="ohne-body">
<head>
<title>Druckansicht – Kelvo Hub</title>
<script src="/bericht.js"></script>
</head>
</html>
)";
}

// The bar has the class titelleiste, which the report script counts, so the first report already
// says 1. A second bar inserted later raises the count to 2 and triggers a titelleiste report.
std::string page_with_own_title_bar() {
  return html_page("eigene-leiste", "Präsentation", R"(
<div class="titelleiste eigene">Präsentation – Kelvo Hub</div>
<main class="unter-leiste">
  <h1>Präsentation</h1>
  <p>Diese Seite zeichnet ihre Titelleiste selbst.</p>
  <p><a id="a-zurueck" href="/">Zur Übersicht</a></p>
</main>)");
}

// The raw string needs the html delimiter because the onload attribute contains a parenthesis
// followed by a quote, which would end a plain one. The handler checks for kelvoBericht first,
// since the script that defines it comes after the iframe.
std::string page_with_foreign_iframe(const SiteAddresses& site) {
  return fill(html_page("mit-iframe", "Kalender", std::string(kHeader) + R"html(
<main>
  <h1>Kalender</h1>
  <iframe id="rahmen" src="https://localhost:{SECOND}/rahmen" title="Kalender"
    onload="window.kelvoBericht &amp;&amp; window.kelvoBericht('iframe-load', {})"></iframe>
  <p><a id="a-rahmen-oben" href="https://localhost:{SECOND}/rahmen">Kalender in voller Größe</a></p>
</main>)html"),
              site);
}

// The report script runs here too and posts to the origin this page came from. Its field oben is
// false inside a frame and true when the page is opened directly.
std::string framed_page() {
  return html_page("rahmen", "Kalender", R"(
<main class="rahmen">
  <h2>Dezember 2026</h2>
  <p>Mo 14.: Teamrunde · Mi 16.: Lieferung Lager Nord · Fr 18.: Weihnachtsfeier</p>
</main>)");
}

std::string redirect_target_page() {
  return html_page("ziel", "Partnerportal", R"(
<main><h1>Partnerportal</h1><p>Sie sind beim Partner angekommen.</p></main>)");
}

// The load event waits for the image. While that request stays unanswered, the page sends its
// start report but no load or paint, and the stand report after five seconds says geladen: false.
std::string stalled_page() {
  return html_page("haengt", "Archiv", std::string(kHeader) + R"(
<main>
  <h1>Archiv</h1>
  <p>Das Archiv wird geladen …</p>
  <img src="/haengt/bild.png" alt="Archivbild" width="320" height="200">
</main>)");
}

// The sizes feed into the link positions that pages report. A tile is 300 px wide and 56 + 2 * 10
// = 76 px high, and the header takes 64 + 32 = 96 px. The 56 px above .unter-leiste are the 40 px
// of the fixed bar plus the usual 16 px of main.
std::string style_sheet() {
  return R"(html, body { margin: 0; }
body { font: 15px/1.45 "Segoe UI", system-ui, sans-serif; background: #F4F1E8; color: #24301B; }
.kopf { display: flex; align-items: center; gap: 24px; height: 64px; padding: 32px 32px 0;
  background: #5A7044; color: #EDE6D2; }
.kopf a { color: #EDE6D2; text-decoration: none; margin-right: 18px; }
.marke { display: inline-grid; place-items: center; width: 36px; height: 36px; border-radius: 10px;
  background: #B6D89C; color: #2a3520; font-weight: 700; }
main { padding: 16px 32px; }
h1 { margin: 8px 0; font-size: 26px; }
.einleitung { max-width: 720px; }
.kacheln { display: grid; grid-template-columns: repeat(4, 300px); gap: 12px; }
.kacheln a { display: block; height: 56px; padding: 10px 14px; border-radius: 10px;
  background: #fff; color: #24301B; text-decoration: none; box-shadow: 0 1px 3px #0002; }
.kacheln small { display: block; color: #6a7560; }
.liste li span { color: #6a7560; margin-left: 8px; }
.titelleiste.eigene { position: fixed; top: 0; left: 0; right: 0; height: 40px; padding-left: 16px;
  line-height: 40px; background: #2a3520; color: #EDE6D2; }
.unter-leiste { padding-top: 56px; }
iframe { width: 640px; height: 220px; border: 1px solid #c9c4b4; border-radius: 8px; background: #fff; }
.rahmen { padding: 8px 16px; }
)";
}

// Pages report what they observe to the dev hub: the test reads the records.
std::string report_script() {
  // ladeZeit stays null until load, and so does nach_load_ms. bekannt only ever rises, so a bar
  // that is removed and put back (1, 0, 1) sends nothing, while 1 to 2 does. The observer watches
  // the root element, which exists even without a body. The mousedown listener runs in the capture
  // phase, before handlers further down can stop the event. Failed posts are swallowed so that
  // reporting does not disturb the page.
  return R"((() => {
  const seite = document.documentElement.dataset.seite || location.pathname;
  const start = performance.now();
  let ladeZeit = null;
  const leisten = () => document.querySelectorAll('.titelleiste').length;
  const senden = (ereignis, daten) => {
    const nachricht = Object.assign({
      seite, ereignis, href: location.href, oben: window.top === window,
      ms: Math.round(performance.now()),
      nach_load_ms: ladeZeit === null ? null : Math.round(performance.now() - ladeZeit),
    }, daten);
    fetch('/__devhub/report', { method: 'POST', body: JSON.stringify(nachricht), keepalive: true,
      headers: { 'Content-Type': 'text/plain' } }).catch(() => {});
  };
  window.kelvoBericht = senden;
  const links = () => {
    const alle = {};
    for (const a of document.querySelectorAll('a[id]')) {
      const r = a.getBoundingClientRect();
      alle[a.id] = { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
    }
    return alle;
  };
  senden('start', {
    ua: navigator.userAgent,
    shell_internals: typeof window.__SHELL_INTERNALS__ !== 'undefined',
    titelleisten: leisten(), body: !!document.body,
  });
  let bekannt = leisten();
  new MutationObserver(() => {
    const jetzt = leisten();
    if (jetzt > bekannt) {
      bekannt = jetzt;
      senden('titelleiste', { titelleisten: jetzt, seit_start_ms: Math.round(performance.now() - start) });
    }
  }).observe(document.documentElement, { childList: true, subtree: true });
  addEventListener('load', () => {
    ladeZeit = performance.now();
    senden('load', {
      ua: navigator.userAgent,
      shell_internals: typeof window.__SHELL_INTERNALS__ !== 'undefined',
      titelleisten: leisten(), body: !!document.body, links: links(),
      breite: innerWidth, hoehe: innerHeight, pixel: devicePixelRatio,
    });
    requestAnimationFrame(() => requestAnimationFrame(() => senden('paint', {})));
  });
  addEventListener('mousedown', (e) => senden('maus', { x: e.clientX, y: e.clientY, taste: e.button }), true);
  setTimeout(() => senden('stand', {
    titelleisten: leisten(), body: !!document.body, geladen: ladeZeit !== null,
  }), 5000);
})();
)";
}

}  // namespace kelvo::devhub
