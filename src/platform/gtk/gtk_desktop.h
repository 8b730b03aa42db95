#pragma once

#include "platform/desktop.h"

namespace kelvo {

// Opens URIs with the desktop's default handler (GIO), without waiting for it.
class GtkDesktop final : public Desktop {
 public:
  void open_uri(const std::string& uri) override;
};

}  // namespace kelvo
