#include "LayoutCheck.h"

#include "ui/framework/SolvaneDialogContent.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

namespace layout
{
namespace
{
    juce::String className (const juce::Component& component)
    {
        int status = 0;
        const auto* mangled = typeid (component).name();
        std::unique_ptr<char, decltype (&std::free)> demangled (abi::__cxa_demangle (mangled, nullptr, nullptr, &status), &std::free);
        return status == 0 && demangled != nullptr ? juce::String (demangled.get()) : juce::String (mangled);
    }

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
        bool self = false, children = false;
        component.getInterceptsMouseClicks (self, children);
        return self;
    }

    bool isClickable (juce::Component& component)
    {
        if (dynamic_cast<juce::Button*> (&component) != nullptr)
            return takesClicks (component);

        if (dynamic_cast<juce::Slider*> (&component) != nullptr || dynamic_cast<juce::ComboBox*> (&component) != nullptr)
            return true;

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

        auto* parent = component.getParentComponent();
        return parent == nullptr || (dynamic_cast<juce::Button*> (parent) == nullptr && dynamic_cast<juce::Drawable*> (parent) == nullptr);
    }

    /** The inner component of a viewport, whose child scrolls inside it. */
    bool isViewportWindow (juce::Component& component)
    {
        auto* viewport = dynamic_cast<juce::Viewport*> (component.getParentComponent());
        return viewport != nullptr && viewport->getViewedComponent() != nullptr
                && viewport->getViewedComponent()->getParentComponent() == &component;
    }

    /** A software renderer that also keeps where each glyph was drawn, in the image's
        coordinates, with the clip it was drawn under and the horizontal scale of its font. */
    class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        struct Glyph
        {
            juce::Rectangle<float> box;
            juce::Rectangle<int> clip;      // empty: nothing of it could show
            float horizontalScale = 1.0f;
        };

        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            const auto& font = stack->font;
            juce::Path outline;

            if (auto typeface = font.getTypefacePtr())
                typeface->getOutlineForGlyph (glyphNumber, outline);

