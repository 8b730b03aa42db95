#pragma once
// One running instance per user: the first start claims the application identifier, later
// starts hand their command line over to it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {

// A later start's command line (program path first) and working directory, as the system gave
// them: bytes that are usually, but not surely, UTF-8.
struct SecondStart {
  std::vector<std::string> arguments;
  std::string working_directory;
};

// How a later start reaches the first instance where the system carries the hand-over as a call
// (the session bus on Linux): the interface the call is named in, how long the later start waits
// for the first to take its command line, and how long letting go of the claim waits.
struct InstanceChannel {
  std::string interface_name;
  std::chrono::milliseconds hand_over_wait{0};
  std::chrono::milliseconds release_wait{0};
};

// How a start claims the identifier.
enum class InstanceClaimMode {
  // The first instance, or a later start that hands over to it.
  FirstOrHandOver,
  // A new program on trial after an update takes the claim from the program that started it, in
  // one step, so that no start in between finds the identifier free. Where the system cannot
  // take over a claim, as FirstOrHandOver.
  TakeOver,
};

// Called on the main thread of the first instance, from its event loop.
using SecondStartReceiver = std::function<void(SecondStart)>;

// Held by the first instance for as long as it runs.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
  // Any thread; later calls do nothing. Afterwards a new start becomes the first instance
  // (the program about to start anew in its own place lets go here). A claim that was taken over
  // is no longer held.
  virtual void release() = 0;
};

struct InstanceClaimResult {
  // Another instance runs; this start's command line has been offered to it (or could not be).
  bool handed_over = false;
  // The claim of a first instance; null when none could be made (then the start goes on alone).
  std::unique_ptr<InstanceClaim> claim;
};

}  // namespace kelvo
