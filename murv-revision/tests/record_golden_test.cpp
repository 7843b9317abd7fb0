// One JSON line per record kind, written from a fixed fill and compared byte
// for byte with the committed file, plus the writer examples of the call
// interface. Set MURV_WRITE_GOLDEN=1 to rewrite the file after a deliberate
// change of a field list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/any_record.hpp"
#include "murv-revision/src/interface/schema/records.hpp"
#include "murv-revision/src/interface/schema/registry.hpp"

namespace murv::revision::interface {
namespace {

std::filesystem::path golden_path() {
  return std::filesystem::path(MURV_REVISION_TEST_DIR) / "data" / "record_golden.jsonl";
}

std::string golden_lines() {
  std::string out;
  std::mt19937_64 random(1);
  for (const RecordDesc* desc : all_records()) {
    AnyRecord record(*desc);
    fill_sample(*desc, record.get(), random);
    out += desc->name;
    out += ' ';
    json::Writer writer(out);
    EXPECT_TRUE(write_json(*desc, record.get(), writer)) << desc->name;
    out += '\n';
  }
  return out;
}

TEST(RecordGolden, EveryRecordWritesItsCommittedLine) {
  const std::string lines = golden_lines();
  if (std::getenv("MURV_WRITE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(golden_path().parent_path());
    std::ofstream(golden_path(), std::ios::binary) << lines;
  }
  std::ifstream file(golden_path(), std::ios::binary);
  ASSERT_TRUE(file) << golden_path();
  std::stringstream committed;
  committed << file.rdbuf();
  std::istringstream expected(committed.str());
  std::istringstream actual(lines);
  std::string want, got;
  while (std::getline(expected, want)) {
    ASSERT_TRUE(std::getline(actual, got)) << "missing line for " << want.substr(0, want.find(' '));
    EXPECT_EQ(got, want);
  }
  EXPECT_FALSE(std::getline(actual, got)) << "no committed line for " << got.substr(0, got.find(' '));
}

template <class T>
std::string to_json(const T& record) {
  std::string out;
  json::Writer writer(out);
  EXPECT_TRUE(write_json(record, writer));
  return out;
}

TEST(RecordGolden, WriterExamples) {
  InstanceId id{};
  for (int k = 0; k < 16; ++k) id.data[k] = static_cast<std::uint8_t>(k + 1);
  EXPECT_EQ(to_json(id), "{\"data\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]}");

  MurvRevisionTreeModifyEntry entry{};
  EXPECT_EQ(to_json(entry), "{\"entry_id\":0,\"node_id\":0,\"mode\":0,\"size\":0,\"address\":\"" + std::string(64, '0') +
                                "-" + std::string(32, '0') + "\"}");

  MurvBranchMergeResolveRevisionEventData revision{};
  revision.repository[1] = 0x01;
  revision.repository[2] = 0xFF;
  EXPECT_EQ(to_json(revision).substr(0, 22), "{\"repository\":\"0001ff0");

  MurvErrorDetail detail{};
  detail.errorCode = -1;
  EXPECT_EQ(to_json(detail), "{\"errorCode\":-1,\"message\":\"\",\"traceLocations\":[]}");

  MurvBranchMetadataSetArgs set{};
  std::uint32_t formats[] = {255, 4};
  set.formats = MurvArray<std::uint32_t>{formats, 2};
  EXPECT_NE(to_json(set).find("\"formats\":[\"binary\",\"hash\"]"), std::string::npos);
  set.formats = MurvArray<std::uint32_t>{nullptr, 0};

  MurvRepositoryGcArgs gc{};
  EXPECT_EQ(to_json(gc), "{}");
}

}  // namespace
}  // namespace murv::revision::interface
