#pragma once
// Checks of a request to the bridge endpoint before anything of it is dispatched.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "bridge/invoke_call.h"
#include "platform/scheme.h"

namespace kelvo {

// Every answer of the endpoint carries these, so pages of any origin can read it.
void add_cross_origin_headers(SchemeResponse& response);
SchemeResponse ipc_text_response(int status, std::string_view text);

// Either the answer the request gets at once (preflight, refused method, failed check), or the
// call to dispatch.
using CheckedRequest = std::variant<SchemeResponse, InvokeCall>;
CheckedRequest check_ipc_request(const SchemeRequest& request);

// "type/subtype" in lower case, or nothing when the text is no media type.
std::optional<std::string> media_type_essence(std::string_view content_type);
// Decimal text of an unsigned 32-bit number, and nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);
// The body as the content type says: raw bytes, or JSON with an empty body as an empty object.
Result<InvokeValue> read_call_body(std::string_view essence, const Bytes& body);

}  // namespace kelvo
