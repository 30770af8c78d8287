/*
 * Checks the decoder that turns PNG and JPEG bytes into an image or gives a reason for refusing
 * them. The tests move from correct pixels, through malformed, oversized, flipped and cut input,
 * to memory use. The last one goes through files, where images are cached and a refusal is logged
 * once until the file changes. The test pictures are built in memory by the image helpers, so the
 * expected pixels can be computed from the same pattern.
 */
#include "shell/RegularFileReader.h"
#include "shell/SafeImageReader.h"

#include "support/ImageFiles.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
    juce::Image decode (const juce::MemoryBlock& bytes, juce::String& whyNot)
    {
        return SafeImageReader::decode (bytes.getData(), bytes.getSize(), whyNot);
    }

    /** Every pixel as the pattern made it, within what the encoding keeps. */
    void expectPattern (const juce::Image& image, int width, int height, const std::function<juce::Colour (int, int)>& expected, int tolerance)
    {
        // A failed ASSERT leaves only this helper, so the caller goes on to its next case. The
        // size is checked before the pixels so that the loops stay inside the image.
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), height);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto got = image.getPixelAt (x, y), want = expected (x, y);
                // Compares channel by channel. Images with alpha need some tolerance because JUCE
                // stores their colours multiplied by alpha, and the division on the way back
                // rounds.
                const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
                ASSERT_TRUE (near (got.getAlpha(), want.getAlpha()) && near (got.getRed(), want.getRed())
                             && near (got.getGreen(), want.getGreen()) && near (got.getBlue(), want.getBlue()))
                    << x << "," << y << ": " << got.toDisplayString (true) << " for " << want.toDisplayString (true);
            }
    }
}

