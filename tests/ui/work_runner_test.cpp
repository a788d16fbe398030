/*
 * Tests a runner that runs one job at a time on a worker thread and carries its progress, log
 * lines and questions back to the application's main thread. Each test passes Start a callable
 * that runs on the worker and one that runs after Finished. WaitWhileBusy then pumps events until
 * Busy is false, so queued calls arrive. RelayedPrompts and RelayedLog wrap the runner and forward
 * to an ordinary prompt or log target. The last test destroys the runner while its job is waiting
 * on a question.
 */
#include "ui/work_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The worker thread and what crosses back from it: progress, questions and
// log lines, and a runner that goes away while its job waits.

namespace {

// Polls rather than waiting in the event loop (see PumpEvents).
void WaitWhileBusy(const WorkRunner& runner) {
    while (runner.Busy()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    // One more pass after Busy turns false delivers anything still queued from the worker.
    QCoreApplication::processEvents();
}

class Recorder : public CLogTarget {
public:
    void Write(const char* text, int) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

class AskCounter : public NoFileDialogs {
public:
    Answer YesNo(const std::string&) override {
        // Records whether the question reached the main thread; the second test asks it from the
        // worker and expects true.
        onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++asked;
        return Answer::Yes;
    }
    Answer YesNoCancel(const std::string& q) override { return YesNo(q); }
    bool onWindowThread = false;
    int asked = 0;
};

}  // namespace

TEST(WorkRunnerTest, ProgressIsMergedInOrderAndEndsBeforeThen) {
    WorkRunner runner;
    std::vector<qint64> seen;
    QObject::connect(&runner, &WorkRunner::Progressed,
                     [&](qint64 done, qint64 total, const QString&) {
                         EXPECT_EQ(total, 5000);
                         seen.push_back(done);
                     });
    std::vector<std::string> order;
    QObject::connect(&runner, &WorkRunner::Finished, [&] { order.push_back("finished"); });
    ASSERT_TRUE(runner.Start(
        true,
        [&] {
            // The 5000 reports may arrive merged, so seen can be shorter, but it must stay sorted
            // and end at 5000.
            for (size_t i = 1; i <= 5000; ++i) runner.Report(i, 5000, "item");
        },
        [&] {
            EXPECT_FALSE(runner.Busy());
            order.push_back("then");
        }));
    // Start refuses a second job while one is running and returns false.
    EXPECT_FALSE(runner.Start(
        false, [] {}, [] {}));  // one job at a time
    WaitWhileBusy(runner);
    ASSERT_FALSE(seen.empty());
    EXPECT_LE(seen.size(), 5000u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 5000);
    EXPECT_EQ(order, (std::vector<std::string>{"finished", "then"}));
}

TEST(WorkRunnerTest, QuestionsAndLinesCrossToTheWindowsThreadInOrder) {
    WorkRunner runner;
    AskCounter asker;
    RelayedPrompts prompts(asker, runner);
    Recorder pane;
    RelayedLog log(runner);
    log.SetTarget(&pane);
    bool cancelledSeen = false;
    runner.Start(
        true,
        [&] {
            // The 300 lines before the question and the one after it must reach the pane in order,
            // with the question in between.
            for (int i = 0; i < 300; ++i) LogMessage(&log, LOG_INFO, "line %d", i);
            EXPECT_EQ(prompts.YesNo("replace?"), Prompts::Answer::Yes);
            LogMessage(&log, LOG_INFO, "after the answer");
            runner.Cancel();
            // Once Cancel is called, Report returns false, which tells the job to stop.
            cancelledSeen = !runner.Report(1, 2, "next");
        },
        [] {});
    WaitWhileBusy(runner);
    LogMessage(&log, LOG_INFO, "from the window");
    EXPECT_TRUE(asker.onWindowThread);
    EXPECT_EQ(asker.asked, 1);
    EXPECT_TRUE(cancelledSeen);
    // 302 is the 300 numbered lines, plus "after the answer", plus the line written from the main
    // thread after the job ended.
    ASSERT_EQ(pane.lines.size(), 302u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(pane.lines[static_cast<size_t>(i)], "line " + std::to_string(i));
    EXPECT_EQ(pane.lines[300], "after the answer");
    EXPECT_EQ(pane.lines[301], "from the window");
}

TEST(WorkRunnerTest, ARunnerGoingAwayAnswersTheWaitingQuestionAsCancelled) {
    AskCounter asker;
    std::atomic<bool> asking{false};
    Prompts::Answer answer = Prompts::Answer::Yes;
    bool thenRan = false;
    auto runner = std::make_unique<WorkRunner>();
    RelayedPrompts prompts(asker, *runner);
    runner->Start(
        true,
        [&] {
            // Set just before the question so the main thread knows when the worker is about to
            // wait.
            asking = true;
            answer = prompts.YesNoToAll("replace?");
        },
        [&] { thenRan = true; });
    while (!asking) QThread::yieldCurrentThread();
    // No event loop runs: the question can't be answered before the runner
    // goes, and its destructor must not wait for ever.
    runner.reset();
    // After the runner is destroyed, the waiting question comes back as NoToAll, the asker is
    // never called and the last callable never runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(answer, Prompts::Answer::NoToAll);
    EXPECT_EQ(asker.asked, 0);
    EXPECT_FALSE(thenRan);
}
