/*
 * Decodes PNG and JPEG bytes into a juce::Image, and words each refusal so that it can follow the
 * file's name in a log line. getFromFile asks the image cache, then the list of refused files, and
 * only then loads and decodes. Both decoders work in two steps, header then rows, with the size
 * check and the pixel buffer between them, so a claimed size is judged before memory is taken for
 * its pixels. Each step calls setjmp itself, because a jump into a function that has returned is
 * undefined.
 */
#include "shell/SafeImageReader.h"

#include "shell/RegularFileReader.h"
#include "shell/VeltLogger.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <png.h>
#include <jpeglib.h>

namespace
{
    //==============================================================================================
    // What the two decoders share: the pixels as rows of RGBA (PNG) or RGB (JPEG) bytes, read into
    // memory that the C++ side owns, by steps that only ever return, so that a longjmp out of a
    // library never passes over a C++ object.

    constexpr size_t messageLength = 256;

    // Gives the reason to refuse the size, or an empty text to accept it.
    juce::String sizeRefusal (juce::int64 width, juce::int64 height)
    {
        const auto claims = "it claims " + juce::String (width) + " x " + juce::String (height) + " pixels, ";

        if (width <= 0 || height <= 0)
            return claims + "which is no picture";

        if (width > SafeImageReader::maxSide || height > SafeImageReader::maxSide)
            return claims + "more than " + juce::String (SafeImageReader::maxSide) + " on a side";

        // Taken after the side check, so the 64-bit product is of two numbers no larger than
        // maxSide.
        if (width * height > SafeImageReader::maxPixels)
            return claims + "more than the " + juce::String (SafeImageReader::maxPixels) + " allowed";

        return {};
    }

    // The rows in pixels lie one after another without padding, while the image may space its
    // lines and pixels differently, so the two pointers step separately. The image is created
    // uncleared, which is fine only because the loops set every pixel.
    juce::Image imageFromRows (const std::vector<juce::uint8>& pixels, int width, int height, int bytesPerPixel, bool hasAlpha)
    {
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        const auto stride = (size_t) width * (size_t) bytesPerPixel;

        for (int y = 0; y < height; ++y)
        {
            const auto* from = pixels.data() + stride * (size_t) y;
            auto* to = out.getLinePointer (y);

            for (int x = 0; x < width; ++x, from += bytesPerPixel, to += out.pixelStride)
            {
                if (hasAlpha)
                {
                    // JUCE keeps ARGB pixels premultiplied while PNG stores plain colour, so red
                    // 200 at alpha 128 becomes about 100.
                    auto* pixel = reinterpret_cast<juce::PixelARGB*> (to);
                    pixel->setARGB (from[3], from[0], from[1], from[2]);
                    pixel->premultiply();
                }
                else
                {
                    // An opaque PNG still comes as 4 bytes a pixel; its filler byte is stepped
                    // over.
                    reinterpret_cast<juce::PixelRGB*> (to)->setARGB (0xff, from[0], from[1], from[2]);
                }
            }
        }

        return image;
    }

    //==============================================================================================
    struct PngInput
    {
        const png_byte* data;
        size_t size;
        size_t at;
        char message[messageLength];
        // True when message is already a whole reason, which pngReason passes on unwrapped.
        bool messageIsReason;
    };

    // libpng requires that an error callback does not return, so this keeps the text and jumps to
    // the setjmp of the step that is running.
    void pngError (png_structp png, png_const_charp message)
    {
        auto* input = static_cast<PngInput*> (png_get_error_ptr (png));
        std::snprintf (input->message, sizeof (input->message), "%s", message != nullptr ? message : "");
        png_longjmp (png, 1);
    }

    // An ancillary chunk that libpng skips (a bad text, a wrong CRC in one) leaves the picture
    // whole; libpng's errors are what refuses a file.
    void pngWarning (png_structp, png_const_charp) {}

    void pngRead (png_structp png, png_bytep out, size_t length)
    {
        auto* input = static_cast<PngInput*> (png_get_io_ptr (png));

        // at never passes size, so the subtraction cannot wrap: with 100 bytes and at 90, a
        // request for 12 finds 10 left and is refused. pngReason compares against this very text,
        // so the two must change together.
        if (length > input->size - input->at)
            png_error (png, "cut short");

        std::memcpy (out, input->data + input->at, length);
        input->at += length;
    }

