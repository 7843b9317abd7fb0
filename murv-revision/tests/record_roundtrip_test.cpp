// Runs every record of the call interface through every form it has, with
// values from a seeded generator, and through the record-level errors that
// follow from its description alone.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/value.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/schema/registry.hpp"

namespace murv::revision::interface {
namespace {

// Zeroed, aligned storage for one record that releases it at the end.
class Slot {
 public:
  explicit Slot(const RecordDesc& desc)
      : desc_(desc), bytes_(static_cast<unsigned char*>(std::aligned_alloc(16, (desc.size + 15) / 16 * 16))) {
    std::memset(bytes_, 0, desc.size);
  }
  ~Slot() {
    release(desc_, bytes_);
    std::free(bytes_);
  }
  Slot(const Slot&) = delete;
  void* get() { return bytes_; }

 private:
  const RecordDesc& desc_;
  unsigned char* bytes_;
};

std::string to_json(const RecordDesc& desc, const void* record) {
  std::string out;
  json::Writer writer(out);
  auto written = write_json(desc, record, writer);
  EXPECT_TRUE(written) << desc.name << ": " << (written ? "" : written.error().message);
  return out;
}

std::expected<void, json::ReadError> from_json(const RecordDesc& desc, std::string_view text, void* out) {
  json::Reader reader(text);
  if (auto done = read_json(desc, reader, out); !done) return done;
  if (auto done = reader.finish(); !done) {
    release(desc, out);
    return done;
  }
  return {};
}

std::string read_error(const RecordDesc& desc, std::string_view text) {
  Slot slot(desc);
  auto done = from_json(desc, text, slot.get());
  return done ? "ok" : done.error().message;
}

constexpr std::string_view kBorrowed = "MurvBytes cannot be deserialized \xe2\x80\x94 it is a borrowed view";

const FieldDesc* first_required(const RecordDesc& desc) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    if (desc.fields[k].kind != Kind::BytesMut && !(desc.fields[k].flags & kDefaulted)) return &desc.fields[k];
  }
  return nullptr;
}

// Records that hold a borrowed byte view, directly or inside, cannot be read back.
bool holds_view(const RecordDesc& desc) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    if (field.kind == Kind::BytesView) return true;
    if ((field.kind == Kind::Nested || field.kind == Kind::List) && holds_view(field.record())) return true;
  }
  return false;
}

std::uint32_t form_fields(const RecordDesc& desc) {
  std::uint32_t count = 0;
  for (std::uint32_t k = 0; k < desc.count; ++k) count += desc.fields[k].kind != Kind::BytesMut;
  return count;
}

TEST(RecordForms, EveryRecordRoundTripsThroughEveryForm) {
  std::mt19937_64 random(20261218);
  for (const RecordDesc* desc : all_records()) {
    SCOPED_TRACE(std::string(desc->name));
    for (int round = 0; round < 4; ++round) {
      Slot original(*desc);
      fill_sample(*desc, original.get(), random);
      const std::string text = to_json(*desc, original.get());

      Slot direct(*desc);
      auto read = from_json(*desc, text, direct.get());
      if (holds_view(*desc)) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, kBorrowed);
        std::string bytes;
        binary::Encoder encoder(bytes);
        ASSERT_TRUE(encode_binary(*desc, original.get(), encoder));
        binary::Decoder decoder(bytes);
        Slot decoded(*desc);
        EXPECT_FALSE(decode_binary(*desc, decoder, decoded.get()));
        continue;
      }
      ASSERT_TRUE(read) << read.error().text() << "\n" << text;
      EXPECT_TRUE(equal(*desc, original.get(), direct.get())) << text;

      json::Reader tree_reader(text);
      auto tree = tree_reader.read_buffered();
      ASSERT_TRUE(tree);
      Slot buffered(*desc);
      auto from_tree = read_buffered(*desc, *tree, tree_reader, buffered.get());
      ASSERT_TRUE(from_tree) << from_tree.error().text();
      EXPECT_TRUE(equal(*desc, original.get(), buffered.get()));

      std::string bytes;
      binary::Encoder encoder(bytes);
      ASSERT_TRUE(encode_binary(*desc, original.get(), encoder));
      binary::Decoder decoder(bytes);
      Slot decoded(*desc);
      auto done = decode_binary(*desc, decoder, decoded.get());
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_TRUE(decoder.finish());
      EXPECT_TRUE(equal(*desc, original.get(), decoded.get()));

      Slot copied(*desc);
      copy(*desc, original.get(), copied.get());
      EXPECT_TRUE(equal(*desc, original.get(), copied.get()));
      EXPECT_EQ(to_json(*desc, copied.get()), text);

      std::string debug;
      write_debug_text(*desc, original.get(), debug);
      EXPECT_EQ(debug.rfind(std::string(desc->name), 0), 0u);
    }
  }
}

