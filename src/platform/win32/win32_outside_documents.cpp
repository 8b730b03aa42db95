#include "platform/win32/win32_outside_documents.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/base64.h"
#include "base/headers.h"
#include "base/percent_decode.h"
#include "base/replace_file.h"
#include "base/win32/wide_text.h"
#include "platform/win32/webview2/webview2_handler.h"
#include "platform/win32/win32_desktop.h"
#include "url/url.h"

namespace kelvo {
namespace {

using nlohmann::json;
using namespace webview2;

// Every document's response, held before the engine shows it; only the page's own frame's are
// looked at.
constexpr char kHeldResponses[] =
    R"({"patterns":[{"urlPattern":"*","resourceType":"Document","requestStage":"Response"}]})";

// The text at `pointer` in the engine's answer; empty where there is none.
std::string text_at(const json& value, const json::json_pointer& pointer) {
  if (!value.is_object() || !value.contains(pointer)) return {};
  const json& found = value.at(pointer);
  return found.is_string() ? found.get<std::string>() : std::string();
}

// The protocol's header list ([{"name", "value"}, ...]) as the program's own.
Headers headers_of(const json& list) {
  Headers headers;
  if (!list.is_array()) return headers;
  for (const auto& header : list)
    headers.emplace_back(text_at(header, json::json_pointer("/name")),
                         text_at(header, json::json_pointer("/value")));
  return headers;
}

std::size_t find_ignoring_case(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
    if (equals_ignoring_ascii_case(text.substr(at, word.size()), word)) return at;
  return std::string_view::npos;
}

bool is_attachment(std::string_view disposition) {
  return find_ignoring_case(disposition.substr(0, disposition.find(';')), "attachment") !=
         std::string_view::npos;
}

// The name the server gave (Content-Disposition's filename), else the address's last segment;
// the download job makes a file name of it.
std::string suggested_name(std::string_view url, std::string_view disposition) {
  constexpr std::string_view kFilename = "filename=";
  if (const auto at = find_ignoring_case(disposition, kFilename); at != std::string_view::npos) {
    std::string_view value = disposition.substr(at + kFilename.size());
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      value = value.substr(0, value.find('"'));
    } else {
      value = value.substr(0, value.find(';'));
    }
    if (!value.empty()) return std::string(value);
  }
  auto parsed = Url::parse(url);
  if (!parsed.ok()) return {};
  const std::string path = parsed->pathname();
  return percent_decode(std::string_view(path).substr(path.rfind('/') + 1));
}

}  // namespace

Win32OutsideDocuments::Win32OutsideDocuments(std::shared_ptr<WebFeatures> features,
                                             Desktop& desktop)
    : features_(std::move(features)), desktop_(desktop) {}

void Win32OutsideDocuments::attach(ICoreWebView2* web_view) {
  detach();
  if (web_view == nullptr || !features_) return;
  web_view_ = ComPtr(web_view);
  top_frame_.clear();
  std::weak_ptr<Win32OutsideDocuments> weak = weak_from_this();
  if (FAILED(
          web_view_->GetDevToolsProtocolEventReceiver(L"Fetch.requestPaused", receiver_.put())) ||
      !receiver_)
    return;
  receiver_->add_DevToolsProtocolEventReceived(
      make_handler<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
            CoTaskString parameters;
            if (args == nullptr || FAILED(args->get_ParameterObjectAsJson(parameters.put())))
              return S_OK;
            if (auto self = weak.lock()) self->on_paused(to_utf8(parameters.view()));
            return S_OK;
          })
          .get(),
      &token_);
  call("Fetch.enable", kHeldResponses);
}

void Win32OutsideDocuments::detach() {
  if (receiver_) receiver_->remove_DevToolsProtocolEventReceived(token_);
  receiver_ = {};
  web_view_ = {};
}

void Win32OutsideDocuments::call(const char* method, const std::string& parameters,
                                 std::function<void(bool ok, const std::string& result)> done) {
  if (!web_view_) return;
  web_view_->CallDevToolsProtocolMethod(
      to_wide(method).c_str(), to_wide(parameters).c_str(),
      make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([done =
                                                                                 std::move(done)](
                                                                                HRESULT result,
                                                                                LPCWSTR answer) {
        if (done) done(SUCCEEDED(result), answer != nullptr ? to_utf8(answer) : "");
        return S_OK;
      }).get());
}

