// What the writers through FFmpeg's libraries share: their log kept off the terminal, and a container
// being written into a pending file, its streams' encoders, and the packets between them.
//
// libav* write nothing on the terminal: their messages are kept, and the last error joins the message of a
// failed write.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "recording/pending_file.h"

namespace Recording::Libav {

// Sends FFmpeg's log to a keeper instead of standard error; once for the process, as the log is one.
void quietLogs();
// The last error FFmpeg logged since it was last taken, or "".
std::string takeLogError();
// One of FFmpeg's error codes, in words.
std::string errorText(int code);

// Threads for an encoder: one a core this process may run on, at most 4.
int encoderThreads();

struct Stream {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    std::int64_t next = 0;  // pts of the next frame, in the codec's time base
};

// A container of `format` being written into `file`. Everything that libav* hand out is given back when it
// goes, however it goes (a constructor that throws included); the file is left to its owner.
class Output {
public:
    Output(PendingFile& file, const char* format);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // A stream in the file for encoder `name`, and the encoder's context for the caller to set up before
    // openStream. The stream stays the output's.
    Stream& addStream(const char* name);
    // Opens the stream's encoder with `options` (FFmpeg's, by name), copies its parameters into the stream
    // and allocates its frame, of the codec's size and format.
    void openStream(Stream& s, std::vector<std::pair<const char*, std::string>> options, const char* what);
    // Opens the file and writes the container's header, with the muxer's `options`.
    void start(std::vector<std::pair<const char*, std::string>> options);
    // One frame into the stream's encoder (nullptr: the end), and every packet that comes out into the file.
    void send(Stream& s, AVFrame* frame);
    // Every stream's end, the container's index and the data on the disk (PendingFile::finish).
    void finish();

    AVFormatContext* context() { return output_; }
    PendingFile& file() { return file_; }

    [[noreturn]] void fail(const std::string& what, int code);
    void check(int result, const char* what) {
        if (result < 0) fail(what, result);
    }

private:
    PendingFile& file_;
    AVFormatContext* output_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<Stream*> streams_;
};

}  // namespace Recording::Libav
