#pragma once
// What the archive writer and reader share of libzip: an archive handle that discards what it
// holds unless it is released, and libzip's errors in the words of the operator.

#include <QString>

#include <zip.h>

class ZipHandle
{
  public:
    explicit ZipHandle(zip_t *zip) : zip_(zip) {}
    ~ZipHandle()
    {
        if (zip_)
            zip_discard(zip_);
    }
    zip_t *get() const { return zip_; }
    zip_t *release()
    {
        zip_t *z = zip_;
        zip_ = nullptr;
        return z;
    }

  private:
    zip_t *zip_;
};

// The reason of a zip error for the operator: damaged archives and the system's errors in Chinese,
// the library's own text after a Chinese sentence for what remains.
QString ZipErrorText(zip_error_t *error);
// The same for the error code of an archive that could not be opened.
QString ZipOpenErrorText(int code);
