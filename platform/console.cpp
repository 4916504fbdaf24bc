// The entry's stars, the same on every system over each side's way of
// going back over the end of a row (console_*.cpp).
#include "platform/console.hpp"

namespace platform {
namespace {

// A carriage return and 78 blanks over stars that fit on one row.
constexpr char CLOSING[] =
    "\r                                                                              \n";
static_assert(sizeof CLOSING == 1 + 78 + 1 + 1);

}  // namespace

void Console::show_stars(unsigned count) {
    for (unsigned i = 0; i < count; ++i) show("*");
    stars_ += count;
    if (stars_ > most_stars_) most_stars_ = stars_;
    if (count == 0) return;
    after_erase_ = false;
    stars_shown();
}

void Console::erase_star() {
    if (stars_ == 0) return;
    --stars_;
    if (!erase_in_place()) show("\b \b");
    after_erase_ = true;
}

void Console::close_stars() {
    if (!blank_star_rows()) show(CLOSING);
    stars_ = most_stars_ = 0;
    after_erase_ = false;
}

}  // namespace platform
