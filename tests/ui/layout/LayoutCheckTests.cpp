/*
 * Runs layout::check on small pages built in memory and tests which faults come back. In the first
 * test a table pairs a builder function with the rules it should trigger, and a loop gives each
 * builder a fresh page, so no case sees another's components. The second test lays one page over
 * another through Options::beneath and asks only whether "under" is among the faults. The third
 * fixes how a fault spells its two paths. Builders must add components from back to front, since
 * later siblings draw over earlier ones.
 */
#include "LayoutCheck.h"

#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/Typefaces.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/** The layout check on small planted layouts: each fault it must find, and layouts it must pass. */
namespace
{
    /** A 300 x 200 page whose children the case adds; it owns them. */
    class Page : public juce::Component
    {
    public:
        Page()      { setSize (300, 200); }

        // Bounds are relative to the parent, which is the page itself when none is given. The page
        // owns the child even when another component is its parent, and the concrete type is
        // returned so a case can go on to configure it.
        template <typename Child>
        Child& add (std::unique_ptr<Child> child, juce::Rectangle<int> bounds, juce::Component* parent = nullptr)
        {
            // Taken before the move below, which leaves the pointer null.
            auto& added = *child;
            added.setBounds (bounds);
            (parent != nullptr ? *parent : *this).addAndMakeVisible (added);
            owned.push_back (std::move (child));
            return added;
        }

        juce::Label& label (const juce::String& text, juce::Rectangle<int> bounds, juce::Component* parent = nullptr)
        {
            // The first argument is the component name, left empty here, and the second is the
            // text shown.
            auto& made = add (std::make_unique<juce::Label> (juce::String(), text), bounds, parent);
            made.setFont (makeRegularFont (15.0f));
            // With no border the text has the label's whole width, so a case's bounds are the
            // exact room its text must fit.
            made.setBorderSize ({});
            return made;
        }

        juce::TextButton& button (const juce::String& text, juce::Rectangle<int> bounds, juce::Component* parent = nullptr)
        {
            return add (std::make_unique<juce::TextButton> (text), bounds, parent);
        }

    private:
        std::vector<std::unique_ptr<juce::Component>> owned;
    };

    /** Paints a text of its own at a point, in a 15 px font. */
    class PaintedText : public juce::Component
    {
    public:
        // The point is the left end of the text's baseline, not its top: { 4, 20 } puts the
        // letters above y = 20.
        PaintedText (juce::String t, juce::Point<int> at) : text (std::move (t)), where (at) {}

        void paint (juce::Graphics& g) override
        {
            g.setFont (makeRegularFont (15.0f));
            g.setColour (juce::Colours::white);
            // Draws one line with no wrapping or squeezing, so a long text runs on until the
            // component's edge clips it.
            g.drawSingleLineText (text, where.x, where.y);
        }

    private:
        juce::String text;
        juce::Point<int> where;
    };

