#pragma once

#include "capture/pushStats.h"
#include "capture/recordingFrames.h"
#include "core/evidenceManifest.h"
#include "core/recordingJournal.h"

#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class x264Encoder;
namespace platform {
class threadHandle;
}

// Writes the local copy: every frame it is handed, encoded with the slow
// preset at the lowest priority, so it gets the processor time the live
// stream leaves over and never the other way round. Frames handed over
// before the end are still written: the copy keeps everything up to the
// stop. Once the stream has ended there is nothing left to yield to, and
// finishing() gives it (and the encoder's own threads, kept by handle from
// the moment they started) the normal priority again.
//
// Thread contract: construct, start, finishing and join from the recording's
// thread; start() returns once the encoder is open, and no other thread may
// be started meanwhile (the other stages run, but start none). Frames handed
// over before then wait in its queue, the oldest dropped. The counters and copyFailed may be read at any
// time; outcome() after join().
class localCopyStage
{
public:
    struct counters
    {
        stageCounter frames;
        stageCounter encodeUs;
    };
    // The copy as it was written.
    struct result
    {
        bool made = false; // the encoder ran and the file was created
        QString path;
        QString sha256;
        int64_t bytes = 0;
        std::vector<int64_t> frameTimesMs; // capture time of each frame, file order
        bool failed = false; // a write or an encode failed: the file is not all of it
    };

    // `path` empty: no video folder, the frames are encoded and dropped.
    localCopyStage(int width, int height, const QString &path, frameQueue &in);
    ~localCopyStage();

    // Before start(): the copy keeps a journal beside it (recordingJournal)
    // with this context of its manifest, so that a crash leaves it verifiable.
    void keepJournal(const evidenceManifest &context, const QStringList &secrets,
        recordingJournal::contextUpdate update = recordingJournal::contextUpdate());
    void start();
    void finishing(); // the stream has ended: normal priority from now on
    void join();

    bool copyFailed() const { return m_failed.load(); }
    const counters &figures() const { return m_counters; }
    const result &outcome() const { return m_result; }

private:
    void run();
    void setPriority(bool lowest);

    int m_width;
    int m_height;
    QString m_path;
    bool m_keepJournal = false;
    evidenceManifest m_journalContext;
    QStringList m_journalSecrets;
    recordingJournal::contextUpdate m_journalUpdate;
    frameQueue &m_in;
    std::unique_ptr<x264Encoder> m_encoder;
    std::vector<std::unique_ptr<platform::threadHandle>> m_threads; // the encoder's and the stage's
    std::thread m_thread;
    std::atomic<bool> m_failed { false };
    counters m_counters;
    result m_result;
};
