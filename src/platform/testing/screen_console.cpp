/*
 * Keeps a text screen in memory as a grid of glyph and attribute pairs, with a cursor and a
 * current attribute. Direct and stream text both end in put(), which stores one cell and moves the
 * cursor, while lineFeed() scrolls at the bottom. The two differ in the attribute they hand to
 * put() and in whether control characters act or are drawn.
 */
#include "platform/testing/screen_console.h"

namespace quill {

// The top bit of the starting attribute is dropped: 0x97 starts as 0x17.
ScreenConsole::ScreenConsole(std::uint8_t initialAttribute, bool stdoutIsScreen)
    : attribute_(initialAttribute & 0x7F), stdoutIsScreen_(stdoutIsScreen) {
    for (auto& row : cells_)
        row.fill(Cell{' ', attribute_});
}

std::string ScreenConsole::lineOf(const Cells& cells, int lineNumber) {
    std::string text;
    for (const Cell& c : cells.at(static_cast<std::size_t>(lineNumber - 1)))
        text.push_back(static_cast<char>(c.glyph));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

ScreenConsole::Cell ScreenConsole::cellOf(const Cells& cells, int lineNumber, int column) {
    return cells.at(static_cast<std::size_t>(lineNumber - 1))
        .at(static_cast<std::size_t>(column - 1));
}

void ScreenConsole::clearScreen() {
    // The copy must come before the fill, or lineBeforeClear() would read blanks.
    beforeClear_ = cells_;
    for (auto& row : cells_)
        row.fill(Cell{' ', attribute_});
    row_ = column_ = 0;
    ++clears_;
}

void ScreenConsole::setForeground(std::uint8_t colour) {
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF0) | (colour & 0x0F));
}

void ScreenConsole::lineFeed() {
    if (row_ + 1 < kLines) {
        ++row_;
        return;
    }
    // Rows are copied from the top down, so each one is read before it is overwritten.
    for (int r = 1; r < kLines; ++r)
        cells_[static_cast<std::size_t>(r - 1)] = cells_[static_cast<std::size_t>(r)];
    cells_[kLines - 1].fill(Cell{' ', attribute_});
}

void ScreenConsole::put(unsigned char glyph, std::uint8_t attribute) {
    cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] =
        Cell{glyph, attribute};
    // The wrap comes with the 80th glyph, not the 81st, so column_ stays a valid index between
    // calls.
    if (++column_ == kColumns) {
        column_ = 0;
        lineFeed();
    }
}

void ScreenConsole::writeDirect(std::string_view text) {
    for (char c : text)
        put(static_cast<unsigned char>(c), attribute_);
}

void ScreenConsole::writeStream(std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            column_ = 0;
            lineFeed();
        } else if (c == '\r') {
            column_ = 0;
        } else if (c == '\t') {
            // At least one blank is written: from column_ 8 the tab goes to 16, and from 79 it
            // wraps to 0 and stops there.
            do {
                put(' ', cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)]
                             .attribute);
            } while (column_ % 8 != 0);
        } else {
            auto& here = cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)];
            put(static_cast<unsigned char>(c), here.attribute);
        }
    }
}

void ScreenConsole::writeOut(std::string_view text) {
    out_.append(text);
    if (stdoutIsScreen_) writeStream(text);
}

void ScreenConsole::writeErr(std::string_view text) {
    err_.append(text);
    writeStream(text);
}

}  // namespace quill
