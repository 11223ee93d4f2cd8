#include "capture/localCopyStage.h"

#include "capture/x264Encoder.h"
#include "platform/threadTuning.h"

#include <future>

localCopyStage::localCopyStage(int width, int height, const QString &path, frameQueue &in)
    : m_width(width)
    , m_height(height)
    , m_path(path)
    , m_in(in)
{
}

localCopyStage::~localCopyStage()
{
    join();
}

void localCopyStage::setPriority(bool lowest)
{
    for (const auto &thread : m_threads)
        thread->setPriority(lowest ? platform::threadPriority::lowest : platform::threadPriority::normal);
}

void localCopyStage::keepJournal(
    const evidenceManifest &context, const QStringList &secrets, recordingJournal::contextUpdate update)
{
    m_keepJournal = true;
    m_journalContext = context;
    m_journalSecrets = secrets;
    m_journalUpdate = std::move(update);
}

void localCopyStage::start()
{
    using handles = std::vector<std::unique_ptr<platform::threadHandle>>;
    std::promise<handles> opened;
    std::future<handles> openedThreads = opened.get_future();
    m_thread = std::thread([this, opened = std::move(opened)]() mutable {
        platform::nameCurrentThread("rec-local");
        handles threads;
        threads.push_back(platform::currentThread());
        threads.back()->setPriority(platform::threadPriority::lowest);
        // The encoder's threads start while it opens, here: they take this
        // thread's name (and, where the system passes it on, its priority)
        // and are kept by handle from here on.
        handles started = platform::threadsStartedDuring(
            [&] { m_encoder.reset(new x264Encoder(m_width, m_height, m_path.toUtf8().toStdString())); });
        for (auto &thread : started) {
            thread->setPriority(platform::threadPriority::lowest);
            threads.push_back(std::move(thread));
        }
        if (m_encoder->writeFailed())
            m_failed = true;
        else if (m_keepJournal && !m_path.isEmpty())
            m_encoder->keepJournal(std::unique_ptr<recordingJournal>(
                new recordingJournal(m_path, m_journalContext, m_journalSecrets, m_journalUpdate)));
        opened.set_value(std::move(threads));
        run();
    });
    // No other stage starts a thread until the encoder is open, so the
    // threads that started meanwhile are the encoder's.
    m_threads = openedThreads.get();
}

void localCopyStage::finishing()
{
    setPriority(false);
}

void localCopyStage::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void localCopyStage::run()
{
    queuedFrame item;
    while (m_in.pop(item)) {
        const int64_t t0 = stageClock::wallUs();
        const bool encoded = m_encoder->encodeFrame(item.frame.get(), item.captureUs / 1000);
        item.frame.reset();
        // A failed write (a full disk) or a refused frame marks the copy
        // failed at once: it is no longer all of the recording.
        if (!encoded || m_encoder->writeFailed())
            m_failed = true;
        m_counters.frames.add();
        m_counters.encodeUs.add(stageClock::wallUs() - t0);
    }
    m_encoder->finish();
    if (m_encoder->writeFailed())
        m_failed = true;
    m_result.made = !m_path.isEmpty();
    m_result.path = m_path;
    m_result.sha256 = m_encoder->sha256();
    m_result.bytes = m_encoder->bytesWritten();
    m_result.frameTimesMs = m_encoder->frameTimesMs();
    m_result.failed = m_failed.load();
    m_encoder.reset();
}
