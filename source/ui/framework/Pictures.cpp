/*
 * Finds embedded SVG files by title and parses each title's picture once. titleIndex maps trimmed
 * titles to the embedded bytes and findByTitle looks there; ParsedPictures turns the bytes into a
 * drawable and keeps it behind a mutex. getShared hands out that kept drawable, while
 * createDrawable by title returns a copy the caller may change.
 */
#include "ui/framework/Pictures.h"

#include "SolvaneResources.h"

#include <map>
#include <mutex>

namespace Pictures
{
    namespace
    {
        juce::String titleOf (const char* data, int size)
        {
            const auto text = juce::String::fromUTF8 (data, size);
            const auto start = text.indexOf ("<title>");

            // An opening tag with attributes does not match, so such a file counts as untitled.
            if (start < 0)
                return {};

            const auto end = text.indexOf (start, "</title>");
            // The 7 skips "<title>" itself: "<title> Icon Back </title>" gives "Icon Back".
            return end < 0 ? juce::String() : text.substring (start + 7, end).trim();
        }

        const std::map<juce::String, SvgData>& titleIndex()
        {
            // Built once, on first use, from every embedded ".svg".
            static const auto index = []
            {
                std::map<juce::String, SvgData> result;

                for (int i = 0; i < SolvaneResources::namedResourceListSize; ++i)
                {
                    const auto* name = SolvaneResources::namedResourceList[i];

                    if (! juce::String (SolvaneResources::originalFilenames[i]).endsWithIgnoreCase (".svg"))
                        continue;

                    int size = 0;

                    // emplace keeps the first of several files with the same title, and files
                    // without one share the empty key. Only the pointer and size are stored, not a
                    // copy of the bytes.
                    if (const auto* data = SolvaneResources::getNamedResource (name, size))
                        result.emplace (titleOf (data, size), SvgData { data, size });
                }

                return result;
            }();

            return index;
        }

        /** The parsed pictures by trimmed title, let go when JUCE shuts down (as the typefaces):
            drawables left to static destruction would outlive JUCE's leak counters. */
        class ParsedPictures : private juce::DeletedAtShutdown
        {
        public:
            // Resets the singleton's pointer, which would otherwise still point to the deleted
            // object.
            ~ParsedPictures() override  { clearSingletonInstance(); }

            std::shared_ptr<const juce::Drawable> get (const juce::String& title)
            {
                // Held while parsing too, so two threads asking for one title parse it once. The
                // mutex is not recursive: get must use the SvgData overload of createDrawable, as
                // the title overload comes back here and would deadlock.
                const std::lock_guard<std::mutex> lock (mutex);
                const auto key = title.trim();

                if (const auto found = parsed.find (key); found != parsed.end())
                    return found->second;

                // A title without a picture is remembered too (as null): it is not looked up again.
                std::shared_ptr<const juce::Drawable> drawable = createDrawable (findByTitle (key));
                parsed.emplace (key, drawable);
                return drawable;
            }

            JUCE_DECLARE_SINGLETON (ParsedPictures, false)

        private:
            std::mutex mutex;
            std::map<juce::String, std::shared_ptr<const juce::Drawable>> parsed;
        };

        JUCE_IMPLEMENT_SINGLETON (ParsedPictures)
    }

    SvgData findByTitle (const juce::String& title)
    {
        const auto& index = titleIndex();

        // The index holds trimmed titles ("Glyphs/Key " is filed as "Glyphs/Key").
        if (const auto found = index.find (title.trim()); found != index.end())
            return found->second;

        return {};
    }

    std::shared_ptr<const juce::Drawable> getShared (const juce::String& title)
    {
        return ParsedPictures::getInstance()->get (title);
    }

    std::unique_ptr<juce::Drawable> createDrawable (const juce::String& title)
    {
        if (const auto shared = getShared (title))
            return shared->createCopy();

        return nullptr;
    }

    std::unique_ptr<juce::Drawable> createDrawable (const SvgData& svg)
    {
        if (! svg.isValid())
            return nullptr;

        return juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);
    }
}
