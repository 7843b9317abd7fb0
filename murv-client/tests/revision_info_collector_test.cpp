#include <gtest/gtest.h>

#include <algorithm>

#include "murv-client/src/output/revision_info_collector.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/schema/records.hpp"
#include "murv-revision/src/interface/envelope/record_event.hpp"

namespace murv::client {
namespace {

namespace ri = revision::interface;

revision::MurvEvent info(std::uint8_t revision, std::uint64_t number, std::uint8_t first, std::uint8_t second) {
  ri::Owned<ri::MurvRevisionInfoEventData> data;
  std::fill(std::begin(data->revision), std::end(data->revision), revision);
  data->revisionNumber = number;
  data->parent.first[31] = first;
  data->parent.second[0] = second;
  return ri::record_event(162, std::move(data));
}

revision::MurvEvent delta(const char* path, std::int32_t action, bool merged, const char* from = "") {
  ri::Owned<ri::MurvRevisionInfoDeltaEventData> data;
  data->path = ri::detail::make_text(path);
  data->fromPath = ri::detail::make_text(from);
  data->action = action;
  data->flagMerged = merged ? 1 : 0;
  return ri::record_event(163, std::move(data));
}

TEST(RevisionInfoCollectorTest, DeltasFollowTheirRevisionAndZeroParentsAreAbsent) {
  RevisionInfoCollection collection;
  collection.collect(delta("orphan", 1, false));  // before any revision: dropped
  collection.collect(info(7, 12, 1, 0));
  collection.collect(delta("a", 0, false));
  collection.collect(delta("b", 3, true, "old/b"));
  collection.collect(info(8, 13, 0, 2));
  collection.collect(revision::MurvEvent{.kind = 162, .body = 1});  // no record: ignored

  auto entries = collection.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].revision_number, 12u);
  EXPECT_EQ(entries[0].revision[0], 7);
  ASSERT_TRUE(entries[0].first_parent.has_value());
  EXPECT_EQ((*entries[0].first_parent)[31], 1);
  EXPECT_FALSE(entries[0].second_parent.has_value());
  ASSERT_TRUE(entries[0].deltas.has_value());
  ASSERT_EQ(entries[0].deltas->size(), 2u);
  EXPECT_EQ((*entries[0].deltas)[0].action, "M");
  EXPECT_EQ((*entries[0].deltas)[0].merge_mark, "");
  EXPECT_EQ((*entries[0].deltas)[1].action, "V");
  EXPECT_EQ((*entries[0].deltas)[1].from_path, "old/b");
  EXPECT_EQ((*entries[0].deltas)[1].merge_mark, "(M)");
  EXPECT_FALSE(entries[1].first_parent.has_value());
  EXPECT_TRUE(entries[1].second_parent.has_value());
  EXPECT_FALSE(entries[1].deltas.has_value());
}

}  // namespace
}  // namespace murv::client
