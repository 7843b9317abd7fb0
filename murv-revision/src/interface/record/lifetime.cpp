// Release, copy and comparison of records, and the sample values the
// round-trip tests and benchmarks fill them with.

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"
#include "murv-revision/src/interface/record/metadata_value.hpp"

namespace murv::revision::interface {
namespace {

bool owns_memory(Kind kind) {
  switch (kind) {
    case Kind::Text:
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List:
    case Kind::Nested:
    case Kind::Metadata:
    case Kind::Binary: return true;
    default: return false;
  }
}

std::size_t fixed_size(const FieldDesc& field) {
  switch (field.kind) {
    case Kind::U8:
    case Kind::Bool: return 1;
    case Kind::U16: return 2;
    case Kind::U32:
    case Kind::I32:
    case Kind::Enum: return 4;
    case Kind::U64:
    case Kind::Usize:
    case Kind::I64: return 8;
    case Kind::Hash: return 32;
    case Kind::Id16:
    case Kind::Fixed16: return 16;
    case Kind::Address: return 48;
    case Kind::HashPair: return 64;
    case Kind::BytesMut: return 16;
    default: return 0;
  }
}

void release_element(const FieldDesc& field, unsigned char* place) {
  if (field.kind == Kind::Texts) {
    auto text = detail::load<MurvCString>(place);
    detail::free_text(text);
    detail::store(place, text);
  } else if (field.kind == Kind::List) {
    release(field.record(), place);
  }
}

}  // namespace

namespace detail {

void release_field(const FieldDesc& field, unsigned char* place) {
  if (!owns_memory(field.kind)) return;
  if (field.kind == Kind::Binary) {
    auto binary = detail::load<MurvBinary>(place);
    std::free(binary.payload);
    detail::store(place, MurvBinary{nullptr, 0});
    return;
  }
  if (field.kind == Kind::Metadata) {
    auto value = detail::load<MurvMetadataValue>(place);
    release_field(metadata_payload(value.kind), place + offsetof(MurvMetadataValue, string));
    return;
  }
  {
    if (field.kind == Kind::Text) {
      auto text = detail::load<MurvCString>(place);
      detail::free_text(text);
      detail::store(place, text);
    } else if (field.kind == Kind::Nested) {
      release(field.record(), place);
    } else {
      auto array = detail::load<detail::RawArray>(place);
      if (array.ptr != nullptr) {
        const std::size_t size = detail::element_size(field);
        for (std::uint64_t e = 0; e < array.len; ++e) release_element(field, static_cast<unsigned char*>(array.ptr) + e * size);
        std::free(array.ptr);
      }
      detail::store(place, detail::RawArray{nullptr, 0});
    }
  }
}

}  // namespace detail

void release(const RecordDesc& desc, void* record) {
  for (std::uint32_t k = 0; k < desc.count; ++k) detail::release_field(desc.fields[k], detail::at(record, desc.fields[k]));
}

void copy(const RecordDesc& desc, const void* from, void* to) {
  std::memcpy(to, from, desc.size);
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    if (!owns_memory(field.kind)) continue;
    const unsigned char* source = detail::at(from, field);
    unsigned char* target = detail::at(to, field);
    if (field.kind == Kind::Metadata) {
      const auto value = detail::load<MurvMetadataValue>(source);
      const FieldDesc& payload = detail::metadata_payload(value.kind);
      if (payload.kind == Kind::Text) {
        detail::store(target + 8, detail::make_text(detail::text_view(value.string)));
      } else if (payload.kind == Kind::Binary) {
        const auto array = detail::make_array(value.binary.payload, value.binary.length, 1);
        detail::store(target + 8, MurvBinary{static_cast<std::uint8_t*>(array.ptr), array.len});
      }
    } else if (field.kind == Kind::Binary) {
      const auto binary = detail::load<MurvBinary>(source);
      const auto array = detail::make_array(binary.payload, binary.length, 1);
      detail::store(target, MurvBinary{static_cast<std::uint8_t*>(array.ptr), array.len});
    } else if (field.kind == Kind::Text) {
      detail::store(target, detail::make_text(detail::text_view(detail::load<MurvCString>(source))));
    } else if (field.kind == Kind::Nested) {
      copy(field.record(), source, target);
    } else {
      const auto array = detail::load<detail::RawArray>(source);
      const std::size_t size = detail::element_size(field);
      auto result = detail::make_array(array.ptr, array.len, size);
      for (std::uint64_t e = 0; e < array.len; ++e) {
        const unsigned char* element = static_cast<const unsigned char*>(array.ptr) + e * size;
        unsigned char* copied = static_cast<unsigned char*>(result.ptr) + e * size;
        if (field.kind == Kind::Texts) {
          detail::store(copied, detail::make_text(detail::text_view(detail::load<MurvCString>(element))));
        } else if (field.kind == Kind::List) {
          copy(field.record(), element, copied);
        }
      }
      detail::store(target, result);
    }
  }
}

namespace {

bool equal_element(const FieldDesc& field, const unsigned char* a, const unsigned char* b) {
  switch (field.kind) {
    case Kind::Texts:
      return detail::text_view(detail::load<MurvCString>(a)) == detail::text_view(detail::load<MurvCString>(b));
    case Kind::List: return equal(field.record(), a, b);
    default: return std::memcmp(a, b, detail::element_size(field)) == 0;
  }
}

}  // namespace

