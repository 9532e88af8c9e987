/*
 * Carries JSON messages between ranks with MPI calls that do not block. A send stays in a list
 * with its bytes until MPI reports it complete, and send, receive and drain each move that list
 * forward through tend_sends, so a rank has to keep calling one of them. An MPI call that fails,
 * or a body that does not arrive in time, sets broken_, which is never cleared.
 */
#include "helpers/run/mailbox.h"

#include <unistd.h>

#include "helpers/run/fleet_link.h"
#include "platform/monotonic_clock.h"

void Mailbox::send(int to, const nlohmann::json& message) {
    // dump() throws on strings that are not UTF-8, so Latin-1 text has to be converted before it
    // gets here.
    sends_.push_back(Pending{MPI_REQUEST_NULL, message.dump()});
    Pending& pending = sends_.back();
    if (MPI_Isend(pending.bytes.data(), static_cast<int>(pending.bytes.size()), MPI_CHAR, to,
                  fleet::message_tag, MPI_COMM_WORLD, &pending.request) != MPI_SUCCESS) {
        broken_ = true;
        sends_.pop_back();
    }
    tend_sends();
}

bool Mailbox::receive(int& from, nlohmann::json& message) {
    tend_sends();
    int flag = 0;
    MPI_Message handle;
    MPI_Status status;
    // The matched probe gives the size before the buffer is made and ties the handle to this very
    // message, which no other receive can then take.
    if (MPI_Improbe(MPI_ANY_SOURCE, fleet::message_tag, MPI_COMM_WORLD, &flag, &handle, &status) !=
        MPI_SUCCESS) {
        broken_ = true;
        return false;
    }
    if (flag == 0) return false;
    int count = 0;
    MPI_Get_count(&status, MPI_CHAR, &count);
    std::string bytes(static_cast<size_t>(count), '\0');
    MPI_Request request;
    if (MPI_Imrecv(bytes.data(), count, MPI_CHAR, &handle, &request) != MPI_SUCCESS) {
        broken_ = true;
        return false;
    }
    const int64_t deadline = monotonic_ns() + fleet::arrival_limit_ns;
    for (;;) {
        int done = 0;
        if (MPI_Test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
            broken_ = true;
            return false;
        }
        if (done != 0) break;
        if (monotonic_ns() > deadline) {
            broken_ = true;
            return false;
        }
        usleep(100);
    }
    from = status.MPI_SOURCE;
    message = nlohmann::json::parse(bytes, nullptr, false);
    // A message that is not a JSON object has been consumed by now, yet gives the same false as an
    // empty mailbox.
    return message.is_object();
}

bool Mailbox::drain(int64_t deadline_ns) {
    while (!sends_.empty()) {
        tend_sends();
        // Looked at again before the deadline, so sends that completed just now count as success
        // even when time is up.
        if (sends_.empty()) break;
        if (monotonic_ns() > deadline_ns || broken_) return false;
        usleep(200);
    }
    return true;
}

void Mailbox::tend_sends() {
    for (auto it = sends_.begin(); it != sends_.end();) {
        int done = 0;
        if (MPI_Test(&it->request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
            broken_ = true;
            return;
        }
        // Sends may complete in another order than they were posted; erasing one from the list
        // leaves the bytes of the others where they are.
        it = done != 0 ? sends_.erase(it) : std::next(it);
    }
}