    /** Paints a text squeezed into too little room, as drawFittedText does. */
    class FittedText : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            g.setFont (makeRegularFont (15.0f));
            // The last argument allows one line only, so the text cannot wrap and has to be
            // squeezed into the width.
            g.drawFittedText ("A text far too long for its room", getLocalBounds(), juce::Justification::centred, 1);
        }
    };

    /** A panel whose card is its lower half. */
    class HalfCard : public SolvaneDialogContent
    {
    public:
        HalfCard() : SolvaneDialogContent ({}, {}, {}, {}) {}
        // In the 200 high panel of the case that uses it, the card covers y 100 to 200; a button
        // at y 60 to 90 is inside the panel but above the card.
        float getHeightRatio() override     { return 0.5f; }
    };

    /** A filled area, for pictures to lie on. */
    class Fill : public juce::Component
    {
    public:
        explicit Fill (juce::Colour c, float cornerRadius = 0.0f) : colour (c), corner (cornerRadius) {}

        void paint (juce::Graphics& g) override
        {
            g.setColour (colour);
            // The half pixel inset leaves the outermost pixels only partly covered, so even an
            // opaque fill has soft edges.
            g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), corner);
        }

    private:
        juce::Colour colour;
        float corner;
    };

    /** An icon button: a filled chevron in one colour, as the steps' arrows are drawn. */
    std::unique_ptr<juce::DrawableButton> chevron (juce::Colour colour, bool toggles = false)
    {
        juce::Path path;
        path.addTriangle (0.0f, 0.0f, 16.0f, 8.0f, 0.0f, 16.0f);
        juce::DrawablePath picture;
        picture.setPath (path);
        picture.setFill (colour);

        auto button = std::make_unique<juce::DrawableButton> ("next", juce::DrawableButton::ImageFitted);
        // The button keeps its own copy of the drawable, so the local picture may go out of scope
        // on return.
        button->setImages (&picture);
        // A button that toggles counts as showing a state, which takes its colours out of the
        // contrast rule.
        button->setClickingTogglesState (toggles);
        return button;
    }

    /** A viewport over a list of the given size, its scrollbars `thickness` thick; the list is
        returned for the case to fill. */
    juce::Component& list (Page& p, juce::Rectangle<int> bounds, int width, int height, bool sidewaysBar = true, int thickness = 8)
    {
        // The vertical scrollbar is always allowed; only the sideways one can be switched off.
        // Bars take their thickness out of the window: a 300 wide list with an 8 thick vertical
        // bar leaves 292, the content width the tile cases use.
        auto& viewport = p.add (std::make_unique<juce::Viewport>(), bounds);
        viewport.setScrollBarThickness (thickness);
        viewport.setScrollBarsShown (true, sidewaysBar);
        auto content = std::make_unique<juce::Component>();
        content->setSize (width, height);
        auto& made = *content;
        // The viewport now owns the content and deletes it, hence the reference taken beforehand.
        // What a case adds to the content through the page still belongs to the page.
        viewport.setViewedComponent (content.release(), true);
        return made;
    }

    /** A row of twelve keys, 62 wide, one of them chosen. */
    void keys (Page& p, juce::Component& row, int chosen)
    {
        for (int i = 0; i < 12; ++i)
        {
            // Twelve keys of 62 make 744, the content width the cases give the row. Key 7 spans
            // 434 to 496, beyond a 300 wide window that has not been scrolled.
            auto& key = p.button (juce::String (i), { i * 62, 0, 62, 50 }, &row);
            // The 7 is a radio group id and has nothing to do with the key at index 7 that some
            // cases choose.
            key.setRadioGroupId (7);
            key.setToggleState (i == chosen, juce::dontSendNotification);
        }
    }

    /** A tile: a cover that takes clicks, its name under it or beside it. */
    void tile (Page& p, juce::Component& parent, juce::Rectangle<int> bounds, bool nameBeside)
    {
        // With the name below, a tile at y 0 in a 120 high window shows its cover whole (0 to 100)
        // but cuts the name (105 to 135), which is the fault. With the name beside, a tile at y 70
        // in a 100 high window has both cover (70 to 130) and name (85 to 115) cut, which plainly
        // reads as a row to scroll to.
        auto& cell = p.add (std::make_unique<juce::Component>(), bounds, &parent);
        auto& cover = p.add (std::make_unique<juce::DrawableButton> ("cover", juce::DrawableButton::ImageFitted),
                             nameBeside ? juce::Rectangle<int> (0, 0, 60, 60) : juce::Rectangle<int> (0, 0, 150, 100), &cell);
        // A button takes its name as its text as well; clearing it leaves the label as the tile's
        // only text.
        cover.setButtonText ({});
        p.label ("Deep Sub", nameBeside ? juce::Rectangle<int> (70, 15, 80, 30) : juce::Rectangle<int> (0, 105, 150, 30), &cell);
    }

    // An aggregate, so a case that needs no exceptions simply leaves the last member out.
    struct Case
    {
        const char* what;
        std::function<void (Page&)> build;
        juce::StringArray expectedRules;    // the rules of the faults found, in the order found
        std::vector<layout::Exception> exceptions;
    };

    // Keeps order and repeats, so a fault reported twice or in another order fails a case just as
    // a missing one does.
    juce::StringArray rulesOf (const std::vector<layout::Fault>& faults)
    {
        juce::StringArray rules;
        for (const auto& fault : faults)
            rules.add (fault.rule);
        return rules;
    }
}

