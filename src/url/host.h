#pragma once
// Host parsing of the URL Standard: domains (through UTS #46), IPv4, IPv6 and opaque hosts.
// Hosts are kept in their serialized form.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// `input` is the host's code points; `is_opaque` is true for URLs of non-special schemes.
Result<std::string> parse_host(std::u32string_view input, bool is_opaque);

// Domain to ASCII with beStrict false: lower-cased ASCII, or the UTS #46 ToASCII form.
Result<std::string> domain_to_ascii(std::string_view utf8_domain);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace kelvo
