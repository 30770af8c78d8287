/*
 * Keeps one library item in a property tree and moves it between that tree and XML text on disk.
 * Loading runs from bytes to text, through a check for forbidden declarations, into a parser and
 * past a test of the root's type; only then does take swap the new tree in and stamp it with its
 * URL. Saving normalises the tags, leaves the URL out and hands the text to a file replacement.
 * The cover is stored as a bare file name and searched for on disk at each request, with a
 * built-in picture as the fallback.
 */
#include "library/MediaEntry.h"

#include "library/PlainXmlTreeReader.h"
#include "shell/FileReplacement.h"
#include "shell/RegularFileReader.h"
#include "shell/SafeImageReader.h"
#include "shell/SafeXmlReader.h"

#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

#include "SolvaneResources.h"

#include <mutex>
#include <set>

namespace
{
    // Cuts after whichever separator comes last, so a mixed path such as "C:\art/cover.png" still
    // gives "cover.png".
    juce::String fileNameOfPath (const juce::String& path)
    {
        // Names written on Windows use "\", names of this platform "/".
        const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
        return separator < 0 ? path : path.substring (separator + 1);
    }

    /** References come from others' files: one that is no single file name could only name an
        image by its path, which is never looked up. Each such reference is logged the first time
        it is met, as covers are asked for again at every repaint of a tile. */
    bool isUsableCoverReference (const juce::String& reference)
    {
        if (reference != "." && reference != ".." && ! reference.containsAnyOf ("/\\") && ! juce::File::isAbsolutePath (reference))
            return true;

        // Both statics serve every entry and last as long as the process, so a reference shared by
        // several items is logged once in all, not once per item.
        static std::mutex lock;
        static std::set<juce::String> logged;
        bool first = false;

        {
            // The lock covers the insertion alone; logging happens after it is released. The
            // insertion reports true only for a reference not yet in the set.
            const std::lock_guard<std::mutex> guard (lock);
            first = logged.insert (reference).second;
        }

        if (first)
            VeltLogger::log ("MediaEntry", "the cover image reference \"" + reference + "\" is no file name: the default cover shows");

        return false;
    }

    juce::Result saveFailure (const juce::File& file)
    {
        return juce::Result::fail ("MediaEntry: failed to save \"" + file.getFullPathName() + "\" to disk.");
    }
}

MediaEntry::MediaEntry (const juce::Identifier& treeType)
    : ValueTreeWrapper (treeType)
{
    tree = juce::ValueTree (treeType);
    writeEntryDefaults();
}

// An invalid tree has no type of its own, so the wrapper then takes the name "MediaEntry" and
// stays unbound.
MediaEntry::MediaEntry (juce::ValueTree treeToWrap)
    : ValueTreeWrapper (treeToWrap.isValid() ? treeToWrap.getType() : juce::Identifier ("MediaEntry"))
{
    tree = treeToWrap;
}

MediaEntry::MediaEntry (const juce::Identifier& treeType, juce::ValueTree treeToWrap)
    : ValueTreeWrapper (treeType)
{
    tree = std::move (treeToWrap);
}

// A function's static is made at the first call, so entries built while other statics are still
// being initialised find it ready. The 32 digits match the form in which setUuid stores a uuid.
const juce::String& MediaEntry::zeroUuidText()
{
    static const juce::String zero (juce::String::repeatedString ("0", 32));
    return zero;
}

MediaEntry::~MediaEntry() = default;

// Appends a new "Visuals" child without looking for one already there, so it belongs on a freshly
// made tree; getCoverImageRef reads the first such child only.
void MediaEntry::writeEntryDefaults()
{
    if (! tree.isValid())
        return;

    uuid.writeDefault (false);
    url.writeDefault (false);
    name.writeDefault (false);
    description.writeDefault (false);
    artist.writeDefault (false);
    tagList.writeDefault (false);

    juce::ValueTree visuals (Ids::Visuals);
    juce::ValueTree coverArt (Ids::CoverArt);
    coverArt.setProperty (Ids::coverImageRef, juce::String(), nullptr);
    visuals.appendChild (coverArt, nullptr);
    tree.appendChild (visuals, nullptr);

    readOnly.writeDefault (false);
    factory.writeDefault (false);
}