void Win32OutsideDocuments::let_through(const std::string& request_id) {
  call("Fetch.continueRequest", json{{"requestId", request_id}}.dump());
}

void Win32OutsideDocuments::on_paused(const std::string& parameters) {
  json paused = json::parse(parameters, nullptr, false);
  if (text_at(paused, json::json_pointer("/requestId")).empty()) return;
  if (!top_frame_.empty()) return decide(paused);
  // The page's own frame bears the id of the page it is the frame of, across its navigations.
  // The browser answers it, without the page's renderer, which may be the one held.
  std::weak_ptr<Win32OutsideDocuments> weak = weak_from_this();
  call("Target.getTargetInfo", "{}",
       [weak, paused = std::move(paused)](bool ok, const std::string& result) {
         auto self = weak.lock();
         if (!self) return;
         if (ok)
           self->top_frame_ = text_at(json::parse(result, nullptr, false),
                                      json::json_pointer("/targetInfo/targetId"));
         self->decide(paused);
       });
}

void Win32OutsideDocuments::decide(const nlohmann::json& paused) {
  const std::string request_id = text_at(paused, json::json_pointer("/requestId"));
  const json status_code = paused.value("responseStatusCode", json());
  const int status = status_code.is_number_integer() ? status_code.get<int>() : 0;
  const std::string frame = text_at(paused, json::json_pointer("/frameId"));
  // A frame's document stays in its frame, and only an answered document is shown.
  if (top_frame_.empty() || frame != top_frame_ || status < 200 || status > 299)
    return let_through(request_id);
  const Headers headers = headers_of(paused.value("responseHeaders", json::array()));
  const std::string* type = find_header(headers, "content-type");
  const std::string* disposition_header = find_header(headers, "content-disposition");
  const std::string media_type = type != nullptr ? *type : "";
  const std::string disposition = disposition_header != nullptr ? *disposition_header : "";
  // An attachment is the engine's own download already.
  if (!features_->opens_outside(media_type) || is_attachment(disposition))
    return let_through(request_id);
  take(request_id, media_type,
       suggested_name(text_at(paused, json::json_pointer("/request/url")), disposition));
}

void Win32OutsideDocuments::take(const std::string& request_id, std::string media_type,
                                 std::string suggested_name) {
  std::weak_ptr<Win32OutsideDocuments> weak = weak_from_this();
  call("Fetch.getResponseBody", json{{"requestId", request_id}}.dump(),
       [weak, request_id, media_type = std::move(media_type),
        suggested_name = std::move(suggested_name)](bool ok, const std::string& result) {
         auto self = weak.lock();
         if (!self) return;
         const json answer = ok ? json::parse(result, nullptr, false) : json();
         if (!answer.is_object() || !answer.contains("body") || !answer["body"].is_string())
           return self->let_through(request_id);
         const std::string& body = answer["body"].get_ref<const std::string&>();
         std::vector<std::uint8_t> bytes;
         if (answer.value("base64Encoded", false)) {
           auto decoded = base64_decode(body);
           if (!decoded.ok()) return self->let_through(request_id);
           bytes = std::move(decoded).value();
         } else {
           bytes.assign(body.begin(), body.end());
         }
         // Nothing is lost: what cannot be saved is shown by the engine as before.
         auto job = self->features_->start_download(desktop_folders(), {});
         auto file = job->destination(suggested_name);
         if (!file.ok() || !replace_file(*file, bytes, kReadableByAll).ok()) {
           job->end(true, media_type);
           return self->let_through(request_id);
         }
         const DownloadEnd ended = job->end(false, media_type);
         if (!ended.warning.empty()) return self->let_through(request_id);
         // The page stays: the engine ends the navigation as one that was never answered.
         self->call("Fetch.failRequest",
                    json{{"requestId", request_id}, {"errorReason", "Aborted"}}.dump());
         if (ended.open) self->desktop_.open_externally(to_utf8(ended.open->wstring()));
       });
}

}  // namespace kelvo