            if (! outline.isEmpty())
            {
                const auto height = font.getHeight();
                const auto toImage = stack->transform.getTransformWith (
                    juce::AffineTransform::scale (height * font.getHorizontalScale(), height).followedBy (transform));
                glyphs.push_back ({ outline.getBoundsTransformed (toImage),
                                    stack->clip != nullptr ? stack->clip->getClipBounds() : juce::Rectangle<int>(),
                                    font.getHorizontalScale() });
            }

            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
        }

        std::vector<Glyph> glyphs;
    };

    struct Node
    {
        juce::Component* component = nullptr;
        int parent = -1;                        // index in the list, -1 for the root
        juce::String path;
        juce::Rectangle<int> bounds;            // in the root's coordinates
        juce::Rectangle<int> shown;             // the part that shows: clipped by every ancestor
        juce::Rectangle<int> room;              // clipped by the ancestors up to a scrolling window
        bool clickable = false, text = false, picture = false;
        bool holdsSomething = false;            // it or a descendant is a control, text or picture
        std::vector<GlyphRecorder::Glyph> glyphs;
    };

    class Walk
    {
    public:
        Walk (juce::Component& rootToUse, const Options& optionsToUse)
            : root (rootToUse), options (optionsToUse)
        {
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
            }

            checkOverlaps();
            return std::move (faults);
        }

    private:
        void add (juce::Component& component, int parent, int depth)
        {
            Node node;
            node.component = &component;
            node.parent = parent;
            node.path = (parent >= 0 ? nodes[(size_t) parent].path + " / " : juce::String()) + describeComponent (component);
            node.bounds = root.getLocalArea (&component, component.getLocalBounds());
            node.shown = parent >= 0 ? node.bounds.getIntersection (nodes[(size_t) parent].shown) : node.bounds;
            node.room = parent < 0 ? node.bounds
                      : scrollsChildren (*nodes[(size_t) parent].component) ? node.bounds
                      : node.bounds.getIntersection (nodes[(size_t) parent].room);
            node.clickable = isClickable (component);
            node.text = bearsText (component);
            node.picture = isPicture (component);
            node.holdsSomething = node.clickable || node.text || node.picture;

            const auto index = (int) nodes.size();
            nodes.push_back (node);

            for (auto* child : component.getChildren())
                if (child->isVisible() && child->getAlpha() > 0.0f)
                    add (*child, index, depth + 1);

            if (nodes[(size_t) index].holdsSomething && parent >= 0)
                for (auto p = parent; p >= 0 && ! nodes[(size_t) p].holdsSomething; p = nodes[(size_t) p].parent)
                    nodes[(size_t) p].holdsSomething = true;
        }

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
                if (node.room.isEmpty())
                {
                    // No room at all: whatever text it has cannot show.
                    if (node.text)
                        node.glyphs.push_back ({ node.bounds.toFloat(), {}, 1.0f });
                    continue;
                }

                juce::Image image (juce::Image::ARGB, node.room.getWidth(), node.room.getHeight(), true);
                GlyphRecorder recorder (image);
                juce::Graphics g (recorder);
                g.setOrigin (node.bounds.getPosition() - node.room.getPosition());
                node.component->paint (g);
                node.component->paintOverChildren (g);

                // Back into the root's coordinates.
                const auto offset = node.room.getPosition();
                for (auto glyph : recorder.glyphs)
                    node.glyphs.push_back ({ glyph.box + offset.toFloat(), glyph.clip + offset, glyph.horizontalScale });
            }
        }

        bool isAncestor (int ancestor, int of) const
        {
            for (auto p = nodes[(size_t) of].parent; p >= 0; p = nodes[(size_t) p].parent)
                if (p == ancestor)
                    return true;
            return false;
        }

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

            if (node.parent < 0 || ! node.holdsSomething)
                return;

            auto& parent = *nodes[(size_t) node.parent].component;

            if (scrollsChildren (parent))
                return;

            auto body = parent.getLocalBounds();
            juce::String bodyName = "its parent";

            if (auto* panel = dynamic_cast<SolvaneDialogContent*> (&parent))
            {
                body = panel->getContentArea().getSmallestIntegerContainer();
                bodyName = "the panel's card";
            }

            const auto inParent = parent.getLocalArea (node.component, node.component->getLocalBounds());

            if (! body.contains (inParent))
                report ({ "outside", node.path, "bounds " + inParent.toString() + " outside " + bodyName + " " + body.toString(), {} });
        }

        void checkSize (int i)
        {
            const auto& node = nodes[(size_t) i];
            const auto minimum = options.clickableMinimum;

            if (node.clickable && (node.bounds.getWidth() < minimum || node.bounds.getHeight() < minimum))
                report ({ "small", node.path, "a control of " + juce::String (node.bounds.getWidth()) + " x "
                                                  + juce::String (node.bounds.getHeight()) + ", under "
                                                  + juce::String (minimum) + " x " + juce::String (minimum), {} });
        }

        void checkText (int i)
        {
            const auto& node = nodes[(size_t) i];

            if (auto* label = dynamic_cast<juce::Label*> (node.component);
                label != nullptr && label->getText().isNotEmpty() && ! label->isBeingEdited())
            {
                auto& lookAndFeel = label->getLookAndFeel();
                const auto font = lookAndFeel.getLabelFont (*label);
                const auto area = lookAndFeel.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());
                const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
                const auto width = font.getStringWidthFloat (label->getText());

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
                squeezed = squeezed || glyph.horizontalScale < 0.99f;
                cut = cut || ! glyph.clip.toFloat().contains (glyph.box.reduced (0.5f));
            }

            if (squeezed)
                report ({ "text", node.path, "its text is squeezed narrower than its font to fit", {} });
            else if (cut)
                report ({ "text", node.path, "its text is cut off at the edge of the room it has", {} });
        }

        bool paintsOwnText (const Node& node) const
        {
            return ! node.glyphs.empty() && ! node.text;
        }

        void checkOverlaps()
        {
            std::vector<int> held;

            for (int i = 0; i < (int) nodes.size(); ++i)
                if (nodes[(size_t) i].clickable || nodes[(size_t) i].text || nodes[(size_t) i].picture)
                    held.push_back (i);

            // Controls, texts and pictures over one another, where both show.
            for (size_t a = 0; a < held.size(); ++a)
            {
                for (size_t b = a + 1; b < held.size(); ++b)
                {
                    const auto& under = nodes[(size_t) held[a]];
                    const auto& over = nodes[(size_t) held[b]];

                    if (under.picture && over.picture)
                        continue;   // pictures may lie on pictures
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
                    if (j == i || isAncestor (j, i))
                        continue;
                    // A component with a text of its own is compared by its bounds above.
                    if (! paintsOwnText (painter) && ! isAncestor (i, j))
                        continue;

                    const auto& other = nodes[(size_t) j];
                    juce::Rectangle<float> where;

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
    };
}

juce::String Fault::describe() const
{
    return "[" + rule + "] " + path + ": " + detail + (other.isNotEmpty() ? "\n        other: " + other : juce::String());
}

bool Exception::excuses (const Fault& fault) const
{
    if (fault.rule != rule)
        return false;

    const auto matches = [] (const juce::String& text, const juce::String& pattern)
    {
        return pattern.isEmpty() || text.contains (pattern);
    };

    if (matches (fault.path, path) && matches (fault.other, other))
        return true;

    // An overlap is the same fault whichever of the two lies on top.
    return fault.rule == "overlap" && matches (fault.other, path) && matches (fault.path, other);
}

std::vector<Fault> check (juce::Component& root, const Options& options)
{
    return Walk (root, options).run();
}

juce::String describe (const std::vector<Fault>& faults)
{
    juce::StringArray lines;

    for (const auto& fault : faults)
        lines.add (fault.describe());

    return lines.joinIntoString ("\n");
}

juce::String describeComponent (juce::Component& component)
{
    auto text = className (component);

    const auto shown = textOf (component);

    if (component.getName().isNotEmpty() && component.getName() != shown)
        text << "#" << component.getName();

    if (shown.isNotEmpty())
        text << " \"" << (shown.length() > 32 ? shown.substring (0, 31) + "..." : shown).replace ("\n", " ") << "\"";

    return text;
}
}
