#pragma once
// The bare reference of the backup benchmarks: a zip archive written the plain way, each file read
// in large pieces, deflated by zlib at the backup's level (6) as it is read and written behind a
// local header, its CRC and sizes after it, the central directory at the end. A large file is
// deflated on as many threads as the program's backup takes for one (the cores the process may
// use, two at least, eight at most), the plain way pigz does it: blocks of 2 MiB, each with the
// 32 KiB before it as its dictionary, ended on a byte boundary, joined in order. The threads are
// as many as the program's, so that on a busy machine both get the same share of the processors.

#include <QByteArray>
#include <QThread>
#include <QtGlobal>

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// The threads the program's backup deflates a large file on.
inline int PlainDeflateThreads()
{
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

class PlainZipWriter
{
  public:
    // Files of at least parallelBytes are deflated on several threads.
    PlainZipWriter(const QByteArray &path, qint64 parallelBytes)
        : fd_(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          parallelBytes_(parallelBytes), in_(1 << 20), out_(1 << 20)
    {
        if (fd_ < 0)
            qFatal("the reference cannot make its archive");
    }
    void add(const QByteArray &file, const QByteArray &name)
    {
        const int in = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            qFatal("the reference cannot read %s", file.constData());
        Entry entry{name, offset_};
        putHeader(0x04034b50, entry, false);
        const off_t size = ::lseek(in, 0, SEEK_END);
        ::lseek(in, 0, SEEK_SET);
        if (size >= parallelBytes_)
            deflateInBlocks(in, entry);
        else
            deflateAsRead(in, entry);
        ::close(in);
        std::vector<unsigned char> descriptor;
        put32(descriptor, 0x08074b50);
        put32(descriptor, entry.crc);
        put32(descriptor, uint32_t(entry.compressed));
        put32(descriptor, uint32_t(entry.size));
        write(descriptor.data(), descriptor.size());
        entries_.push_back(entry);
    }
    void finish()
    {
        const uint64_t start = offset_;
        for (const Entry &entry : entries_)
            putHeader(0x02014b50, entry, true);
        std::vector<unsigned char> end;
        put32(end, 0x06054b50);
        put32(end, 0);
        put16(end, uint16_t(entries_.size()));
        put16(end, uint16_t(entries_.size()));
        put32(end, uint32_t(offset_ - start));
        put32(end, uint32_t(start));
        put16(end, 0);
        write(end.data(), end.size());
        if (::close(fd_) != 0)
            qFatal("the reference cannot close its archive");
    }

  private:
    struct Entry {
        QByteArray name;
        uint64_t offset = 0;
        uint32_t crc = 0;
        uint64_t compressed = 0;
        uint64_t size = 0;
    };

    void deflateAsRead(int in, Entry &entry)
    {
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            qFatal("zlib");
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
            const ssize_t n = ::read(in, in_.data(), in_.size());
            if (n < 0)
                qFatal("the reference cannot read its file");
            crc = crc32(crc, in_.data(), uInt(n));
            entry.size += uint64_t(n);
            z.next_in = in_.data();
            z.avail_in = uInt(n);
            const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            do {
                z.next_out = out_.data();
                z.avail_out = uInt(out_.size());
                deflate(&z, flush);
                write(out_.data(), out_.size() - z.avail_out);
            } while (z.avail_out == 0);
            if (n == 0)
                break;
        }
        entry.compressed = z.total_out;
        entry.crc = uint32_t(crc);
        deflateEnd(&z);
    }

    // One block deflated on a thread of the pool, continuing the stream of the blocks before it.
    static QByteArray deflateBlock(const QByteArray &input, const QByteArray &dictionary, bool last)
    {
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            qFatal("zlib");
        if (!dictionary.isEmpty())
            deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dictionary.constData()),
                                 uInt(dictionary.size()));
        QByteArray output(qsizetype(deflateBound(&z, uLong(input.size())) + 64), Qt::Uninitialized);
        z.next_in = const_cast<Bytef *>(reinterpret_cast<const Bytef *>(input.constData()));
        z.avail_in = uInt(input.size());
        z.next_out = reinterpret_cast<Bytef *>(output.data());
        z.avail_out = uInt(output.size());
        deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        output.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        return output;
    }

    // The blocks of a large file, deflated by a pool of PlainDeflateThreads() threads as they are
    // read and written in their order as each is done, at most two blocks a thread in flight.
    void deflateInBlocks(int in, Entry &entry)
    {
        struct Block {
            QByteArray input, dictionary, output;
            bool last = false;
            bool done = false;
        };
        std::mutex mutex;
        std::condition_variable waiting, finished;
        std::deque<Block *> queue;
        bool stopping = false;
        std::vector<std::thread> pool;
        for (int t = 0; t < PlainDeflateThreads(); ++t)
            pool.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                for (;;) {
                    waiting.wait(lock, [&] { return stopping || !queue.empty(); });
                    if (queue.empty())
                        return;
                    Block *block = queue.front();
                    queue.pop_front();
                    lock.unlock();
                    block->output = deflateBlock(block->input, block->dictionary, block->last);
                    lock.lock();
                    block->done = true;
                    finished.notify_all();
                }
            });
        std::deque<std::unique_ptr<Block>> inFlight;
        const auto writeFirst = [&] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                finished.wait(lock, [&] { return inFlight.front()->done; });
            }
            const QByteArray &output = inFlight.front()->output;
            write(output.constData(), size_t(output.size()));
            entry.compressed += uint64_t(output.size());
            inFlight.pop_front();
        };
        constexpr qsizetype BlockBytes = 2 * 1024 * 1024;
        uLong crc = crc32(0, nullptr, 0);
        QByteArray dictionary;
        auto next = std::make_unique<Block>();
        next->input = QByteArray(BlockBytes, Qt::Uninitialized);
        next->input.resize(readFull(in, next->input));
        while (!next->input.isEmpty()) {
            auto block = std::move(next);
            next = std::make_unique<Block>();
            next->input = QByteArray(BlockBytes, Qt::Uninitialized);
            next->input.resize(readFull(in, next->input));
            crc = crc32(crc, reinterpret_cast<const Bytef *>(block->input.constData()),
                        uInt(block->input.size()));
            entry.size += uint64_t(block->input.size());
            block->dictionary = dictionary;
            block->last = next->input.isEmpty();
            dictionary = block->input.right(32 * 1024);
            if (inFlight.size() >= size_t(PlainDeflateThreads()) * 2)
                writeFirst();
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(block.get());
            }
            waiting.notify_one();
            inFlight.push_back(std::move(block));
        }
        while (!inFlight.empty())
            writeFirst();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        waiting.notify_all();
        for (std::thread &t : pool)
            t.join();
        entry.crc = uint32_t(crc);
    }

    static qsizetype readFull(int in, QByteArray &block)
    {
        qsizetype got = 0;
        while (got < block.size()) {
            const ssize_t n = ::read(in, block.data() + got, size_t(block.size() - got));
            if (n < 0)
                qFatal("the reference cannot read its file");
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }

    static void put16(std::vector<unsigned char> &to, uint16_t v)
    {
        to.push_back(v & 0xff);
        to.push_back(v >> 8);
    }
    static void put32(std::vector<unsigned char> &to, uint32_t v)
    {
        put16(to, v & 0xffff);
        put16(to, v >> 16);
    }
    // A local header (sizes in the descriptor after the data) or a central one.
    void putHeader(uint32_t signature, const Entry &entry, bool central)
    {
        std::vector<unsigned char> h;
        put32(h, signature);
        if (central)
            put16(h, 20);
        put16(h, 20);
        put16(h, 0x0808); // sizes after the data, UTF-8 names
        put16(h, 8);      // deflate
        put32(h, 0);      // time and date
        put32(h, central ? entry.crc : 0);
        put32(h, central ? uint32_t(entry.compressed) : 0);
        put32(h, central ? uint32_t(entry.size) : 0);
        put16(h, uint16_t(entry.name.size()));
        put16(h, 0);
        if (central) {
            put16(h, 0);
            put16(h, 0);
            put16(h, 0);
            put32(h, 0);
            put32(h, uint32_t(entry.offset));
        }
        h.insert(h.end(), entry.name.begin(), entry.name.end());
        write(h.data(), h.size());
    }
    void write(const void *data, size_t size)
    {
        const char *bytes = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, bytes, size);
            if (n <= 0)
                qFatal("the reference cannot write its archive");
            bytes += n;
            size -= size_t(n);
            offset_ += uint64_t(n);
        }
    }

    int fd_;
    qint64 parallelBytes_;
    std::vector<Bytef> in_;
    std::vector<Bytef> out_;
    uint64_t offset_ = 0;
    std::vector<Entry> entries_;
};
