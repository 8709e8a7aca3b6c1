// The board's names as DOS finds them: any case, kept as the directory spells it, never two at
// once.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

// A board a DOS emulator keeps in a Linux folder, all in lower case, with its C: drive a link.
TEST_F(EndToEnd, ABoardKeptInLowerCaseIsFoundAsDosFindsIt) {
    base_ = makeUserBase(exampleUsers());
    writeFile(dir_ / "users.bbs", base_.users);
    writeFile(dir_ / "lastread.bbs", base_.lastRead);
    writeFile(dir_ / "combined.bbs", base_.combined);
    writeFile(dir_ / "config.ra", makeConfig("C:\\RA\\TXT\\"));
    fs::create_directories(dir_ / "drive" / "ra" / "txt");
    fs::create_directory_symlink("drive", dir_ / "c:");
    const Outcome o = run(kTypicalPolicy);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    auto after = files();
    ASSERT_TRUE(after.count("quillm.gen"));
    after.erase("quillm.gen");
    std::map<std::string, std::string> expected;
    for (const auto& [typical, bytes] : typicalRunFiles()) {
        std::string name = typical;
        if (name == "CONFIG.RA") continue;
        if (name.rfind("quillm.", 0) == 0) name = "drive/ra/txt/" + name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        expected[name] = bytes;
    }
    expected["config.ra"] = makeConfig("C:\\RA\\TXT\\");
    expected["c:"] = "-> drive";
    EXPECT_EQ(after, expected);  // no upper-case file beside them

    const Outcome restore = run({"--restore"});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(files().at("users.bbs"), base_.users);
    EXPECT_FALSE(files().count("USERS.BBS"));

    // A swap interrupted here leaves its temporary in lower case: found as MAINT.TMP is.
    writeFile(dir_ / "maint.tmp", "left over");
    fs::remove(dir_ / "quillm.gen");
    const auto before = files();
    const Outcome leftOver = run(kTypicalPolicy);
    EXPECT_EQ(leftOver.status, 255);
    EXPECT_EQ(leftOver.err,
              "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n");
    EXPECT_EQ(files(), before);
}

TEST_F(EndToEnd, AMixedCaseBoardKeepsItsCase) {
    base_ = makeUserBase(exampleUsers());
    writeFile(dir_ / "Users.Bbs", base_.users);
    writeFile(dir_ / "LastRead.Bbs", base_.lastRead);
    writeFile(dir_ / "Combined.Bbs", base_.combined);
    writeFile(dir_ / "Config.Ra", makeConfig(""));
    const Outcome o = run({"Ram3", "Del30", "Log"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files())
        names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Combined.Bak", "Combined.Bbs", "Config.Ra", "LastRead.Bak",
                                        "LastRead.Bbs", "QUILLM.GEN", "RATIO.LOG", "Users.Bak",
                                        "Users.Bbs", "quillm.ans", "quillm.asc"}));
    EXPECT_EQ(files().at("Users.Bak"), base_.users);
}

TEST_F(EndToEnd, TwoNamesThatDifferOnlyInCaseAreRefused) {
    addUserBase(exampleUsers());
    writeFile(dir_ / "users.bbs", "the other one");
    const auto before = files();
    for (const char* mode : {"Ram3", "--dry-run", "--restore"}) {
        const Outcome o = run({mode});
        EXPECT_EQ(o.status, 1) << mode;
        EXPECT_EQ(o.err,
                  "\nUnable to open USERS.BBS: USERS.BBS and users.bbs differ only in case\n")
            << mode;
        EXPECT_EQ(o.out, kBanner) << mode;
        EXPECT_EQ(files(), before) << mode;
    }
}

}  // namespace
}  // namespace quill::e2e
