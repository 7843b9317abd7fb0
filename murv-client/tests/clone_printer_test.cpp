#include <gtest/gtest.h>

#include "murv-client/src/output/clone_printer.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"

namespace murv::client {
namespace {

namespace ri = revision::interface;

TEST(ClonePrinterTest, SizesSwitchUnitsAboveEachPowerOf1024) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},          {1024, "1024 bytes"},       {1025, "1.00 KiB"},
      {1536, "1.50 KiB"},      {1048576, "1024.00 KiB"},   {1048577, "1.00 MiB"},
      {1536ull << 10, "1.50 MiB"}, {1073741824, "1024.00 MiB"}, {3ull << 30, "3.00 GiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(ClonePrinterTest, StartAndSummaryLines) {
  ri::Owned<ri::MurvRepositoryCloneBeginEventData> begin;
  for (int i = 0; i < 16; ++i) begin->repository[i] = static_cast<std::uint8_t>(i);
  begin->branch = ri::detail::make_text("main");
  begin->path = ri::detail::make_text("/w/repo");
  EXPECT_EQ(clone_begin_text(begin.get()), "Cloning repository 000102030405060708090a0b0c0d0e0f branch main into /w/repo\n");

  ri::Owned<ri::MurvRepositoryCloneEndEventData> end;
  end->branch = ri::detail::make_text("main");
  end->count.fileComplete = 3;
  end->count.fileCount = 4;
  end->count.bytesTransferred = 1025;
  end->count.bytesTotal = 2048;
  std::string text = clone_end_text(end.get(), 1.234f);
  EXPECT_EQ(text, "Cloned 3/4 files (1.00 KiB/2.00 KiB)\x1b[K\nBranch \x1b[32mmain\x1b[0m revision " + std::string(64, '0') +
                      "\nClone complete in 1.23s\n");
  end->count.fileRetain = 1;
  EXPECT_NE(clone_end_text(end.get(), 0).find("(1.00 KiB/2.00 KiB) (1 retained, 0 replaced)\x1b[K"), std::string::npos);
}

}  // namespace
}  // namespace murv::client
