#include "admin/config_file/tables.h"

#include "norvik/ctls_config.h"
#include "norvik/emv_config.h"
#include "transactions/kernel_commands.h"

namespace nvk::config {
namespace {

constexpr size_t kReadBackRoom = 2048;
constexpr size_t kListRoom = 4096;

/// What a read gives; nothing when it fails.
std::optional<Data> fetch(auto read, size_t room = kReadBackRoom) {
  Data data(room);
  int length = lengthOf(data);
  if (read(data.data(), &length) != kOk) return std::nullopt;
  data.resize(length);
  return data;
}

std::optional<Data> fetch(int (*read)(const uint8_t*, int, uint8_t*, int*), Bytes name) {
  const auto byName = [&](uint8_t* out, int* length) {
    return read(name.data(), lengthOf(name), out, length);
  };
  // No reply is longer, and ctls_retrieveApplicationData takes no more.
  return fetch(byName, kShortReply);
}

/// Exactly `size` bytes: cut, or filled up with zeros.
Data sized(Bytes data, size_t size) {
  Data result(size);
  copyCut(result, data);
  return result;
}

/// Whether something was read back. An empty answer is reported, a failed read is not.
bool came(const std::optional<Data>& readBack, const char* ifEmpty) {
  if (readBack && readBack->empty()) print("%s\n", ifEmpty);
  return readBack && !readBack->empty();
}

/// Compares as much as was read back.
void compare(Bytes sent, const std::optional<Data>& readBack, const char* ifEmpty,
             const char* ifDifferent) {
  if (came(readBack, ifEmpty) && sized(sent, readBack->size()) != *readBack) {
    print("%s\n", ifDifferent);
  }
}

/// Nothing to write is no failure.
bool writeUnlessEmpty(int (*write)(const uint8_t*, int), Bytes data) {
  return data.empty() || write(data.data(), lengthOf(data)) == kOk;
}

bool writeEach(const auto& items, auto write) {
  bool allTaken = true;
  for (const auto& item : items) allTaken &= write(item);
  return allTaken;
}

// A key is taken by value: the write may turn its modulus length, and so it is read back.

bool writeContactKey(Data key) {
  announce("Set contact CAPK");
  const bool taken = emv_setCAPK(key.data(), lengthOf(key)) == kOk;
  const auto readBack = fetch(emv_retrieveCAPK, slice(key, 0, kKeyIdSize));
  if (came(readBack, "Get Contact CAPK failed") && sized(*readBack, key.size()) != key) {
    print("Get Contact CAPK doesn't match\n");
  }
  return taken;
}

bool writeContactlessKey(Data key) {
  announce("Set contactless CAPK");
  const bool taken = ctls_setCAPK(key.data(), lengthOf(key)) == kOk;
  compare(slice(key, kKeyIdSize), fetch(ctls_retrieveCAPK, slice(key, 0, kKeyIdSize)),
          "Get Contactless CAPK failed", "Get Contactless CAPK doesn't match");
  return taken;
}

void compareApplication(Bytes sent, const std::optional<Data>& readBack) {
  compare(sent, readBack, "Get AID failed", "Get AID doesn't match");
}

/// The kernel functions take no null pointer, not even for no bytes.
const uint8_t* startOf(const Data& data) {
  static constexpr uint8_t kNone = 0;
  return data.empty() ? &kNone : data.data();
}

bool writeContactApplication(const ContactApplication& application) {
  const auto& [aid, tlv] = application;
  announce("Set contact AID");
  const int code = emv_setApplicationData(aid.data(), lengthOf(aid), startOf(tlv), lengthOf(tlv));
  compareApplication(tlv, fetch(emv_retrieveApplicationData, aid));
  return code == kOk;
}

bool writeContactlessApplication(const ContactlessApplication& application) {
  const auto write = [](const Data& record) {
    return ctls_setApplicationData(startOf(record), lengthOf(record)) == kOk;
  };
  announce("Set contactless AID");
  const Data* sent = &application.record;
  bool taken = write(*sent);
  if (!taken && application.plainerRecord) {
    sent = &*application.plainerRecord;
    taken = write(*sent);
  }
  compareApplication(*sent, fetch(ctls_retrieveApplicationData, application.aid));
  return taken;
}

/// Group 0, the terminal data, stays.
void removeGroups() {
  const Data groups = fetch(ctls_getAllConfigurationGroups, kListRoom).value_or(Data{});
  announce("Remove all contactless groups");
  const Payload itemHead = Payload{kGroupTag}.u8(1);
  for (Cursor cursor{groups}; !cursor.atEnd();) {
    if (!cursor.consume(itemHead)) {
      cursor.skip(1);
    } else if (const uint8_t number = cursor.u8()) {
      ctls_removeConfigurationGroup(number);
    }
  }
}

constexpr const char* kEmptyGroup = "Get configuration group failed";

bool writeGroupZero(const Data& tlv) {
  announce("Set contactless terminal data group 0");
  const bool taken = writeUnlessEmpty(ctls_setTerminalData, tlv);
  came(fetch(ctls_retrieveTerminalData), kEmptyGroup);
  return taken;
}

bool writeGroup(const Group& group) {
  const Payload sent = Payload{}.tlv(kGroupTag, group.number).bytes(group.tlv);
  announce("Set contactless configuration group " + std::to_string(group.number));
  const bool taken = ctls_setConfigurationGroup(sent.data(), lengthOf(sent)) == kOk;

  const auto readBack = fetch([&](uint8_t* out, int* length) {
    return ctls_getConfigurationGroup(group.number, out, length);
  });
  if (!came(readBack, kEmptyGroup)) return taken;
  if (const Data expected = sized(sent, readBack->size()); expected != *readBack) {
    print("Group data doesn't match\nData sent:\n%s\nData received:\n%s\n", toHex(expected).c_str(),
          toHex(*readBack).c_str());
  }
  return taken;
}

}  // namespace

bool writeTerminalData(const Data& tlv) {
  announce("Set terminal data");
  const bool taken = writeUnlessEmpty(emv_setTerminalData, tlv);
  compare(tlv, fetch(emv_retrieveTerminalData), "Get source failed 6",
          "Get terminal data doesn't match");
  return taken;
}

bool replaceContactKeys(const std::vector<Data>& keys) {
  announce("Remove all contact CAPK");
  emv_removeCAPK(nullptr, 0);
  return writeEach(keys, writeContactKey);
}

bool replaceContactApplications(const std::vector<ContactApplication>& applications) {
  announce("Remove all contact AID's");
  emv_removeApplicationData(nullptr, 0);
  return writeEach(applications, writeContactApplication);
}

bool replaceContactlessKeys(const std::vector<Data>& keys) {
  announce("Remove all contactless CAPK");
  ctls_removeAllCAPK();
  return writeEach(keys, writeContactlessKey);
}

bool replaceGroups(const std::vector<Group>& groups, IdentityItems items,
                   const Identity& identity) {
  removeGroups();
  return writeEach(groups, [&](const Group& group) {
    return group.number == 0 ? writeGroupZero(withIdentity(group.tlv, {items.dfed22}, identity))
                             : writeGroup(group);
  });
}

bool replaceRevocations(const Revocations& revocations) {
  emv_removeAllCRL();
  if (!revocations.entries) return true;

  const Data& sent = *revocations.entries;
  announce("Set CRL");
  const bool taken = emv_setCRL(sent.data(), lengthOf(sent)) == kOk;
  if (const auto readBack = fetch(emv_retrieveCRL)) {
    Cursor cursor{*readBack};
    const size_t count = cursor.le16();
    if (sized(cursor.rest(), count) != sized(sent, count)) {
      print("Contact CRL data doesn't match\n");
    }
  } else {
    print("Get Contact CRL failed\n");
  }
  return taken;
}

void removeContactlessApplications() {
  const Data aids = fetch(ctls_retrieveAIDList, kListRoom).value_or(Data{});
  if (aids.empty()) {
    print("Can't retrieve contactless AID List\n");
    return;
  }
  announce("Remove all contactless AID's");
  // One that the reader will not let go of does not keep the others.
  removeListedAids(aids, [](const uint8_t* aid, int length) {
    ctls_removeApplicationData(aid, length);
    return kOk;
  });
  NVK_LOG("Remove all contactless AID's done\n");
}

bool writeContactlessApplications(const std::vector<ContactlessApplication>& applications) {
  return writeEach(applications, writeContactlessApplication);
}

}  // namespace nvk::config
