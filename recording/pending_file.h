// A file written under a temporary name in its own folder and renamed to its name only once complete, so
// that a full disk, a write error or an interrupted run never leaves a partial file under that name, and
// an older file of that name stays as it was until the new one is whole. Finishing (the data on the disk)
// and taking the name are two steps, so that a program writing several files can rename them all only
// once every one is whole.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace Recording {

// An output that cannot be had or written; the message names the file and says why.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A write that failed: "writing PATH failed: WHY".
    OutputError(const std::string& path, const std::string& why)
        : std::runtime_error("writing " + path + " failed: " + why), path_(path), why_(why) {}

    // For a failed write: the file, as named, and why; else both "".
    const std::string& path() const { return path_; }
    const std::string& why() const { return why_; }

private:
    std::string path_, why_;
};

class PendingFile {
public:
    // Creates the temporary file, empty, beside `path`. Throws OutputError (naming `path`) when the folder
    // does not exist or cannot be written, the name is longer than the folder takes, or `path` is a folder
    // or anything else that is not a plain file. A symbolic link to a file is followed: the file it points
    // to is the one replaced; a link that leads nowhere (to nothing, or round in a loop) is refused.
    explicit PendingFile(const std::string& path);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The name the file gets, as given, for messages.
    const std::string& path() const { return path_; }
    // Where it is written meanwhile; writers that open files by name (libraries) open this one.
    const std::string& temporaryPath() const { return temporary_; }

    // Appends `bytes`. Throws OutputError ("writing PATH failed: why").
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text) { write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }
    // Puts the data on the disk and closes the file: it is whole, under its temporary name. Throws
    // OutputError, and the temporary file is gone then.
    void finish();
    bool finished() const { return pending_ && fd_ < 0; }
    // Gives the finished file its name, replacing what was there. Throws OutputError, and the temporary
    // file is gone then.
    void replace();
    // Removes the temporary file, leaving whatever was under the name before. Idempotent.
    void discard();

    // "writing PATH failed: WHY", for the writers' own errors.
    OutputError failure(const std::string& why) const;

private:
    std::string path_;       // as given
    std::string target_;     // what is replaced: the path, or where its symbolic link points
    std::string temporary_;  // beside the target
    int fd_ = -1;
    bool pending_ = false;
};

}  // namespace Recording
