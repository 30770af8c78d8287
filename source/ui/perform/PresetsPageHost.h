#pragma once

/**
    What can bring the preset library page to the front: the start view, which holds the perform
    page among its pages. The preset badge asks the nearest one above it when it is clicked.
*/
class PresetsPageHost
{
public:
    virtual ~PresetsPageHost() = default;

    /** Slides to the preset library page (its page button turned on with notification). */
    virtual void showPresetsPage() = 0;
};
