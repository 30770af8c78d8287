/*
 * Connects the engine to the application's property trees in both directions. bind() forwards
 * property changes to the engine's callbacks, and update() and the report methods carry changes
 * from other threads to the message thread. Those queued changes hold a shared handle to the tree
 * and not this object, so they can still run after it is gone.
 */
#include "comm/protocol/CommLinkState.h"

#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

void CommLinkState::log (const juce::String& text)
{
    VeltLogger::log ("Comm", text);
}

void CommLinkState::bind (juce::ValueTree applicationTree, juce::ValueTree runtimeTree)
{
    // The member callback is looked up at each change, so it may be set after bind.
    appProperties.onCommTypeChanged = [this] (CommType type)
    {
        if (onCommTypeChanged)
            onCommTypeChanged (type);
    };
    appProperties.attachExisting (applicationTree);
    appProperties.setListening (true);

    commProperties.onRequestUserCallback = [this] (juce::int64 value)
    {
        if (onUserCallbackRequested)
            onUserCallbackRequested (value);
    };
    commProperties.onEnabled = [this] (bool enable)
    {
        if (onEnabledChanged)
            onEnabledChanged (enable);
    };
    commProperties.attachOrCreate (runtimeTree);
    commProperties.setListening (true);

    firmwareUpdateProperties.onUploadRunningChanged = [this] (bool running)
    {
        if (onUploadRunningChanged)
            onUploadRunningChanged (running);
    };
    firmwareUpdateProperties.onUpdateStartedChanged = [this] (bool updateStarted) { firmwareUpdateStarted = updateStarted; };
    firmwareUpdateProperties.attachOrCreate (runtimeTree);
    // The handles can be made only once the properties are attached, as they refer to the trees
    // those ended up with.
    linkTreeHandle = std::make_shared<const juce::ValueTree> (commProperties.getTree());
    firmwareTreeHandle = std::make_shared<const juce::ValueTree> (firmwareUpdateProperties.getTree());
    firmwareUpdateProperties.setListening (true);
    // Listening brings only later changes, so a value already in the tree is read once here;
    // otherwise an update started before bind would go unnoticed.
    firmwareUpdateStarted = firmwareUpdateProperties.isUpdateStarted();
}

std::optional<CommType> CommLinkState::getPreferredCommType() const
{
    if (! appProperties.isBound())
        return std::nullopt;

    return appProperties.getCommType();
}

//==================================================================================================
void CommLinkState::update (std::function<void (CommProperties&)> change)
{
    runOnMessageThread ([tree = linkTreeHandle, change = std::move (change)]
    {
        // The handle is null for a change requested before bind, which is then dropped.
        if (tree == nullptr)
            return;

        // A temporary wrapper is enough: a ValueTree refers to shared data, so what the change
        // writes lands in the bound tree.
        CommProperties state;
        state.attachExisting (*tree);

        if (state.isBound())
            change (state);
    });
}

void CommLinkState::postFirmwareSerialPortName (const juce::String& portName)
{
    runOnMessageThread ([tree = firmwareTreeHandle, portName]
    {
        if (tree == nullptr)
            return;

        FirmwareUpdateProperties state;
        state.attachExisting (*tree);
        state.setSerialPortName (portName);
    });
}

void CommLinkState::reportCommsError (const juce::String& text)
{
    log ("[comms error: " + text + " ]");
    // The text is stored before the toggle is sent, so that whoever reacts to the toggle finds it
    // there.
    CommProperties::appendCommsError (text);
    update ([] (CommProperties& state) { state.toggleReportCommsError(); });
}

void CommLinkState::reportCriticalCommsError (const juce::String& text)
{
    log ("[critical comms error: " + text + " ]");
    update ([text] (CommProperties& state) { state.reportCriticalCommsError (text); });
}
