#pragma once

/** Titles of the embedded pictures the library pages draw. */
namespace LibraryPictures
{
    inline constexpr const char* search  = "Icon Search";
    inline constexpr const char* newItem = "Icon New";
    inline constexpr const char* details = "Icon Details";
    inline constexpr const char* more    = "Icon More";
}
