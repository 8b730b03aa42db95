#pragma once
// The dev hub's HTTPS servers: the hub's origin and a foreign origin on a second port, both
// answering the demo pages, the probe and the manifest, shaped by the scenario in force.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.h"
#include "options.h"
#include "request_log.h"
#include "scenario.h"

namespace httplib {
class Server;
}

namespace kelvo::devhub {

// Wakes every stalled or delayed answer when the hub shuts down.
class StopSignal {
 public:
  // True when the stop came before the time was up.
  bool wait_for(std::chrono::milliseconds duration);
  void trigger();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

class HubServer {
 public:
  HubServer(Options options, ScenarioState& scenario, RequestLog& log);
  ~HubServer();
  HubServer(const HubServer&) = delete;
  HubServer& operator=(const HubServer&) = delete;

  Result<void> start();
  void stop();

 private:
  void install_routes(httplib::Server& server, int port);

  Options options_;
  ScenarioState& scenario_;
  RequestLog& log_;
  StopSignal stop_signal_;
  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> listeners_;
};

}  // namespace kelvo::devhub
