#include "backup/ParallelDeflate.h"

#include <QByteArray>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/PrivateFiles.h"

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

} // namespace

DeflatedFile DeflateFileInParallel(const QString &source, const QString &compressedPath)
{
    DeflatedFile result;
    result.compressedPath = compressedPath;
    QFile in(source);
    QFile out(compressedPath);
    if (!in.open(QIODevice::ReadOnly)) {
        result.error = in.errorString();
        return result;
    }
    // The stream holds the data file's contents, beside the archive in any folder: 0600.
    if (!OpenPrivateFile(out, QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.error = out.errorString();
        return result;
    }
    const qint64 total = in.size();
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray dictionary;
    qint64 done = 0;
    do {
        std::vector<Block> batch;
        for (int t = 0; t < threads && (done < total || (total == 0 && batch.empty())); ++t) {
            Block block;
            block.input = in.read(std::min(BlockBytes, total - done));
            if (block.input.size() != std::min(BlockBytes, total - done)) {
                result.error = in.errorString();
                return result;
            }
            done += block.input.size();
            block.last = done >= total;
            block.dictionary = dictionary;
            dictionary = block.input.right(DictionaryBytes);
            crc = crc32(crc, reinterpret_cast<const Bytef *>(block.input.constData()),
                        uInt(block.input.size()));
            batch.push_back(std::move(block));
        }
        std::vector<std::thread> workers;
        for (size_t b = 1; b < batch.size(); ++b)
            workers.emplace_back(compressBlock, std::ref(batch[b]));
        compressBlock(batch[0]);
        for (std::thread &w : workers)
            w.join();
        for (const Block &block : batch) {
            if (!block.ok) {
                result.error = QStringLiteral("压缩失败");
                return result;
            }
            if (out.write(block.output) != block.output.size()) {
                result.error = out.errorString();
                return result;
            }
            result.compressedSize += uint64_t(block.output.size());
        }
    } while (done < total);
    result.crc = uint32_t(crc);
    result.size = uint64_t(total);
    return result;
}
