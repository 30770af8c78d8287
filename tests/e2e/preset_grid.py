"""Where the preset pages' tiles and the viewer's rows lie in the window, for the end-to-end runs."""

# A preset page's grid at the first window size (983 x 699): cells of 165 x 205 scaled so that
# whole rows fill the height the page shows between its pills and its part bar, 5 px apart and
# centred, from the list's top at 118. On its own (as Explore's and the part pages open it) the page
# shows 501 px, three rows of 134 x 167, six to a row; as the start view's PRESETS page, above the
# page bar, two rows of 168 x 209, five to a row. A viewer's rows begin under the item's name, below
# the cover.
PRESET_PAGE_GRID = {"left": 73, "top": 118, "cell": (134, 167), "columns": 6}
START_PRESETS_GRID = {"left": 57, "top": 118, "cell": (168, 209), "columns": 5}
VIEWER_FIRST_ROW, VIEWER_SECOND_ROW = 434, 509


def preset_tile_menu(index, grid=PRESET_PAGE_GRID):
    """The sheet button (at the tile's top right) of the grid's tile at that index, in window coordinates."""
    width, height = grid["cell"]
    column, row = index % grid["columns"], index // grid["columns"]
    return (grid["left"] + column * (width + 5) + round(width * 145 / 165),
            grid["top"] + row * height + round(height * 25 / 205))


def preset_tile_of(name, names, grid=PRESET_PAGE_GRID):
    """The sheet button of the named preset's tile: the page orders its tiles by name."""
    return preset_tile_menu(sorted(names, key=str.lower).index(name), grid)

