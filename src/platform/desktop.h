#pragma once
// Services of the user's desktop that the core asks for.

#include <string>

namespace kelvo {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Hands the URI to the program registered for its scheme; returns at once, never reports.
  virtual void open_uri(const std::string& uri) = 0;
};

}  // namespace kelvo
