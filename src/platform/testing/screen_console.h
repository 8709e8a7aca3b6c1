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

    using Cells = std::array<std::array<Cell, kColumns>, kLines>;

    // Screen lines and columns count from 1, as a person reads them.
    std::string line(int lineNumber) const { return lineOf(cells_, lineNumber); }
    Cell cell(int lineNumber, int column) const { return cellOf(cells_, lineNumber, column); }
    // The screen as it stood just before the last clearing, to read what a run showed
    // before its closing screen.
    std::string lineBeforeClear(int lineNumber) const { return lineOf(beforeClear_, lineNumber); }
    Cell cellBeforeClear(int lineNumber, int column) const {
        return cellOf(beforeClear_, lineNumber, column);
    }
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
    bool outIsTerminal() const override { return outIsTerminal_; }
    // Standard output goes to a file or a pipe, not the screen: as under cron.
    void redirectOut() { outIsTerminal_ = false; }
    // Standard output a Windows file or pipe: names in it as CP437 bytes.
    void redirectOutAsWindows() {
        outIsTerminal_ = false;
        namesInCp437_ = true;
    }
    bool namesInCp437() const override { return namesInCp437_; }
    void writeOut(std::string_view text) override;
    void writeErr(std::string_view text) override;
    Status finishOut() override { return outError_ ? Status::fromErrno(outError_) : Status(); }
    // Every write to standard output fails from now on, as on a full disk.
    void failOut(int error) { outError_ = error; }

  private:
    static std::string lineOf(const Cells& cells, int lineNumber);  // trailing blanks removed
    static Cell cellOf(const Cells& cells, int lineNumber, int column);
    void put(unsigned char glyph, std::uint8_t attribute);
    void lineFeed();
    void writeStream(std::string_view text);

    Cells cells_{};
    Cells beforeClear_{};
    int row_ = 0;
    int column_ = 0;
    std::uint8_t attribute_;
    bool stdoutIsScreen_;
    std::string out_;
    bool outIsTerminal_ = true;
    bool namesInCp437_ = false;
    int outError_ = 0;
    std::string err_;
    int clears_ = 0;
};

}  // namespace quill
