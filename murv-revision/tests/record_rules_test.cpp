// The reading, writing and printing rules of particular field kinds and of the
// event and command envelopes, pinned with the cases the call interface names.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>

#include "murv-revision/src/interface/envelope/command.hpp"
#include "murv-revision/src/interface/envelope/event.hpp"
#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/value.hpp"
#include "murv-revision/src/interface/record/base64.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::revision::interface {
namespace {

struct Case {
  std::string input;
  std::string expected;  // "ok" or the full error text
};

// Reads `input` as T from JSON text; "ok" or the error with its position.
template <class T>
std::string read_text_at(std::string_view input) {
  json::Reader reader(input);
  auto record = read_json<T>(reader);
  if (!record) return record.error().text();
  if (auto done = reader.finish(); !done) return done.error().text();
  return "ok";
}

// Positions are pinned in a few cases only; elsewhere the message is what counts.
template <class T>
std::string read_text(std::string_view input) {
  std::string text = read_text_at<T>(input);
  const std::size_t at = text.rfind(" at line ");
  return at == std::string::npos ? text : text.substr(0, at);
}

// The same input read as a buffered tree first; errors without position.
template <class T>
std::string read_tree(std::string_view input) {
  json::Reader reader(input);
  auto tree = reader.read_buffered();
  if (!tree) return tree.error().message;
  Owned<T> record;
  auto done = read_buffered(describe<T>(), *tree, reader, &record.get());
  return done ? "ok" : done.error().message;
}

template <class T>
Owned<T> read_ok(std::string_view input) {
  json::Reader reader(input);
  auto record = read_json<T>(reader);
  EXPECT_TRUE(record) << input << ": " << (record ? "" : record.error().text());
  return record ? std::move(*record) : Owned<T>();
}

template <class T>
std::string to_json(const T& record) {
  std::string out;
  json::Writer writer(out);
  auto done = write_json(record, writer);
  return done ? out : "error: " + done.error().message;
}

template <class T>
std::string debug_text(const T& record) {
  std::string out;
  write_debug_text(describe<T>(), &record, out);
  return out;
}

const std::string kHash(64, 'a');
const std::string kId(32, 'b');

TEST(FieldRules, HashesAndIdentifiers) {
  auto close = [](std::string revision) {
    return fmt::format("{{\"repository\":\"{}\",\"revision\":\"{}\"}}", kId, revision);
  };
  const Case cases[] = {
      {close(kHash), "ok"},
      {close(std::string(64, 'A')), "ok"},
      {close(std::string(63, 'a')), "Odd number of digits"},
      {close(std::string(62, 'a')), "Invalid string length"},
      {close(std::string(10, 'a') + "g" + std::string(53, 'a')), "Invalid character 'g' at position 10"},
      {close(std::string(10, 'a') + "\xc3\xa9" + std::string(52, 'a')),
       "Invalid character '\xc3\xa9' at position 10"},
      {fmt::format("{{\"repository\":\"{}\",\"revision\":[{}]}}", kId, fmt::join(std::vector<int>(32, 1), ",")),
       "invalid type: sequence, expected a hex string or byte buffer"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<MurvBranchMergeResolveRevisionEventData>(c.input), c.expected);

  auto upper = read_ok<MurvBranchMergeResolveRevisionEventData>(close(std::string(64, 'A')));
  auto lower = read_ok<MurvBranchMergeResolveRevisionEventData>(close(std::string(64, 'a')));
  EXPECT_TRUE(equal(describe<MurvBranchMergeResolveRevisionEventData>(), &upper.get(), &lower.get()));
  // Written back in lower case only.
  EXPECT_EQ(to_json(upper.get()), close(kHash));
}

TEST(FieldRules, AddressesTakeAnOptionalContext) {
  auto entry = [](std::string address) {
    return fmt::format("[1,2,3,\"n\",1,0,9,\"{}\"]", address);
  };
  const std::string hash(64, '1');
  const std::string context(32, '2');
  const std::string prefix = "invalid value: string \"";
  const Case cases[] = {
      {entry(hash), "ok"},
      {entry(hash + "-" + context), "ok"},
      {entry(hash + "-" + context + "-" + context),
       prefix + hash + "-" + context + "-" + context +
           "\", expected address format <64 hex>-<32 hex>, Invalid string length"},
      {entry(""), prefix + "\", expected address format <64 hex>-<32 hex>, Invalid string length"},
      {entry(hash + "-" + std::string(31, '2') + "x"),
       prefix + hash + "-" + std::string(31, '2') +
           "x\", expected address format <64 hex>-<32 hex>, Invalid character 'x' at position 31"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<MurvRevisionTreeAddEntry>(c.input), c.expected);
  auto alone = read_ok<MurvRevisionTreeAddEntry>(entry(hash));
  EXPECT_EQ(to_json(alone.get()),
            "{\"entry_id\":1,\"parent_node_id\":2,\"parent_entry_index\":3,\"name\":\"n\",\"kind\":1,\"mode\":0,"
            "\"size\":9,\"address\":\"" + hash + "-" + std::string(32, '0') + "\"}");
}

TEST(FieldRules, IntegersTextsAndBooleans) {
  auto entry = [](std::string mode) { return fmt::format("[1,2,3,\"n\",1,{},9,\"{}\"]", mode, std::string(64, '0')); };
  const Case modes[] = {
      {entry("65535"), "ok"},
      {entry("65536"), "invalid value: integer `65536`, expected u16"},
      {entry("-1"), "invalid value: integer `-1`, expected u16"},
      {entry("1.0"), "invalid type: floating point `1.0`, expected u16"},
      {entry("1e2"), "invalid type: floating point `100.0`, expected u16"},
      {entry("true"), "invalid type: boolean `true`, expected u16"},
  };
  for (const auto& c : modes) EXPECT_EQ(read_text<MurvRevisionTreeAddEntry>(c.input), c.expected);

  EXPECT_EQ(read_text_at<MurvBranchProtectArgs>("{\"branch\":null}"),
            "invalid type: null, expected a string at line 1 column 14");
  auto empty = read_ok<MurvBranchProtectArgs>("{\"branch\":\"\"}");
  EXPECT_EQ(empty->branch.ptr, nullptr);
  EXPECT_EQ(empty->branch.len, 0u);
  auto with_nul = read_ok<MurvBranchProtectArgs>("{\"branch\":\"a\\u0000b\"}");
  ASSERT_EQ(with_nul->branch.len, 3u);
  EXPECT_EQ(with_nul->branch.ptr[3], '\0');
  // Keys differ from field names by case: unknown, then missing.
  EXPECT_EQ(read_text_at<MurvBranchProtectArgs>("{\"Branch\":\"x\"}"), "missing field `branch` at line 1 column 14");

  EXPECT_EQ(read_text<MurvBranchDiffArgs>("{\"source\":\"a\",\"target\":\"b\",\"path\":\"\",\"auto_resolve\":true}"),
            "invalid type: boolean `true`, expected u8");
  EXPECT_EQ(read_text_at<MurvRevisionTreeDeleteCompleteEventData>("{}"), "missing field `entryId` at line 1 column 2");
}

TEST(FieldRules, EnumerationsByNameOrSingleMemberObject) {
  auto begin = [](std::string location) { return "{\"location\":" + location + "}"; };
  const Case direct[] = {
      {begin("\"remote\""), "ok"},
      {begin("{\"remote\":null}"), "ok"},
      {begin("\"Local\""), "unknown variant `Local`, expected `local` or `remote`"},
      {begin("{\"remote\":1}"), "invalid type: integer `1`, expected unit"},
      {begin("{\"remote\":null,\"local\":null}"), "expected value"},
      {begin("1"), "expected value"},
      {begin("null"), "expected value"},
      {begin("{\"remote\":{}}"), "invalid type: map, expected unit"},
  };
  for (const auto& c : direct) EXPECT_EQ(read_text<MurvBranchListBeginEventData>(c.input), c.expected) << c.input;

  const Case buffered[] = {
      {begin("{\"remote\":{}}"), "ok"},
      {begin("1"), "invalid type: integer `1`, expected string or map"},
      {begin("{}"), "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : buffered) EXPECT_EQ(read_tree<MurvBranchListBeginEventData>(c.input), c.expected) << c.input;

  auto remote = read_ok<MurvBranchListBeginEventData>(begin("{\"remote\":null}"));
  EXPECT_EQ(remote->location, 1);
  EXPECT_EQ(debug_text(remote.get()), "MurvBranchListBeginEventData { location: Remote }");

  // Stored values differ from positions for these two.
  auto closed = read_ok<MurvRevisionTreeCloseCompleteEventData>("{\"id\":1,\"errorCode\":\"Internal\"}");
  EXPECT_EQ(closed->errorCode, -1);
  EXPECT_EQ(to_json(closed.get()), "{\"id\":1,\"errorCode\":\"Internal\"}");
  closed->errorCode = 7;  // no name: refused
  EXPECT_EQ(to_json(closed.get()), "error: invalid MurvRevisionTreeErrorCode value 7");

  const std::string resolve = fmt::format(
      "{{\"repository\":\"{0}\",\"branch\":\"{0}\",\"target\":\"latest\",\"revisionNumber\":1,"
      "\"revision\":\"{1}\",\"remote\":0,\"local\":1}}",
      kId, kHash);
  auto resolved = read_ok<MurvRevisionResolveEventData>(resolve);
  EXPECT_EQ(resolved->target, 2);
  json::Reader reader(resolve);
  auto tree = reader.read_buffered();
  ASSERT_TRUE(tree);
  Owned<MurvRevisionResolveEventData> from_tree;
  ASSERT_TRUE(read_buffered(describe<MurvRevisionResolveEventData>(), *tree, reader, &from_tree.get()));
  EXPECT_EQ(from_tree->target, 2);
}

TEST(FieldRules, SecondKeysAndDefaults) {
  const Case cases[] = {
      {"{\"auth_endpoint\":\"\",\"user_ids\":[],\"with_token\":1}", "ok"},
      {"{\"auth_endpoint\":\"\",\"user_ids\":[],\"with_identity_token\":1,\"with_token\":1}",
       "duplicate field `with_identity_token`"},
      {"{\"auth_endpoint\":\"\",\"user_ids\":[]}", "missing field `with_identity_token`"},
      {"[\"\",[],1]", "ok"},
      {"[\"\",[]]", "invalid length 2, expected struct MurvAuthLocalUserInfoArgs with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<MurvAuthLocalUserInfoArgs>(c.input), c.expected) << c.input;
  auto record = read_ok<MurvAuthLocalUserInfoArgs>("{\"auth_endpoint\":\"x\",\"user_ids\":[\"a\",\"\",\"c\"],\"with_token\":1}");
  EXPECT_EQ(record->with_identity_token, 1);
  EXPECT_EQ(record->with_access_token, 0);
  ASSERT_EQ(record->user_ids.len, 3u);
  EXPECT_EQ(record->user_ids.ptr[1].ptr, nullptr);
  // A completion's status and detail may disagree when read; the detail defaults to success.
  auto complete = read_ok<MurvCompleteEventData>("{\"status\":3}");
  EXPECT_EQ(complete->status, 3);
  EXPECT_EQ(complete->error.errorCode, 0);
  EXPECT_EQ(read_text<MurvCompleteEventData>("[]"), "invalid length 0, expected struct MurvCompleteEventData with 2 elements");
  EXPECT_EQ(read_text<MurvErrorDetail>("[]"), "ok");
  EXPECT_EQ(read_text<MurvErrorDetail>("{\"message\":null}"), "invalid type: null, expected a string");
  // Written under the main key only.
  EXPECT_EQ(to_json(record.get()),
            "{\"auth_endpoint\":\"x\",\"user_ids\":[\"a\",\"\",\"c\"],\"with_identity_token\":1,\"with_access_token\":0}");
}

TEST(FieldRules, NestingBudgetSparesSkippedValues) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(read_text<MurvFileStageMergeArgs>("{\"unknown\":" + deep + ",\"paths\":[]}"), "ok");
  EXPECT_EQ(read_text<MurvFileStageMergeArgs>("{\"paths\":" + deep + "}"),
            "recursion limit exceeded");
}

TEST(FieldRules, DebugTextOfListsAndFieldlessRecords) {
  std::string seventeen = "{\"paths\":[";
  for (int k = 0; k < 17; ++k) seventeen += fmt::format("{}\"p{}\"", k ? "," : "", k);
  auto many = read_ok<MurvFileStageMergeArgs>(seventeen + "]}");
  EXPECT_EQ(debug_text(many.get()), "MurvFileStageMergeArgs { paths: [17 items...] }");
  auto few = read_ok<MurvFileStageMergeArgs>("{\"paths\":[\"a\",\"\",\"c\\u00e9\"]}");
  EXPECT_EQ(debug_text(few.get()), "MurvFileStageMergeArgs { paths: [a, , c\xc3\xa9] }");
  const MurvCString owned = few->paths.ptr[0];
  few->paths.ptr[0] = MurvCString{"\xff", 1};  // borrowed only for printing
  std::string out;
  write_debug_text(describe<MurvFileStageMergeArgs>(), &few.get(), out);
  EXPECT_EQ(out, "MurvFileStageMergeArgs { paths: [\xef\xbf\xbd, , c\xc3\xa9] }");
  few->paths.ptr[0] = owned;
  MurvRepositoryGcArgs gc{};
  EXPECT_EQ(debug_text(gc), "MurvRepositoryGcArgs");
}

TEST(FieldRules, TokensNeverReachTheDebugText) {
  auto login = read_ok<MurvAuthLoginWithTokenArgs>(
      "{\"remote_url\":\"u\",\"token\":\"s3cret\",\"token_type\":\"bearer\",\"auth_url\":\"a\"}");
  const std::string text = debug_text(login.get());
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_NE(text.find("token: <hidden>"), std::string::npos) << text;
  EXPECT_NE(to_json(login.get()).find("\"token\":\"s3cret\""), std::string::npos);
}

TEST(FieldRules, FileItemsPrintOnlyTheirNamedFieldsWithQuotedPaths) {
  const std::string args = fmt::format(
      "{{\"handle\":{{\"handle_id\":2}},\"items\":[{{\"id\":4,\"partition\":\"{}\",\"address\":\"{}\","
      "\"path\":\"docs/readme.txt\",\"offset\":0,\"length\":0,\"local_cache\":1}}]}}",
      kId, kHash);
  auto get = read_ok<MurvStorageGetFileArgs>(args);
  EXPECT_EQ(debug_text(get.get()),
            "MurvStorageGetFileArgs { handle: MurvStore { handle_id: 2 }, items: [MurvStorageGetFileItem { id: 4, "
            "path: \"docs/readme.txt\", offset: 0, length: 0 }] }");
  MurvStoragePutFileItem put{};
  put.id = 9;
  put.remote_write = 1;
  EXPECT_EQ(debug_text(put), "MurvStoragePutFileItem { id: 9, path: \"\", remote_write: 1, fixed_size_chunk: 0 }");
}

TEST(FieldRules, MetadataValues) {
  auto value = [](std::string json) { return "{\"key\":\"k\",\"value\":" + json + "}"; };
  const Case cases[] = {
      {value("{\"tagName\":\"numeric\",\"data\":5}"), "ok"},
      {value("{\"data\":\"AAEC\",\"tagName\":\"binary\"}"), "ok"},
      {value("[\"hash\",\"" + kHash + "\"]"), "ok"},
      {value("{\"tagName\":\"numeric\",\"data\":-1}"), "invalid value: integer `-1`, expected u64"},
      {value("{\"tagName\":\"numeric\",\"data\":1.5}"),
       "invalid type: floating point `1.5`, expected u64"},
      {value("{\"tagName\":\"Hash\",\"data\":\"\"}"),
       "unknown variant `Hash`, expected one of `address`, `boolean`, `binary`, `context`, `hash`, `numeric`, "
       "`string`"},
      {value("{\"tagName\":\"binary\",\"data\":\"AAAAAA\"}"), "Invalid padding"},
      {value("{\"tagName\":\"string\"}"), "missing field `data`"},
      {value("{\"tagName\":\"string\",\"data\":\"a\",\"data\":\"b\"}"), "duplicate field `data`"},
      {value("[\"string\"]"), "invalid length 1, expected adjacently tagged enum Tagged"},
      {value("null"), "invalid type: null, expected adjacently tagged enum Tagged"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<MurvMetadataEventData>(c.input), c.expected) << c.input;

  auto early = read_ok<MurvMetadataEventData>(value("{\"data\":\"AAECAw==\",\"tagName\":\"binary\"}"));
  auto late = read_ok<MurvMetadataEventData>(value("{\"tagName\":\"binary\",\"data\":\"AAECAw==\"}"));
  EXPECT_TRUE(equal(describe<MurvMetadataEventData>(), &early.get(), &late.get()));
  EXPECT_EQ(early->value.kind, 255u);
  EXPECT_EQ(early->value.binary.length, 4u);
  EXPECT_EQ(to_json(early.get()), value("{\"tagName\":\"binary\",\"data\":\"AAECAw==\"}"));
  auto empty = read_ok<MurvMetadataEventData>(value("{\"tagName\":\"binary\",\"data\":\"\"}"));
  EXPECT_EQ(empty->value.binary.payload, nullptr);
  EXPECT_EQ(to_json(empty.get()), value("{\"tagName\":\"binary\",\"data\":\"\"}"));
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_decode("YWJk=").error(), "Invalid padding");
  EXPECT_EQ(base64_decode("YW=j").error(), "Invalid symbol 61, offset 2.");
  EXPECT_EQ(base64_decode("YWJ").error(), "Invalid padding");
  EXPECT_EQ(base64_decode("YQ==").value(), "a");
  EXPECT_EQ(base64_decode("YR==").error(), "Invalid last symbol 82, offset 1.");
}

TEST(FieldRules, BorrowedViewsAreNeverRead) {
  const std::string get_data = fmt::format("{{\"id\":1,\"address\":\"{}\",\"offset\":0,\"bytes\":[1]}}", kHash);
  EXPECT_EQ(read_text<MurvStorageGetDataEventData>(get_data),
            "MurvBytes cannot be deserialized \xe2\x80\x94 it is a borrowed view");
  // A missing field declared before the view is reported first.
  EXPECT_EQ(read_text<MurvStorageGetDataEventData>("{\"bytes\":[1]}"),
            "MurvBytes cannot be deserialized \xe2\x80\x94 it is a borrowed view");
  EXPECT_EQ(read_text<MurvStorageGetDataEventData>("{}"), "missing field `id`");
  static const std::uint8_t bytes[] = {1, 2, 255};
  MurvStorageGetDataEventData event{};
  event.bytes = MurvBytes{bytes, 3};
  EXPECT_NE(to_json(event).find(",\"bytes\":[1,2,255]}"), std::string::npos);
  // The caller's buffer is in no form at all.
  MurvStorageGetItem item{};
  EXPECT_EQ(to_json(item).find("data_out"), std::string::npos);
  EXPECT_EQ(debug_text(item).substr(debug_text(item).size() - 52),
            "data_out: MurvBytesMut { supplied: false, len: 0 } }");
}

TEST(CompactForm, DecodingChecksBeforeItAllocates) {
  struct Bytes {
    std::string input;
    std::string expected;
  };
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const Bytes cases[] = {
      // paths: a count far beyond the bytes left is refused before anything is reserved.
      {u32(0xFFFFFFFF), "count 4294967295 at byte 0 exceeds the 0 bytes left"},
      {u32(2) + u32(1) + "axyz", "input ends at byte 9 inside a 4-byte number"},
      {u32(1) + u32(100) + "abc", "count 100 at byte 4 exceeds the 3 bytes left"},
      {u32(1) + u32(1) + "\xff", "text at byte 8 is not UTF-8"},
  };
  for (const auto& c : cases) {
    binary::Decoder decoder(c.input);
    Owned<MurvFileStageMergeArgs> record;
    auto done = decode_binary(describe<MurvFileStageMergeArgs>(), decoder, &record.get());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, c.expected);
    EXPECT_EQ(record->paths.ptr, nullptr);
  }

  // A 16-byte identifier given 15 bytes, a boolean of 2, an enum index past the end.
  const std::string fifteen = u32(15) + std::string(15, 'x');
  binary::Decoder short_id(fifteen);
  Owned<MurvBranchMergeResolveRevisionEventData> revision;
  EXPECT_EQ(decode_binary(describe<MurvBranchMergeResolveRevisionEventData>(), short_id, &revision.get()).error().message,
            "expecting buffer of length 16, got 15, err: could not convert slice to array");
  binary::Decoder location("\x02");
  Owned<MurvBranchListBeginEventData> begin;
  EXPECT_EQ(decode_binary(describe<MurvBranchListBeginEventData>(), location, &begin.get()).error().message,
            "variant index 2 of MurvBranchLocation is out of range");
  const std::string two_bytes("\x01\x00", 2);
  binary::Decoder trailing(two_bytes);
  EXPECT_TRUE(decode_binary(describe<MurvBranchListBeginEventData>(), trailing, &begin.get()));
  EXPECT_EQ(trailing.finish().error().message, "1 trailing bytes after the message");

  // Enumerations travel as their position, whatever their stored value.
  MurvRevisionTreeCloseCompleteEventData closed{};
  closed.errorCode = -1;
  std::string out;
  binary::Encoder encoder(out);
  ASSERT_TRUE(encode_binary(describe<MurvRevisionTreeCloseCompleteEventData>(), &closed, encoder));
  EXPECT_EQ(out, std::string(8, '\0') + "\x03");
}

TEST(Events, NamesAndEnvelopes) {
  struct Name {
    std::string name;
    int index;
  };
  const Name names[] = {{"progress", 0}, {"branchPushStats", 232}, {"revisionTreeLoaded", 203},
                        {"storageMutableCompareAndSwapItemComplete", 220}, {"linkStagedEntry", 193}};
  for (const auto& n : names) EXPECT_EQ(event_kind_by_name(n.name), n.index);
  EXPECT_EQ(event_kinds()[193].record().name, "MurvLinkStagedEntryEventData");
  EXPECT_EQ(event_kinds()[230].record().name, "MurvRevisionTreeMetadataClearCompleteEventData");

  auto kind = [](std::string input, bool member) -> std::string {
    json::Reader reader(input);
    auto index = read_event_kind(reader, member);
    return index ? std::to_string(*index) : index.error().message;
  };
  EXPECT_EQ(kind("\"\\u0070rogress\"", false), "0");
  EXPECT_EQ(kind("{\"log\":null}", true), "4");
  EXPECT_EQ(kind("7", false), "invalid type: integer `7`, expected variant identifier");
  EXPECT_EQ(kind("7", true), "expected value");
  EXPECT_EQ(kind("\"Progress\"", false).substr(0, 75),
            "unknown variant `Progress`, expected one of `progress`, `error`, `complete`");

  const std::string end = "{\"tagName\":\"branchPushFragmentEnd\",\"data\":{\"fragments\":2,\"bytesTransferred\":5}}";
  const std::string swapped = "{\"data\":{\"fragments\":2,\"bytesTransferred\":5},\"tagName\":\"branchPushFragmentEnd\"}";
  const std::string array = "[\"branchPushFragmentEnd\",[2,5]]";
  for (const auto& input : {end, swapped, array}) {
    json::Reader reader(input);
    auto event = read_event_json(reader);
    ASSERT_TRUE(event) << event.error().text();
    EXPECT_EQ(event->kind, 70u);
    EXPECT_EQ(event->data.as<MurvBranchPushFragmentEndEventData>().bytesTransferred, 5u);
    std::string out;
    json::Writer writer(out);
    ASSERT_TRUE(write_event_json(event->kind, event->data.get(), writer));
    EXPECT_EQ(out, end);
  }
  json::Reader too_long("{\"data\":[2,5,7],\"tagName\":\"branchPushFragmentEnd\"}");
  EXPECT_EQ(read_event_json(too_long).error().message, "invalid length 3, expected 2 elements in sequence");
  json::Reader too_long_direct("{\"tagName\":\"branchPushFragmentEnd\",\"data\":[2,5,7]}");
  EXPECT_EQ(read_event_json(too_long_direct).error().message, "trailing characters");
  json::Reader no_tag("{\"data\":{}}");
  EXPECT_EQ(read_event_json(no_tag).error().text(), "missing field `tagName` at line 1 column 11");
}

TEST(Events, EveryKindRoundTripsInBothForms) {
  std::mt19937_64 random(233);
  for (std::uint32_t kind = 0; kind < event_kinds().size(); ++kind) {
    const RecordDesc& desc = event_kinds()[kind].record();
    SCOPED_TRACE(std::string(desc.name));
    AnyRecord data(desc);
    fill_sample(desc, data.get(), random);
    std::string text;
    json::Writer writer(text);
    ASSERT_TRUE(write_event_json(kind, data.get(), writer));
    json::Reader reader(text);
    auto event = read_event_json(reader);
    if (!event && event.error().message.starts_with("MurvBytes cannot")) continue;  // borrowed bytes
    ASSERT_TRUE(event) << event.error().text();
    EXPECT_EQ(event->kind, kind);
    EXPECT_TRUE(equal(desc, data.get(), event->data.get()));
    std::string bytes;
    binary::Encoder encoder(bytes);
    ASSERT_TRUE(encode_event(kind, data.get(), encoder));
    binary::Decoder decoder(bytes);
    auto decoded = decode_event(decoder);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_TRUE(decoder.finish());
    EXPECT_TRUE(equal(desc, data.get(), decoded->data.get()));
  }
}

TEST(Commands, EnvelopeRules) {
  auto read = [](std::string input) -> std::string {
    json::Reader reader(input);
    auto command = read_command_json(reader);
    if (!command) return command.error().message;
    return fmt::format("{} {}", command->tag, command_kinds()[command->tag].name);
  };
  const Case cases[] = {
      {"{\"RepositoryGc\":{}}", "72 RepositoryGc"},
      {"{\"RepositoryGc\":[]}", "72 RepositoryGc"},
      {"{ \"RepositoryGc\" : {\"x\":[1,{\"y\":2}]} }", "72 RepositoryGc"},
      {"{\"RepositoryGc\":null}", "invalid type: null, expected struct MurvRepositoryGcArgs"},
      {"\"RevisionCommit\"", "invalid type: unit variant, expected newtype variant"},
      {"", "EOF while parsing a value"},
      {"[", "expected value"},
      {"{}", "expected value"},
      {"{\"RepositoryGc\" {}}", "expected `:`"},
      {"{\"RepositoryGc\":{},\"RepositoryGc\":{}}", "expected value"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;
  const std::string unknown = read("{\"repositoryGc\":{}}");
  EXPECT_EQ(unknown.rfind("unknown variant `repositoryGc`, expected one of `AuthUserInfo`, `AuthLoginWithToken`, ", 0), 0u);
  EXPECT_NE(unknown.find("`StoragePutFileResolved`"), std::string::npos);
}

TEST(Commands, EveryCallRoundTripsInBothForms) {
  std::mt19937_64 random(157);
  for (std::uint32_t tag = 0; tag < command_kinds().size(); ++tag) {
    const RecordDesc& desc = command_kinds()[tag].record();
    SCOPED_TRACE(std::string(desc.name));
    AnyRecord args(desc);
    fill_sample(desc, args.get(), random);
    std::string bytes;
    binary::Encoder encoder(bytes);
    ASSERT_TRUE(encode_command(tag, args.get(), encoder));
    binary::Decoder decoder(bytes);
    auto decoded = decode_command(decoder);
    std::string text;
    json::Writer writer(text);
    ASSERT_TRUE(write_command_json(tag, args.get(), writer));
    json::Reader reader(text);
    auto command = read_command_json(reader);
    bool borrowed = text.find("\"data\":[") != std::string::npos && desc.name.find("Put") != std::string::npos;
    if (borrowed) {
      // The put batches carry borrowed bytes: written, never read back.
      EXPECT_FALSE(command);
      EXPECT_FALSE(decoded);
      continue;
    }
    ASSERT_TRUE(command) << command.error().text() << "\n" << text;
    EXPECT_EQ(command->tag, tag);
    EXPECT_TRUE(equal(desc, args.get(), command->args.get()));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_TRUE(equal(desc, args.get(), decoded->args.get()));
    EXPECT_EQ(command_debug_text(tag, args.get()).rfind(std::string(desc.name), 0), 0u);
  }
}

}  // namespace
}  // namespace murv::revision::interface
