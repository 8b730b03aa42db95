"""Pieces of hub pages that several cases serve."""

# A hub page that learns its invoke key the way any of its scripts could, from the bridge's own
# request.
KEY_CATCHING_HUB_HEAD = r"""<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><script src="/bericht.js"></script></head>
<body style="margin:0;height:100vh;background:#5A7044">
<script>
const echt = window.fetch;
let schluessel = null;
window.fetch = (url, init) => {
  if (init && init.headers instanceof Headers) schluessel = init.headers.get('Shell-Invoke-Key');
  return echt(url, init);
};
"""
