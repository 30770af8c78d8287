#pragma once

#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

#include <juce_graphics/juce_graphics.h>

/**
    One item of the media library, a song or a sound preset: a wrapper over the item's tree, kept
    on disk as one XML file (".veltsong", ".veltpreset"). The subclasses add their own properties
    and children to the same tree; this class owns what every item has (identity, texts, tags, the
    read-only and factory flags, the cover image) and the file format.

    The file is the XML text of the tree as juce::XmlElement writes it by default (declaration, one
    empty line, two-space indents, attributes wrapped past 60 columns, CR LF), UTF-8 without a
    byte-order mark. `url` tells where the entry came from; it is never written to a file.

    Setters write straight into the tree without undo and notify only on a change; on an unbound
    wrapper they do nothing and getters give empty values. Message thread only.
*/
class MediaEntry : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier& uuid          = SharedIds::uuid;
        static inline const juce::Identifier url            { "url" };
        static inline const juce::Identifier& name          = SharedIds::name;
        static inline const juce::Identifier description    { "description" };
        static inline const juce::Identifier artist         { "artist" };
        static inline const juce::Identifier tagList        { "tagList" };
        static inline const juce::Identifier readOnly       { "readOnly" };
        static inline const juce::Identifier factory        { "factory" };
        static inline const juce::Identifier Visuals        { "Visuals" };
        static inline const juce::Identifier CoverArt       { "CoverArt" };
        static inline const juce::Identifier coverImageRef  { "coverImageRef" };
    };

    /** The default cover's resource and the name its copy carries among the cover images. */
    static inline const juce::String defaultCoverFileName { "StockArtKiru_8224e32e548046ebb6842619d5dbaae6.png" };

    /** A new tree of the type with every item's defaults (zero uuid, empty texts, the
        "Visuals" > "CoverArt" child, both flags false). */
    explicit MediaEntry (const juce::Identifier& treeType);

    /** Wraps the given tree itself, whatever its type; nothing in it is changed. */
    explicit MediaEntry (juce::ValueTree treeToWrap);

    ~MediaEntry() override;

    //==============================================================================================
    // Identity, texts and flags

    juce::Uuid getUuid() const                      { return juce::Uuid (uuid.get()); }
    void setUuid (const juce::Uuid& newUuid)        { uuid.set (newUuid.toString(), false); }

    juce::String getName() const                    { return name.get(); }
    void setName (const juce::String& text)         { name.set (text, true); }
    juce::String getDescription() const             { return description.get(); }
    void setDescription (const juce::String& text)  { description.set (text, true); }
    juce::String getArtist() const                  { return artist.get(); }
    void setArtist (const juce::String& text)       { artist.set (text, true); }

    bool isReadOnly() const                         { return readOnly.get(); }
    void setReadOnly (bool isItReadOnly)            { readOnly.set (isItReadOnly, true); }
    bool isFactory() const                          { return factory.get(); }
    void setFactory (bool isItFactory)              { factory.set (isItFactory, true); }

    //==============================================================================================
    // Where the entry came from

    juce::String getUrlText() const                 { return url.get(); }
    juce::URL getUrl() const                        { return urlFromVar (url.get()); }
    /** Stores the URL's full text, query included. */
    void setUrl (const juce::URL& newUrl);
    /** Stores the file's "file" URL. */
    void setUrl (const juce::File& file);

    /** The local file the stored URL names; an empty File for any other URL. */
    juce::File getFile() const;
    /** The last segment of the stored URL, its query left out: the entry's file name, after the
        last "/" or "\\" (names made on Windows carry the latter, also inside a local path). */
    juce::String getUrlFileName() const;
    bool isLocalFile() const                        { return getScheme() == "file"; }
    bool isOnDevice() const                         { return getScheme() == "kiru"; }
    bool isOnCloud() const                          { return getScheme() == "cloud"; }
    /** The text before "://" of the stored URL; empty when there is none. */
    juce::String getScheme() const;

    /** A URL from a property's text (an empty URL for an empty or missing value). */
    static juce::URL urlFromVar (const juce::var& value);

    //==============================================================================================
    // Tags: each begins with "#", joined by single spaces.

    /** tagList split at every single space (two spaces give an empty item). */
    juce::StringArray getTagArray() const;
    /** Trims, drops empty items, puts "#" in front where missing, drops repeats (case counts). */
    void setTags (const juce::StringArray& tags);
    /** One more tag, normalised as setTags does; an existing or empty tag changes nothing. */
    void addTag (const juce::String& tag);
    /** Whether any tag begins with the text, ignoring case; false for an empty text. */
    bool hasTag (const juce::String& text) const;
    /** Splits free text at white space and at each "#" and stores the pieces as tags. */
    void setTagListFromText (const juce::String& text);

    //==============================================================================================
    // Cover image: a file name, looked up below the two "Images" folders.

    juce::String getCoverImageRef() const;
    void setCoverImageRef (const juce::String& fileName);
    /** Keeps the file name of the path (after its last "/" or "\"). */
    void setCoverImageFromFile (const juce::String& path);

    /** Full path of the first file named like the reference below the public, then the user's
        "Images" folder; empty when there is none, the reference is empty or no single file name
        (a path, ".": logged the first time), the uuid is zero or the tree is not of this entry's
        type. */
    juce::String getCoverImageFile() const;
    /** The cover file's image, else the built-in default cover, which also stands in for a
        cover file that cannot be shown (malformed, cut short, too large: logged once, see
        SafeImageReader); a null image for an entry without a tree of its type or with the zero
        uuid. Decoded once per path. */
    juce::Image getCoverImage() const;
    /** The built-in default cover. */
    static juce::Image getDefaultCoverImage();

    //==============================================================================================
    // Files

    /** Writes the tree (tags normalised, no `url`) to the file, creating missing folders. A
        folder at the path is left alone and the save fails. */
    virtual juce::Result save (const juce::File& file);

    /** save in two halves, for a caller that writes off the message thread: takeFileText
        normalises the tags and gives the text save writes (message thread, like every tree
        access); writeFileText writes such a text as save does and touches no tree, so any
        thread may call it. Its failures are FileReplacement's ("Cannot write "<path>": <reason>",
        FileReplacement::reasonOf gives the reason), which save wraps in its own. */
    juce::String takeFileText();
    static juce::Result writeFileText (const juce::File& file, const juce::String& text);

    /** Reads the file into this entry: on success the entry takes the file's tree and `url`; on
        failure (unreadable, no XML, a DTD or entity declaration, another type) the entry keeps
        the tree it had and the failure is returned and logged, with its reason:
            MediaEntry: failed to load from "<path>". It declares a document type. */
    virtual juce::Result load (const juce::File& file);

    /** load's parsing and checks, on text already read from the file (by a scan job, say). */
    juce::Result loadFromText (const juce::String& text, const juce::File& file);

    /** The tree of a library file's text; invalid when it is no XML or holds "<!ENTITY" or
        "<!DOCTYPE" (library files never do, and entities are refused unread). */
    static juce::ValueTree parseFileText (const juce::String& text);
    /** The same, with the reason for an invalid tree ("it declares a document type", "it is not
        XML: ..."). */
    static juce::ValueTree parseFileText (const juce::String& text, juce::String& whyNot);

    /** The tree of a library file's bytes (UTF-8, or UTF-16 that begins with its byte-order mark:
        SafeXmlReader::decodeText) when its root is of the type; else an invalid tree and why not
        ("its root is <SongEntry>, not <PresetEntry>" among the reasons above). */
    static juce::ValueTree parseFileBytes (const void* data, size_t numBytes, const juce::Identifier& type, juce::String& whyNot);

    /** parseFileBytes of a regular file of at most RegularFileReader::libraryItemLimit bytes; a
        file that cannot be read gives the reader's reason. Logs nothing. */
    static juce::ValueTree readFile (const juce::File& file, const juce::Identifier& type, juce::String& whyNot);

    /** The XML text save writes for the tree. */
    static juce::String toFileText (const juce::ValueTree& entryTree);

