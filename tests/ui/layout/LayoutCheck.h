#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    A check of a screen's layout as a user sees it: it walks the visible component tree under a
    root and paints every component's own drawing into a recording context, and reports

    - "outside": a component that holds a control or a text lies outside its parent (outside a
      dialog panel's card, for the panel's own children), so part of it is cut off;
    - "overlap": two controls or texts draw over one another, or painted text lies under a
      control (neither being the other's ancestor);
    - "small": a control smaller than the clickable minimum in width or height;
    - "text": a text that does not fit its bounds in its font: a label, button or field whose text
      is wider than its room, or painted text that is squeezed narrower than its font or cut off
      by its component's edges.

    Controls are buttons, sliders, combo boxes and editable text fields; texts are labels, button
    texts, text fields with text and glyphs a component paints itself. A component scrolled by a
    viewport (or by a component the options say scrolls) may lie outside it; everything else must
    fit.

    Exceptions name a rule and two patterns: a fault is excused when the component's path contains
    the first and (for overlaps) the other component's path contains the second; each carries its
    reason, for the person who reads the table.
*/
namespace layout
{
    struct Fault
    {
        juce::String rule;      // "outside", "overlap", "small" or "text"
        juce::String path;      // of the component at fault, from the root
        juce::String detail;    // what is wrong, with the figures
        juce::String other;     // the other component of an overlap

        juce::String describe() const;
    };

    struct Exception
    {
        juce::String rule;
        juce::String path;          // contained in the component's path
        juce::String other;         // contained in the other component's path (overlaps); empty: any
        juce::String reason;

        bool excuses (const Fault& fault) const;
    };

    struct Options
    {
        /** The smallest width and height a control may have. */
        int clickableMinimum = 30;
        std::vector<Exception> exceptions;
        /** Whether a component scrolls its children (they may lie beyond it and are checked
            against their own bounds); a viewport's window always does. */
        std::function<bool (juce::Component&)> scrolls;
    };

    /** Every fault of the visible tree under the root, exceptions taken out. */
    std::vector<Fault> check (juce::Component& root, const Options& options);

    /** The faults as lines, for a test's failure message. */
    juce::String describe (const std::vector<Fault>& faults);

    /** How a component shows in a path: its class, its component name after "#", and its text
        (a label's or button's) in quotes. */
    juce::String describeComponent (juce::Component& component);
}
