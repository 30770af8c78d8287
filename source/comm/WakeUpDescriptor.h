#pragma once

/** An event descriptor that a thread waiting in poll() includes in its set, so that another thread
    can wake it at once (to stop, or because there is work) instead of waiting out the poll. */
class WakeUpDescriptor
{
public:
    WakeUpDescriptor();
    ~WakeUpDescriptor();

    /** Makes the descriptor readable until the next drain. Any thread. */
    void wakeUp();

    /** Makes it unreadable again. */
    void drain();

    int get() const noexcept    { return descriptor; }

private:
    int descriptor = -1;

    WakeUpDescriptor (const WakeUpDescriptor&) = delete;
    WakeUpDescriptor& operator= (const WakeUpDescriptor&) = delete;
};
