#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-io/src/file/driver_file.hpp"
#include "murv-storage/src/fragment/bytes.hpp"

namespace murv::storage {

// A file whose content is to be stored: the open file of the driver and its length when it
// was opened. Callers name it by the path they opened it from.
struct ContentFile {
  io::DriverFile file;
  std::uint64_t length = 0;
  std::string path;
  // The whole content when the opening read it (a file of at most the head limit asked for),
  // else empty.
  Bytes head;
};

// Opens a regular file for reading; a directory, a symbolic link or any other kind of entry is
// refused ("not a regular file: {}", invalid input) without being followed or read. Opening,
// the length and a file of at most `head_limit` bytes are read in one job of the driver.
base::Task<error_set::Result<ContentFile, io::IoError>> open_regular_file(std::string path,
                                                                          std::uint64_t head_limit = 0);

// open_regular_file with retries: a missing path or an entry that is not a regular file fails at
// once (InvalidArguments "open file: {}: {}"); other failures are tried 11 times over about ten
// seconds before they become Internal with the context "open file: {}".
base::Task<error_set::Result<ContentFile, error_set::StorageError>> open_content_file(std::string path,
                                                                                     std::uint64_t head_limit = 0);

// Fills `window` from the file at `offset`, or fails with "file ended before the requested
// read length".
base::Task<error_set::Result<void, io::IoError>> read_window_exact(const ContentFile& file,
                                                                   std::span<std::uint8_t> window,
                                                                   std::uint64_t offset);

// Exactly the first n bytes of the file, read into one buffer handed on without a copy.
base::Task<error_set::Result<Bytes, io::IoError>> read_whole_content(const ContentFile& file, std::uint64_t n);

// The whole file by path (within the driver's whole-file limit).
base::Task<error_set::Result<Bytes, error_set::StorageError>> read_content_file(std::string path);

// The size of whatever the path names, links followed.
base::Task<error_set::Result<std::uint64_t, error_set::StorageError>> content_file_size(std::string path);

}  // namespace murv::storage
