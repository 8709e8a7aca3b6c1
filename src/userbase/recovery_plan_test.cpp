#include "userbase/recovery_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace quill {
namespace {

using Action = RecoveryPlan::Action;
using Reason = RecoveryPlan::Reason;

// A journal of six files, inodes 11 to 16, each of its own size and time.
GenerationRecord journalOf(SwapMode mode) {
    GenerationRecord journal;
    journal.state = GenerationRecord::State::kSwapUnderWay;
    journal.swapDate = "2026-12-20";
    journal.mode = mode;
    for (std::size_t i = 0; i < 3; ++i) {
        journal.lives[i] = {100 + 2 * i, 5000 + static_cast<std::int64_t>(i), 7, 11 + 2 * i,
                            std::nullopt};
        journal.backups[i] = {101 + 2 * i, 6000 + static_cast<std::int64_t>(i), 7, 12 + 2 * i,
                              std::nullopt};
    }
    return journal;
}

// What the names show when they hold `layout`'s files, as the journal describes them; the
// device number is another, as after a remount.
DirectorySeen seenAs(const GenerationRecord& journal, const SwapLayout& layout) {
    DirectorySeen seen;
    for (std::size_t n = 0; n < kSwapNames; ++n) {
        if (layout[n] == kNoFile) continue;
        const std::size_t f = static_cast<std::size_t>(layout[n]);
        const FileIdentity& id = f % 2 == 0 ? journal.lives[f / 2] : journal.backups[f / 2];
        seen[n].kind = NameSeen::Kind::kEntry;
        seen[n].info.regular = true;
        seen[n].info.size = id.size;
        seen[n].info.modified = id.modified;
        seen[n].info.inode = id.inode;
        seen[n].info.device = 99;
    }
    return seen;
}

// Moves only the time, so the entry is still recognised as the journal's file but no longer as an
// unchanged one. It counts as a write only where no digests are compared.
void writtenTo(DirectorySeen& seen, std::size_t n) {
    seen[n].info.modified += 1;
}

TEST(RecoveryPlan, EveryStepOfTheTableIsPlacedAndUndoneOrFinished) {
    for (SwapMode mode : {SwapMode::kNightlyRun, SwapMode::kRestore}) {
        const GenerationRecord journal = journalOf(mode);
        const bool restore = mode == SwapMode::kRestore;
        for (std::size_t made = 0; made <= kSwapSteps.size(); ++made) {
            const std::string label =
                (restore ? "restore at " : "nightly at ") + std::to_string(made);
            const RecoveryPlan plan = planRecovery(journal, seenAs(journal, layoutAfter(made)));
            const Action wanted = restore                     ? Action::kFinishRestore
                                  : made == kSwapSteps.size() ? Action::kRecordCompleted
                                                              : Action::kUndo;
            EXPECT_EQ(plan.action, wanted) << label;
            EXPECT_EQ(plan.made, made) << label;
            EXPECT_FALSE(plan.extraName) << label;
        }
        // Between a link and its unlink: one name is dropped, towards the plan's own end.
        for (std::size_t step = 0; step < kSwapSteps.size(); ++step) {
            const std::string label =
                (restore ? "restore linked at " : "nightly linked at ") + std::to_string(step);
            const RecoveryPlan plan = planRecovery(journal, seenAs(journal, layoutLinked(step)));
            EXPECT_EQ(plan.action, restore ? Action::kFinishRestore : Action::kUndo) << label;
            EXPECT_EQ(plan.made, restore ? step + 1 : step) << label;
            ASSERT_TRUE(plan.extraName) << label;
            EXPECT_EQ(*plan.extraName, restore ? kSwapSteps[step].from : kSwapSteps[step].to)
                << label;
        }
    }
}

// A board copied since (cp -a: every inode new, but a file under two names still one file),
// after a night that changed nothing, so that each .BAK file holds its .BBS file's bytes.
// Between a link and its unlink, the two names of one file are told from two files of the same
// bytes: the plan drops the extra name, as on the board itself.
TEST(RecoveryPlan, TwoNamesOfOneFileAreToldFromTwoFilesOfTheSameBytes) {
    for (SwapMode mode : {SwapMode::kNightlyRun, SwapMode::kRestore}) {
        GenerationRecord journal = journalOf(mode);
        for (std::size_t i = 0; i < 3; ++i) {
            journal.lives[i].digest = 500 + i;
            const std::uint64_t inode = journal.backups[i].inode;
            journal.backups[i] = journal.lives[i];
            journal.backups[i].inode = inode;
        }
        const bool restore = mode == SwapMode::kRestore;
        for (std::size_t step = 0; step < kSwapSteps.size(); ++step) {
            const std::string label =
                (restore ? "restore linked at " : "nightly linked at ") + std::to_string(step);
            const SwapLayout layout = layoutLinked(step);
            DirectorySeen seen = seenAs(journal, layout);
            for (std::size_t n = 0; n < kSwapNames; ++n) {
                if (layout[n] == kNoFile) continue;
                const std::size_t f = static_cast<std::size_t>(layout[n]);
                seen[n].info.inode += 1000;
                seen[n].digest = journal.lives[f / 2].digest;
            }
            const RecoveryPlan plan = planRecovery(journal, seen);
            EXPECT_EQ(plan.action, restore ? Action::kFinishRestore : Action::kUndo) << label;
            EXPECT_EQ(plan.made, restore ? step + 1 : step) << label;
            ASSERT_TRUE(plan.extraName) << label;
            EXPECT_EQ(*plan.extraName, restore ? kSwapSteps[step].from : kSwapSteps[step].to)
                << label;
        }
    }
}

// A restore of a kept generation begins by moving its files out of their folder: every step of
// that table is placed too, and finished.
TEST(RecoveryPlan, ARestoreOfAKeptGenerationIsFinishedFromEveryStep) {
    GenerationRecord journal = journalOf(SwapMode::kRestore);
    journal.from = "20261218";
    const SwapTable& table = SwapTable::of(SwapTable::From::kKeptFolder);
    for (std::size_t made = 0; made <= table.steps.size(); ++made) {
        const RecoveryPlan plan = planRecovery(journal, seenAs(journal, table.after(made)));
        EXPECT_EQ(plan.action, Action::kFinishRestore) << made;
        EXPECT_EQ(plan.made, made);
    }
    for (std::size_t step = 0; step < table.steps.size(); ++step) {
        const RecoveryPlan plan = planRecovery(journal, seenAs(journal, table.linked(step)));
        EXPECT_EQ(plan.action, Action::kFinishRestore) << "linked " << step;
        EXPECT_EQ(plan.made, step + 1) << step;
    }
    // Its folder's files are named by the folder.
    DirectorySeen seen = seenAs(journal, table.after(1));
    seen[8] = NameSeen();
    EXPECT_EQ(planRecovery(journal, seen).refusal(),
              "an earlier swap did not complete and QUILLM.HIS\\20261218\\LASTREAD.BBS is not "
              "where it left it; see RECOVERING FROM AN INTERRUPTED SWAP in the manual");
}

// A file written to since the journal is never moved: the plan refuses and names it, unless
// the plan moves nothing (a nightly swap that never began, or one that completed) and no new
// file that was live once holds the write.
TEST(RecoveryPlan, AFileWrittenToSinceIsNeverMoved) {
    for (SwapMode mode : {SwapMode::kNightlyRun, SwapMode::kRestore}) {
        const GenerationRecord journal = journalOf(mode);
        const bool restore = mode == SwapMode::kRestore;
        for (std::size_t made = 0; made <= kSwapSteps.size(); ++made) {
            const SwapLayout layout = layoutAfter(made);
            for (std::size_t n = 0; n < kSwapNames; ++n) {
                if (layout[n] == kNoFile) continue;
                const std::string label = std::string(restore ? "restore" : "nightly") + " at " +
                                          std::to_string(made) + ", " + swapNameText(n) +
                                          " written to";
                DirectorySeen seen = seenAs(journal, layout);
                writtenTo(seen, n);
                const RecoveryPlan plan = planRecovery(journal, seen);
                // Untouched, a nightly run's new file written to under its .BAK name was live
                // before a power cut took the renames back: it is refused, not left unrecorded.
                const bool newFileWritten = !restore && made == 0 && n % 2 == 1 && n < 6;
                const bool nothingMoves =
                    made == kSwapSteps.size() || (!restore && made == 0 && !newFileWritten);
                if (nothingMoves) {
                    EXPECT_NE(plan.action, Action::kRefuse) << label;
                    EXPECT_EQ(plan.made, made) << label;
                    continue;
                }
                EXPECT_EQ(plan.action, Action::kRefuse) << label;
                EXPECT_EQ(plan.reason, Reason::kWrittenTo) << label;
                EXPECT_EQ(plan.name, n) << label;
            }
        }
    }
}

// A file missing, or replaced by another, matches no step: the plan refuses, moving nothing.
TEST(RecoveryPlan, AFileMissingOrReplacedMatchesNoStep) {
    for (SwapMode mode : {SwapMode::kNightlyRun, SwapMode::kRestore}) {
        const GenerationRecord journal = journalOf(mode);
        for (std::size_t made = 0; made <= kSwapSteps.size(); ++made) {
            const SwapLayout layout = layoutAfter(made);
            for (std::size_t n = 0; n < kSwapNames; ++n) {
                for (bool replaced : {false, true}) {
                    if (layout[n] == kNoFile && !replaced) continue;
                    const std::string label = "at " + std::to_string(made) + ", " +
                                              swapNameText(n) +
                                              (replaced ? " replaced" : " missing");
                    DirectorySeen seen = seenAs(journal, layout);
                    if (replaced) {
                        seen[n].kind = NameSeen::Kind::kEntry;
                        seen[n].info = FileInfo();
                        seen[n].info.regular = true;
                        seen[n].info.inode = 500;
                    } else {
                        seen[n] = NameSeen();
                    }
                    const RecoveryPlan plan = planRecovery(journal, seen);
                    EXPECT_EQ(plan.action, Action::kRefuse) << label;
                    EXPECT_EQ(plan.reason, Reason::kMoved) << label;
                }
            }
        }
    }
}

TEST(RecoveryPlan, ARefusalNamesTheFirstFileInTheOrderOfTheNames) {
    struct Case {
        const char* label;
        SwapMode mode;
        std::size_t made;
        std::function<void(DirectorySeen&)> change;
        std::string refusal;
    };
    const Case cases[] = {
        {"USERS.BAK moved away before the first rename", SwapMode::kNightlyRun, 0,
         [](DirectorySeen& s) { s[1] = NameSeen(); },
         "an earlier swap did not complete and USERS.BAK is not where it left it; see "
         "RECOVERING FROM AN INTERRUPTED SWAP in the manual"},
        {"USERS.BBS written, LASTREAD.BAK replaced: the first is named", SwapMode::kNightlyRun, 4,
         [](DirectorySeen& s) {
             writtenTo(s, 0);
             s[3].info.inode = 500;
         },
         "an earlier swap did not complete and USERS.BBS was written to since; undoing the swap "
         "would throw that write away; see RECOVERING FROM AN INTERRUPTED SWAP in the manual"},
        {"a restore's USERS.BBS written to", SwapMode::kRestore, 4,
         [](DirectorySeen& s) { writtenTo(s, 0); },
         "an earlier --restore did not complete and USERS.BBS was written to since; see "
         "RECOVERING FROM AN INTERRUPTED SWAP in the manual"},
        {"a MAINT.TMP of another program beside untouched pairs", SwapMode::kNightlyRun, 0,
         [](DirectorySeen& s) {
             s[6].kind = NameSeen::Kind::kEntry;
             s[6].info.regular = true;
             s[6].info.inode = 500;
         },
         "an earlier swap did not complete and MAINT.TMP is not where it left it; see "
         "RECOVERING FROM AN INTERRUPTED SWAP in the manual"},
        {"a folder in place of COMBINED.BBS", SwapMode::kNightlyRun, 0,
         [](DirectorySeen& s) {
             s[4].info = FileInfo();
             s[4].info.directory = true;
         },
         "an earlier swap did not complete and COMBINED.BBS is not where it left it; see "
         "RECOVERING FROM AN INTERRUPTED SWAP in the manual"},
    };
    for (const Case& c : cases) {
        const GenerationRecord journal = journalOf(c.mode);
        DirectorySeen seen = seenAs(journal, layoutAfter(c.made));
        c.change(seen);
        const RecoveryPlan plan = planRecovery(journal, seen);
        EXPECT_EQ(plan.action, Action::kRefuse) << c.label;
        EXPECT_EQ(plan.refusal(), c.refusal) << c.label;
    }
}

// Where the journal names the files' digests, they decide, not the times: a write within one
// second keeps size and time, and a file copied back keeps its bytes but not its time.
TEST(RecoveryPlan, TheBytesTellAWriteWhereTheJournalNamesThem) {
    GenerationRecord journal = journalOf(SwapMode::kNightlyRun);
    for (std::size_t i = 0; i < 3; ++i) {
        journal.lives[i].digest = 0x1000 + i;
        journal.backups[i].digest = 0x2000 + i;
    }
    DirectorySeen seen = seenAs(journal, layoutAfter(4));
    for (std::size_t n = 0; n < kSwapNames; ++n) {
        if (seen[n].kind != NameSeen::Kind::kEntry) continue;
        const int f = layoutAfter(4)[n];
        seen[n].digest = f % 2 == 0 ? 0x1000 + static_cast<std::uint64_t>(f) / 2
                                    : 0x2000 + static_cast<std::uint64_t>(f) / 2;
    }
    DirectorySeen touched = seen;
    writtenTo(touched, 1);  // a new time, the same bytes
    EXPECT_EQ(planRecovery(journal, touched).action, Action::kUndo);
    DirectorySeen rewritten = seen;
    *rewritten[0].digest ^= 1;  // the same time, other bytes
    const RecoveryPlan plan = planRecovery(journal, rewritten);
    EXPECT_EQ(plan.action, Action::kRefuse);
    EXPECT_EQ(plan.reason, Reason::kWrittenTo);
    EXPECT_EQ(plan.name, 0u);
}

TEST(RecoveryPlan, ANameThatCannotBeLookedUpStopsWithoutAPlan) {
    const GenerationRecord journal = journalOf(SwapMode::kNightlyRun);
    DirectorySeen seen = seenAs(journal, layoutAfter(4));
    seen[6].kind = NameSeen::Kind::kUnknown;
    seen[6].failure = Status::fromErrno(EACCES);
    const RecoveryPlan plan = planRecovery(journal, seen);
    EXPECT_EQ(plan.action, Action::kCannotTell);
    EXPECT_EQ(plan.refusal(), "Unable to open MAINT.TMP: Permission denied");
}

}  // namespace
}  // namespace quill
