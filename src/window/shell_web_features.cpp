/*
 * Answers the web view's questions about downloads, keys, menus, notices, printing, permissions
 * and the title bar. Most answers come straight from the free functions and constants of the
 * neighbouring headers; the logic kept here is the naming of printed pages and the permission
 * rules. A request passes through decide_permission, which adds a question when permission()
 * cannot settle it; the user's reply comes back through remember_permission, and permission()
 * finds it in the store the next time.
 */
#include "window/shell_web_features.h"

#include <algorithm>
#include <iterator>

#include "url/url.h"
#include "window/browser_keys.h"
#include "window/close_guard.h"
#include "window/context_menu_entries.h"
#include "window/download_file.h"
#include "window/download_job.h"
#include "window/notices.h"
#include "window/title_bar.h"

namespace kelvo {
namespace {

// The origin of a page address, serialised; empty when it has none worth naming.
std::string origin_of(std::string_view page_url) {
  // An address that does not parse and one with an opaque origin, such as a data: URL, both give
  // the empty string, which callers treat as "no origin".
  auto url = Url::parse(page_url);
  if (!url.ok()) return {};
  Origin origin = url->origin();
  return origin.opaque ? std::string() : origin.serialize();
}

// Each kind's name in the permission file and what the question says the page wants.
struct KindText {
  PermissionKind kind;
  // The key under which an answer is stored: changing one orphans the answers already saved under
  // it. An empty name marks a kind that is never stored.
  std::string_view stored_name;
  std::string_view wish;
};
// The entry for `other` must stay last, because texts_of falls back to the last one.
constexpr KindText kKindTexts[] = {
    {PermissionKind::notifications, "notifications", "Ihnen Benachrichtigungen senden"},
    {PermissionKind::clipboard_read, "clipboard-read", "die Zwischenablage lesen"},
    {PermissionKind::geolocation, "geolocation", "Ihren Standort verwenden"},
    {PermissionKind::camera, "camera", "Ihre Kamera verwenden"},
    {PermissionKind::microphone, "microphone", "Ihr Mikrofon verwenden"},
    {PermissionKind::camera_and_microphone, "camera-microphone",
     "Ihre Kamera und Ihr Mikrofon verwenden"},
    {PermissionKind::other, "", "eine Berechtigung erhalten"},
};

// The origins, besides the page's own, of documents in the page that may be the one asking.
std::vector<std::string> other_origins(const PermissionRequester& requester,
                                       const std::string& page_origin) {
  // Keeps the order of first appearance and drops duplicates, so the question names each origin
  // once. With an empty page origin there is nothing to leave out, and every frame origin counts
  // as another.
  std::vector<std::string> others;
  for (const std::string& origin : requester.frame_origins)
    if ((page_origin.empty() || origin != page_origin) &&
        std::find(others.begin(), others.end(), origin) == others.end())
      others.push_back(origin);
  return others;
}

const KindText& texts_of(PermissionKind kind) {
  for (const KindText& texts : kKindTexts)
    if (texts.kind == kind) return texts;
  // Reached for a kind without an entry of its own: it gets the general wording and the empty
  // stored name, so its answer is not kept.
  return kKindTexts[std::size(kKindTexts) - 1];
}

}  // namespace

// The policy and hub_origin_ are both derived from the same hub_url. When it does not parse, the
// policy recognises no hub page, so permission() denies every request, and notification_origins()
// is empty.
ShellWebFeatures::ShellWebFeatures(std::string application_name, std::string_view hub_url,
                                   std::shared_ptr<PermissionStore> permissions)
    : application_name_(std::move(application_name)),
      policy_(hub_url),
      hub_origin_(origin_of(hub_url)),
      permissions_(std::move(permissions)) {
  labels_.find_placeholder = "Auf der Seite suchen";
  labels_.find_previous = "Vorheriger Treffer";
  labels_.find_next = "Nächster Treffer";
  labels_.not_found = "Nicht gefunden";
  labels_.save_link_as = "Link speichern unter …";
  labels_.save_image_as = "Bild speichern unter …";
  labels_.save_dialog_title = "Speichern unter";
  labels_.save_button = "Speichern";
  labels_.cancel_button = "Abbrechen";
  labels_.close_notice = "Schließen";
  labels_.page_dialog_title = "Meldung der Seite";
  labels_.ok_button = "OK";
}

std::filesystem::path ShellWebFeatures::download_folder(const DesktopFolders& folders) const {
  return download_folder_of(folders);
}

std::filesystem::path ShellWebFeatures::print_folder(const DesktopFolders& folders) const {
  return print_folder_of(folders);
}

std::unique_ptr<DownloadJob> ShellWebFeatures::start_download(const DesktopFolders& folders,
                                                              std::filesystem::path chosen) const {
  // The job gets both the default folder and the chosen path; the path is moved in, as it is this
  // method's own copy.
  return std::make_unique<ShellDownloadJob>(download_folder_of(folders), std::move(chosen));
}

bool ShellWebFeatures::opens_outside(std::string_view media_type) const {
  return is_opened_outside(media_type);
}

BrowserAction ShellWebFeatures::browser_action(const KeyChord& chord, bool find_bar_open) const {
  return browser_key_action(chord, find_bar_open);
}

BrowserAction ShellWebFeatures::browser_action(PointerButton button) const {
  return pointer_button_action(button);
}

BrowserAction ShellWebFeatures::find_field_action(const KeyChord& chord) const {
  return find_field_key_action(chord);
}

FindRules ShellWebFeatures::find_rules() const {
  return kFindRules;
}

ContextMenuEntry ShellWebFeatures::context_menu_entry(ContextMenuItem item) const {
  // The kelvo:: is needed: inside the class the bare name finds the member, which hides the free
  // function. The same holds for the other calls written this way.
  return kelvo::context_menu_entry(item, labels_);
}

Notice ShellWebFeatures::page_notice(std::string_view title, std::string_view body) const {
  return kelvo::page_notice(title, body, application_name_);
}

NoticeTimes ShellWebFeatures::notice_times() const {
  return kNoticeTimes;
}

std::string ShellWebFeatures::print_file_name(const std::filesystem::path& folder,
                                              std::string_view page_title) const {
  constexpr std::string_view kExtension = ".pdf";
  // A title is no path: its slashes stay in the name as underscores.
  std::string title(page_title);
  // Done before download_file_name sees the title, so that "Rechnung 3/4" becomes "Rechnung 3_4"
  // and no part of it can be taken for a folder.
  for (char& c : title)
    if (c == '/' || c == '\\') c = '_';
  // The extension goes on before the name is cleaned, so the check below sees the finished name.
  std::string name = download_file_name(title + std::string(kExtension));
  // "Seite.pdf" stands in when the title is empty, when the cleaned name no longer ends in .pdf,
  // or when nothing but the extension is left of it.
  if (title.empty() || !name.ends_with(kExtension) || name.size() == kExtension.size())
    name = "Seite" + std::string(kExtension);
  // Number 0 tries the plain name, and 1 to 9999 the numbered ones. The result is returned without
  // its last four characters, "Seite.pdf" as "Seite", so numbered_file_name has to keep the
  // extension at the end.
  for (unsigned number = 0;; ++number) {
    std::string candidate = number == 0 ? name : numbered_file_name(name, number);
    // With an error code exists() does not throw; a folder that cannot be examined makes it return
    // false, and the candidate is taken as free. The name is only found here, not reserved.
    std::error_code ignored;
    // Beyond that many, one of them is as good as another.
    if (!std::filesystem::exists(folder / candidate, ignored) || number == 9999)
      return candidate.substr(0, candidate.size() - kExtension.size());
  }
}

PermissionDecision ShellWebFeatures::decide_permission(PermissionKind kind,
                                                       const PermissionRequester& requester) const {
  // The question is built only for `ask`; with allow or deny an empty one goes along.
  PermissionAnswer answer = permission(kind, requester);
  return {answer,
          answer == PermissionAnswer::ask ? permission_question(kind, requester) : Question{}};
}

PermissionAnswer ShellWebFeatures::permission(PermissionKind kind,
                                              const PermissionRequester& requester) const {
  // The order of the checks decides: pages that are not the hub's are denied first, then foreign
  // frames force a question, and only after that do the fixed grants and the stored answers count.
  // Moving the frame check down would extend the hub's grants to embedded content.
  auto url = Url::parse(requester.page_url);
  // Only the hub asks; the program's own pages and other origins need nothing of the user.
  if (!url.ok() || !policy_.is_hub_origin(*url) || kind == PermissionKind::other)
    return PermissionAnswer::deny;
  // A frame of another origin in the hub's page may be the one asking: the hub's grants and
  // answers are not for it.
  if (!other_origins(requester, hub_origin_).empty()) return PermissionAnswer::ask;
  // These two are granted without a question and without a look at the store, so a stored answer
  // for them has no effect.
  if (kind == PermissionKind::notifications || kind == PermissionKind::clipboard_read)
    return PermissionAnswer::allow;
  if (permissions_) {
    // The optional tells whether there is an answer at all, the bool inside it what the answer
    // was; a stored "no" therefore denies without asking again. Camera and microphone together
    // have their own key, so an answer for the camera alone does not cover them.
    if (auto answer = permissions_->answer(hub_origin_, texts_of(kind).stored_name))
      return *answer ? PermissionAnswer::allow : PermissionAnswer::deny;
  }
  return PermissionAnswer::ask;
}

Question ShellWebFeatures::permission_question(PermissionKind kind,
                                               const PermissionRequester& requester) const {
  // Taken from the page's address and not from hub_origin_, so the text names the page that is
  // really showing.
  std::string origin = origin_of(requester.page_url);
  std::string asking = origin.empty() ? std::string("Diese Seite") : origin;
  std::vector<std::string> others = other_origins(requester, origin);
  if (!others.empty()) {
    asking += " (oder ein eingebetteter Inhalt von ";
    // The first origin gets no separator, the last one " oder " and those between a comma: A, B
    // and C read "A, B oder C", and A alone stays "A".
    for (std::size_t i = 0; i < others.size(); ++i)
      asking += (i == 0 ? "" : i + 1 == others.size() ? " oder " : ", ") + others[i];
    asking += ")";
  }
  // Enter keeps things as they are: nothing is given away by a hasty key.
  return {"Berechtigung", asking + " möchte " + std::string(texts_of(kind).wish) + ".", "Erlauben",
          "Blockieren", false};
}

void ShellWebFeatures::remember_permission(PermissionKind kind,
                                           const PermissionRequester& requester, bool allowed) {
  std::string origin = origin_of(requester.page_url);
  std::string_view name = texts_of(kind).stored_name;
  // Nothing is kept without a store, for a page with no origin to file the answer under, or for a
  // kind with no stored name.
  if (!permissions_ || origin.empty() || name.empty()) return;
  // Who answered is not known: kept for nobody.
  if (!other_origins(requester, origin).empty()) return;
  // Not written: the answer still holds for this question, and the next one asks again.
  (void)permissions_->remember(origin, name, allowed);
}

std::vector<std::string> ShellWebFeatures::notification_origins() const {
  // An empty list, not a list holding an empty string, when the hub's address gave no origin.
  if (hub_origin_.empty()) return {};
  return {hub_origin_};
}

std::unique_ptr<CloseGuard> ShellWebFeatures::close_guard() const {
  // Each call makes a new guard that the caller owns, so no state passes from one to the next
  // through this class.
  return std::make_unique<ShellCloseGuard>();
}

Question ShellWebFeatures::leave_question() const {
  // Without the kelvo:: this would call itself without end, since the member takes no arguments
  // either.
  return kelvo::leave_question();
}

int ShellWebFeatures::title_bar_height() const {
  // The same constant sets the height of the bar drawn by the injected script, so the strip the
  // window answers for matches the one on the page.
  return kTitleBarHeight;
}

TitleBarPart ShellWebFeatures::title_bar_part(double x, double y, double width) const {
  return kelvo::title_bar_part(x, y, width);
}

TitleBarStep ShellWebFeatures::title_bar_pressed(TitleBarPart part, bool double_click) const {
  return kelvo::title_bar_pressed(part, double_click);
}

TitleBarStep ShellWebFeatures::title_bar_released(TitleBarPart pressed, TitleBarPart part) const {
  return kelvo::title_bar_released(pressed, part);
}

}  // namespace kelvo
