#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A tar archive read front to back, from the file itself or inflated from gzip, so a
// compressed package never needs an inflated copy on disk.
class TarStream
{
public:
    // Told about every piece that passes, on the reading thread; false stops the
    // stream (Stopped() then says so).
    struct Monitor
    {
        virtual ~Monitor() {}
        virtual bool KeepGoing(size_t pieceSize) = 0;
    };

    virtual ~TarStream() {}

    void SetMonitor(Monitor* monitor) { m_monitor = monitor; }

    // Exactly size bytes; false at the end of the data, on an error or when stopped.
    bool Read(void* data, size_t size);
    bool Skip(off_t size);
    // Moves forward to an absolute position (never back).
    bool SkipTo(off_t position);
    // Writes the next size bytes to every descriptor, each at its own file position.
    enum CopyResult
    {
        COPY_OK,
        COPY_READ_FAILED,
        COPY_WRITE_FAILED,
        COPY_STOPPED
    };
    CopyResult CopyTo(const std::vector<int>& outputs, off_t size);
    // Reads to the end, so that a compressed stream's own checks run.
    bool Drain();

    off_t Position() const { return m_position; }
    bool Stopped() const { return m_stopped; }
    // The data itself is damaged or unreadable (not merely shorter than asked).
    virtual bool Failed() const = 0;

protected:
    // The next piece of data (at most want bytes where the source can choose); false
    // at the end or on an error.
    virtual bool Next(const unsigned char*& data, size_t& size, size_t want) = 0;
    // Passes over size bytes without reading them where the source can; returns how
    // many it passed (0 when it cannot).
    virtual off_t Jump(off_t size)
    {
        (void)size;
        return 0;
    }

private:
    friend class ReadAheadTarStream;
    bool Fetch(size_t want);

    Monitor* m_monitor = nullptr;
    const unsigned char* m_piece = nullptr;
    size_t m_left = 0;
    off_t m_position = 0;
    bool m_stopped = false;
};

// The tar file itself.
class FileTarStream : public TarStream
{
public:
    explicit FileTarStream(int fd);
    bool Failed() const override { return m_failed; }

protected:
    bool Next(const unsigned char*& data, size_t& size, size_t want) override;
    off_t Jump(off_t size) override;

private:
    int m_fd;
    off_t m_offset = 0;
    off_t m_fileSize = 0;
    bool m_failed = false;
    std::vector<unsigned char> m_buffer;
};

// A gzip file (one or more members, optionally padded with zero bytes) inflated on
// the fly; every member's CRC and length are checked.
class GzipTarStream : public TarStream
{
public:
    explicit GzipTarStream(int fd);
    ~GzipTarStream() override;
    bool Failed() const override { return m_failed; }

protected:
    bool Next(const unsigned char*& data, size_t& size, size_t want) override;

private:
    bool Fail();

    int m_fd;
    off_t m_offset = 0;
    struct State;
    std::unique_ptr<State> m_state;
    bool m_failed = false;
    bool m_finished = false;
};

// Reads another stream ahead on a thread of its own, a few pieces at most, so that
// inflation runs while the reader writes files.
class ReadAheadTarStream : public TarStream
{
public:
    explicit ReadAheadTarStream(std::unique_ptr<TarStream> source);
    ~ReadAheadTarStream() override;
    bool Failed() const override;

protected:
    bool Next(const unsigned char*& data, size_t& size, size_t want) override;

private:
    void Run();

    std::unique_ptr<TarStream> m_source;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<unsigned char>> m_ready;
    std::vector<std::vector<unsigned char>> m_spare;
    std::vector<unsigned char> m_current;
    bool m_ended = false;
    bool m_failed = false;
    bool m_quit = false;
    std::thread m_thread;
};
