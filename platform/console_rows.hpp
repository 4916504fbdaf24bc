// Where the entry's stars stand when they take more than one row of the
// screen. Pure arithmetic, shared by both systems' consoles.
#pragma once

namespace platform {

// The closing line where the stars fit the classic one: a carriage
// return and 78 blanks, which overwrite the stars on their line.
inline constexpr char CONSOLE_CLOSING[] =
    "\r                                                                              \n";
static_assert(sizeof CONSOLE_CLOSING == 1 + 78 + 1 + 1);

// The row, counted from the stars' first, that the cursor is on after
// `stars` stars on rows of `width` columns. Right after a star in the
// last column the cursor still stands in that row (the terminal moves on
// only with the next character); after an erase it stands on the place
// of the next star.
inline unsigned cursor_row(unsigned stars, unsigned width, bool after_erase) {
    if (stars == 0) return 0;
    if (!after_erase && stars % width == 0) return stars / width - 1;
    return stars / width;
}

// The rows that `most` stars took.
inline unsigned rows_taken(unsigned most, unsigned width) {
    return most == 0 ? 1 : (most - 1) / width + 1;
}

// Whether the classic closing line blanks them all: no more stars than
// its 78 blanks, on one row of a screen wide enough for them.
inline bool closing_fits(unsigned most, unsigned width) {
    return width == 0 || (width > 78 && most <= 78);
}

}  // namespace platform
