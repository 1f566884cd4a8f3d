#include "JobRunner.h"

#include <QMetaObject>
#include <QPointer>

#include "core/QuillmoreError.h"

namespace quillmore {

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner()
{
    // Ask every job at once, then wait for each: stopping is cheap, ending may take a moment.
    for (Worker& worker : m_workers) {
        worker.thread.request_stop();
    }
    m_workers.clear();
}

bool JobRunner::isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

void JobRunner::cancel()
{
    ++m_generation;
    if (!m_workers.empty()) {
        m_workers.back().thread.request_stop();
    }
    if (m_key) {
        m_key.reset();
        emit idle();
    }
}

void JobRunner::launch(std::string key, std::function<Finish(const Context&)> body)
{
    ++m_generation;
    if (!m_workers.empty()) {
        m_workers.back().thread.request_stop();
    }
    m_key = std::move(key);
    const std::uint64_t generation = m_generation;
    const std::uint64_t id = m_nextId++;
    QPointer<JobRunner> self(this);

    // The worker is in the list before its thread runs, so its end always finds it.
    Worker& worker = m_workers.emplace_back(Worker{id, {}});
    worker.thread =
        std::jthread([self, id, generation, body = std::move(body)](std::stop_token stop) mutable {
            Context context{stop, [self, generation](std::function<void()> update) {
                                QMetaObject::invokeMethod(
                                    self.data(),
                                    [self, generation, update = std::move(update)] {
                                        if (self) {
                                            self->deliver(generation, update);
                                        }
                                    },
                                    Qt::QueuedConnection);
                            }};
            Finish finish = body(context);
            if (stop.stop_requested()) {
                finish = {};
            }
            // The job's own state (its engine, its input) goes here, on the worker thread.
            body = {};
            context = {};
            QMetaObject::invokeMethod(
                self.data(),
                [self, id, generation, finish = std::move(finish)]() mutable {
                    if (self) {
                        self->finished(id, generation, finish);
                    }
                },
                Qt::QueuedConnection);
        });
}

void JobRunner::deliver(std::uint64_t generation, const std::function<void()>& update)
{
    if (generation == m_generation && update) {
        update();
    }
}

void JobRunner::finished(std::uint64_t id, std::uint64_t generation, const Finish& finish)
{
    // The thread has posted its last word and is returning: joining it costs nothing.
    for (auto it = m_workers.begin(); it != m_workers.end(); ++it) {
        if (it->id == id) {
            it->thread.join();
            m_workers.erase(it);
            break;
        }
    }
    if (generation != m_generation) {
        return; // replaced or cancelled: its outcome is dropped
    }
    m_key.reset();
    if (finish) {
        finish(); // may start the next job
    }
    if (!m_key) {
        emit idle();
    }
}

} // namespace quillmore
