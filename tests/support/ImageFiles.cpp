/*
 * Builds PNG files chunk by chunk with zlib, and JPEGs through JUCE, all showing one computed
 * colour pattern that a test can recalculate for any pixel. For a PNG the pixels are laid out as
 * filtered rows, deflated, then wrapped in chunks with their lengths and checksums. The malformed
 * table starts from such valid files and damages each in one way, or uses bytes that are no image
 * at all, and pairs each with the reason expected for it.
 */
#include "support/ImageFiles.h"

#include <zlib.h>

namespace test::images
{
    namespace
    {
        // PNG stores its integers with the highest byte first, whatever the machine's order: 60000
        // becomes 00 00 EA 60.
        void bigEndian (juce::MemoryOutputStream& out, juce::uint32 value)
        {
            out.writeByte ((char) (value >> 24));
            out.writeByte ((char) (value >> 16));
            out.writeByte ((char) (value >> 8));
            out.writeByte ((char) value);
        }

        // The length counts the data alone, while the checksum covers type and data, which is why
        // the two are joined in one block first. A chunk is thus 12 bytes longer than its data, a
        // figure malformed() relies on for its offsets.
        void chunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& data)
        {
            juce::MemoryBlock body (type, 4);
            body.append (data.getData(), data.getSize());
            bigEndian (out, (juce::uint32) data.getSize());
            out.write (body.getData(), body.getSize());
            bigEndian (out, (juce::uint32) crc32 (0, static_cast<const Bytef*> (body.getData()), (uInt) body.getSize()));
        }

        juce::MemoryBlock header (juce::uint32 width, juce::uint32 height, int bitDepth, int colourType, bool interlaced)
        {
            juce::MemoryOutputStream out;
            bigEndian (out, width);
            bigEndian (out, height);
            // After the two sizes come depth, colour type, compression method, filter method and
            // interlacing, which makes 13 bytes. The two zeros are the only methods the PNG
            // standard defines.
            for (const int byte : { bitDepth, colourType, 0, 0, interlaced ? 1 : 0 })
                out.writeByte ((char) byte);
            return out.getMemoryBlock();
        }

        juce::MemoryBlock deflated (const juce::MemoryBlock& raw)
        {
            // compressBound gives the worst case, and compress then replaces size with the length
            // really used. Without the trim below, the IDAT chunk would carry unused bytes after
            // the deflate stream.
            auto size = compressBound ((uLong) raw.getSize());
            juce::MemoryBlock packed (size);
            compress (static_cast<Bytef*> (packed.getData()), &size, static_cast<const Bytef*> (raw.getData()), (uLong) raw.getSize());
            packed.setSize (size);
            return packed;
        }

        // The array also holds a terminating null, so its users pass the length 8 and not sizeof.
        const char signature[] = "\x89PNG\r\n\x1a\n";

        // The pixels' bytes of one sample, as wide as the depth.
        void sample (juce::MemoryOutputStream& out, juce::uint8 value, int bitDepth)
        {
            out.writeByte ((char) value);
            // Repeating the byte scales 8 bits to 16 exactly: 0x80 becomes 0x8080, and its high
            // byte is still the original value.
            if (bitDepth == 16)
                out.writeByte ((char) value);
        }

        // The rows of one (sub-)image, each with filter type 0.
        void rows (juce::MemoryOutputStream& out, const PngOptions& o, int x0, int y0, int dx, int dy, int width, int height)
        {
            for (int y = y0; y < height; y += dy)
            {
                // A pass without columns must not write filter bytes either. In an image 4 pixels
                // wide, the second Adam7 pass starts at x = 4 and adds nothing.
                if (x0 >= width)
                    break;

                out.writeByte (0);

                for (int x = x0; x < width; x += dx)
                {
                    const auto c = patternAt (x, y);

                    switch (o.colourType)
                    {
                        case 0:  sample (out, c.getGreen(), o.bitDepth); break;
                        // The index stays within the eight palette entries written by png(): pixel
                        // (3, 7) takes entry 10 % 8 = 2. It is one byte whatever bitDepth says.
                        case 3:  out.writeByte ((char) ((x + y) % 8)); break;
                        case 4:  sample (out, c.getGreen(), o.bitDepth); sample (out, c.getAlpha(), o.bitDepth); break;
                        case 6:  for (auto v : { c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha() }) sample (out, v, o.bitDepth); break;
                        default: for (auto v : { c.getRed(), c.getGreen(), c.getBlue() }) sample (out, v, o.bitDepth); break;
                    }
                }
            }
        }

        juce::MemoryBlock rawPixels (int width, int height, const PngOptions& o)
        {
            juce::MemoryOutputStream out;

            if (! o.interlaced)
            {
                rows (out, o, 0, 0, 1, 1, width, height);
                return out.getMemoryBlock();
            }

            // Adam7: the seven passes, each a sub-image of its own rows.
            const int passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                       { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
            // Each entry holds the first x and y, then the steps across and down. For 16 x 16
            // pixels the second pass takes x = 4 and 12 in rows 0 and 8, a sub-image of 2 x 2.
            for (const auto& p : passes)
                rows (out, o, p[0], p[1], p[2], p[3], width, height);

            return out.getMemoryBlock();
        }
    }

