#pragma once

#include "comm/protocol/Comm.h"
#include "support/Patience.h"

/** Queues an entry at the back of `comm`'s send queue that, once started, waits for `gate`
    (test::patienceMs at most) and ends itself: what is queued after it waits behind it. */
inline void holdSendQueue (Comm& comm, juce::WaitableEvent& gate)
{
    comm.enqueue ([&comm, &gate] (SendQueueAction a)
    {
        if (a == SendQueueAction::start)
        {
            gate.wait (test::patienceMs);
            comm.resetActiveSendEvent();
        }
    }, "hold the queue", true);
}
