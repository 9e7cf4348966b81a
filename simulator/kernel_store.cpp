#include "simulator/kernel_store.h"

#include <set>

#include "simulator/bus.h"

namespace nvk::sim {
namespace {

using Table = KernelStore::Table;

/// A reply's data; nothing when what was asked for is not there.
using Answer = std::optional<std::string>;

constexpr uint8_t kNoData = 0x60;
constexpr uint8_t kMoreFrames = 0x63;
constexpr uint16_t kNoSuchRecord = 0xF200;
constexpr size_t kDigitsPerFrame = 2000;
constexpr size_t kRidSize = 5;
constexpr size_t kKeyIdSize = 6;

/// Takes fields off the front of hexadecimal text.
struct Fields {
  std::string rest;

  std::string take(size_t count) {
    std::string taken = rest.substr(0, 2 * count);
    rest.erase(0, 2 * count);
    return taken;
  }
  size_t u8() { return rest.empty() ? 0 : unhex(take(1)).front(); }
  size_t le16() {
    const size_t low = u8();
    return low | u8() << 8;
  }
  Fields& skip(size_t count) {
    take(count);
    return *this;
  }

  /// The next TLV item's tag and value.
  std::pair<std::string, std::string> item() {
    std::string tag = take(1);
    for (bool more = (unhex(tag).front() & 0x1F) == 0x1F; more && !rest.empty();) {
      tag += take(1);
      more = unhex(tag).back() >= 0x80 && tag != "FFE4";
    }
    const size_t length = u8();
    return {tag, take(length == 0x81 ? u8() : length)};
  }
};

std::string valueOf(std::string_view tag, const std::string& tlv) {
  for (Fields fields{tlv}; !fields.rest.empty();) {
    if (auto [found, value] = fields.item(); found == tag) return value;
  }
  return "";
}

size_t itemsIn(const std::string& tlv) {
  size_t count = 0;
  for (Fields fields{tlv}; !fields.rest.empty(); fields.item()) ++count;
  return count;
}

std::string withLength(const std::string& data) { return le(data.size() / 2) + data; }

std::string joined(const Table& table, auto format) {
  std::string all;
  for (const auto& [name, value] : table) all += format(name, value);
  return all;
}

std::string namesIn(const Table& table) {
  return joined(table, [](const std::string& name, const std::string&) { return name; });
}

Answer lookUp(const Table& table, const std::string& name) {
  return table.contains(name) ? Answer{table.at(name)} : std::nullopt;
}

Answer put(std::string& place, std::string value) {
  place = std::move(value);
  return "";
}

Answer putKey(Table& keys, Fields record) {
  const std::string id = record.take(kKeyIdSize);
  return put(keys[id], record.rest);
}

/// An empty name stands for all.
Answer drop(Table& table, const std::string& name) {
  if (name.empty()) table.clear();
  return name.empty() || table.erase(name) != 0 ? Answer{""} : std::nullopt;
}

Answer dropEntries(std::string& list, const std::string& entries) {
  const size_t position = list.find(entries);
  if (position == std::string::npos) return std::nullopt;
  list.erase(position, entries.empty() ? list.size() : entries.size());
  return "";
}

std::string ridsIn(const Table& keys) {
  std::set<std::string> rids;
  return joined(keys, [&](const std::string& id, const std::string&) {
    const std::string rid = Fields{id}.take(kRidSize);
    return rids.insert(rid).second ? rid : "";
  });
}

std::string indexesOf(const Table& keys, const std::string& rid) {
  return rid + joined(keys, [&](const std::string& id, const std::string&) {
           return id.starts_with(rid) ? id.substr(rid.size()) : "";
         });
}

/// Adds the rules of one reader. They keep the store alive.
class Rules {
 public:
  using Action = std::function<Answer(Fields)>;

  Rules(Reader& reader, std::shared_ptr<KernelStore> store)
      : reader_(reader), store_(std::move(store)) {}

  KernelStore& store() const { return *store_; }

  /// The action gets the data behind the prefix. A long list goes in several frames.
  void zrg(const std::string& command, const std::string& prefix, const Action& action) const {
    reader_.on(command + prefix, [=, keep = store_](const Request& request) {
      const Answer answer = action({hex(request.data).substr(prefix.size())});
      if (!answer) return Replies{status(kNoData)};
      if (command != "03-05" && command != "03-07") return Replies{ok(*answer)};

      Replies frames;
      std::string_view rest = *answer;
      for (; rest.size() > kDigitsPerFrame; rest.remove_prefix(kDigitsPerFrame)) {
        frames.push_back(status(kMoreFrames, rest.substr(0, kDigitsPerFrame)));
      }
      frames.push_back(ok(rest));
      return frames;
    });
  }
  void zrg(const std::string& command, const Action& action) const { zrg(command, "", action); }

  /// The action gets the payload of command 72 46 `function`.
  void uxa(const std::string& function, const Action& action) const {
    const size_t headSize = isHalvard() ? 6 : 4;
    reader_.on("7246" + function, [=, keep = store_](const Request& request) {
      const Answer answer = action(Fields{hex(request.data)}.skip(headSize));
      return Replies{answer ? ack(*answer) : nak(kNoSuchRecord)};
    });
  }