TEST (LayoutCheck, FindsEachPlantedFaultAndPassesSoundLayouts)
{
    // The quotes are part of the patterns and match the shown text as paths write it. The case
    // using "Open" instead of "Save" proves that both patterns must match.
    const layout::Exception overlayMeantOver { "overlap", "\"Busy\"", "\"Save\"", "the overlay is meant to lie over" };

    // Expected rules follow the bounds. A label from x 10 to 130 meets a button starting at 110,
    // so they overlap by 20. A button from 250 to 350 passes the page's 300 edge, and its text is
    // cut too, hence two rules. A 40 x 24 button is wide enough but under the minimum of 30 in
    // height.
    const Case cases[] = {
        { "a label and a button side by side",
          [] (Page& p) { p.label ("Name", { 10, 10, 100, 30 }); p.button ("Save", { 120, 10, 100, 30 }); }, {} },
        { "a label running over a button",
          [] (Page& p) { p.label ("Name", { 10, 10, 120, 30 }); p.button ("Save", { 110, 10, 100, 30 }); }, { "overlap" } },
        { "the same overlap, excused by name",
          [] (Page& p) { p.label ("Busy", { 10, 10, 120, 30 }); p.button ("Save", { 110, 10, 100, 30 }); }, {}, { overlayMeantOver } },
        { "an exception names one pair only",
          [] (Page& p) { p.label ("Busy", { 10, 10, 120, 30 }); p.button ("Open", { 110, 10, 100, 30 }); }, { "overlap" }, { overlayMeantOver } },
        { "a button past its parent's right edge",
          [] (Page& p) { p.button ("Save", { 250, 10, 100, 30 }); }, { "outside", "text" } },
        { "a container past the edge, holding a label",
          [] (Page& p)
          {
              // The box ends at 320 x 210 on a 300 x 200 page, while its label, at 200 to 250
              // across and 150 to 170 down, stays inside. The fault is therefore the box's alone;
              // the next case has the same box without a label and expects none.
              auto& box = p.add (std::make_unique<juce::Component>(), { 200, 150, 120, 60 });
              p.label ("Name", { 0, 0, 50, 20 }, &box);
          },
          { "outside" } },
        { "an empty container past the edge holds nothing to cut",
          [] (Page& p) { p.add (std::make_unique<juce::Component>(), { 200, 150, 120, 60 }); }, {} },
        { "a button under the clickable minimum",
          [] (Page& p) { p.button ("+", { 10, 10, 40, 24 }); }, { "small" } },
        { "a label's text wider than the label",
          [] (Page& p) { p.label ("Chord Quantization", { 10, 10, 60, 30 }); }, { "text" } },
        { "a two-line label whose lines fit",
          [] (Page& p) { p.label ("Chord\nQuantization", { 10, 10, 100, 40 }); }, {} },
        { "a label squeezing its one line where two would fit",
          [] (Page& p) { p.label ("Chord Quantization", { 10, 10, 100, 40 }); }, { "text" } },
        { "painted text running past its component",
          [] (Page& p) { p.add (std::make_unique<PaintedText> ("Song Length", juce::Point<int> { 4, 20 }), { 10, 10, 40, 30 }); }, { "text" } },
        { "painted text squeezed to fit",
          [] (Page& p) { p.add (std::make_unique<FittedText>(), { 10, 10, 90, 30 }); }, { "text" } },
        { "painted text under a child button",
          [] (Page& p)
          {
              auto& painter = p.add (std::make_unique<PaintedText> ("Preset title", juce::Point<int> { 10, 30 }), { 0, 0, 300, 100 });
              // A child paints after its parent, so the button, from x 40 to 140, covers part of
              // the title that starts at x 10.
              p.button ("Cover", { 40, 10, 100, 60 }, &painter);
          },
          { "overlap" } },
        { "a list row scrolled beyond its viewport's window",
          [] (Page& p)
          {
              auto& viewport = p.add (std::make_unique<juce::Viewport>(), { 0, 0, 300, 100 });
              auto list = std::make_unique<juce::Component>();
              list->setSize (300, 400);
              auto& content = *list;
              // The row lies at y 350 to 380, far below the 100 high window, but within the 400
              // high content it is measured against.
              p.label ("Last row", { 10, 350, 100, 30 }, &content);
              viewport.setViewedComponent (list.release(), true);
          },
          {} },
        { "a panel's child outside its card",
          [] (Page& p)
          {
              auto& panel = p.add (std::make_unique<HalfCard>(), { 0, 0, 300, 200 });
              p.button ("Share", { 10, 60, 100, 30 }, &panel);
          },
          { "outside" } },
        { "a decorative button that takes no clicks is a picture, not a small control",
          [] (Page& p) { p.add (std::make_unique<juce::DrawableButton> ("icon", juce::DrawableButton::ImageFitted), { 10, 10, 20, 30 })
                             .setInterceptsMouseClicks (false, false); }, {} },
        { "a decorative picture under a label",
          [] (Page& p)
          {
              p.add (std::make_unique<juce::DrawableButton> ("icon", juce::DrawableButton::ImageFitted), { 10, 10, 20, 30 })
                  .setInterceptsMouseClicks (false, false);
              // Label and icon share x 20 to 30. Taking no clicks frees the icon from the size
              // rule, not from the overlap rule.
              p.label ("Name", { 20, 10, 100, 30 });
          },
          { "overlap" } },
        { "a hidden button is not looked at",
          [] (Page& p) { p.button ("Save", { 250, 10, 10, 10 }).setVisible (false); }, {} },
        { "a row of keys wider than its room, with no scrollbar to say so",
          [] (Page& p) { keys (p, list (p, { 0, 0, 300, 50 }, 744, 50, false), 0); }, { "hidden" } },
        { "the same row with its scrollbar",
          [] (Page& p) { keys (p, list (p, { 0, 0, 300, 58 }, 744, 50), 0); }, {} },
        { "the chosen key out of view of its row",
          [] (Page& p) { keys (p, list (p, { 0, 0, 300, 58 }, 744, 50), 7); }, { "hidden" } },
        { "the chosen key scrolled into view",
          [] (Page& p)
          {
              auto& row = list (p, { 0, 0, 300, 58 }, 744, 50);
              keys (p, row, 7);
              // The row's parent is the viewport's inner content holder, and the viewport is one
              // level further up. At 300 the window shows x 300 to 600, which holds key 7 whole;
              // the 744 wide row can scroll as far as 444.
              dynamic_cast<juce::Viewport*> (row.getParentComponent()->getParentComponent())->setViewPosition (300, 0);
          },
          {} },
        { "a tile's cover whole in its list, its name cut off by the list's edge",
          [] (Page& p) { tile (p, list (p, { 0, 0, 300, 120 }, 292, 400), { 10, 0, 150, 140 }, false); }, { "hidden" } },
        { "a row cut by the list's edge, cover and name alike",
          [] (Page& p) { tile (p, list (p, { 0, 0, 300, 100 }, 292, 400), { 10, 70, 150, 60 }, true); }, {} },
        { "a black icon on purple",
          [] (Page& p) { p.add (chevron (juce::Colours::black), { 10, 10, 40, 40 }, &p.add (std::make_unique<Fill> (juce::Colour (0xff5028f5)), { 0, 0, 300, 200 })); },
          { "contrast" } },
        { "a white icon on purple",
          [] (Page& p) { p.add (chevron (juce::Colours::white), { 10, 10, 40, 40 }, &p.add (std::make_unique<Fill> (juce::Colour (0xff5028f5)), { 0, 0, 300, 200 })); },
          {} },
        { "a dark toggle that is off shows its state by its colour",
          [] (Page& p) { p.add (chevron (juce::Colour (0xff202020), true), { 10, 10, 40, 40 }, &p.add (std::make_unique<Fill> (juce::Colours::black), { 0, 0, 300, 200 })); },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Page page;
        c.build (page);
        layout::Options options;
        options.exceptions = c.exceptions;
        const auto faults = layout::check (page, options);
        // Comparing joined strings checks number, order and kind of fault at once, and the full
        // description is printed on a mismatch.
        EXPECT_EQ (rulesOf (faults).joinIntoString (", "), c.expectedRules.joinIntoString (", ")) << layout::describe (faults);
    }
}

/** A view drawn over another: where it draws a control, text or picture over one of the view
    beneath, it must cover it, as a card does; a spinner and its text drawn straight onto the dim
    mix with what lies under them. */
TEST (LayoutCheck, TheViewOnTopCoversWhatItDrawsOver)
{
    struct Over
    {
        const char* what;
        juce::Colour card;      // transparent: none
        juce::Rectangle<int> spinner;
        bool expected;
    };

    // A default juce::Colour is fully transparent, which the loop takes to mean that no card is
    // added.
    const juce::Colour opaque (0xff323232), none;
    // The label beneath covers x 20 to 140 and y 20 to 50, so a spinner at { 40, 30, 60, 40 } lies
    // across it, while one starting at x 200 is clear of it.
    const Over cases[] = {
        { "a spinner over the label beneath, on the dim alone", none,                 { 40, 30, 60, 40 },   true },
        { "the same spinner on an opaque card",                 opaque,               { 40, 30, 60, 40 },   false },
        { "the spinner on a card that lets the label through",  opaque.withAlpha (0.7f), { 40, 30, 60, 40 }, true },
        { "a spinner beside the label beneath",                 none,                 { 200, 120, 60, 40 }, false },
        { "a spinner over text the view beneath paints itself", none,                 { 150, 150, 60, 40 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Page beneath, top;
        // A component starts invisible, and this page has no parent to make it visible through
        // addAndMakeVisible.
        beneath.setVisible (true);
        beneath.label ("Lead Default", { 20, 20, 120, 30 });
        beneath.add (std::make_unique<PaintedText> ("Bass Default", juce::Point<int> { 4, 20 }), { 150, 150, 140, 30 });

        // The dim, as a dialog's.
        top.add (std::make_unique<SolvaneDialog::SemiTransparentBackground>(), { 0, 0, 300, 200 }).setDimming (0.8f);

        // A card with round corners: over the label beneath, their smoothed edges are not a fault.
        if (! c.card.isTransparent())
            top.add (std::make_unique<Fill> (c.card, 20.0f), { 25, 25, 160, 80 });

        // Added last, so it draws over dim and card. Its bounds, x 40 to 100 and y 30 to 70, lie
        // wholly within the card, clear of the rounded corners, so only the card's opacity decides
        // the outcome.
        top.add (chevron (juce::Colours::white), c.spinner).setInterceptsMouseClicks (false, false);

        layout::Options options;
        // Holds a plain pointer, so the page beneath must outlive the check.
        options.beneath = { &beneath };
        const auto faults = layout::check (top, options);
        // Looks for this one rule only; other faults on the page do not affect the result.
        EXPECT_EQ (rulesOf (faults).contains ("under"), c.expected) << layout::describe (faults);
    }
}

TEST (LayoutCheck, AFaultNamesTheComponentsByClassNameAndText)
{
    Page page;
    // The helper leaves the name empty, so this supplies the part after "#" in the expected path.
    page.label ("Name", { 10, 10, 120, 30 }).setName ("titleLabel");
    page.button ("Save", { 110, 10, 100, 30 });

    const auto faults = layout::check (page, {});
    // Stops the test here on any other count, so faults[0] below is never read from an empty list.
    ASSERT_EQ (faults.size(), 1u);
    // The button, added later and lying on top, is the component at fault, and the label is the
    // other. Checking only the ends leaves the middle of the path free to change.
    EXPECT_TRUE (faults[0].path.endsWith ("juce::TextButton \"Save\"")) << faults[0].path;
    EXPECT_TRUE (faults[0].other.endsWith ("juce::Label#titleLabel \"Name\"")) << faults[0].other;
    EXPECT_TRUE (faults[0].path.startsWith ("(anonymous namespace)::Page")) << faults[0].path;
}
