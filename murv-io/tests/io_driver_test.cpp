// Every operation of the driver, run on both back ends.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "murv-io/src/platform/uring.hpp"
#include "murv-io/tests/test_support.hpp"

namespace murv::io {
namespace {

using namespace murv::io::testing;
using boost::asio::awaitable;

class DriverTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Iocp) {
            auto probe = platform::Uring::create(8);
            if (!probe) GTEST_SKIP() << "io_uring is refused here (" << probe.error().to_string() << "); iocp skipped";
        }
        io = make_driver(GetParam());
    }

    template <class T>
    T wait(awaitable<T> task) {
        return run(std::move(task));
    }

    DriverFile open(const fs::path& path, OpenOptions options) {
        auto file = wait(io->open_file(path, options));
        EXPECT_TRUE(file.has_value()) << file.error().to_string();
        return file.value_or(DriverFile{});
    }

    TempDir dir;
    std::shared_ptr<IoDriver> io;
};

INSTANTIATE_TEST_SUITE_P(Backends, DriverTest, ::testing::Values(Backend::Psync, Backend::Iocp),
                         [](const auto& info) { return std::string(backend_name(info.param)); });

TEST_P(DriverTest, WritesAndReadsAtOffsets) {
    const fs::path path = dir / "data";
    DriverFile file = open(path, {.read = true, .write = true, .create = true});
    // Out of order, with a hole in between, then overwriting part of the first.
    ASSERT_TRUE(wait(file.write_all_at(bytes("world"), 6)).has_value());
    ASSERT_TRUE(wait(file.write_all_at(bytes("hello"), 0)).has_value());
    ASSERT_TRUE(wait(file.write_all_at(bytes("J"), 0)).has_value());

    auto all = wait(file.read_exact_at(11, 0));
    ASSERT_TRUE(all.has_value()) << all.error().to_string();
    EXPECT_EQ(all->as_chars(), std::string_view("Jello\0world", 11));

    auto middle = wait(file.read_exact_at(3, 7));
    ASSERT_TRUE(middle.has_value());
    EXPECT_EQ(middle->as_chars(), "orl");
}

TEST_P(DriverTest, WriteAllAtHandsBackTheSameBuffer) {
    DriverFile file = open(dir / "data", {.write = true, .create = true});
    SharedBytes data = bytes("payload");
    auto back = wait(file.write_all_at(data, 0));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->shares_storage_with(data));
    EXPECT_EQ(back->data(), data.data());
}

TEST_P(DriverTest, ReadsPastTheEndFail) {
    write_text(dir / "hundred", std::string(100, 'x'));
    DriverFile file = open(dir / "hundred", OpenOptions::for_read());

    auto short_read = wait(file.read_exact_at(10, 95));
    ASSERT_FALSE(short_read.has_value());
    EXPECT_EQ(short_read.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(short_read.error().to_string(), "file ended before the requested read length");

    std::byte buffer[8];
    auto into = wait(file.read_exact_into(buffer, 96));
    ASSERT_FALSE(into.has_value());
    EXPECT_EQ(into.error().kind(), IoErrorKind::UnexpectedEof);

    auto at_end = wait(file.read_at(buffer, 100));
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(*at_end, 0u);

    auto partial = wait(file.read_at(buffer, 97));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(*partial, 3u);
}

// Reads are served from the page cache on the caller's thread when they can be, and handed
// to the pool otherwise: the answers, errors and texts included, are the same either way.
TEST_P(DriverTest, ReadsAnswerAlikeWhetherTheBytesAreCachedOrNot) {
    std::string content(64 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + 1);
    write_text(dir / "f", content);
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "dropped from the cache");
        if (!cached) {
            const int fd = ::open((dir / "f").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            ::fsync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
        DriverFile file = open(dir / "f", OpenOptions::for_read());
        auto whole = wait(file.read_exact_at(content.size() - 100, 100));
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(std::memcmp(whole->data(), content.data() + 100, whole->size()), 0);

        auto past_end = wait(file.read_exact_at(5000, content.size() - 4000));
        ASSERT_FALSE(past_end.has_value());
        EXPECT_EQ(past_end.error().kind(), IoErrorKind::UnexpectedEof);
        EXPECT_EQ(past_end.error().to_string(), "file ended before the requested read length");

        std::vector<std::byte> buffer(10000);
        auto partial = wait(file.read_at(buffer, content.size() - 3000));
        ASSERT_TRUE(partial.has_value());
        EXPECT_EQ(*partial, 3000u);
        EXPECT_EQ(std::memcmp(buffer.data(), content.data() + content.size() - 3000, 3000), 0);

        std::vector<std::byte> first(40000), second(24000);
        std::vector<std::span<std::byte>> ranges = {first, second};
        ASSERT_TRUE(wait(file.read_exact_into(ranges, 1000)).has_value());
        EXPECT_EQ(std::memcmp(first.data(), content.data() + 1000, first.size()), 0);
        EXPECT_EQ(std::memcmp(second.data(), content.data() + 41000, second.size()), 0);
        auto ranges_past_end = wait(file.read_exact_into(ranges, 2000));
        ASSERT_FALSE(ranges_past_end.has_value());
        EXPECT_EQ(ranges_past_end.error().to_string(), "file ended before the requested read length");
    }
}

TEST_P(DriverTest, EmptyTransfersSucceedWithoutTouchingTheFile) {
    write_text(dir / "f", "abc");
    DriverFile file = open(dir / "f", OpenOptions::for_read());
    auto none = wait(file.read_exact_at(0, 1000));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    // A read-only file takes an empty write: nothing is written.
    auto nothing = wait(file.write_all_at(SharedBytes{}, 0));
    EXPECT_TRUE(nothing.has_value());
}

TEST_P(DriverTest, WriteToReadOnlyDescriptorFails) {
    write_text(dir / "f", "abc");
    DriverFile file = open(dir / "f", OpenOptions::for_read());
    auto written = wait(file.write_all_at(bytes("x"), 0));
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().is_os_error());
    EXPECT_EQ(read_text(dir / "f"), "abc");
}

