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
      by its component's edges;
    - "hidden": what a scrolling list keeps out of sight with no sign: a list longer or wider than
      the room that shows it with no scrollbar on that side, a sideways row whose chosen button
      lies out of view, or an item of a list whose picture shows whole while its name is cut off
      by the list's edge (a cover with its title under the bar below the list);
    - "under": a control, text or picture of a view beneath (Options::beneath) that shows through
      where the view on top draws one of its own without covering it: the top view's drawing is
      not opaque there, so the two mix;
    - "contrast": an icon or picture drawn in a colour too close to what lies behind it (below
      Options::minimumContrast, as WCAG 2.2 measures contrast) on a plain fill. Disabled controls
      are left out, as are buttons that show a state (toggles), whose colours say which state they
      are in, and icons over a picture, whose colours vary too much to stand for one background.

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
        juce::String rule;      // "outside", "overlap", "small", "text", "hidden", "under" or "contrast"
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
        /** Views that show beneath the root, bottom first, laid over the same area (a dialog's
            opener and the pages under it): checked for what shows through the root ("under"). */
        std::vector<juce::Component*> beneath;
        /** The least contrast ratio of an icon with its background: 3:1, WCAG 2.2's for graphics
            (criterion 1.4.11); 0 leaves contrast unchecked. */
        float minimumContrast = 3.0f;
    };

    /** Every fault of the visible tree under the root, exceptions taken out. */
    std::vector<Fault> check (juce::Component& root, const Options& options);

    /** The faults as lines, for a test's failure message. */
    juce::String describe (const std::vector<Fault>& faults);

    /** How a component shows in a path: its class, its component name after "#", and its text
        (a label's or button's) in quotes. */
    juce::String describeComponent (juce::Component& component);
}
