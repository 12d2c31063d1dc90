#include "backup/ParallelDeflate.h"

#include <QByteArray>
#include <QIODevice>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/FailureReasons.h"

namespace
{

constexpr qint64 BlockBytes = 2 * 1024 * 1024;
constexpr int DictionaryBytes = 32 * 1024;

struct Block {
    QByteArray input;
    QByteArray dictionary; // the last 32 KiB before the block
    bool last = false;
    QByteArray output;
    bool ok = false;
    bool done = false; // set under the pool's lock
};

void compressBlock(Block &block)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (!block.dictionary.isEmpty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(block.dictionary.constData()),
                             uInt(block.dictionary.size()));
    block.output.resize(qsizetype(deflateBound(&z, uLong(block.input.size())) + 64));
    z.next_in = reinterpret_cast<Bytef *>(block.input.data());
    z.avail_in = uInt(block.input.size());
    z.next_out = reinterpret_cast<Bytef *>(block.output.data());
    z.avail_out = uInt(block.output.size());
    // A full flush would reset the history; a sync flush ends the block on a byte boundary and
    // keeps the stream open for the next block.
    const int rc = deflate(&z, block.last ? Z_FINISH : Z_SYNC_FLUSH);
    block.ok = block.last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0;
    block.output.resize(qsizetype(z.total_out));
    deflateEnd(&z);
}

// Threads that compress the blocks handed to them, in any order; the blocks are written in their
// own order as each is done. No thread waits for a whole batch, so a core that is busy elsewhere
// for a moment holds up only its own block.
class CompressionPool
{
  public:
    explicit CompressionPool(int threads)
    {
        for (int t = 0; t < threads; ++t)
            workers_.emplace_back([this] { work(); });
    }
    ~CompressionPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &w : workers_)
            w.join();
    }
    CompressionPool(const CompressionPool &) = delete;
    CompressionPool &operator=(const CompressionPool &) = delete;

    void add(Block *block)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(block);
        }
        wake_.notify_one();
    }
    void waitFor(const Block &block)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return block.done; });
    }

  private:
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return; // what still waits is no longer wanted
            Block *block = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            compressBlock(*block);
            lock.lock();
            block->done = true;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Block *> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

DeflatedFile DeflateFileInParallel(QIODevice &in, QIODevice &out)
{
    DeflatedFile result;
    const qint64 total = in.size() - in.pos();
    // The cores this process may run on (an affinity mask counts), at least two threads.
    const int threads = std::clamp(QThread::idealThreadCount(), 2, 8);
    const size_t inFlightLimit = size_t(threads) * 2; // bounds the memory: 4 MiB a block
    // The pool goes (its threads joined) before the blocks it may still be working on.
    std::deque<std::unique_ptr<Block>> inFlight;
    CompressionPool pool(threads);
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray dictionary;
    qint64 done = 0;
    bool started = false;
    while (!started || done < total || !inFlight.empty()) {
        while (inFlight.size() < inFlightLimit && (!started || done < total)) {
            started = true;
            auto block = std::make_unique<Block>();
            const qint64 wanted = std::min(BlockBytes, total - done);
            errno = 0;
            block->input = in.read(wanted);
            if (block->input.size() != wanted) {
                // A file cut short while it was read gives no error of its own.
                result.error =
                    errno != 0 ? FileErrorText(errno) : QStringLiteral("文件在读取时被改动");
                return result;
            }
            done += wanted;
            block->last = done >= total;
            block->dictionary = dictionary;
            dictionary = block->input.right(DictionaryBytes);
            crc = crc32(crc, reinterpret_cast<const Bytef *>(block->input.constData()),
                        uInt(block->input.size()));
            pool.add(block.get());
            inFlight.push_back(std::move(block));
        }
        Block &next = *inFlight.front();
        pool.waitFor(next);
        if (!next.ok) {
            result.error = QStringLiteral("压缩失败");
            return result;
        }
        if (out.write(next.output) != next.output.size()) {
            result.error = out.errorString();
            return result;
        }
        result.compressedSize += uint64_t(next.output.size());
        inFlight.pop_front();
    }
    result.crc = uint32_t(crc);
    result.size = uint64_t(total);
    return result;
}
