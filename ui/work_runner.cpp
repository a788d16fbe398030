/*
 * Runs one job at a time on its own std::thread and routes everything the job says back to the
 * thread that owns the runner through queued calls. Report keeps only the newest progress under a
 * mutex and posts at most one delivery until that delivery runs. RunHere posts a task to the
 * owner's thread and polls a future for it, giving up once Stop has begun. RelayedPrompts puts
 * each question through RunHere and keeps the answer in shared state. RelayedLog queues lines
 * written off that thread and flushes them in order there.
 */
#include "ui/work_runner.h"

#include <QThread>
#include <chrono>
#include <future>
#include <memory>
#include <utility>

WorkRunner::WorkRunner(QObject* parent) : QObject(parent) {}

void WorkRunner::Stop() {
    cancelled = true;
    // A job waiting for an answer from this thread would wait for ever.
    stopping = true;
    if (worker.joinable()) worker.join();
}

bool WorkRunner::Start(bool cancellable, std::function<void()> work, std::function<void()> then) {
    // busy is cleared only by the queued completion below, so Start still refuses after work has
    // returned but before that event is handled.
    if (busy) return false;
    busy = true;
    cancelled = false;
    emit Started(cancellable);
    worker = std::thread([this, work = std::move(work), then = std::move(then)]() mutable {
        work();
        QMetaObject::invokeMethod(
            this,
            [this, then = std::move(then)] {
                // Stop joins the thread before this queued call can run and leaves it unjoinable,
                // which is how a stopped job's then is skipped.
                if (!worker.joinable()) return;  // stopped
                // The worker posted this call as its last step, so the join only waits for it to
                // return.
                worker.join();
                busy = false;
                // busy is already false here, so Finished handlers and then may Start the next
                // job.
                emit Finished();
                if (then) then();
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool WorkRunner::Report(size_t done, size_t total, const std::string& name) {
    {
        std::lock_guard<std::mutex> hold(progressLock);
        latest = {static_cast<qint64>(done), static_cast<qint64>(total), name};
    }
    // Only the first report since the last delivery posts one. For example, three reports before
    // the loop runs give one delivery that shows the third.
    if (!progressPosted.exchange(true)) {
        QMetaObject::invokeMethod(this, &WorkRunner::DeliverProgress, Qt::QueuedConnection);
    }
    return !cancelled;
}

void WorkRunner::DeliverProgress() {
    Latest shown;
    {
        std::lock_guard<std::mutex> hold(progressLock);
        // The flag is cleared under the lock together with the copy, so a report landing just
        // after posts a new delivery instead of being lost.
        progressPosted = false;
        shown = latest;
    }
    emit Progressed(shown.done, shown.total, QString::fromStdString(shown.name));
}

bool WorkRunner::RunHere(std::function<void()> task) {
    // Waiting here for a queued call to this same thread would never end.
    if (QThread::currentThread() == thread()) {
        task();
        return true;
    }
    // The promise is shared because the queued lambda may run after this frame has returned false.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> answered = done->get_future();
    QMetaObject::invokeMethod(
        this,
        [task = std::move(task), done] {
            task();
            done->set_value();
        },
        Qt::QueuedConnection);
    // The wait is polled in 50 ms steps so that stopping is seen.
    while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // The destructor blocks this thread's owner: the task won't run.
        if (stopping) return false;
    }
    return true;
}

template <typename T>
T RelayedPrompts::Ask(T unanswered, std::function<T()> ask) {
    // The answer lives in shared state: a task abandoned by a stopping
    // runner must not write into this frame later.
    auto answer = std::make_shared<T>(unanswered);
    // A failed relay returns the fallback. For YesNo that is Answer::No.
    if (!runner.RunHere([answer, ask = std::move(ask)] { *answer = ask(); })) return unanswered;
    return *answer;
}

template <typename T>
bool RelayedPrompts::Choose(T& chosen, std::function<bool(T&)> choose) {
    // Chosen into shared state, for the same reason as the answer.
    auto picked = std::make_shared<T>();
    const bool ok =
        Ask<bool>(false, [picked, choose = std::move(choose)] { return choose(*picked); });
    // chosen is left untouched when the chooser declines or the relay fails.
    if (ok) chosen = *picked;
    return ok;
}

bool RelayedPrompts::OpenFile(const std::string& initialFolder, const std::string& initialName,
                              const std::string& filter, std::string& chosen) {
    return Choose<std::string>(chosen, [=, this](std::string& out) {
        return inner.OpenFile(initialFolder, initialName, filter, out);
    });
}

bool RelayedPrompts::OpenFiles(const std::string& filter, std::vector<std::string>& chosen) {
    return Choose<std::vector<std::string>>(
        chosen, [=, this](std::vector<std::string>& out) { return inner.OpenFiles(filter, out); });
}

bool RelayedPrompts::SaveFile(const std::string& title, const std::string& defaultExtension,
                              const std::string& filter, std::string& chosen) {
    return Choose<std::string>(chosen, [=, this](std::string& out) {
        return inner.SaveFile(title, defaultExtension, filter, out);
    });
}

bool RelayedPrompts::ChooseFolder(const std::string& title, std::string& chosen) {
    return Choose<std::string>(
        chosen, [=, this](std::string& out) { return inner.ChooseFolder(title, out); });
}

Prompts::Answer RelayedPrompts::YesNo(const std::string& question) {
    return Ask<Answer>(Answer::No, [=, this] { return inner.YesNo(question); });
}

Prompts::Answer RelayedPrompts::YesNoCancel(const std::string& question) {
    return Ask<Answer>(Answer::Cancel, [=, this] { return inner.YesNoCancel(question); });
}

Prompts::Answer RelayedPrompts::YesNoToAll(const std::string& question) {
    return Ask<Answer>(Answer::NoToAll, [=, this] { return inner.YesNoToAll(question); });
}

void RelayedLog::SetTarget(CLogTarget* shown) {
    // Lines still queued go to the old target before the switch.
    Flush();
    target = shown;
}

RelayedLog::Failures RelayedLog::TakeFailures() {
    std::lock_guard<std::mutex> hold(lock);
    return std::exchange(failures, {});
}

void RelayedLog::Failed(const Result& result) {
    std::lock_guard<std::mutex> hold(lock);
    ++failures.count;
    constexpr size_t kShown = 3;
    // count keeps every failure but only three lines are kept. Five failures give count 5 and
    // three lines.
    if (failures.first.size() < kShown) failures.first.push_back(result.line);
}

void RelayedLog::Write(const char* text, int level) {
    if (QThread::currentThread() == runner.thread()) {
        // Lines still waiting go first.
        Flush();
        if (target != nullptr) target->Dispatch(level, text);
        return;
    }
    std::lock_guard<std::mutex> hold(lock);
    pending.emplace_back(level, text);
    // One queued Flush serves every line written before it runs.
    if (!posted) {
        posted = true;
        QMetaObject::invokeMethod(
            &runner, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

void RelayedLog::Flush() {
    std::vector<std::pair<int, std::string>> lines;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Dispatch happens after the lock is released, so job threads writing meanwhile wait only
        // for this swap.
        lines.swap(pending);
        posted = false;
    }
    if (target == nullptr) return;
    for (const auto& [level, text] : lines) target->Dispatch(level, text.c_str());
}