TEST_P(DriverTest, ReadsIntoCallerMemoryAcrossLargeFiles) {
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    write_text(dir / "big", content);
    DriverFile file = open(dir / "big", OpenOptions::for_read());
    std::vector<std::byte> buffer(content.size() - 5);
    ASSERT_TRUE(wait(file.read_exact_into(buffer, 5)).has_value());
    EXPECT_EQ(std::memcmp(buffer.data(), content.data() + 5, buffer.size()), 0);
}

TEST_P(DriverTest, ReadsIntoRangesBackToBack) {
    write_text(dir / "f", "0123456789abcdef");
    DriverFile file = open(dir / "f", OpenOptions::for_read());
    char first[3], second[5], third[2];
    std::vector<std::span<std::byte>> ranges = {std::as_writable_bytes(std::span(first)),
                                                std::as_writable_bytes(std::span(second)),
                                                std::as_writable_bytes(std::span(third))};
    ASSERT_TRUE(wait(file.read_exact_into(ranges, 4)).has_value());
    EXPECT_EQ(std::string(first, 3) + std::string(second, 5) + std::string(third, 2), "456789abcd");

    auto past_end = wait(file.read_exact_into(ranges, 8));
    ASSERT_FALSE(past_end.has_value());
    EXPECT_EQ(past_end.error().kind(), IoErrorKind::UnexpectedEof);
}

struct OpenCase {
    const char* name;
    OpenOptions options;
    const char* message;
};

TEST_P(DriverTest, OpenOptionsAreCheckedBeforeAnySystemCall) {
    const OpenCase cases[] = {
        {"nothing", {}, "must specify at least one of read, write, or append access"},
        {"create read-only", {.read = true, .create = true},
         "creating or truncating a file requires write or append access"},
        {"create_new read-only", {.read = true, .create_new = true},
         "creating or truncating a file requires write or append access"},
        {"truncate read-only", {.read = true, .truncate = true},
         "creating or truncating a file requires write or append access"},
        {"append and truncate", {.append = true, .truncate = true},
         "creating or truncating a file requires write or append access"},
    };
    for (const OpenCase& c : cases) {
        auto file = wait(io->open_file(dir / "never", c.options));
        ASSERT_FALSE(file.has_value()) << c.name;
        EXPECT_EQ(file.error().kind(), IoErrorKind::InvalidInput) << c.name;
        EXPECT_EQ(file.error().to_string(), c.message) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST_P(DriverTest, OpenCreatesTruncatesAndRefusesExisting) {
    write_text(dir / "ten", "0123456789");
    DriverFile truncated = open(dir / "ten", {.write = true, .create = true, .truncate = true});
    auto len = wait(truncated.file_len());
    ASSERT_TRUE(len.has_value());
    EXPECT_EQ(len->size, 0u);

    auto again = wait(io->open_file(dir / "ten", {.write = true, .create_new = true}));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), IoErrorKind::AlreadyExists);

    // A link in the way is never followed by an exclusive create.
    fs::create_symlink(dir / "target", dir / "link");
    auto through_link = wait(io->open_file(dir / "link", {.write = true, .create_new = true}));
    ASSERT_FALSE(through_link.has_value());
    EXPECT_EQ(through_link.error().kind(), IoErrorKind::AlreadyExists);
    EXPECT_FALSE(fs::exists(dir / "target"));

    auto missing = wait(io->open_file(dir / "missing", OpenOptions::for_read()));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST_P(DriverTest, ContentOpensRefuseLinksFifosAndDirectories) {
    write_text(dir / "file", "content");
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "sub");
    const OpenOptions content{.read = true, .regular_file_only = true};

    for (const char* name : {"link", "fifo", "sub"}) {
        // A FIFO without a writer would block a plain open for ever.
        auto opened = wait(io->open_file(dir / name, content));
        ASSERT_FALSE(opened.has_value()) << name;
        EXPECT_EQ(opened.error().kind(), IoErrorKind::InvalidInput) << name;
        EXPECT_EQ(opened.error().to_string(), "not a regular file: " + (dir / name).string()) << name;
    }
    auto regular = wait(io->open_file(dir / "file", content));
    ASSERT_TRUE(regular.has_value());
    auto head = wait(regular->read_exact_at(7, 0));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->as_chars(), "content");
}

