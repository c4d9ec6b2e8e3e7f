// What only tests read or set inside the machine's parts and the demo's data: the friends that product
// classes name for them, so that product headers carry no test-only accessor.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "driver/data_stream.h"
#include "platform/keyboard.h"
#include "platform/music_queue.h"

namespace Platform {

struct MusicQueueTestPeer {
    // Entries waiting, not counting the one that sounds.
    static int noteCount(const MusicQueue& music) {
        std::lock_guard guard(music.lock_);
        return music.count_;
    }
    static bool eventPending(const MusicQueue& music) { return music.pending_.load(); }
    // The tone sounding now (0 = silence).
    static std::uint16_t currentDivisor(const MusicQueue& music) {
        std::lock_guard guard(music.lock_);
        return music.active_ ? music.divisor_ : 0;
    }
};

struct KeyboardTestPeer {
    // Called on the main thread after every readKey that gave a key, to let time pass while it is read.
    static void setReadHook(Keyboard& keyboard, std::function<void()> hook) { keyboard.readHook_ = std::move(hook); }
};

}  // namespace Platform

struct DataStreamTestPeer {
    // No item is left after the read position.
    static bool usedUp(const DataStream& data) {
        std::size_t line = data.line_;
        std::size_t column = data.column_;
        while (line < data.source_.size()) {
            if (column >= data.source_[line].size()) {
                ++line;
                column = 0;
            } else if (data.source_[line][column] == ' ' || data.source_[line][column] == '\t') {
                ++column;
            } else {
                return false;
            }
        }
        return true;
    }
    static std::size_t itemsConsumed(const DataStream& data) { return data.itemsRead_; }
};
