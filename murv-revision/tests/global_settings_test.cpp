#include <gtest/gtest.h>

#include <cstdlib>

#include "murv-revision/src/context/global_folders.hpp"
#include "murv-revision/src/remote/server_compression.hpp"
#include "murv-revision/tests/fake_remote.hpp"
#include "murv-revision/tests/revision_test_support.hpp"
#include "murv-storage/src/fragment/compression.hpp"

namespace murv::revision {
namespace {

using testing::call_context;
using testing::run_in_call;
using testing::TempDir;

class GlobalPathScope {
 public:
  explicit GlobalPathScope(const std::filesystem::path& path) { ::setenv("MURV_GLOBAL_PATH", path.c_str(), 1); }
  ~GlobalPathScope() { ::unsetenv("MURV_GLOBAL_PATH"); }
};

TEST(GlobalFolders, BelowTheGlobalPathVariable) {
  TempDir dir;
  GlobalPathScope scope(dir / "global");
  auto config = run_in_call(global_path());
  ASSERT_TRUE(config) << config.error().debug_text();
  EXPECT_EQ(*config, dir / "global" / "config" / "config.toml");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "global" / "config"));
  EXPECT_FALSE(std::filesystem::exists(*config));

  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 0x11);
  auto external = run_in_call(global_external_dir(id));
  ASSERT_TRUE(external);
  EXPECT_EQ(*external, dir / "global" / "data" / "external" / "00112233445566778899aabbccddeeff");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "global" / "data"));
  EXPECT_FALSE(std::filesystem::exists(*external));
}

TEST(GlobalFolders, AnUncreatableFolderNamesItself) {
  TempDir dir;
  storage::testing::write_bytes(dir / "file", {1});
  GlobalPathScope scope(dir / "file" / "below");
  auto data = run_in_call(global_external_dir({}));
  ASSERT_FALSE(data);
  const std::string text = data.error().debug_text();
  EXPECT_NE(text.find("creating global config dir"), std::string::npos) << text;
  EXPECT_NE(text.find("Missing global data directory"), std::string::npos) << text;
}

class RecordingConnector final : public Connector {
 public:
  ConnectionRequest last;
  ServerInfo info;
  base::Task<error_set::Result<Connected, RemoteError>> connect(ConnectionRequest request) override {
    last = request;
    co_return Connected{std::make_shared<testing::FakeRemote>(), info};
  }
};

// The preference is process-wide and set once: this test is the only one that sets it.
TEST(ServerCompression, TheFirstUsableStatementDecides) {
  EXPECT_FALSE(adopt_server_compression({}));
  EXPECT_FALSE(adopt_server_compression({0}));
  EXPECT_FALSE(adopt_server_compression({3}));
  EXPECT_FALSE(adopt_server_compression({9}));
  EXPECT_EQ(storage::compression_preference(), storage::CompressionMode::NotSpecified);

  RecordingConnector connector;
  connector.info.preferred_compression = 4;
  MurvGlobalArgs globals;
  globals.access_token = "token";
  globals.max_connections = 3;
  auto connected = run_in_call(connect_remote(connector, "grpc://host", "me"), call_context(globals));
  ASSERT_TRUE(connected);
  EXPECT_EQ(connector.last.access_token, "token");
  EXPECT_EQ(connector.last.identity_token, "") << "a call without a token sends none";
  EXPECT_EQ(connector.last.max_connections, 3u);
  EXPECT_EQ(storage::compression_preference(), storage::CompressionMode::Zstd);
  EXPECT_FALSE(adopt_server_compression({2}));
  EXPECT_EQ(storage::compression_preference(), storage::CompressionMode::Zstd);
}

}  // namespace
}  // namespace murv::revision
