#include "archive/TarStream.h"

#include "platform/FileIo.h"
#include "platform/GzipInflater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

const size_t kPiece = 1024 * 1024;
const size_t kGzipInput = 256 * 1024;
const size_t kPiecesAhead = 4;

} // namespace

bool TarStream::Fetch(size_t want)
{
    if (m_left > 0)
        return true;
    if (m_stopped || !Next(m_piece, m_left, std::max<size_t>(1, std::min(want, kPiece))))
    {
        m_left = 0;
        return false;
    }
    if (m_monitor && !m_monitor->KeepGoing(m_left))
    {
        m_stopped = true;
        m_left = 0;
        return false;
    }
    return true;
}

bool TarStream::Read(void* data, size_t size)
{
    unsigned char* out = static_cast<unsigned char*>(data);
    while (size > 0)
    {
        if (!Fetch(size))
            return false;
        const size_t n = std::min(size, m_left);
        std::memcpy(out, m_piece, n);
        out += n;
        size -= n;
        m_piece += n;
        m_left -= n;
        m_position += static_cast<off_t>(n);
    }
    return true;
}

bool TarStream::Skip(off_t size)
{
    while (size > 0)
    {
        if (m_left > 0)
        {
            const size_t n = static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(m_left)));
            m_piece += n;
            m_left -= n;
            m_position += static_cast<off_t>(n);
            size -= static_cast<off_t>(n);
            continue;
        }
        const off_t jumped = m_stopped ? 0 : Jump(size);
        if (jumped > 0)
        {
            m_position += jumped;
            size -= jumped;
            continue;
        }
        if (!Fetch(static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(kPiece)))))
            return false;
    }
    return true;
}

bool TarStream::SkipTo(off_t position)
{
    return position >= m_position && Skip(position - m_position);
}

TarStream::CopyResult TarStream::CopyTo(const std::vector<int>& outputs, off_t size)
{
    while (size > 0)
    {
        if (!Fetch(static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(kPiece)))))
            return m_stopped ? COPY_STOPPED : COPY_READ_FAILED;
        const size_t n = static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(m_left)));
        for (int fd : outputs)
            if (!platform::WriteAll(fd, m_piece, n))
                return COPY_WRITE_FAILED;
        m_piece += n;
        m_left -= n;
        m_position += static_cast<off_t>(n);
        size -= static_cast<off_t>(n);
    }
    return COPY_OK;
}

bool TarStream::Drain()
{
    while (Fetch(kPiece))
    {
        m_position += static_cast<off_t>(m_left);
        m_left = 0;
    }
    return !m_stopped && !Failed();
}

FileTarStream::FileTarStream(int fd) : m_fd(fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        m_fileSize = st.st_size;
    else
        m_failed = true;
}

bool FileTarStream::Next(const unsigned char*& data, size_t& size, size_t want)
{
    if (m_failed || m_offset >= m_fileSize)
        return false;
    const size_t n = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(want), m_fileSize - m_offset));
    if (m_buffer.size() < n)
        m_buffer.resize(std::min(kPiece, std::max(n, m_buffer.size() * 2)));
    if (!platform::ReadAt(m_fd, m_buffer.data(), n, m_offset))
    {
        m_failed = true;
        return false;
    }
    m_offset += static_cast<off_t>(n);
    data = m_buffer.data();
    size = n;
    return true;
}

off_t FileTarStream::Jump(off_t size)
{
    const off_t n = std::max<off_t>(0, std::min(size, m_fileSize - m_offset));
    m_offset += n;
    return n;
}

struct GzipTarStream::State
{
    platform::GzipInflater inflater;
    std::vector<unsigned char> in, out;
    const unsigned char* next = nullptr; // input not yet inflated
    size_t left = 0;
    bool inputEnded = false;
    bool memberEnded = false;
    bool padding = false;
};