TEST_P(DriverTest, ResizesFiles) {
    write_text(dir / "f", "some old content");
    DriverFile file = open(dir / "f", {.read = true, .write = true});
    ASSERT_TRUE(wait(file.set_file_len(0)).has_value());
    ASSERT_TRUE(wait(file.set_file_len(4096)).has_value());
    auto meta = wait(file.file_len());
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->size, 4096u);
    auto zeros = wait(file.read_exact_at(4096, 0));
    ASSERT_TRUE(zeros.has_value());
    EXPECT_TRUE(std::all_of(zeros->begin(), zeros->end(), [](std::byte b) { return b == std::byte{0}; }));
    ASSERT_TRUE(wait(file.sync_file()).has_value());
}

TEST_P(DriverTest, FileLenCarriesTheIdentityOfTheFile) {
    write_text(dir / "f", "12345");
    DriverFile file = open(dir / "f", OpenOptions::for_read());
    auto meta = wait(file.file_len());
    ASSERT_TRUE(meta.has_value());
    struct stat st;
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(meta->size, 5u);
    EXPECT_TRUE(meta->is_file());
    EXPECT_EQ(meta->file_index, st.st_ino);
    EXPECT_EQ(meta->number_of_links, 1u);
    EXPECT_TRUE(meta->volume_serial_number.has_value());
    EXPECT_EQ(meta->mode & 0777, st.st_mode & 0777);
}

TEST_P(DriverTest, ReadOpenFileReadsTheHeadInOneCall) {
    write_text(dir / "hundred", std::string(100, 'h'));
    struct Case {
        std::uint64_t limit;
        std::size_t expected;
    };
    for (Case c : {Case{0x40000, 100}, Case{10, 10}, Case{0, 0}}) {
        auto opened = wait(io->read_open_file(dir / "hundred", OpenOptions::for_read(), c.limit));
        ASSERT_TRUE(opened.has_value()) << c.limit;
        EXPECT_EQ(opened->metadata.size, 100u);
        EXPECT_EQ(opened->content.size(), c.expected);
        EXPECT_TRUE(opened->file.is_open());
        auto tail = wait(opened->file.read_exact_at(1, 99));
        EXPECT_TRUE(tail.has_value());
    }
    auto missing = wait(io->read_open_file(dir / "missing", OpenOptions::for_read(), 10));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST_P(DriverTest, MetadataTellsFilesDirectoriesAndLinksApart) {
    write_text(dir / "file", "12345");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_symlink(dir / "sub", dir / "dirlink");
    fs::create_symlink(dir / "gone", dir / "dangling");

    struct Case {
        const char* name;
        bool follow;
        bool is_file, is_dir, is_link;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"file", true, true, false, false, 5},     {"sub", true, false, true, false, 0},
        {"link", true, true, false, false, 5},     {"dirlink", true, false, true, false, 0},
        {"link", false, false, false, true, 0},    {"dirlink", false, false, false, true, 0},
        {"dangling", false, false, false, true, 0}, {"file", false, true, false, false, 5},
    };
    for (const Case& c : cases) {
        auto meta = wait(c.follow ? io->file_metadata(dir / c.name) : io->symlink_metadata(dir / c.name));
        ASSERT_TRUE(meta.has_value()) << c.name << " " << meta.error().to_string();
        EXPECT_EQ(meta->is_file(), c.is_file) << c.name << " follow=" << c.follow;
        EXPECT_EQ(meta->is_dir(), c.is_dir) << c.name << " follow=" << c.follow;
        EXPECT_EQ(meta->is_link(), c.is_link) << c.name << " follow=" << c.follow;
        EXPECT_EQ(meta->size, c.size) << c.name << " follow=" << c.follow;
    }
    auto dangling = wait(io->file_metadata(dir / "dangling"));
    ASSERT_FALSE(dangling.has_value());
    EXPECT_EQ(dangling.error().kind(), IoErrorKind::NotFound);
}

