// Web resource requests: the request and response objects, their header collections, the
// event's arguments and its deferral.

#include <windows.h>
// after windows.h, which it needs
#include <shlwapi.h>

#include <algorithm>
#include <cctype>

#include "base/win32/wide_text.h"
#include "double_deferral.h"
#include "double_events.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

// Header names compare without regard to case. The ends of both ranges are passed, so names of
// different length are unequal: "Accept" does not match "Accept-Language". The casts are needed
// because tolower is undefined for negative char values.
bool same_name(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Walks a list of its own, so SetHeader or RemoveHeader on the collection does not disturb a walk
// already begun. The position runs from 0 to the size of the list, and the size itself means the
// end.
class HeadersIterator final
    : public DoubleObject<Kind::headers_iterator, ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeadersIterator(Headers headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Covers both an empty list and a walk that has passed its last header.
    if (index_ >= headers_.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
    copy_out(headers_[index_].first, name);
    return copy_out(headers_[index_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    if (has == nullptr) return E_POINTER;
    *has = index_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (has_next == nullptr) return E_POINTER;
    // The position stops at the end, however often this is called. With two headers the first call
    // moves from 0 to 1 and reports true, the second moves to 2 and reports false, and further
    // calls stay at 2.
    if (index_ < headers_.size()) ++index_;
    *has_next = index_ < headers_.size();
    return S_OK;
  }

 private:
  Headers headers_;
  std::size_t index_ = 0;
};

// Collects the headers that match, or the whole list when `only` is null, and hands the caller the
// first reference to a new iterator. No match is not an error: the iterator is then simply empty.
HRESULT iterate(const Headers& headers, const std::string* only,
                ICoreWebView2HttpHeadersCollectionIterator** out) {
  if (out == nullptr) return E_POINTER;
  Headers chosen;
  for (const auto& header : headers)
    if (only == nullptr || same_name(header.first, *only)) chosen.push_back(header);
  *out = new HeadersIterator(std::move(chosen));
  return S_OK;
}

// Gives the first header of that name; with two Set-Cookie headers the second is reached through
// GetHeaders. The output is nulled before the search, so a caller that gets ERROR_NOT_FOUND holds
// no stale pointer.
HRESULT find_header(const Headers& headers, LPCWSTR name, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  const std::string wanted = narrow(name);
  for (const auto& header : headers)
    if (same_name(header.first, wanted)) return copy_out(header.second, value);
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// An absent name is a normal answer here, false with S_OK, where find_header returns an error.
HRESULT contains_header(const Headers& headers, LPCWSTR name, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  const std::string wanted = narrow(name);
  *value = std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return same_name(header.first, wanted); });
  return S_OK;
}

// A view onto the request's header list rather than a copy. Request::get_Headers makes a new one
// per call, and they share the list, so a change made through one shows in the others. The shared
// pointer also keeps the list alive after the request is released.
class RequestHeaders final
    : public DoubleObject<Kind::request_headers, ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(std::shared_ptr<Headers> headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    return find_header(*headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override {
    const std::string wanted = narrow(name);
    // The address of a local is enough, as iterate compares and copies before it returns and the
    // iterator keeps no pointer to the name.
    return iterate(*headers_, &wanted, value);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    return contains_header(*headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    const std::string key = narrow(name);
    // Removes all headers of that name, whatever their case, before the new one is added at the
    // end. A list with "accept: a" and "Accept: b" ends up with the single header "ACCEPT: c"
    // after SetHeader("ACCEPT", "c").
    std::erase_if(*headers_, [&](const auto& header) { return same_name(header.first, key); });
    headers_->emplace_back(key, narrow(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    const std::string key = narrow(name);
    // Removing a name that is not there changes nothing and still succeeds.
    std::erase_if(*headers_, [&](const auto& header) { return same_name(header.first, key); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override {
    return iterate(*headers_, nullptr, value);
  }

 private:
  std::shared_ptr<Headers> headers_;
};

// The response's counterpart of RequestHeaders, again a view onto a shared list. It can append but
// has no way to replace or remove a header.
class ResponseHeaders final
    : public DoubleObject<Kind::response_headers, ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(std::shared_ptr<Headers> headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    // Nothing of the same name is replaced, so a response can carry several headers with one name,
    // in the order they were appended.
    headers_->emplace_back(narrow(name), narrow(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    return contains_header(*headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    return find_header(*headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override {
    const std::string wanted = narrow(name);
    return iterate(*headers_, &wanted, value);
  }
  HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override {
    return iterate(*headers_, nullptr, value);
  }

 private:
  std::shared_ptr<Headers> headers_;
};

// SHCreateMemStream makes a stream with its own copy of the bytes, positioned at the start, so the
// source buffer may go away afterwards.
ComPtr<IStream> stream_of(const Bytes& bytes) {
  return ComPtr<IStream>::adopt(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
}

// The request as the handlers see it, built from the test's specification. It copies the headers
// into its own shared list, so edits by the program do not reach the specification. An empty body
// gives no stream at all rather than an empty one.
class Request final
    : public DoubleObject<Kind::web_resource_request, ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(const ResourceRequestSpec& spec)
      : uri_(spec.uri),
        method_(spec.method),
        content_(spec.body.empty() ? ComPtr<IStream>() : stream_of(spec.body)),
        headers_(std::make_shared<Headers>(spec.headers)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    uri_ = narrow(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return copy_out(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = narrow(method);
    return S_OK;
  }
  // The temporary ComPtr takes a reference of its own and detach passes it to the caller, while
  // content_ keeps the one it has. Caller and request then share one stream, including its read
  // position. Without a body the caller gets null and S_OK.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    *content = ComPtr<IStream>(content_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    // Takes a reference to the new stream and drops the one to the old; null leaves the request
    // without a body.
    content_ = ComPtr<IStream>(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    *headers = new RequestHeaders(headers_);
    return S_OK;
  }

 private:
  std::string uri_;
  std::string method_;
  ComPtr<IStream> content_;
  std::shared_ptr<Headers> headers_;
};

// The response the program fills in, made by make_response. It stays changeable after
// put_Response: record() reads it when the request is answered, so status, headers or content set
// up to that moment count.
class Response final
    : public DoubleObject<Kind::web_resource_response, ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, Headers headers)
      : content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::make_shared<Headers>(std::move(headers))) {}

  // As with the request, the caller gets its own reference to the same stream, so whatever it
  // reads moves the position from which record() will start.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    *content = ComPtr<IStream>(content_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComPtr<IStream>(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    *headers = new ResponseHeaders(headers_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return copy_out(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = narrow(reason);
    return S_OK;
  }

  // What the page would receive: the stream is read from where it stands to its end.
  ResponseRecord record() const {
    // The headers are copied out of the shared list, so later edits through a ResponseHeaders
    // object do not alter the record.
    ResponseRecord record{status_, reason_, *headers_, {}};
    // A response without content is valid and is recorded with an empty body.
    if (content_) {
      std::uint8_t buffer[4096];
      ULONG read = 0;
      // The end is recognised by a read of zero bytes, since a stream may report success there. A
      // body of 5000 bytes arrives as 4096, then 904, then 0. The stream is left at its end, so a
      // second call would find nothing more unless somebody rewinds it.
      while (SUCCEEDED(content_->Read(buffer, sizeof(buffer), &read)) && read > 0)
        record.body.insert(record.body.end(), buffer, buffer + read);
    }
    return record;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::string reason_;
  std::shared_ptr<Headers> headers_;
};

// "Name: value" lines, separated by CR LF (a bare LF is taken too).
Headers parse_header_lines(const std::string& text) {
  // For "A: 1", CR LF, "B:2", LF, "junk" the result is A with "1" and B with "2"; the last line
  // has no colon and is dropped.
  Headers headers;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line need not end with a line break; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value.
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // Strips leading spaces only. For a value of nothing but spaces the search returns npos, and
      // the erase then clears the whole string.
      value.erase(0, value.find_first_not_of(' '));
      headers.emplace_back(line.substr(0, colon), value);
    }
    // Steps over the line feed. After an unterminated last line this is one past the size, which
    // the loop condition ends.
    start = end + 1;
  }
  return headers;
}

// The event's arguments: one request and one response slot that the handlers share. The closure in
// raise_web_resource_requested holds a reference, so the slot can still be filled and read after
// the handlers have returned.
class RequestedArgs final : public DoubleObject<Kind::web_resource_requested_args,
                                                ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  RequestedArgs(const ResourceRequestSpec& spec, std::shared_ptr<DeferralState> deferral)
      : request_(ComPtr<ICoreWebView2WebResourceRequest>::adopt(new Request(spec))),
        context_(spec.context),
        deferral_(std::move(deferral)) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (request == nullptr) return E_POINTER;
    *request = ComPtr(request_).detach();
    return S_OK;
  }
  // Gives null with S_OK as long as no handler has set a response.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = ComPtr(response_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (auto check = Engine::get().check_ui_thread("put_Response"); FAILED(check)) return check;
    // After completion the answer is settled, so a later response is refused and reported instead
    // of being quietly lost.
    if (deferral_->completed) {
      Engine::get().violation("put_Response after the request was answered");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    // Replaces an earlier response, so with several handlers the last one to set it decides; null
    // takes the response back.
    response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return take_deferral(deferral_, deferral);
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (context == nullptr) return E_POINTER;
    *context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context_);
    return S_OK;
  }

  // Reads what the program put in, to be called once the request is answered. Empty means that
  // there is no response the double can read, whether none was set or the object was a foreign
  // one; the second case is also reported.
  std::optional<ResponseRecord> answer() const {
    // Only the double's own responses can be read; any other is the program's mistake.
    if (!response_) return std::nullopt;
    // The interface does not expose everything record() needs, so the concrete class must be
    // recovered. The cast gives null for an object of some other class.
    auto* ours = dynamic_cast<Response*>(response_.get());
    if (ours == nullptr) {
      Engine::get().violation("a response object the environment did not create");
      return std::nullopt;
    }
    return ours->record();
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  int context_;
  std::shared_ptr<DeferralState> deferral_;
};

}  // namespace

// True as soon as one filter fits both the context and the address; without filters nothing is
// taken. It does not lock, while WebView changes the filters under Engine::mutex, so the caller
// has to hold that mutex.
bool filter_takes(const WebViewModel& model, const std::string& uri, int context) {
  for (const auto& [pattern, filter_context] : model.filters)
    if ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context) &&
        wildcard_match(pattern, uri))
      return true;
  return false;
}

// Records the request, runs the handlers, and completes the record once the answer is there. It
// does not look at the filters; whether the request should be raised at all is for the caller to
// ask filter_takes.
void raise_web_resource_requested(const std::shared_ptr<WebViewModel>& model,
                                  ResourceRequestSpec spec,
                                  std::function<void(const ResourceRecord&)> done) {
  auto& engine = Engine::get();
  std::vector<ComPtr<ICoreWebView2WebResourceRequestedEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  std::uint64_t id;
  {
    std::lock_guard lock(engine.mutex);
    id = ++model->next_resource;
    // Recorded before a handler runs, with both flags false and no response, so a request that
    // stays unanswered can be found.
    model->resources.push_back({id, spec.uri, spec.method, spec.context, false, false, {}});
    // The handlers are called from a copy of the list and without the mutex, so a handler may add
    // or remove handlers or call the web view, which locks for itself.
    handlers = model->web_resource_requested.snapshot();
    sender = sender_of(*model);
  }
  auto deferral = std::make_shared<DeferralState>();
  auto args = ComPtr<RequestedArgs>::adopt(new RequestedArgs(spec, deferral));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());

  // The closure holds all it needs, since the answer may come long after this function has
  // returned. It keeps args alive, and with them the response, and copies the address for the
  // report.
  auto finish = [model, id, done = std::move(done), args, deferral, uri = spec.uri] {
    ResourceRecord answered;
    // Read before the mutex is taken, because it runs through the program's stream and may report
    // a violation. From here on the record has a fixed copy of the response.
    const auto response = args->answer();
    // The engine sends such a request out to the network; for the addresses a filter takes
    // (this machine's *.localhost) that is never what the program meant.
    if (deferral->taken && !response)
      Engine::get().violation("a deferral was completed without a response: " + uri +
                              " goes out to the network");
    {
      std::lock_guard lock(Engine::get().mutex);
      for (auto& record : model->resources)
        if (record.id == id) {
          record.completed = true;
          record.response = response;
          answered = record;
        }
    }
    if (done) done(answered);
  };
  // Marks only requests still open when the handlers are done. A deferral taken and completed
  // inside a handler leaves the flag false, whereas a permission record counts one that was merely
  // taken.
  if (deferral->taken && !deferral->completed) {
    std::lock_guard lock(engine.mutex);
    for (auto& record : model->resources)
      if (record.id == id) record.deferred = true;
  }
  // Comes last, so that the handlers have all had their turn and the deferred flag is set before
  // finish copies the record.
  when_answered(deferral, std::move(finish));
}

// Builds a response from the flat arguments the environment's interface uses: the stream is kept
// by reference and the header text is split into a list. The caller receives the new object's
// first reference.
HRESULT make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                      ICoreWebView2WebResourceResponse** out) {
  if (out == nullptr) return E_POINTER;
  *out = new Response(content, status, narrow(reason), parse_header_lines(narrow(headers)));
  return S_OK;
}

}  // namespace kelvo::webview2::fake
