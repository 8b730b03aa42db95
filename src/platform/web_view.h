#pragma once
// What a window's web view asks of the core, and what the core gives it to run.
//
// The backend calls the delegate on the main thread and carries out what it answers; the
// delegate holds every rule, the backend none. For WebView2: NavigationStarting (main frame,
// redirects included) asks allow_navigation and cancels unless the answer is `show`;
// NavigationStarting and NavigationCompleted report the page load, or a failure;
// WebMessageReceived passes its Source and TryGetWebMessageAsString on. For WebKitGTK see
// src/platform/gtk/README.md.

#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace kelvo {

// What becomes of a top-level navigation.
enum class NavigationDecision {
  show,            // the window follows it
  hand_to_system,  // cancelled, and the address goes to the desktop (open_externally)
  refuse,          // cancelled, nothing else happens
};

enum class PageLoadEvent { started, finished };

// Why the engine's process behind a page ended. `engine_ended`: the engine's own (browser)
// process ended and took the page with it; the backend has started the engine again in the same
// window (WebView2's BROWSER_PROCESS_EXITED), so the new engine shows nothing until told.
enum class PageProcessEnd { crashed, out_of_memory, ended_by_program, engine_ended };

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;

  // Before every navigation of the top-level document: link clicks, form submissions, script
  // location changes, server redirects and the program's own loads.
  virtual NavigationDecision allow_navigation(std::string_view url) = 0;
  // The top-level document began to load `url` (the page shown until now is going away), or
  // finished loading it.
  virtual void handle_page_load(std::string_view url, PageLoadEvent event) = 0;
  // A top-level load failed where the engine would show its own error page. Refused and
  // cancelled navigations are not failures. WebView2 keeps its error page, where the title bar's
  // script replaces it, so its backend does not call this.
  virtual void handle_load_failure(std::string_view url) = 0;
  // A message a page posted on the native channel. `sender_url` is the address of the document
  // that sent it, known in a way the page cannot forge and not the window's address, which
  // changes while a navigation is provisional and the old document still runs (WebView2 gives
  // the sender as `Source` with every message; WebKitGTK's web-process extension adds it).
  virtual void handle_script_message(std::string_view sender_url, std::string_view message) = 0;
  // The engine's process that showed the page `url` has ended; the page is gone. WebKitGTK:
  // web-process-terminated; WebView2: ProcessFailed for the renderer, or for the browser process
  // once the engine has been started again (`engine_ended`).
  virtual void handle_page_process_end(std::string_view url, PageProcessEnd end) = 0;
  // The engine could not be started for a window that exists already (WebView2 creates its
  // environment and controller after the window); the start cannot go on.
  virtual void handle_engine_failure(std::string_view reason) = 0;
};

// Carries out a navigation decision; true when the navigation goes on.
inline bool carry_out(NavigationDecision decision, const std::string& url, Desktop& desktop) {
  if (decision == NavigationDecision::hand_to_system) desktop.open_externally(url);
  return decision == NavigationDecision::show;
}

enum class ScriptFrames { top_frame, all_frames };

// Injected at document start, before the page's own scripts.
struct InitScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::top_frame;
};

}  // namespace kelvo
