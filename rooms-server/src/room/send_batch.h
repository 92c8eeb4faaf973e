#pragma once
// The sends of one fan-out, handed to the kernel together. A room's state goes to every member,
// each on its own socket; one send() each costs a system call each. While a SendBatch is open on
// a thread, the outgoing streams there only say that they have bytes to write, and when it
// closes one io_uring submission writes them all (each with MSG_DONTWAIT, so that each completes
// at once: written, partly written, or refused by a full socket). Without io_uring (an old
// kernel, or one that forbids it) each stream writes at once, as it does outside a batch.

#include <cstddef>
#include <vector>

namespace ruvo::room {

class OutgoingStream;

class SendBatch {
public:
    SendBatch();
    ~SendBatch();  // writes what was added
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;

    // The batch open on this thread, if any.
    static SendBatch* current();
    // Takes `stream`'s write into the batch; false when the stream must write by itself. Each
    // stream is added once however many frames it gets.
    bool add(OutgoingStream& stream);

private:
    void submit();

    SendBatch* outer_;
    std::vector<OutgoingStream*> streams_;
};

}  // namespace ruvo::room
