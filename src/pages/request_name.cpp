#include "pages/request_name.h"

#include "base/percent_decode.h"
#include "base/utf8.h"

namespace kelvo {

std::string request_name(std::string_view request_url, std::string_view local_origin) {
  const std::string_view address = request_url.substr(0, request_url.find_first_of("?#"));
  std::string_view path;
  if (address.size() > local_origin.size() && address.starts_with(local_origin))
    path = address.substr(local_origin.size());
  // Done before decoding, so an encoded slash at the end, "%2F", stays in the name.
  if (path.ends_with('/')) path.remove_suffix(1);

  std::string name = utf8_with_replacement(percent_decode(path));
  if (name.empty()) return "index.html";
  if (name.starts_with('/')) name.erase(0, 1);
  return name;
}

}  // namespace kelvo