TEST_P(DriverTest, MetadataTimesAreFileTimes) {
    write_text(dir / "f", "x");
    // 2021-01-01T00:00:00.5Z
    const struct timespec times[2] = {{1609459200, 500000000}, {1609459200, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    auto meta = wait(io->file_metadata(dir / "f"));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->last_write_time, 132539328005000000u);
    EXPECT_EQ(meta->last_access_time, 132539328005000000u);
    EXPECT_FALSE(meta->change_time.has_value());
}

TEST_P(DriverTest, ReadOnlyAttributeFollowsTheOwnerWriteBit) {
    write_text(dir / "f", "x");
    ASSERT_TRUE(wait(io->set_file_attributes(dir / "f", kAttributeReadOnly)).has_value());
    auto meta = wait(io->file_metadata(dir / "f"));
    ASSERT_TRUE(meta.has_value());
    EXPECT_TRUE(meta->is_read_only());
    EXPECT_EQ(meta->mode & 0222, 0u);

    ASSERT_TRUE(wait(io->set_file_attributes(dir / "f", meta->attributes & ~kAttributeReadOnly)).has_value());
    meta = wait(io->file_metadata(dir / "f"));
    ASSERT_TRUE(meta.has_value());
    EXPECT_FALSE(meta->is_read_only());

    auto missing = wait(io->set_file_attributes(dir / "missing", kAttributeNormal));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST_P(DriverTest, RenameReplacesAnExistingTarget) {
    write_text(dir / "new", "new content");
    write_text(dir / "old", "old");
    ASSERT_TRUE(wait(io->rename_file(dir / "new", dir / "old")).has_value());
    EXPECT_EQ(read_text(dir / "old"), "new content");
    EXPECT_FALSE(fs::exists(dir / "new"));

    auto missing = wait(io->rename_file(dir / "missing", dir / "old"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
    EXPECT_EQ(read_text(dir / "old"), "new content");
}

TEST_P(DriverTest, CopyOverwritesAndKeepsModeAndTime) {
    write_text(dir / "src", "0123456789");
    ::chmod((dir / "src").c_str(), 0751);
    const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0);
    write_text(dir / "dst", "a much longer existing target");

    auto copied = wait(io->copy_file(dir / "src", dir / "dst"));
    ASSERT_TRUE(copied.has_value()) << copied.error().to_string();
    EXPECT_EQ(*copied, 10u);
    EXPECT_EQ(read_text(dir / "dst"), "0123456789");
    struct stat st;
    ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);

    write_text(dir / "empty", "");
    auto none = wait(io->copy_file(dir / "empty", dir / "empty-copy"));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, 0u);
    EXPECT_TRUE(fs::exists(dir / "empty-copy"));

    auto missing = wait(io->copy_file(dir / "missing", dir / "x"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST_P(DriverTest, CreateDirAllMakesMissingParents) {
    fs::create_directory(dir / "a");
    ASSERT_TRUE(wait(io->create_dir_all(dir / "a/b/c")).has_value());
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // Existing directories, trailing separators and the root are success.
    EXPECT_TRUE(wait(io->create_dir_all(dir / "a/b/c")).has_value());
    EXPECT_TRUE(wait(io->create_dir_all((dir / "a/b/").string())).has_value());
    EXPECT_TRUE(wait(io->create_dir_all("/")).has_value());
    EXPECT_TRUE(wait(io->create_dir_all("")).has_value());

    write_text(dir / "a/file", "x");
    auto on_file = wait(io->create_dir_all(dir / "a/file"));
    ASSERT_FALSE(on_file.has_value());
    EXPECT_EQ(on_file.error().kind(), IoErrorKind::AlreadyExists);
    auto below_file = wait(io->create_dir_all(dir / "a/file/deeper"));
    EXPECT_FALSE(below_file.has_value());
}

TEST_P(DriverTest, ConcurrentCreateDirAllBothSucceed) {
    const fs::path deep = dir / "x/y/z/w/v/u";
    for (int round = 0; round < 20; ++round) {
        const fs::path target = deep / std::to_string(round) / "p/q/r";
        boost::asio::io_context context;
        int successes = 0;
        for (int i = 0; i < 4; ++i) {
            boost::asio::co_spawn(
                context,
                [&]() -> awaitable<void> {
                    if ((co_await io->create_dir_all(target)).has_value()) ++successes;
                },
                boost::asio::detached);
        }
        context.run();
        EXPECT_EQ(successes, 4);
        EXPECT_TRUE(fs::is_directory(target));
    }
}

TEST_P(DriverTest, RemoveDirRefusesNonEmptyDirectories) {
    fs::create_directory(dir / "sub");
    write_text(dir / "sub/f", "x");
    auto full = wait(io->remove_dir(dir / "sub"));
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().kind(), IoErrorKind::DirectoryNotEmpty);
    EXPECT_TRUE(fs::exists(dir / "sub/f"));

    fs::remove(dir / "sub/f");
    EXPECT_TRUE(wait(io->remove_dir(dir / "sub")).has_value());
    EXPECT_FALSE(fs::exists(dir / "sub"));

    // A link to a directory goes as the link.
    fs::create_directory(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "link");
    EXPECT_TRUE(wait(io->remove_dir(dir / "link")).has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::is_directory(dir / "target"));
}

TEST_P(DriverTest, RemoveDirAllRemovesTreesButNeverFollowsLinks) {
    fs::create_directories(dir / "outside/keep");
    write_text(dir / "outside/keep/precious", "keep me");
    fs::create_directories(dir / "tree/a/b/c");
    write_text(dir / "tree/a/file", "x");
    write_text(dir / "tree/a/b/c/deep", "y");
    write_text(dir / "tree/a/ro", "read-only");
    ::chmod((dir / "tree/a/ro").c_str(), 0444);
    ::chmod((dir / "tree/a/b").c_str(), 0555);  // a read-only folder inside the tree
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link-to-outside");
    fs::create_symlink(dir / "outside/keep/precious", dir / "tree/file-link");
    fs::create_symlink(dir / "nowhere", dir / "tree/dangling");

    auto removed = wait(io->remove_dir_all(dir / "tree"));
    ASSERT_TRUE(removed.has_value()) << removed.error().to_string();
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(read_text(dir / "outside/keep/precious"), "keep me");
}

TEST_P(DriverTest, RemoveDirAllOfAFileLinkOrNothing) {
    write_text(dir / "file", "x");
    auto on_file = wait(io->remove_dir_all(dir / "file"));
    ASSERT_FALSE(on_file.has_value());
    EXPECT_EQ(on_file.error().kind(), IoErrorKind::NotADirectory);
    EXPECT_TRUE(fs::exists(dir / "file"));

    auto missing = wait(io->remove_dir_all(dir / "missing"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);

    fs::create_directory(dir / "target");
    write_text(dir / "target/inside", "stays");
    fs::create_directory_symlink(dir / "target", dir / "link");
    EXPECT_TRUE(wait(io->remove_dir_all(dir / "link")).has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(read_text(dir / "target/inside"), "stays");
}

TEST_P(DriverTest, RemoveFileRemovesFilesAndLinksOnly) {
    write_text(dir / "ro", "x");
    ::chmod((dir / "ro").c_str(), 0444);
    EXPECT_TRUE(wait(io->remove_file(dir / "ro")).has_value());
    EXPECT_FALSE(fs::exists(dir / "ro"));

    auto again = wait(io->remove_file(dir / "ro"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), IoErrorKind::NotFound);

    write_text(dir / "target", "x");
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_TRUE(wait(io->remove_file(dir / "link")).has_value());
    EXPECT_TRUE(fs::exists(dir / "target"));

    fs::create_directory(dir / "sub");
    auto on_dir = wait(io->remove_file(dir / "sub"));
    ASSERT_FALSE(on_dir.has_value());
    EXPECT_EQ(on_dir.error().kind(), IoErrorKind::IsADirectory);
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

TEST_P(DriverTest, PathExistsExactChecksTheNameAsGiven) {
    write_text(dir / "Readme.txt", "x");
    EXPECT_EQ(wait(io->path_exists_exact(dir / "Readme.txt")), std::optional<bool>(true));
    EXPECT_EQ(wait(io->path_exists_exact(dir / "README.TXT")), std::optional<bool>(false));
    EXPECT_EQ(wait(io->path_exists_exact(dir / "missing")), std::optional<bool>(false));
    EXPECT_EQ(wait(io->path_exists_exact(dir / "..")), std::optional<bool>(false));
    EXPECT_EQ(wait(io->path_exists_exact(std::string("a\0b", 3))), std::optional<bool>(false));
}

std::set<std::string> names_of(const std::vector<DirEntry>& entries) {
    std::set<std::string> names;
    for (const DirEntry& entry : entries) names.insert(entry.file_name);
    return names;
}

TEST_P(DriverTest, ListsDirectoriesInBatches) {
    for (std::size_t count : {0u, 1u, 255u, 256u, 257u, 512u, 600u}) {
        const fs::path listed = dir / ("list-" + std::to_string(count));
        fs::create_directory(listed);
        std::set<std::string> expected;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "entry-" + std::to_string(i);
            write_text(listed / name, std::string(i % 7, 'z'));
            expected.insert(name);
        }
        auto reader = wait(io->read_dir(listed));
        ASSERT_TRUE(reader.has_value()) << count;
        std::vector<DirEntry> entries;
        for (;;) {
            auto next = wait(reader->next_entry());
            if (!next) break;
            ASSERT_TRUE(next->has_value()) << next->error().to_string();
            entries.push_back(std::move(**next));
        }
        EXPECT_EQ(entries.size(), count);
        EXPECT_EQ(names_of(entries), expected);
        for (const DirEntry& entry : entries) {
            ASSERT_TRUE(entry.metadata.has_value());
            EXPECT_EQ(entry.metadata->size, std::stoul(entry.file_name.substr(6)) % 7) << entry.file_name;
            EXPECT_FALSE(entry.metadata->file_index.has_value());
        }
        // The end stays the end.
        EXPECT_FALSE(wait(reader->next_entry()).has_value());
    }
}

TEST_P(DriverTest, ListingEntriesCarryLinksAndDirectories) {
    write_text(dir / "target", "1234567");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "target", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_directory_symlink(dir / "sub", dir / "dirlink");

    auto reader = wait(io->read_dir(dir.path()));
    ASSERT_TRUE(reader.has_value());
    std::map<std::string, DirEntry> entries;
    for (auto next = wait(reader->next_entry()); next; next = wait(reader->next_entry())) {
        ASSERT_TRUE(next->has_value());
        entries.emplace((*next)->file_name, std::move(**next));
    }
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_FALSE(entries.at("target").is_link);
    EXPECT_EQ(entries.at("target").metadata->size, 7u);

    EXPECT_FALSE(entries.at("sub").is_link);
    EXPECT_TRUE(entries.at("sub").metadata->attributes & kAttributeDirectory);
    EXPECT_FALSE(entries.at("sub").metadata->volume_serial_number.has_value());

    EXPECT_TRUE(entries.at("link").is_link);
    EXPECT_EQ(entries.at("link").metadata->size, 7u);

    EXPECT_TRUE(entries.at("dirlink").is_link);
    EXPECT_TRUE(entries.at("dirlink").metadata->attributes & kAttributeDirectory);

    EXPECT_TRUE(entries.at("dangling").is_link);
    ASSERT_FALSE(entries.at("dangling").metadata.has_value());
    EXPECT_EQ(entries.at("dangling").metadata.error().kind(), IoErrorKind::NotFound);
}

TEST_P(DriverTest, ListingFailures) {
    struct Case {
        const char* name;
        fs::path path;
        IoErrorKind kind;
    };
    write_text(dir / "file", "x");
    const Case cases[] = {
        {"missing", dir / "missing", IoErrorKind::NotFound},
        {"empty path", fs::path(), IoErrorKind::NotFound},
        {"file", dir / "file", IoErrorKind::NotADirectory},
    };
    for (const Case& c : cases) {
        auto reader = wait(io->read_dir(c.path));
        ASSERT_FALSE(reader.has_value()) << c.name;
        EXPECT_EQ(reader.error().kind(), c.kind) << c.name;
    }
}

TEST_P(DriverTest, ReplacingAFileWritesThenRenamesInOneCall) {
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        write_text(dir / "target", "old content");
        auto replaced = wait(io->write_file_replacing(dir / "target.tmp", dir / "target", bytes("new"), sync));
        ASSERT_TRUE(replaced.has_value()) << replaced.error().to_string();
        EXPECT_EQ(replaced->size, 3u);
        EXPECT_EQ(read_text(dir / "target"), "new");
        EXPECT_FALSE(fs::exists(dir / "target.tmp"));
    }
    // A rename that fails leaves the target alone and answers the system's error.
    fs::create_directories(dir / "folder" / "inside");
    auto refused = wait(io->write_file_replacing(dir / "folder.tmp", dir / "folder", bytes("x"), false));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is_os_error());
    EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
}

TEST_P(DriverTest, WholeFilesRoundTrip) {
    const fs::path path = dir / "whole";
    write_text(path, "a much longer old content that must disappear");
    auto meta = wait(io->write_file(path, bytes("new"), false));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->size, 3u);
    EXPECT_TRUE(meta->file_index.has_value());
    auto back = wait(io->read_file(path));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->as_chars(), "new");

    auto empty = wait(io->write_file(dir / "empty", SharedBytes{}, true));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size, 0u);
    auto read_empty = wait(io->read_file(dir / "empty"));
    ASSERT_TRUE(read_empty.has_value());
    EXPECT_TRUE(read_empty->empty());
}

