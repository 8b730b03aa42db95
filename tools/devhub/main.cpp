// kelvo-devhub: a local HTTPS hub for development and the end-to-end tests.

#include <pthread.h>

#include <csignal>
#include <iostream>

#include "hub_server.h"
#include "options.h"
#include "request_log.h"
#include "scenario.h"

int main(int argc, char** argv) {
  using namespace kelvo::devhub;

  auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "kelvo-devhub: " << options.error().text() << '\n' << usage_text();
    return 2;
  }
  if (options->show_help) {
    std::cout << usage_text();
    return 0;
  }

  Scenario scenario;
  if (!options->scenario.empty()) {
    auto loaded = load_scenario(options->scenario);
    if (!loaded) {
      std::cerr << "kelvo-devhub: " << loaded.error().text() << '\n';
      return 2;
    }
    scenario = std::move(loaded.value());
  }
  auto log = RequestLog::open(options->record);
  if (!log) {
    std::cerr << "kelvo-devhub: " << log.error().text() << '\n';
    return 2;
  }

  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that goes away mid-answer must not end the hub.
  std::signal(SIGPIPE, SIG_IGN);

  ScenarioState state(std::move(scenario));
  HubServer server(options.value(), state, *log.value());
  if (auto started = server.start(); !started) {
    std::cerr << "kelvo-devhub: " << started.error().text() << '\n';
    return 1;
  }
  std::cerr << "kelvo-devhub: listening on https://localhost:" << options->port
            << " and https://localhost:" << options->second_port << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  std::cerr << "kelvo-devhub: stopping" << std::endl;
  server.stop();
  return 0;
}