//==================================================================================================
void MediaEntry::setUrl (const juce::URL& newUrl)
{
    url.set (newUrl.toString (true), false);
}

void MediaEntry::setUrl (const juce::File& file)
{
    setUrl (juce::URL (file));
}

juce::File MediaEntry::getFile() const
{
    const auto stored = getUrl();
    return stored.isLocalFile() ? stored.getLocalFile() : juce::File();
}

juce::String MediaEntry::getUrlFileName() const
{
    const auto path = isLocalFile() ? getFile().getFullPathName() : getUrlText().upToFirstOccurrenceOf ("?", false, false);
    const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return separator < 0 ? path : path.substring (separator + 1);
}

juce::String MediaEntry::getScheme() const
{
    const auto text = url.get();
    return text.contains ("://") ? text.upToFirstOccurrenceOf ("://", false, false) : juce::String();
}

juce::URL MediaEntry::urlFromVar (const juce::var& value)
{
    // A missing property arrives as a void value, whose text is empty, so it takes the same path
    // as an empty URL.
    const auto text = value.toString();
    return text.isEmpty() ? juce::URL() : juce::URL (text);
}

//==================================================================================================
juce::StringArray MediaEntry::getTagArray() const
{
    const auto text = tagList.get();

    if (text.isEmpty())
        return {};

    juce::StringArray items;
    items.addTokens (text, " ", {});
    return items;
}

void MediaEntry::setTags (const juce::StringArray& tags)
{
    juce::StringArray normalised;

    for (auto tag : tags)
    {
        tag = tag.trim();

        if (tag.isEmpty())
            continue;

        if (! tag.startsWithChar ('#'))
            tag = "#" + tag;

        // The comparison comes after trimming and prefixing, so " kick" and "#kick" count as one
        // tag. The list { " kick", "#kick", "", "Kick" } is stored as "#kick #Kick".
        if (! normalised.contains (tag, false))
            normalised.add (tag);
    }

    tagList.set (normalised.joinIntoString (" "), true);
}

void MediaEntry::addTag (const juce::String& tag)
{
    auto trimmed = tag.trim();

    if (trimmed.isEmpty())
        return;

    if (! trimmed.startsWithChar ('#'))
        trimmed = "#" + trimmed;

    auto tags = getTagArray();

    // Leaving here keeps the stored text exactly as it is. Past this point setTags rewrites the
    // whole list, which also normalises the older tags.
    if (tags.contains (trimmed, false))
        return;

    tags.add (trimmed);
    setTags (tags);
}

bool MediaEntry::hasTag (const juce::String& text) const
{
    // No tag holds a space, so a text with one matches none; else the list is read in place,
    // one tag after each space, without splitting it (filters ask this of every entry).
    if (text.isEmpty() || text.containsChar (' '))
        return false;

    const auto tags = tagList.get();
    const auto length = text.length();

    for (auto tag = tags.getCharPointer(); ! tag.isEmpty(); ++tag)
    {
        // Compares only as many characters as the text has: "#dr" matches in "#bass #Drum" once
        // the walk reaches the second tag. A text without "#" matches no tag that setTags stored.
        if (tag.compareIgnoreCaseUpTo (text.getCharPointer(), length) == 0)
            return true;

        while (! tag.isEmpty() && *tag != ' ')
            ++tag;

        // At the end of the list the loop's own step would move past the terminator, so the loop
        // has to be left here.
        if (tag.isEmpty())
            break;
    }

    return false;
}

void MediaEntry::setTagListFromText (const juce::String& text)
{
    // The tokens lose their "#" and setTags puts it back, so "#kick#snare deep" becomes "#kick
    // #snare #deep"; the empty token before the first "#" is dropped there.
    setTags (juce::StringArray::fromTokens (text, " \t\r\n#", {}));
}

//==================================================================================================
juce::String MediaEntry::getCoverImageRef() const
{
    // A missing child gives an invalid tree, whose property reads as empty, so no level needs its
    // own check.
    return tree.getChildWithName (Ids::Visuals).getChildWithName (Ids::CoverArt)
               .getProperty (Ids::coverImageRef).toString();
}