TEST_P(DriverTest, WholeFileLimitIsEightMebibytes) {
    const std::string at_limit(WHOLE_FILE_LIMIT, 'L');
    ASSERT_TRUE(wait(io->write_file(dir / "limit", bytes(at_limit), false)).has_value());
    auto read = wait(io->read_file(dir / "limit"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), WHOLE_FILE_LIMIT);

    const std::string message =
        "8388609 bytes exceeds the 8388608 byte whole-file limit; open the file and use read_exact_at or write_all_at";
    write_text(dir / "over", at_limit + "!");
    auto too_big = wait(io->read_file(dir / "over"));
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(too_big.error().to_string(), message);

    write_text(dir / "kept", "unchanged");
    auto refused = wait(io->write_file(dir / "kept", bytes(at_limit + "!"), false));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), message);
    EXPECT_EQ(read_text(dir / "kept"), "unchanged");
    EXPECT_FALSE(wait(io->write_file(dir / "never", bytes(at_limit + "!"), false)).has_value());
    EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST_P(DriverTest, WholeFileFailures) {
    fs::create_directory(dir / "sub");
    auto missing = wait(io->read_file(dir / "missing"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);

    auto directory = wait(io->read_file(dir / "sub"));
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().kind(), IoErrorKind::IsADirectory);

    auto no_parent = wait(io->write_file(dir / "no/such/dir/file", bytes("x"), false));
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().kind(), IoErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_P(DriverTest, ReadOnlyFilesRefuseWholeFileWrites) {
    if (permissions_are_bypassed()) GTEST_SKIP() << "this process ignores permission bits (root)";
    write_text(dir / "ro", "old");
    ::chmod((dir / "ro").c_str(), 0444);
    auto refused = wait(io->write_file(dir / "ro", bytes("new"), false));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), IoErrorKind::PermissionDenied);
    EXPECT_EQ(read_text(dir / "ro"), "old");
}

