// The text console: a colour screen written to directly, plus standard output and the error
// stream, which land at the same cursor but set no colours. Texts are code page 437 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/status.h"

namespace quill {

// Colours of the 16-colour text palette, as in a text attribute's low nibble.
enum : std::uint8_t { kGreen = 2, kCyan = 3 };
// Bright white on blue.
constexpr std::uint8_t kWhiteOnBlue = 0x1F;

class Console {
  public:
    virtual ~Console() = default;
    // Blanks in the current attribute, cursor to the top left corner.
    virtual void clearScreen() = 0;
    // The foreground of later direct writes; the background stays.
    virtual void setForeground(std::uint8_t colour) = 0;
    virtual void setAttribute(std::uint8_t attribute) = 0;
    // Written at the cursor in the current attribute, always to the screen.
    virtual void writeDirect(std::string_view text) = 0;
    // False when direct writes go nowhere (no terminal): callers may skip preparing them.
    virtual bool showsDirect() const = 0;
    // Whether standard output is the terminal the direct writes show on: where it is not (a
    // log, a pipe) what the screen shows must be written to it as text too.
    virtual bool outIsTerminal() const = 0;
    // Whether user names go to standard output as their CP437 bytes, as RATIO.LOG and the
    // bulletins hold them (Windows, where standard output is a file or a pipe), rather than
    // as their glyphs in UTF-8.
    virtual bool namesInCp437() const { return false; }
    virtual void writeOut(std::string_view text) = 0;
    virtual void writeErr(std::string_view text) = 0;
    // Flushes standard output: the first failure of any write to it, or ok. Where standard
    // output is the product (help, version, a dry run) a failure must be reported.
    virtual Status finishOut() = 0;
};

}  // namespace quill
