/*
 * Serialises use of the looper by holding one process-wide recursive lock for the object's
 * lifetime.
 */
#include "songmidi/MidiLooperWrapper.h"

#include "looper/Looper.h"

MidiLooperWrapper::MidiLooperWrapper()
    : hold (renderLock())
{
    // Runs with the lock already held by the initialiser above.
    looper::looperInit();
}

MidiLooperWrapper::~MidiLooperWrapper() = default;

std::recursive_mutex& MidiLooperWrapper::renderLock()
{
    static std::recursive_mutex lock;
    return lock;
}