TEST_P(DriverTest, WritesFromPiecesInPlace) {
    write_text(dir / "level", std::string(32, '#'));
    // Sixteen bytes from three pieces onto a longer file opened without truncation.
    std::vector<SharedBytes> pieces = {bytes("0123"), bytes(""), bytes("456789abcdef")};
    auto written = wait(io->write_file_with_options(dir / "level", {.write = true}, WriteSource::from(pieces), true));
    ASSERT_TRUE(written.has_value()) << written.error().to_string();
    EXPECT_EQ(read_text(dir / "level"), "0123456789abcdef" + std::string(16, '#'));

    // The source's owner is released once the bytes are written.
    auto owner = std::make_shared<std::string>("guarded");
    WriteSource source;
    source.pieces.push_back(std::as_bytes(std::span<const char>(owner->data(), owner->size())));
    source.owner = owner;
    std::weak_ptr<std::string> watch = owner;
    owner.reset();
    ASSERT_TRUE(wait(io->write_file_with_options(dir / "guarded", OpenOptions::for_write_create_truncate(),
                                                 std::move(source), false))
                    .has_value());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(read_text(dir / "guarded"), "guarded");
}

TEST_P(DriverTest, AtomicReplaceGoesThroughAFlushedTemporary) {
    write_text(dir / "info", "old info content");
    auto replaced = wait(io->write_file_atomic(dir / "info.tmp", dir / "info", OpenOptions::for_write_create_truncate(),
                                               WriteSource::from(bytes("twelve bytes"))));
    ASSERT_TRUE(replaced.has_value()) << replaced.error().to_string();
    EXPECT_EQ(read_text(dir / "info"), "twelve bytes");
    EXPECT_FALSE(fs::exists(dir / "info.tmp"));

    // A rename that fails leaves the complete temporary and the old target.
    fs::create_directories(dir / "busy/inside");
    auto failed = wait(io->write_file_atomic(dir / "busy.tmp", dir / "busy", OpenOptions::for_write_create_truncate(),
                                             WriteSource::from(bytes("complete"))));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(read_text(dir / "busy.tmp"), "complete");
    EXPECT_TRUE(fs::is_directory(dir / "busy/inside"));
}

