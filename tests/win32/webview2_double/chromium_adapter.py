#!/usr/bin/env python3
"""The page side of the WebView2 double's Chromium mode: Debian's Chromium, headless, driven over
the DevTools protocol on a pipe, speaking for the double over loopback (README.md beside this file
describes both protocols).

  chromium_adapter.py start <state folder> <chromium> <certificate>   (a ctest fixture)
  chromium_adapter.py stop <state folder>

Every connection of a double is one web view: it gets a browser of its own with a fresh profile,
ended when the connection ends.
"""

import asyncio
import base64
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import fixture_service  # noqa: E402  (tests/win32)

# The flags every browser starts with: no sandbox (no user namespaces in the test's), nothing that
# goes out to the network on its own.
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-proxy-server", "--remote-debugging-pipe", "--hide-scrollbars",
    "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable",
]

# What the test asks of the page, answered beside the double's requests.
TEST_REQUESTS = {"evaluate", "screenshot", "seen", "click", "pages", "crash"}
# ProcessFailed's kind and reason for a renderer that died (COREWEBVIEW2_PROCESS_FAILED_KIND /
# _REASON).
RENDER_PROCESS_EXITED = 1
CRASHED = 3
# COREWEBVIEW2_SCRIPT_DIALOG_KIND by DevTools dialog type.
DIALOG_KINDS = {"alert": 0, "confirm": 1, "prompt": 2, "beforeunload": 3}

# WebView2's resource contexts by DevTools resource type (COREWEBVIEW2_WEB_RESOURCE_CONTEXT).
CONTEXTS = {
    "Document": 1, "Stylesheet": 2, "Image": 3, "Media": 4, "Font": 5, "Script": 6, "XHR": 7,
    "Fetch": 8, "TextTrack": 9, "EventSource": 10, "WebSocket": 11, "Manifest": 12,
    "SignedExchange": 13, "Ping": 14, "CSPViolationReport": 15,
}
OTHER = 16

# COREWEBVIEW2_WEB_ERROR_STATUS by the network error Chromium reports.
WEB_ERRORS = {
    "net::ERR_CONNECTION_REFUSED": 12, "net::ERR_CONNECTION_FAILED": 12,
    "net::ERR_ADDRESS_UNREACHABLE": 6, "net::ERR_NAME_NOT_RESOLVED": 13,
    "net::ERR_TIMED_OUT": 7, "net::ERR_CONNECTION_TIMED_OUT": 7,
    "net::ERR_CONNECTION_RESET": 10, "net::ERR_CONNECTION_CLOSED": 11,
    "net::ERR_CONNECTION_ABORTED": 9, "net::ERR_ABORTED": 14,
    "net::ERR_EMPTY_RESPONSE": 8, "net::ERR_INVALID_RESPONSE": 8,
    "net::ERR_INVALID_HTTP_RESPONSE": 8, "net::ERR_TOO_MANY_REDIRECTS": 15,
    "net::ERR_CERT_COMMON_NAME_INVALID": 1, "net::ERR_CERT_DATE_INVALID": 2,
    "net::ERR_CERT_AUTHORITY_INVALID": 5, "net::ERR_CERT_INVALID": 5,
    "net::ERR_CERT_REVOKED": 4, "net::ERR_INTERNET_DISCONNECTED": 11,
}
OPERATION_CANCELED = 14
CONNECTION_ABORTED = 9

# chrome.webview as WebView2 gives it to a page, for the messages a page posts: the binding it
# calls is taken out of the page's reach first.
WEBVIEW_SHIM = r"""
(() => {
  const send = globalThis.__kelvoWebView2Post;
  if (typeof send !== 'function') return;
  try { delete globalThis.__kelvoWebView2Post; } catch (e) {}
  const webview = Object.freeze({
    postMessage(message) {
      send(JSON.stringify({ json: JSON.stringify(message),
                            string: typeof message === 'string' ? message : null }));
    },
    addEventListener() {}, removeEventListener() {}
  });
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
})();
"""

