#pragma once

#include "comm/state/CommType.h"
#include "shell/TreeProperty.h"

#include <functional>

/**
    The saved application settings of one device type, kept under that type's child of the
    persistent root: the welcome-screen flag, a per-settings-file user id, the preferred link and
    the address of the firmware feed ("firmwareFeedUrl", empty: no feed is known for this build;
    the program itself never writes an address there).

    Binding an existing tree fills in what is missing and removes keys of older versions that
    nothing writes any more ("editBufferImage" and the four "Last...LoopCrc" keys).
*/
class KiruAppProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType            { "KiruAppProperties" };
        static inline const juce::Identifier WelcomeScreenActive { "WelcomeScreenActive" };
        static inline const juce::Identifier UserUUID            { "UserUUID" };
        static inline const juce::Identifier commType            { "commType" };
        static inline const juce::Identifier firmwareFeedUrl     { "firmwareFeedUrl" };
    };

    KiruAppProperties();

    /** The stored text mapped through commTypeFromString: unknown or missing text is none (3). */
    CommType getCommType() const                    { return commTypeFromString (commType.get()); }
    /** Written as its text, without notifying this wrapper. */
    void setCommType (CommType value)               { commType.set (commTypeToString (value), false); }

    bool getWelcomeScreenActive() const             { return welcomeScreenActive.get(); }
    void setWelcomeScreenActive (bool active)       { welcomeScreenActive.set (active, true); }

    juce::String getFirmwareFeedUrl() const         { return firmwareFeedUrl.get(); }

    /** Called only when set, with the new link kind. */
    std::function<void (CommType)> onCommTypeChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;
    void treeAttached() override;

private:
    TreeProperty<bool> welcomeScreenActive  { *this, Ids::WelcomeScreenActive, true };
    TreeProperty<juce::String> userUuid     { *this, Ids::UserUUID };   // a new id for each new tree
    TreeProperty<juce::String> commType     { *this, Ids::commType, commTypeToString (CommType::serialCommType) };
    TreeProperty<juce::String> firmwareFeedUrl { *this, Ids::firmwareFeedUrl };
};
