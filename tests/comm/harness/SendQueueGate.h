#pragma once

#include "comm/engine/Comm.h"

/** Queues an entry at the back of `comm`'s send queue that, once started, waits for `gate`
    (timeoutMs at most) and ends itself: what is queued after it waits behind it. */
inline void holdSendQueue (Comm& comm, juce::WaitableEvent& gate, int timeoutMs = 10000)
{
    comm.enqueue ([&comm, &gate, timeoutMs] (SendQueueAction a)
    {
        if (a == SendQueueAction::start)
        {
            gate.wait (timeoutMs);
            comm.resetActiveSendEvent();
        }
    }, "hold the queue", true);
}
