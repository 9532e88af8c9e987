// One rank's messages in a fleet run: JSON texts over Open MPI. Sends go out
// at once and are kept until MPI says they are done; receives take whatever
// has come, from anyone. No call waits without a deadline of its own, so a
// rank that fails, hangs or dies cannot hold the others.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <list>
#include <nlohmann/json.hpp>
#include <string>

class Mailbox {
  public:
    void send(int to, const nlohmann::json& message);
    // The next message that has come; false when none has.
    bool receive(int& from, nlohmann::json& message);
    // Whether every send has gone out before the deadline.
    bool drain(int64_t deadline_ns);
    bool broken() const { return broken_; }

  private:
    struct Pending {
        MPI_Request request;
        std::string bytes;
    };
    void tend_sends();

    std::list<Pending> sends_;  // the bytes stay where MPI reads them
    bool broken_ = false;
};
