#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <QObject>

#include "app/Logging.h"

namespace quillmore {

// Runs keyed background work for one owner on the GUI thread. `start` cancels the running job
// and begins a new one on its own thread; what the job hands back (its result, its failure, its
// progress) reaches the owner on the runner's thread, and only while that job is still the
// current one: a late answer of a replaced or cancelled job is dropped. A job's thread is joined
// as soon as it ends, so a long session holds no finished threads. Destruction asks every job to
// stop and joins them; work is expected to honour its stop token promptly.
//
// Cancellation (the `Cancelled` exception, or any end after stop was requested) reports nothing.
class JobRunner : public QObject {
    Q_OBJECT

public:
    // What a running job may use besides its stop token: `post` runs an update on the runner's
    // thread if the job is still current when it gets there (for progress).
    struct Context {
        std::stop_token stop;
        std::function<void(std::function<void()>)> post;
    };

    explicit JobRunner(QObject* parent = nullptr);
    ~JobRunner() override;

    // Starts `work(context)` under `key`, replacing the running job. When it returns, `done`
    // gets its value; when it throws anything but `Cancelled`, `failed` gets the exception. Both
    // run on the runner's thread and only if the job is still current.
    // The key is moved into launch(); clang-tidy misreads that through the template.
    template <typename Work, typename Done, typename Failed>
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    void start(std::string key, Work work, Done done, Failed failed)
    {
        using Result = std::invoke_result_t<Work&, const Context&>;
        launch(std::move(key),
               [work = std::move(work), done = std::move(done),
                failed = std::move(failed)](const Context& context) mutable -> Finish {
                   try {
                       if constexpr (std::is_void_v<Result>) {
                           work(context);
                           return [done = std::move(done)]() mutable { done(); };
                       } else {
                           auto value = std::make_shared<Result>(work(context));
                           return [done = std::move(done), value]() mutable {
                               done(std::move(*value));
                           };
                       }
                   } catch (...) {
                       if (isCancellation(std::current_exception())) {
                           return {};
                       }
                       logAppFailure("a job failed", std::current_exception());
                       return [failed = std::move(failed), error = std::current_exception()]() {
                           failed(error);
                       };
                   }
               });
    }

    // Asks the running job to stop; nothing it hands back arrives any more.
    void cancel();

    // The key of the current job, until it ends or is cancelled.
    const std::optional<std::string>& key() const { return m_key; }
    bool running() const { return m_key.has_value(); }
    // Threads started and not yet joined: the current one and replaced ones still ending.
    std::size_t threads() const { return m_workers.size(); }

signals:
    // The current job ended (with a result, a failure, or cancellation) or was cancelled.
    void idle();

private:
    using Finish = std::function<void()>;
    struct Worker {
        std::uint64_t id;
        std::jthread thread;
    };

    static bool isCancellation(const std::exception_ptr& error);
    void launch(std::string key, std::function<Finish(const Context&)> body);
    void finished(std::uint64_t id, std::uint64_t generation, const Finish& finish);
    void deliver(std::uint64_t generation, const std::function<void()>& update);

    std::list<Worker> m_workers;
    std::optional<std::string> m_key;
    std::uint64_t m_generation = 0;
    std::uint64_t m_nextId = 0;
};

} // namespace quillmore
