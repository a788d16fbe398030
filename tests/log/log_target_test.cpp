/*
 * Exercises the logging core: LogMessage formats text and hands it to a target, Dispatch walks a
 * tree of CLogTarget links, and the links stay consistent on both ends as targets attach, detach
 * and are destroyed. LogRecorder keeps each line as a level and text pair, and Flat joins them as
 * "level:text", which the assertions compare. Every test builds its targets on the stack, so the
 * end of a scope is what drives the destruction cases.
 */
#include "log/log_target.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_recorder.h"

namespace {

TEST(LogMessage, FormatsAndDispatchesOneMessage) {
    LogRecorder root;
    // LOG_ERROR shows as 4 in the flattened line, so the expected text pins the level value as
    // well as both formatted arguments.
    LogMessage(&root, LOG_ERROR, "Entry %d has a invalid offset/length description in %s", 7,
               "a.big");
    ASSERT_EQ(
        root.Flat(),
        (std::vector<std::string>{"4:Entry 7 has a invalid offset/length description in a.big"}));
}

// A null format, an empty literal and a format that expands to nothing all leave the recorder
// untouched, and a null target is accepted without effect.
TEST(LogMessage, NullOrEmptyFormatProducesNothing) {
    LogRecorder root;
    LogMessage(&root, LOG_INFO, nullptr);
    const char* empty = "";
    LogMessage(&root, LOG_INFO, empty);
    LogMessage(&root, LOG_INFO, "%s", "");  // formats to empty text: Dispatch drops it
    EXPECT_TRUE(root.lines.empty());
    LogMessage(nullptr, LOG_INFO, "no target");  // must not crash
}

// Only the first 4095 of the 10000 characters survive, still delivered as one line rather than
// split.
TEST(LogMessage, LongTextIsCutAt4095Characters) {
    LogRecorder root;
    std::string huge(10000, 'x');
    LogMessage(&root, LOG_INFO, "%s", huge.c_str());
    ASSERT_EQ(root.lines.size(), 1u);
    EXPECT_EQ(root.lines[0].second, std::string(4095, 'x'));
}

// Each target appends its name when written. Root R has children A then B, and A has child a, so a
// comes first, then A, then B, and root's own output last: aABR.
TEST(Dispatch, ChildrenBeforeOwnOutputDepthFirstInAttachOrder) {
    struct Named : CLogTarget {
        Named(std::string n, std::string* into) : name(std::move(n)), trace(into) {}
        void Write(const char*, int) override { *trace += name; }
        std::string name;
        std::string* trace;
    };
    std::string trace;
    Named root("R", &trace), a("A", &trace), b("B", &trace), a1("a", &trace);
    root.AttachChild(&a);
    root.AttachChild(&b);
    a.AttachChild(&a1);
    LogMessage(&root, LOG_INFO, "x");
    EXPECT_EQ(trace, "aABR");
}

// Level zero is dropped before any target sees it. A mask on root filters only root's own Write:
// under LOG_ERROR, levels 1 and 3 skip root yet still reach child.
TEST(Dispatch, LevelZeroReachesNoTargetAndMaskFiltersOnlyOwnOutput) {
    LogRecorder root, child;
    root.AttachChild(&child);
    LogMessage(&root, LOG_UNKNOWN, "zero");
    EXPECT_TRUE(root.lines.empty());
    EXPECT_TRUE(child.lines.empty());

    root.SetLevelMask(LOG_ERROR);
    LogMessage(&root, LOG_INFO, "info");
    LogMessage(&root, 3, "three");
    EXPECT_EQ(root.Flat(), std::vector<std::string>{});
    EXPECT_EQ(child.Flat(), (std::vector<std::string>{"1:info", "3:three"}));

    // Level 3 passes a LOG_WARNING mask though it failed LOG_ERROR, and LevelMask returns what was
    // set.
    root.SetLevelMask(LOG_WARNING);
    LogMessage(&root, 3, "three");
    EXPECT_EQ(root.Flat(), std::vector<std::string>{"3:three"});
    EXPECT_EQ(root.LevelMask(), LOG_WARNING);
}

// Attaching the same child twice, or attaching null, adds no link; each link appears as a child on
// one side and a parent on the other.
TEST(Links, AttachTwiceKeepsOneLinkAndDetachOfStrangerChangesNothing) {
    CLogTarget root, child, stranger;
    root.AttachChild(&child);
    root.AttachChild(&child);
    root.AttachChild(nullptr);
    ASSERT_EQ(root.Children().size(), 1u);
    ASSERT_EQ(child.Parents().size(), 1u);
    root.DetachChild(&stranger);
    EXPECT_EQ(root.Children().size(), 1u);
    root.DetachChild(&child);
    EXPECT_TRUE(root.Children().empty());
    EXPECT_TRUE(child.Parents().empty());
}

TEST(Links, DestroyedChildIsNoLongerReached) {
    LogRecorder root, kept;
    {
        LogRecorder gone;
        root.AttachChild(&gone);
        root.AttachChild(&kept);
    }
    ASSERT_EQ(root.Children().size(), 1u);
    EXPECT_EQ(root.Children()[0], &kept);
    LogMessage(&root, LOG_INFO, "after");
    EXPECT_EQ(kept.Flat(), std::vector<std::string>{"1:after"});
}

// A child shared by two parents removes itself from both when destroyed, and p1's other child
// stays.
TEST(Links, TargetWithTwoParentsLeavesBothWhenDestroyed) {
    CLogTarget p1, p2, other;
    p1.AttachChild(&other);
    {
        CLogTarget shared;
        p1.AttachChild(&shared);
        p2.AttachChild(&shared);
        ASSERT_EQ(shared.Parents().size(), 2u);
    }
    EXPECT_EQ(p1.Children(), std::vector<CLogTarget*>{&other});
    EXPECT_TRUE(p2.Children().empty());
}

TEST(Links, DestroyedParentUnlinksItsChildren) {
    CLogTarget child;
    {
        CLogTarget parent;
        parent.AttachChild(&child);
    }
    EXPECT_TRUE(child.Parents().empty());
}

// DetachAllChildren clears the parent link in every child; DetachFromParents removes root from
// each parent's list.
TEST(Links, DetachAllChildrenAndFromParents) {
    CLogTarget root, a, b, top;
    root.AttachChild(&a);
    root.AttachChild(&b);
    top.AttachChild(&root);
    root.DetachAllChildren();
    EXPECT_TRUE(root.Children().empty());
    EXPECT_TRUE(a.Parents().empty());
    EXPECT_TRUE(b.Parents().empty());
    root.DetachFromParents();
    EXPECT_TRUE(top.Children().empty());
    EXPECT_TRUE(root.Parents().empty());
}

// These are the prefixes a sink writes before the text; LOG_INFO and unnamed levels such as 3 or
// 64 give an empty one.
TEST(LevelNames, AsWrittenBeforeTheText) {
    EXPECT_STREQ(LogLevelName(LOG_UNKNOWN), "unknown");
    EXPECT_STREQ(LogLevelName(LOG_INFO), "");
    EXPECT_STREQ(LogLevelName(LOG_WARNING), "warning");
    EXPECT_STREQ(LogLevelName(LOG_ERROR), "error");
    EXPECT_STREQ(LogLevelName(LOG_CRITICAL), "critical");
    EXPECT_STREQ(LogLevelName(LOG_DEBUG), "debug");
    EXPECT_STREQ(LogLevelName(LOG_LOG), "log");
    EXPECT_STREQ(LogLevelName(3), "");
    EXPECT_STREQ(LogLevelName(64), "");
}

}  // namespace