    // What libpng allocates itself, beside the pixels that are read into memory of ours: rows of
    // at most maxSide pixels, zlib's state, and the chunks it reads whole. A chunk's length is
    // what the file claims, and libpng only warns when it is more than its own limit, so the
    // limit is held here: a larger block refuses the file, where a few bytes that claimed a text
    // chunk of 1.5 GB had it allocated.
    constexpr png_alloc_size_t pngAllocationLimit = 8 * 1024 * 1024;

    // A null from malloc goes back to libpng, which handles it as out of memory. A size over the
    // limit does not return: the message is written here and the jump made directly, since
    // pngError would overwrite it.
    png_voidp pngAllocate (png_structp png, png_alloc_size_t size)
    {
        if (size <= pngAllocationLimit)
            return std::malloc (size);

        auto* input = static_cast<PngInput*> (png_get_error_ptr (png));
        std::snprintf (input->message, sizeof (input->message), "a chunk of it needs %zu bytes, more than the %zu allowed",
                       (size_t) size, (size_t) pngAllocationLimit);
        input->messageIsReason = true;
        png_longjmp (png, 1);
    }

    void pngFree (png_structp, png_voidp block)
    {
        std::free (block);
    }

    struct PngHeader
    {
        png_uint_32 width = 0, height = 0;
        bool hasAlpha = false;
    };