    juce::Colour patternAt (int x, int y)
    {
        // The casts wrap, so larger images repeat the pattern: red and green every 16 pixels, blue
        // every 32 columns, alpha every 64 rows.
        return juce::Colour ((juce::uint8) (x * 16), (juce::uint8) (y * 16), (juce::uint8) (255 - x * 8), (juce::uint8) (255 - y * 4));
    }

    juce::MemoryBlock png (int width, int height, PngOptions options)
    {
        juce::MemoryOutputStream out;
        out.write (signature, 8);
        chunk (out, "IHDR", header ((juce::uint32) width, (juce::uint32) height, options.bitDepth, options.colourType, options.interlaced));

        // The palette must come before the pixels, and tRNS between the two, as PNG prescribes
        // this order.
        if (options.colourType == 3)
        {
            juce::MemoryOutputStream palette;
            for (int i = 0; i < 8; ++i)
                for (auto v : { patternAt (i, i).getRed(), patternAt (i, i).getGreen(), patternAt (i, i).getBlue() })
                    palette.writeByte ((char) v);
            chunk (out, "PLTE", palette.getMemoryBlock());

            // The single byte is the alpha of entry 0; entries that tRNS does not list are opaque.
            if (options.transparentEntry)
                chunk (out, "tRNS", juce::MemoryBlock ("\0", 1));
        }

        chunk (out, "IDAT", deflated (rawPixels (width, height, options)));
        chunk (out, "IEND", {});
        return out.getMemoryBlock();
    }

    juce::MemoryBlock pngClaiming (juce::uint32 width, juce::uint32 height)
    {
        juce::MemoryOutputStream out;
        out.write (signature, 8);
        chunk (out, "IHDR", header (width, height, 8, 2, false));
        // The checksums and the deflate stream are valid, so only the claimed size is out of
        // proportion to these 64 zero bytes.
        chunk (out, "IDAT", deflated (juce::MemoryBlock (64, true)));
        chunk (out, "IEND", {});
        return out.getMemoryBlock();
    }

    juce::MemoryBlock jpeg (int width, int height, bool grey)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, grey ? juce::Colour::greyLevel (patternAt (x, y).getFloatGreen()) : patternAt (x, y).withAlpha (1.0f));

        juce::MemoryOutputStream out;
        juce::JPEGImageFormat format;
        format.setQuality (1.0f);
        format.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    std::vector<Malformed> malformed()
    {
        const auto whole = png (16, 16);
        const auto size = whole.getSize();
        std::vector<Malformed> cases;

        cases.push_back ({ "PNG cut short", juce::MemoryBlock (whole.getData(), size / 2), "it is cut short" });

        // The IDAT chunk's data starts after the signature (8), IHDR (25) and IDAT's length and type (8).
        auto flipped = whole;
        // Byte 46 of the file is the sixth of the compressed data. The stored checksum stays as it
        // was, so it no longer fits the chunk.
        flipped[8 + 25 + 8 + 5] = (char) (flipped[8 + 25 + 8 + 5] ^ 0x01);
        cases.push_back ({ "PNG with one byte flipped", flipped, "it is not a valid PNG (IDAT: " });

        // IEND has no data, so the whole chunk is the last 12 bytes.
        cases.push_back ({ "PNG without IEND", juce::MemoryBlock (whole.getData(), size - 12), "it is cut short" });

        juce::MemoryBlock junk (signature, 8);
        // The fixed seed gives the same junk on every run.
        juce::Random random (53);
        for (int i = 0; i < 200; ++i)
        {
            const auto byte = (char) random.nextInt (256);
            junk.append (&byte, 1);
        }
        cases.push_back ({ "PNG with junk after its signature", junk, "it is not a valid PNG (" });

        cases.push_back ({ "PNG claiming 60000 x 60000 pixels", pngClaiming (60000, 60000),
                           "it claims 60000 x 60000 pixels, more than 8192 on a side" });

        const auto photo = jpeg (32, 32);
        cases.push_back ({ "JPEG cut short", juce::MemoryBlock (photo.getData(), photo.getSize() / 2), "it is cut short" });
        cases.push_back ({ "text", juce::MemoryBlock ("just text", 9), "it is not a PNG or JPEG image" });
        cases.push_back ({ "nothing", juce::MemoryBlock(), "it is empty" });
        return cases;
    }

    void write (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        // Not replaceWithData, which deletes the file for no bytes.
        file.getParentDirectory().createDirectory();
        // Clears old content, since the stream would otherwise write after it. Opening the stream
        // creates the file again, even when there are no bytes to write.
        file.deleteFile();
        juce::FileOutputStream out (file);
        out.write (bytes.getData(), bytes.getSize());
    }
}
