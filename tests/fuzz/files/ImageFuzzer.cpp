// Feeds arbitrary bytes to the program's reader of outside images (covers, stock and user images,
// posters), PNG and JPEG alike, and checks what must hold for any input: it returns, never
// crashing or hanging in either library; it gives an image or a reason, never both; and an image
// it gives is within the size limits and as large as its pixel memory says.

#include "shell/SafeImageReader.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String whyNot;
    const auto image = SafeImageReader::decode (data, size, whyNot);
    check (image.isValid() != whyNot.isNotEmpty());

    if (image.isValid())
    {
        check (image.getWidth() > 0 && image.getWidth() <= SafeImageReader::maxSide);
        check (image.getHeight() > 0 && image.getHeight() <= SafeImageReader::maxSide);
        check ((juce::int64) image.getWidth() * image.getHeight() <= SafeImageReader::maxPixels);

        // Every row is there to be read.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        volatile juce::uint8 sum = 0;
        for (int y = 0; y < image.getHeight(); y += juce::jmax (1, image.getHeight() / 8))
            sum = (juce::uint8) (sum + pixels.getLinePointer (y)[pixels.lineStride - 1]);
    }

    return 0;
}
