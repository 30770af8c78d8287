/*
 * Keeps a table of gesture rows keyed by the pair (control, num), with the gesture type as the
 * value. Lookups and changes both go through find, so they agree on which row counts. The default
 * table is made by passing fixed rows through setGesture into a list that starts empty.
 */
#include "content/GestureList.h"

#include "content/GestureMap.h"

namespace Gesture
{
    namespace
    {
        struct DefaultRow { int type, control, num; };

        constexpr DefaultRow defaultTable[] = {
            { GestureMap::tilt,     GestureMap::controllerControl, 1 },
            { GestureMap::shake,    GestureMap::controllerControl, 2 },
            { GestureMap::radiate,  GestureMap::controllerControl, 74 },
            { GestureMap::spin,     GestureMap::controllerControl, 112 },
            { GestureMap::move,     GestureMap::controllerControl, 113 },
            { GestureMap::pressure, GestureMap::pressureControl,   -1 },
            { GestureMap::vibrato,  GestureMap::bendControl,       -1 },
            { GestureMap::bump,     GestureMap::noteControl,       39 },
            { GestureMap::shakeOn,  GestureMap::noteControl,       69 },
            { GestureMap::reset,    GestureMap::controllerControl, 123 },
        };
    }

    GestureList::GestureList (juce::ValueTree treeToUse)
        : ValueTreeWrapper (Ids::treeType)
    {
        attachOrCreate (std::move (treeToUse));
    }

    juce::ValueTree GestureList::createDefaultTree()
    {
        GestureList list { juce::ValueTree() };

        // The ten keys differ, so each call appends and the rows keep the table's order; a
        // repeated key would replace the earlier type instead.
        for (const auto& row : defaultTable)
            list.setGesture (row.type, row.control, row.num);

        return list.getTree();
    }

    juce::ValueTree GestureList::find (int control, int num) const
    {
        // The first match wins, so a later duplicate has no effect. Both values must match: in the
        // default table (208, -1) finds pressure, while (208, 0) finds nothing and getType gives
        // 11.
        for (const auto& child : tree)
            if (child.hasType (GestureMap::Ids::treeType)
                 && readValue<int> (child, GestureMap::Ids::control) == control
                 && readValue<int> (child, GestureMap::Ids::num) == num)
                return child;

        return {};
    }

    int GestureList::getType (int control, int num) const
    {
        const auto row = find (control, num);
        return row.isValid() ? readValue<int> (row, GestureMap::Ids::type) : GestureMap::none;
    }

    void GestureList::setGesture (int gestureType, int control, int num)
    {
        if (! tree.isValid())
            return;

        // find returns gesture rows only, so the wrapper binds to the row itself rather than
        // adding a child to it.
        if (auto row = find (control, num); row.isValid())
            GestureMap (row).setType (gestureType, true);
        else
            tree.appendChild (GestureMap::create (gestureType, control, num), nullptr);
    }
}