TEST (SafeImageReader, DecodesEveryKindOfPngAndJpeg)
{
    using test::images::patternAt;
    const auto opaque = [] (int x, int y) { return patternAt (x, y).withAlpha ((juce::uint8) 255); };
    // The grey files are expected to carry the pattern's green channel, so the other two channels
    // play no part.
    const auto grey = [] (int x, int y) { return juce::Colour::greyLevel (patternAt (x, y).getFloatGreen()); };
    const auto greyAlpha = [] (int x, int y) { const auto g = patternAt (x, y).getGreen(); return juce::Colour (g, g, g, patternAt (x, y).getAlpha()); };
    // Eight colours in diagonal stripes: pixel (5, 4) has index 9 % 8 = 1 and so the colour of
    // patternAt (1, 1). In the variant below, index 0 is the clear one.
    const auto palette = [] (int x, int y) { return patternAt ((x + y) % 8, (x + y) % 8).withAlpha ((juce::uint8) 255); };
    const auto paletteClear = [palette] (int x, int y) { return (x + y) % 8 == 0 ? juce::Colours::transparentBlack : palette (x, y); };

    // JPEG's pixels as JUCE's own reader gives them for a whole file: the same library decodes.
    const auto asJuceReads = [] (const juce::MemoryBlock& bytes)
    {
        // The stream reads the block in place, without a copy. The returned function holds the
        // decoded image itself, so it stays usable after the stream is gone.
        juce::MemoryInputStream in (bytes, false);
        const auto image = juce::JPEGImageFormat().decodeImage (in);
        return [image] (int x, int y) { return image.getPixelAt (x, y); };
    };
    const auto photo = test::images::jpeg (16, 16), greyPhoto = test::images::jpeg (16, 16, true);

    struct Case { const char* name; juce::MemoryBlock bytes; int width, height; std::function<juce::Colour (int, int)> expected; int tolerance; };
    // The braces give the PNG colour type, the bits per channel, whether it is interlaced and
    // whether one palette entry is clear. 13 by 7 is not a multiple of the 8 by 8 interlacing
    // block, so the passes end in partial blocks.
    const Case cases[] = {
        { "RGB",                test::images::png (13, 7),                         13, 7, opaque,       0 },
        { "RGBA",               test::images::png (13, 7, { 6 }),                  13, 7, patternAt,    2 },
        { "RGBA of 16 bits",    test::images::png (13, 7, { 6, 16 }),              13, 7, patternAt,    2 },
        { "grey",               test::images::png (13, 7, { 0 }),                  13, 7, grey,         1 },
        { "grey of 16 bits",    test::images::png (13, 7, { 0, 16 }),              13, 7, grey,         1 },
        { "grey and alpha",     test::images::png (13, 7, { 4 }),                  13, 7, greyAlpha,    2 },
        { "palette",            test::images::png (13, 7, { 3 }),                  13, 7, palette,      0 },
        { "palette, one clear", test::images::png (13, 7, { 3, 8, false, true }),  13, 7, paletteClear, 0 },
        { "interlaced RGB",     test::images::png (13, 7, { 2, 8, true }),         13, 7, opaque,       0 },
        { "JPEG",               photo,                                             16, 16, asJuceReads (photo),     0 },
        { "grey JPEG",          greyPhoto,                                         16, 16, asJuceReads (greyPhoto), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts with text in it, so a successful decode has to clear the reason and not merely
        // leave it alone.
        juce::String whyNot ("something");
        const auto image = decode (c.bytes, whyNot);
        EXPECT_TRUE (whyNot.isEmpty()) << whyNot;
        expectPattern (image, c.width, c.height, c.expected, c.tolerance);
    }
}

TEST (SafeImageReader, RefusesMalformedAndOversizedImagesWithTheReason)
{
    auto cases = test::images::malformed();
    // 4097 x 4097 is 16785409, just over 4096 x 4096 = 16777216. Both sides are under 8192, so it
    // is the limit on pixels that has to refuse it.
    cases.push_back ({ "PNG of more pixels than allowed", test::images::pngClaiming (4097, 4097),
                       "it claims 4097 x 4097 pixels, more than the 16777216 allowed" });
    cases.push_back ({ "PNG claiming no pixels", test::images::pngClaiming (0, 10), "it is not a valid PNG (" });

    auto huge = test::images::jpeg (8, 8);
    // The baseline frame header (SOF0): its height and width after the length and the precision.
    for (size_t i = 0; i + 9 < huge.getSize(); ++i)
        if ((juce::uint8) huge[i] == 0xff && (juce::uint8) huge[i + 1] == 0xc0)
        {
            // From the marker, bytes 2-3 are the length, 4 the precision, 5-6 the height and 7-8
            // the width. Filling the last four with 0xea makes both sides 0xeaea = 60138. That
            // breaks the pixel limit as well, but the reason has to name the side.
            for (size_t k = 5; k < 9; ++k)
                huge[i + k] = (char) 0xea;   // 60138 x 60138
            break;
        }
    cases.push_back ({ "JPEG claiming 60138 x 60138 pixels", huge, "it claims 60138 x 60138 pixels, more than 8192 on a side" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String whyNot;
        EXPECT_FALSE (decode (c.bytes, whyNot).isValid());
        // Only the beginning is compared, since some reasons go on with details after an opening
        // bracket.
        EXPECT_TRUE (whyNot.startsWith (c.reason)) << whyNot;
    }
}

TEST (SafeImageReader, EveryByteFlippedOrCutDecodesOrSaysWhy)
{
    for (const auto& whole : { test::images::png (5, 3, { 6 }), test::images::png (5, 3, { 3, 8, true, true }), test::images::jpeg (8, 8) })
    {
        for (size_t i = 0; i < whole.getSize(); ++i)
        {
            // Flips the lowest bit, the highest bit, and then all eight, on a fresh copy each time
            // so that damage does not add up.
            for (const auto mask : { 0x01, 0x80, 0xff })
            {
                auto bytes = whole;
                bytes[i] = (char) (bytes[i] ^ mask);
                juce::String whyNot;
                const auto image = decode (bytes, whyNot);
                // The two must differ: either an image and no reason, or a reason and no image. A
                // flipped byte may still decode, so neither outcome is demanded.
                ASSERT_NE (image.isValid(), whyNot.isNotEmpty()) << i << ": " << whyNot;
            }

            juce::String whyNot;
            // Passes the first i bytes, from empty input up to one byte short of the whole. Even a
            // file that lacks only its last byte has to be refused.
            const auto cut = SafeImageReader::decode (whole.getData(), i, whyNot);
            ASSERT_FALSE (cut.isValid()) << "cut at " << i;
            ASSERT_TRUE (whyNot.isNotEmpty());
        }
    }
}

TEST (SafeImageReader, AChunkThatClaimsMoreThanTheFileHoldsTakesNoMemoryForIt)
{
    // A few bytes after the header that claim a text chunk of 1.5 GB, as a fuzzed cover had it.
    const auto whole = test::images::png (8, 2);
    juce::MemoryOutputStream bytes;
    // 8 bytes of signature, then the IHDR chunk: 4 of length, 4 of type, 13 of data and 4 of
    // checksum, 33 in all.
    bytes.write (whole.getData(), 33);   // the signature and IHDR
    // 1610612736 bytes claimed; the reason expected below counts one more. Only 12 bytes of data
    // follow the chunk type.
    bytes.writeIntBigEndian (0x60000000);
    bytes.write ("tEXtComment\0cut", 16);

    // ru_maxrss is a high-water mark that does not fall, so the difference shows only growth
    // beyond the earlier peak. It is taken right before decoding to leave the setup out; the
    // margin below is 64 MiB.
    rusage before {};
    ::getrusage (RUSAGE_SELF, &before);
    juce::String whyNot;
    EXPECT_FALSE (SafeImageReader::decode (bytes.getData(), bytes.getDataSize(), whyNot).isValid());
    EXPECT_EQ (whyNot, "a chunk of it needs 1610612737 bytes, more than the 8388608 allowed");
    rusage after {};
    ::getrusage (RUSAGE_SELF, &after);

    // The peak of the process's resident memory, in KiB, as good as unmoved.
    EXPECT_LT (after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

TEST (SafeImageReader, FilesAreCachedAndEachRefusalIsLoggedOnceUntilTheFileChanges)
{
    test::ScopedTestFolder folder;
    test::ScopedLogCapture log;

    const auto good = folder / "good.png";
    test::images::write (good, test::images::png (6, 4));
    const auto first = SafeImageReader::getFromFile (good, "Tests");
    ASSERT_TRUE (first.isValid());
    // Equal pixel data means the very same image object. The variable first still holds it, so the
    // cache cannot have dropped it between the two calls.
    EXPECT_EQ (first.getPixelData(), SafeImageReader::getFromFile (good, "Tests").getPixelData()) << "decoded again";

    const auto bad = folder / "bad.png";
    // Depends on the order of the helper's list: entry 0 has to be the one refused as cut short,
    // and entry 2, used further down, has to differ in size from the file it replaces.
    const auto cut = test::images::malformed()[0];
    test::images::write (bad, cut.bytes);
    const auto line = "(Tests) -> Cannot show the image \"" + bad.getFullPathName() + "\": it is cut short";

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (SafeImageReader::getFromFile (bad, "Tests").isValid());
    EXPECT_EQ (log.count (line), 1) << log.lines().joinIntoString ("\n");

    // Mended, it shows; broken again (another size), it is tried and logged again.
    test::images::write (bad, test::images::png (3, 3));
    EXPECT_TRUE (SafeImageReader::getFromFile (bad, "Tests").isValid());
    // Nobody holds the image that was just returned, so this drops it from the cache, and the next
    // call cannot be answered with the mended picture.
    juce::ImageCache::releaseUnusedImages();
    const auto longer = test::images::malformed()[2];
    test::images::write (bad, longer.bytes);
    EXPECT_FALSE (SafeImageReader::getFromFile (bad, "Tests").isValid());
    // Counts without the reason, because the two refusals differ in it: one from the three tries
    // above and one from the file as it is now.
    EXPECT_EQ (log.count ("Cannot show the image \"" + bad.getFullPathName() + "\""), 2);

    const auto fifo = folder / "pipe.png";
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test;
    // the kind of file has to be found out without waiting.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (SafeImageReader::getFromFile (fifo, "Tests").isValid());
    EXPECT_EQ (log.count ("Cannot show the image \"" + fifo.getFullPathName() + "\": it is a FIFO, not a regular file"), 1);

    const auto large = folder / "large.png";
    {
        // Begins like a PNG, then jumps past the limit and writes one byte, so the file is too
        // long without its content being written out. The inner scope closes the stream before the
        // reader looks at the file.
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        out.write (test::images::png (2, 2).getData(), 60);
        ASSERT_TRUE (out.setPosition (RegularFileReader::imageLimit + 1));
        out.writeByte (0);
    }
    EXPECT_FALSE (SafeImageReader::getFromFile (large, "Tests").isValid());
    EXPECT_EQ (log.count ("Cannot show the image \"" + large.getFullPathName() + "\": it is "), 1);

    // A file that does not exist gives no image and, unlike a refusal, no line in the log.
    EXPECT_FALSE (SafeImageReader::getFromFile (folder / "missing.png", "Tests").isValid());
    EXPECT_EQ (log.count ("missing.png"), 0);
}