  bool isHalvard() const { return reader_.productId() == product::kHalvardPro; }

 private:
  Reader& reader_;
  std::shared_ptr<KernelStore> store_;
};

Answer putApplication(Table& applications, Fields payload) {
  const std::string aid = payload.take(payload.le16());
  return put(applications[aid], payload.skip(2).rest);
}

std::string sizedAids(const Table& applications) {
  return joined(applications,
                [](const std::string& aid, const std::string&) { return withLength(aid); });
}

void addUxaKernel(const Rules& on) {
  Table& applications = on.store().contact.applications;
  Table& keys = on.store().contact.keys;
  std::string& terminalData = on.store().contact.terminalData;
  std::string& revocations = on.store().revocations;
  const bool isHalvard = on.isHalvard();
  const std::string head = isHalvard ? "00000000" : "";
  const auto counted = [=](size_t count, const std::string& entries) {
    return head + le(count) + (isHalvard ? withLength(entries) : entries);
  };
  const auto tlvList = [=](const Answer& tlv) { return tlv ? counted(itemsIn(*tlv), *tlv) : tlv; };

  on.uxa("0101", [&, tlvList](Fields f) { return tlvList(lookUp(applications, f.skip(2).rest)); });
  on.uxa("0102", [&](Fields f) { return drop(applications, f.skip(2).rest); });
  on.uxa("0103", [&](const Fields& f) { return putApplication(applications, f); });
  on.uxa("0104", [&](const Fields&) { return drop(applications, ""); });
  on.uxa("0301", [&, counted](const Fields&) {
    return counted(applications.size(), sizedAids(applications));
  });

  on.uxa("0201", [&, tlvList](const Fields&) { return tlvList(terminalData); });
  on.uxa("0202", [&](const Fields&) { return put(terminalData, ""); });
  on.uxa("0203", [&](Fields f) { return put(terminalData, f.skip(2).rest); });

  on.uxa("0401", [&, isHalvard, head](const Fields& id) -> Answer {
    if (!keys.contains(id.rest)) return std::nullopt;
    const std::string record = id.rest + keys.at(id.rest);
    return isHalvard ? head + withLength(record) : record;
  });
  on.uxa("0402", [&](const Fields& id) { return drop(keys, id.rest); });
  on.uxa("0403", [&, isHalvard](Fields f) {
    return putKey(keys, {f.take(f.rest.size() / 2 - (isHalvard ? 0 : 2))});
  });
  on.uxa("0404", [&](const Fields&) { return drop(keys, ""); });
  on.uxa("0405", [&, counted](const Fields&) { return counted(keys.size(), namesIn(keys)); });

  on.uxa("8501", [&revocations, head, isHalvard](const Fields&) {
    return head + (isHalvard ? le(1) : "") + withLength(revocations);
  });
  on.uxa("8502", [&](Fields f) { return dropEntries(revocations, f.skip(2).rest); });
  on.uxa("8503", [&](Fields f) { return put(revocations, revocations + f.take(f.le16())); });
  on.uxa("8504", [&](const Fields&) { return put(revocations, ""); });
}

void addZrgContactKernel(const Rules& on) {
  KernelStore::Kernel& kernel = on.store().contact;
  std::string& revocations = on.store().revocations;
  const auto tlvList = [](const Answer& tlv) { return tlv ? le(itemsIn(*tlv)) + *tlv : tlv; };

  on.zrg("60-01", [&, tlvList](const Fields& aid) {
    return tlvList(lookUp(kernel.applications, aid.rest));
  });
  on.zrg("60-02", [&](const Fields& aid) { return drop(kernel.applications, aid.rest); });
  on.zrg("60-03", [&](const Fields& f) { return putApplication(kernel.applications, f); });
  on.zrg("60-04", [&, tlvList](const Fields&) { return tlvList(kernel.terminalData); });
  on.zrg("60-05", [&](const Fields&) { return put(kernel.terminalData, ""); });
  on.zrg("60-06", [&](Fields f) { return put(kernel.terminalData, f.skip(2).rest); });
  on.zrg("60-07", [&](const Fields&) {
    return le(kernel.applications.size()) + sizedAids(kernel.applications);
  });
  on.zrg("60-08", [&](const Fields& id) {
    const Answer key = lookUp(kernel.keys, id.rest);
    return key ? id.rest + *key : key;
  });
  on.zrg("60-09", [&](const Fields& id) { return drop(kernel.keys, id.rest); });
  on.zrg("60-0A", [&](const Fields& record) { return putKey(kernel.keys, record); });
  on.zrg("60-0B", [&](const Fields&) { return namesIn(kernel.keys); });
  on.zrg("60-0C", [&](const Fields&) { return withLength(revocations); });
  on.zrg("60-0D", [&](const Fields& entries) { return dropEntries(revocations, entries.rest); });
  on.zrg("60-0E", [&](Fields f) { return put(revocations, revocations + f.take(f.le16())); });
}

/// The commands `family` 1 to 7, on the keys of one kernel.
void addKeys(const Rules& on, const std::string& family, const std::string& prefix, Table& keys) {
  on.zrg(family + "1", prefix, [&](const Fields& id) { return lookUp(keys, id.rest); });
  on.zrg(family + "3", prefix, [&](const Fields& record) { return putKey(keys, record); });
  on.zrg(family + "4", prefix, [&](const Fields& id) { return drop(keys, id.rest); });
  on.zrg(family + "5", prefix, [&](const Fields&) { return drop(keys, ""); });
  on.zrg(family + "6", prefix, [&](const Fields&) { return ridsIn(keys); });
  on.zrg(family + "7", prefix, [&](const Fields& rid) { return indexesOf(keys, rid.rest); });
}

void addContactlessKernel(const Rules& on, const std::string& groupItem) {
  KernelStore::Kernel& kernel = on.store().contactless;
  Table& groups = on.store().groups;

  on.zrg("03-02", [&](const Fields&) { return kernel.terminalData; });
  on.zrg("04-00", [&](const Fields& tlv) { return put(kernel.terminalData, tlv.rest); });

  on.zrg("03-04",
         [&](const Fields& f) { return lookUp(kernel.applications, valueOf("9F06", f.rest)); });
  on.zrg("03-05", [&](const Fields&) {
    return joined(kernel.applications,
                  [](const std::string&, std::string record) { return record; });
  });
  on.zrg("04-02", [&](const Fields& f) {
    return put(kernel.applications[valueOf("9F06", f.rest)], f.rest);
  });
  on.zrg("04-04",
         [&](const Fields& f) { return drop(kernel.applications, valueOf("9F06", f.rest)); });

  on.zrg("03-06", groupItem, [&groups, groupItem](const Fields& number) {
    const Answer group = lookUp(groups, number.rest);
    return group ? groupItem + number.rest + *group : group;
  });
  on.zrg("03-07", [&groups, groupItem](const Fields&) {
    return joined(groups, [&](const std::string& number, const std::string& tlv) {
      return groupItem + number + tlv;
    });
  });
  on.zrg("04-03", groupItem, [&](Fields f) {
    const std::string number = f.take(1);
    return put(groups[number], f.rest);
  });
  on.zrg("04-05", groupItem, [&](const Fields& number) { return drop(groups, number.rest); });
}

/// A TZ9120 keeps the applications of both kernels behind the contactless commands.
void addTz9120Kernels(const Rules& on) {
  KernelStore& store = on.store();
  const auto applicationsFor = [&](const Fields& selector) -> Table& {
    return (valueOf("DFEE4F", selector.rest) == "02" ? store.contact : store.contactless)
        .applications;
  };

  on.zrg("04-02", "DFEE2D0108", [&](const Fields& f) {
    return put(store.contact.applications[valueOf("9F06", f.rest)], f.rest);
  });
  on.zrg("03-04",
         [=](const Fields& f) { return lookUp(applicationsFor(f), valueOf("9F06", f.rest)); });
  on.zrg("04-04",
         [=](const Fields& f) { return drop(applicationsFor(f), valueOf("9F06", f.rest)); });
  on.zrg("03-05", [&](const Fields&) {
    const auto marked = [](const char* mark) {
      return [mark](const std::string&, const std::string& record) { return record + mark; };
    };
    return joined(store.contact.applications, marked("DFEE4F0102")) +
           joined(store.contactless.applications, marked("DFEE4F0101"));
  });
  on.zrg("60-06", [&](Fields f) { return put(store.contact.terminalData, f.skip(3).rest); });

  addKeys(on, "D0-2", "01", store.contactless.keys);
  addKeys(on, "D0-2", "02", store.contact.keys);
  on.zrg("D0-26", "02", [&](const Fields&) { return namesIn(store.contact.keys); });

  on.zrg("84-04",
         [&](const Fields& f) { return put(store.revocations, store.revocations + f.rest); });
  on.zrg("84-05", [&](const Fields& f) { return dropEntries(store.revocations, f.rest); });
  on.zrg("84-06", [&](const Fields&) { return put(store.revocations, ""); });
  on.zrg("84-07", [&](const Fields&) { return withLength(store.revocations); });
}

}  // namespace

std::shared_ptr<KernelStore> keepKernels(Reader& reader) {
  auto store = std::make_shared<KernelStore>();
  const Rules rules{reader, store};
  const bool isTz9120 = reader.productId() == product::kTz9120;
  const bool hasLongGroupTag = isTz9120 || reader.productId() == product::kVaq2;

  // A reader is only ever asked in its own framing.
  addUxaKernel(rules);
  addZrgContactKernel(rules);
  addContactlessKernel(rules, hasLongGroupTag ? "DFEE2D01" : "FFE401");
  if (isTz9120) {
    addTz9120Kernels(rules);
  } else {
    addKeys(rules, "D0-0", "", store->contactless.keys);
  }
  return store;
}

}  // namespace nvk::sim
