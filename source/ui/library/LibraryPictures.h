#pragma once

/** Titles of the embedded pictures the library pages draw. */
namespace LibraryPictures
{
    inline constexpr const char* search  = "Icon Search";
    inline constexpr const char* newItem = "Icon New";
    inline constexpr const char* details = "Icon Details";
    inline constexpr const char* more    = "Icon More";
}

/** Titles of the glyphs of the action sheets and the metadata dialogs. */
namespace LibraryPictures
{
    inline constexpr const char* closeCircle    = "Icon Close Circle";
    inline constexpr const char* glyphDetails   = "Glyphs/Details";
    inline constexpr const char* glyphLoad      = "Glyphs/Load";
    inline constexpr const char* glyphBack      = "Glyphs/Back";
    inline constexpr const char* glyphDelete    = "Glyphs/Delete";
    inline constexpr const char* glyphDuplicate = "Glyphs/Duplicate";
    inline constexpr const char* glyphShare     = "Glyphs/Share";
    inline constexpr const char* glyphEdit      = "Glyphs/Edit";
}