# What a person would read: the page's visible text each time it changes, from a world of its
# own that the page cannot reach.
OBSERVER_WORLD = "kelvo-observer"
OBSERVER = r"""
(() => {
  if (window.top !== window) return;
  const report = globalThis.__kelvoSeen;
  let last = null;
  const look = () => {
    const body = document.body;
    const text = body ? body.innerText.trim() : '';
    if (text === last) return;
    last = text;
    report(JSON.stringify({ url: location.href, text }));
  };
  // What the page's policy refused, as the page itself learns it.
  document.addEventListener('securitypolicyviolation', (event) => {
    report(JSON.stringify({ url: location.href, violation: event.violatedDirective,
                            blocked: event.blockedURI }));
  });
  const start = () => {
    look();
    new MutationObserver(look).observe(document, { subtree: true, childList: true,
                                                   characterData: true, attributes: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
"""


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, file=sys.stderr, flush=True)


def wildcard(pattern):
    """WebView2's filter wildcards: * any run of characters, ? one character."""
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c)
                              for c in pattern), re.S)


def spki_hash(certificate):
    """The certificate's public-key hash, the one key this browser trusts beyond its own."""
    der = subprocess.run(
        ["openssl", "x509", "-in", certificate, "-noout", "-pubkey"], check=True,
        capture_output=True).stdout
    key = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=der,
                         check=True, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=key, check=True,
                            capture_output=True).stdout
    return base64.b64encode(digest).decode()


