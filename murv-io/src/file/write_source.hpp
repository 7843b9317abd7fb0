#pragma once
// The bytes of a whole-file write, given as pieces written back to back from
// offset 0, straight from the caller's own structures.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "murv-io/src/bytes/shared_bytes.hpp"

namespace murv::io {

struct WriteSource {
    // Written in order, each at the offset equal to the bytes before it.
    std::vector<std::span<const std::byte>> pieces;
    // Keeps the pieces' memory alive, and anything else the caller wants held
    // while the bytes are written (a table's read guard, a semaphore permit).
    // The write releases it right after the last byte, before any flush.
    std::shared_ptr<const void> owner;

    std::uint64_t total_length() const {
        std::uint64_t total = 0;
        for (const auto& piece : pieces) total += piece.size();
        return total;
    }

    static WriteSource from(SharedBytes bytes) {
        WriteSource source;
        source.pieces.push_back(bytes.span());
        source.owner = std::make_shared<SharedBytes>(std::move(bytes));
        return source;
    }
    static WriteSource from(std::vector<SharedBytes> list) {
        WriteSource source;
        for (const auto& bytes : list) source.pieces.push_back(bytes.span());
        source.owner = std::make_shared<std::vector<SharedBytes>>(std::move(list));
        return source;
    }
};

}  // namespace murv::io
