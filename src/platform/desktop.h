#pragma once
// Services of the user's desktop that the core asks for.

#include <string>

namespace kelvo {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // open_externally: hands the address to the program registered for its scheme (the browser,
  // the mail program); returns at once, and neither waits for nor reports the outcome.
  virtual void open_externally(const std::string& url) = 0;
};

}  // namespace kelvo
