#pragma once
// The single instance's hand-over call: its interface name stays the same from version to
// version, since a later start of one version hands over to a first instance of another.

#include "platform/single_instance.h"

namespace kelvo {

InstanceChannel instance_channel();

}  // namespace kelvo
