/*
 * Checks a live JUCE component tree against layout rules and returns the breaches as a list of
 * faults. A walk first flattens the visible tree into a list of nodes, parents before children,
 * then paints the nodes one by one into separate images to learn where glyphs and pixels land. The
 * rules read that shared list and hand their findings to one reporting function, which drops the
 * excused ones. The rules on views beneath and on contrast also need a snapshot of the whole root,
 * so they run last and depend on the options. Nodes refer to one another by index, so the list
 * must be complete before painting and keep its order afterwards.
 */
#include "LayoutCheck.h"

#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/SolvaneDialogContent.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

namespace layout
{
namespace
{
    // Since typeid is applied to a reference to a polymorphic object, it gives the dynamic class,
    // and a subclass appears under its own name.
    juce::String className (const juce::Component& component)
    {
        int status = 0;
        const auto* mangled = typeid (component).name();
        // The demangler allocates its result with malloc, so the owner must release it with
        // std::free and not delete. On failure the raw mangled name is returned instead.
        std::unique_ptr<char, decltype (&std::free)> demangled (abi::__cxa_demangle (mangled, nullptr, nullptr, &status), &std::free);
        return status == 0 && demangled != nullptr ? juce::String (demangled.get()) : juce::String (mangled);
    }

    // The first matching class decides, and a component of another class gives an empty string.
    // Paths and the text rules both rely on this.
    juce::String textOf (juce::Component& component)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&component))
            return label->getText();
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
            return editor->getText();
        if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
            return box->getText();
        if (auto* button = dynamic_cast<juce::Button*> (&component))
            return button->getButtonText();
        return {};
    }

    /** Whether clicks reach the component itself: a decorative button is set to take none. */
    bool takesClicks (juce::Component& component)
    {
        // The second output tells whether children take clicks, which has no say here.
        bool self = false, children = false;
        component.getInterceptsMouseClicks (self, children);
        return self;
    }

    // Decides by class what counts as a control for the size, overlap and beneath rules. A plain
    // component that handles the mouse itself does not count.
    bool isClickable (juce::Component& component)
    {
        if (dynamic_cast<juce::Button*> (&component) != nullptr)
            return takesClicks (component);

        // Sliders and combo boxes count whatever their mouse settings are, unlike buttons.
        if (dynamic_cast<juce::Slider*> (&component) != nullptr || dynamic_cast<juce::ComboBox*> (&component) != nullptr)
            return true;

        // A read-only field is treated as text to read, so the minimum control size does not apply
        // to it.
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
            return ! editor->isReadOnly();

        return false;
    }

    /** Whether the component shows a text of its own: a label's, a text button's, a field's. */
    bool bearsText (juce::Component& component)
    {
        if (dynamic_cast<juce::Label*> (&component) != nullptr || dynamic_cast<juce::TextEditor*> (&component) != nullptr
            || dynamic_cast<juce::ComboBox*> (&component) != nullptr || dynamic_cast<juce::TextButton*> (&component) != nullptr
            || dynamic_cast<juce::ToggleButton*> (&component) != nullptr)
            return textOf (component).isNotEmpty();

        // A drawable button can hold a button text that its style does not draw, so the text
        // counts only in the style with a label under the image.
        if (auto* drawable = dynamic_cast<juce::DrawableButton*> (&component))
            return drawable->getStyle() == juce::DrawableButton::ImageAboveTextLabel && drawable->getButtonText().isNotEmpty();

        return false;
    }

    /** A picture of its own: one that a button or another picture shows is part of that one. */
    bool isPicture (juce::Component& component)
    {
        // A button that takes no clicks only shows its picture.
        if (dynamic_cast<juce::Button*> (&component) != nullptr)
            return ! takesClicks (component) && ! bearsText (component);

        if (dynamic_cast<juce::ImageComponent*> (&component) == nullptr && dynamic_cast<juce::Drawable*> (&component) == nullptr)
            return false;

        // A drawable inside a button or inside another drawable would otherwise be counted again
        // beside its owner. An icon made of three nested shapes therefore counts as one picture,
        // its outermost drawable.
        auto* parent = component.getParentComponent();
        return parent == nullptr || (dynamic_cast<juce::Button*> (parent) == nullptr && dynamic_cast<juce::Drawable*> (parent) == nullptr);
    }

    /** A button that shows a state (on or off) by its look. */
    bool showsAState (juce::Component& component)
    {
        // Membership of a radio group is enough, even when clicking does not toggle the button by
        // itself. The contrast rule leaves such buttons out.
        auto* button = dynamic_cast<juce::Button*> (&component);
        return button != nullptr && (button->getClickingTogglesState() || button->getRadioGroupId() != 0);
    }

    /** WCAG 2.2's relative luminance of a colour already laid over black (premultiplied). */
    float luminanceOf (juce::PixelARGB pixel)
    {
        // Undoes the sRGB curve before the channels are weighted. A channel of 10 is 0.039 and
        // takes the straight part, giving about 0.003; a channel of 128 is 0.502 and takes the
        // power part, giving about 0.216.
        const auto linear = [] (juce::uint8 channel)
        {
            const auto c = (float) channel / 255.0f;
            return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
        };

        return 0.2126f * linear (pixel.getRed()) + 0.7152f * linear (pixel.getGreen()) + 0.0722f * linear (pixel.getBlue());
    }

    // The order of the arguments does not matter. Equal luminances give 1, and black against white
    // gives 1.05 / 0.05 = 21. The added 0.05 also keeps the divisor above zero.
    float contrastBetween (float a, float b)
    {
        return (juce::jmax (a, b) + 0.05f) / (juce::jmin (a, b) + 0.05f);
    }

    /** The least alpha over an area of an image (the area in the image's coordinates). */
    int leastAlpha (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Clipping first keeps the pixel reads inside the image. If nothing is left, the result
        // stays at 255, which callers read as fully covered.
        area = area.getIntersection (image.getBounds());
        int least = 255;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                least = juce::jmin (least, (int) pixels.getPixelColour (x, y).getAlpha());

        return least;
    }

    /** The inner component of a viewport, whose child scrolls inside it. */
    bool isViewportWindow (juce::Component& component)
    {
        // A viewport puts its content inside an inner holder, and that holder is recognised by
        // being the parent of the viewed component. The scrollbars are children of the viewport
        // too but fail this test, and a viewport without content has no window.
        auto* viewport = dynamic_cast<juce::Viewport*> (component.getParentComponent());
        return viewport != nullptr && viewport->getViewedComponent() != nullptr
                && viewport->getViewedComponent()->getParentComponent() == &component;
    }

    /** A software renderer that also keeps where each glyph was drawn, in the image's
        coordinates, with the clip it was drawn under and the horizontal scale of its font. */
    class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        // Positions are in the coordinates of the image drawn into; whoever reads the recorder
        // must shift them to the root's.
        struct Glyph
        {
            juce::Rectangle<float> box;
            juce::Rectangle<int> clip;      // empty: nothing of it could show
            float horizontalScale = 1.0f;
        };

        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        // Measures the glyph from its outline and then passes it on to the base renderer, so the
        // image still receives the pixels that the painted area is worked out from.
        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            const auto& font = stack->font;
            juce::Path outline;

            if (auto typeface = font.getTypefacePtr())
                typeface->getOutlineForGlyph (glyphNumber, outline);

            // A glyph without an outline, such as a space, has no ink to be cut or covered, so it
            // is not recorded.
            if (! outline.isEmpty())
            {
                const auto height = font.getHeight();
                // The outline is treated as one unit high, so it is scaled to the font first, then
                // placed by the glyph's transform, then by the context's. With a height of 20 and
                // a horizontal scale of 0.9, an outline 0.5 wide becomes 0.5 x 18 = 9 px wide
                // before the other transforms. Another order would scale the position as well.
                const auto toImage = stack->transform.getTransformWith (
                    juce::AffineTransform::scale (height * font.getHorizontalScale(), height).followedBy (transform));
                // A missing clip is stored as an empty rectangle, so the glyph is still kept and
                // can be judged as cut.
                glyphs.push_back ({ outline.getBoundsTransformed (toImage),
                                    stack->clip != nullptr ? stack->clip->getClipBounds() : juce::Rectangle<int>(),
                                    font.getHorizontalScale() });
            }

            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
        }

        std::vector<Glyph> glyphs;
    };

    // One visible component with the geometry the rules need. The shown part and the room differ
    // inside scrolling windows: a row scrolled out of view has an empty shown part but keeps its
    // full room, so its text is still judged as if it had been scrolled into view.
    struct Node
    {
        // Not owned: the tree must outlive the walk and stay unchanged during it.
        juce::Component* component = nullptr;
        int parent = -1;                        // index in the list, -1 for the root
        juce::String path;
        juce::Rectangle<int> bounds;            // in the root's coordinates
        juce::Rectangle<int> shown;             // the part that shows: clipped by every ancestor
        juce::Rectangle<int> room;              // clipped by the ancestors up to a scrolling window
        int scroller = -1;                      // the nearest scrolling window above it, -1 for none
        bool clickable = false, text = false, picture = false;
        bool holdsSomething = false;            // it or a descendant is a control, text or picture
        // Moved into the root's coordinates, both box and clip, so they compare directly with the
        // bounds of other nodes.
        std::vector<GlyphRecorder::Glyph> glyphs;
        juce::Rectangle<int> painted;           // where its own drawing left anything, in the root's coordinates
        juce::Image own;                        // that drawing, over its room (kept when views lie beneath)
    };

    // Meant for a single use: construction collects and paints, and the run applies the rules and
    // gives the faults away. It keeps references to the root and the options, so both must outlive
    // it.
    class Walk
    {
    public:
        Walk (juce::Component& rootToUse, const Options& optionsToUse)
            : root (rootToUse), options (optionsToUse)
        {
            // The root is added whether or not it is visible. Painting has to wait until the list
            // is complete, because it holds references to nodes that a later insertion could move.
            add (root, -1, 0);
            paintAll();
        }

        std::vector<Fault> run()
        {
            for (int i = 0; i < (int) nodes.size(); ++i)
            {
                checkOutside (i);
                checkSize (i);
                checkText (i);
                checkScrollRoom (i);
                checkChosenInView (i);
            }

            checkOverlaps();
            checkCutNames();

            // One snapshot serves both rules, so it is taken if either is wanted. The beneath rule
            // has nothing to loop over without views, and the contrast rule tests its own
            // threshold again.
            if (! options.beneath.empty() || options.minimumContrast > 0.0f)
            {
                // At a scale of 1 a pixel of the snapshot has the same coordinates as a point of
                // the root, so node rectangles can index it directly.
                drawing = root.createComponentSnapshot (root.getLocalBounds(), true, 1.0f);
                checkBeneath();
                checkContrast();
            }

            // The list is moved out, so a second run would not return these faults again.
            return std::move (faults);
        }

    private:
        // Adds a component and then its visible descendants, depth first. A subtree therefore
        // fills consecutive indices right after its top node, which the check for cut names uses,
        // and a later node is drawn over an earlier sibling.
        void add (juce::Component& component, int parent, int depth)
        {
            Node node;
            node.component = &component;
            node.parent = parent;
            node.path = (parent >= 0 ? nodes[(size_t) parent].path + " / " : juce::String()) + describeComponent (component);
            node.bounds = root.getLocalArea (&component, component.getLocalBounds());
            node.shown = parent >= 0 ? node.bounds.getIntersection (nodes[(size_t) parent].shown) : node.bounds;
            // Directly inside a scrolling window the clipping starts afresh from the component's
            // own bounds; deeper down it narrows again by the parent's room. In a window 100 px
            // high, a 40 px row at y = 300 keeps a room 40 px high, though none of it is shown.
            node.room = parent < 0 ? node.bounds
                      : scrollsChildren (*nodes[(size_t) parent].component) ? node.bounds
                      : node.bounds.getIntersection (nodes[(size_t) parent].room);
            // A parent that scrolls becomes the scroller itself; otherwise the parent's scroller
            // is inherited, so the nearest one wins when windows are nested.
            node.scroller = parent < 0 ? -1
                          : scrollsChildren (*nodes[(size_t) parent].component) ? parent
                          : nodes[(size_t) parent].scroller;
            node.clickable = isClickable (component);
            node.text = bearsText (component);
            node.picture = isPicture (component);
            node.holdsSomething = node.clickable || node.text || node.picture;

            const auto index = (int) nodes.size();
            // From here on the node is reached by index, since adding children can reallocate the
            // list and leave references dangling.
            nodes.push_back (node);

            // A hidden or fully transparent child is left out with its whole subtree, so no rule
            // sees what lies inside it.
            for (auto* child : component.getChildren())
                if (child->isVisible() && child->getAlpha() > 0.0f)
                    add (*child, index, depth + 1);

            // Runs after the children have been added and marks ancestors up to the first one
            // already marked. Stopping there is enough: that ancestor either had its own ancestors
            // marked earlier or does it when its own call reaches this point.
            if (nodes[(size_t) index].holdsSomething && parent >= 0)
                for (auto p = parent; p >= 0 && ! nodes[(size_t) p].holdsSomething; p = nodes[(size_t) p].parent)
                    nodes[(size_t) p].holdsSomething = true;
        }

        // The callback in the options may be empty, so it is tested before it is called. It lets
        // the caller name components that scroll their children without being a viewport's window.
        bool scrollsChildren (juce::Component& component) const
        {
            return isViewportWindow (component) || (options.scrolls && options.scrolls (component));
        }

        /** Each component's own drawing (not its children's), under the room it has, into an
            image of that room. */
        void paintAll()
        {
            for (auto& node : nodes)
            {
                // An image needs a non-empty size. The substitute glyph covers the whole bounds
                // with an empty clip, so the text rule can report it as cut, and its scale of 1
                // keeps it from counting as squeezed.
                if (node.room.isEmpty())
                {
                    // No room at all: whatever text it has cannot show.
                    if (node.text)
                        node.glyphs.push_back ({ node.bounds.toFloat(), {}, 1.0f });
                    continue;
                }

                // The image starts out cleared, so a pixel with any alpha afterwards was drawn by
                // this component.
                juce::Image image (juce::Image::ARGB, node.room.getWidth(), node.room.getHeight(), true);
                GlyphRecorder recorder (image);
                juce::Graphics g (recorder);
                // Places the component's origin where it lies relative to its room. With bounds
                // starting at x = -10 and a room starting at 0, the origin is -10, so the first
                // ten pixels fall outside the image and glyphs there fail the clip test.
                g.setOrigin (node.bounds.getPosition() - node.room.getPosition());
                // The paint methods are called directly because painting the entire component
                // would draw the children too and mix their glyphs and pixels with its own.
                node.component->paint (g);
                node.component->paintOverChildren (g);

                // Back into the root's coordinates.
                const auto offset = node.room.getPosition();
                node.painted = paintedPart (image) + offset;

                // Only the rule on views beneath reads these pixels, so without such views the
                // image is let go here.
                if (! options.beneath.empty() && ! node.painted.isEmpty())
                    node.own = image;
                for (auto glyph : recorder.glyphs)
                    node.glyphs.push_back ({ glyph.box + offset.toFloat(), glyph.clip + offset, glyph.horizontalScale });
            }
        }

        /** The smallest rectangle around the pixels an image holds anything in. */
        static juce::Rectangle<int> paintedPart (const juce::Image& image)
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
            // The limits start inverted, so the first painted pixel sets all four. If no pixel is
            // found, right stays at -1 and marks the image as blank.
            int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

            for (int y = 0; y < image.getHeight(); ++y)
            {
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    if (pixels.getPixelColour (x, y).getAlpha() != 0)
                    {
                        left = juce::jmin (left, x);
                        right = juce::jmax (right, x);
                        top = juce::jmin (top, y);
                        bottom = juce::jmax (bottom, y);
                    }
                }
            }

            // Right and bottom are the last painted pixels themselves, hence the + 1: a single
            // pixel at (3, 4) gives a rectangle of 1 x 1.
            return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
        }

        // Follows the parent links upwards. A node does not count as its own ancestor, so callers
        // test for equality separately where it matters.
        bool isAncestor (int ancestor, int of) const
        {
            for (auto p = nodes[(size_t) of].parent; p >= 0; p = nodes[(size_t) p].parent)
                if (p == ancestor)
                    return true;
            return false;
        }

        // The rules add their faults through here, so the exceptions apply to all of them alike.
        // One matching exception is enough to drop a fault.
        void report (const Fault& fault)
        {
            for (const auto& exception : options.exceptions)
                if (exception.excuses (fault))
                    return;

            faults.push_back (fault);
        }

        void checkOutside (int i)
        {
            const auto& node = nodes[(size_t) i];

            // The root has no parent to leave, and a component with no control, text or picture in
            // it may stick out without losing anything.
            if (node.parent < 0 || ! node.holdsSomething)
                return;

            auto& parent = *nodes[(size_t) node.parent].component;

            // Content that scrolls is expected to reach beyond its window.
            if (scrollsChildren (parent))
                return;

            auto body = parent.getLocalBounds();
            juce::String bodyName = "its parent";

            if (auto* panel = dynamic_cast<SolvaneDialogContent*> (&parent))
            {
                // The card's area can have fractional edges; rounding outwards keeps a child that
                // touches such an edge from being reported.
                body = panel->getContentArea().getSmallestIntegerContainer();
                bodyName = "the panel's card";
            }

            const auto inParent = parent.getLocalArea (node.component, node.component->getLocalBounds());

            if (! body.contains (inParent))
                report ({ "outside", node.path, "bounds " + inParent.toString() + " outside " + bodyName + " " + body.toString(), {} });
        }

        // Uses the full bounds and not the shown part, so a control half scrolled out of view is
        // not taken for a small one. With a minimum of 24, a control of 40 x 20 is reported and
        // one of 24 x 24 passes.
        void checkSize (int i)
        {
            const auto& node = nodes[(size_t) i];
            const auto minimum = options.clickableMinimum;

            if (node.clickable && (node.bounds.getWidth() < minimum || node.bounds.getHeight() < minimum))
                report ({ "small", node.path, "a control of " + juce::String (node.bounds.getWidth()) + " x "
                                                  + juce::String (node.bounds.getHeight()) + ", under "
                                                  + juce::String (minimum) + " x " + juce::String (minimum), {} });
        }

        // Tries the precise measurements first, for labels and one-line fields, and falls back on
        // the recorded glyphs. It returns after a report, so a node gets at most one text fault.
        void checkText (int i)
        {
            const auto& node = nodes[(size_t) i];

            if (auto* label = dynamic_cast<juce::Label*> (node.component);
                label != nullptr && label->getText().isNotEmpty() && ! label->isBeingEdited())
            {
                // Font and border come from the look and feel, which may differ from what is set
                // on the label itself.
                auto& lookAndFeel = label->getLookAndFeel();
                const auto font = lookAndFeel.getLabelFont (*label);
                const auto area = lookAndFeel.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());
                // Whole lines that fit, and at least one: 30 px of height with a 14 px font gives
                // 2.
                const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
                const auto width = font.getStringWidthFloat (label->getText());

                // With room for several lines, or with a line break in the text, the total width
                // says nothing about the fit, so those labels are left to the glyph test below.
                // The 0.01 absorbs floating-point rounding.
                if (lines == 1 && ! label->getText().containsChar ('\n') && width > (float) area.getWidth() + 0.01f)
                {
                    report ({ "text", node.path, "needs " + juce::String (width, 1) + " px in its font ("
                                                  + juce::String (font.getHeight(), 1) + " px high), has "
                                                  + juce::String (area.getWidth()), {} });
                    return;
                }
            }

            if (auto* editor = dynamic_cast<juce::TextEditor*> (node.component);
                editor != nullptr && ! editor->isMultiLine() && editor->getText().isNotEmpty())
            {
                // One line: the field's own viewport must show all of it and the caret after it
                // without scrolling sideways.
                for (auto* child : editor->getChildren())
                {
                    // The field's inner viewport is found by its type among the children.
                    if (auto* window = dynamic_cast<juce::Viewport*> (child))
                    {
                        const auto room = window->getMaximumVisibleWidth();
                        const auto needs = editor->getTextWidth();

                        if (needs > room)
                        {
                            report ({ "text", node.path, "needs " + juce::String (needs) + " px with its caret, has "
                                                          + juce::String (room), {} });
                            return;
                        }
                    }
                }
            }

            bool squeezed = false, cut = false;

            for (const auto& glyph : node.glyphs)
            {
                // A scale just below 1 is tolerated as rounding.
                squeezed = squeezed || glyph.horizontalScale < 0.99f;
                // The box is shrunk by half a pixel on each side before the test. Against a clip
                // ending at x = 100, a glyph ending at 100.4 passes and one ending at 100.6 counts
                // as cut.
                cut = cut || ! glyph.clip.toFloat().contains (glyph.box.reduced (0.5f));
            }

            // Squeezing is named first, so text that is both squeezed and cut gives one fault.
            if (squeezed)
                report ({ "text", node.path, "its text is squeezed narrower than its font to fit", {} });
            else if (cut)
                report ({ "text", node.path, "its text is cut off at the edge of the room it has", {} });
        }

        /** A list larger than the room that shows it, on a side where no scrollbar says so. */
        void checkScrollRoom (int i)
        {
            const auto& node = nodes[(size_t) i];
            auto* viewport = dynamic_cast<juce::Viewport*> (node.component);

            // A text field's own viewport is the "text" rule's.
            if (viewport == nullptr || ! node.holdsSomething || dynamic_cast<juce::TextEditor*> (viewport->getParentComponent()) != nullptr)
                return;

            auto* content = viewport->getViewedComponent();

            if (content == nullptr)
                return;

            // Positive when the content is larger than the visible room: 300 px in a room of 280
            // gives 20. A difference of 1 px is let pass below, and the two directions are judged
            // separately, so one list can give two faults.
            const auto wider = content->getWidth() - viewport->getMaximumVisibleWidth();
            const auto taller = content->getHeight() - viewport->getMaximumVisibleHeight();

            if (wider > 1 && ! viewport->getHorizontalScrollBar().isVisible())
                report ({ "hidden", node.path, "its list is " + juce::String (wider) + " px wider than the room that shows it, "
                                                   "and no scrollbar says there is more", {} });

            if (taller > 1 && ! viewport->getVerticalScrollBar().isVisible())
                report ({ "hidden", node.path, "its list is " + juce::String (taller) + " px longer than the room that shows it, "
                                                   "and no scrollbar says there is more", {} });
        }

        /** The viewport whose window the node scrolls in, when that one scrolls sideways. */
        juce::Viewport* sidewaysViewportOf (const Node& node) const
        {
            if (node.scroller < 0)
                return nullptr;

            // The scroller is the inner window, so the viewport is its parent. A scroller named by
            // the options may have some other parent, and then there is no viewport to return.
            auto* viewport = dynamic_cast<juce::Viewport*> (nodes[(size_t) node.scroller].component->getParentComponent());

            if (viewport == nullptr || viewport->getViewedComponent() == nullptr
                 || viewport->getViewedComponent()->getWidth() <= viewport->getMaximumVisibleWidth())
                return nullptr;

            return viewport;
        }

        /** In a row that scrolls sideways, the chosen one of its choices must be in view. */
        void checkChosenInView (int i)
        {
            const auto& node = nodes[(size_t) i];
            auto* button = dynamic_cast<juce::Button*> (node.component);

            // Only a toggled-on button of a radio group counts as the chosen one; a plain toggle
            // may be out of view.
            if (button == nullptr || ! button->getToggleState() || button->getRadioGroupId() == 0 || sidewaysViewportOf (node) == nullptr)
                return;

            const auto& window = nodes[(size_t) node.scroller];

            // The whole button must show, so a chosen one that is half visible is reported as
            // well.
            if (! window.shown.contains (node.bounds))
                report ({ "hidden", node.path, "the chosen one lies at " + node.bounds.toString() + ", out of view of its row, which shows "
                                                   + window.shown.toString(), {} });
        }

        /** An item of a list (a tile) whose picture shows whole while its name is cut off by the
            list's edge. */
        void checkCutNames()
        {
            for (int t = 0; t < (int) nodes.size(); ++t)
            {
                const auto& text = nodes[(size_t) t];

                if (! text.text || text.scroller < 0)
                    continue;

                const auto& window = nodes[(size_t) text.scroller];

                if (window.shown.contains (text.bounds))
                    continue;

                // The item: the ancestor that is a child of what the window scrolls.
                auto item = t;
                // Climbs until the parent is the scrolled content, whose own parent is the window.
                // For window, content, tile and label, the climb starts at the label and stops at
                // the tile.
                while (nodes[(size_t) item].parent >= 0 && nodes[(size_t) nodes[(size_t) item].parent].parent != text.scroller)
                    item = nodes[(size_t) item].parent;

                // A text lying directly in the content is its own item and has no picture beside
                // it. If the climb ended at the root, no item was found.
                if (item == t || nodes[(size_t) item].parent < 0)
                    continue;

                // Descendants directly follow their ancestor in the list, so the first node
                // outside the item ends the search.
                for (int v = item + 1; v < (int) nodes.size() && isAncestor (item, v); ++v)
                {
                    const auto& visual = nodes[(size_t) v];

                    // A control without text, such as an icon button, counts as a picture here.
                    // Nodes above or below the text in the tree are not beside it and are passed
                    // over.
                    if (v == t || isAncestor (v, t) || isAncestor (t, v) || ! (visual.picture || (visual.clickable && ! visual.text)))
                        continue;

                    if (! visual.bounds.isEmpty() && window.shown.contains (visual.bounds))
                    {
                        report ({ "hidden", text.path, "its text at " + text.bounds.toString() + " is cut off by the edge of its list, which shows "
                                                           + window.shown.toString() + ", while the picture beside it shows whole",
                                  visual.path });
                        // One picture is enough, so a text is reported once however many pictures
                        // its item has.
                        break;
                    }
                }
            }
        }

        // A spot in a view beneath that must not show through: a control, text or picture, or the
        // area of text a component paints itself.
        struct HeldBeneath
        {
            juce::String path;
            juce::Rectangle<int> shown;     // in the root's coordinates
        };

        // Walks a view beneath much as the tree above was walked, but clips by every ancestor,
        // scrolling or not, since only what is on display can show through.
        void collectBeneath (juce::Component& component, const juce::String& parentPath, juce::Rectangle<int> clip,
                             std::vector<HeldBeneath>& held) const
        {
            // The prefix marks these paths as belonging to a view beneath, which an exception's
            // pattern can also match.
            const auto path = parentPath.isEmpty() ? "beneath: " + describeComponent (component)
                                                   : parentPath + " / " + describeComponent (component);
            const auto shown = root.getLocalArea (&component, component.getLocalBounds()).getIntersection (clip);

            // Children are clipped to this area too, so with nothing of it left the whole subtree
            // can be skipped.
            if (shown.isEmpty())
                return;

            if (isClickable (component) || bearsText (component) || isPicture (component))
            {
                held.push_back ({ path, shown });
            }
            else
            {
                // Text it paints itself (a preset's name under its circle).
                juce::Image image (juce::Image::ARGB, shown.getWidth(), shown.getHeight(), true);
                GlyphRecorder recorder (image);
                juce::Graphics g (recorder);
                // The image covers only the shown part, so the origin is moved back by whatever
                // was clipped off at the left and top.
                g.setOrigin (root.getLocalArea (&component, component.getLocalBounds()).getPosition() - shown.getPosition());
                component.paint (g);

                juce::Rectangle<int> text;

                // Boxes go from image to root coordinates, are clipped, and are joined into one
                // rectangle, so a name of many glyphs yields one entry.
                for (const auto& glyph : recorder.glyphs)
                    if (const auto box = (glyph.box.getSmallestIntegerContainer() + shown.getPosition()).getIntersection (shown); ! box.isEmpty())
                        text = text.isEmpty() ? box : text.getUnion (box);

                if (! text.isEmpty())
                    held.push_back ({ path + " (its painted text)", text });
            }

            for (auto* child : component.getChildren())
                if (child->isVisible() && child->getAlpha() > 0.0f)
                    collectBeneath (*child, path, shown, held);
        }

        /** Where the root draws a control, text or picture over one of a view beneath, the root's
            drawing must cover that spot. */
        void checkBeneath()
        {
            struct Drawn
            {
                juce::Rectangle<int> area;
                const Node* node;
                bool ownPixelsOnly;     // only inside the node's own drawing (a card's rounded corners are not)
            };
            // The entries point into the node list, which no longer grows at this stage.
            std::vector<Drawn> drawn;

            for (const auto& node : nodes)
            {
                // A dialog's dim is meant to show what lies beneath it, darkened.
                const auto isDim = dynamic_cast<SolvaneDialog::SemiTransparentBackground*> (node.component) != nullptr;

                // Controls, texts and pictures claim their whole shown area. Something else that
                // paints claims its painted rectangle, and there just the pixels it really drew
                // are tested.
                if (node.clickable || node.text || node.picture)
                    drawn.push_back ({ node.shown, &node, false });
                else if (! isDim && ! node.painted.isEmpty())
                    drawn.push_back ({ node.painted.getIntersection (node.shown), &node, true });   // a spinner draws its picture itself

                for (const auto& glyph : node.glyphs)
                    drawn.push_back ({ glyph.box.getSmallestIntegerContainer().getIntersection (node.shown), &node, false });
            }

            // The least alpha of the root's drawing over an area, or where the node drew in it.
            const auto least = [this] (const Drawn& d, juce::Rectangle<int> area)
            {
                if (! d.ownPixelsOnly || ! d.node->own.isValid())
                    return leastAlpha (drawing, area);

                const auto origin = d.node->room.getPosition();
                // The area must lie inside both images, which have different origins: the snapshot
                // starts at the root's corner and the node's drawing at the corner of its room.
                area = area.getIntersection (drawing.getBounds()).getIntersection (d.node->own.getBounds() + origin);
                const juce::Image::BitmapData all (drawing, juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData own (d.node->own, juce::Image::BitmapData::readOnly);
                // If no pixel qualifies as inside the drawing, this value is returned and the spot
                // counts as covered.
                int found = 255;

                // Inside its drawing only: the smoothed edge of a shape (up to two pixels wide on a
                // curve) blends with what is beneath on purpose, and there a pixel near is blank.
                const auto drew = [&] (int x, int y)
                {
                    // A position outside the image counts as not drawn, so pixels near the border
                    // of the room are treated like the edge of a shape.
                    return x >= 0 && y >= 0 && x < own.width && y < own.height && own.getPixelColour (x, y).getAlpha() > 0;
                };
                const auto inside = [&] (int x, int y)
                {
                    // The 5 x 5 pixels around the point must all be drawn, which drops a margin of
                    // two pixels: a painted bar 10 px wide is tested on its middle 6 columns.
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                            if (! drew (x + dx, y + dy))
                                return false;
                    return true;
                };

                // The node's own image decides where to look, but the alpha is read from the full
                // drawing, because other components may add to the cover at that pixel.
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                        if (inside (x - origin.x, y - origin.y))
                            found = juce::jmin (found, (int) all.getPixelColour (x, y).getAlpha());

                return found;
            };

            for (auto* view : options.beneath)
            {
                if (view == nullptr || ! view->isVisible())
                    continue;

                std::vector<HeldBeneath> held;
                // The empty parent path marks the view as the top of its own tree.
                collectBeneath (*view, {}, root.getLocalBounds(), held);

                for (const auto& under : held)
                {
                    for (const auto& d : drawn)
                    {
                        const auto both = under.shown.getIntersection (d.area);

                        // Alpha runs to 255, so a cover a few steps short of opaque is accepted:
                        // 250 passes and 249 is reported.
                        if (! both.isEmpty() && least (d, both) < 250)
                        {
                            report ({ "under", under.path, "shows through at " + both.toString()
                                                               + ", where the view above draws this without covering it", d.node->path });
                            // One fault for each thing beneath is enough, even when several drawn
                            // areas leave it uncovered.
                            break;
                        }
                    }
                }
            }
        }

        /** Icons and pictures against what lies behind them. */
        void checkContrast()
        {
            if (options.minimumContrast <= 0.0f)
                return;

            const juce::Image::BitmapData whole (drawing, juce::Image::BitmapData::readOnly);

            for (const auto& node : nodes)
            {
                auto* component = node.component;
                const auto icon = dynamic_cast<juce::DrawableButton*> (component) != nullptr
                               || (node.picture && dynamic_cast<juce::Drawable*> (component) != nullptr);

                // WCAG asks no minimum contrast of inactive controls, and a button that shows a
                // state is left out because its look depends on that state.
                if (! icon || node.shown.isEmpty() || ! component->isEnabled() || showsAState (*component))
                    continue;

                // This snapshot serves as a mask: its alpha tells which pixels the icon covers,
                // while the colours are read from the whole drawing, where icon and background are
                // already blended.
                const auto own = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);
                const juce::Image::BitmapData ownPixels (own, juce::Image::BitmapData::readOnly);
                const auto area = node.shown.getIntersection (drawing.getBounds());
                std::vector<float> behind, ink;

                for (int y = area.getY(); y < area.getBottom(); ++y)
                {
                    for (int x = area.getX(); x < area.getRight(); ++x)
                    {
                        const auto ox = x - node.bounds.getX(), oy = y - node.bounds.getY();

                        if (! own.getBounds().contains (ox, oy))
                            continue;

                        // An image without an alpha channel is opaque throughout, which leaves no
                        // background pixels and so skips the icon further down.
                        const auto alpha = own.isARGB() ? ownPixels.getPixelColour (ox, oy).getAlpha() : (juce::uint8) 255;
                        const auto pixel = whole.getPixelColour (x, y).getPixelARGB();

                        // Untouched pixels show the background and those at least half covered
                        // count as ink. Alphas from 1 to 127 are faint blends of both and would
                        // distort either group.
                        if (alpha == 0)
                            behind.push_back (luminanceOf (pixel));
                        else if (alpha >= 128)
                            ink.push_back (luminanceOf (pixel));
                    }
                }

                // A ratio needs both sides, and the lookups below need at least one background
                // value.
                if (behind.empty() || ink.empty())
                    continue;

                // Behind it a picture (a cover) rather than a fill: its colours vary too much to
                // stand for one background.
                std::sort (behind.begin(), behind.end());
                // Picks the value at a given share of the sorted list, rounding the index down:
                // with 101 values, 0.1 gives index 10 and 0.5 gives index 50.
                const auto at = [&behind] (float share) { return behind[(size_t) ((float) (behind.size() - 1) * share)]; };

                // Compares the 10th and 90th percentiles, so a few stray pixels at either end do
                // not make a plain fill look like a picture.
                if (contrastBetween (at (0.1f), at (0.9f)) > 1.5f)
                    continue;

                // The median resists outliers better than an average would.
                const auto background = at (0.5f);
                // Starts at the lowest possible ratio and keeps the highest one found, so an icon
                // passes as soon as one of its solid pixels stands out enough.
                float best = 1.0f;

                for (auto l : ink)
                    best = juce::jmax (best, contrastBetween (l, background));

                if (best < options.minimumContrast)
                    report ({ "contrast", node.path, "its drawing stands out from what lies behind it by " + juce::String (best, 2)
                                                         + ":1 at most, under " + juce::String (options.minimumContrast, 1) + ":1", {} });
            }
        }

        // True for a component that draws glyphs without being one of the classes known to bear
        // text.
        bool paintsOwnText (const Node& node) const
        {
            return ! node.glyphs.empty() && ! node.text;
        }

        // Works in two passes: first controls, texts and pictures against one another by their
        // shown bounds, then self-painted glyphs against those same nodes by the glyph boxes.
        void checkOverlaps()
        {
            std::vector<int> held;

            for (int i = 0; i < (int) nodes.size(); ++i)
                if (nodes[(size_t) i].clickable || nodes[(size_t) i].text || nodes[(size_t) i].picture)
                    held.push_back (i);

            // Controls, texts and pictures over one another, where both show.
            for (size_t a = 0; a < held.size(); ++a)
            {
                // Indices are gathered in tree order and each pair is met once, with the earlier
                // node taken as the one beneath.
                for (size_t b = a + 1; b < held.size(); ++b)
                {
                    const auto& under = nodes[(size_t) held[a]];
                    const auto& over = nodes[(size_t) held[b]];

                    if (under.picture && over.picture)
                        continue;   // pictures may lie on pictures
                    // A child is meant to lie on its parent, such as a label inside a button.
                    if (isAncestor (held[a], held[b]) || isAncestor (held[b], held[a]))
                        continue;

                    const auto both = under.shown.getIntersection (over.shown);

                    if (! both.isEmpty())
                        report ({ "overlap", over.path, "over " + both.toString() + " of the other", under.path });
                }
            }

            // Text a component paints itself, under a control, text or picture of another.
            for (int i = 0; i < (int) nodes.size(); ++i)
            {
                const auto& painter = nodes[(size_t) i];

                if (painter.glyphs.empty())
                    continue;

                for (auto j : held)
                {
                    // Text painted by the node itself, or by something inside it, belongs to that
                    // node and cannot be covered by it.
                    if (j == i || isAncestor (j, i))
                        continue;
                    // A component with a text of its own is compared by its bounds above.
                    if (! paintsOwnText (painter) && ! isAncestor (i, j))
                        continue;

                    const auto& other = nodes[(size_t) j];
                    juce::Rectangle<float> where;

                    // Glyph boxes are first clipped to what shows of the painter. Overlaps under
                    // one pixel in width or height are ignored, and the rest are joined into one
                    // area, so each pair gives a single fault.
                    for (const auto& glyph : painter.glyphs)
                        if (const auto both = glyph.box.getIntersection (painter.shown.toFloat()).getIntersection (other.shown.toFloat());
                            both.getWidth() >= 1.0f && both.getHeight() >= 1.0f)
                            where = where.isEmpty() ? both : where.getUnion (both);

                    if (! where.isEmpty())
                        report ({ "overlap", other.path, "over text painted at " + where.toNearestInt().toString(), painter.path });
                }
            }
        }

        juce::Component& root;
        const Options& options;
        std::vector<Node> nodes;
        std::vector<Fault> faults;
        juce::Image drawing;        // the root with its children, as it shows
    };
}

