#include "platform/window_registry.h"

#include <utility>

namespace kelvo {

Result<void> WindowRegistry::add_scheme(SchemeRegistration registration) {
  if (schemes_fixed_)
    return Error("scheme " + registration.scheme + " registered after the first window");
  schemes_.push_back(std::move(registration));
  return success();
}

std::vector<std::string> WindowRegistry::scheme_names() const {
  std::vector<std::string> names;
  for (const auto& scheme : schemes_) names.push_back(scheme.scheme);
  return names;
}

void WindowRegistry::add(std::shared_ptr<Window> window) {
  const std::string label = window->label();
  {
    std::lock_guard lock(windows_mutex_);
    open_windows_.push_back(window);
  }
  window->add_listener([this, label](const WindowEvent& event) {
    if (event.kind != WindowEventKind::destroyed) return;
    std::lock_guard lock(windows_mutex_);
    std::erase_if(open_windows_, [&](const auto& open) { return open->label() == label; });
  });
}

std::shared_ptr<Window> WindowRegistry::find(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& open : open_windows_)
    if (open->label() == label) return open;
  return nullptr;
}

}  // namespace kelvo