GzipTarStream::GzipTarStream(int fd) : m_fd(fd), m_state(new State)
{
    m_state->in.resize(kGzipInput);
    m_state->out.resize(kPiece);
}

GzipTarStream::~GzipTarStream() = default;

bool GzipTarStream::Fail()
{
    m_failed = true;
    return false;
}

bool GzipTarStream::Next(const unsigned char*& data, size_t& size, size_t)
{
    State& s = *m_state;
    for (;;)
    {
        if (m_failed || m_finished)
            return false;
        if (s.left == 0)
        {
            if (s.inputEnded)
            {
                if (!s.memberEnded)
                    return Fail(); // cut off before the gzip trailer
                m_finished = true;
                return false;
            }
            const ssize_t got = ::pread(m_fd, s.in.data(), s.in.size(), m_offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Fail();
            if (got == 0)
            {
                s.inputEnded = true;
                continue;
            }
            m_offset += got;
            s.next = s.in.data();
            s.left = static_cast<size_t>(got);
        }
        if (s.memberEnded)
        {
            // Zero bytes after the last member are padding, as gzip itself reads them;
            // anything else must be another member.
            if (s.padding || *s.next == 0)
            {
                s.padding = true;
                while (s.left > 0 && *s.next == 0)
                {
                    ++s.next;
                    --s.left;
                }
                if (s.left > 0)
                    return Fail();
                continue;
            }
            s.inflater.Reset();
            s.memberEnded = false;
        }
        const size_t leftBefore = s.left;
        size_t produced = 0;
        const platform::GzipInflater::Result result =
            s.inflater.Inflate(s.next, s.left, s.out.data(), s.out.size(), produced);
        if (result == platform::GzipInflater::INFLATE_ERROR)
            return Fail();
        if (result == platform::GzipInflater::INFLATE_MEMBER_END)
            s.memberEnded = true;
        else if (produced == 0 && s.left > 0 && s.left == leftBefore)
            return Fail(); // input left but no way forward
        if (produced > 0)
        {
            data = s.out.data();
            size = produced;
            return true;
        }
    }
}

ReadAheadTarStream::ReadAheadTarStream(std::unique_ptr<TarStream> source) : m_source(std::move(source))
{
    m_thread = std::thread(&ReadAheadTarStream::Run, this);
}

ReadAheadTarStream::~ReadAheadTarStream()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool ReadAheadTarStream::Failed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_failed;
}

void ReadAheadTarStream::Run()
{
    try
    {
        for (;;)
        {
            std::vector<unsigned char> block;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_changed.wait(hold, [this] { return m_quit || m_ready.size() < kPiecesAhead; });
                if (m_quit)
                    return;
                if (!m_spare.empty())
                {
                    block.swap(m_spare.back());
                    m_spare.pop_back();
                }
            }
            const unsigned char* data = nullptr;
            size_t size = 0;
            const bool more = m_source->Next(data, size, kPiece);
            if (more)
                block.assign(data, data + size);
            std::lock_guard<std::mutex> hold(m_lock);
            if (!more)
            {
                m_ended = true;
                m_failed = m_source->Failed();
                m_changed.notify_all();
                return;
            }
            m_ready.push_back(std::move(block));
            m_changed.notify_all();
        }
    }
    catch (...)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_failed = true;
        m_ended = true;
        m_changed.notify_all();
    }
}

bool ReadAheadTarStream::Next(const unsigned char*& data, size_t& size, size_t)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The reader thread always moves on (its reads are of a local file), so this
    // wait ends; the loop only keeps it waking now and then.
    while (m_ready.empty() && !m_ended)
        m_changed.wait_for(hold, std::chrono::milliseconds(200));
    if (m_ready.empty())
        return false;
    if (!m_current.empty() && m_spare.size() < 2)
        m_spare.push_back(std::move(m_current));
    m_current = std::move(m_ready.front());
    m_ready.pop_front();
    m_changed.notify_all();
    data = m_current.data();
    size = m_current.size();
    return true;
}
