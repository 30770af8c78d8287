#include "SliceProbe.h"

#include "ui/library/LibraryTestKit.h"

#include "ui/library/LibraryTileListBase.h"
#include "ui/library/PresetLibraryView.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

/**
    The preset page ("PRESETS") at 375 x 667 with thousands of presets in the active mode (Drums):
      presetPageScroll        on screen, scrolled to the bottom and back one row per step, each step one
                              posted message that moves the view and paints the window; a probe posting
                              every millisecond bounds the message-thread slices (see SliceProbe)
      plainViewportScroll     the baseline: a plain juce::Viewport over as many plain components in the
                              very cells of the page's list, scrolled the same way
      presetPageConstruction  building the page and laying it out
      presetPageKeystroke     one keystroke's rebuild (the search text changes; every preset still matches)
    Run the Release build under Xvfb with SOLVANE_NO_OPENGL=1 (and bench/support/intern_wm_atoms.py
    on a bare server).
*/
namespace
{
    constexpr int windowWidth = 375, windowHeight = 667;

    /** The run-time device tree with the four preset lists, Drums holding count presets. */
    struct Trees : libtest::Trees
    {
        explicit Trees (int count)
        {
            auto drums = presetList ("Drums");
            for (int i = 0; i < count; ++i)
                drums.appendChild (libtest::makePreset ("Drums", { "Preset " + juce::String (i).paddedLeft ('0', 5),
                                                                   i % 3 == 0 ? "#dark, #warm" : "#bright", i % 3 == 0 }), nullptr);
        }

        void setSearchText (const juce::String& text)
        {
            ui().setProperty ("searchText", text, nullptr);
        }
    };

    std::unique_ptr<PresetLibraryView> makePage (Trees& trees)
    {
        auto page = std::make_unique<PresetLibraryView> (SolvaneViewProperties ("PRESETS").getTree(), trees.application, trees.device);
        page->setSize (windowWidth, windowHeight);
        return page;
    }

    void putOnScreen (juce::Component& window)
    {
        window.addToDesktop (0);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    }

    /** Every cell of the page's list, made into a tile or not. */
    std::vector<juce::Rectangle<int>> cellsOf (PresetLibraryView& page)
    {
        std::vector<juce::Rectangle<int>> cells;
        if (auto* list = page.getTileList())
            for (int i = 0; i < list->getNumTiles(); ++i)
                cells.push_back (list->getCellBounds (i));
        return cells;
    }

    /** The distinct tops of the rows of cells. */
    std::vector<int> rowTops (const std::vector<juce::Rectangle<int>>& cells)
    {
        std::vector<int> tops;
        for (const auto& cell : cells)
            if (tops.empty() || cell.getY() > tops.back())
                tops.push_back (cell.getY());
        return tops;
    }

    /** Scrolls the viewport to every row and back, one posted message per step, each painting the window. */
    void scrollThrough (benchmark::State& state, juce::Component& window, juce::Viewport& viewport,
                        const std::vector<juce::Rectangle<int>>& cells)
    {
        auto tops = rowTops (cells);
        const auto rows = (int) tops.size();
        for (int row = rows - 2; row >= 0; --row)
            tops.push_back (tops[(size_t) row]);

        SliceProbe probe;
        probe.start();

        size_t step = 0;
        bool done = false;
        std::function<void()> next = [&]
        {
            viewport.setViewPosition (0, tops[step]);
            if (auto* peer = window.getPeer())
                peer->performAnyPendingRepaintsNow();

            if (++step < tops.size())
                juce::MessageManager::callAsync (next);
            else
                done = true;
        };
        juce::MessageManager::callAsync (next);

        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        probe.stop();
        probe.addCounters (state);
        state.counters["rows"] = rows;
        state.counters["steps"] = (double) tops.size();
    }

    void presetPageScroll (benchmark::State& state)
    {
        Trees trees ((int) state.range (0));

        for (auto _ : state)
        {
            auto page = makePage (trees);
            putOnScreen (*page);
            scrollThrough (state, *page, *page->getViewport(), cellsOf (*page));
        }
    }

    /** A cell of the baseline: a fill and a name, no children. */
    struct PlainCell : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::darkgrey);
            g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
            g.setColour (juce::Colours::white);
            g.drawText (getName(), getLocalBounds().removeFromBottom (40), juce::Justification::centredLeft);
        }
    };

    void plainViewportScroll (benchmark::State& state)
    {
        Trees trees ((int) state.range (0));

        // The page's own geometry: its viewport and every tile's cell.
        juce::Rectangle<int> viewportBounds, contentBounds;
        std::vector<juce::Rectangle<int>> cells;
        {
            auto page = makePage (trees);
            auto& viewport = *page->getViewport();
            viewportBounds = viewport.getBounds();
            contentBounds = viewport.getViewedComponent()->getBounds();
            cells = cellsOf (*page);
        }

        for (auto _ : state)
        {
            juce::Component window, content;
            juce::Viewport viewport;
            std::vector<std::unique_ptr<PlainCell>> plain;

            for (size_t i = 0; i < cells.size(); ++i)
            {
                plain.push_back (std::make_unique<PlainCell>());
                plain.back()->setName ("Preset " + juce::String ((int) i));
                plain.back()->setBounds (cells[i]);
                content.addAndMakeVisible (*plain.back());
            }

            content.setBounds (contentBounds);
            window.setSize (windowWidth, windowHeight);
            window.addAndMakeVisible (viewport);
            viewport.setBounds (viewportBounds);
            viewport.setViewedComponent (&content, false);
            putOnScreen (window);
            scrollThrough (state, window, viewport, cells);
        }
    }

    void presetPageConstruction (benchmark::State& state)
    {
        Trees trees ((int) state.range (0));

        for (auto _ : state)
            benchmark::DoNotOptimize (makePage (trees));
    }

    void presetPageKeystroke (benchmark::State& state)
    {
        Trees trees ((int) state.range (0));
        auto page = makePage (trees);
        int key = 0;

        for (auto _ : state)
            trees.setSearchText (++key % 2 == 0 ? "p" : "pr");

        state.counters["cells"] = page->getTileList()->getNumTiles();
        int made = 0;
        page->getTileList()->forEachTile ([&made] (LibraryTileBase&) { ++made; return true; });
        state.counters["tiles"] = made;
    }
}

BENCHMARK (plainViewportScroll)->Arg (5000)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (presetPageScroll)->Arg (5000)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (presetPageConstruction)->Arg (2000)->Arg (5000)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (presetPageKeystroke)->Arg (2000)->Arg (5000)->UseRealTime()->Unit (benchmark::kMillisecond);
