"""A copy of the program's loading page, served by the dev hub with a chosen text and look, so
that a screenshot of the real page can be compared with what that text must look like."""

import html
import os
import re


def loading_page_replica_rules(source_dir, text, error_look):
    """Scenario rules that serve the replica at /nachbau (the start page links there)."""
    laden = os.path.join(source_dir, "laden")
    with open(os.path.join(laden, "index.html"), encoding="utf-8") as f:
        page = f.read()
    page, count = re.subn(r'(<p id="text">)[^<]*(</p>)',
                          lambda m: m.group(1) + html.escape(text, quote=False) + m.group(2),
                          page)
    if count != 1:
        raise ValueError("the loading page has no single status line")
    if error_look:
        page = page.replace("<body>", '<body class="fehler">', 1)
    # Its script only wires the buttons; the copy must not depend on it.
    page = re.sub(r'<script src="laden.js"></script>\s*', "", page)
    return [
        {"path": "/nachbau", "body": page, "type": "text/html; charset=utf-8"},
        {"path": "/laden.css", "body_file": os.path.join(laden, "laden.css"), "type": "text/css"},
    ]
