#pragma once
// UTF-8 <-> UTF-16 for the wide-character Win32 calls. Invalid input never fails: it comes out
// with replacement characters (U+FFFD).

#include <string>
#include <string_view>

namespace kelvo {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace kelvo
