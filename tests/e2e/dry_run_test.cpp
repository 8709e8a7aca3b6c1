// Help, version and the dry run: each says what it would do and touches nothing.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

// The syntax screen is taken first as the base text, and a help word must then give exactly that
// text plus the list of switches. The snapshot from before the first run is compared again after
// the last one, so a file created by any of the calls in between would show.
TEST_F(EndToEnd, HelpAndVersionTouchNothing) {
    addUserBase(exampleUsers());
    // A leftover MAINT.TMP stops a run and a dry run with status 255, as ADryRunMakesTheRunsChecks
    // shows. Status 0 below therefore means that help and version are answered before that check
    // is made.
    writeFile(dir_ / "MAINT.TMP", "left over");
    const auto before = files();
    const Outcome syntax = run({});
    const std::string switches =
        "\n"
        "\n       --dry-run ...........> List what the run would change; change no file"
        "\n       --restore ...........> Put back what the last completed run replaced"
        "\n       --restore=2026-12-18 > Put back the generation kept from that date"
        "\n       --restore --dry-run .> Check what --restore would put back"
        "\n       --list ..............> List the generations kept and what --restore takes"
        "\n       --keep=7 ............> Generations the nightly run keeps in QUILLM.HIS"
        "\n       --version ...........> Show the version\n";
    for (const char* word : {"--help", "-h", "-?", "/?", "/h", "--HELP", "/H"}) {
        // The help word stands between a policy word and --restore, so it has to win whatever
        // surrounds it: taken in order, the other words would start a run or a restore on this
        // board.
        const Outcome o = run({"Ram3", word, "--restore", "Log"});
        EXPECT_EQ(o.status, 0) << word;
        EXPECT_EQ(o.out, syntax.out + switches) << word;
        EXPECT_EQ(o.err, "") << word;
    }
    EXPECT_NE(syntax.out.find("Syntax:"), std::string::npos);
    EXPECT_EQ(syntax.out.find("--dry-run"), std::string::npos);
    const Outcome version = run({"--version", "--help"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quillmeter ") + kProgramVersion + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(files(), before);
}

// Where standard output is the product, a failure to write it is no success.
TEST_F(EndToEnd, HelpVersionAndADryRunIntoAFullDiskSaySo) {
    addUserBase(exampleUsers());
    const auto before = files();
    for (const char* arguments : {"--version", "--help", "--dry-run Ram3", ""}) {
        // The shell opens /dev/full, where a write fails with ENOSPC, and exec then puts the
        // program in the shell's place, so the status read is the program's own. The empty entry
        // of the list is a call without arguments, which prints the syntax screen.
        const Outcome o = runProgram(dir_,
                                     {"sh", "-c",
                                      std::string("exec faketime -f '@") + kFakeTime + "' " +
                                          QUILLMETER_BINARY + " " + arguments + " >/dev/full"},
                                     root_);
        EXPECT_EQ(o.status, 1) << arguments;
        EXPECT_EQ(o.err, "\nUnable to write to standard output: No space left on device\n")
            << arguments;
    }
    EXPECT_EQ(files(), before);
    // The nightly run keeps the status its swap earned.
    const Outcome nightly = runProgram(
        dir_, {"sh", "-c", std::string("exec ") + QUILLMETER_BINARY + " Ram3 >/dev/full"}, root_);
    // This run does change the board, so it comes after the comparison of the files. Its report is
    // lost just as above, yet the status is 0, because here the product is the swapped user base
    // and not the text.
    EXPECT_EQ(nightly.status, 0) << nightly.err;
}

// The five users of the example, as the typical run would apply its policy to them. Standard
// output is redirected here, as in a cron log: the listing has no empty line in it.
TEST_F(EndToEnd, ADryRunListsWhatTheRunWouldDoAndChangesNothing) {
    addUserBase(exampleUsers());
    const auto before = files();
    // Night Owl's ratio of 5.00 is above the limit of 3, so level 20 falls to 10 and C5 goes on.
    // Busy Poster gets level 50, the default bonus, as no Lvip word is given. Old Timer meets both
    // reasons for deletion and is counted under "both" alone, which gives 0 + 1 + 1 = 2 deleted.
    const Outcome o =
        run({"--dry-run", "Ram3", "Llow10", "Lnor20", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, std::string(kBanner) +
                         "The run would apply:\n"
                         "  ratio limit 3 calls per message\n"
                         "  levels 10 above the limit (only ever lowered), 20 within it, 50 as "
                         "the bonus\n"
                         "  flag D4 on within the limit and C5 on above it, each off otherwise\n"
                         "  users with flag A1 exempt\n"
                         "  deleted after 30 days without a call, unless bit 4 of the attribute "
                         "byte is set\n"
                         "  deleted at level 5 and below, other than 0\n"
                         "  log written to RATIO.LOG\n"
                         "\n"
                         "The run would write:\n"
                         "  USERS.BAK, LASTREAD.BAK and COMBINED.BAK, then swap them with "
                         "USERS.BBS, LASTREAD.BBS and COMBINED.BBS\n"
                         "  quillm.asc\n"
                         "  quillm.ans\n"
                         "  RATIO.LOG\n"
                         "\n"
                         "--restore would find no record of a previous generation\n"
                         "\n"
                         "#1 Night Owl: level 20 to 10, flag C5 on\n"
                         "#2 Data Hound: deleted, too many days since the last call\n"
                         "#3 Old Timer: deleted, security level too low and too many days since "
                         "the last call\n"
                         "#4 Silent Reader: level 20 to 10, flag C5 on\n"
                         "#5 Busy Poster: level 20 to 50, flag D4 on\n"
                         "Dry run: 5 users read, 2 deleted (0 security level too low, 1 too many "
                         "days since the last call, 1 both), 3 levels changed, 3 users' flags "
                         "changed; no file was changed\n");
    EXPECT_EQ(files(), before);
    EXPECT_EQ(o.out.find("\n\n\n"), std::string::npos);

    // The command line read as a sysop may not have meant it, a display directory typed
    // without its separator, and what --restore would find after a run.
    writeFile(dir_ / "CONFIG.RA", makeConfig("TXT"));
    fs::create_directory(dir_ / "TXT");
    // A real run is needed here: it leaves the .BAK files and the record from which the dry run
    // below tells that --restore would find 5 users from before the run of 1990-11-06. TXT has to
    // exist by now, or this run would stop at its bulletins.
    ASSERT_EQ(run({"Ram3"}).status, 0);
    const Outcome notes = run({"--dry-run", "Kill5", "Dell30", "Del30", "Rma3", "Ram0", "FvipE1"});
    EXPECT_EQ(notes.status, 0) << notes.err;
    // The banner itself holds blank lines, so the search starts behind it and the first blank line
    // found ends the plan. Were there none, npos + 2 would wrap round to 1 and the comparison
    // below would fail.
    const std::string plan = notes.out.substr(0, notes.out.find("\n\n", std::strlen(kBanner)) + 2);
    EXPECT_EQ(plan, std::string(kBanner) +
                        "The run would apply:\n"
                        "  ratio limit 10 calls per message\n"
                        "  levels unchanged\n"
                        "  flags unchanged\n"
                        "  no user exempt\n"
                        "  deleted after 1000 days without a call, unless bit 4 of the attribute "
                        "byte is set\n"
                        "  deleted at negative levels\n"
                        "  no log\n\n");
    EXPECT_NE(notes.out.find("\n\nHow the command line was read:\n"
                             "  Kill5: read as Kil with no number, so Kil is 0\n"
                             "  Dell30: read as Del with no number, so Del is 1000\n"
                             "  Del30: ignored, as Dell30 before it sets Del\n"
                             "  Rma3: no such option, ignored\n"
                             "  Ram0: 0 means the default, so Ram is 10\n"
                             "  FvipE1: set E has no flag byte, so no user is exempt\n\n"
                             "The run would write:\n"
                             "  USERS.BAK, LASTREAD.BAK and COMBINED.BAK, then swap them with "
                             "USERS.BBS, LASTREAD.BBS and COMBINED.BBS\n"
                             "  TXT/quillm.asc\n"
                             "  TXT/quillm.ans\n\n"
                             "--restore would find the previous generation of 5 users, the user "
                             "base as it was before the run of 1990-11-06\n\n"),
              std::string::npos)
        << notes.out;
    EXPECT_EQ(notes.out.find("\n\n\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "TXT" / "quillm.asc"));

    // A user whose record stays as it is is not listed, and the others keep their records'
    // numbers; names show control bytes as "?".
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // The first user has 40 calls over 8 messages, a ratio of 5.00, but is at level 10 already, so
    // Llow10 leaves the record as it is. In the name 0x1b is a control byte, while 0x7f and 0x82
    // have printable characters in code page 437 and are shown as those.
    addUserBase({user("Esc\x1b[31m\x7f\x82", "11-01-90", 10, 40, 8),
                 user("Gone\x01", "01-01-80", 20, 1, 1)});
    const Outcome names = run({"--dry-run", "Ram3", "Llow10", "Del30"});
    // The blank line directly before #2 is the proof that user 1 was left out, as a listed user
    // would stand between them. With Llow5 further down the same user does change, and appears as
    // #1.
    EXPECT_NE(names.out.find("\n\n#2 Gone?: deleted, too many days since the last call\n"
                             "Dry run: 2 users read, 1 deleted (0 security level too low, 1 too "
                             "many days since the last call, 0 both), 0 levels changed, 0 users' "
                             "flags changed; no file was changed\n"),
              std::string::npos)
        << names.out;
    const Outcome esc = run({"--dry-run", "Ram3", "Llow5"});
    EXPECT_NE(esc.out.find("\n#1 Esc?[31m\u2302\u00e9: level 10 to 5\n"), std::string::npos)
        << esc.out;
}

TEST_F(EndToEnd, ADryRunMakesTheRunsChecks) {
    addUserBase(exampleUsers());
    // Four records of 400 bytes are left for five users, so the count no longer agrees with
    // USERS.BBS. The dry run stops at this before it prints any plan: standard output holds the
    // banner and nothing else.
    fs::resize_file(dir_ / "LASTREAD.BBS", std::uintmax_t{4} * 400);
    const auto before = files();
    Outcome o = run({"--dry-run", "Ram3"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to read LASTREAD.BBS: fewer records than USERS.BBS\n");
    EXPECT_EQ(o.out, kBanner);
    writeFile(dir_ / "MAINT.TMP", "left over");
    // LASTREAD.BBS is still short, yet the message is about MAINT.TMP, so the leftover is looked
    // for before the user base is read. The one file more in the count below is the one written
    // here by the test.
    o = run({"--dry-run"});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n");
    EXPECT_EQ(files().size(), before.size() + 1);
}

// What would stop the run at its outputs is found without creating or changing a file, and is
// said after the listing, exactly as the run says it.
TEST_F(EndToEnd, ADryRunChecksTheOutputsAsTheRunWouldOpenThem) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> setUp;
        std::string error;  // empty: the dry run passes
    };
    const Case cases[] = {
        {"a display directory that is missing",
         [](const fs::path& d) { writeFile(d / "CONFIG.RA", makeConfig("C:\\RA\\TXT\\")); },
         "\nUnable to open QUILLM.ASC: No such file or directory\nQUILLM.ASC is "
         "C:/RA/TXT/quillm.asc, in the display-file directory that CONFIG.RA names\n"},
        {"QUILLM.ANS a directory",
         [](const fs::path& d) { fs::create_directory(d / "quillm.ans"); },
         "\nUnable to open QUILLM.ANS: Is a directory\n"},
        {"RATIO.LOG another name of CONFIG.RA",
         [](const fs::path& d) { fs::create_hard_link(d / "CONFIG.RA", d / "RATIO.LOG"); },
         "\nUnable to open RATIO.LOG: it is the same file as CONFIG.RA\n"},
        {"COMBINED.BAK a symbolic link",
         [](const fs::path& d) { fs::create_symlink("COMBINED.BBS", d / "COMBINED.BAK"); },
         "\nUnable to open COMBINED.BAK: a symbolic link (the swap renames links, not the files "
         "they name)\n"},
        {"both bulletins to one device",
         [](const fs::path& d) {
             // Two outputs that end in the same place are accepted when that place is a device.
             // The case passes with an empty error and status 0, unlike RATIO.LOG above, which
             // shares a regular file with CONFIG.RA.
             fs::create_symlink("/dev/null", d / "quillm.asc");
             fs::create_symlink("/dev/null", d / "quillm.ans");
         },
         ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        c.setUp(dir_);
        // Taken after setUp, so the links and directories a case adds are part of the expected
        // state, and a bulletin, log or .BAK file created while the dry run probes its outputs
        // would show as a difference.
        const auto before = files();
        const Outcome o = run({"--dry-run", "Ram3", "Log"});
        EXPECT_EQ(o.status, c.error.empty() ? 0 : 1) << c.label;
        EXPECT_EQ(o.err, c.error) << c.label;
        // The listing and the summary came in full first.
        EXPECT_NE(o.out.find("\nDry run: 5 users read"), std::string::npos) << c.label;
        EXPECT_EQ(files(), before) << c.label;
    }
}

}  // namespace
}  // namespace quill::e2e
