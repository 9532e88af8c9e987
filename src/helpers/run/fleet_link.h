// What the ranks of a fleet run share: how often they talk, how long they
// wait for each other, and the kind of a message.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace fleet {

constexpr int message_tag = 7201;
constexpr int64_t second_ns = 1'000'000'000;
constexpr int64_t alive_interval_ns = second_ns;
constexpr int64_t silence_limit_ns = 10 * second_ns;
// A message that has begun to arrive is whole within this, or its sender is gone.
constexpr int64_t arrival_limit_ns = 30 * second_ns;
// How long the test station gives the stations to stop and answer once a
// run has failed, and the last sends to go out.
constexpr int64_t stop_limit_ns = 30 * second_ns;
constexpr int64_t send_limit_ns = 10 * second_ns;
// Between two polls of a rank that only waits.
constexpr useconds_t idle_poll_us = 2000;

// A message's "kind" ("hello", "start", "stopped" ...), "" when it has none.
inline std::string kind_of(const nlohmann::json& message) {
    return message.is_object() && message.contains("kind") && message["kind"].is_string()
               ? message["kind"].get<std::string>()
               : std::string();
}

// This station's host name, in UTF-8.
std::string this_host();

}  // namespace fleet
