// A console for tests: an 80x25 screen of cells with a cursor, as the PC's text screen. Direct
// writes put glyphs in the current attribute; standard output and the error stream, when they
// are the screen, move the cursor as DOS text does ("\n" is CR LF, "\t" goes to the next stop
// of eight) and keep the colours of the cells they land in. Their bytes are also kept whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"

namespace quill {

class ScreenConsole final : public Console {
public:
    static constexpr int kColumns = 80;
    static constexpr int kLines = 25;

    struct Cell {
        unsigned char glyph = ' ';  // a code page 437 byte
        std::uint8_t attribute = 0x07;
    };

    // `stdoutIsScreen` false models standard output redirected to a file.
    explicit ScreenConsole(std::uint8_t initialAttribute = 0x07, bool stdoutIsScreen = true);

    // Screen lines and columns count from 1, as a person reads them.
    std::string line(int lineNumber) const;  // the glyph bytes, trailing blanks removed
    Cell cell(int lineNumber, int column) const;
    int cursorLine() const { return row_ + 1; }
    int cursorColumn() const { return column_ + 1; }
    std::uint8_t attribute() const { return attribute_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    int clears() const { return clears_; }

    void clearScreen() override;
    void setForeground(std::uint8_t colour) override;
    void setAttribute(std::uint8_t attribute) override { attribute_ = attribute; }
    void writeDirect(std::string_view text) override;
    bool showsDirect() const override { return true; }
    void writeOut(std::string_view text) override;
    void writeErr(std::string_view text) override;

private:
    void put(unsigned char glyph, std::uint8_t attribute);
    void lineFeed();
    void writeStream(std::string_view text);

    std::array<std::array<Cell, kColumns>, kLines> cells_{};
    int row_ = 0;
    int column_ = 0;
    std::uint8_t attribute_;
    bool stdoutIsScreen_;
    std::string out_;
    std::string err_;
    int clears_ = 0;
};

}  // namespace quill