bool equal(const RecordDesc& desc, const void* a, const void* b) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    const unsigned char* left = detail::at(a, field);
    const unsigned char* right = detail::at(b, field);
    if (field.kind == Kind::BytesView) {
      const auto x = detail::load<MurvBytes>(left);
      const auto y = detail::load<MurvBytes>(right);
      if (x.len != y.len || (x.len != 0 && std::memcmp(x.ptr, y.ptr, x.len) != 0)) return false;
    } else if (field.kind == Kind::Metadata) {
      const auto x = detail::load<MurvMetadataValue>(left);
      const auto y = detail::load<MurvMetadataValue>(right);
      if (x.kind != y.kind) return false;
      const FieldDesc& payload = detail::metadata_payload(x.kind);
      if (payload.kind == Kind::Text) {
        if (detail::text_view(x.string) != detail::text_view(y.string)) return false;
      } else if (payload.kind == Kind::Binary) {
        if (x.binary.length != y.binary.length ||
            (x.binary.length != 0 && std::memcmp(x.binary.payload, y.binary.payload, x.binary.length) != 0)) {
          return false;
        }
      } else if (std::memcmp(left + 8, right + 8, fixed_size(payload)) != 0) {
        return false;
      }
    } else if (field.kind == Kind::Binary) {
      const auto x = detail::load<MurvBinary>(left);
      const auto y = detail::load<MurvBinary>(right);
      if (x.length != y.length || (x.length != 0 && std::memcmp(x.payload, y.payload, x.length) != 0)) return false;
    } else if (!owns_memory(field.kind)) {
      if (std::memcmp(left, right, fixed_size(field)) != 0) return false;
    } else if (field.kind == Kind::Text) {
      if (detail::text_view(detail::load<MurvCString>(left)) != detail::text_view(detail::load<MurvCString>(right))) {
        return false;
      }
    } else if (field.kind == Kind::Nested) {
      if (!equal(field.record(), left, right)) return false;
    } else {
      const auto x = detail::load<detail::RawArray>(left);
      const auto y = detail::load<detail::RawArray>(right);
      if (x.len != y.len) return false;
      const std::size_t size = detail::element_size(field);
      for (std::uint64_t e = 0; e < x.len; ++e) {
        if (!equal_element(field, static_cast<const unsigned char*>(x.ptr) + e * size,
                           static_cast<const unsigned char*>(y.ptr) + e * size)) {
          return false;
        }
      }
    }
  }
  return true;
}

namespace {

std::string sample_text(std::mt19937_64& random) {
  static constexpr std::string_view kPieces[] = {"a", "Z", "0", "/", " ", "\"", "\\", "\n", "\t", "\x01",
                                                 "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "path", "-"};
  std::string text;
  const std::size_t length = 1 + random() % 8;
  for (std::size_t k = 0; k < length; ++k) text += kPieces[random() % std::size(kPieces)];
  return text;
}

void fill_bytes(unsigned char* place, std::size_t count, std::mt19937_64& random) {
  for (std::size_t k = 0; k < count; ++k) place[k] = static_cast<unsigned char>(random());
}

std::int32_t sample_variant(const EnumDesc& desc, std::mt19937_64& random) {
  return desc.variants[random() % desc.count].value;
}

void fill_element(const FieldDesc& field, unsigned char* place, std::mt19937_64& random) {
  switch (field.kind) {
    case Kind::Texts: detail::store(place, detail::make_text(sample_text(random))); break;
    case Kind::Bytes: *place = static_cast<unsigned char>(random()); break;
    case Kind::U32s: detail::store(place, static_cast<std::uint32_t>(random())); break;
    case Kind::Enums: detail::store(place, static_cast<std::uint32_t>(sample_variant(*field.enumeration, random))); break;
    case Kind::List: fill_sample(field.record(), place, random); break;
    default: break;
  }
}

}  // namespace

void fill_sample(const RecordDesc& desc, void* record, std::mt19937_64& random) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    unsigned char* place = detail::at(record, field);
    switch (field.kind) {
      case Kind::Bool: *place = static_cast<unsigned char>(random() % 2); break;
      case Kind::Text: detail::store(place, detail::make_text(sample_text(random))); break;
      case Kind::Enum: detail::store(place, sample_variant(*field.enumeration, random)); break;
      case Kind::Nested: fill_sample(field.record(), place, random); break;
      case Kind::Texts:
      case Kind::Bytes:
      case Kind::U32s:
      case Kind::Enums:
      case Kind::List: {
        const std::size_t count = 1 + random() % 3;
        const std::size_t size = detail::element_size(field);
        auto* block = static_cast<unsigned char*>(std::calloc(count, size));
        for (std::size_t e = 0; e < count; ++e) fill_element(field, block + e * size, random);
        detail::store(place, detail::RawArray{block, count});
        break;
      }
      case Kind::BytesView: {
        static constexpr std::uint8_t kViewed[] = {0, 1, 2, 254, 255};
        detail::store(place, MurvBytes{kViewed, 1 + random() % std::size(kViewed)});
        break;
      }
      case Kind::BytesMut: detail::store(place, MurvBytesMut{nullptr, 0}); break;
      case Kind::Metadata: {
        static constexpr std::uint32_t kKinds[] = {1, 2, 3, 4, 5, 6, 255};
        MurvMetadataValue value{};
        value.kind = kKinds[random() % std::size(kKinds)];
        detail::store(place, value);
        const FieldDesc& payload = detail::metadata_payload(value.kind);
        const RecordDesc single{"payload", &payload, 1, sizeof(MurvMetadataValue), alignof(MurvMetadataValue)};
        fill_sample(single, place, random);
        if (value.kind == 2) place[8] = place[8] % 2;
        break;
      }
      case Kind::Binary: {
        const std::size_t length = random() % 6;
        auto* bytes = length ? static_cast<std::uint8_t*>(std::malloc(length)) : nullptr;
        fill_bytes(bytes, length, random);
        detail::store(place, MurvBinary{bytes, length});
        break;
      }
      default: fill_bytes(place, fixed_size(field), random); break;
    }
  }
}

}  // namespace murv::revision::interface