TEST_P(DriverTest, PathsWithNulAreRefusedBeforeAnySystemCall) {
    const fs::path bad(std::string("bad\0name", 8));
    auto check = [](const IoError& error) {
        EXPECT_EQ(error.kind(), IoErrorKind::InvalidInput);
        EXPECT_EQ(error.to_string(), "strings passed to WinAPI cannot contain NULs");
    };
    check(wait(io->file_metadata(bad)).error());
    check(wait(io->symlink_metadata(bad)).error());
    check(wait(io->create_dir_all(bad)).error());
    check(wait(io->remove_file(bad)).error());
    check(wait(io->remove_dir(bad)).error());
    check(wait(io->remove_dir_all(bad)).error());
    check(wait(io->rename_file(bad, dir / "x")).error());
    check(wait(io->rename_file(dir / "x", bad)).error());
    check(wait(io->set_file_attributes(bad, 0)).error());
    check(wait(io->copy_file(bad, dir / "x")).error());
    check(wait(io->read_file(bad)).error());
    check(wait(io->write_file(bad, bytes("x"), false)).error());
    check(wait(io->open_file(bad, OpenOptions::for_read())).error());
    check(wait(io->read_open_file(bad, OpenOptions::for_read(), 1)).error());
    check(wait(io->read_dir(bad)).error());
    check(wait(io->write_file_with_options(bad, OpenOptions::for_write_create_truncate(), {}, false)).error());
    check(wait(io->write_file_atomic(bad, dir / "x", OpenOptions::for_write_create_truncate(), {})).error());
}

