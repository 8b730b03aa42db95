/*
 * Runs the window state commands against a real store that keeps its file in a temporary folder.
 * Arguments go in as JSON, the handler is looked up in the module by name, and its answer is
 * caught in a callback and compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "bridge/command_module.h"

namespace kelvo {
namespace {

class WindowStateCommandsTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kelvo-bridge-state-" + std::to_string(::getpid()));
  // The store gets its folder from a callback that reads the member above. The window lookup finds
  // nothing, so every label counts as unknown.
  std::shared_ptr<WindowStateStore> store = WindowStateStore::create(
      [this]() -> Result<std::filesystem::path> { return folder; }, *PersistFlags::from_bits(47),
      [](const std::string&) -> std::shared_ptr<Window> { return nullptr; });
  CommandModule module = window_state_module(store);

  void TearDown() override { std::filesystem::remove_all(folder); }

  InvokeAnswer run(const std::string& command, nlohmann::json args) {
    InvokeCall call;
    call.body = std::move(args);
    CommandContext context{call, command, nullptr, nullptr};
    std::optional<InvokeAnswer> answer;
    // The callback writes to a local variable, so the handler must answer before run returns.
    module.at(command)(context, [&](InvokeAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(InvokeAnswer::failure("<no answer>"));
  }
  static std::string error_text(const InvokeAnswer& answer) {
    return answer.ok ? "<ok>" : std::get<nlohmann::json>(answer.value).get<std::string>();
  }
};

TEST_F(WindowStateCommandsTest, CommandsReachTheStoreAndCheckTheirArguments) {
  auto name = run("filename", nlohmann::json::object());
  ASSERT_TRUE(name.ok);
  EXPECT_EQ(std::get<nlohmann::json>(name.value), store->filename());

  EXPECT_EQ(error_text(run("save_window_state", nlohmann::json::object())),
            "command save_window_state missing required key flags");
  // A number written as a string is refused, not converted.
  EXPECT_EQ(error_text(run("save_window_state", {{"flags", "47"}})),
            "invalid args `flags` for command `save_window_state`: invalid type: string \"47\", "
            "expected an unsigned 32-bit number");
  EXPECT_TRUE(run("save_window_state", {{"flags", 47}}).ok);
  EXPECT_TRUE(std::filesystem::exists(folder / store->filename()));

  EXPECT_EQ(error_text(run("restore_state", {{"flags", 1}})),
            "command restore_state missing required key label");
  // With all arguments valid, the error now comes from the failed window lookup.
  EXPECT_EQ(error_text(run("restore_state", {{"label", "nirgends"}, {"flags", 1}})),
            "Couldn't find window with label: nirgends");
}

}  // namespace
}  // namespace kelvo
