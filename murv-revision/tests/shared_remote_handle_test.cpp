#include <gtest/gtest.h>

#include "murv-revision/src/object/immutable_objects.hpp"
#include "murv-revision/src/remote/shared_remote_handle.hpp"
#include "murv-revision/tests/fake_remote.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::call_context;
using testing::FakeRemote;
using testing::run_in_call;

class SharedRemoteHandleTest : public ::testing::Test {
 protected:
  SharedRemoteHandleTest() { repository->remote_slot->state = RemoteConnectionHandle(remote); }

  RemoteSessionHandle open() {
    auto opener = SessionOpener{"c", repository};
    auto session = run_in_call(open_storage_session(opener));
    EXPECT_TRUE(session) << session.error().debug_text();
    return session.value_or(nullptr);
  }

  std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
  RepositoryContextHandle repository = testing::memory_repository();
};

TEST_F(SharedRemoteHandleTest, SessionsComeRoundRobinFromOnePool) {
  std::vector<RemoteSessionHandle> sessions;
  for (int i = 0; i < 4; ++i) sessions.push_back(open());
  EXPECT_EQ(remote->pools_started.load(), 1);
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_NE(sessions[1], sessions[2]);
  EXPECT_EQ(sessions[0], sessions[3]);
}

TEST_F(SharedRemoteHandleTest, AReleasedPoolIsReplaced) {
  ASSERT_NE(open(), nullptr);
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(remote->pools_started.load(), 1);
  remote->live_pool.reset();  // the connection let its pool go: only a stale weak reference stays
  EXPECT_TRUE(repository->session_pool.expired());
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(remote->pools_started.load(), 2);
  EXPECT_FALSE(repository->session_pool.expired());
}

TEST_F(SharedRemoteHandleTest, NoRemoteCases) {
  repository->remote_slot->state = NoRemoteConfigured{};
  auto without = run_in_call(open_storage_session(SessionOpener{"c", repository}));
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().holds<error_set::NoRemote>());
  EXPECT_TRUE(repository->session_pool.expired());

  std::weak_ptr<RepositoryContext> gone;
  {
    auto temporary = testing::memory_repository();
    temporary->remote_slot->state = RemoteConnectionHandle(remote);
    gone = temporary;
  }
  auto released = run_in_call(open_storage_session(SessionOpener{"c", gone}));
  ASSERT_FALSE(released);
  EXPECT_TRUE(released.error().holds<error_set::NoRemote>());
  EXPECT_EQ(remote->pools_started.load(), 0);
}

TEST_F(SharedRemoteHandleTest, OneHandlePerRepositoryWithTheFirstCallsCorrelation) {
  MurvGlobalArgs globals;
  globals.correlation_id = std::string("id-\xFF");
  auto handles = run_in_call(
      [](RepositoryContextHandle repository) -> base::Task<std::vector<std::shared_ptr<SharedRemoteHandle>>> {
        std::vector<base::JoinHandle<std::shared_ptr<SharedRemoteHandle>>> tasks;
        for (int i = 0; i < 16; ++i) {
          tasks.push_back(spawn_in_context([](RepositoryContextHandle r) -> base::Task<std::shared_ptr<SharedRemoteHandle>> {
            co_return store_shared_handle(*r);
          }(repository)));
        }
        std::vector<std::shared_ptr<SharedRemoteHandle>> out;
        for (auto& task : tasks) out.push_back(base::unwrap_join(co_await task.join()));
        co_return out;
      }(repository),
      call_context(globals));
  for (const auto& handle : handles) EXPECT_EQ(handle, handles.front());
  EXPECT_EQ(handles.front()->opener().correlation, "id-\xEF\xBF\xBD");
  // The handle does not keep its repository alive.
  std::weak_ptr<RepositoryContext> weak = repository;
  repository.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(SharedRemoteHandleTest, ReadsFallBackToTheRemoteThroughTheHandle) {
  const auto content = testing::random_bytes(1000, 3);
  const Address address{storage::blake3_hash(content), storage::Context{}};
  remote->objects->add(address, storage::Fragment{0, 1000, 1000}, storage::Bytes::copy_of(content));
  auto read = run_in_call(read_object(repository, address));
  ASSERT_TRUE(read) << read.error().debug_text();
  EXPECT_TRUE(std::equal(content.begin(), content.end(), read->data()));
  EXPECT_EQ(remote->objects->gets.load(), 1u);
  EXPECT_TRUE(run_in_call(query_blob(repository, address))) << "what the remote sent is cached locally";

  // Without a remote nothing is asked.
  repository->remote_slot->state = NoRemoteConfigured{};
  const Address other{storage::Hash{9}, storage::Context{}};
  EXPECT_FALSE(run_in_call(read_object(repository, other)));
  EXPECT_EQ(remote->objects->gets.load(), 1u);
}

}  // namespace
}  // namespace murv::revision