    // Reads every chunk up to the pixels and sets the reading up to give RGBA rows of 8 bits.
    bool readPngHeader (png_structp png, png_infop info, PngHeader& header)
    {
        if (setjmp (png_jmpbuf (png)))
            return false;

        png_set_read_fn (png, png_get_error_ptr (png), pngRead);
        png_read_info (png, info);

        int bitDepth = 0, colourType = 0;
        png_get_IHDR (png, info, &header.width, &header.height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
        // Asked before png_read_update_info, which changes info to describe the converted rows,
        // where alpha is present even for an opaque file.
        header.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (png, info, PNG_INFO_tRNS) != 0;

        png_set_strip_16 (png);
        png_set_expand (png);   // palette to RGB, grey under 8 bits to 8, a tRNS chunk to alpha
        png_set_gray_to_rgb (png);
        // Pixels without alpha get 0xff after their RGB, so each row is RGBA whatever the file
        // holds.
        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling (png);
        png_read_update_info (png, info);
        // decodePng gives each row width * 4 bytes, so any other row size is refused. No error was
        // raised then, message is empty, and the caller supplies the text.
        return png_get_rowbytes (png, info) == (size_t) header.width * 4;
    }

    // Needs a readPngHeader that succeeded, and one pointer per row to width * 4 bytes.
    // png_read_image runs all passes of an interlaced file over the same rows.
    bool readPngRows (png_structp png, png_infop info, png_bytepp rows)
    {
        if (setjmp (png_jmpbuf (png)))
            return false;

        png_read_image (png, rows);
        // Up to IEND, so a file without its end, or with a damaged chunk after the pixels, is
        // refused like one cut inside them.
        png_read_end (png, info);
        return true;
    }

    juce::String pngReason (const PngInput& input)
    {
        if (input.messageIsReason)
            return input.message;

        if (std::strcmp (input.message, "cut short") == 0)
            return "it is cut short";

        return "it is not a valid PNG (" + juce::String (input.message) + ")";
    }

    juce::Image decodePng (const void* data, size_t size, juce::String& whyNot)
    {
        // libpng keeps the address of input for its errors and its reads, so input must outlive
        // png; declared first, it goes after destroyer has run.
        PngInput input { static_cast<const png_byte*> (data), size, 0, {}, false };
        auto* png = png_create_read_struct_2 (PNG_LIBPNG_VER_STRING, &input, pngError, pngWarning,
                                              nullptr, pngAllocate, pngFree);
        auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;

        // Covers both failures: png_destroy_read_struct accepts a null png, and frees one whose
        // info could not be made.
        if (info == nullptr)
        {
            png_destroy_read_struct (&png, nullptr, nullptr);
            whyNot = "there is no memory to read it";
            return {};
        }

        struct Destroyer { png_structp& png; png_infop& info; ~Destroyer() { png_destroy_read_struct (&png, &info, nullptr); } }
            destroyer { png, info };

        PngHeader header;

        if (! readPngHeader (png, info, header))
        {
            whyNot = input.message[0] != 0 ? pngReason (input) : juce::String ("it is not a valid PNG");
            return {};
        }

        if (whyNot = sizeRefusal (header.width, header.height); whyNot.isNotEmpty())
            return {};

        const auto width = (int) header.width, height = (int) header.height;
        std::vector<juce::uint8> pixels ((size_t) width * (size_t) height * 4);
        std::vector<png_bytep> rows ((size_t) height);

        for (size_t y = 0; y < rows.size(); ++y)
            rows[y] = pixels.data() + y * (size_t) width * 4;

        if (! readPngRows (png, info, rows.data()))
        {
            whyNot = pngReason (input);
            return {};
        }

        return imageFromRows (pixels, width, height, 4, header.hasAlpha);
    }

    //==============================================================================================
    struct JpegErrors
    {
        // Must stay first: libjpeg hands back a pointer to the manager, which the callbacks cast
        // to JpegErrors.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };

    // libjpeg's default handler ends the process; this one keeps the text and goes back to the
    // running step.
    void jpegErrorExit (j_common_ptr info)
    {
        auto* errors = reinterpret_cast<JpegErrors*> (info->err);
        (*info->err->format_message) (info, errors->message);
        std::longjmp (errors->jump, 1);
    }

    // A warning is corrupt data (a cut file among them): it refuses the file as an error does.
    // Trace messages (levels above 0) are not wanted.
    void jpegMessage (j_common_ptr info, int level)
    {
        if (level < 0)
            jpegErrorExit (info);
    }

    struct JpegProgress
    {
        jpeg_progress_mgr manager;
    };

    // libjpeg calls this as it works. A progressive file can hold many scans, each able to go over
    // the whole picture again, so a small file could take very long; past maxJpegScans it is
    // refused the way an error is.
    void jpegProgress (j_common_ptr info)
    {
        const auto* decompress = reinterpret_cast<j_decompress_ptr> (info);

        if (decompress->input_scan_number > SafeImageReader::maxJpegScans)
        {
            auto* errors = reinterpret_cast<JpegErrors*> (info->err);
            std::snprintf (errors->message, sizeof (errors->message), "more than %d scans", SafeImageReader::maxJpegScans);
            std::longjmp (errors->jump, 1);
        }
    }

    struct JpegHeader
    {
        JDIMENSION width = 0, height = 0;
        J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    };

    bool readJpegHeader (jpeg_decompress_struct& decompress, JpegErrors& errors, const void* data, size_t size, JpegHeader& header)
    {
        if (setjmp (errors.jump))
            return false;

        // The decoder reads straight from data without copying it, so the bytes must stay until
        // the rows are read.
        jpeg_mem_src (&decompress, static_cast<const unsigned char*> (data), (unsigned long) size);
        jpeg_read_header (&decompress, TRUE);
        header.width = decompress.image_width;
        header.height = decompress.image_height;
        header.colourSpace = decompress.jpeg_color_space;
        return true;
    }

    bool readJpegRows (jpeg_decompress_struct& decompress, JpegErrors& errors, JSAMPROW* rows, JDIMENSION height)
    {
        if (setjmp (errors.jump))
            return false;

        // Grey and YCbCr files are converted too, so each pixel comes as 3 bytes.
        decompress.out_color_space = JCS_RGB;
        jpeg_start_decompress (&decompress);

        // The rows were allocated from the header's width * 3 bytes and height; output of another
        // size would not fit them.
        if (decompress.output_width * (JDIMENSION) decompress.output_components != decompress.image_width * 3
             || decompress.output_height != height)
        {
            std::snprintf (errors.message, sizeof (errors.message), "its pixels are not of the size its header gives");
            return false;
        }

        // A call may give fewer rows than asked, so output_scanline, which libjpeg advances, picks
        // the next row to fill.
        while (decompress.output_scanline < decompress.output_height)
            jpeg_read_scanlines (&decompress, rows + decompress.output_scanline, decompress.output_height - decompress.output_scanline);

        // Up to its end marker: a file cut after its pixels is as cut as one cut inside them.
        jpeg_finish_decompress (&decompress);
        return true;
    }

    juce::String jpegReason (const char* message)
    {
        // libjpeg reports the end of the input as a warning with these words, and jpegMessage has
        // turned it into an error.
        if (std::strstr (message, "Premature end") != nullptr)
            return "it is cut short";

        return "it is not a valid JPEG (" + juce::String (message) + ")";
    }

    juce::Image decodeJpeg (const void* data, size_t size, juce::String& whyNot)
    {
        jpeg_decompress_struct decompress {};
        JpegErrors errors {};
        JpegProgress progress {};
        // The error manager comes first, since jpeg_create_decompress already reports through it.
        // That call clears the other members, so progress is set after it.
        decompress.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegErrorExit;
        errors.manager.emit_message = jpegMessage;
        jpeg_create_decompress (&decompress);
        progress.manager.progress_monitor = jpegProgress;
        decompress.progress = &progress.manager;

        struct Destroyer { jpeg_decompress_struct& decompress; ~Destroyer() { jpeg_destroy_decompress (&decompress); } }
            destroyer { decompress };

        JpegHeader header;

        if (! readJpegHeader (decompress, errors, data, size, header))
        {
            whyNot = jpegReason (errors.message);
            return {};
        }

        if (whyNot = sizeRefusal (header.width, header.height); whyNot.isNotEmpty())
            return {};

        // libjpeg has no conversion from these to RGB, and jpeg_start_decompress would fail with a
        // less plain reason.
        if (header.colourSpace == JCS_CMYK || header.colourSpace == JCS_YCCK)
        {
            whyNot = "its colours are CMYK, which this program does not show";
            return {};
        }

        const auto width = (int) header.width, height = (int) header.height;
        std::vector<juce::uint8> pixels ((size_t) width * (size_t) height * 3);
        std::vector<JSAMPROW> rows ((size_t) height);

        for (size_t y = 0; y < rows.size(); ++y)
            rows[y] = pixels.data() + y * (size_t) width * 3;

        if (! readJpegRows (decompress, errors, rows.data(), header.height))
        {
            whyNot = jpegReason (errors.message);
            return {};
        }

        return imageFromRows (pixels, width, height, 3, false);
    }

    //==============================================================================================
    // The files refused, as they stood when they were: a file changed since is tried again.
    struct Refused
    {
        juce::Time modified;
        juce::int64 size;
    };

    // Guards the map, not the decoding: two threads may decode the same file at once, and the
    // later refusal replaces the earlier entry.
    std::mutex refusedLock;
    std::map<juce::String, Refused>& refusedFiles()
    {
        static std::map<juce::String, Refused> files;
        return files;
    }
}

juce::Image SafeImageReader::decode (const void* data, size_t numBytes, juce::String& whyNot)
{
    whyNot.clear();
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (data == nullptr || numBytes == 0)
    {
        whyNot = "it is empty";
        return {};
    }

    // The format is told by the first bytes, not by a file name; png_sig_cmp gives 0 on a match.
    if (numBytes >= 8 && png_sig_cmp (bytes, 0, 8) == 0)
        return decodePng (data, numBytes, whyNot);

    if (numBytes >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return decodeJpeg (data, numBytes, whyNot);

    whyNot = "it is not a PNG or JPEG image";
    return {};
}

juce::Image SafeImageReader::getFromFile (const juce::File& file, const juce::String& logSource)
{
    const auto hash = file.hashCode64();

    if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
        return cached;

    // A missing file is neither logged nor remembered, so it is read once it appears.
    if (! file.exists())
        return {};

    const auto path = file.getFullPathName();
    // Taken before the load, so a file whose time or size changes while it is read no longer
    // matches its entry and is tried again.
    const Refused now { file.getLastModificationTime(), file.getSize() };

    {
        const std::lock_guard<std::mutex> guard (refusedLock);

        // Both time and size must match. The refusal was logged when it was found, so repeated
        // calls for the same file stay quiet.
        if (const auto found = refusedFiles().find (path);
            found != refusedFiles().end() && found->second.modified == now.modified && found->second.size == now.size)
            return {};
    }

    juce::MemoryBlock bytes;
    juce::String whyNot;
    juce::Image image;

    if (const auto read = RegularFileReader::load (file, RegularFileReader::imageLimit, bytes); read.failed())
        whyNot = read.getErrorMessage();
    else
        image = decode (bytes.getData(), bytes.getSize(), whyNot);

    if (image.isValid())
    {
        juce::ImageCache::addImageToCache (image, hash);
        return image;
    }

    {
        const std::lock_guard<std::mutex> guard (refusedLock);
        refusedFiles().insert_or_assign (path, now);
    }

    VeltLogger::log (logSource, "Cannot show the image \"" + path + "\": " + whyNot);
    return {};
}
