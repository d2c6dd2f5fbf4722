#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

// Runs action on a thread of its own and waits at most timeoutMs for its result.
// Nothing when it has not finished by then: a call that hangs fails the test
// instead of hanging it (the thread is left to end with the process).
template <typename Action>
auto Bounded(int timeoutMs, Action action) -> std::optional<decltype(action())> {
  auto promise = std::make_shared<std::promise<decltype(action())>>();
  auto result = promise->get_future();
  std::thread([promise, action]() mutable { promise->set_value(action()); }).detach();
  if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return std::nullopt;
  return result.get();
}
