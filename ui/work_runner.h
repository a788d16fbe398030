#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "document/prompts.h"
#include "log/log_target.h"

// Long work off the event loop: one job at a time on a thread of its own,
// its progress and its end delivered to the thread that owns the runner (the
// window's). While a job runs, only that job uses the engine.
class WorkRunner : public QObject {
    Q_OBJECT

public:
    explicit WorkRunner(QObject* parent = nullptr);
    ~WorkRunner() override { Stop(); }

    // Cancels the job, if any, and waits for it; its `then` never runs.
    void Stop();

    // Runs `work` on the worker thread, then `then` here. False, with
    // nothing run, while another job runs.
    bool Start(bool cancellable, std::function<void()> work, std::function<void()> then);
    bool Busy() const { return busy; }

    // Asks the job to stop before its next item.
    void Cancel() { cancelled = true; }
    bool Cancelled() const { return cancelled; }

    // From the job: the item it is about to begin. Reports are merged while
    // the window is behind, so it only ever shows the latest one. False once
    // Cancel was asked.
    bool Report(size_t done, size_t total, const std::string& name);

    // Runs `task` on the runner's thread and waits for it; called there, it
    // just runs. False, with `task` never to run, when the runner is being
    // destroyed meanwhile.
    bool RunHere(std::function<void()> task);

signals:
    void Started(bool cancellable);
    void Progressed(qint64 done, qint64 total, const QString& name);
    // The job has ended; sent before its `then` runs.
    void Finished();

private:
    void DeliverProgress();

    std::thread worker;
    bool busy = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stopping{false};
    std::mutex progressLock;
    struct Latest {
        qint64 done = 0;
        qint64 total = 0;
        std::string name;
    } latest;
    std::atomic<bool> progressPosted{false};
};

// The document's questions asked from a job: each one goes to the window's
// thread and the job waits for the answer. While the runner goes away, every
// question is answered as a cancelled dialog would.
class RelayedPrompts : public Prompts {
public:
    RelayedPrompts(Prompts& wrapped, WorkRunner& work) : inner(wrapped), runner(work) {}

    bool OpenFile(const std::string& initialFolder, const std::string& initialName,
                  const std::string& filter, std::string& chosen) override;
    bool OpenFiles(const std::string& filter, std::vector<std::string>& chosen) override;
    bool SaveFile(const std::string& title, const std::string& defaultExtension,
                  const std::string& filter, std::string& chosen) override;
    bool ChooseFolder(const std::string& title, std::string& chosen) override;
    Answer YesNo(const std::string& question) override;
    Answer YesNoCancel(const std::string& question) override;
    Answer YesNoToAll(const std::string& question) override;

private:
    template <typename T>
    T Ask(T unanswered, std::function<T()> ask);
    // A chooser's answer: what it picked goes to `chosen` when it says yes.
    template <typename T>
    bool Choose(T& chosen, std::function<bool(T&)> choose);

    Prompts& inner;
    WorkRunner& runner;
};

// Log lines from any thread, handed on to the target on the runner's thread
// in the order they were written. Lines written from a job wait for the event
// loop, which takes each burst at once.
class RelayedLog : public CLogTarget {
public:
    explicit RelayedLog(WorkRunner& work) : runner(work) {}

    // Null drops the lines; set on the runner's thread only.
    void SetTarget(CLogTarget* target);
    void Write(const char* text, int level) override;
    void Failed(const Result& result) override;

    // The failures since the last call: how many, the first few lines.
    struct Failures {
        int count = 0;
        std::vector<std::string> first;
    };
    Failures TakeFailures();

private:
    void Flush();

    CLogTarget* target = nullptr;
    WorkRunner& runner;
    std::mutex lock;
    std::vector<std::pair<int, std::string>> pending;
    bool posted = false;
    Failures failures;
};
