#include "ui/framework/Pictures.h"

#include "SolvaneResources.h"

#include <map>

namespace Pictures
{
    namespace
    {
        juce::String titleOf (const char* data, int size)
        {
            const auto text = juce::String::fromUTF8 (data, size);
            const auto start = text.indexOf ("<title>");

            if (start < 0)
                return {};

            const auto end = text.indexOf (start, "</title>");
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

                    if (const auto* data = SolvaneResources::getNamedResource (name, size))
                        result.emplace (titleOf (data, size), SvgData { data, size });
                }

                return result;
            }();

            return index;
        }
    }

    SvgData findByTitle (const juce::String& title)
    {
        const auto& index = titleIndex();

        // The index holds trimmed titles ("Glyphs/Key " is filed as "Glyphs/Key").
        if (const auto found = index.find (title.trim()); found != index.end())
            return found->second;

        return {};
    }

    std::unique_ptr<juce::Drawable> createDrawable (const juce::String& title)
    {
        return createDrawable (findByTitle (title));
    }

    std::unique_ptr<juce::Drawable> createDrawable (const SvgData& svg)
    {
        if (! svg.isValid())
            return nullptr;

        return juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);
    }
}