void MediaEntry::setCoverImageRef (const juce::String& fileName)
{
    if (! tree.isValid())
        return;

    // A tree read from a file may lack either child, so both levels are made on demand.
    auto visuals = tree.getOrCreateChildWithName (Ids::Visuals, nullptr);
    visuals.getOrCreateChildWithName (Ids::CoverArt, nullptr).setProperty (Ids::coverImageRef, fileName, nullptr);
}

void MediaEntry::setCoverImageFromFile (const juce::String& path)
{
    setCoverImageRef (fileNameOfPath (path));
}

// The type test matters for an entry whose wrapper type and tree were given separately; the public
// wrapping constructor takes its type from the tree.
bool MediaEntry::hasCoverableTree() const
{
    return tree.isValid() && tree.hasType (getType()) && ! getUuid().isNull();
}

juce::String MediaEntry::getCoverImageFile() const
{
    return hasCoverableTree() ? findCoverImageFile() : juce::String();
}

juce::String MediaEntry::findCoverImageFile() const
{
    const auto reference = getCoverImageRef();

    if (reference.isEmpty() || ! isUsableCoverReference (reference))
        return {};

    // The folder order decides between two files of the same name: the first folder that has one
    // wins.
    for (const auto& folder : Pathfinder::getImagesFolders())
    {
        if (! folder.isDirectory())
            continue;

        // Lists every file and compares names itself, because a reference passed as the pattern
        // would have any "*" or "?" in it act as a wildcard. Links are not followed, which keeps
        // the walk from looping. The whole folder tree may be read when nothing matches.
        for (const auto& found : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            if (fileNameOfPath (found.getFile().getFullPathName()) == reference)
                return found.getFile().getFullPathName();
    }

    return {};
}

juce::Image MediaEntry::getCoverImage() const
{
    if (! hasCoverableTree())
        return {};

    // An empty path makes an empty File, which does not exist as a file, so "not found" falls
    // through to the default cover.
    const juce::File coverFile (findCoverImageFile());

    // A file that cannot be shown is logged once by the reader and shows the default cover.
    if (coverFile.existsAsFile())
        if (auto image = SafeImageReader::getFromFile (coverFile, "MediaEntry"); image.isValid())
            return image;

    return getDefaultCoverImage();
}

juce::Image MediaEntry::getDefaultCoverImage()
{
    return juce::ImageCache::getFromMemory (SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_png,
                                            SolvaneResources::StockArtKiru_8224e32e548046ebb6842619d5dbaae6_pngSize);
}

//==================================================================================================
juce::String MediaEntry::toFileText (const juce::ValueTree& entryTree)
{
    // createXml gives null for an invalid tree, and the text is then empty.
    auto xml = entryTree.createXml();

    if (xml == nullptr)
        return {};

    // Works on the XML copy, so the live tree keeps its `url`. Only the root element's attribute
    // is removed.
    xml->removeAttribute (Ids::url);
    return xml->toString();
}

juce::Result MediaEntry::save (const juce::File& file)
{
    // A folder at the path stays as it is: creating or replacing would act on it.
    if (file.isDirectory() || ! tree.isValid())
        return saveFailure (file);

    // The text is taken only after the checks above: a refused save leaves the tags untouched, and
    // an unbound entry, whose text would be empty, cannot replace a good file.
    if (const auto written = writeFileText (file, takeFileText()); written.failed())
        return juce::Result::fail (saveFailure (file).getErrorMessage() + " " + FileReplacement::reasonOf (written) + ".");

    return juce::Result::ok();
}

juce::String MediaEntry::takeFileText()
{
    // Tags that came from a file may not be in normal form; reading and setting them again
    // rewrites them in the tree itself, not just in the text.
    setTags (getTagArray());
    return toFileText (tree);
}

juce::Result MediaEntry::writeFileText (const juce::File& file, const juce::String& text)
{
    // Only the folders are made beforehand: an empty file made here would outlive a failed write.
    if (auto created = file.getParentDirectory().createDirectory(); created.failed())
        return FileReplacement::failure (file, "its folder cannot be made: " + created.getErrorMessage());

    // A folder at the path is refused by the replacement, which leaves it as it is.
    return FileReplacement::replaceWithText (file, text);
}

juce::ValueTree MediaEntry::parseFileText (const juce::String& text)
{
    juce::String whyNot;
    return parseFileText (text, whyNot);
}

juce::ValueTree MediaEntry::parseFileText (const juce::String& text, juce::String& whyNot)
{
    // Clears what an earlier call left, so the reason is empty whenever the tree comes from the
    // plain reader.
    whyNot.clear();

    // No DOCTYPE or entities (library files never declare any) and a bounded depth, before
    // either parser, both of which recurse per level.
    if (const auto checked = SafeXmlReader::check (text); checked.failed())
    {
        whyNot = checked.getErrorMessage();
        return {};
    }

    // The plain reader is tried first; a text it gives no tree for goes to juce's parser, which
    // also supplies the error message.
    if (auto tree = PlainXmlTreeReader::read (text))
        return std::move (*tree);

    // A document parsed from text has no input source and so opens no external entity.
    juce::XmlDocument document (text);

    if (auto element = document.getDocumentElement())
        return juce::ValueTree::fromXml (*element);

    whyNot = document.getLastParseError().isNotEmpty() ? "it is not XML: " + document.getLastParseError() : juce::String ("it is not XML");
    return {};
}

juce::ValueTree MediaEntry::parseFileBytes (const void* data, size_t numBytes, const juce::Identifier& type, juce::String& whyNot)
{
    juce::String text;

    if (const auto decoded = SafeXmlReader::decodeText (data, numBytes, text); decoded.failed())
    {
        whyNot = decoded.getErrorMessage();
        return {};
    }

    return ofType (parseFileText (text, whyNot), type, whyNot);
}

// An invalid tree passes straight through, so the reason the parser gave is kept instead of being
// replaced by one about the type.
juce::ValueTree MediaEntry::ofType (juce::ValueTree parsed, const juce::Identifier& type, juce::String& whyNot)
{
    if (parsed.isValid() && ! parsed.hasType (type))
    {
        whyNot = "its root is <" + parsed.getType().toString() + ">, not <" + type.toString() + ">";
        return {};
    }

    return parsed;
}

juce::ValueTree MediaEntry::readFile (const juce::File& file, const juce::Identifier& type, juce::String& whyNot)
{
    juce::MemoryBlock bytes;

    if (const auto read = RegularFileReader::load (file, RegularFileReader::libraryItemLimit, bytes); read.failed())
    {
        whyNot = read.getErrorMessage();
        return {};
    }

    return parseFileBytes (bytes.getData(), bytes.getSize(), type, whyNot);
}

juce::Result MediaEntry::loadFailure (const juce::File& file, const juce::String& whyNot) const
{
    const auto message = "MediaEntry: failed to load from \"" + file.getFullPathName() + "\".";
    // The reason goes to the log alone, made into a sentence: "it is not XML" is appended as " It
    // is not XML.". The returned message holds just the path.
    VeltLogger::log ("MediaEntry", message + (whyNot.isNotEmpty() ? " " + whyNot.substring (0, 1).toUpperCase() + whyNot.substring (1) + "." : juce::String()));
    return juce::Result::fail (message);
}

juce::Result MediaEntry::load (const juce::File& file)
{
    juce::String whyNot;
    // take must receive whyNot by reference: readFile fills it while the arguments are evaluated,
    // and a copy could be made before that.
    return take (readFile (file, getType(), whyNot), file, whyNot);
}

juce::Result MediaEntry::loadFromText (const juce::String& text, const juce::File& file)
{
    juce::String whyNot;
    const auto parsed = parseFileText (text, whyNot);
    return take (ofType (parsed, getType(), whyNot), file, whyNot);
}

juce::Result MediaEntry::take (const juce::ValueTree& parsed, const juce::File& file, const juce::String& whyNot)
{
    // An entry that took a foreign or invalid tree could later be saved over the user's file.
    if (! parsed.isValid())
        return loadFailure (file, whyNot);

    // The tree is swapped before the URL is set, as setUrl writes into the current tree. In the
    // other order the entry's former tree would get the new URL, and a `url` found in the file
    // would survive.
    tree = parsed;
    setUrl (file);
    return juce::Result::ok();
}
