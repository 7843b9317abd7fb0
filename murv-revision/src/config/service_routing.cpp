#include "murv-revision/src/config/service_routing.hpp"

#include <cstdint>
#include <shared_mutex>
#include <string>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/env.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/config/global_config.hpp"

namespace murv::revision {

namespace es = murv::error_set;

namespace {

enum class RoutingChoice : std::uint8_t { Undecided, InProcess, ThroughService };

std::shared_mutex routing_lock;
RoutingChoice routing_choice = RoutingChoice::Undecided;

bool use_automatically_setting() {
  auto config = read_global_config_blocking();
  if (!config) {
    MURV_LOG_WARN("murv::remote::service_process", "Could not read {} from the global config: {}",
                  "[service] use_automatically", config.error().message());
    return false;
  }
  return config->service.use_automatically.value_or(false);
}

}  // namespace

bool use_service_from_text(std::optional<std::string_view> value, bool fallback) {
  if (!value) return fallback;
  std::string text(es::trim_unicode_white_space(*value));
  if (text.empty()) return fallback;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return !(text == "0" || text == "no" || text == "off" || text == "false");
}

bool read_use_service_env(bool fallback) {
  auto value = base::process_env("MURV_USE_SERVICE");
  if (!value) return fallback;
  return use_service_from_text(es::to_valid_utf8_lossy(*value), fallback);
}

bool service_use_automatically() {
  {
    std::shared_lock lock(routing_lock);
    if (routing_choice != RoutingChoice::Undecided) return routing_choice == RoutingChoice::ThroughService;
  }
  bool answer = read_use_service_env(use_automatically_setting());
  std::unique_lock lock(routing_lock);
  routing_choice = answer ? RoutingChoice::ThroughService : RoutingChoice::InProcess;
  return answer;
}

void clear_service_routing_choice() {
  std::unique_lock lock(routing_lock);
  routing_choice = RoutingChoice::Undecided;
}

}  // namespace murv::revision
