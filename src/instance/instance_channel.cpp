#include "instance/instance_channel.h"

namespace kelvo {

InstanceChannel instance_channel() {
  using std::chrono::milliseconds;
  // A first instance that has not taken the command line within the wait simply misses it.
  return {"de.kelvo.SingleInstance", milliseconds(10000), milliseconds(2000)};
}

}  // namespace kelvo
