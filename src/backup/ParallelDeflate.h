#pragma once
// Deflate of a large file on several threads: the file is cut into blocks, each block is
// compressed on its own thread with the end of the block before it as its dictionary and ends on
// a byte boundary, so that the blocks joined in order form one ordinary deflate stream (the same
// way pigz works). The result is stored in a zip archive as a deflated entry without compressing
// it again.

#include <QString>

class QIODevice;

#include <cstdint>

struct DeflatedFile {
    QString error; // empty when the file was compressed
    uint32_t crc = 0;
    uint64_t size = 0; // of the original file
    uint64_t compressedSize = 0;
};

// Compresses what is left of the file open on the device (level 6) into the other device, which
// gets the raw deflate stream.
DeflatedFile DeflateFileInParallel(QIODevice &in, QIODevice &out);