TEST(RecordForms, RecordLevelErrorsNameTheRecord) {
  for (const RecordDesc* desc : all_records()) {
    SCOPED_TRACE(std::string(desc->name));
    const std::string name(desc->name);
    const FieldDesc* required = first_required(*desc);
    const std::string missing = !required                             ? "ok"
                                : required->kind == Kind::BytesView ? std::string(kBorrowed)
                                                                    : fmt::format("missing field `{}`", required->key);
    EXPECT_EQ(read_error(*desc, "{}"), missing);
    EXPECT_EQ(read_error(*desc, "null"), fmt::format("invalid type: null, expected struct {}", name));
    EXPECT_EQ(read_error(*desc, "\"x\""), fmt::format("invalid type: string \"x\", expected struct {}", name));
    if (holds_view(*desc)) continue;
    if (desc->count == 0) {
      EXPECT_EQ(read_error(*desc, "[]"), "ok");
      EXPECT_EQ(read_error(*desc, "[0]"), "trailing characters");
      EXPECT_EQ(read_error(*desc, "{\"x\":[[1]],\"y\":2}"), "ok");
      continue;
    }
    if (!(desc->fields[0].flags & kDefaulted)) {
      const std::uint32_t n = form_fields(*desc);
      EXPECT_EQ(read_error(*desc, "[]"),
                fmt::format("invalid length 0, expected struct {} with {} element{}", name, n, n == 1 ? "" : "s"));
    }
    // A full record with one element too many, and with the first key twice.
    std::mt19937_64 random(7);
    Slot sample(*desc);
    fill_sample(*desc, sample.get(), random);
    const std::string object = to_json(*desc, sample.get());
    std::string as_array = "[";
    std::string first_member;
    // Rebuild the array form from the object text by writing each member value.
    {
      json::Reader values(object);
      bool first = true;
      std::string scratch;
      ASSERT_TRUE(values.begin_object());
      std::string_view key;
      bool first_value = true;
      std::size_t member_start = 1;
      while (*values.next_key(first, key, scratch)) {
        const std::size_t start = values.offset();
        ASSERT_TRUE(values.skip_value());
        if (!first_value) as_array += ",";
        first_value = false;
        as_array.append(object, start, values.offset() - start);
        if (first_member.empty()) first_member = object.substr(member_start, values.offset() - member_start);
      }
    }
    EXPECT_EQ(read_error(*desc, as_array + "]"), "ok") << as_array;
    EXPECT_EQ(read_error(*desc, as_array + ",0]"), "trailing characters");
    EXPECT_EQ(read_error(*desc, as_array + ",]"), "trailing comma");

    json::Reader tree_position(object);
    auto array_tree = json::Reader(as_array + ",0]").read_buffered();
    ASSERT_TRUE(array_tree);
    Slot from_tree(*desc);
    auto too_long = read_buffered(*desc, *array_tree, tree_position, from_tree.get());
    ASSERT_FALSE(too_long);
    const std::uint32_t n = form_fields(*desc);
    EXPECT_EQ(too_long.error().message,
              fmt::format("invalid length {}, expected {} element{} in sequence", n + 1, n, n == 1 ? "" : "s"));

    // The repeat is refused at its key, before its value is read.
    const std::string doubled = "{" + first_member + "," + object.substr(1);
    EXPECT_EQ(read_error(*desc, doubled), fmt::format("duplicate field `{}`", desc->fields[0].key)) << doubled;
  }
}

// Every cut of a valid encoding fails cleanly (no crash, no leak under the
// sanitizer build), in both forms.
TEST(RecordForms, TruncatedInputsFailWithoutLeaks) {
  std::mt19937_64 random(99);
  for (const RecordDesc* desc : all_records()) {
    SCOPED_TRACE(std::string(desc->name));
    Slot sample(*desc);
    fill_sample(*desc, sample.get(), random);
    const std::string text = to_json(*desc, sample.get());
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      Slot slot(*desc);
      EXPECT_FALSE(from_json(*desc, std::string_view(text).substr(0, cut), slot.get())) << cut;
    }
    std::string bytes;
    binary::Encoder encoder(bytes);
    ASSERT_TRUE(encode_binary(*desc, sample.get(), encoder));
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      Slot slot(*desc);
      binary::Decoder decoder(std::string_view(bytes).substr(0, cut));
      auto done = decode_binary(*desc, decoder, slot.get());
      EXPECT_TRUE(!done || !decoder.finish()) << cut;
    }
  }
}

// Seeded mutations of valid encodings through every reader: whatever the
// bytes, each reader returns a record or an error.
TEST(RecordForms, MutatedInputsNeverCrashTheReaders) {
  std::mt19937_64 random(4242);
  static constexpr std::string_view kTokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "null", "-1", "1e999",
                                                 "\xff", "\\ud800", "0", "\"tagName\"", " "};
  for (const RecordDesc* desc : all_records()) {
    SCOPED_TRACE(std::string(desc->name));
    Slot sample(*desc);
    fill_sample(*desc, sample.get(), random);
    const std::string text = to_json(*desc, sample.get());
    std::string bytes;
    binary::Encoder encoder(bytes);
    ASSERT_TRUE(encode_binary(*desc, sample.get(), encoder));
    for (int round = 0; round < 64; ++round) {
      std::string mutated = text;
      const std::size_t at = random() % (mutated.size() + 1);
      switch (random() % 3) {
        case 0: mutated.insert(at, kTokens[random() % std::size(kTokens)]); break;
        case 1: if (at < mutated.size()) mutated.erase(at, 1 + random() % 4); break;
        default: if (at < mutated.size()) mutated[at] = static_cast<char>(random()); break;
      }
      Slot direct(*desc);
      (void)from_json(*desc, mutated, direct.get());
      json::Reader tree_reader(mutated);
      if (auto tree = tree_reader.read_buffered()) {
        Slot buffered(*desc);
        (void)read_buffered(*desc, *tree, tree_reader, buffered.get());
      }
      std::string flipped = bytes;
      if (!flipped.empty()) flipped[random() % flipped.size()] = static_cast<char>(random());
      binary::Decoder decoder(flipped);
      Slot decoded(*desc);
      (void)decode_binary(*desc, decoder, decoded.get());
    }
  }
}

}  // namespace
}  // namespace murv::revision::interface
