#pragma once

#include <map>

#include "tests/transactions/entry_texts.h"

namespace nvk::test {

using Fields = std::map<std::string, std::string>;

/// Collects the fields of a record that differ from a cleared one, so that a test names them all.
struct FieldCollector {
  void number(const std::string& name, int value, int cleared = 0) {
    if (value != cleared) fields[name] = std::to_string(value);
  }
  void buffer(const std::string& name, const uint8_t* data, int length) {
    if (length != 0) fields[name] = sim::hex(data, length);
  }
  void list(const std::string& name, const TLVEntry* entries, int count) {
    for (const std::string& entry : entryTexts(entries, count)) {
      fields[name] += (fields[name].empty() ? "" : " ") + entry;
    }
  }

  /// What CardData and EMVTransactionData have in common, but for `rawBytes`.
  void card(const auto& record) {
    buffer("track1", record.track1, record.track1Len);
    buffer("track2", record.track2, record.track2Len);
    buffer("track3", record.track3, record.track3Len);
    buffer("enc1", record.encTrack1, record.encTrack1Len);
    buffer("enc2", record.encTrack2, record.encTrack2Len);
    buffer("enc3", record.encTrack3, record.encTrack3Len);
    buffer("hash1", record.track1Hash, record.track1HashLen);
    buffer("hash2", record.track2Hash, record.track2HashLen);
    buffer("hash3", record.track3Hash, record.track3HashLen);
    buffer("session", record.sessionBlock, record.sessionBlockLen);
    buffer("ksn", record.ksn, record.ksnLen);
    buffer("extraEnc", record.extraEncBlock, record.extraEncBlockLen);
    buffer("extraKsn", record.extraEncKsn, record.extraEncKsnLen);
    number("cardType", record.cardType);
    number("encryption", record.encryptionType);
    number("chip", record.isChipCard);
  }

  Fields fields;
};

}  // namespace nvk::test
