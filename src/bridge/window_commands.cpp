/*
 * Builds the table of window commands, each a closure that finds its target window and answers
 * through the responder. Two wrappers carry the common path: on_window runs an action on the live
 * window, and config_flag reads a boolean from the configuration instead. Both resolve the window
 * with target_window first and answer with a failure if there is none. The closures that need the
 * configuration hold a shared pointer to it, so it lives as long as the commands do.
 */
#include "bridge/command_module.h"

namespace kelvo {
namespace {

using nlohmann::json;

json size_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}
json position_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

// No monitor becomes JSON null, so the page gets a successful answer with nothing in it, not an
// error.
json monitor_json(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"size", size_json(monitor->size)},
          {"position", position_json(monitor->position)},
          {"workArea",
           {{"position", position_json(monitor->work_area_position)},
            {"size", size_json(monitor->work_area_size)}}},
          {"scaleFactor", monitor->scale_factor}};
}

// Returns the first entry with this label, or null when the configuration does not know the
// window. The pointer refers into `config` and must not outlive it.
const WindowConfig* window_entry(const ShellConfig& config, const std::string& label) {
  for (const auto& entry : config.windows)
    if (entry.label == label) return &entry;
  return nullptr;
}

// The window the call names with its `label` argument, else the calling one.
Result<std::shared_ptr<Window>> target_window(const CommandContext& context) {
  // Null when the body is raw bytes. Such a body, a JSON value that is no object, and a missing or
  // null `label` all lead to the calling window.
  const auto* args = std::get_if<json>(&context.call.body);
  if (args && args->is_object()) {
    if (auto label = args->find("label"); label != args->end() && !label->is_null()) {
      // A label of the wrong type is an error and does not fall back to the calling window, so a
      // command cannot act on a window the page did not mean.
      if (!label->is_string())
        return Error(
            invalid_args_text("label", context.command, invalid_type_text(*label, "a string")));
      auto named = context.find_window(label->get<std::string>());
      if (!named) return Error("window not found");
      return named;
    }
  }
  if (!context.window) return Error("window not found");
  return context.window;
}

// A command that acts on or reads the target window and answers with a JSON value.
Command on_window(std::function<json(Window&)> action) {
  // The action runs only with a resolved window, so it can take a reference and need not check for
  // null. The shared pointer in `window` keeps the window alive until the answer has been given.
  return [action = std::move(action)](const CommandContext& context, InvokeResponder respond) {
    auto window = target_window(context);
    if (!window.ok()) return respond(InvokeAnswer::failure(window.error().text()));
    respond(InvokeAnswer::success(action(**window)));
  };
}

// `flag` is a pointer to a member of WindowConfig, which lets one function serve several getters.
// The window is resolved only to learn its label; the value comes from the configuration, not from
// the window's present state.
Command config_flag(std::shared_ptr<const ShellConfig> config, bool WindowConfig::*flag) {
  return [config, flag](const CommandContext& context, InvokeResponder respond) {
    auto window = target_window(context);
    if (!window.ok()) return respond(InvokeAnswer::failure(window.error().text()));
    const WindowConfig* entry = window_entry(*config, (*window)->label());
    // A window without a configuration entry counts as having the ability.
    respond(InvokeAnswer::success(json(entry ? entry->*flag : true)));
  };
}

}  // namespace

CommandModule window_module(std::shared_ptr<const ShellConfig> config) {
  CommandModule module;
  module["minimize"] = on_window([](Window& w) {
    w.minimize();
    // Commands that return no value answer with JSON null, which still counts as success.
    return json(nullptr);
  });
  module["toggle_maximize"] = on_window([](Window& w) {
    w.toggle_maximize();
    return json(nullptr);
  });
  module["close"] = on_window([](Window& w) {
    w.close();
    return json(nullptr);
  });
  module["start_dragging"] = on_window([](Window& w) {
    w.start_dragging();
    return json(nullptr);
  });
  // The double click of a drag region: only where the window may change its size.
  module["internal_toggle_maximize"] = on_window([config](Window& w) {
    const WindowConfig* entry = window_entry(*config, w.label());
    // A window without an entry may be toggled. Where an entry forbids it, say resizable but not
    // maximizable, nothing happens and the page still gets the null success answer.
    if (!entry || (entry->resizable && entry->maximizable)) w.toggle_maximize();
    return json(nullptr);
  });

  module["is_maximized"] = on_window([](Window& w) { return json(w.is_maximized()); });
  module["is_minimized"] = on_window([](Window& w) { return json(w.is_minimized()); });
  module["is_visible"] = on_window([](Window& w) { return json(w.is_visible()); });
  module["is_fullscreen"] = on_window([](Window& w) { return json(w.is_fullscreen()); });
  module["is_decorated"] = on_window([](Window& w) { return json(w.is_decorated()); });
  module["inner_size"] = on_window([](Window& w) { return size_json(w.inner_size()); });
  module["outer_size"] = on_window([](Window& w) { return size_json(w.outer_size()); });
  module["inner_position"] = on_window([](Window& w) { return position_json(w.inner_position()); });
  module["outer_position"] = on_window([](Window& w) { return position_json(w.outer_position()); });
  module["scale_factor"] = on_window([](Window& w) { return json(w.scale_factor()); });
  module["current_monitor"] =
      on_window([](Window& w) { return monitor_json(w.current_monitor()); });
  module["primary_monitor"] =
      on_window([](Window& w) { return monitor_json(w.primary_monitor()); });
  module["available_monitors"] = on_window([](Window& w) {
    // Starting from an explicit array makes an empty monitor list answer [] and not null, which a
    // default json would give.
    json list = json::array();
    for (const auto& monitor : w.available_monitors()) list.push_back(monitor_json(monitor));
    return list;
  });
  // Answers with an array of one element, the label of the target window.
  module["get_all_windows"] = on_window([](Window& w) { return json::array({w.label()}); });
  module["title"] = on_window([config](Window& w) {
    const WindowConfig* entry = window_entry(*config, w.label());
    // The configured title, or an empty string for a window without an entry; the window itself is
    // not asked.
    return json(entry ? entry->title : std::string());
  });
  module["is_resizable"] = config_flag(config, &WindowConfig::resizable);
  module["is_maximizable"] = config_flag(config, &WindowConfig::maximizable);
  module["is_minimizable"] = config_flag(config, &WindowConfig::minimizable);
  module["is_closable"] = config_flag(config, &WindowConfig::closable);
  return module;
}

}  // namespace kelvo
