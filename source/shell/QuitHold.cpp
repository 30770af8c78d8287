#include "shell/QuitHold.h"

#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <vector>

namespace
{
    // The holds that hold a quit now (message thread only).
    std::vector<const QuitHold*>& holdsHolding()
    {
        static std::vector<const QuitHold*> holds;
        return holds;
    }
}

QuitHold::QuitHold (juce::String whatToName, int bound)
    : what (std::move (whatToName)), boundMs (bound)
{
}

QuitHold::~QuitHold()
{
    // Work that outlives its holder must not keep the program from ever quitting.
    if (holding)
        release ("its holder went");
}

void QuitHold::attach (const juce::ValueTree& tree)
{
    runtime.attachExisting (findSelfOrAncestorOfType (tree, RuntimeRootProperties::Ids::treeType));
    runtime.onSystemRequestedQuit = [this]
    {
        if (! isBusy || ! isBusy())
            return;

        runtime.setPreferredQuitState (RuntimeRootProperties::holdQuit);

        if (! holding)
        {
            holding = true;
            holdsHolding().push_back (this);
            VeltLogger::log ("QuitHold", "The quit waits for " + what + " to end (at most "
                                             + juce::String (boundMs / 1000.0, 1) + " s)");
            // The bound runs from the first request: asking again does not lengthen it.
            startTimer (boundMs);
        }
    };
    runtime.setListening (true);
}

void QuitHold::workEnded()
{
    if (holding)
        release (what + " ended");
}

void QuitHold::timerCallback()
{
    stopTimer();

    if (onBoundPassed)
        onBoundPassed();

    // What it was told may have ended the work, and released the quit with it.
    if (holding)
        release (what + " did not end within " + juce::String (boundMs / 1000.0, 1) + " s");
}

void QuitHold::release (const juce::String& why)
{
    stopTimer();
    holding = false;
    auto& holds = holdsHolding();
    holds.erase (std::remove (holds.begin(), holds.end(), this), holds.end());

    const auto tree = runtime.getTree();
    const auto othersHold = std::any_of (holds.begin(), holds.end(), [&tree] (const QuitHold* other)
    {
        return other->runtime.getTree() == tree;
    });

    if (othersHold)
    {
        VeltLogger::log ("QuitHold", why + "; the quit still waits for other work");
        return;
    }

    VeltLogger::log ("QuitHold", why + "; the quit goes on");
    // Every other listener (the application's quit check) hears quitState 1.
    runtime.setInt (RuntimeRootProperties::quitNow, RuntimeRootProperties::Ids::quitState, false);
}