TEST_P(DriverTest, ErrorsCarryTheSystemText) {
    auto missing = wait(io->read_file(dir / "missing"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_os_error());
    const std::string text = missing.error().to_string();
    EXPECT_EQ(text, fmt::format("No such file or directory (os error {})", missing.error().os_code()));
}

TEST_P(DriverTest, ManyReadsInFlightOnOneFile) {
    std::string content(1 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i / 4096);
    write_text(dir / "shared", content);
    DriverFile file = open(dir / "shared", OpenOptions::for_read());
    boost::asio::io_context context;
    int matches = 0;
    for (int block = 0; block < 256; ++block) {
        boost::asio::co_spawn(
            context,
            [&, block]() -> awaitable<void> {
                auto got = co_await file.read_exact_at(4096, static_cast<std::uint64_t>(block) * 4096);
                if (got && std::all_of(got->begin(), got->end(),
                                       [&](std::byte b) { return b == static_cast<std::byte>(block); })) {
                    ++matches;
                }
            },
            boost::asio::detached);
    }
    context.run();
    EXPECT_EQ(matches, 256);
}

TEST_P(DriverTest, DroppingTheFileBeforeAwaitingKeepsTheDescriptorUntilDone) {
    write_text(dir / "f", std::string(1 << 20, 'c'));
    DriverFile file = open(dir / "f", OpenOptions::for_read());
    auto pending = file.read_exact_at(1 << 20, 0);
    file = DriverFile{};  // the last copy the caller had
    auto got = wait(std::move(pending));
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(got->size(), 1u << 20);
}

// Only the completion back end has requests the kernel can cancel.
class QueueTest : public DriverTest {};
INSTANTIATE_TEST_SUITE_P(Backends, QueueTest, ::testing::Values(Backend::Iocp),
                         [](const auto& info) { return std::string(backend_name(info.param)); });

TEST_P(QueueTest, CancelledReadIsWaitedForBeforeTheCallerResumes) {
    using namespace boost::asio::experimental::awaitable_operators;
    // A FIFO with nobody writing keeps a read pending.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    DriverFile file = open(dir / "fifo", {.read = true, .write = true});
    std::vector<std::byte> buffer(64, std::byte{0x55});
    CompletionCounters at_resume{};
    bool read_failed = false;
    run([&]() -> awaitable<void> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(20));
        auto outcome = co_await (file.read_at(buffer, 0) || timer.async_wait(boost::asio::use_awaitable));
        at_resume = io->completion_counters();
        read_failed = outcome.index() == 1;
    }());
    EXPECT_TRUE(read_failed);
    EXPECT_EQ(at_resume.in_flight, 0u);
    EXPECT_EQ(at_resume.submitted, 1u);
}

TEST_P(QueueTest, DestroyingTheDriverWaitsForRequestsInFlight) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto local = make_driver(Backend::Iocp);
    auto opened = run(local->open_file(dir / "fifo", {.read = true, .write = true}));
    ASSERT_TRUE(opened.has_value());
    DriverFile fifo = *opened;
    opened = std::unexpected(IoError::from_os(EBADF));

    boost::asio::io_context context;
    std::vector<std::byte> buffer(5);
    std::optional<IoResult<std::size_t>> got;
    boost::asio::co_spawn(
        context, [&]() -> awaitable<void> { got = co_await fifo.read_at(buffer, 0); }, boost::asio::detached);
    std::thread runner([&] { context.run(); });
    for (int i = 0; i < 500 && local->completion_counters().in_flight == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(local->completion_counters().in_flight, 1u);

    fifo = DriverFile{};
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        local.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load()) << "the driver went while a read was in flight";

    const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "hello", 5), 5);
    ::close(writer);
    destroyer.join();
    runner.join();
    EXPECT_TRUE(destroyed.load());
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, 5u);
}

TEST_P(QueueTest, ReapersAreNamedAndStopWithTheDriver) {
    auto four = make_driver(Backend::Iocp, 4);
    EXPECT_EQ(four->reaper_count(), 4u);
    std::set<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = read_text(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.insert(name);
    }
    for (const char* name : {"murv-io-iocp-0", "murv-io-iocp-1", "murv-io-iocp-2", "murv-io-iocp-3"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    write_text(dir / "f", "abc");
    auto file = run(four->open_file(dir / "f", OpenOptions::for_read()));
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(run(file->read_exact_at(3, 0)).has_value());
    *file = DriverFile{};
    const auto counters = four->completion_counters();
    EXPECT_EQ(counters.completed_by_port, 1u);
    four.reset();  // joins the reapers; a hang here is the failure
}

}  // namespace
}  // namespace murv::io
