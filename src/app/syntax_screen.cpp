/*
 * Builds the help as fixed text and hands it to the Console in one write per function. Only
 * showSyntaxScreen clears the screen, so it has to run before showSwitches, or the switches would
 * be wiped.
 */
#include "app/syntax_screen.h"

#include <string>

#include "platform/console.h"

namespace quill {

void showSyntaxScreen(Console& console, std::string_view invocationName) {
    console.clearScreen();
    std::string text = "\nSyntax:\n ";
    // Appended by the view's own length, so the name needs no terminating zero.
    text.append(invocationName);
    text += " Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1\n";
    // Each row brings its own leading line break and the last ends without one, leaving the cursor
    // on the Log row.
    text +=
        "\n       Ram3  ...> Ratio Calls/Messages        - ex: 3 calls per 1 ms"
        "\n       Llow10 ..> Degradation level           - ex: level 10 after"
        "\n       Lnor20 ..> Normal Level - Ratio OK     - ex: level 20"
        "\n       Lvip50 ..> Bouns Level - Ratio <= 1    - ex: level 50"
        "\n       FlowC5 ..> Flag to switch - High ratio - ex: Flag C5 ON - D4 OFF"
        "\n       FnorD4 ..> Flag to switch - Ratio OK   - ex: Flag D4 ON - C5 OFF"
        "\n       FvipD1 ..> THE UNTOUCHABLES            - ex: If Flag D4 ON"
        "\n       Del30 ...> # days without calling      - ex: 30"
        "\n       Kil5 ....> Devalidation level          - ex: 5 and less "
        "\n       Log .....> Write Ratio.log - Users message ratio ";
    console.writeOut(text);
}

void showSwitches(Console& console) {
    // The first line break ends the Log row and the second leaves one blank line. These rows are
    // typed apart from kSwitchList, so a new switch goes in both.
    console.writeOut(
        "\n"
        "\n       --dry-run ...........> List what the run would change; change no file"
        "\n       --restore ...........> Put back what the last completed run replaced"
        "\n       --restore=2026-12-18 > Put back the generation kept from that date"
        "\n       --restore --dry-run .> Check what --restore would put back"
        "\n       --list ..............> List the generations kept and what --restore takes"
        "\n       --keep=7 ............> Generations the nightly run keeps in QUILLM.HIS"
        "\n       --version ...........> Show the version\n");
}

}  // namespace quill
