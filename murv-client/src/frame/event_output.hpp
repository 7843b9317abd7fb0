#pragma once

// How a call's events reach the user: under --json one compact JSON line per event on standard
// output; otherwise the console text of the events (a failed call's "[Error]" line on standard
// error).

#include <cstdint>
#include <expected>
#include <string>

#include "murv-revision/src/context/event_relay.hpp"

namespace murv::client {

// The line of one event with its line feed, or why it cannot be written.
std::expected<std::string, std::string> json_event_line(const revision::MurvEvent& event);

// One line per event, "end" left out. An event that cannot be written is replaced by
// {"error":"..."} on standard error, and the command is then marked as failed.
void print_json_event(const revision::MurvEvent& event);

// True once print_json_event has had to leave out a line.
bool json_line_dropped();

// The text sink's part for outcomes: "[Error] <message>" in bold red on standard error.
void print_console_event(const revision::MurvEvent& event);

// The sink for the chosen output form.
revision::EventSink command_sink();

}  // namespace murv::client