class DevTools:
    """The DevTools protocol over Chromium's pipe: null-terminated JSON each way."""

    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer
        self.ids = itertools.count(1)
        self.waiting = {}
        self.listeners = []

    def send(self, method, params=None, session=None):
        """Sends a call now; the future gets the browser's whole answer (result or error)."""
        message = {"id": next(self.ids), "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        answer = asyncio.get_running_loop().create_future()
        self.waiting[message["id"]] = answer
        self.writer.write(json.dumps(message).encode() + b"\0")
        return answer

    async def call(self, method, params=None, session=None):
        result = await self.send(method, params, session)
        if "error" in result:
            raise RuntimeError("%s: %s" % (method, result["error"].get("message")))
        return result.get("result", {})

    def call_soon(self, method, params=None, session=None):
        """A call whose answer nobody waits for (a request that may have gone meanwhile)."""
        async def send():
            try:
                await self.call(method, params, session)
            except Exception as error:
                log("ignored:", error)
        return asyncio.ensure_future(send())

    async def run(self):
        pending = b""
        while True:
            chunk = await self.reader.read(1 << 16)
            if not chunk:
                break
            pending += chunk
            while b"\0" in pending:
                raw, pending = pending.split(b"\0", 1)
                message = json.loads(raw)
                if "id" in message:
                    answer = self.waiting.pop(message["id"], None)
                    if answer and not answer.done():
                        answer.set_result(message)
                else:
                    for listener in self.listeners:
                        listener(message["method"], message.get("params", {}),
                                 message.get("sessionId"))
        for answer in self.waiting.values():
            if not answer.done():
                answer.set_result({"error": {"message": "the browser has gone"}})


class Navigation:
    def __init__(self, double_id):
        self.id = double_id
        self.status = 0
        self.done = False
        self.url = ""
        self.download = False  # its response is an attachment: it ends in a download


class WebView:
    """One double's web view: its browser, its page and what the double asked for."""

    def __init__(self, reader, writer, chromium, spki):
        self.double_in = reader
        self.double_out = writer
        self.chromium = chromium
        self.spki = spki
        self.seq = itertools.count(1)
        self.replies = {}
        self.requests = asyncio.Queue()
        self.profile = tempfile.mkdtemp(prefix="kelvo-chromium-")
        self.process = None
        self.devtools = None
        self.page = None  # the page's session
        self.target = None
        self.main_frame = None
        self.filters = []  # (pattern, regex, context)
        self.scripts = {}  # the double's id -> Chromium's identifier
        self.navigations = {}  # network id -> Navigation
        self.program_navigations = 0  # Navigate calls whose request is not seen yet
        self.frames_sessions = set()  # sessions of frames in other processes
        self.contexts = {}  # execution context id -> frame id
        self.main_url = "about:blank"
        self.seen = []
        self.popups = asyncio.Queue()  # decisions on new windows, in order
        self.downloads = os.path.join(self.profile, "downloads")  # the browser writes here
        self.media_types = {}  # address -> the media type of its last response
        self.download_decisions = {}  # guid -> (address, the double's decision once it is there)
        # The program's own DevTools session on the page, made at its first call, and the events
        # it listens to there.
        self.program_session = None
        self.program_attaching = None
        self.program_events = set()
        self.closed = False

    # --- the double's side

    def send(self, message):
        if not self.double_out.is_closing():
            self.double_out.write(json.dumps(message).encode() + b"\n")

    async def event(self, message):
        """An event the double answers: waits for its answer."""
        seq = next(self.seq)
        message["seq"] = seq
        answer = asyncio.get_running_loop().create_future()
        self.replies[seq] = answer
        self.send(message)
        return await answer

    async def read_double(self):
        while True:
            line = await self.double_in.readline()
            if not line:
                break
            message = json.loads(line)
            if "seq" in message:
                answer = self.replies.pop(message["seq"], None)
                if answer and not answer.done():
                    answer.set_result(message)
            elif message.get("op") == "devtools_call":
                # The program's own session goes beside the page's: its calls do not wait behind
                # the program's other requests (a script may wait for the very navigation that a
                # call lets go on).
                asyncio.ensure_future(self.call_for_program(message))
            elif message.get("op") == "devtools_events":
                self.program_events = set(message["names"])
                self.send({"id": message.get("id"), "ok": True})
            elif message.get("op") in TEST_REQUESTS:
                # The test's own questions wait for nothing the double sends: a promise that a
                # script awaits may need the double's next request to settle.
                asyncio.ensure_future(self.answer(message))
            else:
                await self.requests.put(message)
        await self.requests.put(None)
        for answer in self.replies.values():
            if not answer.done():
                answer.set_result({})

    async def serve_requests(self):
        """The double's requests, one after another, in the order the program made them."""
        while (request := await self.requests.get()) is not None:
            await self.answer(request)

    def program_session_ready(self):
        """The program's own session on the page, attached at its first call: the adapter's Fetch
        patterns on its session stay as they are, whatever the program enables on its."""
        if self.program_attaching is None:
            async def attach():
                attached = await self.devtools.call("Target.attachToTarget",
                                                    {"targetId": self.target, "flatten": True})
                self.program_session = attached["sessionId"]
                return self.program_session
            self.program_attaching = asyncio.ensure_future(attach())
        return self.program_attaching

    async def call_for_program(self, request):
        """The program's DevTools call, sent in the order the program made its calls and answered
        whenever the browser answers (a call may wait on what the program does next)."""
        try:
            session = await self.program_session_ready()
            answered = self.devtools.send(request["method"], request.get("params") or {},
                                          session)
        except Exception as error:
            log("program's call failed:", request.get("method"), repr(error))
            self.send({"id": request["id"], "ok": False, "error": str(error)})
            return

        async def reply():
            message = await answered
            reply = {"id": request["id"], "ok": True}
            if "error" in message:
                reply["error"] = message["error"]
            else:
                reply["result"] = message.get("result", {})
            self.send(reply)
        asyncio.ensure_future(reply())

    async def answer(self, request):
        try:
            reply = await self.carry_out(request)
            reply["ok"] = True
        except Exception as error:
            log("request failed:", request.get("op"), repr(error))
            reply = {"ok": False, "error": str(error)}
        if "id" in request:
            reply["id"] = request["id"]
        self.send(reply)

    # --- the browser

    async def start_browser(self):
        to_browser_read, to_browser_write = os.pipe()
        from_browser_read, from_browser_write = os.pipe()

        def give_pipes():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        arguments = [self.chromium] + CHROMIUM_FLAGS + [
            "--user-data-dir=" + self.profile,
            "--ignore-certificate-errors-spki-list=" + self.spki, "about:blank"]
        self.process = subprocess.Popen(
            arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.profile, "chromium.log"), "wb"),
            preexec_fn=give_pipes, pass_fds=(3, 4), start_new_session=True)
        os.close(to_browser_read)
        os.close(from_browser_write)
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader(limit=1 << 26)
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader),
                                     os.fdopen(from_browser_read, "rb", 0))
        transport, _ = await loop.connect_write_pipe(asyncio.Protocol,
                                                     os.fdopen(to_browser_write, "wb", 0))
        self.devtools = DevTools(reader, transport)
        self.devtools.listeners.append(self.on_devtools_event)
        asyncio.ensure_future(self.devtools.run())

        targets = await self.devtools.call("Target.getTargets")
        page = next(t for t in targets["targetInfos"] if t["type"] == "page")
        self.target = page["targetId"]
        attached = await self.devtools.call("Target.attachToTarget",
                                            {"targetId": self.target, "flatten": True})
        self.page = attached["sessionId"]
        call = lambda method, params=None: self.devtools.call(method, params, self.page)
        tree = await call("Page.getFrameTree")
        self.main_frame = tree["frameTree"]["frame"]["id"]
        await call("Page.enable")
        # Inspector.targetCrashed: the page's renderer died.
        await call("Inspector.enable")
        await call("Page.setLifecycleEventsEnabled", {"enabled": True})
        await call("Network.enable")
        # Downloads go to a folder of ours under the browser's own names (their guids); the
        # double moves each where the program said.
        await self.devtools.call("Browser.setDownloadBehavior",
                                 {"behavior": "allowAndName", "downloadPath": self.downloads,
                                  "eventsEnabled": True})
        await call("Runtime.enable")
        await call("Runtime.addBinding", {"name": "__kelvoWebView2Post"})
        await call("Runtime.addBinding",
                   {"name": "__kelvoSeen", "executionContextName": OBSERVER_WORLD})
        await call("Page.addScriptToEvaluateOnNewDocument", {"source": WEBVIEW_SHIM})
        await call("Page.addScriptToEvaluateOnNewDocument",
                   {"source": OBSERVER, "worldName": OBSERVER_WORLD})
        await self.enable_fetch(self.page)
        # Frames of other sites run in processes of their own: each gets the same set-up, held
        # before its first script.
        await call("Target.setAutoAttach",
                   {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
        # New windows are held before they load, until the double has decided on them.
        await self.devtools.call("Target.setAutoAttach",
                                 {"autoAttach": True, "waitForDebuggerOnStart": True,
                                  "flatten": True, "filter": [{"type": "page"}]})

    def fetch_patterns(self):
        patterns = [{"urlPattern": "*", "resourceType": "Document", "requestStage": "Request"}]
        for pattern, _, _ in self.filters:
            patterns.append({"urlPattern": pattern, "requestStage": "Request"})
        return patterns

    async def enable_fetch(self, session):
        await self.devtools.call("Fetch.enable", {"patterns": self.fetch_patterns()}, session)

    def on_devtools_event(self, method, params, session):
        if session is not None and session == self.program_session:
            # The program's own session: its events are the program's, never the adapter's.
            if method in self.program_events:
                self.send({"event": "devtools_event", "name": method, "params": params})
            return
        if method == "Fetch.requestPaused":
            asyncio.ensure_future(self.on_request_paused(params, session))
        elif method == "Target.attachedToTarget":
            # The browser's own session sees new windows; the page's, its frames.
            asyncio.ensure_future(self.on_new_page(params) if session is None
                                  else self.on_frame_attached(params))
        elif method == "Browser.downloadWillBegin":
            asyncio.ensure_future(self.on_download_begin(params))
        elif method == "Browser.downloadProgress" and params["state"] != "inProgress":
            asyncio.ensure_future(self.on_download_end(params))
        elif session != self.page:
            return
        elif method == "Inspector.targetCrashed":
            # A document still loading in the dead renderer never completes.
            self.navigations.clear()
            self.send({"event": "process_failed", "kind": RENDER_PROCESS_EXITED,
                       "reason": CRASHED})
        elif method == "Network.responseReceived" and params.get("type") == "Document":
            self.media_types[params["response"]["url"]] = params["response"].get("mimeType", "")
            navigation = self.navigations.get(params["requestId"])
            if navigation:
                navigation.status = params["response"]["status"]
                headers = {k.lower(): v for k, v in params["response"]["headers"].items()}
                navigation.download = headers.get("content-disposition", "").lower() \
                    .startswith("attachment")
        elif method == "Network.loadingFailed" and params.get("type") == "Document":
            navigation = self.navigations.get(params["requestId"])
            if navigation and not navigation.done:
                navigation.done = True
                if navigation.download:
                    self.end_in_download(navigation)
                    return
                error = OPERATION_CANCELED if params.get("canceled") else WEB_ERRORS.get(
                    params.get("errorText"), 0)
                self.send({"event": "navigation_completed", "navigation_id": navigation.id,
                           "success": False, "web_error_status": error,
                           "http_status_code": navigation.status})
        elif method == "Page.frameNavigated" and params["frame"]["id"] == self.main_frame:
            frame = params["frame"]
            self.main_url = frame["url"] + frame.get("urlFragment", "")
            self.send({"event": "source", "uri": self.main_url})
        elif method == "Page.lifecycleEvent" and params["name"] == "load" and \
                params["frameId"] == self.main_frame:
            navigation = self.navigations.get(params["loaderId"])
            if navigation and not navigation.done:
                navigation.done = True
                # WebView2 counts a page the server answered with an error status as a failed
                # navigation, though the page is shown.
                self.send({"event": "navigation_completed", "navigation_id": navigation.id,
                           "success": navigation.status < 400, "web_error_status": 0,
                           "http_status_code": navigation.status})
        elif method == "Page.javascriptDialogOpening":
            asyncio.ensure_future(self.on_dialog(params))
        elif method == "Page.windowOpen":
            asyncio.ensure_future(self.on_window_open(params))
        elif method == "Runtime.executionContextCreated":
            context = params["context"]
            self.contexts[context["id"]] = context.get("auxData", {}).get("frameId")
        elif method == "Runtime.bindingCalled":
            self.on_binding(params)

    def filter_takes(self, url, context):
        return any(regex.fullmatch(url) and (wanted in (0, context))
                   for _, regex, wanted in self.filters)

    async def on_request_paused(self, params, session):
        request = params["request"]
        request_id = params["requestId"]
        url = request["url"] + request.get("urlFragment", "")
        context = CONTEXTS.get(params.get("resourceType"), OTHER)
        call = lambda method, more=None: self.devtools.call_soon(
            method, dict({"requestId": request_id}, **(more or {})), session)
        navigation_id = 0
        try:
            is_navigation = (session == self.page and params.get("frameId") == self.main_frame
                             and params.get("resourceType") == "Document")
            if is_navigation:
                network_id = params.get("networkId", request_id)
                known = self.navigations.get(network_id)
                by_program = known is None and self.program_navigations > 0
                if by_program:
                    self.program_navigations -= 1
                decided = await self.event({
                    "event": "navigation_starting", "uri": url,
                    "redirect_of": known.id if known else 0,
                    "by": "program" if by_program or (known and known.by_program) else "page",
                    "user_initiated": not by_program and not (known and known.by_program)})
                if "navigation_id" not in decided:
                    return call("Fetch.failRequest", {"errorReason": "Aborted"})
                navigation = known or Navigation(decided["navigation_id"])
                navigation.url = url
                navigation.by_program = by_program or (known is not None and known.by_program)
                self.navigations[network_id] = navigation
                navigation_id = navigation.id
                if decided.get("cancel"):
                    # The double completes a cancelled navigation itself.
                    navigation.done = True
                    return call("Fetch.failRequest", {"errorReason": "Aborted"})
            if not self.filter_takes(url, context):
                return call("Fetch.continueRequest")
            body = b""
            for entry in request.get("postDataEntries", []):
                body += base64.b64decode(entry.get("bytes", ""))
            if not body and "postData" in request:
                body = request["postData"].encode()
            answer = await self.event({
                "event": "resource_requested", "uri": url, "method": request["method"],
                "headers": [[k, v] for k, v in request["headers"].items()],
                "body_base64": base64.b64encode(body).decode(), "context": context,
                "navigation_id": navigation_id})
            response = answer.get("response")
            if not response:
                # A deferral completed without a response: the engine sends the request out.
                return call("Fetch.continueRequest")
            fulfil = {"responseCode": response["status"],
                      "responseHeaders": [{"name": n, "value": v}
                                          for n, v in response["headers"]],
                      "body": response["body_base64"]}
            if response.get("reason"):
                fulfil["responsePhrase"] = response["reason"]
            call("Fetch.fulfillRequest", fulfil)
        except Exception as error:
            log("paused request", url, repr(error))
            call("Fetch.continueRequest")

    def end_in_download(self, navigation):
        """A navigation whose document turned out to be a download: it fails with no status, as
        the engine reports it (our reading of WebView2's reports, not its documentation)."""
        navigation.done = True
        self.send({"event": "navigation_completed", "navigation_id": navigation.id,
                   "success": False, "web_error_status": CONNECTION_ABORTED,
                   "http_status_code": 0})

    async def on_download_begin(self, params):
        guid = params["guid"]
        # A link marked for download goes out as a document of the page that never loads.
        for navigation in self.navigations.values():
            if not navigation.done and navigation.url == params["url"]:
                self.end_in_download(navigation)
        decided = asyncio.get_running_loop().create_future()
        self.download_decisions[guid] = (params["url"], decided)
        answer = await self.event({"event": "download_starting", "guid": guid,
                                   "uri": params["url"],
                                   "suggested_name": params["suggestedFilename"],
                                   "mime_type": self.media_types.get(params["url"], "")})
        decided.set_result(answer)
        if answer.get("cancel"):
            self.devtools.call_soon("Browser.cancelDownload", {"guid": guid})

    async def on_download_end(self, params):
        guid = params["guid"]
        url, decided = self.download_decisions.pop(guid, (None, None))
        if decided is None:
            return
        # The double hears of the end only after its own decision.
        answer = await decided
        if answer.get("cancel"):
            return
        self.send({"event": "download_ended", "guid": guid, "state": params["state"],
                   "file": params.get("filePath", ""),
                   "mime_type": self.media_types.get(url, "")})

    async def on_frame_attached(self, params):
        session = params["sessionId"]
        call = lambda method, more=None: self.devtools.call(method, more or {}, session)
        try:
            if params["targetInfo"]["type"] == "iframe":
                self.frames_sessions.add(session)
                await call("Runtime.addBinding", {"name": "__kelvoWebView2Post"})
                await call("Page.enable")
                await call("Page.addScriptToEvaluateOnNewDocument", {"source": WEBVIEW_SHIM})
                for script in self.scripts.values():
                    await call("Page.addScriptToEvaluateOnNewDocument", {"source": script[1]})
                await self.enable_fetch(session)
        except Exception as error:
            log("frame set-up", repr(error))
        self.devtools.call_soon("Runtime.runIfWaitingForDebugger", {}, session)

    async def on_dialog(self, params):
        """The page waits while the dialog is open; the double says how it was answered."""
        answer = await self.event({"event": "script_dialog", "uri": params["url"],
                                   "kind": DIALOG_KINDS.get(params["type"], 0),
                                   "message": params["message"],
                                   "default_text": params.get("defaultPrompt", "")})
        await self.devtools.call("Page.handleJavaScriptDialog",
                                 {"accept": bool(answer.get("accept")),
                                  "promptText": answer.get("text", "")}, self.page)

    async def on_window_open(self, params):
        decided = await self.event({"event": "new_window", "uri": params["url"],
                                    "user_initiated": params.get("userGesture", False)})
        await self.popups.put(decided)

    async def on_new_page(self, params):
        info = params["targetInfo"]
        session = params["sessionId"]
        if info["targetId"] == self.target:
            return
        try:
            decided = await asyncio.wait_for(self.popups.get(), 10)
        except asyncio.TimeoutError:
            decided = {}
        if decided.get("handled") or decided.get("new_window_set"):
            self.devtools.call_soon("Target.closeTarget", {"targetId": info["targetId"]})
        else:
            log("a new window opens:", info.get("url"))
            self.devtools.call_soon("Runtime.runIfWaitingForDebugger", {}, session)

    def on_binding(self, params):
        payload = json.loads(params["payload"])
        if params["name"] == "__kelvoSeen":
            self.seen.append(payload)
            return
        # Only the top document's messages reach the web view; their source is its address.
        frame = self.contexts.get(params.get("executionContextId"))
        if frame != self.main_frame:
            log("a frame's message is not the web view's:", payload)
            return
        self.send({"event": "web_message", "source": self.main_url, "json": payload["json"],
                   "string": payload["string"]})

    # --- what the double and the test ask for

    async def carry_out(self, request):
        op = request["op"]
        page = lambda method, params=None: self.devtools.call(method, params, self.page)
        if op == "navigate":
            self.program_navigations += 1
            result = await page("Page.navigate", {"url": request["uri"]})
            if result.get("errorText") and not result.get("loaderId"):
                self.program_navigations = max(0, self.program_navigations - 1)
            return {}
        if op == "add_script":
            added = await page("Page.addScriptToEvaluateOnNewDocument",
                               {"source": request["script"]})
            self.scripts[request["script_id"]] = (added["identifier"], request["script"])
            return {}
        if op == "remove_script":
            identifier, _ = self.scripts.pop(request["script_id"], (None, None))
            if identifier:
                await page("Page.removeScriptToEvaluateOnNewDocument", {"identifier": identifier})
            return {}
        if op == "execute_script" or op == "evaluate":
            evaluated = await page("Runtime.evaluate", {
                "expression": request["script"], "returnByValue": True,
                "awaitPromise": op == "evaluate"})
            if "exceptionDetails" in evaluated:
                return {"result": "null", "exception":
                        evaluated["exceptionDetails"].get("exception", {}).get("description", "")}
            value = evaluated["result"].get("value")
            return {"result": json.dumps(value) if "value" in evaluated["result"] else "null"}
        if op == "filters":
            self.filters = [(p, wildcard(p), c) for p, c in request["filters"]]
            for session in [self.page] + list(self.frames_sessions):
                try:
                    await self.enable_fetch(session)
                except RuntimeError:
                    self.frames_sessions.discard(session)
            return {}
        if op == "user_agent":
            await page("Emulation.setUserAgentOverride", {"userAgent": request["value"]})
            return {}
        if op == "background":
            r, g, b, a = request["rgba"]
            await page("Emulation.setDefaultBackgroundColorOverride",
                       {"color": {"r": r, "g": g, "b": b, "a": a / 255}})
            return {}
        if op == "bounds":
            width, height = max(1, request["width"]), max(1, request["height"])
            await page("Emulation.setDeviceMetricsOverride",
                       {"width": width, "height": height, "deviceScaleFactor": 1,
                        "mobile": False})
            return {}
        if op == "screenshot":
            shot = await page("Page.captureScreenshot", {"format": "png"})
            png = base64.b64decode(shot["data"])
            if request.get("path"):
                os.makedirs(os.path.dirname(request["path"]), exist_ok=True)
                with open(request["path"], "wb") as f:
                    f.write(png)
            return {"pixels": pixels_at(png, request.get("points", []))}
        if op == "pages":
            targets = await self.devtools.call("Target.getTargets")
            return {"pages": [t["url"] for t in targets["targetInfos"] if t["type"] == "page"]}
        if op == "seen":
            return {"seen": self.seen}
        if op == "click":
            for kind in ("mousePressed", "mouseReleased"):
                await page("Input.dispatchMouseEvent", {
                    "type": kind, "x": request["x"], "y": request["y"], "button": "left",
                    "clickCount": 1})
            return {}
        if op == "crash":
            # The renderer dies as from a fault of its own; the answer may never come.
            self.devtools.call_soon("Page.crash", None, self.page)
            return {}
        if op == "close":
            self.closed = True
            return {}
        raise ValueError("unknown op " + op)

    def end(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def pixels_at(png, points):
    """The colours [r, g, b] at the points, read by ImageMagick from the PNG."""
    if not points:
        return []
    size = subprocess.run(["identify", "-format", "%w %h", "png:-"], input=png,
                          capture_output=True, check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png,
                         capture_output=True, check=True).stdout
    colours = []
    for x, y in points:
        if not (0 <= x < width and 0 <= y < height):
            colours.append(None)
            continue
        at = (y * width + x) * 3
        colours.append(list(raw[at:at + 3]))
    return colours


# Every web view's browser, ended with the adapter too.
LIVE = set()


async def serve_double(reader, writer, chromium, spki):
    view = WebView(reader, writer, chromium, spki)
    LIVE.add(view)
    log("a double connected")
    try:
        await view.start_browser()
        view.send({"ready": True})
        await asyncio.gather(view.read_double(), view.serve_requests())
    except Exception as error:
        log("web view ended:", repr(error))
        view.send({"ready": False, "error": str(error)})
    finally:
        LIVE.discard(view)
        view.end()
        writer.close()
        log("a double left")


async def serve(state, chromium, certificate):
    spki = spki_hash(certificate)
    server = await asyncio.start_server(
        lambda r, w: serve_double(r, w, chromium, spki), "127.0.0.1", 0, limit=1 << 26)
    fixture_service.publish_port(state, server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


def start(state, chromium, certificate):
    return fixture_service.start(state, __file__, [chromium, certificate], "adapter.log",
                                 "the Chromium adapter")


def stop(state):
    return fixture_service.stop(state)


if __name__ == "__main__":
    action = sys.argv[1] if len(sys.argv) > 1 else ""
    if action == "start" and len(sys.argv) == 5:
        sys.exit(start(*sys.argv[2:]))
    elif action == "serve" and len(sys.argv) == 5:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        try:
            asyncio.run(serve(*sys.argv[2:]))
        finally:
            for view in list(LIVE):
                view.end()
    elif action == "stop" and len(sys.argv) == 3:
        sys.exit(stop(sys.argv[2]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