protected:
    /** A wrapper of the type over the tree as given (none: bound to nothing), writing nothing:
        for subclasses that bind or make their tree themselves, so that no default entry is
        built only to be dropped. */
    MediaEntry (const juce::Identifier& treeType, juce::ValueTree treeToWrap);

    /** Writes every item's defaults onto the current tree: the constructor's, for subclasses that
        make their tree another way. */
    void writeEntryDefaults();

private:
    juce::Result loadFailure (const juce::File& file, const juce::String& whyNot) const;
    /** Takes a parsed tree and its file's URL, or logs and returns the failure. */
    juce::Result take (const juce::ValueTree& parsed, const juce::File& file, const juce::String& whyNot);
    static juce::ValueTree ofType (juce::ValueTree parsed, const juce::Identifier& type, juce::String& whyNot);
    /** The cover's file, for a tree already known to be of this type with a uuid. */
    juce::String findCoverImageFile() const;
    bool hasCoverableTree() const;
    /** The zero uuid's text, made once: every wrapper holds it as its default. */
    static const juce::String& zeroUuidText();

    TreeProperty<juce::String> uuid         { *this, Ids::uuid, zeroUuidText() };
    TreeProperty<juce::String> url          { *this, Ids::url };
    TreeProperty<juce::String> name         { *this, Ids::name };
    TreeProperty<juce::String> description  { *this, Ids::description };
    TreeProperty<juce::String> artist       { *this, Ids::artist };
    TreeProperty<juce::String> tagList      { *this, Ids::tagList };
    TreeProperty<bool> readOnly             { *this, Ids::readOnly, false };
    TreeProperty<bool> factory              { *this, Ids::factory, false };
};
