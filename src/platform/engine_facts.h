#pragma once
// What the linked engine decides about how pages reach the program: the form of the addresses it
// serves under a scheme of the program, and the function pages post native-channel messages with.
// Each backend defines engine_facts() in a file of its own; the core asks for them before any
// platform exists (the platform table), so it is a link-time function, not a Platform method.

#include <string_view>

namespace kelvo {

struct EngineFacts {
  // The origin of a scheme the program answers itself, "{}" standing for the scheme's name:
  // WebKitGTK serves the scheme itself, WebView2 only over http under "<scheme>.localhost".
  std::string_view origin_form;
  // The function pages post native-channel messages with; "{}" stands for the channel's name
  // where the engine names the function after it.
  std::string_view message_channel_form;
};

EngineFacts engine_facts();

}  // namespace kelvo
