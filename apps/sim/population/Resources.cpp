/*
 * Takes one snapshot of this process from /proc: memory from the status text, descriptors by
 * listing the fd directory.
 */
#include "population/Resources.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace nectar::sim::population {

namespace {
// A "VmRSS:   1234 kB" line of /proc/self/status, in bytes.
std::size_t StatusBytes(const std::string& line) {
  const auto digits = line.find_first_of("0123456789");
  // The kernel's kB is 1024 bytes and stoull stops at the space, so "1234 kB" gives 1263616.
  return digits == std::string::npos ? 0 : std::stoull(line.substr(digits)) * 1024;
}
}  // namespace

ProcessResources ReadProcessResources() {
  ProcessResources resources;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) resources.rssBytes = StatusBytes(line);
    if (line.starts_with("VmHWM:")) resources.peakRssBytes = StatusBytes(line);
  }
  std::error_code ec;
  // With `ec`, a directory that cannot be opened yields no entries, and the counts stay 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    ++resources.fileDescriptors;
    // Each entry links to what it refers to, "socket:[...]" for a socket; an unreadable link still
    // counts as a descriptor.
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string().starts_with("socket:")) ++resources.sockets;
  }
  return resources;
}

}  // namespace nectar::sim::population