// Gives the rule in brackets, then the path and the detail. The other party goes on an indented
// second line, which is left out when there is none.
juce::String Fault::describe() const
{
    return "[" + rule + "] " + path + ": " + detail + (other.isNotEmpty() ? "\n        other: " + other : juce::String());
}

bool Exception::excuses (const Fault& fault) const
{
    // The rule must match exactly, whereas the paths below match by containing the pattern.
    if (fault.rule != rule)
        return false;

    const auto matches = [] (const juce::String& text, const juce::String& pattern)
    {
        // An empty pattern matches anything, so an exception that sets just its rule excuses every
        // fault of that rule.
        return pattern.isEmpty() || text.contains (pattern);
    };

    if (matches (fault.path, path) && matches (fault.other, other))
        return true;

    // An overlap is the same fault whichever of the two lies on top.
    return fault.rule == "overlap" && matches (fault.other, path) && matches (fault.path, other);
}

// The temporary walk lives until the end of the statement, and the faults are moved out of it
// before then. Components are queried and painted, so this belongs on JUCE's message thread.
std::vector<Fault> check (juce::Component& root, const Options& options)
{
    return Walk (root, options).run();
}

// Joins the descriptions without a trailing line break; an empty list gives an empty string.
juce::String describe (const std::vector<Fault>& faults)
{
    juce::StringArray lines;

    for (const auto& fault : faults)
        lines.add (fault.describe());

    return lines.joinIntoString ("\n");
}

// Builds one step of a path: the class, then # and the name, then the text in quotes. Exceptions
// are matched against these strings, so a change of format here can stop existing ones from
// matching.
juce::String describeComponent (juce::Component& component)
{
    auto text = className (component);

    const auto shown = textOf (component);

    // The name is left out when it merely repeats the text, as it may for a button.
    if (component.getName().isNotEmpty() && component.getName() != shown)
        text << "#" << component.getName();

    // Text of up to 32 characters is kept whole; longer text is cut to 31 characters plus three
    // dots. Line breaks become spaces so that a path stays on one line.
    if (shown.isNotEmpty())
        text << " \"" << (shown.length() > 32 ? shown.substring (0, 31) + "..." : shown).replace ("\n", " ") << "\"";

    return text;
}
}
