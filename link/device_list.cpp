#include "link/device_list.h"

#include <cstdlib>

#include "link/codes.h"
#include "link/poslog.h"
#include "support/file.h"
#include "support/guarded.h"
#include "support/shared.h"

namespace nvk {
namespace {

constexpr size_t kMostDevices = 50;
constexpr size_t kLongestLine = 99;
constexpr int kLongestText = 5999;
constexpr size_t kLongestConfigPath = 199;

constexpr std::string_view kDeviceEnd = "</Device>";
constexpr std::string_view kListEnd = "</Devices>";
constexpr auto kNowhere = std::string_view::npos;

Shared<std::string> xml;
Shared<std::string> configPath;

struct Element {
  std::string_view open;
  std::string_view close;
  size_t longest;
  void (*store)(ListedDevice& device, const std::string& value);
};

constexpr Element kElements[] = {
    {"<Product>", "</Product>", 29,
     [](ListedDevice& device, const std::string& value) { device.name = value; }},
    {"<PID>", "</PID>", 9,
     [](ListedDevice& device, const std::string& value) {
       device.pid = static_cast<int>(std::strtoul(value.c_str(), nullptr, 16));
     }},
    {"<Gen>", "</Gen>", SIZE_MAX,
     [](ListedDevice& device, const std::string& value) {
       device.gen = inRange(value[0], '0', '9') ? value[0] - '0' : 0;
     }},
    {"<AltDevice>", "</AltDevice>", 19,
     [](ListedDevice& device, const std::string& value) {
       device.alt = value == "BRAMWAY3" ? NVK_DEVICE_BRAMWAY_III : NVK_DEVICE_NONE;
     }},
};

/// Moves `text` behind the next `tag`; false when there is none.
bool skipPast(std::string_view& text, std::string_view tag) {
  const size_t at = text.find(tag);
  if (at != kNowhere) text.remove_prefix(at + tag.size());
  return at != kNowhere;
}

/// Stores the element's next value and moves `text` behind it; false when it is missing or too
/// long.
bool readElement(std::string_view& text, const Element& element, ListedDevice& device) {
  if (!skipPast(text, element.open)) return false;
  const std::string_view value = text.substr(0, text.find(element.close));
  if (!skipPast(text, element.close) || value.size() > element.longest) return false;
  element.store(device, std::string{value});
  return true;
}

/// A longer line comes in pieces.
std::string_view takeLine(std::string_view& text) {
  std::string_view line = text.substr(0, kLongestLine);
  if (const size_t end = line.find('\n'); end != kNowhere) line = line.substr(0, end + 1);
  text.remove_prefix(line.size());
  return line;
}

}  // namespace

DeviceList parseDeviceListFile(std::string_view text) {
  DeviceList devices;
  ListedDevice device;
  while (!text.empty() && devices.size() < kMostDevices) {
    std::string_view line = takeLine(text);
    const bool isLast = line.starts_with(kListEnd);
    const auto* const element = std::ranges::find_if(
        kElements, [&](const Element& each) { return line.find(each.open) != kNowhere; });

    if (element != std::end(kElements)) {
      if (!readElement(line, *element, device)) break;
    } else if (skipPast(line, kDeviceEnd)) {
      devices.push_back(std::exchange(device, {}));
    }
    if (isLast) break;
  }
  if (devices.size() == kMostDevices) NVK_LOG("Equal or more than 50 devices!!!!\n");
  return devices;
}

DeviceList parseDeviceListText(std::string_view text) {
  DeviceList devices;
  while (devices.size() < kMostDevices) {
    ListedDevice device;
    const auto read = [&](const Element& element) { return readElement(text, element, device); };
    if (!std::ranges::all_of(kElements, read) || !skipPast(text, kDeviceEnd)) return devices;
    devices.push_back(std::move(device));
  }
  NVK_LOG("Bigger than xml file size or Equal or more than 50 devices!!!!\n");
  return devices;
}

DeviceList loadDeviceList() {
  if (const std::string text = xml.load(); !text.empty()) return parseDeviceListText(text);

  const std::string path = configPath.load() + "VAQ2_Devices.xml";
  NVK_LOG("configFile: %s\n", path.c_str());
  const std::optional<std::string> text = readFile(path.c_str());
  if (!text) NVK_LOG("VAQ2_Devices.xml doesn't exist\n");
  return parseDeviceListFile(text.value_or(""));
}

}  // namespace nvk

using namespace nvk;

int device_setConfigPath(const char* path) {
  if (path == nullptr) return kFailed;
  return guarded(kFailed, [&] {
    std::string folder = path;
    if (!folder.empty() && !folder.ends_with('/')) folder += '/';
    if (folder.size() > kLongestConfigPath) return kFailed;
    configPath.store(std::move(folder));
    return kOk;
  });
}

int device_setVAQ2DevicesConfigs(const char* text, int length) {
  if (!inRange(length, 0, kLongestText)) return kFailed;
  return guarded(kFailed, [&] {
    xml.store(std::string{text != nullptr ? fieldText({text, static_cast<size_t>(length)}) : ""});
    return kOk;
  });
}
